#include "platform/rtl/TrustedPath.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <optional>

#include "platform/rtl/Capabilities.h"
#include "platform/rtl/OsPath.h"

namespace {

// As many links as the system follows in one path.
constexpr int kMostLinks = 40;

constexpr int kHold = O_PATH | O_NOFOLLOW | O_CLOEXEC;

void PushNamesFront(std::deque<std::string>& names, const std::string& path) {
  std::deque<std::string> found;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = std::min(path.find('/', start), path.size());
    std::string name = path.substr(start, slash - start);
    if (!name.empty() && name != ".") {
      found.push_back(std::move(name));
    }
    start = slash + 1;
  }
  names.insert(names.begin(), found.begin(), found.end());
}

std::string Joined(const std::string& folder, const std::string& name) {
  std::string path = folder;
  if (!path.ends_with('/')) {
    path += '/';
  }
  path += name;
  return path;
}

// What a walk does with a folder on the way that is missing.
enum class TMissing {
  Fail,
  // Goes on as if it were there, to find out where the path leads, making nothing.
  Pass,
  Make,
};

// A walk from folder to folder along the names of a path.
class TWalk {
 public:
  TWalk(const std::string& path, TMissing missing) : FMissing(missing) {
    Start(path.starts_with('/') ? "/" : ".");
    PushNamesFront(FNames, path);
  }

  bool Done() const { return FNames.empty() || FError != 0; }
  int Error() const { return FError; }
  bool AtLastName() const { return FNames.size() == 1; }
  TPlace TakePlace(std::string name) {
    TPlace place;
    place.Folder = std::move(FFolder);
    place.Path = Joined(FPath, name);
    place.Name = std::move(name);
    place.Error = FError;
    return place;
  }

  // Goes into the next name as a folder.
  void EnterFolder() {
    const std::string name = TakeName();
    if (FPassed > 0) {
      // Nothing to look at inside a missing folder; ".." goes back out of it.
      name == ".." ? --FPassed : ++FPassed;
      return;
    }
    TFd held(::openat(FFolder.Get(), name.c_str(), kHold));
    if (held.Get() < 0 && errno == ENOENT && FMissing == TMissing::Pass) {
      ++FPassed;
      return;
    }
    if (held.Get() < 0 && errno == ENOENT && FMissing == TMissing::Make &&
        (::mkdirat(FFolder.Get(), name.c_str(), 0777) == 0 || errno == EEXIST)) {
      held = TFd(::openat(FFolder.Get(), name.c_str(), kHold));
    }
    struct stat info {};
    if (held.Get() < 0 || ::fstat(held.Get(), &info) != 0) {
      FError = errno;
      return;
    }
    if (S_ISLNK(info.st_mode)) {
      Follow(held.Get(), info);
    } else if (!S_ISDIR(info.st_mode)) {
      FError = ENOTDIR;
    } else {
      FFolder = std::move(held);
      FPath = Joined(FPath, name);
    }
  }

  // The last name, unless it is a link that is followed instead.
  std::optional<std::string> TakeLastName(TLinkAtName atName) {
    if (FNames.front() == "..") {
      FError = EISDIR;
      return std::nullopt;
    }
    if (atName == TLinkAtName::Follow && FPassed == 0) {
      const TFd held(::openat(FFolder.Get(), FNames.front().c_str(), kHold));
      struct stat info {};
      if (held.Get() < 0 && errno != ENOENT) {
        FError = errno;
        return std::nullopt;
      }
      if (held.Get() >= 0 && ::fstat(held.Get(), &info) == 0 && S_ISLNK(info.st_mode)) {
        TakeName();
        Follow(held.Get(), info);
        return std::nullopt;
      }
    }
    return TakeName();
  }

 private:
  void Start(const char* root) {
    FFolder = TFd(::open(root, O_PATH | O_DIRECTORY | O_CLOEXEC));
    FPath = std::string(root);
    if (FFolder.Get() < 0) {
      FError = errno;
    }
  }

  std::string TakeName() {
    std::string name = std::move(FNames.front());
    FNames.pop_front();
    return name;
  }

