// The algorithm registry built with its stock list and destroyed again: the install pays this once
// per payload entry. And the registry store's hives: loading one of many sibling keys or of many
// values in one key, which every reload after another process's change pays again, and deleting a
// key tree.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "cipher/cryptography/uVessa_CryptographicLibrary.h"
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

// TRegistry.DeleteKey of a key with state.range(0) subkeys, in a hive of its own.
void DeleteKeyTree(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / "registry-bench-delete";
  std::filesystem::remove_all(folder);
  const String file = FromUtf8((folder / "HKEY_CURRENT_USER.reg").string());
  SetRegistryLocations(TRegistryLocations{THiveLocation{file}, THiveLocation{file + u".m"}});
  for (auto _ : state) {
    state.PauseTiming();
    {
      // Written in one change, so that only the deletion is timed.
      TRegistryHive hive(u"HKEY_CURRENT_USER", file, false);
      hive.Modify([&](TRegKeyNode& root) {
        TRegKeyNode& top = root.AddSubKey(u"Tree");
        for (int64_t i = 0; i < state.range(0); ++i) {
          top.AddSubKey(u"Key" + IntToStr(i));
        }
        return true;
      });
    }
    state.ResumeTiming();
    TRegistry reg;
    benchmark::DoNotOptimize(reg.DeleteKey(u"Tree"));
  }
  std::filesystem::remove_all(folder);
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

BENCHMARK_MAIN();
