// A file that its owner shares with one user through a named ACL entry and with a group she is no
// member of, saved by each writer who may write it: the owner, the user she named, a member of the
// group, and root, whole and as a hive, on a file system with ACLs and on one without, in a folder
// that hands its group down to new files and in one that does not. Whoever saves, everybody reads
// and writes the file afterwards just as before, and its owner reads it, writes it and saves it
// again. Where the writer cannot give the new file to its owner and the file system has no ACLs to
// keep her rights otherwise, the save is refused before anything changes, with a reason.
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/WholeFile.h"
#include "platform/win/RegistryStore.h"
#include "tests/rtl/ChildProcess.h"
#include "tests/rtl/FileSnapshot.h"
#include "tests/rtl/HostileFolders.h"
#include "tests/rtl/ScratchFileSystem.h"

namespace {

constexpr gid_t kTeam = 4400;
const TTestUser kAnna{4401, 4401, {}};       // the owner
const TTestUser kBert{4402, 4402, {}};       // named in the file's ACL
const TTestUser kCarl{4403, 4403, {kTeam}};  // a member of her group
const TTestUser kDora{4404, 4404, {kTeam}};  // another member, who only looks
const TTestUser kEve{4405, 4405, {}};        // nobody the file names
const TTestUser kRoot{0, 0, {}};

enum class TFileSystem { WithAcls, WithoutAcls };

struct TWriter {
  const char* Name;
  const char* FileName;
  // Saves text at path; raises where the save fails.
  std::function<void(const std::string& path, const std::string& text)> Save;
  // What the file at path holds as this writer reads it; empty where it cannot.
  std::function<std::string(const std::string& path)> Read;
  // The reason a refused save gives, for a file at path.
  std::function<std::string(const std::string& path)> Refusal;
};

const TWriter kWholeFile{
    "whole file", "notes.svg",
    [](const std::string& path, const std::string& text) {
      WriteWholeFile(FromUtf8(path),
                     std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    },
    [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    },
    [](const std::string& path) {
      return "Cannot create file \"" + path +
             "\". The file belongs to another user, and this file system has no ACLs to keep "
             "that user's rights.";
    }};

TRegistryStore HiveAt(const std::string& path) {
  return TRegistryStore(TRegistryLocations{THiveLocation{FromUtf8(path)}, {}});
}

const TWriter kHiveSave{
    "hive save", "HKEY_CURRENT_USER.reg",
    [](const std::string& path, const std::string& text) {
      TRegistryStore store = HiveAt(path);
      TRegKey key;
      if (store.CreateKey(TRegistryStore::RootKey(HKEY_CURRENT_USER), u"Shared", KEY_ALL_ACCESS,
                          key) != TRegStatus::Success ||
          store.SetValue(key, u"text", REG_SZ, StringData(FromUtf8(text))) != TRegStatus::Success) {
        throw std::runtime_error("the save failed");
      }
    },
    [](const std::string& path) {
      TRegistryStore store = HiveAt(path);
      TRegKey key;
      TRegValue value;
      if (store.OpenKey(TRegistryStore::RootKey(HKEY_CURRENT_USER), u"Shared", KEY_READ, key) !=
              TRegStatus::Success ||
          store.QueryValue(key, u"text", value) != TRegStatus::Success) {
        return std::string();
      }
      std::string text;
      for (size_t i = 0; i + 2 < value.Data.size(); i += 2) {
        text.push_back(static_cast<char>(value.Data[i]));
      }
      return text;
    },
    [](const std::string& path) {
      return "Registry file \"" + path +
             "\" belongs to another user, and this file system has no ACLs to keep that user's "
             "rights; nothing was saved";
    }};

const char* NameOf(TFileSystem fileSystem) {
  return fileSystem == TFileSystem::WithAcls ? "a file system with ACLs"
                                             : "a file system without ACLs";
}

void SetAcl(const std::string& path, acl_type_t type, const std::string& text) {
  const acl_t acl = ::acl_from_text(text.c_str());
  ASSERT_NE(acl, nullptr) << text;
  EXPECT_EQ(::acl_set_file(path.c_str(), type, acl), 0) << path << ": " << text;
  ::acl_free(acl);
}

// What a save by user, in a child process of its own under umask 022, came to: "" for success,
// else the writer's message.
std::string OutcomeAs(const TTestUser& user, const std::function<void()>& save) {
  hostile::TWriter writer;
  writer.Write = [&](const std::string&) {
    save();
    return true;
  };
  const hostile::TOutcome outcome = hostile::RunWriter(writer, user, 022, "");
  EXPECT_TRUE(outcome.Kind == hostile::TOutcome::TKind::Succeeded ||
              outcome.Kind == hostile::TOutcome::TKind::Failed)
      << outcome.Describe();
  return outcome.Kind == hostile::TOutcome::TKind::Succeeded ? "" : outcome.Message;
}

std::string ReadAs(const TTestUser& user, const TWriter& writer, const std::string& path) {
  std::string text;
  int pipe[2] = {-1, -1};
  EXPECT_EQ(::pipe(pipe), 0);
  RunAs(user, [&] {
    ::close(pipe[0]);
    const std::string read = writer.Read(path);
    EXPECT_EQ(::write(pipe[1], read.data(), read.size()), static_cast<ssize_t>(read.size()));
  });
  ::close(pipe[1]);
  char buffer[512];
  for (ssize_t n = 0; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipe[0]);
  return text;
}

class SharedFileOwnersTest
    : public ::testing::TestWithParam<std::tuple<const TWriter*, TFileSystem>> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "only root may act as other users";
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "shared-owners-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    FScratch = pattern;
    ASSERT_EQ(::chmod(FScratch.c_str(), 0755), 0);
    FFolder = FScratch + "/anna";
    ASSERT_EQ(::mkdir(FFolder.c_str(), 0700), 0);
    if (FileSystem() == TFileSystem::WithoutAcls) {
      FMount.emplace(TScratchKind::Ramfs, FFolder);
      if (!FMount->Mounted()) {
        GTEST_SKIP() << FMount->Why();
      }
    }
    for (const TTestUser* user : {&kAnna, &kBert, &kCarl, &kDora, &kEve}) {
      FProbes.push_back(std::make_unique<hostile::TProbe>(*user));
    }
  }
  void TearDown() override {
    FProbes.clear();
    FMount.reset();
    if (!FScratch.empty()) {
      std::filesystem::remove_all(FScratch);
    }
  }

