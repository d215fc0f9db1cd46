// Whole-file writes on file systems with and without files that have no name, and on a system
// without /proc, through which such files are named: what a failure at each step leaves, the modes
// of the files on the way, links at the names, a killed write, two writers at once and names of any
// bytes.
#include "platform/rtl/WholeFile.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/OsPath.h"
#include "platform/rtl/TemporaryName.h"
#include "tests/rtl/ChildProcess.h"
#include "tests/rtl/FailingFiles.h"

namespace {

namespace fs = std::filesystem;
using TCall = TFailingFiles::TCall;

// Sets the process's umask for the lifetime of the object.
class TUmask {
 public:
  explicit TUmask(mode_t mask) : FSaved(::umask(mask)) {}
  ~TUmask() { ::umask(FSaved); }

 private:
  mode_t FSaved;
};

enum class TFileSystem {
  WithUnnamedFiles,
  WithoutThem,
  // Files without a name are made, but cannot be named: /proc is missing.
  WithoutProc,
};

class WholeFileTest : public ::testing::TestWithParam<TFileSystem> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "halcyon-whole-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    FRoot = pattern;
    if (GetParam() == TFileSystem::WithoutThem) {
      FFiles.WithoutUnnamedFiles();
    }
    if (GetParam() == TFileSystem::WithoutProc) {
      FFiles.WithoutProc();
    }
  }
  void TearDown() override { fs::remove_all(FRoot); }

  std::string OsPath(const std::string& name) const { return (FRoot / name).string(); }
  String Path(const std::string& name) const { return FromOsPath(OsPath(name)); }
  void Write(const std::string& name, const std::string& bytes) const {
    WriteWholeFile(Path(name),
                   std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }
  std::string Content(const std::string& name) const {
    std::ifstream in(FRoot / name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  mode_t Mode(const std::string& name) const {
    struct stat info {};
    return ::lstat(OsPath(name).c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }
  // The names in the folder, in order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(FRoot)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // An empty folder, or one with an earlier copy of "x.svg" of this mode.
  void StartWith(std::optional<mode_t> earlier) const {
    fs::remove_all(FRoot);
    fs::create_directory(FRoot);
    if (earlier) {
      PutEarlierCopy(*earlier);
    }
  }
  // Writing "x.svg" raises EFCreateError for the system's reason.
  void ExpectCannotCreate(const std::string& reason) const {
    try {
      Write("x.svg", kNew);
      ADD_FAILURE() << "nothing raised";
    } catch (const EFCreateError& e) {
      EXPECT_EQ(ToUtf8(e.Message()), "Cannot create file \"" + OsPath("x.svg") + "\". " + reason);
    }
  }
  // Writes "x.svg" in a child that is root but may not change files of others, as a service whose
  // rights were cut down; the earlier copy's owner shuts all but herself out of it while the new
  // file is closed, where narrowAtClose says so. A write that fails raises nothing here; one that
  // is refused before it opens anything has no closing to narrow at.
  void WriteWithoutRightOverFilesOfOthers(const TTestUser& owner, bool narrowAtClose) {
    const std::string file = OsPath("x.svg");
    EXPECT_TRUE(ExitedCleanly(RunInChild([&] {
      KeepNoRightOverFilesOfOthers();
      bool narrowed = false;
      bool opened = false;
      FFiles.BeforeEachCall([&](TCall call, const char*) {
        opened = opened || call == TCall::Open;
        if (call == TCall::Close && narrowAtClose && !narrowed) {
          narrowed = true;
          RunAs(owner, [&] { ASSERT_EQ(::chmod(file.c_str(), 0600), 0); });
        }
      });
      try {
        Write("x.svg", kNew);
      } catch (const EFCreateError&) {
      }
      FFiles.BeforeEachCall(nullptr);
      EXPECT_TRUE(narrowed == narrowAtClose || !opened);
    })));
  }
  void PutEarlierCopy(mode_t mode) const {
    std::ofstream(FRoot / "x.svg") << kEarlier;
    ::chmod(OsPath("x.svg").c_str(), mode);
  }

  static constexpr const char* kEarlier = "<svg>the earlier copy</svg>";
  static constexpr const char* kNew = "<svg>the new copy, longer than the earlier one</svg>";
  fs::path FRoot;
  TFailingFiles FFiles;
};

const char* FileSystemName(TFileSystem fileSystem) {
  switch (fileSystem) {
    case TFileSystem::WithUnnamedFiles:
      return "WithUnnamedFiles";
    case TFileSystem::WithoutThem:
      return "WithoutThem";
    case TFileSystem::WithoutProc:
      return "WithoutProc";
  }
  return "";
}

void PrintTo(TFileSystem fileSystem, std::ostream* out) {
  *out << FileSystemName(fileSystem);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, WholeFileTest,
                         ::testing::Values(TFileSystem::WithUnnamedFiles, TFileSystem::WithoutThem,
                                           TFileSystem::WithoutProc),
                         [](const auto& info) { return std::string(FileSystemName(info.param)); });

TEST_P(WholeFileTest, ANewFileGetsTheUmasksModeAndAReplacedOneKeepsItsOwn) {
  const TUmask umask(027);
  Write("new.svg", kNew);
  EXPECT_EQ(Content("new.svg"), kNew);
  EXPECT_EQ(Mode("new.svg"), 0640u);
  PutEarlierCopy(0604);
  Write("x.svg", kNew);
  EXPECT_EQ(Content("x.svg"), kNew);
  EXPECT_EQ(Mode("x.svg"), 0604u);
  Write("x.svg", "");
  EXPECT_EQ(Content("x.svg"), "");
  EXPECT_EQ(Names(), (std::vector<std::string>{"new.svg", "x.svg"}));
}

// A kernel that knows no files without a name refuses the request for one as a folder opened for
// writing; the bytes then go to a hidden temporary, as on a file system that has none.
TEST_P(WholeFileTest, AKernelThatKnowsNoFilesWithoutANameStillTakesTheFile) {
  for (const bool hadCopy : {false, true}) {
    SCOPED_TRACE(hadCopy ? "over an earlier copy" : "a new file");
    StartWith(hadCopy ? std::optional<mode_t>(0640) : std::nullopt);
    TFailingFiles oldKernel;
    oldKernel.WithoutUnnamedFiles(EISDIR);
    Write("x.svg", kNew);
    EXPECT_EQ(Content("x.svg"), kNew);
    EXPECT_EQ(Names(), std::vector<std::string>{"x.svg"});
    if (hadCopy) {
      EXPECT_EQ(Mode("x.svg"), 0640u);
    }
  }
}

// The access ACL of a file in its short text form, ids as numbers ("u::rw-,u:4002:r--,...").
std::string AclText(const std::string& file) {
  const acl_t acl = ::acl_get_file(file.c_str(), ACL_TYPE_ACCESS);
  char* text = acl == nullptr
                   ? nullptr
                   : ::acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE | TEXT_NUMERIC_IDS);
  const std::string result = text == nullptr ? "(none)" : text;
  ::acl_free(text);
  ::acl_free(acl);
  return result;
}

// A file that another user owns, which this process may write, stays that user's. Where the change
// of owner fails, or is taken and quietly dropped, the file is still written, and its owner and
// group keep their rights in ACL entries of their own, without this process's group getting what
// the earlier copy gave its own.
TEST_P(WholeFileTest, AReplacedFileKeepsItsOwner) {
  constexpr uid_t kNobody = 65534;
  struct Case {
    const char* Why;
    void (*Prepare)(TFailingFiles& files);
    bool OwnersKept;
  };
  const Case cases[] = {
      {"owners kept", [](TFailingFiles&) {}, true},
      {"changes of owner refused", [](TFailingFiles& f) { f.Fail(TCall::Fchown, EPERM); }, false},
      {"changes of owner dropped", [](TFailingFiles& f) { f.DropChangesOfOwner(); }, false},
  };
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may give a file to another user";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    StartWith(0640);
    ASSERT_EQ(::chown(OsPath("x.svg").c_str(), kNobody, kNobody), 0);
    TFailingFiles failing;
    c.Prepare(failing);
    Write("x.svg", kNew);
    struct stat info {};
    ASSERT_EQ(::stat(OsPath("x.svg").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, c.OwnersKept ? kNobody : 0u);
    EXPECT_EQ(info.st_gid, c.OwnersKept ? kNobody : ::getegid());
    EXPECT_EQ(AclText(OsPath("x.svg")),
              c.OwnersKept ? "u::rw-,g::r--,o::---"
                           : "u::rw-,u:65534:rw-,g::---,g:65534:r--,m::rw-,o::---");
    EXPECT_EQ(Content("x.svg"), kNew);
  }
}

// The descriptor that the next file opened gets; a file that a write leaves open changes it.
int LowestFreeDescriptor() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(fd);
  return fd;
}

// Whichever call of a step fails, the write raises, or, where that call's failure does not matter,
// succeeds, and the folder holds the earlier copy or no file, or the new one, and nothing else: a
// failure of every call of the step from one on always raises. No file is left open. A step that a
// write does not take cannot fail it.
TEST_P(WholeFileTest, AFailureAtAnyStepLeavesTheFolderAsItWas) {
  struct Step {
    TCall Call;
    int Error;
    std::string Message;
  };
  const std::string create = "Cannot create file \"" + OsPath("x.svg") + "\". ";
  const Step steps[] = {
      {TCall::Open, ENOSPC, create + "No space left on device"},
      {TCall::Write, ENOSPC, "Stream write error"},
      {TCall::Link, EDQUOT, create + "Disk quota exceeded"},
      {TCall::Close, EDQUOT, "Stream write error"},
      {TCall::Close, EIO, "Stream write error"},
      {TCall::Rename, EIO, create + "Input/output error"},
  };
  for (const Step& step : steps) {
    int taken = 0;
    for (const bool hadCopy : {false, true}) {
      const std::optional<mode_t> earlier = hadCopy ? std::optional<mode_t>(0640) : std::nullopt;
      StartWith(earlier);
      int calls = 0;
      {
        TFailingFiles counting;
        Write("x.svg", kNew);
        calls = counting.Calls(step.Call);
      }
      taken += calls;
      for (int from = 1; from <= calls; ++from) {
        for (const int count : {1, TFailingFiles::kEvery}) {
          SCOPED_TRACE(step.Message + (hadCopy ? ", over an earlier copy" : "") + ", from call " +
                       std::to_string(from) + (count == 1 ? " only" : " on"));
          StartWith(earlier);
          TFailingFiles failing;
          failing.Fail(step.Call, step.Error, from, count);
          const int firstFree = LowestFreeDescriptor();
          bool raised = false;
          try {
            Write("x.svg", kNew);
          } catch (const Exception& e) {
            raised = true;
            EXPECT_EQ(ToUtf8(e.Message()), step.Message);
          }
          EXPECT_EQ(LowestFreeDescriptor(), firstFree) << "a file is left open";
          if (!raised) {
            EXPECT_EQ(count, 1) << "nothing raised";
            EXPECT_EQ(Content("x.svg"), kNew);
            EXPECT_EQ(Names(), std::vector<std::string>{"x.svg"});
            continue;
          }
          EXPECT_EQ(Names(),
                    hadCopy ? std::vector<std::string>{"x.svg"} : std::vector<std::string>{});
          if (hadCopy) {
            EXPECT_EQ(Content("x.svg"), kEarlier);
            EXPECT_EQ(Mode("x.svg"), 0640u);
          }
        }
      }
    }
    // Only a file without a name is linked.
    EXPECT_TRUE(taken > 0 || (step.Call == TCall::Link && GetParam() == TFileSystem::WithoutThem))
        << step.Message;
  }
}

// A folder that goes away before the new file has its name is reported as missing: the link's
// failure then does not mean that a file without a name cannot be named.
TEST_P(WholeFileTest, AFolderRemovedBeforeTheFileIsNamedIsReportedMissing) {
  for (const bool hadCopy : {false, true}) {
    SCOPED_TRACE(hadCopy ? "over an earlier copy" : "a new file");
    StartWith(hadCopy ? std::optional<mode_t>(0640) : std::nullopt);
    FFiles.BeforeEachCall([&](TCall call, const char*) {
      if (call == TCall::Link || call == TCall::Rename) {
        fs::remove_all(FRoot);
      }
    });
    ExpectCannotCreate("No such file or directory");
    FFiles.BeforeEachCall(nullptr);
    EXPECT_FALSE(fs::exists(FRoot));
  }
}

// A member of a file's group who may write it but not give it away keeps it the group's, and its
// owner, who is no member, keeps her rights in an entry of her own: she and the other members can
// still read and write it, as they could before.
TEST_P(WholeFileTest, AReplacedFileStaysItsGroupsWhenItsOwnerCannotBeKept) {
  constexpr gid_t kTeam = 4000;
  const TTestUser anna{4001, 4001, {}};
  const TTestUser bert{4002, 4002, {kTeam}};
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may act as other users";
  }
  ASSERT_EQ(::chown(FRoot.c_str(), 0, kTeam), 0);
  ASSERT_EQ(::chmod(FRoot.c_str(), 0775), 0);
  PutEarlierCopy(0660);
  ASSERT_EQ(::chown(OsPath("x.svg").c_str(), anna.Uid, kTeam), 0);
  RunAs(bert, [&] {
    ::umask(022);
    Write("x.svg", kNew);
  });
  struct stat info {};
  ASSERT_EQ(::stat(OsPath("x.svg").c_str(), &info), 0);
  EXPECT_EQ(info.st_gid, kTeam);
  EXPECT_EQ(info.st_mode & 07777, 0660u);
  RunAs(anna, [&] {
    EXPECT_EQ(Content("x.svg"), kNew);
    const int fd = ::open(OsPath("x.svg").c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << "the owner may no longer write the file";
    ::close(fd);
  });
}

// Whether user may open the file at path for how (O_RDONLY or O_WRONLY).
bool Opens(const TTestUser& user, const std::string& path, int how) {
  const int status = WaitForChild(StartAs(user, [&] {
    const int fd = ::open(path.c_str(), how | O_NONBLOCK | O_CLOEXEC);
    ::_exit(fd >= 0 ? 0 : 1);
  }));
  return ExitedCleanly(status);
}

// A writer who owns a file but is no member of its group cannot keep the group: the new file has
// the writer's group, or the folder's where the folder passes its own on. Those members, and the
// members of the file's group, who become others, can then open no file on the way, nor the final
// one, in a way that the earlier copy would not let them: the group and the others get only what
// both had.
TEST_P(WholeFileTest, AGroupThatCannotBeKeptGetsNoMoreThanEveryoneHad) {
  constexpr gid_t kTeam = 4000;
  constexpr gid_t kFolderGroup = 4010;
  const TTestUser owner{4001, 4001, {}};
  const TTestUser probes[] = {
      {4002, 4002, {kTeam}},         // a member of the file's group
      {4003, owner.Gid, {}},         // a member of the writer's group
      {4004, 4004, {kFolderGroup}},  // a member of the folder's group
      {4005, 4005, {}},              // anyone else
  };
  struct Case {
    mode_t Earlier;
    bool FolderPassesItsGroup;
    mode_t Final;
  };
  const Case cases[] = {
      {0640, false, 0600}, {0640, true, 0600},  {0664, false, 0644},
      {0664, true, 0644},  {0604, false, 0600}, {0660, true, 0600},
  };
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may act as other users";
  }
  for (const Case& c : cases) {
    std::ostringstream why;
    why << std::oct << c.Earlier << (c.FolderPassesItsGroup ? ", set-group folder" : "");
    SCOPED_TRACE(why.str());
    StartWith(c.Earlier);
    ASSERT_EQ(::chown(OsPath("x.svg").c_str(), owner.Uid, kTeam), 0);
    ASSERT_EQ(::chmod(OsPath("x.svg").c_str(), c.Earlier), 0);
    ASSERT_EQ(::chown(FRoot.c_str(), 0, c.FolderPassesItsGroup ? kFolderGroup : 0), 0);
    ASSERT_EQ(::chmod(FRoot.c_str(), c.FolderPassesItsGroup ? 02777 : 0777), 0);
    // What each user may do with the earlier copy.
    std::vector<std::pair<bool, bool>> allowed;
    for (const TTestUser& probe : probes) {
      allowed.emplace_back(Opens(probe, OsPath("x.svg"), O_RDONLY),
                           Opens(probe, OsPath("x.svg"), O_WRONLY));
    }
    int looks = 0;
    const auto look = [&] {
      ++looks;
      for (size_t i = 0; i < std::size(probes); ++i) {
        for (const std::string& name : Names()) {
          EXPECT_TRUE(allowed[i].first || !Opens(probes[i], OsPath(name), O_RDONLY))
              << "user " << probes[i].Uid << " reads " << name << " at look " << looks;
          EXPECT_TRUE(allowed[i].second || !Opens(probes[i], OsPath(name), O_WRONLY))
              << "user " << probes[i].Uid << " writes " << name << " at look " << looks;
        }
      }
    };
    // The writer stops at every call of the file system until the test has looked.
    int toTest[2];
    int toWriter[2];
    ASSERT_EQ(::pipe(toTest), 0);
    ASSERT_EQ(::pipe(toWriter), 0);
    const pid_t writer = StartAs(owner, [&] {
      ::umask(022);
      FFiles.BeforeEachCall([&](TCall, const char*) {
        char go = 0;
        ASSERT_EQ(::write(toTest[1], &go, 1), 1);
        ASSERT_EQ(::read(toWriter[0], &go, 1), 1);
      });
      Write("x.svg", kNew);
    });
    ::close(toTest[1]);
    ::close(toWriter[0]);
    char go = 0;
    while (::read(toTest[0], &go, 1) == 1) {
      look();
      ASSERT_EQ(::write(toWriter[1], &go, 1), 1);
    }
    ::close(toTest[0]);
    ::close(toWriter[1]);
    EXPECT_TRUE(ExitedCleanly(WaitForChild(writer)));
    EXPECT_GT(looks, 2);
    look();
    EXPECT_EQ(Content("x.svg"), kNew);
    EXPECT_EQ(Mode("x.svg"), c.Final);
  }
}

