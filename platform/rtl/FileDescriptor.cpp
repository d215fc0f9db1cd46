/*
 * Closes the held descriptor when it is replaced or destroyed; Release hands it out and leaves -1,
 * which no later close touches.
 */
#include "platform/rtl/FileDescriptor.h"

#include <unistd.h>

TFd& TFd::operator=(TFd&& other) noexcept {
  if (this != &other) {
    if (FFd >= 0) {
      ::close(FFd);
    }
    FFd = other.Release();
  }
  return *this;
}

TFd::~TFd() {
  if (FFd >= 0) {
    ::close(FFd);
  }
}

int TFd::Release() noexcept {
  const int fd = FFd;
  FFd = -1;
  return fd;
}

bool TFd::Close() {
  return ::close(Release()) == 0;
}
