#include "platform/win/RegistryFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileOwnership.h"
#include "platform/rtl/SystemFiles.h"
#include "platform/rtl/TemporaryName.h"
#include "platform/rtl/WholeFile.h"

namespace {

constexpr std::string_view kLockSuffix = ".lock";
constexpr int kLockFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
constexpr mode_t kNewFileMode = 0666;

std::string LockNameOf(const TPlace& place) {
  return place.Name + std::string(kLockSuffix);
}

String LockPathOf(const TPlace& place) {
  return FromUtf8(place.Path + std::string(kLockSuffix));
}

// The calling thread's umask, which is the one that the system applies to the files it makes, read
// without setting it, which would change it for a moment for every thread that shares it. Where it
// cannot be read, a new lock is made for a private file.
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

// Those who may write the file may open its lock file, and nobody else but the lock's owner, who
// could give herself that right anyway: a lock that its owner cannot open would refuse her saves
// for good, even once she may write the file again.
mode_t LockRights(acl_tag_t tag, mode_t rights) {
  const bool writes = (rights & S_IWOTH) != 0;
  return (tag == ACL_USER_OBJ || writes ? S_IROTH : 0) | (writes ? S_IWOTH : 0);
}

// A new empty file in the place's folder, made as a save makes a file there, to learn the
// permissions that the folder's default ACL or the umask give it: without a name, or, where there
// are no such files, under a hidden one that goes at once.
TFd NewFileIn(const TPlace& place) {
  const int folder = place.Folder.Get();
  TFd made(SystemFiles().Open(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kNewFileMode));
  if (made.Get() >= 0 || !UnnamedFilesUnsupported(errno)) {
    return made;
  }
  const std::string name = HiddenTemporaryName(place.Name);
  made = TFd(SystemFiles().Open(folder, name.c_str(), kLockFlags | O_CREAT | O_EXCL, kNewFileMode));
  if (made.Get() >= 0) {
    SystemFiles().Unlink(folder, name.c_str());
  }
  return made;
}

// Gives a new lock file open at fd the owner and group of the hive's file where this process may,
// and the permissions that LockRights makes of the file's, as its ACL gives them. Where the file is
// missing, the lock is made for the file that a save would make there: for the permissions that a
// new file gets in the folder, from its default ACL or the umask, or, where none can be made, for
// the umask's mode. 0, or the errno value of a change that failed for want
// of room: a lock without them must not take its name, which it would keep for good, since a lock
// that is there is never changed.
int GiveLockTheAttributesOf(int fd, const TPlace& place) {
  struct stat file {};
  // A link at the file's name was put there since the links were followed: it tells nothing.
  if (::fstatat(place.Folder.Get(), place.Name.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISLNK(file.st_mode)) {
    const TFd hive = OpenForAttributes(place.Folder.Get(), place.Name.c_str());
    return hive.Get() < 0 ? errno : GiveDerivedAttributesOf(fd, hive.Get(), LockRights);
  }
  const TFd newFile = NewFileIn(place);
  return newFile.Get() >= 0 ? GiveDerivedAttributesOf(fd, newFile.Get(), LockRights)
                            : GiveDerivedMode(fd, kNewFileMode & ~CurrentUmask(), LockRights);
}

// Makes the lock file under a private name beside the file and gives it its name as a second one.
// -1 when it cannot, with errno EEXIST when something else took the name first.
int MakeLockFileUnderPrivateName(const TPlace& place, const std::string& name) {
  const std::string temporary = HiddenTemporaryName(name);
  TFd made(SystemFiles().Open(place.Folder.Get(), temporary.c_str(), kLockFlags | O_CREAT | O_EXCL,
                              kOwnerOnly));
  if (made.Get() < 0) {
    return -1;
  }
  int error = GiveLockTheAttributesOf(made.Get(), place);
  const bool linked = error == 0 && SystemFiles().HardLink(place.Folder.Get(), temporary.c_str(),
                                                           name.c_str()) == 0;
  if (error == 0 && !linked) {
    error = errno;
  }
  SystemFiles().Unlink(place.Folder.Get(), temporary.c_str());
  errno = error;
  return linked ? made.Release() : -1;
}

// A file system that keeps no second names for a file refuses them so.
bool HardLinksUnsupported(int error) {
  return error == EPERM || error == EOPNOTSUPP;
}

// Makes the lock file at name with the owner, group and permissions that it takes from the file. It
// is made without a name, or under a private one, and takes name only once it has them; only where
// the file system has neither files without a name nor hard links, it is made at its name for its
// owner alone and given them then. Either way nobody whom they shut out can open it at any moment.
// Where this process may not give them, it stays its owner's alone, so that those it shuts out are
// refused before they open a key for writing; where they fail for want of room, no lock is left.
// -1 when it cannot be made, with errno EEXIST when something else took the name first.
int MakeLockFile(const TPlace& place, const std::string& name) {
  const int folder = place.Folder.Get();
  TFd unnamed(SystemFiles().Open(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kOwnerOnly));
  if (unnamed.Get() >= 0) {
    if (const int error = GiveLockTheAttributesOf(unnamed.Get(), place); error != 0) {
      errno = error;
      return -1;
    }
    // A file without a name takes one through its entry in /proc, which may be missing.
    if (SystemFiles().Link(unnamed.Get(), folder, name.c_str()) == 0) {
      return unnamed.Release();
    }
    if (errno == EEXIST) {
      return -1;
    }
  } else if (!UnnamedFilesUnsupported(errno)) {
    return -1;
  }
  const int linked = MakeLockFileUnderPrivateName(place, name);
  if (linked >= 0 || !HardLinksUnsupported(errno)) {
    return linked;
  }
  TFd named(SystemFiles().Open(folder, name.c_str(), kLockFlags | O_CREAT | O_EXCL, kOwnerOnly));
  if (named.Get() < 0) {
    return -1;
  }
  if (const int error = GiveLockTheAttributesOf(named.Get(), place); error != 0) {
    SystemFiles().Unlink(folder, name.c_str());
    errno = error;
    return -1;
  }
  return named.Release();
}

// Opens the lock file for reading, making it when it is missing; -1 when it cannot, with errno
// ELOOP when it is a link.
int OpenLockFile(const TPlace& place) {
  const std::string name = LockNameOf(place);
  // Another process may make or remove it in between; a few turns settle that.
  for (int turn = 0; turn < 3; ++turn) {
    const int fd = ::openat(place.Folder.Get(), name.c_str(), kLockFlags);
    if (fd >= 0 || errno != ENOENT) {
      return fd;
    }
    const int made = MakeLockFile(place, name);
    if (made >= 0 || errno != EEXIST) {
      return made;
    }
  }
  return -1;
}

// Takes the lock on fd, trying again while another holds it, for kLockPatience at most: a lock that
// somebody holds for good, as any user who may read it can, must not hold every save up for good.
bool WaitForLock(int fd, const TPlace& place) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + seconds(kLockPatience);
  auto pause = milliseconds(1);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return false;
    }
    if (steady_clock::now() >= deadline) {
      throw ERegistryException(
          u"Registry lock file \"%s\" was held by another process for %d seconds; nothing was "
          u"saved",
          {LockPathOf(place), kLockPatience});
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, milliseconds(10));
  }
}

