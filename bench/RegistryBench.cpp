// The algorithm registry built with its stock list and destroyed again: the install pays this once
// per payload entry. And the registry store's hives: loading one of many sibling keys or of many
// values in one key, which every reload after another process's change pays again, deleting a
// key tree, listing many subkeys of one key or of HKEY_CLASSES_ROOT's merged view, and a save and
// a read of one value through the store in a hive of many values.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "cipher/cryptography/uVessa_CryptographicLibrary.h"
#include "platform/rtl/WholeFile.h"
#include "platform/win/Registry.h"
#include "platform/win/RegistryText.h"

namespace {

void ConstructAndDestroy(benchmark::State& state) {
  for (auto _ : state) {
    TCryptographicLibrary lib(nullptr);
    benchmark::DoNotOptimize(&lib);
  }
}

enum THiveShape { kKeys, kValues };

// A hive of count sibling keys below "Keys", or of count values in "Values", written in ascending
// or descending order of their names.
TBytes HiveText(THiveShape shape, int64_t count, bool descending) {
  String text = String(kRegistryTextHeader) + u"\r\n\r\n[HKEY_CURRENT_USER]\r\n\r\n";
  text +=
      shape == kKeys ? u"[HKEY_CURRENT_USER\\Keys]\r\n\r\n" : u"[HKEY_CURRENT_USER\\Values]\r\n";
  for (int64_t i = 0; i < count; ++i) {
    String digits = IntToStr(descending ? count - 1 - i : i);
    digits.insert(0, 6 - digits.size(), u'0');
    text += shape == kKeys ? u"[HKEY_CURRENT_USER\\Keys\\Key" + digits + u"]\r\n\r\n"
                           : u"\"Value" + digits + u"\"=\"" + digits + u"\"\r\n";
  }
  TBytes bytes{0xFF, 0xFE};
  for (const char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

// Arguments: the number of keys or values, and 1 for descending order.
void LoadHive(benchmark::State& state, THiveShape shape) {
  const TBytes text = HiveText(shape, state.range(0), state.range(1) != 0);
  for (auto _ : state) {
    TRegKeyNode tree = ParseRegistryText(text, u"HKEY_CURRENT_USER", u"bench.reg");
    benchmark::DoNotOptimize(&tree);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void LoadSiblingKeys(benchmark::State& state) {
  LoadHive(state, kKeys);
}

void LoadValuesOfOneKey(benchmark::State& state) {
  LoadHive(state, kValues);
}

// Hives in a folder of their own for the time of one benchmark.
class TBenchRegistry {
 public:
  explicit TBenchRegistry(const char* name)
      : FFolder(std::filesystem::temp_directory_path() / name) {
    std::filesystem::remove_all(FFolder);
    SetRegistryLocations(TRegistryLocations{THiveLocation{File(u"HKEY_CURRENT_USER")},
                                            THiveLocation{File(u"HKEY_LOCAL_MACHINE")}});
  }
  ~TBenchRegistry() { std::filesystem::remove_all(FFolder); }

  String File(const String& root) const {
    return FromUtf8((FFolder / (ToUtf8(root) + ".reg")).string());
  }

  // Writes the hive of that root as text, as a file that no store has read yet.
  void PutHive(const String& root, const TBytes& text) const {
    std::filesystem::create_directories(FFolder);
    WriteWholeFile(File(root), text);
  }

  // Adds count subkeys named prefix and the numbers from first on, below path, in one change.
  void AddKeys(const String& root, const std::vector<String>& path, const String& prefix,
               int64_t first, int64_t count) const {
    TRegistryHive hive(root, File(root), false);
    hive.Modify([&](TRegKeyNode& tree) {
      TRegKeyNode* key = &tree;
      for (const String& name : path) {
        key = &key->AddSubKey(name);
      }
      for (int64_t i = first; i < first + count; ++i) {
        key->AddSubKey(prefix + IntToStr(i));
      }
      return true;
    });
  }

 private:
  std::filesystem::path FFolder;
};

// TRegistry.DeleteKey of a key with state.range(0) subkeys, in a hive of its own.
void DeleteKeyTree(benchmark::State& state) {
  const TBenchRegistry registry("registry-bench-delete");
  for (auto _ : state) {
    state.PauseTiming();
    // Written in one change, so that only the deletion is timed.
    registry.AddKeys(u"HKEY_CURRENT_USER", {u"Tree"}, u"Key", 0, state.range(0));
    state.ResumeTiming();
    TRegistry reg;
    benchmark::DoNotOptimize(reg.DeleteKey(u"Tree"));
  }
}

void ListKeys(benchmark::State& state, HKEY root, const String& subKey) {
  TRegKey key;
  if (RegistryStore().OpenKey(TRegistryStore::RootKey(root), subKey, KEY_READ, key) !=
      TRegStatus::Success) {
    state.SkipWithError("no key to list");
    return;
  }
  std::vector<String> names;
  for (auto _ : state) {
    benchmark::DoNotOptimize(RegistryStore().EnumKeys(key, names));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}

// TRegistryStore.EnumKeys of one key of state.range(0) subkeys.
void ListSiblingKeys(benchmark::State& state) {
  const TBenchRegistry registry("registry-bench-list");
  registry.AddKeys(u"HKEY_CURRENT_USER", {u"Keys"}, u"Key", 0, state.range(0));
  ListKeys(state, HKEY_CURRENT_USER, u"Keys");
}

// TRegistryStore.EnumKeys of HKEY_CLASSES_ROOT with state.range(0) classes in each hive, half of
// them in both, spelt in another case in the machine's.
void ListMergedClasses(benchmark::State& state) {
  const TBenchRegistry registry("registry-bench-classes");
  const int64_t count = state.range(0);
  registry.AddKeys(u"HKEY_CURRENT_USER", {u"Software", u"Classes"}, u"class", 0, count);
  registry.AddKeys(u"HKEY_LOCAL_MACHINE", {u"Software", u"Classes"}, u"CLASS", count / 2, count);
  ListKeys(state, HKEY_CLASSES_ROOT, u"");
}

// TRegistryStore.SetValue of one value in a hive of state.range(0) values: a save, which finds the
// hive as the file holds it under the lock and writes it whole.
void SaveOneValue(benchmark::State& state) {
  const TBenchRegistry registry("registry-bench-save");
  registry.PutHive(u"HKEY_CURRENT_USER", HiveText(kValues, state.range(0), false));
  TRegKey key;
  if (RegistryStore().OpenKey(TRegistryStore::RootKey(HKEY_CURRENT_USER), u"Values", KEY_ALL_ACCESS,
                              key) != TRegStatus::Success) {
    state.SkipWithError("no key to change");
    return;
  }
  int64_t round = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        RegistryStore().SetValue(key, u"Changed", REG_SZ, StringData(IntToStr(round++))));
  }
}

// TRegistryStore.QueryValue of one value in a hive of state.range(0) values that nobody changes
// meanwhile: a load, which finds the hive as the file holds it.
void ReadOneValue(benchmark::State& state) {
  const TBenchRegistry registry("registry-bench-read");
  registry.PutHive(u"HKEY_CURRENT_USER", HiveText(kValues, state.range(0), false));
  TRegKey key;
  if (RegistryStore().OpenKey(TRegistryStore::RootKey(HKEY_CURRENT_USER), u"Values", KEY_READ,
                              key) != TRegStatus::Success) {
    state.SkipWithError("no key to read");
    return;
  }
  TRegValue value;
  for (auto _ : state) {
    benchmark::DoNotOptimize(RegistryStore().QueryValue(key, u"Value000001", value));
  }
}

}  // namespace

BENCHMARK(ConstructAndDestroy);
BENCHMARK(LoadSiblingKeys)
    ->ArgsProduct({{10000, 20000, 40000}, {0, 1}})
    ->ArgNames({"keys", "descending"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LoadValuesOfOneKey)
    ->ArgsProduct({{10000, 20000, 40000}, {0, 1}})
    ->ArgNames({"values", "descending"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DeleteKeyTree)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(ListSiblingKeys)
    ->ArgName("keys")
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ListMergedClasses)->ArgName("keys_per_hive")->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveOneValue)->ArgName("values")->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadOneValue)->ArgName("values")->Arg(40000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