// The owner and the permissions of a replaced file are set only where the new file does not
// have them already: each change costs a write of the file's metadata. A hidden temporary, which
// has a name from the start, is its creator's alone until it has its owner, and takes its
// permissions afterwards. Without /proc, a file without a name has had its changes before it turns
// out that it cannot be named, and the hidden temporary then has its own.
TEST_P(WholeFileTest, OnlyWhatTheNewFileLacksIsChanged) {
  struct Case {
    const char* Why;
    mode_t Umask;
    mode_t Earlier;
    bool OtherOwner;
    int Chowns;
    int Chmods;
  };
  const Case cases[] = {
      {"the umask keeps the mode", 022, 0644, false, 0, 0},
      {"the umask narrows the mode", 077, 0644, false, 0, 1},
      {"another user's file", 022, 0644, true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    if (c.OtherOwner && ::geteuid() != 0) {
      continue;
    }
    const TUmask umask(c.Umask);
    StartWith(c.Earlier);
    if (c.OtherOwner) {
      ASSERT_EQ(::chown(OsPath("x.svg").c_str(), kNobody.Uid, kNobody.Gid), 0);
    }
    TFailingFiles counting;
    Write("x.svg", kNew);
    const int unnamed = GetParam() == TFileSystem::WithoutThem ? 0 : 1;
    const int hidden = GetParam() == TFileSystem::WithUnnamedFiles ? 0 : 1;
    EXPECT_EQ(counting.Calls(TCall::Fchown), (unnamed + hidden) * c.Chowns);
    EXPECT_EQ(counting.Calls(TCall::Fchmod), unnamed * c.Chmods + hidden);
    struct stat info {};
    ASSERT_EQ(::stat(OsPath("x.svg").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.Earlier);
    EXPECT_EQ(info.st_uid, c.OtherOwner ? kNobody.Uid : ::geteuid());
  }
}

void SetAcl(const std::string& path, acl_type_t type, const char* text) {
  const acl_t acl = ::acl_from_text(text);
  ASSERT_NE(acl, nullptr) << text;
  EXPECT_EQ(::acl_set_file(path.c_str(), type, acl), 0) << text;
  ::acl_free(acl);
}

// Gives the earlier copy file, in folder, owner's, in group, with the access ACL acl, in a folder
// that owner may write and that hands down folderAcl where it is given.
void ShareEarlierCopy(const fs::path& folder, const std::string& file, uid_t owner, gid_t group,
                      const char* acl, const char* folderAcl) {
  ASSERT_EQ(::chown(folder.c_str(), owner, owner), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  ASSERT_EQ(::chown(file.c_str(), owner, group), 0);
  SetAcl(file, ACL_TYPE_ACCESS, acl);
  if (folderAcl != nullptr) {
    SetAcl(folder.string(), ACL_TYPE_DEFAULT, folderAcl);
  }
}

// A file shared with one user through its ACL shows the ACL's mask as its group's bits, and the
// file's group may not read it: the file that replaces it has the ACL, so that the group still may
// not, and the user it names still may. Where the new file cannot have an ACL, its group gets what
// the ACL gave the group, never the mask. Extended attributes go with the file too.
TEST_P(WholeFileTest, AReplacedFileKeepsItsAccessAclAndItsExtendedAttributes) {
  constexpr gid_t kTeam = 4000;
  constexpr gid_t kAuditors = 4999;
  const TTestUser anna{4001, 4001, {kTeam}};
  const TTestUser named{4002, 4002, {}};
  const TTestUser member{4003, 4003, {kTeam, kAuditors}};
  const TTestUser root{0, 0, {}};
  struct Case {
    const char* Why;
    const TTestUser* Writer;
    gid_t Group;             // of the earlier copy
    const char* Earlier;     // its ACL
    const char* FolderAcl;   // a default ACL that the folder hands down, or nullptr
    bool NewFileTakesNoAcl;  // as on a file system without ACLs
    const char* Expected;
    bool NamedReads;
  };
  const Case cases[] = {
      {"the owner writes", &anna, kTeam, "u::rw-,u:4002:r--,g::---,m::r--,o::---", nullptr, false,
       "u::rw-,u:4002:r--,g::---,m::r--,o::---", true},
      {"root writes", &root, kTeam, "u::rw-,u:4002:r--,g::---,m::r--,o::---", nullptr, false,
       "u::rw-,u:4002:r--,g::---,m::r--,o::---", true},
      {"a group that cannot be kept", &anna, kAuditors, "u::rw-,u:4002:r--,g::r--,m::r--,o::---",
       nullptr, false, "u::rw-,u:4002:r--,g::---,m::r--,o::---", true},
      {"a new file that cannot have the ACL", &anna, kTeam,
       "u::rw-,u:4002:r--,g::---,m::r--,o::---", nullptr, true, "u::rw-,g::---,o::---", false},
      {"a folder that hands down an ACL the earlier copy lacks", &anna, kTeam,
       "u::rw-,g::---,o::---", "u::rwx,u:4002:rwx,g::r-x,m::rwx,o::---", false,
       "u::rw-,g::---,o::---", false},
  };
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may act as other users";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    StartWith(0600);
    const std::string file = OsPath("x.svg");
    ShareEarlierCopy(FRoot, file, anna.Uid, c.Group, c.Earlier, c.FolderAcl);
    ASSERT_EQ(::setxattr(file.c_str(), "user.origin", "payload", 7, 0), 0);
    RunAs(*c.Writer, [&] {
      TFailingFiles files;
      if (c.NewFileTakesNoAcl) {
        files.Fail(TCall::SetAcl, EOPNOTSUPP);
      }
      Write("x.svg", kNew);
    });
    EXPECT_EQ(AclText(file), c.Expected);
    char origin[16] = {};
    EXPECT_EQ(::getxattr(file.c_str(), "user.origin", origin, sizeof origin), 7);
    EXPECT_STREQ(origin, "payload");
    EXPECT_EQ(Opens(named, file, O_RDONLY), c.NamedReads);
    EXPECT_FALSE(Opens(member, file, O_RDONLY));
    EXPECT_EQ(Content("x.svg"), kNew);
    EXPECT_EQ(Names(), std::vector<std::string>{"x.svg"});
  }
}

// The ACL of a file is read from its name, which needs no right to read the file: a writer that
// may only write a file still keeps its ACL. A file that must take the permissions of the one it
// replaces takes none that the folder hands down, and where it cannot take them, as under a quota
// that refuses the ACL, it gives nobody more than the file it replaces gave: no user whom the
// folder's default ACL names, and no member of the group beyond the ACL's group entry.
TEST_P(WholeFileTest, AFileThatTheWriterMayNotReadOrWhoseAclIsRefusedOpensToNobodyNew) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may act as other users";
  }
  constexpr gid_t kTeam = 4000;
  const TTestUser anna{4001, 4001, {kTeam}};
  const TTestUser named{4002, 4002, {}};
  const TTestUser member{4003, 4003, {kTeam}};
  struct Case {
    const char* Why;
    const char* Earlier;    // the ACL of the earlier copy, which anna owns
    const char* FolderAcl;  // a default ACL that the folder hands down, or nullptr
    int AclError;           // what setting an ACL fails with; 0 where it does not
    const char* Expected;   // the ACL that a write that succeeds leaves, or nullptr for any that
                            // opens to nobody new
  };
  constexpr const char* kFolderAcl = "u::rwx,u:4002:rwx,g::r-x,m::rwx,o::---";
  const Case cases[] = {
      {"a file with an ACL that its owner may only write", "u::-w-,u:4002:r--,g::---,m::r--,o::---",
       nullptr, 0, "u::-w-,u:4002:r--,g::---,m::r--,o::---"},
      {"a file that its owner may only write, in a folder that hands down an ACL",
       "u::-w-,g::r--,o::---", kFolderAcl, 0, "u::-w-,g::r--,o::---"},
      {"an ACL refused by a quota, in a folder that hands down one", "u::rw-,g::r--,o::---",
       kFolderAcl, EDQUOT, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    StartWith(0600);
    const std::string file = OsPath("x.svg");
    ShareEarlierCopy(FRoot, file, anna.Uid, kTeam, c.Earlier, c.FolderAcl);
    const bool namedRead = Opens(named, file, O_RDONLY);
    const bool memberRead = Opens(member, file, O_RDONLY);
    const bool memberWrote = Opens(member, file, O_WRONLY);
    RunAs(anna, [&] {
      TFailingFiles files;
      if (c.AclError != 0) {
        files.Fail(TCall::SetAcl, c.AclError);
      }
      try {
        Write("x.svg", kNew);
      } catch (const EFCreateError&) {
        EXPECT_EQ(c.Expected, nullptr) << "a write that must succeed raised";
      }
    });
    const bool written = Content("x.svg") == kNew;
    if (c.Expected != nullptr) {
      EXPECT_TRUE(written);
      EXPECT_EQ(AclText(file), c.Expected);
    } else if (!written) {
      EXPECT_EQ(Content("x.svg"), kEarlier);
      EXPECT_EQ(AclText(file), c.Earlier);
    }
    EXPECT_TRUE(namedRead || !Opens(named, file, O_RDONLY)) << "user 4002 reads the file now";
    EXPECT_TRUE(memberRead || !Opens(member, file, O_RDONLY)) << "user 4003 reads the file now";
    EXPECT_TRUE(memberWrote || !Opens(member, file, O_WRONLY)) << "user 4003 writes the file now";
    EXPECT_EQ(Names(), std::vector<std::string>{"x.svg"});
  }
}

// Giving a file to its owner counts against her quota: root's write of a file of a user whose
// quota is full cannot give her the new file. Like a copy of an attribute that fails for want of
// room, that fails the write; it must not leave the file root's, which shuts her out of it.
TEST_P(WholeFileTest, AnOwnerThatAQuotaRefusesFailsTheWrite) {
  const TTestUser anna{4001, 4001, {}};
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may give a file to another user";
  }
  StartWith(0600);
  const std::string file = OsPath("x.svg");
  ASSERT_EQ(::chown(file.c_str(), anna.Uid, anna.Gid), 0);
  bool raised = false;
  {
    TFailingFiles quota;
    quota.Fail(TCall::Fchown, EDQUOT);
    try {
      Write("x.svg", kNew);
    } catch (const EFCreateError& e) {
      raised = true;
      EXPECT_NE(ToUtf8(e.Message()).find("Disk quota exceeded"), std::string::npos) << e.what();
    }
  }
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, anna.Uid)
      << (raised ? "" : "the write succeeded and ") << "the file is no longer its owner's";
  EXPECT_EQ(Content("x.svg"), raised ? kEarlier : kNew);
  EXPECT_TRUE(Opens(anna, file, O_RDONLY));
  EXPECT_EQ(Names(), std::vector<std::string>{"x.svg"});
}