  const TWriter& Writer() const { return *std::get<0>(GetParam()); }
  TFileSystem FileSystem() const { return std::get<1>(GetParam()); }
  std::string File() const { return FFolder + "/" + Writer().FileName; }

  // Anna's folder and her file in it, which she shares with Bert by name and with the team; on a
  // file system without ACLs, Bert writes it as one of the others. Only where the folder hands its
  // group down does a new file of Anna's or Bert's have the team's.
  void ShareAnnasFile(bool folderHandsGroupDown) {
    ASSERT_EQ(::chown(FFolder.c_str(), kAnna.Uid, kTeam), 0);
    const bool acls = FileSystem() == TFileSystem::WithAcls;
    ASSERT_EQ(::chmod(FFolder.c_str(), (acls ? 0770 : 0777) | (folderHandsGroupDown ? S_ISGID : 0)),
              0);
    if (acls) {
      const std::string bert = std::to_string(kBert.Uid);
      SetAcl(FFolder, ACL_TYPE_ACCESS, "u::rwx,u:" + bert + ":rwx,g::rwx,m::rwx,o::---");
      SetAcl(FFolder, ACL_TYPE_DEFAULT, "u::rwx,u:" + bert + ":rw-,g::rwx,m::rwx,o::---");
    }
    EXPECT_EQ(OutcomeAs(kAnna, [&] { Writer().Save(File(), "Anna's"); }), "");
    ASSERT_EQ(::chown(File().c_str(), kAnna.Uid, kTeam), 0);
    if (acls) {
      SetAcl(File(), ACL_TYPE_ACCESS,
             "u::rw-,u:" + std::to_string(kBert.Uid) + ":rw-,g::rw-,m::rw-,o::---");
    } else {
      ASSERT_EQ(::chmod(File().c_str(), 0666), 0);
    }
    // A hive's lock fits the hive it was made for: root, who keeps owner and group, makes it again.
    std::filesystem::remove(File() + ".lock");
    EXPECT_EQ(OutcomeAs(kRoot, [&] { Writer().Save(File(), "Anna's"); }), "");
  }

