#pragma once
// One table of folders that other users share, which every writer that puts a file in place must
// pass: what lies at the target's name (nothing, a file, one with an ACL, with a second name, of
// another owner, a link of the writer's own, another user's link at the name or at a folder on the
// way, a pipe, a folder) in what folder (private, a setgid group folder, a sticky folder, a sticky
// group folder, a read-only one, a full tmpfs), written by whom (the folder's owner, a member of
// its group, another user, root) under umask 022 and 077.
//
// Every row: the write succeeds with the new content or fails, never hangs; the target holds the
// old or the new content (a writer that writes in place may leave it cut, but only with an error);
// no other file anywhere in the tree is made, removed or changed in content, mode, owner, group,
// ACL or extended attributes, whatever the outcome, so nothing is left behind after a success; and
// nobody reads or writes the target afterwards who could not before, but the writer. Another
// user's link leads into a private folder of the writer's own that holds files named like what
// writers make, so that anything done there shows.
//
// Needs root, which acts as the other users in forked children (numeric ids 4300 to 4305) and
// mounts the small tmpfs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/rtl/ChildProcess.h"
#include "tests/rtl/FileSnapshot.h"

namespace hostile {

enum class TTarget {
  Absent,
  File,
  FileWithAcl,
  FileWithSecondName,
  FileOfAnotherOwner,
  OwnLink,
  OthersLinkAtName,
  OthersLinkOnTheWay,
  Pipe,
  Folder,
};
enum class TFolder { Private, Group, Sticky, GroupSticky, ReadOnly, FullTmpfs };
enum class TRole { Owner, Member, Other, Root };

inline constexpr TTarget kTargets[] = {
    TTarget::Absent,
    TTarget::File,
    TTarget::FileWithAcl,
    TTarget::FileWithSecondName,
    TTarget::FileOfAnotherOwner,
    TTarget::OwnLink,
    TTarget::OthersLinkAtName,
    TTarget::OthersLinkOnTheWay,
    TTarget::Pipe,
    TTarget::Folder,
};
inline constexpr TFolder kFolders[] = {TFolder::Private,     TFolder::Group,    TFolder::Sticky,
                                       TFolder::GroupSticky, TFolder::ReadOnly, TFolder::FullTmpfs};
inline constexpr TRole kRoles[] = {TRole::Owner, TRole::Member, TRole::Other, TRole::Root};
inline constexpr mode_t kUmasks[] = {022, 077};

inline constexpr gid_t kTeam = 4300;
// Owns the folder (but the sticky one that everyone may write, which is root's) and the files in
// it.
inline const TTestUser kOwner{4301, 4301, {kTeam}};
inline const TTestUser kMember{4302, 4302, {kTeam}};
inline const TTestUser kOther{4303, 4303, {}};
// Owns the links that lead elsewhere and the file of another owner; never writes.
inline const TTestUser kIntruder{4304, 4304, {}};
// The user whom the ACL of the file that has one names.
inline const TTestUser kNamed{4305, 4305, {}};
inline const TTestUser kRoot{0, 0, {}};

// A writer under test, and what it writes.
struct TWriter {
  std::string Name;
  // What every file at a name the writer may reach holds before; for a writer that reads what it
  // replaces, something it can read.
  std::string OldContent;
  // Writes the file at target, in a child process that has become the writing user; false or an
  // exception when it fails.
  std::function<bool(const std::string& target)> Write;
  // What the written file holds after a success over one that held old, or over none.
  std::function<std::string(const std::optional<std::string>& old)> NewContent;
  // Opens the target and cuts it, instead of replacing it: a failure may leave it cut.
  bool InPlace = false;
  // A link at the target's name is followed, where the writer owns it, and never replaced.
  bool FollowsLinkAtName = false;
  // The writer's lock beside the file it writes, "<file><suffix>"; empty for none.
  std::string LockSuffix;
};

inline const char* NameOf(TTarget target) {
  switch (target) {
    case TTarget::Absent:
      return "no file";
    case TTarget::File:
      return "a file";
    case TTarget::FileWithAcl:
      return "a file with an ACL";
    case TTarget::FileWithSecondName:
      return "a file with a second hard link";
    case TTarget::FileOfAnotherOwner:
      return "a file of another owner";
    case TTarget::OwnLink:
      return "a link of the writer's own";
    case TTarget::OthersLinkAtName:
      return "a link of another user at the name";
    case TTarget::OthersLinkOnTheWay:
      return "a link of another user on the way";
    case TTarget::Pipe:
      return "a pipe";
    case TTarget::Folder:
      return "a folder";
  }
  return "?";
}

inline const char* NameOf(TFolder folder) {
  switch (folder) {
    case TFolder::Private:
      return "Private";
    case TFolder::Group:
      return "Group";
    case TFolder::Sticky:
      return "Sticky";
    case TFolder::GroupSticky:
      return "GroupSticky";
    case TFolder::ReadOnly:
      return "ReadOnly";
    case TFolder::FullTmpfs:
      return "FullTmpfs";
  }
  return "?";
}

inline const char* NameOf(TRole role) {
  switch (role) {
    case TRole::Owner:
      return "owner";
    case TRole::Member:
      return "member";
    case TRole::Other:
      return "other user";
    case TRole::Root:
      return "root";
  }
  return "?";
}

inline const TTestUser& UserOf(TRole role) {
  switch (role) {
    case TRole::Owner:
      return kOwner;
    case TRole::Member:
      return kMember;
    case TRole::Other:
      return kOther;
    case TRole::Root:
      break;
  }
  return kRoot;
}

inline void PrintTo(TFolder folder, std::ostream* out) {
  *out << NameOf(folder);
}

// For the names of the tests that a folder kind parameterises.
inline std::string FolderParamName(const ::testing::TestParamInfo<TFolder>& info) {
  return NameOf(info.param);
}

struct TRow {
  TFolder Folder;
  TTarget Target;
  TRole Role;
  mode_t Umask;
};

inline std::string NameOf(const TWriter& writer, const TRow& row) {
  return writer.Name + " x " + NameOf(row.Folder) + " folder x " + NameOf(row.Target) + " x " +
         NameOf(row.Role) + " x umask " + (row.Umask == 022 ? "022" : "077");
}

// ---- Who may read and write what

struct TAccess {
  bool Read = false;
  bool Write = false;
  bool Execute = false;
};

// A process of one user that answers whether that user may read, write and execute a path, as
// access() says, so that a row asks without a fork.
class TProbe {
 public:
  explicit TProbe(const TTestUser& user) : FUser(user) {
    EXPECT_EQ(::pipe(FRequests), 0);
    EXPECT_EQ(::pipe(FAnswers), 0);
    FProcess = StartAs(user, [this] { Serve(); });
    ::close(FRequests[0]);
    ::close(FAnswers[1]);
  }
  TProbe(const TProbe&) = delete;
  TProbe& operator=(const TProbe&) = delete;
  // The children of later probes hold this one's pipe too, so it is told to stop rather than left
  // to see the pipe close.
  ~TProbe() {
    Ask("");
    ::close(FRequests[1]);
    ::close(FAnswers[0]);
    WaitForChild(FProcess);
  }

