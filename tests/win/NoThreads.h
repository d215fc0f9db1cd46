#pragma once
// Threads that cannot be had, as when the system's resources run out; in place while it lives.
#include <sys/wait.h>

#include <cerrno>
#include <system_error>

#include "platform/win/Threads.h"

class TNoThreads final : public TThreads {
 public:
  TNoThreads() { SetThreads(this); }
  ~TNoThreads() override { SetThreads(nullptr); }

  std::thread Start(std::function<void()>) override {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
};

// Whether this process has no child at all, running or ended and not yet waited for.
inline bool HasNoChild() {
  return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}
