#pragma once
// The system's file calls with failures that a test chooses, as a full disk, a quota or a network
// file system gives them: from a given call of one kind on, that kind fails with an error number.
// Every other call goes to the system's own. In place for the lifetime of the object.
#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>

#include "platform/rtl/SystemFiles.h"

class TFailingFiles final : public TSystemFiles {
 public:
  enum class TCall { Open, Write, Close };

  TFailingFiles() : FSystem(SystemFiles()) { SetSystemFiles(this); }
  ~TFailingFiles() override { SetSystemFiles(nullptr); }

  // The call of this kind numbered from (the first is 1) and every later one fail with error.
  void Fail(TCall call, int error, int from = 1) { FFailures[call] = {error, from}; }
  // Room for this many more bytes: a write takes what still fits, and once nothing fits it fails
  // with ENOSPC, as on a disk that fills.
  void FillAfter(size_t room) { FRoom = room; }
  int Calls(TCall call) const {
    const auto found = FCalls.find(call);
    return found == FCalls.end() ? 0 : found->second;
  }

  int Open(const char* path, int flags, mode_t mode) override {
    return Failing(TCall::Open) ? -1 : FSystem.Open(path, flags, mode);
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
  // A close that fails has still released the descriptor, as the system's does.
  int Close(int fd) override {
    const int closed = FSystem.Close(fd);
    return Failing(TCall::Close) ? -1 : closed;
  }

 private:
  struct TFailure {
    int Error;
    int From;
  };

  bool Failing(TCall call) {
    const int number = ++FCalls[call];
    const auto failure = FFailures.find(call);
    if (failure == FFailures.end() || number < failure->second.From) {
      return false;
    }
    errno = failure->second.Error;
    return true;
  }

  TSystemFiles& FSystem;
  std::map<TCall, TFailure> FFailures;
  std::map<TCall, int> FCalls;
  std::optional<size_t> FRoom;
};