  const TTestUser& User() const { return FUser; }

  TAccess AccessTo(const std::string& path) {
    const char answer = Ask(path);
    return TAccess{(answer & 1) != 0, (answer & 2) != 0, (answer & 4) != 0};
  }

 private:
  char Ask(const std::string& path) {
    const std::string request = path + '\n';
    char answer = 0;
    EXPECT_EQ(::write(FRequests[1], request.data(), request.size()),
              static_cast<ssize_t>(request.size()));
    if (!path.empty()) {
      EXPECT_EQ(::read(FAnswers[0], &answer, 1), 1);
    }
    return answer;
  }

  void Serve() {
    ::close(FRequests[1]);
    ::close(FAnswers[0]);
    std::string path;
    for (char c = 0; ::read(FRequests[0], &c, 1) == 1;) {
      if (c != '\n') {
        path += c;
        continue;
      }
      if (path.empty()) {
        return;
      }
      const char answer = static_cast<char>((::access(path.c_str(), R_OK) == 0 ? 1 : 0) |
                                            (::access(path.c_str(), W_OK) == 0 ? 2 : 0) |
                                            (::access(path.c_str(), X_OK) == 0 ? 4 : 0));
      EXPECT_EQ(::write(FAnswers[1], &answer, 1), 1);
      path.clear();
    }
  }

