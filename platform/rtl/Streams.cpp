#include "platform/rtl/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Memory.h"
#include "platform/rtl/OsPath.h"
#include "platform/rtl/SystemFiles.h"
#include "platform/rtl/TrustedPath.h"
#include "platform/rtl/WholeFile.h"

namespace {

constexpr int64_t kMaxTransfer = std::numeric_limits<int32_t>::max();
constexpr int64_t kCopyChunk = 64 * 1024;
// Growth of a memory stream by writing: at least this much, doubling below kDoubleBelow.
constexpr int64_t kMinWriteCapacity = 256;
constexpr int64_t kDoubleBelow = 1024 * 1024;

int32_t ClampCount(int64_t count) {
  return static_cast<int32_t>(std::min(count, kMaxTransfer));
}

}  // namespace

// --- TStream -----------------------------------------------------------------------------------

int64_t TStream::Size() {
  const int64_t position = Seek(0, TSeekOrigin::soCurrent);
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    const int32_t got = Read(out, ClampCount(count));
    if (got <= 0) {
      throw EReadError(String(kSReadError));
    }
    out += got;
    count -= got;
  }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const int32_t put = Write(in, ClampCount(count));
    if (put <= 0) {
      throw EWriteError(String(kSWriteError));
    }
    in += put;
    count -= put;
  }
}

int64_t TStream::ReadBytes(TBytes& buffer, int64_t offset, int64_t count) {
  if (offset < 0 || count <= 0 || offset > static_cast<int64_t>(buffer.size())) {
    return 0;
  }
  count = std::min<int64_t>(count, static_cast<int64_t>(buffer.size()) - offset);
  return Read(buffer.data() + offset, ClampCount(count));
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  const int64_t total = count;
  uint8_t chunk[kCopyChunk];
  // Only the part of the chunk that a transfer can have filled is wiped, also when one fails.
  struct TWipe {
    uint8_t* Bytes;
    int64_t Count;
    ~TWipe() { SecureZero(Bytes, static_cast<size_t>(std::max<int64_t>(Count, 0))); }
  } const wipe{chunk, std::min(count, kCopyChunk)};
  while (count > 0) {
    const int64_t n = std::min(count, kCopyChunk);
    source.ReadBuffer(chunk, n);
    WriteBuffer(chunk, n);
    count -= n;
  }
  return total;
}

// --- TCustomMemoryStream -----------------------------------------------------------------------

int32_t TCustomMemoryStream::Read(void* buffer, int32_t count) {
  // A position before the start (a seek may put it there) reads nothing, like one past the end.
  if (count <= 0 || FPosition < 0 || FPosition >= FSize) {
    return 0;
  }
  const int64_t n = std::min<int64_t>(count, FSize - FPosition);
  std::memcpy(buffer, FMemory + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return static_cast<int32_t>(n);
}

int32_t TCustomMemoryStream::Write(const void*, int32_t) {
  return 0;
}

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning:
      FPosition = offset;
      break;
    case TSeekOrigin::soCurrent:
      FPosition += offset;
      break;
    case TSeekOrigin::soEnd:
      FPosition = FSize + offset;
      break;
  }
  return FPosition;
}

void TCustomMemoryStream::SaveToStream(TStream& stream) {
  stream.WriteBuffer(FMemory, FSize);
}

void TCustomMemoryStream::SaveToFile(const String& fileName) {
  WriteWholeFile(fileName, std::span<const uint8_t>(FMemory, static_cast<size_t>(FSize)));
}

void TCustomMemoryStream::SetPointer(uint8_t* memory, int64_t size) {
  FMemory = memory;
  FSize = size;
}

// --- TMemoryStream -----------------------------------------------------------------------------

TMemoryStream::~TMemoryStream() {
  SetCapacity(0);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0 || FPosition < 0) {
    return 0;
  }
  const int64_t end = FPosition + count;
  if (end > Size()) {
    if (end > FCapacity) {
      // Streams written a block at a time would otherwise move many times while small; large
      // ones grow by a quarter to keep the slack small.
      const int64_t grown = FCapacity < kDoubleBelow ? 2 * FCapacity : FCapacity + FCapacity / 4;
      SetCapacity(std::max({end, grown, kMinWriteCapacity}));
    }
    SetPointer(Memory(), end);
  }
  std::memcpy(Memory() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

void TMemoryStream::SetSize(int64_t newSize) {
  newSize = std::max<int64_t>(newSize, 0);
  const int64_t oldSize = Size();
  if (newSize > FCapacity) {
    SetCapacity(newSize);
  }
  if (newSize < oldSize) {
    // Bytes cut off now must read as zero if the stream grows again.
    std::memset(Memory() + newSize, 0, static_cast<size_t>(oldSize - newSize));
  }
  SetPointer(Memory(), newSize);
  if (FPosition > newSize) {
    FPosition = newSize;
  }
}

void TMemoryStream::SetCapacity(int64_t capacity) {
  uint8_t* old = Memory();
  uint8_t* fresh = nullptr;
  if (capacity > 0) {
    fresh = new uint8_t[static_cast<size_t>(capacity)]();
    if (old != nullptr) {
      std::memcpy(fresh, old, static_cast<size_t>(std::min(Size(), capacity)));
    }
  }
  if (old != nullptr) {
    SecureZero(old, static_cast<size_t>(FCapacity));
    delete[] old;
  }
  FCapacity = capacity;
  SetPointer(fresh, std::min(Size(), capacity));
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  const int64_t count = stream.Size();
  SetSize(count);
  if (count > 0) {
    stream.ReadBuffer(Memory(), count);
  }
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const String& fileName) {
  TFileStream file(fileName, fmOpenRead);
  LoadFromStream(file);
}

// --- TBytesStream ------------------------------------------------------------------------------

TBytesStream::TBytesStream(const TBytes& bytes) {
  if (!bytes.empty()) {
    WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  SetPosition(0);
}

TBytes TBytesStream::Bytes() const {
  return TBytes(Memory(), Memory() + MemorySize());
}

// --- THandleStream -----------------------------------------------------------------------------

void CloseWrittenFile(int handle) {
  if (SystemFiles().Close(handle) != 0) {
    throw EWriteError(String(kSWriteError));
  }
}

int32_t THandleStream::Read(void* buffer, int32_t count) {
  auto* const out = static_cast<uint8_t*>(buffer);
  int32_t total = 0;
  // A pipe hands over what its writer has written so far: only a read that finds nothing more is
  // the end, since readers take fewer bytes than they asked for as the end of the input.
  while (total < count) {
    const ssize_t got = ::read(FHandle, out + total, static_cast<size_t>(count - total));
    if (got == 0) {
      break;
    }
    if (got > 0) {
      total += static_cast<int32_t>(got);
    } else if (errno != EINTR) {
      // A failing disk or network file system is no end of the input either.
      throw EReadError(String(kSReadError));
    }
  }
  return total;
}

int32_t THandleStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) {
    return 0;
  }
  ssize_t put;
  do {
    put = SystemFiles().Write(FHandle, buffer, static_cast<size_t>(count));
  } while (put < 0 && errno == EINTR);
  return put < 0 ? 0 : static_cast<int32_t>(put);
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  return ::lseek(FHandle, offset, kWhence[static_cast<int>(origin)]);
}

