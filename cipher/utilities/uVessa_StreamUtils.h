#pragma once
// Routines on memory streams, byte arrays and raw memory shared by the cipher classes: burning
// secrets, copying, XOR, random fill; Base64 for the text form of ciphertext; and a write filter
// that swallows leading bytes.
//
// A routine that takes a TMemoryStream* treats nil as an empty stream; the ones that take a
// reference require a stream.
#include <array>
#include <cstdint>
#include <memory>

#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

// Zeroes count bytes at address (nothing for count <= 0), in a way the optimiser cannot drop.
void WipeMemory(void* address, int64_t count);

// Zeroes the content; size and position stay.
void ZeroStream(TMemoryStream* stream);
// Zeroes the content, then empties the stream.
void WipeStream(TMemoryStream* stream);
// Fills the whole content from the process-wide random source; size and position stay.
void FillRandom(TMemoryStream* stream);

// A new stream with the same content, and the same position when it is not empty.
std::unique_ptr<TMemoryStream> DuplicateStream(TMemoryStream* source);
// The destination takes the source's size and content.
void CopyStreamContent(const TMemoryStream& source, TMemoryStream& dest);
// dest[i] ^= source[i] over the smaller of the two sizes; sizes and positions stay.
void XorInto(TMemoryStream* dest, TMemoryStream* source);
// dest[i] = first[i] ^ second[i] over the smallest of the three sizes.
void XorStreams(TMemoryStream* dest, TMemoryStream* first, TMemoryStream* second);
bool SameStreamContent(const TMemoryStream& a, const TMemoryStream& b);

// bytes := as many bytes as the stream's size, read from its current position; raises
// EReadError when fewer are there.
void StreamToBytes(TStream& stream, TBytes& bytes);
// Writes all bytes at the stream's position; raises EWriteError on a short write.
void BytesToStream(const TBytes& bytes, TStream& stream);
// The size of the named file; 0 when it is missing or cannot be read, and for anything but a
// regular file, which is not opened (RegularFileSize). Never raises.
int64_t FileSizeOf(const String& fileName);

// Base64 (RFC 4648) with "=" padding and no line breaks. The output holds the alphabet's bytes;
// an empty alphabet means the standard one, a given one needs at least 64 entries. The source is
// read from its start to its end.
void EncodeBase64Stream(TStream& source, const TBytes& alphabet, TBytes& output);

// Alphabet byte -> value 0..63; 255 for every other byte.
using TBase64DecodeTable = std::array<uint8_t, 256>;
// The standard table, built before any other code of the program runs.
extern TBase64DecodeTable Base64DecodeTable;
void BuildBase64Table();

// A tolerant decoder that never fails: the text is taken in whole groups of four bytes (1 to 3
// trailing bytes are ignored, nothing is skipped), a "=" ends its own group only, and a byte
// outside the alphabet enters the arithmetic with the value 255. The output is written at the
// stream's position.
void DecodeBase64Bytes(const TBytes& text, TStream& output,
                       const TBase64DecodeTable& table = Base64DecodeTable);

// A write-only filter: drops the first SaltVolume bytes written to it, however the writes are
// cut, and passes the rest on to FreshwaterStream (not owned; nil discards them). Swallowed bytes
// count as written.
class TDesalinationWriteStream : public TStream {
 public:
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // Forwarded to the freshwater stream; 0 without one.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return 0; }

  TStream* FreshwaterStream() const noexcept { return FFreshwaterStream; }
  void SetFreshwaterStream(TStream* stream) noexcept { FFreshwaterStream = stream; }
  int32_t SaltVolume() const noexcept { return FSaltVolume; }
  void SetSaltVolume(int32_t volume) noexcept { FSaltVolume = volume; }

 private:
  TStream* FFreshwaterStream = nullptr;
  int32_t FSaltVolume = 0;
};