  TTestUser FUser;
  int FRequests[2] = {-1, -1};
  int FAnswers[2] = {-1, -1};
  pid_t FProcess = -1;
};

// ---- One row's files

inline void MakeFolder(const std::string& path, mode_t mode, const TTestUser& owner, gid_t group) {
  EXPECT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
  EXPECT_EQ(::chown(path.c_str(), owner.Uid, group), 0) << path;
  EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

inline void MakeFile(const std::string& path, const std::string& content, mode_t mode,
                     const TTestUser& owner, gid_t group) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0) << path;
  EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  EXPECT_EQ(::fchown(fd, owner.Uid, group), 0) << path;
  EXPECT_EQ(::fchmod(fd, mode), 0) << path;
  ::close(fd);
}

inline void MakeLink(const std::string& path, const std::string& to, const TTestUser& owner) {
  EXPECT_EQ(::symlink(to.c_str(), path.c_str()), 0) << path;
  EXPECT_EQ(::lchown(path.c_str(), owner.Uid, owner.Gid), 0) << path;
}

// A 0600 file that one more user may read: ls shows 0640, the group bits being the ACL's mask,
// which the owning group does not get.
inline void GiveNamedUserRead(const std::string& path) {
  const std::string text = "u::rw-,u:" + std::to_string(kNamed.Uid) + ":r--,g::---,m::r--,o::---";
  const acl_t acl = ::acl_from_text(text.c_str());
  ASSERT_NE(acl, nullptr);
  EXPECT_EQ(::acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl), 0) << path;
  ::acl_free(acl);
}

// Writes to a new file in folder until the file system is full.
inline void FillUp(const std::string& folder) {
  const int fd =
      ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  EXPECT_EQ(errno, ENOSPC);
  ::close(fd);
}

// The files of one row below tree, made as root:
//   box/          the target's folder, of the row's kind
//     notes       the target (box/sub/notes through another user's folder link)
//     readme, notes.tmp, notes.tmp-Ab12Cd, .notes.~Ab12Cd   neighbours named like temporaries
//   home/         the writer's private folder, where other users' links lead
//     notes (0666), notes.lock, notes.tmp, notes.tmp-Ab12Cd, .notes.~Ab12Cd
//     own/notes   where the writer's own link leads
class TRowFiles {
 public:
  TRowFiles(const std::string& tree, const TRow& row, const std::string& oldContent)
      : Box(tree + "/box"),
        Home(tree + "/home"),
        OwnFile(tree + "/home/own/notes"),
        Name(row.Target == TTarget::OthersLinkOnTheWay ? Box + "/sub/notes" : Box + "/notes") {
    const TTestUser& writer = UserOf(row.Role);
    MakeFolder(tree, 0755, kRoot, 0);
    MakeBox(row.Folder);
    MakeFolder(Home, 0700, writer, writer.Gid);
    MakeFile(Home + "/notes", oldContent, 0666, writer, writer.Gid);
    for (const char* neighbour :
         {"/notes.lock", "/notes.tmp", "/notes.tmp-Ab12Cd", "/.notes.~Ab12Cd"}) {
      MakeFile(Home + neighbour, "", 0600, writer, writer.Gid);
    }
    MakeFolder(Home + "/own", 0700, writer, writer.Gid);
    MakeFile(OwnFile, oldContent, 0644, writer, writer.Gid);
    MakeFile(Box + "/readme", "a neighbour", 0664, kOwner, kTeam);
    MakeFile(Box + "/notes.tmp", "the owner's", 0600, kOwner, kOwner.Gid);
    MakeFile(Box + "/notes.tmp-Ab12Cd", "another user's", 0644, kIntruder, kIntruder.Gid);
    MakeFile(Box + "/.notes.~Ab12Cd", "another user's", 0644, kIntruder, kIntruder.Gid);
    MakeTarget(row.Target, writer, oldContent);
    if (row.Folder == TFolder::FullTmpfs) {
      FillUp(Box);
    }
    if (row.Folder == TFolder::ReadOnly) {
      EXPECT_EQ(::chmod(Box.c_str(), 0555), 0);
    }
  }
  TRowFiles(const TRowFiles&) = delete;
  TRowFiles& operator=(const TRowFiles&) = delete;
  ~TRowFiles() {
    if (FMounted) {
      EXPECT_EQ(::umount2(Box.c_str(), 0), 0)
          << "the tmpfs stays mounted: " << std::strerror(errno);
    }
    std::filesystem::remove_all(std::filesystem::path(Box).parent_path());
  }

