// A file that its owner shares with others, saved by each writer who may write it: the owner, a
// user she named in its ACL, a member of its group, root, and root without the right to give files
// away, whole and as a hive, on a file system with ACLs and on one without. The owner is no member
// of the file's group. Every row: a save that may go ahead succeeds, or fails and leaves the
// folder as it was; afterwards nobody may read, write or execute the file who could not before,
// the owner keeps exactly her rights and saves it again where she could, and everyone else keeps
// theirs too, but the members of a writer's own group where that took the group's place: with no
// entry of its own before, the rights the group gets are the least that each of its members had.
// Where the writer cannot give the new file to its owner and the file system has no ACLs to keep
// her rights otherwise, the save is refused before anything changes.
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "tests/rtl/FailingFiles.h"
#include "tests/rtl/FileSnapshot.h"
#include "tests/rtl/HostileFolders.h"
#include "tests/rtl/ScratchFileSystem.h"

namespace {

using TCall = TFailingFiles::TCall;

constexpr gid_t kTeam = 4400;                // the file's group
constexpr gid_t kBanned = 4410;              // a group that the file names to shut it out
constexpr gid_t kBertsOwn = 4420;            // the named writer's primary group
const TTestUser kAnna{4401, 4401, {}};       // the owner
const TTestUser kBert{4402, kBertsOwn, {}};  // named in the file's ACL
const TTestUser kCarl{4403, 4403, {kTeam, kBertsOwn}};    // of the team and of Bert's group
const TTestUser kDora{4404, 4404, {kBanned, kBertsOwn}};  // shut out, and of Bert's group
const TTestUser kEmil{4405, 4405, {kBertsOwn}};           // only of Bert's group
const TTestUser kEve{4406, 4406, {}};                     // nobody the file names
const TTestUser kGreta{4407, 4407, {kTeam}};              // of the team only
const TTestUser kFrida{4408, 4408, {4401}};               // of Anna's own group
const TTestUser kRoot{0, 0, {}};
const TTestUser* const kLookers[] = {&kAnna, &kBert, &kCarl,  &kDora,
                                     &kEmil, &kEve,  &kGreta, &kFrida};

enum class TFileSystem { WithAcls, WithoutAcls };

struct TWriter {
  const char* Name;
  const char* FileName;
  // Saves text at path; raises where the save fails.
  std::function<void(const std::string& path, const std::string& text)> Save;
  // What the file at path holds as this writer reads it; empty where it cannot.
  std::function<std::string(const std::string& path)> Read;
  // What a refused save raises, for a file at path.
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

// A hive that its saver may not change refuses the key for writing.
const TWriter kHiveSave{
    "hive save", "HKEY_CURRENT_USER.reg",
    [](const std::string& path, const std::string& text) {
      TRegistryStore store = HiveAt(path);
      TRegKey key;
      const TRegStatus opened = store.CreateKey(TRegistryStore::RootKey(HKEY_CURRENT_USER),
                                                u"Shared", KEY_ALL_ACCESS, key);
      if (opened == TRegStatus::AccessDenied) {
        throw std::runtime_error("the key may not be opened for writing");
      }
      if (opened != TRegStatus::Success ||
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
    [](const std::string&) { return std::string("the key may not be opened for writing"); }};

const char* NameOf(TFileSystem fileSystem) {
  return fileSystem == TFileSystem::WithAcls ? "a file system with ACLs"
                                             : "a file system without ACLs";
}

// The access ACL that the owner gives her file, or the mode where there are no ACLs; {A}, {B},
// {banned} and {berts} stand for ids.
struct TShape {
  const char* Why;
  const char* Acl;
};

const TShape kShapesWithAcls[] = {
    {"shared by name and with the team", "u::rw-,u:{B}:rw-,g::rw-,m::rw-,o::---"},
    {"the team shut out, where the others may read", "u::rw-,u:{B}:rw-,g::---,m::rw-,o::r--"},
    {"a named group shut out", "u::rw-,u:{B}:rw-,g::rw-,g:{banned}:---,m::rw-,o::r--"},
    {"the owner's own entry gives her less than one that names her",
     "u::r--,u:{A}:rw-,u:{B}:rw-,g::rw-,m::rw-,o::---"},
    {"a mask narrower than the entries, with execute bits",
     "u::rwx,u:{B}:rwx,g::rwx,m::rw-,o::--x"},
    {"the named writer writes as one of the others", "u::rw-,g::r--,o::rw-"},
    {"the named writer's own group shut out by name",
     "u::rw-,u:{B}:rw-,g::rw-,g:{berts}:---,m::rw-,o::r--"},
    {"the owner's own group shut out by name, where the others may write",
     "u::rw-,u:{B}:rw-,g::rw-,g:{annas}:---,m::rw-,o::rw-"},
    {"everybody named but the writer shut out, the owner too, where the others may read",
     "u::---,u:{B}:rw-,u:{E}:---,g::---,m::rw-,o::r--"},
    {"a mask that gives nothing, so that the system goes by the mode",
     "u::rw-,u:{B}:rw-,u:{E}:r--,g::rw-,m::---,o::rw-"},
    {"one user shut out by name, where the others may read",
     "u::rw-,u:{B}:rw-,u:{E}:---,g::rw-,m::rw-,o::r--"},
};
const TShape kShapesWithoutAcls[] = {{"everybody writes", "0666"},
                                     {"the others only read", "0664"}};

std::string Filled(std::string text) {
  const std::pair<const char*, unsigned> ids[] = {{"{A}", kAnna.Uid},     {"{B}", kBert.Uid},
                                                  {"{banned}", kBanned},  {"{annas}", kAnna.Gid},
                                                  {"{berts}", kBertsOwn}, {"{E}", kEve.Uid}};
  for (const auto& [name, id] : ids) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name)) {
      text.replace(at, std::string(name).size(), std::to_string(id));
    }
  }
  return text;
}

void SetAcl(const std::string& path, acl_type_t type, const std::string& text) {
  const acl_t acl = ::acl_from_text(text.c_str());
  ASSERT_NE(acl, nullptr) << text;
  EXPECT_EQ(::acl_set_file(path.c_str(), type, acl), 0) << path << ": " << text;
  ::acl_free(acl);
}

// A writer of the table, and what is in its way.
struct TSaver {
  const char* Who;
  const TTestUser* User;
  // The group that the folder hands down to new files: the file's, a group that the file shuts
  // out, or none, where a new file has its maker's.
  std::optional<gid_t> FolderGroup;
  // Arranges the save's file calls, in its process.
  std::function<void(TFailingFiles& files)> Arrange;
  // A root that may not give files away.
  bool WithoutChown = false;
  // The folder hands down an ACL to new files.
  bool FolderHandsDownAnAcl = true;
};

bool MemberOf(const TTestUser& user, gid_t group) {
  return user.Gid == group ||
         std::find(user.Groups.begin(), user.Groups.end(), group) != user.Groups.end();
}

const TSaver kSavers[] = {
    {"the owner", &kAnna, kTeam, nullptr},
    {"the owner, who cannot keep the group", &kAnna, std::nullopt, nullptr},
    {"the owner, whose folder hands down a group that the file shuts out", &kAnna, kBanned,
     nullptr},
    {"a writer named in the file's ACL", &kBert, kTeam, nullptr},
    {"a writer named in the file's ACL, who cannot keep its group either", &kBert, std::nullopt,
     nullptr},
    {"a writer named in the file's ACL, whose folder hands down a group that the file shuts out",
     &kBert, kBanned, nullptr},
    {"a member of the file's group", &kCarl, kTeam, nullptr},
    {"root", &kRoot, std::nullopt, nullptr},
    {"root without the right to give files away", &kRoot, std::nullopt, nullptr, true},
    {"a writer named in the file's ACL, whose change of ACL is refused", &kBert, std::nullopt,
     [](TFailingFiles& files) { files.Fail(TCall::SetAcl, EPERM); }},
    {"a writer named in the file's ACL, whose change of ACL is found invalid", &kBert, std::nullopt,
     [](TFailingFiles& files) { files.Fail(TCall::SetAcl, EINVAL); }},
    {"the owner, whose change of ACL is refused", &kAnna, kTeam,
     [](TFailingFiles& files) { files.Fail(TCall::SetAcl, EPERM); }},
    {"the owner, whose file system answers that it keeps no ACLs", &kAnna, kTeam,
     [](TFailingFiles& files) { files.Fail(TCall::SetAcl, EOPNOTSUPP); }},
    {"root, whose change of ACL is found invalid", &kRoot, std::nullopt,
     [](TFailingFiles& files) { files.Fail(TCall::SetAcl, EINVAL); }},
    {"the owner, whose change of ACL is refused, in a folder that hands down no ACL", &kAnna, kTeam,
     [](TFailingFiles& files) { files.Fail(TCall::SetAcl, EPERM); }, false, false},
    {"root, whose change of ACL is found invalid, in a folder that hands down no ACL", &kRoot,
     std::nullopt, [](TFailingFiles& files) { files.Fail(TCall::SetAcl, EINVAL); }, false, false},
};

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
    for (const TTestUser* user : kLookers) {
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

  std::vector<TShape> Shapes() const {
    return FileSystem() == TFileSystem::WithAcls
               ? std::vector<TShape>(std::begin(kShapesWithAcls), std::end(kShapesWithAcls))
               : std::vector<TShape>(std::begin(kShapesWithoutAcls), std::end(kShapesWithoutAcls));
  }

  // Anna's folder, which lets Bert in by name and the team by its group, and hands down to new
  // files, where defaultAcl says so, an ACL that names Bert, Anna with less than she has, and Eve
  // with more; and her file in it, of the shape, with its lock made to fit.
  void ShareAnnasFile(const TShape& shape, std::optional<gid_t> folderGroup, bool defaultAcl) {
    ASSERT_EQ(::chown(FFolder.c_str(), kAnna.Uid, folderGroup.value_or(kTeam)), 0);
    const bool acls = FileSystem() == TFileSystem::WithAcls;
    ASSERT_EQ(::chmod(FFolder.c_str(), (acls ? 0770 : 0777) | (folderGroup ? S_ISGID : 0)), 0);
    if (acls) {
      SetAcl(FFolder, ACL_TYPE_ACCESS,
             Filled("u::rwx,u:{B}:rwx,g::rwx,g:" + std::to_string(kTeam) + ":rwx,m::rwx,o::--x"));
      if (defaultAcl) {
        SetAcl(FFolder, ACL_TYPE_DEFAULT,
               Filled("u::rwx,u:{A}:r--,u:{B}:rw-,u:{E}:rw-,g::rwx,m::rwx,o::---"));
      } else {
        ASSERT_EQ(::acl_delete_def_file(FFolder.c_str()), 0);
      }
    }
    EXPECT_EQ(OutcomeAs(kAnna, [&] { Writer().Save(File(), "Anna's"); }), "");
    ASSERT_EQ(::chown(File().c_str(), kAnna.Uid, kTeam), 0);
    if (acls) {
      SetAcl(File(), ACL_TYPE_ACCESS, Filled(shape.Acl));
    } else {
      ASSERT_EQ(::chmod(File().c_str(), std::stoi(shape.Acl, nullptr, 8)), 0);
    }
    // Root, who keeps owner and group, makes the hive's lock again for the hive as it is now.
    std::filesystem::remove(File() + ".lock");
    EXPECT_EQ(OutcomeAs(kRoot, [&] { Writer().Save(File(), "Anna's"); }), "");
  }

  // What a save by user, in a child process of its own under umask 022, its file calls arranged,
  // came to: "" for success, else the writer's message. The file is made without a name, or under
  // a hidden one where unnamed says no.
  std::string OutcomeAs(const TTestUser& user, const std::function<void()>& save,
                        const TSaver* saver = nullptr, bool unnamed = true) {
    hostile::TWriter writer;
    writer.Write = [&](const std::string&) {
      if (saver != nullptr && saver->WithoutChown) {
        KeepNoRightToGiveFilesAway();
      }
      TFailingFiles files;
      if (!unnamed) {
        files.WithoutUnnamedFiles();
      }
      if (saver != nullptr && saver->Arrange) {
        saver->Arrange(files);
      }
      save();
      return true;
    };
    const hostile::TOutcome outcome = hostile::RunWriter(writer, user, 022, "");
    EXPECT_TRUE(outcome.Kind == hostile::TOutcome::TKind::Succeeded ||
                outcome.Kind == hostile::TOutcome::TKind::Failed)
        << outcome.Describe();
    return outcome.Kind == hostile::TOutcome::TKind::Succeeded ? "" : outcome.Message;
  }

  std::string ReadAs(const TTestUser& user) {
    int pipe[2] = {-1, -1};
    EXPECT_EQ(::pipe(pipe), 0);
    RunAs(user, [&] {
      ::close(pipe[0]);
      const std::string read = Writer().Read(File());
      EXPECT_EQ(::write(pipe[1], read.data(), read.size()), static_cast<ssize_t>(read.size()));
    });
    ::close(pipe[1]);
    const std::string text = ReadToEnd(pipe[0]);
    ::close(pipe[0]);
    return text;
  }

  std::vector<hostile::TAccess> Access() {
    std::vector<hostile::TAccess> access;
    for (const auto& probe : FProbes) {
      access.push_back(probe->AccessTo(File()));
    }
    return access;
  }

  // Those who may lose rights when user saves the file as it is now: where the file cannot keep
  // its group, the members of the group that takes its place, the folder's or the writer's; where
  // it keeps its owner though, everybody but the owner, as the group and the others each get only
  // what both had; and where the ACL is refused, as on a file system that keeps no permissions,
  // everybody but the owner, as a mode gives each class no more than all it stands for had.
  std::vector<uid_t> MayLose(const TTestUser& user, const TSaver& saver) const {
    struct stat file {};
    EXPECT_EQ(::stat(File().c_str(), &file), 0);
    const bool givesAway = user.Uid == 0 && !saver.WithoutChown;
    const gid_t newGroup = saver.FolderGroup.value_or(user.Gid);
    const bool ownerKept = givesAway || user.Uid == file.st_uid;
    const bool groupKept = givesAway || newGroup == file.st_gid || MemberOf(user, file.st_gid);
    std::vector<uid_t> losers;
    for (const TTestUser* looker : kLookers) {
      if (looker->Uid != kAnna.Uid &&
          (saver.Arrange || (!groupKept && (ownerKept || MemberOf(*looker, newGroup))))) {
        losers.push_back(looker->Uid);
      }
    }
    return losers;
  }

  // Nobody gains; everybody keeps exactly what they had but those who may lose.
  void ExpectAccess(const std::vector<hostile::TAccess>& before, const std::vector<uid_t>& mayLose,
                    const char* when) {
    const std::vector<hostile::TAccess> now = Access();
    for (size_t i = 0; i < FProbes.size(); ++i) {
      const uid_t looker = FProbes[i]->User().Uid;
      const bool loses = std::find(mayLose.begin(), mayLose.end(), looker) != mayLose.end();
      const std::pair<bool, bool> rights[] = {{before[i].Read, now[i].Read},
                                              {before[i].Write, now[i].Write},
                                              {before[i].Execute, now[i].Execute}};
      for (size_t right = 0; right < std::size(rights); ++right) {
        const auto [had, has] = rights[right];
        EXPECT_TRUE(had || !has) << "user " << looker << " gained right "
                                 << "rwx"[right] << " " << when << "; ACL " << AclText(File());
        EXPECT_TRUE(!had || has || loses)
            << "user " << looker << " lost right "
            << "rwx"[right] << " " << when << "; ACL " << AclText(File());
      }
    }
  }

  // A lock that a save made, which anybody who may open it can hold, opens for its owner, the
  // hive's owner and those who could write the hive then, and for nobody else.
  void ExpectTheLockOpensOnlyForWriters(const std::vector<hostile::TAccess>& before) {
    struct stat lock {};
    if (::stat((File() + ".lock").c_str(), &lock) != 0) {
      return;
    }
    for (size_t i = 0; i < FProbes.size(); ++i) {
      const uid_t looker = FProbes[i]->User().Uid;
      EXPECT_TRUE(looker == lock.st_uid || looker == kAnna.Uid || before[i].Write ||
                  !FProbes[i]->AccessTo(File() + ".lock").Read)
          << "user " << looker << " opens the lock that the save made, and could not write the "
          << "hive; lock ACL " << AclText(File() + ".lock");
    }
  }

  std::string FScratch;
  std::string FFolder;
  std::optional<TScratchFileSystem> FMount;
  std::vector<std::unique_ptr<hostile::TProbe>> FProbes;
};

TEST_P(SharedFileOwnersTest, NobodyGainsAndTheOwnerLosesNothingWhoeverSavesTheFile) {
  for (const TShape& shape : Shapes()) {
    for (const TSaver& saver : kSavers) {
      for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(std::string(saver.Who) + "; " + shape.Why + "; " +
                     (unnamed ? "made without a name" : "made under a hidden name") + "; " +
                     Writer().Name + "; " + NameOf(FileSystem()));
        ShareAnnasFile(shape, saver.FolderGroup, saver.FolderHandsDownAnAcl);
        const std::vector<hostile::TAccess> before = Access();
        // Where every lock can be made, the save makes its own, so that its rights show.
        const bool lockMadeBySave =
            &Writer() == &kHiveSave && FileSystem() == TFileSystem::WithAcls;
        if (lockMadeBySave) {
          std::filesystem::remove(File() + ".lock");
        }
        const bool annaWrites = before[0].Write;
        const auto looker = std::find(std::begin(kLookers), std::end(kLookers), saver.User);
        const bool mayWrite =
            looker == std::end(kLookers) || before[looker - std::begin(kLookers)].Write;
        const bool refusalDue =
            mayWrite && FileSystem() == TFileSystem::WithoutAcls &&
            (saver.User->Uid != kAnna.Uid && (saver.User->Uid != 0 || saver.WithoutChown));
        const bool successDue = mayWrite && !refusalDue && !saver.Arrange;
        const TTreeSnapshot folderBefore = SnapshotOf(FFolder);
        std::vector<uid_t> mayLose = MayLose(*saver.User, saver);
        const std::string text = "saved by " + std::to_string(saver.User->Uid);
        const std::string outcome = OutcomeAs(
            *saver.User, [&] { Writer().Save(File(), text); }, &saver, unnamed);
        if (refusalDue) {
          EXPECT_EQ(outcome, Writer().Refusal(File()));
        } else if (successDue) {
          EXPECT_EQ(outcome, "");
        }
        if (!outcome.empty()) {
          // The lock that a save makes stays, whatever comes of the save.
          TTreeSnapshot folderAfter = SnapshotOf(FFolder);
          if (lockMadeBySave) {
            folderAfter.erase(File() + ".lock");
          }
          EXPECT_TRUE(folderAfter == folderBefore) << "the failed save changed the folder";
        }
        ExpectAccess(before, mayLose, "after the save");
        if (lockMadeBySave) {
          ExpectTheLockOpensOnlyForWriters(before);
        }
        if (before[0].Read) {
          EXPECT_EQ(ReadAs(kAnna), outcome.empty() ? text : "Anna's");
        }
        if (annaWrites) {
          const std::vector<uid_t> alsoLose = MayLose(kAnna, saver);
          mayLose.insert(mayLose.end(), alsoLose.begin(), alsoLose.end());
          EXPECT_EQ(OutcomeAs(kAnna, [&] { Writer().Save(File(), "Anna's again"); }), "")
              << "the owner cannot save her file again";
          EXPECT_EQ(ReadAs(kAnna), "Anna's again");
          ExpectAccess(before, mayLose, "after the owner saved it again");
        }
        std::filesystem::remove(File());
        std::filesystem::remove(File() + ".lock");
      }
    }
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