// A copy of the ACL or of an extended attribute that fails as a full disk or a quota fails it fails
// the write, which leaves the earlier copy and nothing else, not even an open file; an attribute
// that this process may not set stays behind, as it does where the file system keeps none.
TEST_P(WholeFileTest, AnAttributeThatCannotBeCopiedFailsTheWriteUnlessItMayNotBeSet) {
  struct Case {
    TCall Call;
    int Error;
    const char* Raised;  // the reason, or nullptr where the write succeeds
  };
  const Case cases[] = {
      {TCall::SetAcl, EDQUOT, "Disk quota exceeded"},
      {TCall::SetAttribute, ENOSPC, "No space left on device"},
      {TCall::SetAttribute, EDQUOT, "Disk quota exceeded"},
      {TCall::SetAttribute, EPERM, nullptr},
      {TCall::SetAttribute, EOPNOTSUPP, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Raised != nullptr ? c.Raised : "may not be set"));
    StartWith(0600);
    const std::string file = OsPath("x.svg");
    SetAcl(file, ACL_TYPE_ACCESS, "u::rw-,u:4002:r--,g::---,m::r--,o::---");
    ASSERT_EQ(::setxattr(file.c_str(), "user.origin", "payload", 7, 0), 0);
    TFailingFiles failing;
    failing.Fail(c.Call, c.Error);
    const int firstFree = LowestFreeDescriptor();
    if (c.Raised != nullptr) {
      ExpectCannotCreate(c.Raised);
    } else {
      Write("x.svg", kNew);
    }
    EXPECT_EQ(LowestFreeDescriptor(), firstFree) << "a file is left open";
    EXPECT_EQ(Names(), std::vector<std::string>{"x.svg"});
    EXPECT_EQ(Content("x.svg"), c.Raised != nullptr ? kEarlier : kNew);
    EXPECT_EQ(AclText(file), "u::rw-,u:4002:r--,g::---,m::r--,o::---");
    EXPECT_EQ(::getxattr(file.c_str(), "user.origin", nullptr, 0), c.Raised != nullptr ? 7 : -1);
  }
}