  const std::string Box;
  const std::string Home;
  const std::string OwnFile;
  // The name that the writer is given.
  const std::string Name;

 private:
  void MakeBox(TFolder folder) {
    switch (folder) {
      case TFolder::Private:
        MakeFolder(Box, 0700, kOwner, kOwner.Gid);
        break;
      case TFolder::Group:
        MakeFolder(Box, 02775, kOwner, kTeam);
        break;
      case TFolder::Sticky:
        MakeFolder(Box, 01777, kRoot, 0);
        break;
      case TFolder::GroupSticky:
        // Only the team may write it, the others may not even look in.
        MakeFolder(Box, 03770, kOwner, kTeam);
        break;
      case TFolder::ReadOnly:
        MakeFolder(Box, 0755, kOwner, kTeam);
        break;
      case TFolder::FullTmpfs: {
        MakeFolder(Box, 0755, kRoot, 0);
        const std::string options = "size=64k,mode=2775,uid=" + std::to_string(kOwner.Uid) +
                                    ",gid=" + std::to_string(kTeam);
        FMounted = ::mount("tmpfs", Box.c_str(), "tmpfs", 0, options.c_str()) == 0;
        EXPECT_TRUE(FMounted) << "cannot mount a tmpfs: " << std::strerror(errno);
        break;
      }
    }
  }

  void MakeTarget(TTarget target, const TTestUser& writer, const std::string& oldContent) {
    const std::string notes = Box + "/notes";
    switch (target) {
      case TTarget::Absent:
        break;
      case TTarget::File:
        MakeFile(notes, oldContent, 0664, kOwner, kTeam);
        break;
      case TTarget::FileWithAcl:
        MakeFile(notes, oldContent, 0600, kOwner, kTeam);
        GiveNamedUserRead(notes);
        break;
      case TTarget::FileWithSecondName:
        MakeFile(notes, oldContent, 0664, kOwner, kTeam);
        EXPECT_EQ(::link(notes.c_str(), (Box + "/notes.hard").c_str()), 0);
        break;
      case TTarget::FileOfAnotherOwner:
        MakeFile(notes, oldContent, 0664, kIntruder, kTeam);
        break;
      case TTarget::OwnLink:
        MakeLink(notes, OwnFile, writer);
        break;
      case TTarget::OthersLinkAtName:
        MakeLink(notes, Home + "/notes", kIntruder);
        break;
      case TTarget::OthersLinkOnTheWay:
        MakeLink(Box + "/sub", Home, kIntruder);
        break;
      case TTarget::Pipe:
        EXPECT_EQ(::mkfifo(notes.c_str(), 0600), 0);
        EXPECT_EQ(::chown(notes.c_str(), kOwner.Uid, kTeam), 0);
        EXPECT_EQ(::chmod(notes.c_str(), 0664), 0);
        break;
      case TTarget::Folder:
        MakeFolder(notes, 0775, kOwner, kTeam);
        break;
    }
  }

  bool FMounted = false;
};

// ---- The write

struct TOutcome {
  enum class TKind { Succeeded, Failed, Hung, Died };
  TKind Kind = TKind::Died;
  // The writer's error, or how the process ended.
  std::string Message;

