#include "platform/rtl/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileDescriptor.h"
#include "platform/rtl/FileOwnership.h"
#include "platform/rtl/OsPath.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SystemFiles.h"
#include "platform/rtl/TemporaryName.h"

namespace {

constexpr mode_t kNewFileMode = 0666;
constexpr std::u16string_view kOwnersRightsNotKeepable =
    u"The file belongs to another user, and this file system has no ACLs to keep that user's "
    u"rights.";
// Names taken by others are skipped; this many in a row mean something is wrong.
constexpr int kTemporaryNameTries = 100;

[[noreturn]] void CannotCreate(const String& fileName, const String& reason) {
  throw EFCreateError(u"Cannot create file \"%s\". %s", {fileName, reason});
}

[[noreturn]] void CannotCreate(const String& fileName, int error) {
  CannotCreate(fileName, PlaceFailureReason(error));
}

// The file that a write replaces, held open for its attributes.
struct TReplaced {
  struct stat Info {};
  TFd File;
};

// The regular file at the place, if any; a link there is replaced as a name, never followed. Raises
// for one that this process may not write, or may not open to read its attributes.
std::optional<TReplaced> FindReplaced(const TPlace& place, const String& fileName) {
  struct stat info {};
  const int folder = place.Folder.Get();
  const char* name = place.Name.c_str();
  if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  if (PutThereByAnotherUser(folder, info)) {
    CannotCreate(fileName, EACCES);
  }
  if (!MayRenameOver(folder, info)) {
    CannotCreate(fileName, EPERM);
  }
  if (::faccessat(folder, name, W_OK, AT_EACCESS) != 0) {
    CannotCreate(fileName, errno);
  }
  TReplaced replaced{info, OpenForAttributes(folder, name)};
  if (replaced.File.Get() < 0 || ::fstat(replaced.File.Get(), &replaced.Info) != 0) {
    CannotCreate(fileName, errno);
  }
  // What was looked at may have been swapped since: the open file is the one that counts.
  if (!S_ISREG(replaced.Info.st_mode)) {
    return std::nullopt;
  }
  // Refused before anything is made: a file of another owner's would take it from her.
  if (!OwnersRightsKeepable(replaced.File.Get())) {
    CannotCreate(fileName, String(kOwnersRightsNotKeepable));
  }
  return replaced;
}

// The new content until it takes the target's place: an open file without a name, or a hidden
// temporary. Whatever has not taken the place goes with this object.
class TPendingFile {
 public:
  enum class TWay { UnnamedWherePossible, HiddenTemporary };

  TPendingFile(const TPlace& place, const String& fileName, TWay way)
      : FPlace(place), FFileName(fileName), FReplaced(FindReplaced(place, fileName)) {
    Create(way);
  }
  TPendingFile(const TPendingFile&) = delete;
  TPendingFile& operator=(const TPendingFile&) = delete;
  ~TPendingFile() {
    if (FHandle >= 0) {
      SystemFiles().Close(FHandle);
    }
    if (!FTemporary.empty()) {
      SystemFiles().Unlink(Folder(), FTemporary.c_str());
    }
  }

  void Write(std::span<const uint8_t> bytes) {
    THandleStream(FHandle).WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }

  void Sync() {
    if (::fsync(FHandle) != 0) {
      throw EWriteError(String(kSWriteError));
    }
  }

  // Puts the file in the target's place, with what the file it replaces has. False, with nothing
  // named, only where the file has no name and cannot be given one.
  bool Publish() {
    if (!FNamed) {
      // Where nothing has the name, the file takes it at once; otherwise it is named beside it and
      // renamed over it.
      if (!FReplaced) {
        if (SystemFiles().Link(FHandle, Folder(), Name()) == 0) {
          CloseOrUndo(FPlace.Name);
          return true;
        }
        if (errno != EEXIST) {
          RaiseUnlessUnnameable();
          return false;
        }
      }
      // A file without a name takes the replaced one's attributes before anybody can open it.
      KeepReplacedAttributes(FHandle);
      if (!LinkToTemporary()) {
        return false;
      }
    }
    // The file's permissions may still have to follow the replaced one's after it is closed.
    const TFd attributes(FReplaced ? ::fcntl(FHandle, F_DUPFD_CLOEXEC, 0) : -1);
    CloseOrUndo(FTemporary);
    // Taken or checked as late as can be: a change that the replaced file's owner makes while the
    // bytes are written or closed holds from the moment the new file has the name.
    if (FNamed) {
      KeepReplacedAttributes(attributes.Get());
    } else {
      FollowPermissionsChangedMeanwhile(attributes.Get());
    }
    if (SystemFiles().Rename(Folder(), FTemporary.c_str(), Name()) != 0) {
      CannotCreate(FFileName, errno);
    }
    FTemporary.clear();
    FollowPermissionsChangedMeanwhile(attributes.Get());
    return true;
  }

