#include "platform/rtl/FileOwnership.h"

#include <sys/stat.h>

#include "platform/rtl/SystemFiles.h"

bool GiveOwnerAndGroup(int fd, uid_t owner, gid_t group) {
  struct stat now {};
  const bool known = ::fstat(fd, &now) == 0;
  if (known && now.st_uid == owner && now.st_gid == group) {
    return true;
  }
  if (SystemFiles().Fchown(fd, owner, group) != 0 && (!known || now.st_gid != group)) {
    SystemFiles().Fchown(fd, static_cast<uid_t>(-1), group);
  }
  return ::fstat(fd, &now) == 0 && now.st_gid == group;
}

mode_t ModeForGroup(mode_t mode, bool groupKept) {
  if (groupKept) {
    return mode;
  }
  const mode_t everyone = mode & (mode >> 3) & S_IRWXO;
  return (mode & ~(S_IRWXG | S_IRWXO)) | (everyone << 3) | everyone;
}