// The owner may take rights away from the earlier copy while a write is under way, here just
// before the new file takes its name: the file that the write leaves must not give them back, so
// that a user whom the owner has just shut out does not read the new content.
TEST_P(WholeFileTest, RightsTakenFromTheEarlierCopyDuringTheWriteStayTaken) {
  struct Case {
    const char* Why;
    const char* Earlier;   // the ACL of the earlier copy
    const char* Narrowed;  // what its owner narrows it to while the write is under way
  };
  const Case cases[] = {
      {"the mode", "u::rw-,g::r--,o::r--", "u::rw-,g::---,o::---"},
      {"a user whom the ACL named", "u::rw-,u:4002:r--,g::---,m::r--,o::---",
       "u::rw-,g::---,o::---"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    StartWith(0600);
    const std::string file = OsPath("x.svg");
    SetAcl(file, ACL_TYPE_ACCESS, c.Earlier);
    int narrowed = 0;
    FFiles.BeforeEachCall([&](TCall call, const char*) {
      if (call == TCall::Rename && narrowed++ == 0) {
        SetAcl(file, ACL_TYPE_ACCESS, c.Narrowed);
      }
    });
    Write("x.svg", kNew);
    FFiles.BeforeEachCall(nullptr);
    EXPECT_EQ(narrowed, 1);
    EXPECT_EQ(Content("x.svg"), kNew);
    EXPECT_EQ(AclText(file), c.Narrowed);
    EXPECT_EQ(Names(), std::vector<std::string>{"x.svg"});
  }
}

// Whether user opens the file at path and finds bytes in it.
bool ReadsThere(const TTestUser& user, const std::string& path, const std::string& bytes) {
  const int status = WaitForChild(StartAs(user, [&] {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    ::_exit(in && out.str() == bytes ? 0 : 1);
  }));
  return ExitedCleanly(status);
}

// The cases of rights that the owner of the earlier copy takes away while it is being replaced,
// and the user whom that shuts out.
struct TNarrowing {
  const char* Why;
  const char* Earlier;   // the ACL of the earlier copy
  const char* Narrowed;  // what its owner narrows it to while the write is under way
  TTestUser ShutOut;
};

const TNarrowing kNarrowings[] = {
    {"the mode", "u::rw-,g::r--,o::r--", "u::rw-,g::---,o::---", {4005, 4005, {}}},
    {"a user whom the ACL named",
     "u::rw-,u:4002:r--,g::---,m::r--,o::---",
     "u::rw-,g::---,o::---",
     {4002, 4002, {}}},
};

// Rights that the owner takes away while the bytes are still being written hold for the new
// content from the moment it bears the name: a user whom she has shut out, who keeps trying to
// open the file, must never get the new content, which he could keep reading for good through the
// file he opened.
TEST_P(WholeFileTest, RightsTakenWhileTheBytesAreWrittenHoldFromTheMomentTheNewFileIsNamed) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may act as other users";
  }
  // While the bytes are written, or once they are, while the file is closed, which is where a
  // durable write waits for the disk too.
  for (const auto& [at, when] :
       {std::pair{TCall::Write, "while written"}, {TCall::Close, "at close"}}) {
    for (const TNarrowing& c : kNarrowings) {
      SCOPED_TRACE(std::string(c.Why) + ", " + when);
      StartWith(0600);
      const std::string file = OsPath("x.svg");
      SetAcl(file, ACL_TYPE_ACCESS, c.Earlier);
      bool narrowed = false;
      bool renamed = false;
      FFiles.BeforeEachCall([&](TCall call, const char*) {
        if (call == at && !narrowed) {
          SetAcl(file, ACL_TYPE_ACCESS, c.Narrowed);
          narrowed = true;
        }
        if (renamed) {
          EXPECT_FALSE(ReadsThere(c.ShutOut, file, kNew))
              << "user " << c.ShutOut.Uid << " read the new content after he was shut out";
        }
        renamed = renamed || call == TCall::Rename;
      });
      Write("x.svg", kNew);
      FFiles.BeforeEachCall(nullptr);
      EXPECT_TRUE(narrowed);
      EXPECT_EQ(Content("x.svg"), kNew);
      EXPECT_EQ(AclText(file), c.Narrowed);
      EXPECT_FALSE(ReadsThere(c.ShutOut, file, kNew));
    }
  }
}

