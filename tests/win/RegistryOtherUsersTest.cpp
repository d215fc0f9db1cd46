// Saving a hive in folders that other users share or can reach: what they may read, block or
// redirect at every name that a save touches.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/win/Registry.h"
#include "platform/win/RegistryHive.h"
#include "platform/win/RegistryText.h"
#include "tests/rtl/FailingFiles.h"
#include "tests/win/TempRegistry.h"

namespace {

constexpr gid_t kTeam = 4000;
// Two members of the team, each with a primary group of their own choice.
const TTestUser kAnna{4001, kTeam, {kTeam}};
const TTestUser kBert{4002, 4002, {kTeam}};

struct stat StatOf(const std::string& file) {
  struct stat info {};
  EXPECT_EQ(::lstat(file.c_str(), &info), 0) << file;
  return info;
}

// The user hive's folder, made with that mode, owner and group; the folders above it let everyone
// through.
std::string MakeUserFolder(const TTempRegistry& registry, mode_t mode, uid_t owner, gid_t group) {
  const std::string folder = registry.Folder() + "/user";
  EXPECT_EQ(::chmod(registry.Folder().c_str(), 0755), 0);
  EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
  EXPECT_EQ(::chown(folder.c_str(), owner, group), 0);
  EXPECT_EQ(::chmod(folder.c_str(), mode), 0);
  return folder;
}

// Writes a string value, creating its key, as a user of the registry does.
void Save(const String& key, const String& name, const String& text) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(key, true));
  reg.WriteString(name, text);
}

void SaveAs(const TTestUser& user, mode_t mask, const String& key, const String& name,
            const String& text) {
  RunAs(user, [&] {
    ::umask(mask);
    Save(key, name, text);
  });
}

void Plant(const std::string& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// The bytes of every file that the watcher opened, read after the saves.
std::vector<std::string> ContentsOf(const std::vector<int>& descriptors) {
  std::vector<std::string> contents;
  for (const int fd : descriptors) {
    std::string bytes;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
      if (n <= 0) {
        break;
      }
      bytes.append(buffer, static_cast<size_t>(n));
      at += n;
    }
    contents.push_back(std::move(bytes));
    ::close(fd);
  }
  return contents;
}

// Whether the process came to wait for the lock that another holds: it has opened the lock file,
// which it does only to take the lock; false when it ended first.
bool CameToWaitForALock(pid_t process, const std::string& lock) {
  const std::string descriptors = "/proc/" + std::to_string(process) + "/fd";
  const std::string state = "/proc/" + std::to_string(process) + "/stat";
  for (;;) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(descriptors, ignored)) {
      if (std::filesystem::read_symlink(entry.path(), ignored) == lock) {
        return true;
      }
    }
    std::string fields;
    std::getline(std::ifstream(state), fields);
    if (fields.find(") Z") != std::string::npos) {
      return false;
    }
    ::sched_yield();
  }
}