  std::vector<hostile::TAccess> Access() {
    std::vector<hostile::TAccess> access;
    for (const auto& probe : FProbes) {
      access.push_back(probe->AccessTo(File()));
    }
    return access;
  }

  void ExpectAccess(const std::vector<hostile::TAccess>& expected, const char* when) {
    const std::vector<hostile::TAccess> now = Access();
    for (size_t i = 0; i < FProbes.size(); ++i) {
      const uid_t user = FProbes[i]->User().Uid;
      EXPECT_EQ(now[i].Read, expected[i].Read) << "user " << user << " reads the file " << when;
      EXPECT_EQ(now[i].Write, expected[i].Write) << "user " << user << " writes the file " << when;
    }
  }

  std::string FScratch;
  std::string FFolder;
  std::optional<TScratchFileSystem> FMount;
  std::vector<std::unique_ptr<hostile::TProbe>> FProbes;
};

TEST_P(SharedFileOwnersTest, EveryoneKeepsTheRightsTheyHadWhoeverSavesTheFile) {
  struct Saver {
    const char* Who;
    const TTestUser* User;
    bool FolderHandsGroupDown;
  };
  const Saver savers[] = {
      {"the owner", &kAnna, true},
      {"a writer named in the file's ACL", &kBert, true},
      {"a writer named in the file's ACL, who cannot keep its group either", &kBert, false},
      {"a writer of the file's group", &kCarl, true},
      {"root", &kRoot, true}};
  for (const Saver& saver : savers) {
    SCOPED_TRACE(std::string(saver.Who) + ", " + Writer().Name + ", " + NameOf(FileSystem()));
    ShareAnnasFile(saver.FolderHandsGroupDown);
    const std::vector<hostile::TAccess> before = Access();
    const TTreeSnapshot folderBefore = SnapshotOf(FFolder);
    const std::string text = "saved by " + std::to_string(saver.User->Uid);
    const std::string outcome = OutcomeAs(*saver.User, [&] { Writer().Save(File(), text); });
    const bool refusalDue = FileSystem() == TFileSystem::WithoutAcls &&
                            saver.User->Uid != kAnna.Uid && saver.User->Uid != 0;
    if (refusalDue) {
      EXPECT_EQ(outcome, Writer().Refusal(File()));
      EXPECT_TRUE(SnapshotOf(FFolder) == folderBefore) << "the refused save changed the folder";
    } else {
      EXPECT_EQ(outcome, "");
    }
    ExpectAccess(before, "after the save");
    EXPECT_EQ(ReadAs(kAnna, Writer(), File()), refusalDue ? "Anna's" : text);
    EXPECT_EQ(OutcomeAs(kAnna, [&] { Writer().Save(File(), "Anna's again"); }), "")
        << "the owner cannot save her file again";
    EXPECT_EQ(ReadAs(kAnna, Writer(), File()), "Anna's again");
    ExpectAccess(before, "after the owner saved it again");
    std::filesystem::remove(File());
    std::filesystem::remove(File() + ".lock");
  }
}

INSTANTIATE_TEST_SUITE_P(
    WritersAndFileSystems, SharedFileOwnersTest,
    ::testing::Combine(::testing::Values(&kWholeFile, &kHiveSave),
                       ::testing::Values(TFileSystem::WithAcls, TFileSystem::WithoutAcls)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == &kWholeFile ? "WholeFile" : "HiveSave") +
             (std::get<1>(info.param) == TFileSystem::WithAcls ? "_WithAcls" : "_WithoutAcls");
    });

}  // namespace
