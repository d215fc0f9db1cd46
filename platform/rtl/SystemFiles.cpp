#include "platform/rtl/SystemFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/rtl/ChosenService.h"

namespace {

class TOperatingSystemFiles final : public TSystemFiles {
 public:
  int Open(const char* path, int flags, mode_t mode) override { return ::open(path, flags, mode); }
  ssize_t Write(int fd, const void* buffer, size_t count) override {
    return ::write(fd, buffer, count);
  }
  int Fchown(int fd, uid_t owner, gid_t group) override { return ::fchown(fd, owner, group); }
  int Fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
  int Link(int fd, const char* path) override {
    // Naming a file through its descriptor directly takes a privilege; its entry in /proc does
    // not.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW);
  }
  int HardLink(const char* existing, const char* path) override { return ::link(existing, path); }
  int Close(int fd) override { return ::close(fd); }
  int Rename(const char* from, const char* to) override { return ::rename(from, to); }
  int Unlink(const char* path) override { return ::unlink(path); }
};

using TChosenFiles = TChosenService<TSystemFiles, TOperatingSystemFiles>;

}  // namespace

bool UnnamedFilesUnsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR;
}

TSystemFiles& SystemFiles() {
  return TChosenFiles::InUse();
}

void SetSystemFiles(TSystemFiles* files) {
  TChosenFiles::Choose(files);
}