// Runs saves while watcher, in a process of its own, opens every file that appears in folder the
// moment it appears; once the saves are over, hands the watcher's descriptors of those files to
// check, in the watcher's process.
void WatchNewFiles(const TTestUser& watcher, const std::string& folder,
                   const std::function<void()>& saves,
                   const std::function<void(const std::vector<int>& opened)>& check) {
  int stop[2] = {-1, -1};
  int ready[2] = {-1, -1};
  ASSERT_EQ(::pipe(stop), 0);
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = StartAs(watcher, [&] {
    ::close(stop[1]);
    const int events = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(::inotify_add_watch(events, folder.c_str(), IN_CREATE), 0);
    ASSERT_EQ(::write(ready[1], "", 1), 1);
    std::vector<int> opened;
    // Polling without a pause: a file may keep the mode that it was made with only for a moment.
    pollfd over = {stop[0], POLLIN, 0};
    while (::poll(&over, 1, 0) == 0) {
      alignas(inotify_event) char buffer[4096];
      const ssize_t n = ::read(events, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        const int fd = ::open((folder + "/" + event->name).c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0 && opened.size() < 800) {
          opened.push_back(fd);
        } else if (fd >= 0) {
          ::close(fd);
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    check(opened);
  });
  ::close(stop[0]);
  char signal = 0;
  ASSERT_EQ(::read(ready[0], &signal, 1), 1);
  saves();
  ::close(stop[1]);
  EXPECT_TRUE(ExitedCleanly(WaitForChild(child)));
}

// Two members, each in a group of his own, save at once in every round while there is no lock yet,
// with their file calls arranged so; none of their saves fails.
void MembersSaveAtOnceWhileTheLockIsMade(const std::function<void(TFailingFiles&)>& arrange) {
  const TTempRegistry registry;
  // A folder that does not hand its group down: each member makes the lock in a group of his own.
  MakeUserFolder(registry, 0775, 0, kTeam);
  const std::string lock = registry.UserFile() + ".lock";
  SaveAs(kAnna, 002, u"Shared", u"v", u"Anna");
  constexpr int kRounds = 200;
  struct Saver {
    const TTestUser* User;
    int Go[2];
    int Done[2];
    pid_t Process;
  };
  Saver savers[] = {{&kAnna, {-1, -1}, {-1, -1}, -1}, {&kBert, {-1, -1}, {-1, -1}, -1}};
  for (Saver& saver : savers) {
    ASSERT_EQ(::pipe(saver.Go), 0);
    ASSERT_EQ(::pipe(saver.Done), 0);
    saver.Process = StartAs(*saver.User, [&] {
      ::umask(002);
      TFailingFiles files;
      if (arrange) {
        arrange(files);
      }
      const String name = IntToStr(static_cast<int>(saver.User->Uid));
      int refused = 0;
      for (int round = 0; round < kRounds; ++round) {
        char signal = 0;
        ASSERT_EQ(::read(saver.Go[0], &signal, 1), 1);
        try {
          Save(u"Shared", name, IntToStr(round));
        } catch (const ERegistryException&) {
          ++refused;
        }
        ASSERT_EQ(::write(saver.Done[1], "", 1), 1);
      }
      EXPECT_EQ(refused, 0) << "of " << kRounds << " saves failed";
    });
  }
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_EQ(::unlink(lock.c_str()), 0);
    for (const Saver& saver : savers) {
      ASSERT_EQ(::write(saver.Go[1], "", 1), 1);
    }
    for (const Saver& saver : savers) {
      char signal = 0;
      ASSERT_EQ(::read(saver.Done[0], &signal, 1), 1);
    }
  }
  for (const Saver& saver : savers) {
    EXPECT_TRUE(ExitedCleanly(WaitForChild(saver.Process)));
    for (const int fd : {saver.Go[0], saver.Go[1], saver.Done[0], saver.Done[1]}) {
      ::close(fd);
    }
    const String name = IntToStr(static_cast<int>(saver.User->Uid));
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Shared", name), IntToStr(kRounds - 1));
  }
}

TEST(RegistryOtherUsersTest, APrivateHiveIsNeverOpenForAnotherUserWhileItIsSaved) {
  const TTempRegistry registry;
  const std::string folder = MakeUserFolder(registry, 0755, kAnna.Uid, kAnna.Gid);
  const std::string hive = registry.UserFile();
  RunAs(kAnna, [&] {
    ::umask(022);
    Save(u"Private", u"v", u"Secret");
    ASSERT_EQ(::chmod(hive.c_str(), 0600), 0);
  });
  const auto saves = [] {
    RunAs(kAnna, [] {
      ::umask(022);
      for (int i = 0; i < 200; ++i) {
        Save(u"Private", u"v", u"Secret" + IntToStr(i));
      }
    });
  };
  WatchNewFiles(kBert, folder, saves, [](const std::vector<int>& opened) {
    const std::string secret = std::string("S\0e\0c\0r\0e\0t\0", 12);
    int leaks = 0;
    for (const std::string& bytes : ContentsOf(opened)) {
      leaks += bytes.find(secret) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(leaks, 0) << "files with the hive's values that another user opened";
  });
  EXPECT_EQ(StatOf(hive).st_mode & 07777, 0600u);
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Private", u"v"), u"Secret199");
}

TEST(RegistryOtherUsersTest, EveryFileThatASaveMakesIsOpenOnlyForThoseItsGroupAndModeLetIn) {
  using TCall = TFailingFiles::TCall;
  const TTestUser root{0, 0, {}};
  struct Case {
    const char* Name;
    const TTestUser* Saver;
    // One whom the hive's group and mode let read it, not write it, and who shares a group with
    // the saver that the hive's group is not.
    TTestUser Watcher;
    std::function<void(TFailingFiles&)> Arrange;
  };
  const Case cases[] = {
      {"a member of the team whose own group is not the team's", &kBert, {4003, 4002, {}}, {}},
      {"root", &root, {4003, 0, {}}, {}},
      {"a file system without files that have no name",
       &kBert,
       {4003, 4002, {}},
       [](TFailingFiles& f) { f.WithoutUnnamedFiles(); }},
      {"a system without /proc",
       &kBert,
       {4003, 4002, {}},
       [](TFailingFiles& f) { f.WithoutProc(); }},
      // Which has no files without a name either.
      {"a file system without hard links",
       &kBert,
       {4003, 4002, {}},
       [](TFailingFiles& f) {
         f.WithoutUnnamedFiles();
         f.Fail(TCall::HardLink, EPERM);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TTempRegistry registry;
    // A folder that does not hand its group down to what is made in it.
    const std::string folder = MakeUserFolder(registry, 0775, 0, kTeam);
    const std::string hive = registry.UserFile();
    const std::string lock = hive + ".lock";
    // Anna's hive, which her team may write.
    SaveAs(kAnna, 002, u"Shared", u"v", u"Anna");
    const auto saves = [&] {
      RunAs(*c.Saver, [&] {
        ::umask(002);
        TFailingFiles files;
        if (c.Arrange) {
          c.Arrange(files);
        }
        for (int i = 0; i < 200; ++i) {
          // Each save makes the lock anew.
          ASSERT_EQ(::unlink(lock.c_str()), 0);
          Save(u"Shared", u"v", u"Saved" + IntToStr(i));
        }
      });
    };
    WatchNewFiles(c.Watcher, folder, saves, [](const std::vector<int>& opened) {
      // Opening a file again through its descriptor asks what its mode and group let in now.
      int early = 0;
      for (const int fd : opened) {
        const std::string again = "/proc/self/fd/" + std::to_string(fd);
        const int reopened = ::open(again.c_str(), O_RDONLY | O_NONBLOCK);
        if (reopened >= 0) {
          ::close(reopened);
        } else {
          early += errno == EACCES ? 1 : 0;
        }
        ::close(fd);
      }
      EXPECT_EQ(early, 0) << "of " << opened.size()
                          << " new files opened before their group and mode shut the opener out";
    });
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Shared", u"v"), u"Saved199");
  }
}

// The kinds of file system that a lock is made on, as the calls of the test's files make them.
struct TFileSystemKind {
  const char* Name;
  std::function<void(TFailingFiles&)> Arrange;
};

const TFileSystemKind kFileSystemKinds[] = {
    {"files without a name", {}},
    {"a file system without files that have no name",
     [](TFailingFiles& f) { f.WithoutUnnamedFiles(); }},
    // A file without a name takes one through its entry in /proc.
    {"a system without /proc", [](TFailingFiles& f) { f.WithoutProc(); }},
};

TEST(RegistryOtherUsersTest, MembersWhoSaveAtOnceWhileTheLockIsMadeAreNeverTurnedAway) {
  for (const TFileSystemKind& c : kFileSystemKinds) {
    SCOPED_TRACE(c.Name);
    MembersSaveAtOnceWhileTheLockIsMade(c.Arrange);
  }
}

TEST(RegistryOtherUsersTest,
     ALockThatCannotBeGivenItsModeStaysItsMakersAndOthersAreRefusedUpFront) {
  using TCall = TFailingFiles::TCall;
  struct Case {
    const char* Name;
    std::function<void(TFailingFiles&)> Arrange;
    // Which of the ACLs that the save gives, and which of the modes, are the lock's that it makes.
    int LockAcl;
    int LockMode;
  };
  const Case cases[] = {
      {"made without a name", {}, 1, 1},
      {"made under a private name", [](TFailingFiles& f) { f.WithoutUnnamedFiles(); }, 1, 1},
      {"made under a private name by a kernel that knows no files without a name",
       [](TFailingFiles& f) { f.WithoutUnnamedFiles(EISDIR); }, 1, 1},
      // After the ACL of the file under a private name, which could not be named.
      {"made at its name",
       [](TFailingFiles& f) {
         f.WithoutUnnamedFiles();
         f.Fail(TCall::HardLink, EPERM);
       },
       2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TTempRegistry registry;
    MakeUserFolder(registry, 0775, 0, kTeam);
    const std::string lock = registry.UserFile() + ".lock";
    SaveAs(kAnna, 002, u"Shared", u"v", u"Anna");
    ASSERT_EQ(::unlink(lock.c_str()), 0);
    RunAs(kBert, [&] {
      ::umask(002);
      TFailingFiles files;
      if (c.Arrange) {
        c.Arrange(files);
      }
      // As on a file system that keeps no permissions.
      files.Fail(TCall::SetAcl, EPERM, c.LockAcl, 1);
      files.Fail(TCall::Fchmod, EPERM, c.LockMode, 1);
      Save(u"Shared", u"v", u"Bert");
    });
    EXPECT_EQ(StatOf(lock).st_uid, kBert.Uid);
    EXPECT_EQ(StatOf(lock).st_mode & 07777, 0600u);
    RunAs(kAnna, [] {
      TRegistry reg;
      EXPECT_FALSE(reg.OpenKey(u"Shared", true));
      ASSERT_TRUE(reg.OpenKeyReadOnly(u"Shared"));
      EXPECT_EQ(reg.ReadString(u"v"), u"Bert");
    });
    // A save never changes a lock that is there, its maker's neither; once the lock is gone, the
    // next save makes it anew.
    SaveAs(kBert, 002, u"Shared", u"w", u"Bert again");
    EXPECT_EQ(StatOf(lock).st_mode & 07777, 0600u);
    ASSERT_EQ(::unlink(lock.c_str()), 0);
    SaveAs(kAnna, 002, u"Shared", u"v", u"Anna again");
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Shared", u"v"), u"Anna again");
  }
}

// Another save makes the lock while one makes it under a private name: the first takes the other's
// lock, leaves it as it is, and its private name goes; the other save never touches that name.
TEST(RegistryOtherUsersTest, ALockThatAnotherSaveMakesFirstIsTakenAllTheSame) {
  const TTempRegistry registry;
  MakeUserFolder(registry, 0775, 0, kTeam);
  const std::string lock = registry.UserFile() + ".lock";
  SaveAs(kAnna, 002, u"Shared", u"v", u"Anna");
  ASSERT_EQ(::unlink(lock.c_str()), 0);
  int saved = 0;
  {
    TFailingFiles files;
    files.WithoutUnnamedFiles();
    // Just before root's lock would take its name, Anna saves and makes the lock.
    files.BeforeEachCall([&](TFailingFiles::TCall call, const char*) {
      if (call == TFailingFiles::TCall::HardLink && saved++ == 0) {
        SaveAs(kAnna, 002, u"Shared", u"a", u"Anna's");
        EXPECT_EQ(FilesBeside(registry.UserFile()).size(), 3u);
      }
    });
    Save(u"Shared", u"r", u"root's");
  }
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(StatOf(lock).st_uid, kAnna.Uid);
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Shared", u"a"), u"Anna's");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Shared", u"r"), u"root's");
  EXPECT_EQ(FilesBeside(registry.UserFile()),
            (std::vector<std::string>{"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));
}

TEST(RegistryOtherUsersTest,
     ALockThatTakesTheHivesGroupNeverLetsInAMemberWhomTheHivesModeShutsOut) {
  using TCall = TFailingFiles::TCall;
  const TTestUser root{0, 0, {}};
  const TTempRegistry registry;
  MakeUserFolder(registry, 0775, 0, kTeam);
  const std::string hive = registry.UserFile();
  const std::string lock = hive + ".lock";
  // Root's hive, which root's group may write, handed to Anna for her team to read, without its
  // lock.
  SaveAs(root, 002, u"Shared", u"v", u"root");
  ASSERT_EQ(StatOf(lock).st_mode & 07777, 0660u);
  ASSERT_EQ(::chown(hive.c_str(), kAnna.Uid, kTeam), 0);
  ASSERT_EQ(::chmod(hive.c_str(), 0644), 0);
  ASSERT_EQ(::unlink(lock.c_str()), 0);
  int moments = 0;
  {
    TFailingFiles files;
    // Whenever the save is about to change an owner, a group or a mode, Bert tries the lock.
    files.BeforeEachCall([&](TCall call, const char*) {
      if (call == TCall::Fchown || call == TCall::Fchmod) {
        ++moments;
        RunAs(kBert, [&] { EXPECT_LT(::open(lock.c_str(), O_RDONLY | O_NONBLOCK), 0); });
      }
    });
    Save(u"Shared", u"v", u"root again");
  }
  EXPECT_GT(moments, 0);
  const struct stat info = StatOf(lock);
  EXPECT_EQ(info.st_uid, kAnna.Uid);
  EXPECT_EQ(info.st_gid, kTeam);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  RunAs(kBert, [&] { EXPECT_LT(::open(lock.c_str(), O_RDONLY | O_NONBLOCK), 0); });
}

TEST(RegistryOtherUsersTest, EveryMemberOfTheGroupMayChangeAGroupWritableHive) {
  // With or without the folder handing its group down: a member's save keeps the hive's group.
  for (const mode_t folderMode : {02775, 0775}) {
    SCOPED_TRACE(folderMode);
    const TTempRegistry registry;
    MakeUserFolder(registry, folderMode, 0, kTeam);
    SaveAs(kAnna, 002, u"Shared", u"first", u"Anna");
    SaveAs(kBert, 002, u"Shared", u"second", u"Bert");
    SaveAs(kBert, 002, u"Bert", u"", u"a key of his own");
    RunAs(kAnna, [] {
      EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Shared", u"second"), u"Bert");
      Save(u"Shared", u"third", u"Anna again");
    });
    for (const auto& [file, mode] :
         {std::pair{registry.UserFile(), 0664u}, std::pair{registry.UserFile() + ".lock", 0660u}}) {
      const struct stat info = StatOf(file);
      EXPECT_EQ(info.st_mode & 07777, mode) << file;
      EXPECT_EQ(info.st_gid, kTeam) << file;
    }
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Shared", u"first"), u"Anna");
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Shared", u"third"), u"Anna again");
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Bert", u""), u"a key of his own");
  }
}

TEST(RegistryOtherUsersTest, TwoMembersSavingAtOnceLoseNeithersKeys) {
  const TTempRegistry registry;
  MakeUserFolder(registry, 02775, 0, kTeam);
  constexpr int kKeys = 25;
  std::vector<pid_t> writers;
  for (const TTestUser* user : {&kAnna, &kBert}) {
    writers.push_back(StartAs(*user, [&] {
      ::umask(002);
      for (int i = 0; i < kKeys; ++i) {
        const String key = IntToStr(static_cast<int>(user->Uid)) + u"\\Key" + IntToStr(i);
        Save(key, u"", key);
      }
    }));
  }
  for (const pid_t writer : writers) {
    EXPECT_TRUE(ExitedCleanly(WaitForChild(writer)));
  }
  for (const TTestUser* user : {&kAnna, &kBert}) {
    for (int i = 0; i < kKeys; ++i) {
      const String key = IntToStr(static_cast<int>(user->Uid)) + u"\\Key" + IntToStr(i);
      EXPECT_EQ(GetString(HKEY_CURRENT_USER, key, u""), key);
    }
  }
  EXPECT_EQ(FilesBeside(registry.UserFile()),
            (std::vector<std::string>{"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));
  EXPECT_EQ(StatOf(registry.UserFile()).st_mode & 07777, 0664u);
}

// A save that could not replace the hive must not make its lock either: in a sticky folder of
// another user's, the lock would stay there for good, as its maker may not remove it.
TEST(RegistryOtherUsersTest, AHiveThatAMembersSaveCouldNotReplaceIsRefusedUpFront) {
  struct Case {
    const char* Name;
    mode_t FolderMode;
    uid_t FolderOwner;
    mode_t Umask;     // of Anna's save, which makes the hive
    mode_t LockMode;  // given to the lock afterwards; 0 leaves it as the save made it
    bool LockGone;    // the lock is removed after Anna's save
  };
  for (const Case& c : {Case{"a lock that only its owner may open", 02775, 0, 002, 0600, false},
                        Case{"another user's hive in a sticky folder", 01777, 0, 0, 0, false},
                        Case{"another user's hive without a lock in her own sticky folder", 01777,
                             kAnna.Uid, 0, 0, true}}) {
    SCOPED_TRACE(c.Name);
    const TTempRegistry registry;
    MakeUserFolder(registry, c.FolderMode, c.FolderOwner, kTeam);
    SaveAs(kAnna, c.Umask, u"Shared", u"v", u"Anna");
    const std::string lock = registry.UserFile() + ".lock";
    if (c.LockMode != 0) {
      ASSERT_EQ(::chmod(lock.c_str(), c.LockMode), 0);
    }
    if (c.LockGone) {
      ASSERT_EQ(::unlink(lock.c_str()), 0);
    }
    const std::string before = FileBytes(registry.UserFile());
    RunAs(kBert, [] {
      TRegistry reg;
      EXPECT_FALSE(reg.OpenKey(u"Shared", true));
      EXPECT_FALSE(reg.OpenKey(u"New", true));
      EXPECT_FALSE(reg.DeleteKey(u"Shared"));
      ASSERT_TRUE(reg.OpenKeyReadOnly(u"Shared"));
      EXPECT_EQ(reg.ReadString(u"v"), u"Anna");
    });
    EXPECT_EQ(FileBytes(registry.UserFile()), before);
    std::vector<std::string> files{"HKEY_CURRENT_USER.reg"};
    if (!c.LockGone) {
      files.push_back("HKEY_CURRENT_USER.reg.lock");
    }
    EXPECT_EQ(FilesBeside(registry.UserFile()), files);
  }
}

// Whoever made it, a lock that is there is never changed by a save: a file at that name may be
// anything of its owner's. Those whom it shuts out stay refused.
TEST(RegistryOtherUsersTest, ALockThatMembersCannotOpenIsNeverChangedByASave) {
  const TTempRegistry registry;
  MakeUserFolder(registry, 02775, 0, kTeam);
  const std::string lock = registry.UserFile() + ".lock";
  SaveAs(kAnna, 002, u"Shared", u"v", u"Anna");
  ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
  SaveAs(kAnna, 002, u"Shared", u"w", u"Anna again");
  EXPECT_EQ(StatOf(lock).st_mode & 07777, 0600u);
  RunAs(kBert, [] { EXPECT_FALSE(TRegistry().OpenKey(u"Shared", true)); });
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Shared", u"w"), u"Anna again");
}

TEST(RegistryOtherUsersTest, AMemberWhoMayOnlyReadTheLockCanTakeIt) {
  const TTempRegistry registry;
  MakeUserFolder(registry, 02775, 0, kTeam);
  SaveAs(kAnna, 002, u"Shared", u"v", u"Anna");
  ASSERT_EQ(::chmod((registry.UserFile() + ".lock").c_str(), 0640), 0);
  SaveAs(kBert, 002, u"Shared", u"v", u"Bert");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Shared", u"v"), u"Bert");
}

TEST(RegistryOtherUsersTest, SomethingOtherThanAFileAtTheLocksNameRefusesTheKeyUpFront) {
  struct Case {
    const char* Name;
    int (*Make)(const char* path);
  };
  for (const Case& c : {Case{"a pipe", [](const char* path) { return ::mkfifo(path, 0666); }},
                        Case{"a folder", [](const char* path) { return ::mkdir(path, 0777); }}}) {
    SCOPED_TRACE(c.Name);
    const TTempRegistry registry;
    MakeUserFolder(registry, 01777, 0, 0);
    const std::string lock = registry.UserFile() + ".lock";
    SaveAs(kAnna, 022, u"A", u"v", u"Anna");
    // A hive that came without its lock, and another user who was quicker to make one.
    ASSERT_EQ(::unlink(lock.c_str()), 0);
    RunAs(kBert, [&] {
      ::umask(0);
      ASSERT_EQ(c.Make(lock.c_str()), 0);
    });
    const std::string before = FileBytes(registry.UserFile());
    RunAs(kAnna, [] {
      TRegistry reg;
      EXPECT_FALSE(reg.OpenKey(u"A", true));
      EXPECT_FALSE(reg.DeleteKey(u"A"));
      ASSERT_TRUE(reg.OpenKeyReadOnly(u"A"));
      EXPECT_EQ(reg.ReadString(u"v"), u"Anna");
    });
    EXPECT_EQ(FileBytes(registry.UserFile()), before);
  }
}

// The members of the hive's earlier group become others, and those of Anna's own group come into
// it: the group and the others each get only what both had, for the hive and its lock alike.
TEST(RegistryOtherUsersTest, AGroupThatASaveCannotKeepGetsNoMoreThanEveryoneHad) {
  struct Case {
    mode_t Earlier;
    mode_t Hive;
    mode_t Lock;
  };
  const Case cases[] = {
      {0640, 0600, 0600}, {0604, 0600, 0600}, {0646, 0644, 0600}, {0664, 0644, 0600}};
  // A group that Anna is not a member of.
  constexpr gid_t kAuditors = 4999;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << c.Earlier);
    const TTempRegistry registry;
    MakeUserFolder(registry, 0755, kAnna.Uid, kAnna.Gid);
    SaveAs(kAnna, 022, u"A", u"v", u"Anna");
    ASSERT_EQ(::chown(registry.UserFile().c_str(), kAnna.Uid, kAuditors), 0);
    ASSERT_EQ(::chmod(registry.UserFile().c_str(), c.Earlier), 0);
    SaveAs(kAnna, 022, u"A", u"v", u"Anna again");
    for (const auto& [file, mode] : {std::pair{registry.UserFile(), c.Hive},
                                     std::pair{registry.UserFile() + ".lock", c.Lock}}) {
      const struct stat info = StatOf(file);
      EXPECT_EQ(info.st_gid, kAnna.Gid) << file;
      EXPECT_EQ(info.st_mode & 07777, mode) << file;
    }
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"A", u"v"), u"Anna again");
  }
}

TEST(RegistryOtherUsersTest, ALockFileThatHasAnotherNameIsNeverChanged) {
  const TTempRegistry registry;
  MakeUserFolder(registry, 0755, kAnna.Uid, kAnna.Gid);
  const std::string lock = registry.UserFile() + ".lock";
  const std::string victim = registry.Folder() + "/root-only";
  SaveAs(kAnna, 022, u"A", u"v", u"Anna");
  Plant(victim, "root's");
  ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
  ASSERT_EQ(::unlink(lock.c_str()), 0);
  ASSERT_EQ(::link(victim.c_str(), lock.c_str()), 0);
  Save(u"A", u"w", u"root");
  const struct stat info = StatOf(victim);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_gid, 0u);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(FileBytes(victim), "root's");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"A", u"w"), u"root");
}

TEST(RegistryOtherUsersTest, ASaveByRootLeavesTheHiveAndItsLockToTheirUser) {
  const TTempRegistry registry;
  MakeUserFolder(registry, 0755, kAnna.Uid, kAnna.Gid);
  const std::string lock = registry.UserFile() + ".lock";
  SaveAs(kAnna, 022, u"A", u"v", u"Anna");
  // A hive that came without its lock, as one copied in does.
  ASSERT_EQ(::unlink(lock.c_str()), 0);
  Save(u"A", u"w", u"root");
  for (const auto& [file, mode] : {std::pair{registry.UserFile(), 0644u}, std::pair{lock, 0600u}}) {
    const struct stat info = StatOf(file);
    EXPECT_EQ(info.st_uid, kAnna.Uid) << file;
    EXPECT_EQ(info.st_gid, kAnna.Gid) << file;
    EXPECT_EQ(info.st_mode & 07777, mode) << file;
  }
  SaveAs(kAnna, 022, u"A", u"x", u"Anna again");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"A", u"w"), u"root");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"A", u"x"), u"Anna again");
}

TEST(RegistryOtherUsersTest, AHiveThatRootSavedWhileItsOwnerCouldNotWriteItIsHersToSaveAgain) {
  // Read-only for Anna, or writable by her team and not by her.
  for (const mode_t mode : {0444, 0464}) {
    SCOPED_TRACE(::testing::Message() << std::oct << mode);
    const TTempRegistry registry;
    MakeUserFolder(registry, 0755, kAnna.Uid, kAnna.Gid);
    const std::string lock = registry.UserFile() + ".lock";
    SaveAs(kAnna, 022, u"A", u"v", u"Anna");
    ASSERT_EQ(::unlink(lock.c_str()), 0);
    ASSERT_EQ(::chmod(registry.UserFile().c_str(), mode), 0);
    Save(u"A", u"w", u"root");
    RunAs(kAnna, [&] {
      ASSERT_EQ(::chmod(registry.UserFile().c_str(), 0644), 0);
      Save(u"A", u"x", u"Anna again");
    });
    // The lock that root made for a hive that Anna could not write lets her take it.
    EXPECT_EQ(StatOf(lock).st_uid, kAnna.Uid);
    EXPECT_EQ(StatOf(lock).st_mode & 07777, (mode & 0222) == 0 ? 0400u : 0460u);
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"A", u"w"), u"root");
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"A", u"x"), u"Anna again");
  }
}