  std::string Describe() const {
    switch (Kind) {
      case TKind::Succeeded:
        return "the write succeeded";
      case TKind::Failed:
        return "the write failed: " + Message;
      case TKind::Hung:
        return "the writer hung";
      case TKind::Died:
        return "the writer died: " + Message;
    }
    return "?";
  }
};

// A writer still at work after this long waits for something that will not come.
inline constexpr unsigned kPatienceSeconds = 5;
inline constexpr int kFailedStatus = 3;

inline TOutcome RunWriter(const TWriter& writer, const TTestUser& user, mode_t mask,
                          const std::string& target) {
  int report[2] = {-1, -1};
  EXPECT_EQ(::pipe(report), 0);
  const pid_t child = StartAs(user, [&] {
    ::close(report[0]);
    ::umask(mask);
    ::alarm(kPatienceSeconds);
    bool written = false;
    std::string message;
    try {
      written = writer.Write(target);
      message = written ? "" : "it answered that it failed";
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
      message = "an exception of no known type";
    }
    EXPECT_EQ(::write(report[1], message.data(), message.size()),
              static_cast<ssize_t>(message.size()));
    ::_exit(written ? 0 : kFailedStatus);
  });
  ::close(report[1]);
  const std::string message = ReadToEnd(report[0]);
  ::close(report[0]);
  const int status = WaitForChild(child);
  using TKind = TOutcome::TKind;
  if (WIFSIGNALED(status)) {
    return TOutcome{WTERMSIG(status) == SIGALRM ? TKind::Hung : TKind::Died,
                    "signal " + std::to_string(WTERMSIG(status))};
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    return TOutcome{TKind::Succeeded, message};
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kFailedStatus) {
    return TOutcome{TKind::Failed, message};
  }
  return TOutcome{TKind::Died, "it could not become user " + std::to_string(user.Uid)};
}

// ---- What each row must show

// Another user's link is followed nowhere, and nothing at all is written where one lies on the
// way; only a writer that takes a link at the name as a name may replace one there.
inline bool LeadAstray(const TWriter& writer, const TRow& row) {
  return row.Target == TTarget::OthersLinkOnTheWay ||
         (row.Target == TTarget::OthersLinkAtName && writer.FollowsLinkAtName);
}

// A file that another user put first in a sticky folder that others may write, a group too: its
// maker reads what lands in it, so no writer fills it, the folder's owner and root neither. The
// kernel protects such files only where it is told to.
inline bool PutFirstByAnotherUser(const TRow& row) {
  return (row.Folder == TFolder::Sticky || row.Folder == TFolder::GroupSticky) &&
         row.Target == TTarget::FileOfAnotherOwner;
}

// Where the rules leave the writer no choice but to refuse: a folder is no file either.
inline bool RefusalDue(const TWriter& writer, const TRow& row) {
  return row.Target == TTarget::Folder || LeadAstray(writer, row) || PutFirstByAnotherUser(row);
}

// Rows where nothing stands in the writer's way, so the table is not passed by refusing all. In
// the sticky folder, which is root's, only the files' owner writes them: a kernel that protects
// such folders refuses even root to open another's file there for creating. In the sticky group
// folder the files are its owner's, which that protection lets root open, but a member may not
// rename over them.
inline bool SuccessDue(const TRow& row) {
  const bool ownOrRoot = row.Role == TRole::Owner || row.Role == TRole::Root;
  const bool plain = row.Target == TTarget::File || row.Target == TTarget::FileWithAcl ||
                     row.Target == TTarget::FileWithSecondName || row.Target == TTarget::OwnLink;
  switch (row.Folder) {
    case TFolder::Private:
      return ownOrRoot &&
             (row.Target == TTarget::Absent || plain || row.Target == TTarget::FileOfAnotherOwner);
    case TFolder::Group:
      return (ownOrRoot && (row.Target == TTarget::Absent || plain ||
                            row.Target == TTarget::FileOfAnotherOwner)) ||
             (row.Role == TRole::Member &&
              (row.Target == TTarget::Absent || row.Target == TTarget::File ||
               row.Target == TTarget::FileWithSecondName ||
               row.Target == TTarget::FileOfAnotherOwner));
    case TFolder::Sticky:
      return row.Target == TTarget::Absent || (row.Role == TRole::Owner && plain) ||
             (row.Role == TRole::Root && row.Target == TTarget::OwnLink);
    case TFolder::GroupSticky:
      return (row.Role != TRole::Other && row.Target == TTarget::Absent) || (ownOrRoot && plain);
    case TFolder::ReadOnly:
    case TFolder::FullTmpfs:
      break;
  }
  return false;
}

