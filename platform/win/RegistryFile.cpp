#include "platform/win/RegistryFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileOwnership.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SystemFiles.h"

namespace {

constexpr std::string_view kOldTemporarySuffix = ".tmp";
constexpr std::string_view kTemporarySuffix = ".tmp-XXXXXX";

std::string BaseNameOf(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

// Whether a name in the file's folder is one that a save of the file gives its temporary file:
// "<base>.tmp-" and six letters or digits, or "<base>.tmp" as saves named it before.
bool IsTemporaryName(std::string_view name, std::string_view base) {
  if (!name.starts_with(base)) {
    return false;
  }
  name.remove_prefix(base.size());
  if (name == kOldTemporarySuffix) {
    return true;
  }
  const std::string_view prefix = kTemporarySuffix.substr(0, kTemporarySuffix.find('X'));
  if (name.size() != kTemporarySuffix.size() || !name.starts_with(prefix)) {
    return false;
  }
  const std::string_view unique = name.substr(prefix.size());
  return std::all_of(unique.begin(), unique.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

// Saves take turns, so a temporary file found now is one that a killed save left behind. Another
// user's in a sticky folder stays: it may be anything of theirs that happens to bear such a name.
void RemoveLeftovers(const std::string& file) {
  DIR* folder = ::opendir(OsDirectoryOf(file).c_str());
  if (folder == nullptr) {
    return;
  }
  const int fd = ::dirfd(folder);
  struct stat folderInfo {};
  const bool sticky = ::fstat(fd, &folderInfo) == 0 && (folderInfo.st_mode & S_ISVTX) != 0;
  const std::string base = BaseNameOf(file);
  while (const dirent* entry = ::readdir(folder)) {
    if (!IsTemporaryName(entry->d_name, base)) {
      continue;
    }
    struct stat info {};
    if (sticky && (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
                   info.st_uid != ::geteuid())) {
      continue;
    }
    // Where the folder does not allow it, the leftover waits for its owner's next save.
    ::unlinkat(fd, entry->d_name, 0);
  }
  ::closedir(folder);
}

// The calling thread's umask, which is the one that the system applies to the files it makes, read
// without setting it, which would change it for a moment for every thread that shares it. Where it
// cannot be read, a new hive is kept private.
mode_t CurrentUmask() {
  FILE* status = std::fopen("/proc/thread-self/status", "re");
  mode_t mask = 077;
  if (status == nullptr) {
    return mask;
  }
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::string_view(line).starts_with("Umask:")) {
      mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8)) & 0777;
      break;
    }
  }
  std::fclose(status);
  return mask;
}

// Gives the file open at fd the owner and group given where this process may, then mode, or what
// is left of it for a file that could not keep the group. The rights that mode withholds go first,
// so that at no moment do those who come into the file's group get more than mode gives them.
bool TakeOwnership(int fd, uid_t owner, gid_t group, mode_t mode) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) {
    return false;
  }
  const mode_t kept = now.st_mode & mode & 07777;
  if (kept != (now.st_mode & 07777) && SystemFiles().Fchmod(fd, kept) != 0) {
    return false;
  }
  return SystemFiles().Fchmod(fd, ModeForGroup(mode, GiveOwnerAndGroup(fd, owner, group))) == 0;
}

mode_t SameMode(mode_t mode) {
  return mode;
}

// Those who may write the file may open its lock file, and nobody else but the lock's owner, who
// could give herself that right anyway: a lock that its owner cannot open would refuse her saves
// for good, even once she may write the file again.
mode_t LockModeOf(mode_t mode) {
  const mode_t write = mode & 0222;
  return S_IRUSR | write | (write << 1);
}

mode_t NewFileMode() {
  return 0666 & ~CurrentUmask();
}

// The attributes of the file that a save replaces, looked at without following a link: the links
// at its name were followed before the save began, so a link there now was put there since, maybe
// by another user, and the rename replaces that link rather than what it leads to. Nothing when
// file is missing or such a link; false when it cannot be looked at.
bool StatReplaced(const std::string& file, std::optional<struct stat>& info) {
  struct stat found {};
  if (::lstat(file.c_str(), &found) != 0) {
    info.reset();
    return errno == ENOENT;
  }
  info = S_ISLNK(found.st_mode) ? std::nullopt : std::optional<struct stat>(found);
  return true;
}