// A file beside the hive that bears a name like one a save gives its temporary file may be a
// killed save's, or anything of its owner's: a save neither removes it nor is held up by it.
TEST(RegistryOtherUsersTest, FilesNamedLikeTemporariesAreNeverTouchedAndHoldNoSaveUp) {
  struct Case {
    mode_t FolderMode;
    const TTestUser* Owner;
    const char* Before;  // the hive's name
    const char* After;
  };
  const Case cases[] = {
      {02775, &kAnna, "", ".tmp"},
      {02775, &kAnna, "", ".tmp-a1B2c3"},
      {02775, &kBert, "", ".tmp-a1B2c3"},
      {01777, &kAnna, "", ".tmp"},
      {01777, &kBert, "", ".tmp-a1B2c3"},
      {02775, &kAnna, ".", ".~Ab12Cd34Ef56"},
      {01777, &kBert, ".", ".~Ab12Cd34Ef56"},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.Before) + "HKEY_CURRENT_USER.reg" + c.After;
    SCOPED_TRACE(std::to_string(c.FolderMode) + " " + std::to_string(c.Owner->Uid) + " " + name);
    const TTempRegistry registry;
    const std::string folder = MakeUserFolder(registry, c.FolderMode, 0, kTeam);
    SaveAs(kAnna, 002, u"A", u"v", u"old");
    RunAs(*c.Owner, [&] { Plant(folder + "/" + name, "half a hive"); });
    SaveAs(kAnna, 002, u"A", u"v", u"new");
    std::vector<std::string> expected = {"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock",
                                         name};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesBeside(registry.UserFile()), expected);
    EXPECT_EQ(FileBytes(folder + "/" + name), "half a hive");
    EXPECT_EQ(StatOf(folder + "/" + name).st_uid, c.Owner->Uid);
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"A", u"v"), u"new");
  }
}

