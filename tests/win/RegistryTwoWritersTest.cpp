// Two writers of one hive, each with a copy of the tree it read last: a save makes its change to
// the hive as the file holds it, whatever the file system says of the file's identity. Where times
// have one-second steps, a file that replaces the hive often gets back the inode number of the one
// it replaced, with the same size and times, so that a copy read before looks as new as the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/rtl/Strings.h"
#include "platform/win/RegistryStore.h"
#include "platform/win/RegistryText.h"
#include "tests/rtl/ChildProcess.h"
#include "tests/rtl/FailingFiles.h"
#include "tests/rtl/ScratchFileSystem.h"
#include "tests/win/TempRegistry.h"

namespace {

enum class TWhere { TestFolder, Tmpfs, RepeatedIdentities, Ext4With128ByteInodes };
enum class TWriters { TwoStoresInOneProcess, TwoProcesses };

const char* NameOf(TWhere where) {
  switch (where) {
    case TWhere::TestFolder:
      return "TestFolder";
    case TWhere::Tmpfs:
      return "Tmpfs";
    case TWhere::RepeatedIdentities:
      return "RepeatedIdentities";
    case TWhere::Ext4With128ByteInodes:
      return "Ext4With128ByteInodes";
  }
  return "?";
}

const char* NameOf(TWriters writers) {
  return writers == TWriters::TwoStoresInOneProcess ? "TwoStoresInOneProcess" : "TwoProcesses";
}

// Each round changes values of one length, so that no size tells the files apart either.
String Numbered(const char* head, int number) {
  char text[32];
  std::snprintf(text, sizeof text, "%s-%05d", head, number);
  return FromUtf8(text);
}

TRegKey OpenShared(TRegistryStore& store) {
  TRegKey key;
  EXPECT_EQ(
      store.CreateKey(TRegistryStore::RootKey(HKEY_CURRENT_USER), u"Shared", KEY_ALL_ACCESS, key),
      TRegStatus::Success);
  return key;
}

TRegStatus Set(TRegistryStore& store, const String& name, const String& text) {
  return store.SetValue(OpenShared(store), name, REG_SZ, StringData(text));
}

// The value as the file holds it, read by nobody's copy.
std::optional<String> InFile(const std::string& file, const String& name) {
  const std::string bytes = FileBytes(file);
  const TRegKeyNode tree =
      ParseRegistryText(TBytes(bytes.begin(), bytes.end()), u"HKEY_CURRENT_USER", FromUtf8(file));
  const TRegKeyNode* shared = tree.Find({u"Shared"});
  const TRegValue* value = shared == nullptr ? nullptr : shared->FindValue(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  String text;
  for (size_t i = 0; i + 2 < value->Data.size(); i += 2) {
    text.push_back(static_cast<char16_t>(value->Data[i] | (value->Data[i + 1] << 8)));
  }
  return text;
}

class RegistryTwoWritersTest : public ::testing::TestWithParam<std::tuple<TWhere, TWriters>> {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "registry-writers-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    FScratch = pattern;
    std::string folder = FScratch + "/hives";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const TWhere where = std::get<0>(GetParam());
    if (where == TWhere::Tmpfs || where == TWhere::Ext4With128ByteInodes) {
      FMount.emplace(
          where == TWhere::Tmpfs ? TScratchKind::Tmpfs : TScratchKind::Ext4With128ByteInodes,
          folder);
      if (!FMount->Mounted()) {
        GTEST_SKIP() << FMount->Why();
      }
    }
    FHive = folder + "/user/HKEY_CURRENT_USER.reg";
    SetRegistryLocations(TRegistryLocations{THiveLocation{FromUtf8(FHive)},
                                            THiveLocation{FromUtf8(folder + "/machine.reg")}});
  }
  void TearDown() override {
    FMount.reset();
    std::filesystem::remove_all(FScratch);
  }

  // Writer B's two saves, in this process or in one of its own, each through a store of its own.
  void SaveAsB(int round) const {
    const auto saves = [&] {
      TRegistryStore b(TRegistryLocations{THiveLocation{FromUtf8(FHive)}, {}});
      EXPECT_EQ(Set(b, u"b", Numbered("b", 2 * round + 1)), TRegStatus::Success);
      EXPECT_EQ(Set(b, u"b", Numbered("b", 2 * round + 2)), TRegStatus::Success);
    };
    if (std::get<1>(GetParam()) == TWriters::TwoProcesses) {
      EXPECT_TRUE(ExitedCleanly(RunInChild(saves)));
    } else {
      saves();
    }
  }

  std::string FScratch;
  std::string FHive;
  std::optional<TScratchFileSystem> FMount;
  std::optional<TFailingFiles> FSeam;
};

// A reads the hive; B changes a value twice; A reads it and changes another. Every call succeeds,
// and so A must read B's last change, and find it in the file beside its own.
TEST_P(RegistryTwoWritersTest, ASaveKeepsEveryChangeThatAnotherWriterMadeSinceTheSaverLastRead) {
  constexpr int kRounds = 60;
  TRegistryStore a(TRegistryLocations{THiveLocation{FromUtf8(FHive)}, {}});
  ASSERT_EQ(Set(a, u"b", Numbered("b", 0)), TRegStatus::Success);
  if (std::get<0>(GetParam()) == TWhere::RepeatedIdentities) {
    FSeam.emplace();
    FSeam->RepeatIdentities();
  }
  int stale = 0;
  int lost = 0;
  for (int round = 0; round < kRounds; ++round) {
    TRegValue read;
    ASSERT_EQ(a.QueryValue(OpenShared(a), u"b", read), TRegStatus::Success);
    SaveAsB(round);
    ASSERT_EQ(a.QueryValue(OpenShared(a), u"b", read), TRegStatus::Success);
    if (read.Data != StringData(Numbered("b", 2 * round + 2))) {
      ++stale;
    }
    ASSERT_EQ(Set(a, u"a", Numbered("a", round)), TRegStatus::Success);
    ASSERT_EQ(InFile(FHive, u"a"), Numbered("a", round));
    if (InFile(FHive, u"b") != Numbered("b", 2 * round + 2)) {
      ++lost;
    }
  }
  EXPECT_EQ(stale, 0) << "A read a value that B had changed in " << stale << " of " << kRounds
                      << " rounds";
  EXPECT_EQ(lost, 0) << "A's save dropped B's change in " << lost << " of " << kRounds << " rounds";
}

INSTANTIATE_TEST_SUITE_P(
    FileSystemsAndWriters, RegistryTwoWritersTest,
    ::testing::Combine(::testing::Values(TWhere::TestFolder, TWhere::Tmpfs,
                                         TWhere::RepeatedIdentities, TWhere::Ext4With128ByteInodes),
                       ::testing::Values(TWriters::TwoStoresInOneProcess, TWriters::TwoProcesses)),
    [](const auto& info) {
      return std::string(NameOf(std::get<0>(info.param))) + "_" + NameOf(std::get<1>(info.param));
    });

}  // namespace