 private:
  int Folder() const { return FPlace.Folder.Get(); }
  const char* Name() const { return FPlace.Name.c_str(); }

  // The mode the file is created with: the umask narrows it, and never widens it, at any moment.
  mode_t CreationMode() const { return FReplaced ? FReplaced->Info.st_mode & 0777 : kNewFileMode; }

  void Create(TWay way) {
    if (way == TWay::UnnamedWherePossible) {
      FHandle = SystemFiles().Open(Folder(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, CreationMode());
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
  }

  void CreateTemporary() {
    for (int tries = 0; tries < kTemporaryNameTries; ++tries) {
      std::string name = HiddenTemporaryName(FPlace.Name);
      // Never through a link or into a file that someone else put there. A named file that is to
      // be given to another owner or group is its creator's alone until it is: the creator's
      // group may not be the file's.
      FHandle = SystemFiles().Open(Folder(), name.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                   FReplaced ? CreationMode() & S_IRWXU : kNewFileMode);
      if (FHandle >= 0) {
        FTemporary = std::move(name);
        FNamed = true;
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
      std::string name = HiddenTemporaryName(FPlace.Name);
      if (SystemFiles().Link(FHandle, Folder(), name.c_str()) == 0) {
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

  // Gives the new file open at fd what the one it replaces has.
  void KeepReplacedAttributes(int fd) {
    if (!FReplaced) {
      return;
    }
    FKeptPermissions = PermissionsOf(FReplaced->File.Get());
    if (const int error = KeepAttributesOf(fd, FReplaced->File.Get(), FNamed); error != 0) {
      CannotCreate(FFileName, error);
    }
  }

  // The replaced file's owner may narrow who may open it while it is being replaced; the new file
  // then follows, so that nobody it just shut out opens the new content. Where it cannot, it is
  // left to its owner alone and the write fails.
  void FollowPermissionsChangedMeanwhile(int attributes) {
    if (attributes < 0 || PermissionsOf(FReplaced->File.Get()) == FKeptPermissions) {
      return;
    }
    FKeptPermissions = PermissionsOf(FReplaced->File.Get());
    if (const int error = KeepAttributesOf(attributes, FReplaced->File.Get(), true); error != 0) {
      struct stat now {};
      if (::fstat(attributes, &now) == 0) {
        SystemFiles().Fchmod(attributes, now.st_mode & S_IRWXU);
      }
      CannotCreate(FFileName, error);
    }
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
      SystemFiles().Unlink(Folder(), named.c_str());
      FTemporary.clear();
      throw;
    }
  }

  const TPlace& FPlace;
  String FFileName;
  std::optional<TReplaced> FReplaced;
  // What decided who may open the replaced file when the new one took its attributes.
  std::string FKeptPermissions;
  int FHandle = -1;
  // The hidden name the file has until it takes the target's place; empty while it has none.
  std::string FTemporary;
  // Made under that name, not without one.
  bool FNamed = false;
};

// Writes the bytes to a new file held the given way and puts it in the target's place; false, with
// nothing left, where it has no name and cannot be given one, which a hidden temporary always has.
bool Put(const TPlace& place, const String& fileName, TPendingFile::TWay way,
         std::span<const uint8_t> bytes, bool durable) {
  TPendingFile file(place, fileName, way);
  file.Write(bytes);
  if (durable) {
    file.Sync();
  }
  return file.Publish();
}

// A rename lasts only once the folder that holds the name is on the disk too.
void SyncFolder(const TPlace& place) {
  const TFd folder(::openat(place.Folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() >= 0) {
    ::fsync(folder.Get());
  }
}

}  // namespace

void PutWholeFile(const TPlace& place, const String& fileName, std::span<const uint8_t> bytes,
                  bool durable) {
  // A file without a name that cannot be named, as without /proc, is dropped and the bytes go to a
  // hidden temporary. Each write finds that out for itself, at the cost of a second copy there, so
  // that none depends on what an earlier one met.
  if (!Put(place, fileName, TPendingFile::TWay::UnnamedWherePossible, bytes, durable)) {
    Put(place, fileName, TPendingFile::TWay::HiddenTemporary, bytes, durable);
  }
  if (durable) {
    SyncFolder(place);
  }
}

void WriteWholeFile(const String& fileName, std::span<const uint8_t> bytes) {
  // The system would take the name as ending at a zero, and write another file.
  if (fileName.find(u'\0') != String::npos) {
    CannotCreate(fileName, EINVAL);
  }
  const TPlace place = FindPlace(ToOsPath(fileName), TLinkAtName::Replace, false);
  if (place.Error != 0) {
    CannotCreate(fileName, place.Error);
  }
  PutWholeFile(place, fileName, bytes, false);
}