TEST(RegistryOtherUsersTest, ALinkThatAnotherUserPlantsAtATemporaryNameIsNeverFollowed) {
  struct Case {
    const char* Suffix;
    const char* Target;  // in a folder of Anna's
  };
  for (const Case& c : {Case{".tmp", "notes"}, Case{".tmp", "missing"},
                        Case{".tmp-a1B2c3", "notes"}, Case{".tmp-a1B2c3", "missing"}}) {
    SCOPED_TRACE(std::string(c.Suffix) + " " + c.Target);
    const TTempRegistry registry;
    MakeUserFolder(registry, 01777, 0, 0);
    const std::string annas = registry.Folder() + "/anna";
    const std::string target = annas + "/" + c.Target;
    const std::string link = registry.UserFile() + c.Suffix;
    ASSERT_EQ(::mkdir(annas.c_str(), 0755), 0);
    ASSERT_EQ(::chown(annas.c_str(), kAnna.Uid, kAnna.Gid), 0);
    RunAs(kAnna, [&] {
      ::umask(022);
      Plant(annas + "/notes", "Anna's notes");
      Save(u"A", u"v", u"old");
    });
    RunAs(kBert, [&] { ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0); });
    SaveAs(kAnna, 022, u"A", u"v", u"new");
    EXPECT_EQ(std::filesystem::read_symlink(link), target);
    EXPECT_EQ(FileBytes(annas + "/notes"), "Anna's notes");
    EXPECT_FALSE(std::filesystem::exists(annas + "/missing"));
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"A", u"v"), u"new");
  }
}