// Gives the file open at fd what file has: its owner and group where this process may, and the
// mode that modeOf makes of file's mode. Where file is missing, fd gets what the umask leaves of
// the mode 0666 for a new file.
bool TakeAttributesOf(int fd, const std::string& file, mode_t (*modeOf)(mode_t)) {
  std::optional<struct stat> info;
  if (!StatReplaced(file, info)) {
    return false;
  }
  if (info) {
    return TakeOwnership(fd, info->st_uid, info->st_gid, modeOf(info->st_mode & 07777));
  }
  return SystemFiles().Fchmod(fd, modeOf(NewFileMode())) == 0;
}

constexpr int kLockFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

// Makes file's lock file, with the owner, group and mode that it takes from file, under a private
// name beside file, one that a save gives its temporary file, and gives it name as a second one.
// -1 when it cannot, with errno EEXIST when something else took the name first.
int MakeLockFileUnderPrivateName(const std::string& file, const std::string& name) {
  std::string temporary = file + std::string(kTemporarySuffix);
  TFd made(::mkostemp(temporary.data(), O_CLOEXEC));
  if (made.Get() < 0) {
    return -1;
  }
  TakeAttributesOf(made.Get(), file, LockModeOf);
  const bool linked = SystemFiles().HardLink(temporary.c_str(), name.c_str()) == 0;
  const int error = errno;
  // A save that is killed before this leaves the private name to the next save's leftovers.
  SystemFiles().Unlink(temporary.c_str());
  errno = error;
  return linked ? made.Release() : -1;
}

// Makes file's lock file at name with the owner, group and mode that it takes from file. It is
// made without a name, or under a private one, and takes name only once it has them; only where the
// file system has neither files without a name nor hard links, it is made at its name for its owner
// alone and given them then. Either way nobody whom they shut out can open it at any moment, and
// where they cannot be given, it stays its owner's alone, so that those it shuts out are refused
// before they open a key for writing. -1 when it cannot be made, with errno EEXIST when something
// else took the name first.
int MakeLockFile(const std::string& file, const std::string& name) {
  TFd unnamed(
      SystemFiles().Open(OsDirectoryOf(name).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kOwnerOnly));
  if (unnamed.Get() >= 0) {
    TakeAttributesOf(unnamed.Get(), file, LockModeOf);
    // A file without a name takes one through its entry in /proc, which may be missing.
    if (SystemFiles().Link(unnamed.Get(), name.c_str()) == 0) {
      return unnamed.Release();
    }
    if (errno == EEXIST) {
      return -1;
    }
  } else if (!UnnamedFilesUnsupported(errno)) {
    return -1;
  }
  const int linked = MakeLockFileUnderPrivateName(file, name);
  if (linked >= 0 || errno == EEXIST) {
    return linked;
  }
  TFd named(SystemFiles().Open(name.c_str(), kLockFlags | O_CREAT | O_EXCL, kOwnerOnly));
  if (named.Get() >= 0) {
    TakeAttributesOf(named.Get(), file, LockModeOf);
  }
  return named.Release();
}

// Opens file's lock file at name for reading, making it when it is missing; -1 when it cannot,
// with errno ELOOP when it is a link. created tells whether this call made it.
int OpenLockFile(const std::string& file, const std::string& name, bool& created) {
  // Another process may make or remove it in between; a few turns settle that.
  for (int turn = 0; turn < 3; ++turn) {
    const int fd = ::open(name.c_str(), kLockFlags);
    if (fd >= 0 || errno != ENOENT) {
      created = false;
      return fd;
    }
    const int made = MakeLockFile(file, name);
    if (made >= 0 || errno != EEXIST) {
      created = made >= 0;
      return made;
    }
  }
  return -1;
}