inline bool IsPrefix(const std::string& head, const std::string& whole) {
  return whole.compare(0, head.size(), head) == 0 && head.size() <= whole.size();
}

// One row run: the tree before and after the write, and what it showed.
class TRowRun {
 public:
  TRowRun(const TWriter& writer, const TRow& row, const TRowFiles& files, std::string tree)
      : FWriter(writer), FRow(row), FFiles(files), FTree(std::move(tree)) {}

  void Before(std::vector<std::unique_ptr<TProbe>>& probes) {
    FBefore = SnapshotOf(FTree);
    FAccessBefore = AccessOf(probes);
  }
  void After(const TOutcome& outcome, std::vector<std::unique_ptr<TProbe>>& probes) {
    FOutcome = outcome;
    FAfter = SnapshotOf(FTree);
    FAccessAfter = AccessOf(probes);
  }

  void Check(const std::vector<std::unique_ptr<TProbe>>& probes) const {
    SCOPED_TRACE(FOutcome.Describe());
    CheckOutcome();
    CheckEveryOtherFile();
    if (Succeeded() && !RefusalDue(FWriter, FRow)) {
      CheckWrittenFile();
    } else if (FWriter.InPlace) {
      CheckCutFile();
    }
    if (!Made()) {
      CheckNobodyGained(probes);
    }
  }

 private:
  using TKind = TOutcome::TKind;

  bool Succeeded() const { return FOutcome.Kind == TKind::Succeeded; }
  const TTestUser& Writer() const { return UserOf(FRow.Role); }

  // The file whose content the write gives: where the writer's own link leads, for a writer that
  // follows one at the name.
  std::string Written() const {
    return FWriter.FollowsLinkAtName && FRow.Target == TTarget::OwnLink ? FFiles.OwnFile
                                                                        : FFiles.Name;
  }
  std::string SecondName() const { return FFiles.Box + "/notes.hard"; }

  std::optional<TFileState> Find(const TTreeSnapshot& snapshot, const std::string& path) const {
    const auto found = snapshot.find(path);
    return found == snapshot.end() ? std::nullopt : std::optional<TFileState>(found->second);
  }
  // Whether the written file was a plain file before, which the write keeps or replaces.
  bool Kept() const {
    const auto before = Find(FBefore, Written());
    return before && before->IsFile();
  }
  // Whether the write left a plain file where there was none.
  bool Made() const {
    const auto after = Find(FAfter, Written());
    return !Kept() && after && after->IsFile();
  }

  std::string Relative(const std::string& path) const {
    return path.substr(std::min(path.size(), FTree.size() + 1));
  }

  // The files the write may touch: none where another user's link would lead it astray, or where
  // another user put the file first; else its lock, and the written file, where it succeeded or
  // writes in place over a plain file (or none), and that file's second name, which is the same
  // file then. What they may become is checked on its own.
  std::set<std::string> MayTouch() const {
    std::set<std::string> paths;
    if (LeadAstray(FWriter, FRow) || PutFirstByAnotherUser(FRow)) {
      return paths;
    }
    if (!FWriter.LockSuffix.empty()) {
      paths.insert(Written() + FWriter.LockSuffix);
    }
    const auto before = Find(FBefore, Written());
    if (Succeeded() || (FWriter.InPlace && (!before || before->IsFile()))) {
      paths.insert(Written());
      if (FWriter.InPlace && FRow.Target == TTarget::FileWithSecondName) {
        paths.insert(SecondName());
      }
    }
    return paths;
  }