// The new file follows rights taken away just before it takes the name only after it has it; where
// a full disk or a quota then refuses the change, the write must not end with the new content open
// to the user whom the owner has shut out, as if it had gone through.
TEST_P(WholeFileTest, RightsTakenAwayThatTheNewFileCannotFollowNeverLeaveItOpenToThoseShutOut) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may act as other users";
  }
  const TNarrowing& c = kNarrowings[1];
  for (const int error : {ENOSPC, EDQUOT}) {
    SCOPED_TRACE(std::strerror(error));
    StartWith(0600);
    const std::string file = OsPath("x.svg");
    SetAcl(file, ACL_TYPE_ACCESS, c.Earlier);
    bool narrowed = false;
    bool raised = false;
    {
      TFailingFiles files;
      files.BeforeEachCall([&](TCall call, const char*) {
        if (call == TCall::Rename && !narrowed) {
          SetAcl(file, ACL_TYPE_ACCESS, c.Narrowed);
          files.Fail(TCall::SetAcl, error, files.Calls(TCall::SetAcl) + 1);
          narrowed = true;
        }
      });
      try {
        Write("x.svg", kNew);
      } catch (const EFCreateError&) {
        raised = true;
      }
    }
    EXPECT_TRUE(narrowed);
    EXPECT_FALSE(Opens(c.ShutOut, file, O_RDONLY))
        << (raised ? "" : "the write succeeded and ") << "user " << c.ShutOut.Uid
        << " reads the file, whose owner has shut him out: " << AclText(file);
    EXPECT_EQ(Names(), std::vector<std::string>{"x.svg"});
  }
}

// A root that may give the new file to the earlier copy's owner but may not then change its ACL or
// mode leaves it with the permissions it was made with. A file shared through its ACL shows the
// mask as its group's bits: made with those, the new file lets the file's group in where the ACL
// gave it nothing. The write must fail then, or leave a file that opens to nobody new.
TEST_P(WholeFileTest, AFileWhosePermissionsCannotBeSetAfterItWasGivenAwayOpensToNobodyNew) {
  constexpr gid_t kTeam = 4000;
  const TTestUser anna{4001, 4001, {kTeam}};
  const TTestUser member{4003, 4003, {kTeam}};
  const TTestUser outsider{4005, 4005, {}};
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may act as other users";
  }
  StartWith(0600);
  const std::string file = OsPath("x.svg");
  ShareEarlierCopy(FRoot, file, anna.Uid, kTeam, "u::rw-,u:4002:rw-,g::---,m::rw-,o::---", nullptr);
  std::vector<std::pair<bool, bool>> before;
  for (const TTestUser* user : {&member, &outsider}) {
    before.emplace_back(Opens(*user, file, O_RDONLY), Opens(*user, file, O_WRONLY));
  }
  EXPECT_TRUE(ExitedCleanly(RunInChild([&] {
    ::umask(022);
    KeepNoRightOverFilesOfOthers();
    try {
      Write("x.svg", kNew);
    } catch (const EFCreateError&) {
    }
  })));
  if (Content("x.svg") != kNew) {
    EXPECT_EQ(Content("x.svg"), kEarlier);
  }
  size_t i = 0;
  for (const TTestUser* user : {&member, &outsider}) {
    EXPECT_TRUE(before[i].first || !Opens(*user, file, O_RDONLY))
        << "user " << user->Uid << " reads the file now: " << AclText(file);
    EXPECT_TRUE(before[i].second || !Opens(*user, file, O_WRONLY))
        << "user " << user->Uid << " writes the file now: " << AclText(file);
    ++i;
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"x.svg"});
}

// A root that may give files away but may not change the permissions of files of others cannot
// follow rights that the owner takes from the earlier copy after the new file took its
// permissions. Raising is not enough then: the new content already bears the name, and it must
// open to nobody whom she shut out.
TEST_P(WholeFileTest, RightsThatARootMayNotFollowOnceItGaveTheFileAwayLeaveItShutToThoseShutOut) {
  const TTestUser anna{4001, 4001, {}};
  const TTestUser outsider{4005, 4005, {}};
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may act as other users";
  }
  const TUmask umask(022);
  StartWith(0644);
  const std::string file = OsPath("x.svg");
  ASSERT_EQ(::chown(file.c_str(), anna.Uid, anna.Gid), 0);
  WriteWithoutRightOverFilesOfOthers(anna, true);
  EXPECT_FALSE(ReadsThere(outsider, file, kNew))
      << "user " << outsider.Uid << " reads the new content, whose owner has shut him out: mode "
      << std::oct << Mode("x.svg");
}

// A root that may give files away but may not change the permissions of files of others may still
// set them on the new file while it is its own: a file of another user whose permissions the new
// file does not get from its making, as one with an ACL or one that the umask narrows, must not
// be refused to such a writer at every write.
TEST_P(WholeFileTest, ARootWithoutRightOverFilesOfOthersStillReplacesThem) {
  const TTestUser anna{4001, 4001, {}};
  struct Case {
    const char* Why;
    const char* Earlier;  // the ACL of the earlier copy
  };
  const Case cases[] = {
      {"a mode that the umask narrows", "u::rw-,g::rw-,o::r--"},
      {"an ACL", "u::rw-,u:4002:r--,g::---,m::r--,o::---"},
  };
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may act as other users";
  }
  const TUmask umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    StartWith(0600);
    const std::string file = OsPath("x.svg");
    ASSERT_EQ(::chown(file.c_str(), anna.Uid, anna.Gid), 0);
    SetAcl(file, ACL_TYPE_ACCESS, c.Earlier);
    // A hidden temporary has a name: it is given away before it gets its permissions, which such
    // a root then may not give it, so that its own group never opens it meanwhile; the write fails
    // there and leaves the earlier copy.
    const bool unnamed = GetParam() == TFileSystem::WithUnnamedFiles;
    EXPECT_TRUE(ExitedCleanly(RunInChild([&] {
      KeepNoRightOverFilesOfOthers();
      try {
        Write("x.svg", kNew);
      } catch (const EFCreateError& e) {
        EXPECT_FALSE(unnamed) << e.what();
      }
    })));
    const bool written = Content("x.svg") == kNew;
    EXPECT_TRUE(written || (!unnamed && Content("x.svg") == kEarlier));
    EXPECT_EQ(AclText(file), c.Earlier);
    EXPECT_EQ(Names(), std::vector<std::string>{"x.svg"});
  }
}

