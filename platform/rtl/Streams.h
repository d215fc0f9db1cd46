#pragma once
// The platform's byte streams: a seekable stream base with exact reads and writes, in-memory
// streams over one contiguous buffer, and streams over file handles and named files.
#include <cstdint>

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Strings.h"

enum class TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream : public TObject {
 public:
  // One transfer of at most count bytes; the result is what was transferred (0 for count <= 0).
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  // By default found by seeking to the end and back.
  virtual int64_t Size();
  // By default a stream cannot be resized, and resizing does nothing.
  virtual void SetSize(int64_t newSize);

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

  // Exact transfers: raise EReadError "Stream read error" / EWriteError "Stream write error" when
  // the stream takes or gives fewer bytes.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Reads count bytes into the array from index offset on; the result is what was read.
  int64_t ReadBytes(TBytes& buffer, int64_t offset, int64_t count);

  // Copies count bytes from source's position; a count of 0 rewinds source and copies all of it.
  // Raises like ReadBuffer and WriteBuffer; the result is the number of bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// A stream over a buffer of known size; the base of the memory and resource streams.
class TCustomMemoryStream : public TStream {
 public:
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return FSize; }

  uint8_t* Memory() const noexcept { return FMemory; }
  int64_t MemorySize() const noexcept { return FSize; }
  void SaveToStream(TStream& stream);
  // Writes the whole content to the file with WriteWholeFile, and raises as that does.
  void SaveToFile(const String& fileName);

 protected:
  void SetPointer(uint8_t* memory, int64_t size);
  int64_t FPosition = 0;

 private:
  uint8_t* FMemory = nullptr;
  int64_t FSize = 0;
};

// A resizable stream over one contiguous buffer. Bytes added by growing read as zero. When the
// buffer moves or is released its old content is wiped first, since it may hold key material.
class TMemoryStream : public TCustomMemoryStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;

  int32_t Write(const void* buffer, int32_t count) override;
  // A position beyond the new size moves to the new end.
  void SetSize(int64_t newSize) override;
  void Clear() { SetSize(0); }

  void LoadFromStream(TStream& stream);
  void LoadFromFile(const String& fileName);

 private:
  void SetCapacity(int64_t capacity);
  int64_t FCapacity = 0;
};

// A memory stream whose content is handed over as a byte array.
class TBytesStream : public TMemoryStream {
 public:
  TBytesStream() = default;
  explicit TBytesStream(const TBytes& bytes);
  // The content, exactly Size() bytes.
  TBytes Bytes() const;
};

// Closes a file written through handle; raises EWriteError "Stream write error" when the closing
// fails, since file systems that write at closing report their failures there.
void CloseWrittenFile(int handle);

// A stream over an open file descriptor that it does not own.
class THandleStream : public TStream {
 public:
  explicit THandleStream(int handle) : FHandle(handle) {}

  // Reads until count bytes or the end of the input, so that fewer bytes mean the end, also from a
  // pipe. Raises EReadError "Stream read error" when the system fails the read.
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int Handle() const noexcept { return FHandle; }
  // Both handles lead to one file, by whatever names or links they were opened.
  bool IsSameFileAs(const THandleStream& other) const;

 protected:
  int FHandle;
};

// Open modes of the platform; the share flags are accepted and not enforced here.
inline constexpr uint16_t fmCreate = 0xFF00;
// Opens for reading and writing and keeps the content; a missing file is created empty.
inline constexpr uint16_t fmOpenOrCreate = 0xFE00;
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;

// A stream over a named file that it opens and closes. fmCreate creates or truncates and, like
// fmOpenOrCreate, raises EFCreateError "Cannot create file "%s". %s"; the open modes raise
// EFOpenError "Cannot open file "%s". %s" (the file name, then the system's reason).
class TFileStream : public THandleStream {
 public:
  TFileStream(const String& fileName, uint16_t mode);
  // Closes the file if Close has not: silently, as on the way out of a failure that is already
  // being reported.
  ~TFileStream() override;

  // Closes the file; a writer calls it once all is written. File systems that write at closing
  // (a quota, a network file system) report their failures there: raises EWriteError "Stream
  // write error" then. The stream reads and writes nothing afterwards.
  void Close();

  const String& FileName() const noexcept { return FFileName; }

 private:
  String FFileName;
};