  // Takes the link held open at link in place of its name.
  void Follow(int link, const struct stat& info) {
    if (info.st_uid != ::geteuid() && info.st_uid != 0) {
      FError = kForeignLink;
      return;
    }
    if (++FLinks > kMostLinks) {
      FError = ELOOP;
      return;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(link, "", target.data(), target.size());
    if (length <= 0) {
      FError = length == 0 ? ENOENT : errno;
      return;
    }
    target.resize(static_cast<size_t>(length));
    if (target.starts_with('/')) {
      Start("/");
    }
    PushNamesFront(FNames, target);
  }

  TMissing FMissing;
  // How deep the walk is in folders that are missing, where it goes on as if they were there.
  int FPassed = 0;
  TFd FFolder;
  std::string FPath;
  std::deque<std::string> FNames;
  int FLinks = 0;
  int FError = 0;
};

TPlace Walk(const std::string& path, TLinkAtName atName, TMissing missing) {
  TWalk walk(path, missing);
  // A path that ends at a folder names no file in it.
  if (path.empty() || path == "." || path.ends_with('/') || path.ends_with("/.")) {
    TPlace place = walk.TakePlace("");
    place.Error = path.empty() ? ENOENT : EISDIR;
    return place;
  }
  while (!walk.Done()) {
    if (!walk.AtLastName()) {
      walk.EnterFolder();
    } else if (auto name = walk.TakeLastName(atName)) {
      return walk.TakePlace(std::move(*name));
    }
  }
  TPlace place = walk.TakePlace("");
  if (place.Error == 0) {
    // A link at the name that leads to a folder itself ("." or "/").
    place.Error = EISDIR;
  }
  return place;
}

TFd WalkToFolder(const std::string& path, TMissing missing, int& error) {
  TWalk walk(path, missing);
  while (!walk.Done()) {
    walk.EnterFolder();
  }
  error = walk.Error();
  TPlace place = walk.TakePlace("");
  return error == 0 ? std::move(place.Folder) : TFd();
}

// The folder that path names where no link at all lies on the way, which is the common case, in
// one call; -1 otherwise, or where the system cannot tell, and the walk goes name by name.
TFd FolderWithoutLinks(const std::string& path) {
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  return TFd(static_cast<int>(
      ::syscall(SYS_openat2, AT_FDCWD, path.empty() ? "." : path.c_str(), &how, sizeof how)));
}

// The place of a file whose folder is reached without any link, and whose name is none that is
// followed; nothing where that is not so.
std::optional<TPlace> PlaceWithoutLinks(const std::string& path, TLinkAtName atName) {
  const size_t slash = path.rfind('/');
  TPlace place;
  place.Name = slash == std::string::npos ? path : path.substr(slash + 1);
  place.Path = path;
  if (place.Name.empty() || place.Name == "." || place.Name == "..") {
    return std::nullopt;
  }
  place.Folder = FolderWithoutLinks(slash == std::string::npos ? "."
                                    : slash == 0               ? "/"
                                                               : path.substr(0, slash));
  struct stat info {};
  if (place.Folder.Get() < 0 ||
      (atName == TLinkAtName::Follow &&
       ::fstatat(place.Folder.Get(), place.Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
       S_ISLNK(info.st_mode))) {
    return std::nullopt;
  }
  return place;
}

}  // namespace

// Folders are made only once the whole path is found to pass no link of another user, and all of
// them, those that the path goes back up from too, as the system takes the path.
TPlace FindPlace(const std::string& path, TLinkAtName atName, bool makeFolders) {
  if (auto place = PlaceWithoutLinks(path, atName)) {
    return std::move(*place);
  }
  if (!makeFolders) {
    return Walk(path, atName, TMissing::Fail);
  }
  TPlace passed = Walk(path, atName, TMissing::Pass);
  return passed.Error != 0 ? std::move(passed) : Walk(path, atName, TMissing::Make);
}

TFd OpenFolder(const std::string& path, bool makeFolders, int& error) {
  error = 0;
  if (TFd folder = FolderWithoutLinks(path); folder.Get() >= 0) {
    return folder;
  }
  if (makeFolders && WalkToFolder(path, TMissing::Pass, error).Get() < 0 && error != 0) {
    return TFd();
  }
  return WalkToFolder(path, makeFolders ? TMissing::Make : TMissing::Fail, error);
}

bool PutThereByAnotherUser(int folder, const struct stat& file) {
  struct stat info {};
  return (S_ISREG(file.st_mode) || S_ISFIFO(file.st_mode)) && ::fstat(folder, &info) == 0 &&
         (info.st_mode & S_ISVTX) != 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
         file.st_uid != ::geteuid() && file.st_uid != info.st_uid;
}

bool MayRenameOver(int folder, const struct stat& file) {
  struct stat info {};
  if (::fstat(folder, &info) != 0 || (info.st_mode & S_ISVTX) == 0) {
    return true;
  }
  const uid_t self = ::geteuid();
  if (file.st_uid == self || info.st_uid == self) {
    return true;
  }
  return HasCapability(CAP_FOWNER);
}

String PlaceFailureReason(int error) {
  if (error == kForeignLink) {
    return u"A link on the way belongs to another user.";
  }
  return SysErrorMessage(error);
}
