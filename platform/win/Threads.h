#pragma once
// Starting threads of the process's own: the system's way, unless a test put its own in place to
// make starting one fail as it does when the system's resources run out.
#include <functional>
#include <thread>

class TThreads {
 public:
  TThreads() = default;
  TThreads(const TThreads&) = delete;
  TThreads& operator=(const TThreads&) = delete;
  virtual ~TThreads() = default;

  // Runs work on a new thread. Raises std::system_error when no thread can be had.
  virtual std::thread Start(std::function<void()> work) = 0;
};

// The threads in use: the system's unless a test put its own in place.
TThreads& Threads();
// nullptr returns to the system's threads. The caller keeps ownership.
void SetThreads(TThreads* threads);