// The descriptor of the lock file, locked; -1 when the lock could not be taken.
int TakeLock(const TPlace& place) {
  TFd fd(OpenLockFile(place));
  struct stat info {};
  if (fd.Get() < 0 && errno == ELOOP &&
      ::fstatat(place.Folder.Get(), LockNameOf(place).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(info.st_mode)) {
    throw ERegistryException(u"Registry lock file \"%s\" is a link; nothing was saved",
                             {LockPathOf(place)});
  }
  if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return -1;
  }
  return WaitForLock(fd.Get(), place) ? fd.Release() : -1;
}

bool MayOpenLock(const TPlace& place) {
  const std::string name = LockNameOf(place);
  struct stat info {};
  if (::fstatat(place.Folder.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT;
  }
  // A link is refused with a message of its own when the save takes the lock; a pipe or a folder
  // is no lock file.
  return S_ISLNK(info.st_mode) ||
         (S_ISREG(info.st_mode) &&
          ::faccessat(place.Folder.Get(), name.c_str(), R_OK, AT_EACCESS) == 0);
}

bool MayWriteFolder(int folder) {
  return ::faccessat(folder, ".", W_OK, AT_EACCESS) == 0;
}

// A save that could keep neither the hive's owner nor her rights would take the hive from her.
bool MayKeepItsOwnersRights(const TPlace& place) {
  const TFd hive = OpenForAttributes(place.Folder.Get(), place.Name.c_str());
  return hive.Get() < 0 || OwnersRightsKeepable(hive.Get());
}

}  // namespace

TPlace HivePlace(const std::string& file, bool makeFolders) {
  TPlace place = FindPlace(file, TLinkAtName::Follow, makeFolders);
  if (place.Error == kForeignLink) {
    throw ERegistryException(
        u"Registry file \"%s\" lies behind a link of another user; nothing was saved",
        {FromUtf8(file)});
  }
  return place;
}

bool MayReplace(const TPlace& place) {
  const int folder = place.Folder.Get();
  if (place.Error != 0) {
    // A missing file is made together with its missing folders.
    return place.Error == ENOENT && folder >= 0 && MayWriteFolder(folder);
  }
  struct stat info {};
  if (::fstatat(folder, place.Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    return !PutThereByAnotherUser(folder, info) &&
           ::faccessat(folder, place.Name.c_str(), W_OK, AT_EACCESS) == 0 &&
           MayWriteFolder(folder) && MayRenameOver(folder, info) && MayOpenLock(place) &&
           MayKeepItsOwnersRights(place);
  }
  return errno == ENOENT && MayWriteFolder(folder) && MayOpenLock(place);
}

THiveLock::THiveLock(const TPlace& place) : FFd(TakeLock(place)) {}

bool ReplaceFile(const TPlace& place, const TBytes& bytes) {
  try {
    PutWholeFile(place, FromUtf8(place.Path), bytes, true);
    return true;
  } catch (const EStreamError&) {
    return false;
  }
}