TEST(RegistryOtherUsersTest, ALinkThatAnotherUserPlantsAtTheHivesNameIsNeverSavedThrough) {
  // Anna's other hive, and a name in her folder where nothing is yet.
  for (const char* target : {"other.reg", "missing.reg"}) {
    SCOPED_TRACE(target);
    const TTempRegistry registry;
    MakeUserFolder(registry, 01777, 0, 0);
    const std::string annas = registry.Folder() + "/anna";
    ASSERT_EQ(::mkdir(annas.c_str(), 0755), 0);
    ASSERT_EQ(::chown(annas.c_str(), kAnna.Uid, kAnna.Gid), 0);
    TRegistryLocations other = registry.Locations();
    other.User.FileName = FromUtf8(annas + "/other.reg");
    RunAs(kAnna, [&] {
      SetRegistryLocations(other);
      Save(u"A", u"v", u"Anna's other hive");
    });
    const std::string before = FileBytes(annas + "/other.reg");
    RunAs(kBert, [&] {
      ASSERT_EQ(::symlink((annas + "/" + target).c_str(), registry.UserFile().c_str()), 0);
    });
    for (const TTestUser* saver : {&kAnna, static_cast<const TTestUser*>(nullptr)}) {
      const auto save = [&] {
        const String refused = u"Registry file \"" + FromUtf8(registry.UserFile()) +
                               u"\" lies behind a link of another user; nothing was saved";
        EXPECT_EQ(MessageOf([] { TRegistry().OpenKey(u"A", true); }), refused);
        EXPECT_EQ(MessageOf([] { TRegistry().OpenKey(u"New", true); }), refused);
      };
      saver != nullptr ? RunAs(*saver, save) : save();
    }
    EXPECT_EQ(FileBytes(annas + "/other.reg"), before);
    EXPECT_EQ(FilesBeside(annas + "/other.reg"),
              (std::vector<std::string>{"other.reg", "other.reg.lock"}));
  }
}

TEST(RegistryOtherUsersTest, ALinkPlantedAtTheHivesNameInTheMiddleOfASaveIsNeitherReadNorFollowed) {
  enum class TMoment { WhileTheSaveWaitsForTheLock, AfterTheSaveReadTheHive };
  const TTestUser root{0, 0, {}};
  struct Case {
    TMoment Moment;
    const TTestUser* Saver;  // one who may rename over Bert's link in the sticky folder
  };
  for (const Case& c : {Case{TMoment::WhileTheSaveWaitsForTheLock, &kAnna},
                        Case{TMoment::WhileTheSaveWaitsForTheLock, &root},
                        Case{TMoment::AfterTheSaveReadTheHive, &kAnna},
                        Case{TMoment::AfterTheSaveReadTheHive, &root}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.Moment)) + " " + std::to_string(c.Saver->Uid));
    const TTempRegistry registry;
    // Anna's folder that everyone may add to; her hive is not made yet, its lock is.
    MakeUserFolder(registry, 01777, kAnna.Uid, kAnna.Gid);
    const std::string hive = registry.UserFile();
    const std::string lock = hive + ".lock";
    SaveAs(kAnna, 022, u"A", u"v", u"Anna");
    ASSERT_EQ(::unlink(hive.c_str()), 0);
    // A hive of Bert's that anyone may write.
    const std::string berts = registry.Folder() + "/berts.reg";
    TRegistryLocations bertsLocations = registry.Locations();
    bertsLocations.User.FileName = FromUtf8(berts);
    PutKey(bertsLocations, HKEY_CURRENT_USER, u"Planted");
    ASSERT_EQ(::chown(berts.c_str(), kBert.Uid, kBert.Gid), 0);
    ASSERT_EQ(::chmod(berts.c_str(), 0666), 0);
    const std::string bertsBytes = FileBytes(berts);
    const auto plant = [&] {
      RunAs(kBert, [&] { ASSERT_EQ(::symlink(berts.c_str(), hive.c_str()), 0); });
    };
    int reached[2] = {-1, -1};
    int go[2] = {-1, -1};
    ASSERT_EQ(::pipe(reached), 0);
    ASSERT_EQ(::pipe(go), 0);
    const bool holdLock = c.Moment == TMoment::WhileTheSaveWaitsForTheLock;
    const int held = holdLock ? ::open(lock.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    ASSERT_TRUE(!holdLock || ::flock(held, LOCK_EX) == 0);
    const pid_t saver = StartAs(*c.Saver, [&] {
      // The lock that the test holds is no lock of the saver's.
      ::close(held);
      ::umask(022);
      TRegistryHive file(u"HKEY_CURRENT_USER", FromUtf8(hive), false);
      try {
        file.Modify([&](TRegKeyNode& tree) {
          tree.AddSubKey(u"Saved");
          char signal = 0;
          return ::write(reached[1], "", 1) == 1 && ::read(go[0], &signal, 1) == 1;
        });
      } catch (const ERegistryException&) {
        // Refusing the save is an answer as good as any here.
      }
    });
    ::close(reached[1]);
    char signal = 0;
    if (holdLock) {
      ASSERT_TRUE(CameToWaitForALock(saver, lock));
      plant();
      ::close(held);
      if (::read(reached[0], &signal, 1) == 1) {
        ASSERT_EQ(::write(go[1], "", 1), 1);
      }
    } else {
      ASSERT_EQ(::read(reached[0], &signal, 1), 1);
      plant();
      ASSERT_EQ(::write(go[1], "", 1), 1);
    }
    EXPECT_TRUE(ExitedCleanly(WaitForChild(saver)));
    for (const int fd : {reached[0], go[0], go[1]}) {
      ::close(fd);
    }
    EXPECT_EQ(FileBytes(berts), bertsBytes);
    EXPECT_EQ(StatOf(berts).st_uid, kBert.Uid);
    EXPECT_EQ(StatOf(berts).st_mode & 07777, 0666u);
    const struct stat info = StatOf(hive);
    if (S_ISLNK(info.st_mode)) {
      continue;  // the save failed and left Bert's link
    }
    EXPECT_EQ(info.st_uid, c.Saver->Uid);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    const std::string bytes = FileBytes(hive);
    const TRegKeyNode tree =
        ParseRegistryText(TBytes(bytes.begin(), bytes.end()), u"HKEY_CURRENT_USER", u"hive");
    EXPECT_EQ(tree.FindSubKey(u"Planted"), nullptr);
    EXPECT_NE(tree.FindSubKey(u"Saved"), nullptr);
  }
}

TEST(RegistryOtherUsersTest, ALinkAtTheLocksNameIsNeverFollowed) {
  struct Case {
    const char* Name;
    bool TargetExists;
    bool ByRoot;
  };
  for (const Case& c : {Case{"a missing file, saved by a user", false, false},
                        Case{"a missing file, saved by root", false, true},
                        Case{"another user's file, saved by a user", true, false},
                        Case{"another user's file, saved by root", true, true}}) {
    SCOPED_TRACE(c.Name);
    const TTempRegistry registry;
    MakeUserFolder(registry, 01777, 0, 0);
    const std::string elsewhere = registry.Folder() + "/elsewhere";
    const std::string target = elsewhere + "/planted";
    const std::string lock = registry.UserFile() + ".lock";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0777), 0);
    RunAs(kBert, [&] {
      if (c.TargetExists) {
        Plant(target, "Bert's");
      }
      ASSERT_EQ(::symlink(target.c_str(), lock.c_str()), 0);
    });
    const auto save = [&] {
      EXPECT_EQ(MessageOf([] { TRegistry().OpenKey(u"K", true); }),
                u"Registry lock file \"" + FromUtf8(lock) + u"\" is a link; nothing was saved");
    };
    if (c.ByRoot) {
      save();
    } else {
      RunAs(kAnna, save);
    }
    EXPECT_EQ(std::filesystem::read_symlink(lock), target);
    EXPECT_EQ(FilesBeside(target),
              c.TargetExists ? std::vector<std::string>{"planted"} : std::vector<std::string>{});
    if (c.TargetExists) {
      EXPECT_EQ(FileBytes(target), "Bert's");
    }
    EXPECT_FALSE(std::filesystem::exists(registry.UserFile()));
  }
}

}  // namespace

namespace {

const TTestUser kCarl{4003, 4003, {}};
const TTestUser kRoot{0, 0, {}};

// What lies in a folder, one line a name: its kind, owner, group, mode, and a file's content or a
// link's target. Nothing is followed.
std::string StateOf(const std::string& folder) {
  std::string state;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    state += entry.path().string() + " " + std::to_string(info.st_mode) + " " +
             std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid) + " ";
    if (S_ISLNK(info.st_mode)) {
      state += std::filesystem::read_symlink(entry.path()).string();
    } else if (S_ISREG(info.st_mode)) {
      state += FileBytes(entry.path());
    }
    state += "\n";
  }
  return state;
}

