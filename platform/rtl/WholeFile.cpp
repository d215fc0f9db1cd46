#include "platform/rtl/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileOwnership.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/OsPath.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SystemFiles.h"

namespace {

constexpr mode_t kNewFileMode = 0666;
// A temporary's name keeps at most this much of the target's, so that it stays within the
// system's limit on a name; it is cut before a character, never inside one, for file systems
// that take only UTF-8 names.
constexpr size_t kTemporaryNameHead = 64;
// Names taken by others are skipped; this many in a row mean something is wrong.
constexpr int kTemporaryNameTries = 100;

[[noreturn]] void CannotCreate(const String& fileName, int error) {
  throw EFCreateError(u"Cannot create file \"%s\". %s", {fileName, SysErrorMessage(error)});
}

// A hidden name beside the target that no other writer, in this process or another, chooses: the
// process id and a count keep them apart.
std::string TemporaryName(const std::string& target) {
  static std::atomic<unsigned> count{0};
  const size_t slash = target.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  size_t head = std::min(kTemporaryNameHead, target.size() - start);
  // A name that is no UTF-8 may hold no byte that starts a character: then nothing of it is kept.
  while (head > 0 && start + head < target.size() && (target[start + head] & 0xC0) == 0x80) {
    --head;
  }
  return target.substr(0, start) + "." + target.substr(start, head) + ".~" +
         std::to_string(::getpid()) + "-" + std::to_string(count++);
}

// The new content until it takes the target's place: an open file without a name, or a hidden
// temporary. Whatever has not taken the place goes with this object.
class TPendingFile {
 public:
  enum class TWay { UnnamedWherePossible, HiddenTemporary };

  TPendingFile(const String& fileName, std::string target, TWay way)
      : FFileName(fileName), FTarget(std::move(target)) {
    struct stat info {};
    // Only a plain file is replaced as a file; a link is replaced as a name, never followed.
    if (::lstat(FTarget.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      FKept = TKept{info.st_mode & 0777, info.st_uid, info.st_gid};
      if (::faccessat(AT_FDCWD, FTarget.c_str(), W_OK, AT_EACCESS) != 0) {
        CannotCreate(FFileName, errno);
      }
    }
    Create(way);
  }
  TPendingFile(const TPendingFile&) = delete;
  TPendingFile& operator=(const TPendingFile&) = delete;
  ~TPendingFile() {
    if (FHandle >= 0) {
      SystemFiles().Close(FHandle);
    }
    if (!FTemporary.empty()) {
      SystemFiles().Unlink(FTemporary.c_str());
    }
  }

  void Write(std::span<const uint8_t> bytes) {
    THandleStream(FHandle).WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }

  // Puts the file in the target's place. False, with nothing named, only where the file has no
  // name and cannot be given one.
  bool Publish() {
    if (FTemporary.empty()) {
      // Where nothing has the name, the file takes it at once; otherwise it is named beside it and
      // renamed over it.
      if (!FKept) {
        if (SystemFiles().Link(FHandle, FTarget.c_str()) == 0) {
          CloseOrUndo(FTarget);
          return true;
        }
        if (errno != EEXIST) {
          RaiseUnlessUnnameable();
          return false;
        }
      }
      if (!LinkToTemporary()) {
        return false;
      }
    }
    CloseOrUndo(FTemporary);
    if (SystemFiles().Rename(FTemporary.c_str(), FTarget.c_str()) != 0) {
      CannotCreate(FFileName, errno);
    }
    FTemporary.clear();
    return true;
  }

 private:
  // The mode the file is created with: the umask narrows it, and never widens it, at any moment.
  mode_t CreationMode() const { return FKept ? FKept->Mode : kNewFileMode; }

  void Create(TWay way) {
    if (way == TWay::UnnamedWherePossible) {
      FHandle = SystemFiles().Open(OsDirectoryOf(FTarget).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC,
                                   CreationMode());
      if (FHandle < 0 && UnnamedFilesUnsupported(errno)) {
        way = TWay::HiddenTemporary;
      }
    }
    if (way == TWay::HiddenTemporary) {
      CreateTemporary();
    }
    if (FHandle < 0) {
      CannotCreate(FFileName, errno);
    }
    if (FKept) {
      KeepOwnerAndMode();
    }
  }

  // A replaced file keeps its owner, where this process may give it away, else at least its
  // group, which a member of it may give, so that the owner and the group keep the access they
  // had; and its permissions, which the umask may have narrowed. A file system that keeps neither
  // refuses the changes, or drops them, and the file keeps this process as its owner and the
  // narrower mode. Each change writes the file's metadata, so only what the new file lacks is
  // changed.
  void KeepOwnerAndMode() {
    const bool groupKept = GiveOwnerAndGroup(FHandle, FKept->Owner, FKept->Group);
    const mode_t mode = ModeForGroup(FKept->Mode, groupKept);
    struct stat now {};
    if (::fstat(FHandle, &now) != 0 || (now.st_mode & 0777) != mode) {
      SystemFiles().Fchmod(FHandle, mode);
    }
  }

  void CreateTemporary() {
    for (int tries = 0; tries < kTemporaryNameTries; ++tries) {
      std::string name = TemporaryName(FTarget);
      // Never through a link or into a file that someone else put there. A named file that is to
      // be given to another owner or group is its creator's alone until it is: the creator's
      // group may not be the file's.
      FHandle =
          SystemFiles().Open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             FKept ? FKept->Mode & S_IRWXU : kNewFileMode);
      if (FHandle >= 0) {
        FTemporary = std::move(name);
        return;
      }
      if (errno != EEXIST) {
        return;
      }
    }
  }