// The descriptors of this process that a program started from it gets: those open without
// close-on-exec.
std::set<int> InheritedDescriptors() {
  std::set<int> found;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) {
      found.insert(fd);
    }
  }
  return found;
}

// A program that another thread starts while a file is written must get no descriptor of the
// write: one that it kept could write the file for good after it took its name.
TEST_P(WholeFileTest, NoDescriptorOfTheWriteGoesToAProgramStartedMeanwhile) {
  for (const bool hadCopy : {false, true}) {
    SCOPED_TRACE(hadCopy ? "over an earlier copy" : "a new file");
    StartWith(hadCopy ? std::optional<mode_t>(0640) : std::nullopt);
    const std::set<int> before = InheritedDescriptors();
    FFiles.BeforeEachCall([&](TCall, const char*) {
      for (const int fd : InheritedDescriptors()) {
        char target[PATH_MAX] = {};
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = ::readlink(self.c_str(), target, sizeof target - 1);
        EXPECT_TRUE(before.contains(fd))
            << "descriptor " << fd << " of " << std::string(target, std::max<ssize_t>(length, 0))
            << " is left to programs started meanwhile";
      }
    });
    Write("x.svg", kNew);
    FFiles.BeforeEachCall(nullptr);
    EXPECT_EQ(Content("x.svg"), kNew);
  }
}

// A full file system may take the new file and still refuse the copy of an extended attribute of
// the earlier one: a file without it must not take the earlier copy's place.
TEST_P(WholeFileTest, AnExtendedAttributeThatAFullFileSystemRefusesIsNeverLost) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may mount a tmpfs";
  }
  // Room for five files, which tmpfs shares out between files and their user attributes: one
  // more file fits beside the earlier copy, a second copy of its attribute does not.
  ASSERT_EQ(::mount("tmpfs", FRoot.c_str(), "tmpfs", 0, "size=64k,nr_inodes=5"), 0)
      << std::strerror(errno);
  struct TUnmount {
    const fs::path& Folder;
    ~TUnmount() { EXPECT_EQ(::umount2(Folder.c_str(), 0), 0) << std::strerror(errno); }
  } const unmount{FRoot};
  PutEarlierCopy(0644);
  const std::string file = OsPath("x.svg");
  const std::string origin(1500, 'o');
  if (::setxattr(file.c_str(), "user.origin", origin.data(), origin.size(), 0) != 0) {
    ASSERT_EQ(errno, EOPNOTSUPP) << std::strerror(errno);
    GTEST_SKIP() << "this kernel's tmpfs keeps no user attributes";
  }
  bool raised = false;
  try {
    Write("x.svg", kNew);
  } catch (const Exception&) {
    raised = true;
  }
  std::string kept(2 * origin.size(), '\0');
  const ssize_t length = ::getxattr(file.c_str(), "user.origin", kept.data(), kept.size());
  EXPECT_EQ(length, static_cast<ssize_t>(origin.size()))
      << (raised ? "" : "the write succeeded and ") << "the file has lost its attribute";
  EXPECT_EQ(Content("x.svg"), raised ? kEarlier : kNew);
  EXPECT_EQ(Names(), std::vector<std::string>{"x.svg"});
}

// On a file system that keeps no permissions the change of mode fails; the file is still written,
// with the narrower mode it was created with.
TEST_P(WholeFileTest, AFileSystemThatKeepsNoPermissionsStillTakesTheFile) {
  const TUmask umask(077);
  PutEarlierCopy(0640);
  FFiles.Fail(TCall::Fchmod, EPERM);
  Write("x.svg", kNew);
  EXPECT_EQ(Content("x.svg"), kNew);
  EXPECT_EQ(Mode("x.svg"), 0600u);
}