void MakeFolder(const std::string& folder, const TTestUser& owner, mode_t mode) {
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder;
  ASSERT_EQ(::chown(folder.c_str(), owner.Uid, owner.Gid), 0);
  ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
}

void PlantAs(const TTestUser& owner, const std::string& file, const std::string& bytes,
             mode_t mode) {
  Plant(file, bytes);
  ASSERT_EQ(::chown(file.c_str(), owner.Uid, owner.Gid), 0);
  ASSERT_EQ(::chmod(file.c_str(), mode), 0);
}

void LinkAs(const TTestUser& owner, const std::string& target, const std::string& link) {
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
  ASSERT_EQ(::lchown(link.c_str(), owner.Uid, owner.Gid), 0);
}

}  // namespace

// Another user's link, at the hive's name or at a folder on the way, would lead a save to files
// that nobody named: into the saver's private folders, where it made the hive and its lock,
// removed what looked like leftovers and changed a lock of the saver's own, or into the link
// owner's folder. Only links of the saver's own or of root are followed; another's is refused with
// an error that says so, before anything is written anywhere.
TEST(RegistryOtherUsersTest, ASaveFollowsOnlyLinksOfTheSaverOrOfRoot) {
  struct TFolders {
    std::string Shared;    // 02775, root's, the team's
    std::string Sticky;    // 01777, root's
    std::string Annas;     // 0700, Anna's, with files named as a save names its own
    std::string Keys;      // 0700, Anna's, with a lock of her own
    std::string RootOnly;  // 0700, root's, with a lock and files of root's
    std::string Carls;     // 0777, Carl's
    std::string Home;      // 0755, Anna's
  };
  struct Case {
    const char* Name;
    const TTestUser* Saver;
    // Plants the links and answers the hive's file name.
    std::function<std::string(const TFolders&)> Arrange;
    bool Saved;
  };
  const Case cases[] = {
      {"a member's link at the shared hive's name, into the saver's private folder", &kAnna,
       [](const TFolders& f) {
         LinkAs(kBert, f.Annas + "/notes", f.Shared + "/notes");
         return f.Shared + "/notes";
       },
       false},
      {"a member's link at the shared hive's name, to a name beside a lock of the saver's", &kAnna,
       [](const TFolders& f) {
         LinkAs(kBert, f.Keys + "/token", f.Shared + "/notes");
         return f.Shared + "/notes";
       },
       false},
      {"a member's link at a folder on the way, into the saver's private folder", &kAnna,
       [](const TFolders& f) {
         LinkAs(kBert, f.Annas, f.Shared + "/config");
         return f.Shared + "/config/notes";
       },
       false},
      {"a user's link at her hive's name, saved by root", &kRoot,
       [](const TFolders& f) {
         LinkAs(kAnna, f.RootOnly + "/victim", f.Home + "/notes");
         return f.Home + "/notes";
       },
       false},
      {"a user's link at her hive's name, beside a lock of root's, saved by root", &kRoot,
       [](const TFolders& f) {
         LinkAs(kAnna, f.RootOnly + "/backup", f.Home + "/notes");
         return f.Home + "/notes";
       },
       false},
      {"a user's link at a folder on the way, into a folder to be made, saved by root", &kRoot,
       [](const TFolders& f) {
         LinkAs(kAnna, f.RootOnly + "/new", f.Home + "/config");
         return f.Home + "/config/notes";
       },
       false},
      {"a third user's link where the hive's folder is to be made", &kAnna,
       [](const TFolders& f) {
         LinkAs(kCarl, f.Carls, f.Sticky + "/config");
         return f.Sticky + "/config/halcyon/notes";
       },
       false},
      {"the saver's own link at the hive's name", &kAnna,
       [](const TFolders& f) {
         LinkAs(kAnna, f.Annas + "/mine", f.Sticky + "/notes");
         return f.Sticky + "/notes";
       },
       true},
      {"the saver's own link at a folder on the way", &kAnna,
       [](const TFolders& f) {
         LinkAs(kAnna, f.Annas, f.Sticky + "/config");
         return f.Sticky + "/config/mine";
       },
       true},
      {"root's link at a folder on the way", &kAnna,
       [](const TFolders& f) {
         LinkAs(kRoot, f.Annas, f.Sticky + "/config");
         return f.Sticky + "/config/mine";
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TTempRegistry registry;
    ASSERT_EQ(::chmod(registry.Folder().c_str(), 0755), 0);
    const std::string top = registry.Folder();
    const TFolders f{top + "/shared", top + "/sticky", top + "/anna", top + "/keys",
                     top + "/root",   top + "/carl",   top + "/home"};
    MakeFolder(f.Shared, TTestUser{0, kTeam, {}}, 02775);
    MakeFolder(f.Sticky, kRoot, 01777);
    MakeFolder(f.Annas, kAnna, 0700);
    MakeFolder(f.Keys, kAnna, 0700);
    MakeFolder(f.RootOnly, kRoot, 0700);
    MakeFolder(f.Carls, kCarl, 0777);
    MakeFolder(f.Home, kAnna, 0755);
    for (const char* name : {"/notes.tmp", "/notes.tmp-Ab12Cd", "/notes.lock"}) {
      PlantAs(kAnna, f.Annas + name, "Anna's", 0600);
    }
    // A hive of Anna's that anyone may change, beside a lock of hers that only she may open.
    const TBytes emptyHive =
        WriteRegistryText(TRegKeyNode(u"HKEY_CURRENT_USER"), u"HKEY_CURRENT_USER");
    PlantAs(kAnna, f.Keys + "/token", std::string(emptyHive.begin(), emptyHive.end()), 0666);
    PlantAs(kAnna, f.Keys + "/token.lock", "", 0600);
    for (const char* name : {"/backup.lock", "/victim.tmp", "/victim.tmp-Ab12Cd", "/victim.lock"}) {
      PlantAs(kRoot, f.RootOnly + name, "root's", 0600);
    }
    const std::string hive = c.Arrange(f);
    const std::string before = StateOf(top);
    TRegistryLocations locations = registry.Locations();
    locations.User.FileName = FromUtf8(hive);
    const auto save = [&] {
      SetRegistryLocations(locations);
      ::umask(022);
      if (c.Saved) {
        Save(u"A", u"v", u"saved");
        EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"A", u"v"), u"saved");
      } else {
        EXPECT_EQ(MessageOf([] { TRegistry().OpenKey(u"A", true); }),
                  u"Registry file \"" + FromUtf8(hive) +
                      u"\" lies behind a link of another user; nothing was saved");
      }
    };
    c.Saver->Uid == 0 ? save() : RunAs(*c.Saver, save);
    if (!c.Saved) {
      EXPECT_EQ(StateOf(top), before);
    }
    SetRegistryLocations(registry.Locations());
  }
}

// Anyone who may read a lock file may hold the lock. A user who may not write the hive, who made
// the lock first in a sticky folder and holds it for good, holds the owner's saves up only for a
// while: each then ends with an error that names the lock file, and the hive keeps what it had.
TEST(RegistryOtherUsersTest, ALockThatAnotherUserHoldsForGoodEndsTheSaveWithAnErrorThatNamesIt) {
  const TTempRegistry registry;
  MakeUserFolder(registry, 01777, 0, 0);
  const std::string lock = registry.UserFile() + ".lock";
  SaveAs(kAnna, 022, u"A", u"v", u"Anna");
  ASSERT_EQ(::unlink(lock.c_str()), 0);
  const std::string before = FileBytes(registry.UserFile());
  int held[2] = {-1, -1};
  int release[2] = {-1, -1};
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t holder = StartAs(kBert, [&] {
    const int fd = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    char signal = 0;
    ASSERT_EQ(::write(held[1], "", 1), 1);
    ASSERT_EQ(::read(release[0], &signal, 1), 1);
  });
  char signal = 0;
  ASSERT_EQ(::read(held[0], &signal, 1), 1);
  RunAs(kAnna, [&] {
    EXPECT_EQ(MessageOf([] { Save(u"A", u"v", u"new"); }),
              u"Registry lock file \"" + FromUtf8(lock) +
                  u"\" was held by another process for 10 seconds; nothing was saved");
  });
  ASSERT_EQ(::write(release[1], "", 1), 1);
  EXPECT_TRUE(ExitedCleanly(WaitForChild(holder)));
  for (const int fd : {held[0], held[1], release[0], release[1]}) {
    ::close(fd);
  }
  EXPECT_EQ(FileBytes(registry.UserFile()), before);
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"A", u"v"), u"Anna");
}

