#pragma once
// The file system's calls through which files are created and written. They sit behind one small
// interface, chosen in one place, so that tests can make any of them fail the way a full disk, a
// quota or a network file system does. Names are taken in a folder held open (or AT_FDCWD), so
// that a writer works in the very folder it checked, whatever is renamed on the way meanwhile.
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

class TSystemFiles {
 public:
  TSystemFiles() = default;
  TSystemFiles(const TSystemFiles&) = delete;
  TSystemFiles& operator=(const TSystemFiles&) = delete;
  virtual ~TSystemFiles() = default;

  // As the system calls of the same names (openat, renameat, unlinkat): -1 with errno set on
  // failure.
  virtual int Open(int folder, const char* name, int flags, mode_t mode) = 0;
  virtual ssize_t Write(int fd, const void* buffer, size_t count) = 0;
  // As fstat: what the file open at fd is, and its identity (device, inode, size, times).
  virtual int Stat(int fd, struct stat* info) = 0;
  virtual int Fchown(int fd, uid_t owner, gid_t group) = 0;
  virtual int Fchmod(int fd, mode_t mode) = 0;
  // Gives the open file fd its access ACL, as acl_set_fd does.
  virtual int SetAcl(int fd, acl_t acl) = 0;
  // Sets an extended attribute of the open file fd, as fsetxattr does.
  virtual int SetAttribute(int fd, const char* name, const void* value, size_t size) = 0;
  // Gives the open file fd, made without a name (O_TMPFILE), the name in folder; fails with EEXIST
  // when something, a link too, has that name, and with ENOENT where /proc, through which it is
  // named, is missing.
  virtual int Link(int fd, int folder, const char* name) = 0;
  // Gives the file named existing in folder the further name there, never following a link at
  // existing; fails with EEXIST when something has that name.
  virtual int HardLink(int folder, const char* existing, const char* name) = 0;
  virtual int Close(int fd) = 0;
  virtual int Rename(int folder, const char* from, const char* to) = 0;
  virtual int Unlink(int folder, const char* name) = 0;
};

// Whether an Open with O_TMPFILE failed with error because there are no files without a name: a
// kernel that knows none takes the flags for a folder opened for writing (EISDIR), and a file
// system that has none refuses them (EOPNOTSUPP).
bool UnnamedFilesUnsupported(int error);

// The calls in use: the system's unless a test put its own in place.
TSystemFiles& SystemFiles();
// nullptr returns to the system's calls. The caller keeps ownership.
void SetSystemFiles(TSystemFiles* files);
