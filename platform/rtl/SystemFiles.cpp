/*
 * Gives the operating system's side of TSystemFiles: each method passes its arguments straight to
 * the matching system call and returns that call's result, which is -1 with errno set on failure.
 * SystemFiles and SetSystemFiles both go through TChosenFiles, which pairs the interface with this
 * implementation.
 */
#include "platform/rtl/SystemFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/rtl/ChosenService.h"

namespace {

class TOperatingSystemFiles final : public TSystemFiles {
 public:
  int Open(int folder, const char* name, int flags, mode_t mode) override {
    // The mode counts only where flags create a file, as O_CREAT or O_TMPFILE do.
    return ::openat(folder, name, flags, mode);
  }
  ssize_t Write(int fd, const void* buffer, size_t count) override {
    return ::write(fd, buffer, count);
  }
  int Stat(int fd, struct stat* info) override { return ::fstat(fd, info); }
  int Fchown(int fd, uid_t owner, gid_t group) override { return ::fchown(fd, owner, group); }
  int Fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
  int SetAcl(int fd, acl_t acl) override { return ::acl_set_fd(fd, acl); }
  int SetAttribute(int fd, const char* name, const void* value, size_t size) override {
    // Flags 0 either creates the attribute or replaces its value.
    return ::fsetxattr(fd, name, value, size, 0);
  }
  int Link(int fd, int folder, const char* name) override {
    // Naming a file through its descriptor directly takes a privilege; its entry in /proc does
    // not.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // AT_SYMLINK_FOLLOW makes linkat take the file that the entry stands for, not the entry
    // itself; fd 7 becomes "/proc/self/fd/7".
    return ::linkat(AT_FDCWD, self.c_str(), folder, name, AT_SYMLINK_FOLLOW);
  }
  int HardLink(int folder, const char* existing, const char* name) override {
    return ::linkat(folder, existing, folder, name, 0);
  }
  int Close(int fd) override { return ::close(fd); }
  int Rename(int folder, const char* from, const char* to) override {
    // Both names are taken in the same folder.
    return ::renameat(folder, from, folder, to);
  }
  // Flags 0 removes only a name that is not a folder.
  int Unlink(int folder, const char* name) override { return ::unlinkat(folder, name, 0); }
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