void THandleStream::SetSize(int64_t newSize) {
  Seek(newSize, TSeekOrigin::soBeginning);
  if (::ftruncate(FHandle, newSize) != 0) {
    throw EStreamError(u"Cannot set the size of the stream. " + SysErrorMessage(errno));
  }
}

bool THandleStream::IsSameFileAs(const THandleStream& other) const {
  struct stat mine {};
  struct stat theirs {};
  return ::fstat(FHandle, &mine) == 0 && ::fstat(other.FHandle, &theirs) == 0 &&
         mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

// --- TFileStream -------------------------------------------------------------------------------

namespace {

// The modes that may create the file fill the high byte, so they combine with the share flags.
uint16_t CreatingMode(uint16_t mode) {
  return mode & 0xFF00;
}

bool IsCreateMode(uint16_t mode) {
  return CreatingMode(mode) == fmCreate || CreatingMode(mode) == fmOpenOrCreate;
}

int OpenFlags(uint16_t mode) {
  // fmCreate cuts the file once it is known to be the writer's to fill (OpenAtPlace).
  if (IsCreateMode(mode)) {
    return O_CREAT | O_RDWR;
  }
  switch (mode & 0x0003) {
    case fmOpenWrite:
      return O_WRONLY;
    case fmOpenReadWrite:
      return O_RDWR;
    default:
      return O_RDONLY;
  }
}

// Opens the file at the place for a writer, never through a link; -1 with errno set when it cannot.
int OpenAtPlace(const TPlace& place, uint16_t mode) {
  const int fd = SystemFiles().Open(place.Folder.Get(), place.Name.c_str(),
                                    OpenFlags(mode) | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    return -1;
  }
  struct stat info {};
  int error = ::fstat(fd, &info) != 0                           ? errno
              : PutThereByAnotherUser(place.Folder.Get(), info) ? EACCES
                                                                : 0;
  if (error == 0 && CreatingMode(mode) == fmCreate && S_ISREG(info.st_mode) &&
      ::ftruncate(fd, 0) != 0) {
    error = errno;
  }
  if (error != 0) {
    SystemFiles().Close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// A file that the stream may create is a writer's: it is reached only through links of this user
// or root (TrustedPath.h). errno tells why it cannot be opened, or kForeignLink.
int OpenNamedFile(const String& fileName, uint16_t mode) {
  const std::string path = ToOsPath(fileName);
  if (!IsCreateMode(mode)) {
    return SystemFiles().Open(AT_FDCWD, path.c_str(), OpenFlags(mode) | O_CLOEXEC, 0);
  }
  // A link that another process puts at the name once it was found free is found in its turn, as
  // if it had been there, and followed only where links are.
  for (int turn = 0; turn < 3; ++turn) {
    const TPlace place = FindPlace(path, TLinkAtName::Follow, false);
    if (place.Error != 0) {
      errno = place.Error;
      return -1;
    }
    const int fd = OpenAtPlace(place, mode);
    if (fd >= 0 || errno != ELOOP) {
      return fd;
    }
  }
  return -1;
}

}  // namespace

TFileStream::TFileStream(const String& fileName, uint16_t mode)
    : THandleStream(OpenNamedFile(fileName, mode)), FFileName(fileName) {
  if (FHandle >= 0 && !IsCreateMode(mode)) {
    // A folder opens on this system but is no file to read or write.
    struct stat info {};
    if (::fstat(FHandle, &info) == 0 && S_ISDIR(info.st_mode)) {
      SystemFiles().Close(FHandle);
      FHandle = -1;
      errno = EISDIR;
    }
  }
  if (FHandle < 0) {
    const String reason = PlaceFailureReason(errno);
    if (IsCreateMode(mode)) {
      throw EFCreateError(u"Cannot create file \"%s\". %s", {fileName, reason});
    }
    throw EFOpenError(u"Cannot open file \"%s\". %s", {fileName, reason});
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) {
    SystemFiles().Close(FHandle);
  }
}

void TFileStream::Close() {
  const int handle = FHandle;
  FHandle = -1;
  if (handle >= 0) {
    CloseWrittenFile(handle);
  }
}