// The descriptor of file's lock file, locked; -1 when the lock could not be taken.
int TakeLock(const std::string& file) {
  const std::string name = file + ".lock";
  bool created = false;
  TFd fd(OpenLockFile(file, name, created));
  struct stat info {};
  if (fd.Get() < 0 && errno == ELOOP && ::lstat(name.c_str(), &info) == 0 &&
      S_ISLNK(info.st_mode)) {
    throw ERegistryException(u"Registry lock file \"%s\" is a link; nothing was saved",
                             {FromUtf8(name)});
  }
  if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return -1;
  }
  // Only a file of this user's own that has no other name follows the hive's attributes.
  if (!created && info.st_uid == ::geteuid() && info.st_nlink == 1) {
    TakeAttributesOf(fd.Get(), file, LockModeOf);
  }
  while (::flock(fd.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return fd.Release();
}

bool MayOpenLock(const std::string& name) {
  struct stat info {};
  if (::lstat(name.c_str(), &info) != 0) {
    return errno == ENOENT;
  }
  // A link is refused with a message of its own when the save takes the lock; a pipe or a folder
  // is no lock file.
  return S_ISLNK(info.st_mode) || (S_ISREG(info.st_mode) && ::access(name.c_str(), R_OK) == 0);
}

// The temporary file's is the longest name that a save gives a file, and the only one that it does
// not look at before it opens a key for writing. A folder not made yet tells nothing.
bool TemporaryNameFits(const std::string& file) {
  struct stat info {};
  return ::lstat((file + std::string(kTemporarySuffix)).c_str(), &info) == 0 ||
         errno != ENAMETOOLONG;
}

// Renaming over a file in a sticky folder is for the file's owner, the folder's owner and root.
bool MayRenameOver(const struct stat& file, const std::string& folder) {
  struct stat info {};
  const uid_t self = ::geteuid();
  return ::stat(folder.c_str(), &info) == 0 &&
         ((info.st_mode & S_ISVTX) == 0 || self == 0 || file.st_uid == self || info.st_uid == self);
}

// In a sticky folder, another user may have put the link there to lead a save elsewhere: only a
// link of this user's own or of the folder's owner is followed, as the kernel's protection of
// such folders does it where it is on.
bool MayFollow(const std::string& link) {
  struct stat info {};
  struct stat folder {};
  return ::lstat(link.c_str(), &info) == 0 && ::stat(OsDirectoryOf(link).c_str(), &folder) == 0 &&
         ((folder.st_mode & S_ISVTX) == 0 || info.st_uid == ::geteuid() ||
          info.st_uid == folder.st_uid);
}

bool WriteAll(int fd, const TBytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = SystemFiles().Write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

TFd::~TFd() {
  if (FFd >= 0) {
    ::close(FFd);
  }
}

int TFd::Release() {
  const int fd = FFd;
  FFd = -1;
  return fd;
}

bool TFd::Close() {
  const int fd = FFd;
  FFd = -1;
  return ::close(fd) == 0;
}

std::optional<std::string> LinkTarget(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) {
      break;
    }
    if (!MayFollow(path)) {
      return std::nullopt;
    }
    target.resize(static_cast<size_t>(n));
    path = target.starts_with('/') ? target : OsDirectoryOf(path) + "/" + target;
  }
  return path;
}

bool MayReplace(const std::string& file) {
  const std::string folder = OsDirectoryOf(file);
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0) {
    return ::access(file.c_str(), W_OK) == 0 && ::access(folder.c_str(), W_OK) == 0 &&
           MayRenameOver(info, folder) && MayOpenLock(file + ".lock") && TemporaryNameFits(file);
  }
  // A missing file is made together with its missing folders.
  std::string existing = folder;
  while (::access(existing.c_str(), F_OK) != 0 && existing != "/" && existing != ".") {
    existing = OsDirectoryOf(existing);
  }
  return ::access(existing.c_str(), W_OK) == 0 && MayOpenLock(file + ".lock") &&
         TemporaryNameFits(file);
}

THiveLock::THiveLock(const std::string& file) : FFd(TakeLock(file)) {}

bool ReplaceFile(const std::string& file, const TBytes& bytes) {
  RemoveLeftovers(file);
  // mkostemp makes the file exclusively, never through a link, with the mode 0600.
  std::string temporary = file + std::string(kTemporarySuffix);
  TFd out(::mkostemp(temporary.data(), O_CLOEXEC));
  if (out.Get() < 0) {
    return false;
  }
  const bool ok = WriteAll(out.Get(), bytes) && TakeAttributesOf(out.Get(), file, SameMode) &&
                  ::fsync(out.Get()) == 0 && out.Close() &&
                  SystemFiles().Rename(temporary.c_str(), file.c_str()) == 0;
  if (!ok) {
    SystemFiles().Unlink(temporary.c_str());
    return false;
  }
  // The rename itself lasts only once the folder is on disk too.
  const TFd folder(::open(OsDirectoryOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() >= 0) {
    ::fsync(folder.Get());
  }
  return true;
}