// Another user can never read more of the new content than of the final file: at every step of
// the write, no file in the folder grants more than the final file does.
TEST_P(WholeFileTest, NoFileOnTheWayIsMoreReadableThanTheFinalOne) {
  struct Case {
    const char* Why;
    mode_t Umask;
    std::optional<mode_t> Earlier;
    mode_t Final;
  };
  const Case cases[] = {
      {"a new file", 077, std::nullopt, 0600},
      {"a new file, a wider umask", 022, std::nullopt, 0644},
      {"over a private copy", 022, 0600, 0600},
      {"over a copy the umask narrows", 077, 0644, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    const TUmask umask(c.Umask);
    StartWith(c.Earlier);
    int seen = 0;
    FFiles.BeforeEachCall([&](TCall, const char*) {
      for (const std::string& name : Names()) {
        ++seen;
        EXPECT_EQ(Mode(name) & ~c.Final, 0u) << name << " has " << std::oct << Mode(name);
      }
    });
    Write("x.svg", kNew);
    FFiles.BeforeEachCall(nullptr);
    EXPECT_EQ(Mode("x.svg"), c.Final);
    EXPECT_GT(seen, 0);
  }
}

// A user who may not read the final file can open no file on the way to it, at any step: also
// one who shares the writing process's group, while the file is given to its owner's.
TEST_P(WholeFileTest, NoFileOnTheWayOpensToAUserWhoCannotReadTheFinalOne) {
  const TTestUser anna{4001, 4001, {}};
  const TTestUser inWritersGroup{4003, ::getegid(), {}};
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may act as other users";
  }
  ASSERT_EQ(::chmod(FRoot.c_str(), 0755), 0);
  PutEarlierCopy(0640);
  ASSERT_EQ(::chown(OsPath("x.svg").c_str(), anna.Uid, anna.Gid), 0);
  int steps = 0;
  FFiles.BeforeEachCall([&](TCall, const char*) {
    ++steps;
    RunAs(inWritersGroup, [&] {
      for (const std::string& name : Names()) {
        const int fd = ::open(OsPath(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_LT(fd, 0) << name << " opened at step " << steps;
        if (fd >= 0) {
          ::close(fd);
        }
      }
    });
  });
  Write("x.svg", kNew);
  FFiles.BeforeEachCall(nullptr);
  EXPECT_GT(steps, 2);
  struct stat info {};
  ASSERT_EQ(::stat(OsPath("x.svg").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, anna.Uid);
  EXPECT_EQ(info.st_gid, anna.Gid);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A link at the target's name, or a second name of another file, is replaced, never written
// through; one at a temporary's name, put there by someone else, is passed over.
TEST_P(WholeFileTest, LinksAtTheNamesAreNeverWrittenThrough) {
  struct Case {
    const char* Why;
    std::function<void()> Arrange;
  };
  const std::string victim = OsPath("victim");
  bool planted = false;
  const Case cases[] = {
      {"a link at the target", [&] { fs::create_symlink(victim, FRoot / "x.svg"); }},
      {"a dangling link at the target",
       [&] { fs::create_symlink(OsPath("nowhere"), FRoot / "x.svg"); }},
      {"a second name of another file at the target",
       [&] { fs::create_hard_link(victim, FRoot / "x.svg"); }},
      {"a link at the first temporary's name",
       [&] {
         PutEarlierCopy(0644);
         FFiles.BeforeEachCall([&](TCall call, const char* path) {
           if ((call == TCall::Open || call == TCall::Link) && path != nullptr &&
               std::string(path).find(".~") != std::string::npos && !planted) {
             planted = ::symlink(victim.c_str(), path) == 0;
           }
         });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    StartWith(std::nullopt);
    std::ofstream(victim) << "victim";
    c.Arrange();
    Write("x.svg", kNew);
    FFiles.BeforeEachCall(nullptr);
    EXPECT_FALSE(fs::is_symlink(FRoot / "x.svg"));
    EXPECT_EQ(Content("x.svg"), kNew);
    EXPECT_EQ(Content("victim"), "victim");
    EXPECT_FALSE(fs::exists(FRoot / "nowhere"));
  }
  EXPECT_TRUE(planted);
}

// A file that this process may not write is not replaced, though its folder would allow it.
TEST_P(WholeFileTest, AReadOnlyFileOfThisUserIsRefused) {
  PutEarlierCopy(0444);
  if (::geteuid() == 0) {
    ::chown(FRoot.c_str(), kNobody.Uid, kNobody.Gid);
    ::chown(OsPath("x.svg").c_str(), kNobody.Uid, kNobody.Gid);
  }
  RunAs(kNobody, [&] { ExpectCannotCreate("Permission denied"); });
  EXPECT_EQ(Content("x.svg"), kEarlier);
}

// A write killed half-way leaves the target as it was. Without files that have no name, or
// without /proc, where the file without a name is written whole before it turns out that it cannot
// be named and the write is killed in the hidden temporary, that temporary is left too.
TEST_P(WholeFileTest, AKilledWriteLeavesTheTargetAsItWas) {
  const bool unnamedFirst = GetParam() == TFileSystem::WithoutProc;
  for (const bool hadCopy : {false, true}) {
    SCOPED_TRACE(hadCopy ? "over an earlier copy" : "a new file");
    StartWith(hadCopy ? std::optional<mode_t>(0644) : std::nullopt);
    const int status = RunInChild([&] {
      FFiles.FillAfter((unnamedFirst ? std::string(kNew).size() : 0) + 5);
      FFiles.BeforeEachCall([&](TCall call, const char*) {
        if (call == TCall::Write && FFiles.Calls(TCall::Write) == (unnamedFirst ? 2 : 1)) {
          ::raise(SIGKILL);
        }
      });
      Write("x.svg", kNew);
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    std::vector<std::string> names = Names();
    if (GetParam() != TFileSystem::WithUnnamedFiles && !names.empty() &&
        names.front().starts_with(".x.svg.~")) {
      names.erase(names.begin());
    }
    EXPECT_EQ(names, hadCopy ? std::vector<std::string>{"x.svg"} : std::vector<std::string>{});
    if (hadCopy) {
      EXPECT_EQ(Content("x.svg"), kEarlier);
    }
  }
}

// Two writers of one file at the same time: each writes a whole file, the last to finish wins.
TEST_P(WholeFileTest, TwoWritersAtOnceLeaveOneWholeFile) {
  for (const bool hadCopy : {false, true}) {
    SCOPED_TRACE(hadCopy ? "over an earlier copy" : "a new file");
    StartWith(hadCopy ? std::optional<mode_t>(0644) : std::nullopt);
    bool other = false;
    FFiles.BeforeEachCall([&](TCall call, const char*) {
      if (call == TCall::Write && !other) {
        other = true;
        Write("x.svg", "<svg>the other writer's copy</svg>");
      }
    });
    Write("x.svg", kNew);
    FFiles.BeforeEachCall(nullptr);
    EXPECT_TRUE(other);
    EXPECT_EQ(Content("x.svg"), kNew);
    EXPECT_EQ(Names(), std::vector<std::string>{"x.svg"});
  }
}

bool IsUtf8(const std::string& bytes) {
  try {
    TEncoding::UTF8().GetString(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return true;
  } catch (const EEncodingError&) {
    return false;
  }
}

// Any byte but "/" and NUL may stand in a name; the file gets exactly that name, also one of the
// greatest length a name may have. The temporary of a name in UTF-8 is named in UTF-8 too, for
// file systems that take no other names.
TEST_P(WholeFileTest, NamesOfAnyBytesAreKeptByteForByte) {
  std::string accents = "a";
  while (accents.size() + 2 <= 255) {
    accents += "\xC3\xA9";
  }
  const std::string names[] = {
      "caf\xE9.svg",
      "new\nline.svg",
      "-leading dash.svg",
      " spaced  name .svg",
      "\x01\x7F\xFF.svg",
      "back\\slash",
      std::string(255, 'n'),
      accents,
      // Not UTF-8: bytes that continue a character, with none that starts one.
      std::string(255, '\x80'),
  };
  std::vector<std::string> temporaries;
  FFiles.BeforeEachCall([&](TCall, const char* path) {
    if (path != nullptr && std::string(path).find(".~") != std::string::npos) {
      temporaries.push_back(fs::path(path).filename().string());
    }
  });
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    temporaries.clear();
    StartWith(std::nullopt);
    Write(name, kNew);
    EXPECT_EQ(Names(), std::vector<std::string>{name});
    EXPECT_EQ(Content(name), kNew);
    Write(name, kEarlier);
    EXPECT_EQ(Names(), std::vector<std::string>{name});
    EXPECT_EQ(Content(name), kEarlier);
    EXPECT_FALSE(temporaries.empty());
    for (const std::string& temporary : temporaries) {
      EXPECT_LE(temporary.size(), 255u);
      EXPECT_TRUE(!IsUtf8(name) || IsUtf8(temporary)) << temporary;
    }
  }
}

// The system takes a name as ending at a zero: a name holding one is refused, so that the file
// named by what stands before it is never written.
TEST_P(WholeFileTest, ANameHoldingAZeroIsRefused) {
  const String name = Path("x.svg") + String(1, u'\0') + u".bak";
  try {
    WriteWholeFile(name, std::span<const uint8_t>());
    ADD_FAILURE() << "nothing raised";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), u"Cannot create file \"" + name + u"\". Invalid argument");
  }
  EXPECT_EQ(Names(), std::vector<std::string>{});
}

}  // namespace

namespace {

// Another user who shares a sticky folder sees the names in it and knows every process's id: the
// hidden names that a write takes on the way must be ones that nobody can take first, or each
// write there fails with "File exists".
TEST_P(WholeFileTest, HiddenNamesThatAnotherUserTakesFirstHoldNoWriteUp) {
  const TTestUser anna{4001, 4001, {}};
  const TTestUser bert{4002, 4002, {}};
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may act as other users";
  }
  ASSERT_EQ(::chmod(FRoot.c_str(), 01777), 0);
  PutEarlierCopy(0644);
  ASSERT_EQ(::chown(OsPath("x.svg").c_str(), anna.Uid, anna.Gid), 0);
  int planted[2] = {-1, -1};
  ASSERT_EQ(::pipe(planted), 0);
  const pid_t writer = StartAs(anna, [&] {
    char signal = 0;
    ASSERT_EQ(::read(planted[0], &signal, 1), 1);
    Write("x.svg", kNew);
  });
  RunAs(bert, [&] {
    for (int n = 0; n < 200; ++n) {
      std::ofstream(FRoot / (".x.svg.~" + std::to_string(writer) + "-" + std::to_string(n)))
          << "Bert's";
    }
  });
  ASSERT_EQ(::write(planted[1], "", 1), 1);
  EXPECT_TRUE(ExitedCleanly(WaitForChild(writer)));
  ::close(planted[0]);
  ::close(planted[1]);
  EXPECT_EQ(Content("x.svg"), kNew);
  EXPECT_EQ(Names().size(), 201u);
  EXPECT_EQ(Content(".x.svg.~" + std::to_string(writer) + "-0"), "Bert's");
}

// The hidden names that writes over an earlier copy of "x.svg" take on the way, as the calls that
// make or name files are given them, then ten times as many that HiddenTemporaryName makes when
// asked.
std::vector<std::string> HiddenNamesMadeBy(TFailingFiles& files,
                                           const std::function<void()>& write) {
  constexpr int kWrites = 50;
  std::vector<std::string> names;
  files.BeforeEachCall([&](TCall call, const char* path) {
    if ((call == TCall::Open || call == TCall::Link) && path != nullptr &&
        fs::path(path).filename().string().starts_with(".x.svg.~")) {
      names.push_back(fs::path(path).filename().string());
    }
  });
  for (int n = 0; n < kWrites; ++n) {
    write();
  }
  files.BeforeEachCall(nullptr);
  EXPECT_GE(names.size(), static_cast<size_t>(kWrites)) << "writes that took no hidden name";
  for (int n = 0; n < 10 * kWrites; ++n) {
    names.push_back(HiddenTemporaryName("x.svg"));
  }
  return names;
}

// Those who share the folder see every hidden name that a write takes there, and know every
// process's id: a name that follows from either, or from the names taken before, they can take
// first. A forked process, as a started program's, must not take its parent's names either, as
// it would with a count or a generator that the fork copies.
TEST_P(WholeFileTest, HiddenNamesNeverRepeatAndFollowFromNothingThatOthersSee) {
  PutEarlierCopy(0644);
  const auto write = [this] { Write("x.svg", kNew); };
  const std::vector<std::string> names = HiddenNamesMadeBy(FFiles, write);
  const std::set<std::string> distinct(names.begin(), names.end());
  EXPECT_EQ(distinct.size(), names.size()) << "names repeat";
  // Random letters and digits hold a short number now and then; not in half of the names.
  const std::string pid = std::to_string(::getpid());
  const auto withPid = std::count_if(names.begin(), names.end(), [&](const std::string& name) {
    return name.find(pid) != std::string::npos;
  });
  EXPECT_LT(withPid, static_cast<std::ptrdiff_t>(names.size() / 2))
      << "names hold the process id " << pid << ", as " << names.front() << " does";

  int report[2] = {-1, -1};
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = StartChild([&] {
    ::close(report[0]);
    std::string sent;
    for (const std::string& name : HiddenNamesMadeBy(FFiles, write)) {
      sent += name + '\n';
    }
    EXPECT_EQ(::write(report[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  });
  ::close(report[1]);
  const std::string received = ReadToEnd(report[0]);
  ::close(report[0]);
  EXPECT_TRUE(ExitedCleanly(WaitForChild(child)));
  std::set<std::string> childNames;
  std::istringstream lines(received);
  for (std::string name; std::getline(lines, name);) {
    childNames.insert(name);
  }
  EXPECT_GE(childNames.size(), names.size()) << "the child's names";
  std::vector<std::string> shared;
  for (const std::string& name : HiddenNamesMadeBy(FFiles, write)) {
    if (childNames.count(name) != 0) {
      shared.push_back(name);
    }
  }
  EXPECT_TRUE(shared.empty()) << "the forked child made " << shared.size()
                              << " of the names that its parent made, as " << shared.front();
}

// The system drops a file's capability, an extended attribute, when the file's owner or group
// changes: a replaced file that is given its owner or group must still end with the capability
// that the earlier copy had, rather than lose it without a word.
TEST_P(WholeFileTest, AReplacedFileKeepsItsCapabilityWhenItIsGivenItsOwnerOrGroup) {
  constexpr gid_t kTeam = 4000;
  // The system's second format: binding low ports, permitted and effective.
  constexpr std::array<unsigned char, 20> kCapability = {0x01, 0x00, 0x00, 0x02, 0x00, 0x04};
  struct Case {
    const char* Why;
    uid_t Owner;
    gid_t Group;
  };
  const Case cases[] = {
      {"another user's file", 4001, 4001},
      {"root's file of another group", 0, kTeam},
  };
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may give files away and set capabilities";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    StartWith(0755);
    const std::string file = OsPath("x.svg");
    ASSERT_EQ(::chown(file.c_str(), c.Owner, c.Group), 0);
    ASSERT_EQ(
        ::setxattr(file.c_str(), "security.capability", kCapability.data(), kCapability.size(), 0),
        0)
        << std::strerror(errno);
    Write("x.svg", kNew);
    EXPECT_EQ(Content("x.svg"), kNew);
    std::array<unsigned char, 64> kept{};
    EXPECT_EQ(::getxattr(file.c_str(), "security.capability", kept.data(), kept.size()),
              static_cast<ssize_t>(kCapability.size()))
        << "the new file has lost its capability";
    EXPECT_TRUE(std::equal(kCapability.begin(), kCapability.end(), kept.begin()));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, c.Owner);
    EXPECT_EQ(info.st_gid, c.Group);
  }
}

// An ACL that names many users is longer than a page: a narrowing that the owner makes to one of
// those while the write is under way must be followed all the same, or the user she shut out reads
// the new content. Such ACLs fit in tmpfs, as in other file systems that keep long attributes.
TEST_P(WholeFileTest, RightsTakenFromALongAclDuringTheWriteStayTaken) {
  const TTestUser shutOut{4002, 4002, {}};
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may mount a tmpfs";
  }
  ASSERT_EQ(::mount("tmpfs", FRoot.c_str(), "tmpfs", 0, "size=1m,mode=0755"), 0)
      << std::strerror(errno);
  struct TMounted {
    const fs::path& At;
    ~TMounted() { EXPECT_EQ(::umount2(At.c_str(), 0), 0) << std::strerror(errno); }
  } const mounted{FRoot};
  std::string others;
  for (uid_t uid = 5000; uid < 5600; ++uid) {
    others += "u:" + std::to_string(uid) + ":r--,";
  }
  const std::string earlier = "u::rw-,u:4002:r--," + others + "g::---,m::r--,o::---";
  const std::string narrowed = "u::rw-," + others + "g::---,m::r--,o::---";
  PutEarlierCopy(0600);
  const std::string file = OsPath("x.svg");
  const acl_t acl = ::acl_from_text(earlier.c_str());
  ASSERT_NE(acl, nullptr);
  const int set = ::acl_set_file(file.c_str(), ACL_TYPE_ACCESS, acl);
  const int error = errno;
  ::acl_free(acl);
  if (set != 0) {
    ASSERT_EQ(error, EOPNOTSUPP) << std::strerror(error);
    GTEST_SKIP() << "this kernel's tmpfs keeps no ACLs";
  }
  ASSERT_TRUE(ReadsThere(shutOut, file, kEarlier));
  bool narrowing = false;
  FFiles.BeforeEachCall([&](TCall call, const char*) {
    if (call == TCall::Rename && !narrowing) {
      narrowing = true;
      SetAcl(file, ACL_TYPE_ACCESS, narrowed.c_str());
    }
  });
  Write("x.svg", kNew);
  FFiles.BeforeEachCall(nullptr);
  EXPECT_TRUE(narrowing);
  EXPECT_EQ(Content("x.svg"), kNew);
  EXPECT_EQ(AclText(file).find("u:4002:"), std::string::npos) << "user 4002 is still named";
  EXPECT_FALSE(ReadsThere(shutOut, file, kNew))
      << "user " << shutOut.Uid << " reads the new content, whose owner has shut him out";
}

// In a sticky folder of the earlier copy's owner, only she, or a process that may change files of
// others, removes her files. A root that may give files away but not change those of others, whose
// write fails once it gave the new file to her, must still leave nothing but the earlier copy
// there: no hidden file with the new content, which the folder's other users may find open to them
// where the owner has just shut them out.
TEST_P(WholeFileTest, AWriteThatFailsAfterGivingTheFileAwayLeavesNothingInTheOwnersStickyFolder) {
  const TTestUser anna{4001, 4001, {}};
  const TTestUser outsider{4005, 4005, {}};
  struct Case {
    const char* Why;
    mode_t Earlier;
    bool NarrowedAtClose;  // the owner shuts the others out while the file is closed
  };
  const Case cases[] = {
      {"a mode that the new file must be given", 0664, false},
      {"a mode that the owner narrows while the file is closed", 0644, true},
  };
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may act as other users";
  }
  const TUmask umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    StartWith(c.Earlier);
    const std::string file = OsPath("x.svg");
    ASSERT_EQ(::chown(FRoot.c_str(), anna.Uid, anna.Gid), 0);
    ASSERT_EQ(::chmod(FRoot.c_str(), 01777), 0);
    ASSERT_EQ(::chown(file.c_str(), anna.Uid, anna.Gid), 0);
    WriteWithoutRightOverFilesOfOthers(anna, c.NarrowedAtClose);
    for (const std::string& name : Names()) {
      EXPECT_EQ(name, "x.svg") << "left behind, mode " << std::oct << Mode(name);
      EXPECT_FALSE(ReadsThere(outsider, OsPath(name), kNew))
          << "user " << outsider.Uid << " reads the new content in " << name;
    }
  }
}

}  // namespace