// A hive shared through its ACL shows the ACL's mask as its group's bits. The lock that a save
// makes for it is for those who may write the hive: the user whom the ACL lets write it may take
// the lock and save, and the members of its group, whom the ACL gives nothing, may not open the
// lock to hold saves up.
TEST(RegistryOtherUsersTest, ALockMadeForAHiveWithAnAclIsForThoseTheAclLetsWrite) {
  const TTestUser member{4003, 4003, {kTeam}};
  const TTestUser named{4005, 4005, {}};
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may act as other users";
  }
  const TTempRegistry registry;
  MakeUserFolder(registry, 0777, 0, 0);
  const std::string hive = registry.UserFile();
  const std::string lock = hive + ".lock";
  SaveAs(kAnna, 022, u"A", u"v", u"Anna");
  const acl_t acl = ::acl_from_text("u::rw-,u:4005:rw-,g::---,m::rw-,o::---");
  ASSERT_NE(acl, nullptr);
  ASSERT_EQ(::acl_set_file(hive.c_str(), ACL_TYPE_ACCESS, acl), 0);
  ::acl_free(acl);
  // A hive that came without its lock, as one copied in does.
  ASSERT_EQ(::unlink(lock.c_str()), 0);
  SaveAs(kAnna, 022, u"A", u"w", u"Anna again");
  RunAs(member, [&] {
    const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_LT(fd, 0) << "a member whom the ACL gives nothing may hold the lock";
    ::close(fd);
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey(u"A", true));
  });
  SaveAs(named, 022, u"A", u"x", u"the named user");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"A", u"x"), u"the named user");
}

// A hive that another user made first in a sticky folder that everyone may write is his: root's
// save would hand him root's keys in a file he owns, and anyone else's would fail at the rename.
// Such a save is refused up front and the hive stays as he made it.
TEST(RegistryOtherUsersTest, AHiveThatAnotherUserPutInAStickyFolderIsSavedOnlyByHim) {
  const TTempRegistry registry;
  MakeUserFolder(registry, 01777, 0, 0);
  SaveAs(kBert, 0, u"Planted", u"v", u"Bert's");
  const std::string before = FileBytes(registry.UserFile());
  for (const TTestUser* saver : {&kRoot, &kAnna}) {
    SCOPED_TRACE(saver->Uid);
    const auto save = [] { EXPECT_FALSE(TRegistry().OpenKey(u"Secret", true)); };
    saver->Uid == 0 ? save() : RunAs(*saver, save);
  }
  EXPECT_EQ(FileBytes(registry.UserFile()), before);
  EXPECT_EQ(StatOf(registry.UserFile()).st_uid, kBert.Uid);
  SaveAs(kBert, 0, u"Planted", u"w", u"Bert's again");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Planted", u"w"), u"Bert's again");
}

// Expects this process to open the lock, which it needs for every save.
void ExpectOpensTheLock(const std::string& lock) {
  const int fd = ::open(lock.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(fd, 0) << "the lock shuts out a user who may write the hive";
  if (fd >= 0) {
    ::close(fd);
  }
}

// A user hive that owner saved, in group kTeam with the access ACL acl, in a folder that everyone
// may write, which came without its lock, as one copied in does.
std::string PutHiveWithoutItsLock(const TTempRegistry& registry, const TTestUser& owner,
                                  const char* acl) {
  MakeUserFolder(registry, 0777, 0, 0);
  const std::string hive = registry.UserFile();
  SaveAs(owner, 022, u"A", u"v", u"the owner");
  EXPECT_EQ(::chown(hive.c_str(), owner.Uid, kTeam), 0);
  const acl_t given = ::acl_from_text(acl);
  EXPECT_NE(given, nullptr) << acl;
  EXPECT_EQ(::acl_set_file(hive.c_str(), ACL_TYPE_ACCESS, given), 0);
  ::acl_free(given);
  EXPECT_EQ(::unlink((hive + ".lock").c_str()), 0);
  return hive;
}

// A lock may be made by anyone who may write the hive, not only by its owner: one that its maker
// cannot give to the hive's owner, or to its group, still lets in the owner and everyone else who
// may write the hive, for good, since nobody changes a lock that is there. Here the maker's save
// finds nothing to change, so that the hive itself stays its owner's.
TEST(RegistryOtherUsersTest, ALockThatAnotherWriterMakesStillLetsTheOwnerAndTheWritersIn) {
  const TTestUser carl{4006, 4006, {}};
  const TTestUser named{4005, 4005, {}};
  struct Case {
    const char* Name;
    const TTestUser* Owner;
    const char* Acl;  // the hive's access ACL, in the hive's group kTeam
    const TTestUser* Maker;
    std::vector<const TTestUser*> Writers;  // whom the hive's ACL lets write it
  };
  const Case cases[] = {
      {"a user whom the ACL names",
       &kAnna,
       "u::rw-,u:4005:rw-,g::rw-,m::rw-,o::---",
       &named,
       {&kAnna, &kBert}},
      {"a member of a group that the owner is not in",
       &carl,
       "u::rw-,g::rw-,o::---",
       &kBert,
       {&carl, &kAnna}},
  };
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may act as other users";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TTempRegistry registry;
    const std::string hive = PutHiveWithoutItsLock(registry, *c.Owner, c.Acl);
    RunAs(*c.Maker, [] {
      TRegistry reg;
      ASSERT_TRUE(reg.OpenKey(u"A", false));
      EXPECT_FALSE(reg.DeleteValue(u"missing"));
    });
    ASSERT_EQ(StatOf(hive).st_uid, c.Owner->Uid);
    for (const TTestUser* writer : c.Writers) {
      SCOPED_TRACE(writer->Uid);
      RunAs(*writer, [&] {
        ExpectOpensTheLock(hive + ".lock");
        EXPECT_TRUE(TRegistry().OpenKey(u"A", true));
      });
    }
  }
}

// Where the file system keeps no ACLs, a lock that its maker cannot give to the hive's owner or
// group has no entries to keep their rights in: its mode alone lets in its maker, its group and the
// others. The hive's owner who is no member of its group, or the members whom the lock could not
// keep, are then neither; a lock that shuts them out must not take its name, since nobody changes a
// lock that is there and it would refuse their saves for good.
TEST(RegistryOtherUsersTest,
     ALockMadeOnAFileSystemWithoutAclsNeverShutsOutThoseWhoMayWriteTheHive) {
  using TCall = TFailingFiles::TCall;
  const TTestUser carl{4006, 4006, {}};
  struct Case {
    const char* Name;
    const TTestUser* Maker;
    const TTestUser* ShutOut;  // may write the hive, which carl owns in group kTeam, mode 0660
  };
  const Case cases[] = {
      {"made by a member, for the owner who is no member", &kBert, &carl},
      {"made by the owner who is no member, for a member", &carl, &kBert},
  };
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may act as other users";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TTempRegistry registry;
    const std::string hive = PutHiveWithoutItsLock(registry, carl, "u::rw-,g::rw-,o::---");
    RunAs(*c.Maker, [] {
      ::umask(022);
      TFailingFiles withoutAcls;
      withoutAcls.Fail(TCall::SetAcl, EOPNOTSUPP);
      TRegistry reg;
      ASSERT_TRUE(reg.OpenKey(u"A", false));
      EXPECT_FALSE(reg.DeleteValue(u"missing"));
    });
    ASSERT_EQ(StatOf(hive).st_uid, carl.Uid);
    if (std::filesystem::exists(hive + ".lock")) {
      RunAs(*c.ShutOut, [&] { ExpectOpensTheLock(hive + ".lock"); });
    }
    SaveAs(*c.ShutOut, 022, u"A", u"w", u"saved");
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"A", u"w"), u"saved");
  }
}

