#pragma once
// Keys of the current user's hive that cannot be changed, as keys whose access the system denies:
// a save of the hive that would change one of them fails as a full disk fails it, and the hive
// stays as it was. Other saves go through. In place while the object lives.
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/RegistryText.h"
#include "tests/rtl/FailingFiles.h"
#include "tests/win/TempRegistry.h"

class TUnwritableKeys {
 public:
  // What of a key cannot be changed.
  enum class TPart {
    // Creating or deleting it, and its values.
    Whole,
    // Its values only: the key can be created, and a value then cannot be set.
    Values
  };
  struct TKey {
    String Path;
    TPart Part = TPart::Whole;
  };

  TUnwritableKeys(const TTempRegistry& registry, std::vector<TKey> keys)
      : FHive(registry.UserFile()), FKeys(std::move(keys)) {
    // Without files that have no name, a save puts its new content in place with one rename of a
    // hidden temporary file; that rename is refused.
    FFiles.WithoutUnnamedFiles();
    FFiles.BeforeEachCall([this](TFailingFiles::TCall call, const char* path) {
      if (call == TFailingFiles::TCall::Rename && path == FHive && ChangesAKey()) {
        FFiles.Fail(call, ENOSPC, FFiles.Calls(call) + 1, 1);
        ++FRefused;
      }
    });
  }

  // How many saves were refused so far.
  int Refused() const { return FRefused; }

 private:
  static TRegKeyNode Read(const std::string& file) {
    const std::string bytes = FileBytes(file);
    return bytes.empty() ? TRegKeyNode(u"HKEY_CURRENT_USER")
                         : ParseRegistryText(TBytes(bytes.begin(), bytes.end()),
                                             u"HKEY_CURRENT_USER", FromUtf8(file));
  }

  static std::vector<String> Split(const String& path) {
    std::vector<String> names;
    for (size_t start = 0;;) {
      const size_t end = path.find(u'\\', start);
      names.push_back(path.substr(start, end - start));
      if (end == String::npos) {
        return names;
      }
      start = end + 1;
    }
  }

  // Whether the save under way, whose new content waits in the one temporary file beside the
  // hive, changes one of the keys.
  bool ChangesAKey() const {
    const std::string prefix = "." + std::filesystem::path(FHive).filename().string() + ".~";
    std::string temporary;
    for (const auto& name : FilesBeside(FHive)) {
      if (name.starts_with(prefix)) {
        temporary = std::filesystem::path(FHive).parent_path() / name;
      }
    }
    const TRegKeyNode before = Read(FHive);
    const TRegKeyNode after = Read(temporary);
    const std::vector<TRegValue> none;
    for (const TKey& key : FKeys) {
      const TRegKeyNode* was = before.Find(Split(key.Path));
      const TRegKeyNode* is = after.Find(Split(key.Path));
      const bool valuesChange =
          (was != nullptr ? was->Values() : none) != (is != nullptr ? is->Values() : none);
      const bool madeOrDeleted = (was == nullptr) != (is == nullptr);
      if (valuesChange || (madeOrDeleted && key.Part == TPart::Whole)) {
        return true;
      }
    }
    return false;
  }

  std::string FHive;
  std::vector<TKey> FKeys;
  TFailingFiles FFiles;
  int FRefused = 0;
};
