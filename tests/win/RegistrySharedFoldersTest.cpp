// Hive saves against the table of folders that other users share: the hive is the table's target.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "platform/rtl/OsPath.h"
#include "platform/win/Registry.h"
#include "platform/win/RegistryStore.h"
#include "tests/rtl/HostileFolders.h"

namespace {

const String kKey = u"Software\\Halcyon Arc";

// The user's hive at file, the machine's (read-only) in folder.
void UseHive(const std::string& file, const std::string& folder) {
  SetRegistryLocations(
      TRegistryLocations{THiveLocation{FromOsPath(file), false},
                         THiveLocation{FromOsPath(folder + "/HKEY_LOCAL_MACHINE.reg"), true}});
}

// One save: the key is there in every hive that the table starts from, so only the value changes.
bool SaveValue(const String& text) {
  TRegistry reg;
  if (!reg.OpenKey(kKey, true)) {
    return false;
  }
  reg.WriteString(u"Colour", text);
  return true;
}

class RegistryInSharedFolders : public hostile::TTable {
 protected:
  // The hive's text after the value is saved as text over a hive that held old, or over none,
  // in a folder of root's own.
  std::string Saved(const std::optional<std::string>& old, const String& text) {
    const std::string folder = Scratch() + "/saved";
    const std::string file = folder + "/HKEY_CURRENT_USER.reg";
    std::filesystem::create_directory(folder);
    if (old) {
      std::ofstream(file, std::ios::binary) << *old;
    }
    UseHive(file, folder);
    EXPECT_TRUE(SaveValue(text));
    const std::string content = FileContent(file);
    std::filesystem::remove_all(folder);
    return content;
  }
};

TEST_P(RegistryInSharedFolders, EveryRowOfTheTable) {
  std::map<std::optional<std::string>, std::string> saved;
  hostile::TWriter writer;
  writer.Name = "hive save";
  writer.OldContent = Saved(std::nullopt, u"old");
  writer.Write = [this](const std::string& target) {
    UseHive(target, Scratch());
    return SaveValue(u"new");
  };
  writer.NewContent = [&](const std::optional<std::string>& old) {
    if (saved.count(old) == 0) {
      saved[old] = Saved(old, u"new");
    }
    return saved[old];
  };
  writer.FollowsLinkAtName = true;
  writer.LockSuffix = ".lock";
  RunTable(writer);
}

INSTANTIATE_TEST_SUITE_P(Folders, RegistryInSharedFolders, ::testing::ValuesIn(hostile::kFolders),
                         hostile::FolderParamName);

}  // namespace