  // False where the file cannot be named at all.
  bool LinkToTemporary() {
    for (int tries = 0; tries < kTemporaryNameTries; ++tries) {
      std::string name = TemporaryName(FTarget);
      if (SystemFiles().Link(FHandle, name.c_str()) == 0) {
        FTemporary = std::move(name);
        return true;
      }
      if (errno != EEXIST) {
        break;
      }
    }
    RaiseUnlessUnnameable();
    return false;
  }

  // After a failed link of the file without a name, which takes its name through its entry in
  // /proc: ENOENT says that /proc is missing, or else the folder, which the hidden temporary then
  // finds missing too. Any other reason is the write's.
  void RaiseUnlessUnnameable() const {
    if (errno != ENOENT) {
      CannotCreate(FFileName, errno);
    }
  }

  // File systems that write at closing report their failures there; the file that was given a
  // name for it then goes.
  void CloseOrUndo(const std::string& named) {
    const int handle = FHandle;
    FHandle = -1;
    try {
      CloseWrittenFile(handle);
    } catch (const EWriteError&) {
      SystemFiles().Unlink(named.c_str());
      FTemporary.clear();
      throw;
    }
  }

  // What a replaced file keeps.
  struct TKept {
    mode_t Mode;
    uid_t Owner;
    gid_t Group;
  };

  String FFileName;
  std::string FTarget;
  std::optional<TKept> FKept;
  int FHandle = -1;
  // The hidden name the file has until it takes the target's place; empty while it has none.
  std::string FTemporary;
};

// Writes the bytes to a new file held the given way and puts it in the target's place; false, with
// nothing left, where it has no name and cannot be given one, which a hidden temporary always has.
bool Put(const String& fileName, const std::string& target, TPendingFile::TWay way,
         std::span<const uint8_t> bytes) {
  TPendingFile file(fileName, target, way);
  file.Write(bytes);
  return file.Publish();
}

}  // namespace

void WriteWholeFile(const String& fileName, std::span<const uint8_t> bytes) {
  // The system would take the name as ending at a zero, and write another file.
  if (fileName.find(u'\0') != String::npos) {
    CannotCreate(fileName, EINVAL);
  }
  const std::string target = ToOsPath(fileName);
  // A file without a name that cannot be named, as without /proc, is dropped and the bytes go to a
  // hidden temporary. Each write finds that out for itself, at the cost of a second copy there, so
  // that none depends on what an earlier one met.
  if (!Put(fileName, target, TPendingFile::TWay::UnnamedWherePossible, bytes)) {
    Put(fileName, target, TPendingFile::TWay::HiddenTemporary, bytes);
  }
}