// A root that may give a new lock to the hive's owner but may not then change the permissions of a
// file that is not its own leaves the lock as it was made, for its owner alone. The members whom
// the hive lets write it could then never open the lock, nor save, for good, as nobody changes a
// lock that is there: such a lock must not take its name.
TEST(RegistryOtherUsersTest, ALockWhoseRightsItsMakerMayNotSetAfterGivingItAwayShutsNobodyOut) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may act as other users";
  }
  const TTempRegistry registry;
  const std::string hive = PutHiveWithoutItsLock(registry, kAnna, "u::rw-,g::rw-,o::---");
  EXPECT_TRUE(ExitedCleanly(RunInChild([] {
    ::umask(022);
    KeepNoRightOverFilesOfOthers();
    try {
      Save(u"A", u"w", u"root's");
    } catch (const ERegistryException&) {
    }
  })));
  if (std::filesystem::exists(hive + ".lock")) {
    RunAs(kBert, [&] { ExpectOpensTheLock(hive + ".lock"); });
  }
  SaveAs(kBert, 022, u"A", u"x", u"Bert's");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"A", u"x"), u"Bert's");
}

// A folder that hands down an ACL gives a hive that a save makes there the rights of the users it
// names, whatever the umask: the lock that the first save makes beside it must let in those whom
// the new hive lets write it, or their saves are refused for good, as nobody changes a lock that
// is there.
TEST(RegistryOtherUsersTest, TheFirstLockInAFolderThatHandsDownAnAclLetsInThoseItLetsWrite) {
  const TTestUser named{4005, 4005, {}};
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may act as other users";
  }
  for (const TFileSystemKind& c : kFileSystemKinds) {
    SCOPED_TRACE(c.Name);
    const TTempRegistry registry;
    TFailingFiles files;
    if (c.Arrange) {
      c.Arrange(files);
    }
    const std::string folder = MakeUserFolder(registry, 0755, kAnna.Uid, kAnna.Gid);
    for (const acl_type_t type : {ACL_TYPE_ACCESS, ACL_TYPE_DEFAULT}) {
      const acl_t acl = ::acl_from_text("u::rwx,u:4005:rwx,g::r-x,m::rwx,o::r-x");
      ASSERT_NE(acl, nullptr);
      ASSERT_EQ(::acl_set_file(folder.c_str(), type, acl), 0);
      ::acl_free(acl);
    }
    SaveAs(kAnna, 022, u"A", u"v", u"Anna");
    const std::string hive = registry.UserFile();
    RunAs(named, [&] {
      const int fd = ::open(hive.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0) << "the folder's ACL does not let user 4005 write the new hive";
      ::close(fd);
      ExpectOpensTheLock(hive + ".lock");
    });
    SaveAs(named, 022, u"A", u"w", u"the named user");
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"A", u"w"), u"the named user");
  }
}

// A save that another user's link would lead elsewhere is refused for that link before it opens
// anything there: opening a pipe or a device may act by itself, and a file that is no hive must not
// turn the refusal into a report of a damaged hive.
TEST(RegistryOtherUsersTest, ASaveNeverOpensWhatALinkOfAnotherUserLeadsTo) {
  struct Case {
    const char* Name;
    const TTestUser* Saver;
    const TTestUser* LinkOwner;
    // Below the test's folder: the link's target and name, what it leads to and the hive's name.
    const char* Target;
    const char* Link;
    const char* Opened;
    const char* Hive;
  };
  const Case cases[] = {
      {"a user's link at her hive's name, to a file of root's, saved by root", &kRoot, &kAnna,
       "root/notes", "home/notes", "root/notes", "home/notes"},
      {"a user's link at a folder on the way, to a folder of root's, saved by root", &kRoot, &kAnna,
       "root", "home/config", "root/notes", "home/config/notes"},
      {"another user's link at a shared hive's name, to his pipe", &kAnna, &kBert, "bert/pipe",
       "sticky/notes", "bert/pipe", "sticky/notes"},
  };
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may act as other users";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TTempRegistry registry;
    const std::string top = registry.Folder() + "/";
    ASSERT_EQ(::chmod(registry.Folder().c_str(), 0755), 0);
    MakeFolder(top + "root", kRoot, 0700);
    MakeFolder(top + "home", kAnna, 0755);
    MakeFolder(top + "sticky", kRoot, 01777);
    MakeFolder(top + "bert", kBert, 0755);
    PlantAs(kRoot, top + "root/notes", "not a hive", 0600);
    ASSERT_EQ(::mkfifo((top + "bert/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::chown((top + "bert/pipe").c_str(), kBert.Uid, kBert.Gid), 0);
    ASSERT_EQ(::chmod((top + "bert/pipe").c_str(), 0666), 0);
    LinkAs(*c.LinkOwner, top + c.Target, top + c.Link);
    const int events = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(::inotify_add_watch(events, (top + c.Opened).c_str(), IN_OPEN), 0);
    TRegistryLocations locations = registry.Locations();
    locations.User.FileName = FromUtf8(top + c.Hive);
    const auto save = [&] {
      SetRegistryLocations(locations);
      EXPECT_EQ(MessageOf([] { TRegistry().OpenKey(u"A", true); }),
                u"Registry file \"" + locations.User.FileName +
                    u"\" lies behind a link of another user; nothing was saved");
    };
    c.Saver->Uid == 0 ? save() : RunAs(*c.Saver, save);
    alignas(inotify_event) char buffer[4096];
    EXPECT_LT(::read(events, buffer, sizeof buffer), 0) << "the saver opened " << c.Opened;
    ::close(events);
    SetRegistryLocations(registry.Locations());
  }
}

// A full disk or a quota may refuse the ACL of a new lock, or the change of its owner to the
// hive's, while the hive's own save still gets through. A lock that lacks what the hive gives must
// not take its name then: it would keep those whom the hive lets write it out of every save for
// good, since a lock that is there is never changed.
TEST(RegistryOtherUsersTest, ALockWhoseRightsWereRefusedNeverShutsOutThoseWhoMayWriteTheHive) {
  using TCall = TFailingFiles::TCall;
  const TTestUser named{4005, 4005, {}};
  const auto withoutUnnamedFiles = [](TFailingFiles& f) { f.WithoutUnnamedFiles(); };
  struct Case {
    const char* Name;
    const TTestUser* Saver;
    std::function<void(TFailingFiles&)> Arrange;
    TCall Refused;
    int Error;
    int LocksCall;  // which call of that kind that the save makes is for the lock that takes the
                    // name
    const TTestUser* ShutOut;  // who may write the hive and must still open the lock
  };
  const Case cases[] = {
      {"files without a name", &kAnna, {}, TCall::SetAcl, ENOSPC, 1, &named},
      {"files without a name", &kAnna, {}, TCall::SetAcl, EDQUOT, 1, &named},
      {"a file system without files that have no name", &kAnna, withoutUnnamedFiles, TCall::SetAcl,
       ENOSPC, 1, &named},
      // The lock is made under a private name first, which it cannot give it.
      {"a file system without hard links", &kAnna,
       [](TFailingFiles& f) {
         f.WithoutUnnamedFiles();
         f.Fail(TCall::HardLink, EPERM);
       },
       TCall::SetAcl, EDQUOT, 2, &named},
      {"root, while the owner's quota is full", &kRoot, {}, TCall::Fchown, EDQUOT, 1, &kAnna},
      {"root, while the owner's quota is full, without files that have no name", &kRoot,
       withoutUnnamedFiles, TCall::Fchown, EDQUOT, 1, &kAnna},
  };
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may act as other users";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + ", " + std::strerror(c.Error));
    const TTempRegistry registry;
    MakeUserFolder(registry, 0777, 0, 0);
    const std::string hive = registry.UserFile();
    SaveAs(kAnna, 022, u"A", u"v", u"Anna");
    const acl_t acl = ::acl_from_text("u::rw-,u:4005:rw-,g::---,m::rw-,o::---");
    ASSERT_NE(acl, nullptr);
    ASSERT_EQ(::acl_set_file(hive.c_str(), ACL_TYPE_ACCESS, acl), 0);
    ::acl_free(acl);
    ASSERT_EQ(::unlink((hive + ".lock").c_str()), 0);
    const auto save = [&] {
      ::umask(022);
      TFailingFiles files;
      if (c.Arrange) {
        c.Arrange(files);
      }
      files.Fail(c.Refused, c.Error, c.LocksCall, 1);
      try {
        Save(u"A", u"w", u"saved");
      } catch (const ERegistryException&) {
      }
    };
    c.Saver->Uid == 0 ? save() : RunAs(*c.Saver, save);
    // No lock at all is as good: the next save makes it.
    if (std::filesystem::exists(hive + ".lock")) {
      RunAs(*c.ShutOut, [&] { ExpectOpensTheLock(hive + ".lock"); });
    }
    SaveAs(*c.ShutOut, 022, u"A", u"x", u"saved again");
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"A", u"x"), u"saved again");
  }
}
