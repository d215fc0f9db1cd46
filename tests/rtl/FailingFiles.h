#pragma once
// The system's file calls with failures that a test chooses, as a full disk, a quota or a network
// file system gives them: a run of the calls of one kind fails with an error number. Every other
// call goes to the system's own. In place for the lifetime of the object.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/SystemFiles.h"

class TFailingFiles final : public TSystemFiles {
 public:
  enum class TCall {
    Open,
    Write,
    Stat,
    Fchown,
    Fchmod,
    SetAcl,
    SetAttribute,
    Link,
    HardLink,
    Close,
    Rename,
    Unlink
  };
  static constexpr int kEvery = INT_MAX;

  // Goes in front of the calls in use, which it passes the calls on to, and puts them back at its
  // end.
  TFailingFiles() : FSystem(SystemFiles()) { SetSystemFiles(this); }
  ~TFailingFiles() override { SetSystemFiles(&FSystem); }

  // count calls of this kind from the one numbered from (the first is 1) on fail with error. The
  // first failure chosen for a call applies.
  void Fail(TCall call, int error, int from = 1, int count = kEvery) {
    FFailures.push_back({call, error, from, count});
  }
  // As a file system that has no files without a name (EOPNOTSUPP), or a kernel that knows none
  // (EISDIR: it takes the request for one for a folder opened for writing).
  void WithoutUnnamedFiles(int error = EOPNOTSUPP) { FUnnamedError = error; }
  // As a system without /proc: files without a name are made, but cannot be named.
  void WithoutProc() { Fail(TCall::Link, ENOENT); }
  // As a file system that takes every change of owner or group and keeps none, as one mounted to
  // be quiet about them does: Fchown reports success and changes nothing.
  void DropChangesOfOwner() { FOwnersDropped = true; }
  // As a file system whose times have coarse steps and that gives the inode number of a file it
  // let go to the next one it makes: every Stat reports the device, inode, size and times of the
  // first file that a Stat reported, whatever file it is asked about and however it changed.
  void RepeatIdentities() { FRepeatIdentities = true; }
  // Room for this many more bytes: a write takes what still fits, and once nothing fits it fails
  // with ENOSPC, as on a disk that fills.
  void FillAfter(size_t room) { FRoom = room; }
  // Runs before every call, with the path it names (nullptr for one on a descriptor), the folder's
  // own path put before a name taken in a folder; the calls it makes itself go past this object.
  void BeforeEachCall(std::function<void(TCall, const char* path)> hook) {
    FBefore = std::move(hook);
  }
  int Calls(TCall call) const {
    const auto found = FCalls.find(call);
    return found == FCalls.end() ? 0 : found->second;
  }

  int Open(int folder, const char* name, int flags, mode_t mode) override {
    if (Failing(TCall::Open, folder, name)) {
      return -1;
    }
    if (FUnnamedError != 0 && (flags & O_TMPFILE) == O_TMPFILE) {
      errno = FUnnamedError;
      return -1;
    }
    return FSystem.Open(folder, name, flags, mode);
  }
  ssize_t Write(int fd, const void* buffer, size_t count) override {
    if (Failing(TCall::Write)) {
      return -1;
    }
    if (FRoom) {
      if (*FRoom == 0 && count > 0) {
        errno = ENOSPC;
        return -1;
      }
      count = std::min(count, *FRoom);
    }
    const ssize_t written = FSystem.Write(fd, buffer, count);
    if (FRoom && written > 0) {
      *FRoom -= static_cast<size_t>(written);
    }
    return written;
  }
  int Stat(int fd, struct stat* info) override {
    if (Failing(TCall::Stat) || FSystem.Stat(fd, info) != 0) {
      return -1;
    }
    if (FRepeatIdentities) {
      if (!FFirstIdentity) {
        FFirstIdentity = *info;
      }
      info->st_dev = FFirstIdentity->st_dev;
      info->st_ino = FFirstIdentity->st_ino;
      info->st_size = FFirstIdentity->st_size;
      info->st_mtim = FFirstIdentity->st_mtim;
      info->st_ctim = FFirstIdentity->st_ctim;
    }
    return 0;
  }
  int Fchown(int fd, uid_t owner, gid_t group) override {
    if (Failing(TCall::Fchown)) {
      return -1;
    }
    return FOwnersDropped ? 0 : FSystem.Fchown(fd, owner, group);
  }
  int Fchmod(int fd, mode_t mode) override {
    return Failing(TCall::Fchmod) ? -1 : FSystem.Fchmod(fd, mode);
  }
  int SetAcl(int fd, acl_t acl) override {
    return Failing(TCall::SetAcl) ? -1 : FSystem.SetAcl(fd, acl);
  }
  int SetAttribute(int fd, const char* name, const void* value, size_t size) override {
    return Failing(TCall::SetAttribute) ? -1 : FSystem.SetAttribute(fd, name, value, size);
  }
  int Link(int fd, int folder, const char* name) override {
    return Failing(TCall::Link, folder, name) ? -1 : FSystem.Link(fd, folder, name);
  }
  int HardLink(int folder, const char* existing, const char* name) override {
    return Failing(TCall::HardLink, folder, name) ? -1 : FSystem.HardLink(folder, existing, name);
  }
  // A close that fails has still released the descriptor, as the system's does.
  int Close(int fd) override {
    const bool failing = Failing(TCall::Close);
    const int error = errno;
    const int closed = FSystem.Close(fd);
    errno = error;
    return failing ? -1 : closed;
  }
  int Rename(int folder, const char* from, const char* to) override {
    return Failing(TCall::Rename, folder, to) ? -1 : FSystem.Rename(folder, from, to);
  }
  int Unlink(int folder, const char* name) override {
    return Failing(TCall::Unlink, folder, name) ? -1 : FSystem.Unlink(folder, name);
  }

 private:
  struct TFailure {
    TCall Call;
    int Error;
    int From;
    int Count;
  };

  // The path of name in folder, as the hook is given it.
  static std::string PathOf(int folder, const char* name) {
    if (folder == AT_FDCWD) {
      return name;
    }
    char buffer[PATH_MAX] = {};
    const std::string self = "/proc/self/fd/" + std::to_string(folder);
    const ssize_t length = ::readlink(self.c_str(), buffer, sizeof buffer - 1);
    return std::string(buffer, length > 0 ? static_cast<size_t>(length) : 0) + "/" + name;
  }

  bool Failing(TCall call, int folder = AT_FDCWD, const char* name = nullptr) {
    const int error = errno;
    if (FBefore) {
      SetSystemFiles(&FSystem);
      FBefore(call, name == nullptr ? nullptr : PathOf(folder, name).c_str());
      SetSystemFiles(this);
    }
    errno = error;
    const int number = ++FCalls[call];
    for (const TFailure& failure : FFailures) {
      if (failure.Call == call && number >= failure.From && number - failure.From < failure.Count) {
        errno = failure.Error;
        return true;
      }
    }
    return false;
  }

  TSystemFiles& FSystem;
  std::vector<TFailure> FFailures;
  std::map<TCall, int> FCalls;
  std::optional<size_t> FRoom;
  // The error of a request for a file without a name; 0 while such files are made.
  int FUnnamedError = 0;
  bool FOwnersDropped = false;
  bool FRepeatIdentities = false;
  std::optional<struct stat> FFirstIdentity;
  std::function<void(TCall, const char*)> FBefore;
};