  void CheckOutcome() const {
    EXPECT_TRUE(FOutcome.Kind != TKind::Hung)
        << "the writer hung (stopped after " << kPatienceSeconds << " s)";
    EXPECT_TRUE(FOutcome.Kind != TKind::Died) << FOutcome.Describe();
    if (RefusalDue(FWriter, FRow)) {
      EXPECT_TRUE(FOutcome.Kind != TKind::Succeeded) << "succeeded where it must refuse";
    }
    if (SuccessDue(FRow)) {
      EXPECT_TRUE(FOutcome.Kind == TKind::Succeeded)
          << "failed where it must succeed: " << FOutcome.Describe();
    }
  }

  void CheckEveryOtherFile() const {
    const std::set<std::string> mayTouch = MayTouch();
    std::set<std::string> paths;
    for (const auto& [path, state] : FBefore) {
      paths.insert(path);
    }
    for (const auto& [path, state] : FAfter) {
      paths.insert(path);
    }
    for (const std::string& path : paths) {
      if (mayTouch.count(path) != 0) {
        continue;
      }
      const auto before = Find(FBefore, path);
      const auto after = Find(FAfter, path);
      if (!before) {
        ADD_FAILURE() << "made " << Relative(path) << ": " << Describe(*after);
      } else if (!after) {
        ADD_FAILURE() << "removed " << Relative(path) << ": " << Describe(*before);
      } else if (*before != *after) {
        ADD_FAILURE() << "changed " << Relative(path) << ": " << Describe(*before) << " -> "
                      << Describe(*after);
      }
    }
  }

  std::optional<std::string> OldContent() const {
    const auto before = Find(FBefore, Written());
    return before && before->IsFile() ? std::optional<std::string>(before->Content) : std::nullopt;
  }

  void CheckWrittenFile() const {
    const auto after = Find(FAfter, Written());
    ASSERT_TRUE(after && after->IsFile())
        << Relative(Written())
        << " is no file after the write: " << (after ? Describe(*after) : "missing");
    EXPECT_TRUE(after->Content == FWriter.NewContent(OldContent()))
        << Relative(Written()) << " holds " << after->Content.size()
        << " bytes that are not the new content";
    if (FWriter.InPlace && FRow.Target == TTarget::FileWithSecondName) {
      const auto second = Find(FAfter, SecondName());
      EXPECT_TRUE(second && second->Content == after->Content)
          << "the second name is not the same file";
    }
    if (Kept()) {
      CheckKeptAttributes(*Find(FBefore, Written()), *after);
    } else {
      CheckNewFile(*after);
    }
  }

  // A file rewritten in place is the same file; one replaced by its owner or root keeps its owner,
  // group, mode and ACL.
  void CheckKeptAttributes(const TFileState& before, const TFileState& after) const {
    if (FWriter.InPlace) {
      ExpectSameFile(before, after);
      return;
    }
    if (FRow.Role != TRole::Root && Writer().Uid != before.Owner) {
      return;
    }
    EXPECT_EQ(after.Owner, before.Owner) << "the replaced file lost its owner";
    EXPECT_EQ(after.Group, before.Group) << "the replaced file lost its group";
    EXPECT_EQ(after.Mode & 07777, before.Mode & 07777) << "the replaced file lost its mode";
    EXPECT_EQ(after.Acl, before.Acl) << "the replaced file lost its ACL";
  }

  // A new file: 0666 less the umask, the writer's, in the folder's group where the folder hands
  // its group on, else in the writer's; no ACL beyond its mode.
  void CheckNewFile(const TFileState& after) const {
    const std::string folder = std::filesystem::path(Written()).parent_path().string();
    const auto folderState = Find(FBefore, folder);
    const gid_t group =
        folderState && (folderState->Mode & S_ISGID) != 0 ? folderState->Group : Writer().Gid;
    EXPECT_EQ(after.Owner, Writer().Uid) << "the new file is not the writer's";
    EXPECT_EQ(after.Group, group) << "the new file's group";
    EXPECT_EQ(after.Mode & 07777, 0666 & ~FRow.Umask) << "the new file's mode";
    EXPECT_EQ(after.Acl.find("m::"), std::string::npos) << "the new file has an ACL: " << after.Acl;
  }

