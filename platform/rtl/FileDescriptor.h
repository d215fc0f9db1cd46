#pragma once
// A file descriptor closed when it goes out of scope.

class TFd {
 public:
  explicit TFd(int fd = -1) : FFd(fd) {}
  TFd(TFd&& other) noexcept : FFd(other.Release()) {}
  TFd& operator=(TFd&& other) noexcept;
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd();
  int Get() const noexcept { return FFd; }
  // Closes now and answers whether closing succeeded, as a write must know.
  bool Close();
  // Hands the descriptor over without closing it.
  int Release() noexcept;

 private:
  int FFd;
};
