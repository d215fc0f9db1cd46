#include "platform/win/RegistryHive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileDescriptor.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/OsPath.h"
#include "platform/rtl/SystemFiles.h"
#include "platform/win/RegistryFile.h"
#include "platform/win/RegistryText.h"

TRegistryHive::TRegistryHive(String rootName, String fileName, bool readOnly)
    : FRootName(std::move(rootName)),
      FFileName(std::move(fileName)),
      FOsFileName(ToOsPath(FFileName)),
      FReadOnly(readOnly),
      FTree(FRootName) {}

void TRegistryHive::CannotRead(int error) const {
  throw ERegistryException(u"Cannot read registry file \"%s\". %s",
                           {FFileName, SysErrorMessage(error)});
}

const TRegKeyNode& TRegistryHive::Tree() {
  // The hive is read where a save would write it, never through a link that a save refuses.
  Refresh(HivePlace(FOsFileName, false));
  return FTree;
}

void TRegistryHive::Refresh(const TPlace& place) {
  // A pipe at the hive's name must not hold the reader up until someone writes into it. The links
  // were followed before: a link at the file's name now was put there since.
  const TFd fd(place.Error != 0 ? -1
                                : ::openat(place.Folder.Get(), place.Name.c_str(),
                                           O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (fd.Get() < 0) {
    const int error = place.Error != 0 ? place.Error : errno;
    if (error != ENOENT && error != EACCES) {
      CannotRead(error);
    }
    // A file that this process may not read has no key it could open, and is never written over.
    FUnreadable = error == EACCES;
    FTree = TRegKeyNode(FRootName);
    FBytes.reset();
    return;
  }
  FUnreadable = false;
  struct stat info {};
  if (SystemFiles().Stat(fd.Get(), &info) != 0) {
    CannotRead(errno);
  }
  if (!S_ISREG(info.st_mode)) {
    throw ERegistryException(u"Registry file \"%s\" is not a regular file", {FFileName});
  }
  TBytes bytes;
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      CannotRead(errno);
    }
    if (n == 0) {
      break;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  if (FBytes == bytes) {
    return;
  }
  FTree = ParseRegistryText(bytes, FRootName, FFileName);
  FBytes = std::move(bytes);
}

bool TRegistryHive::Writable() const {
  return !FReadOnly && !FUnreadable && MayReplace(HivePlace(FOsFileName, false));
}

bool TRegistryHive::Modify(const std::function<bool(TRegKeyNode& tree)>& change) {
  // A hive that is a link is replaced where the link leads, and the link stays; the folder it
  // leads into is made as the hive's own would be.
  if (!Writable()) {
    return false;
  }
  const TPlace place = HivePlace(FOsFileName, true);
  if (place.Error != 0) {
    return false;
  }
  const THiveLock lock(place);
  if (!lock.Held()) {
    return false;
  }
  // Under the lock the file is what the last writer left; the change is made to that.
  Refresh(place);
  if (FUnreadable) {
    return false;
  }
  TRegKeyNode tree = FTree;
  if (!change(tree)) {
    return true;
  }
  TBytes bytes = WriteRegistryText(tree, FRootName);
  if (!ReplaceFile(place, bytes)) {
    return false;
  }
  // What the file holds now need not be parsed again while it holds it.
  FTree = std::move(tree);
  FBytes = std::move(bytes);
  return true;
}