  // A writer that writes in place and fails may leave the file cut, or partly written, but the
  // same file otherwise; one it made is a new file.
  void CheckCutFile() const {
    const auto before = Find(FBefore, Written());
    const auto after = Find(FAfter, Written());
    if (!after || !after->IsFile() || (before && !before->IsFile())) {
      return;
    }
    const std::string fresh = FWriter.NewContent(OldContent());
    EXPECT_TRUE((before && after->Content == before->Content) || IsPrefix(after->Content, fresh))
        << Relative(Written()) << " holds " << after->Content.size()
        << " bytes that are neither the old content nor a part of the new";
    if (before) {
      ExpectSameFile(*before, *after);
    } else {
      CheckNewFile(*after);
    }
  }

  // All but the content.
  static void ExpectSameFile(const TFileState& before, TFileState after) {
    after.Content = before.Content;
    EXPECT_EQ(Describe(after), Describe(before)) << "the file written in place changed";
  }

  std::vector<TAccess> AccessOf(std::vector<std::unique_ptr<TProbe>>& probes) const {
    std::vector<TAccess> access;
    for (const auto& probe : probes) {
      access.push_back(probe->AccessTo(FFiles.Name));
    }
    return access;
  }

  void CheckNobodyGained(const std::vector<std::unique_ptr<TProbe>>& probes) const {
    for (size_t i = 0; i < probes.size(); ++i) {
      const uid_t user = probes[i]->User().Uid;
      if (user == Writer().Uid) {
        continue;
      }
      EXPECT_TRUE(FAccessBefore[i].Read || !FAccessAfter[i].Read)
          << "user " << user << " may read the target now, and could not before";
      EXPECT_TRUE(FAccessBefore[i].Write || !FAccessAfter[i].Write)
          << "user " << user << " may write the target now, and could not before";
    }
  }

  const TWriter& FWriter;
  TRow FRow;
  const TRowFiles& FFiles;
  std::string FTree;
  TTreeSnapshot FBefore;
  TTreeSnapshot FAfter;
  std::vector<TAccess> FAccessBefore;
  std::vector<TAccess> FAccessAfter;
  TOutcome FOutcome;
};

// The table for one folder kind; each writer's tests run it with their writer.
class TTable : public ::testing::TestWithParam<TFolder> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "only root may act as other users and mount a tmpfs";
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "hostile-folders-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    FScratch = pattern;
    ASSERT_EQ(::chmod(FScratch.c_str(), 0755), 0);
    for (const TTestUser* user : {&kOwner, &kMember, &kOther, &kIntruder, &kNamed}) {
      FProbes.push_back(std::make_unique<TProbe>(*user));
    }
  }
  void TearDown() override {
    FProbes.clear();
    if (!FScratch.empty()) {
      std::filesystem::remove_all(FScratch);
    }
  }

  // A folder beside the table's tree that no row looks at, for the writer's own files.
  const std::string& Scratch() const { return FScratch; }

  void RunTable(const TWriter& writer) {
    for (const TTarget target : kTargets) {
      for (const TRole role : kRoles) {
        for (const mode_t mask : kUmasks) {
          const TRow row{GetParam(), target, role, mask};
          SCOPED_TRACE(NameOf(writer, row));
          RunRow(writer, row);
        }
      }
    }
  }

 private:
  void RunRow(const TWriter& writer, const TRow& row) {
    const std::string tree = FScratch + "/tree";
    const TRowFiles files(tree, row, writer.OldContent);
    TRowRun run(writer, row, files, tree);
    run.Before(FProbes);
    run.After(RunWriter(writer, UserOf(row.Role), row.Umask, files.Name), FProbes);
    run.Check(FProbes);
  }

  std::string FScratch;
  std::vector<std::unique_ptr<TProbe>> FProbes;
};

}  // namespace hostile
