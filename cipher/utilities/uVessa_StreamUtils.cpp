#include "cipher/utilities/uVessa_StreamUtils.h"

#include <algorithm>
#include <cstring>

#include "cipher/utilities/uVessa_AnsiBytes.h"
#include "cipher/utilities/uVessa_Random.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Memory.h"

namespace {

constexpr std::u16string_view kBase64Alphabet =
    u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kBase64Pad = '=';

size_t ContentSize(const TMemoryStream* stream) {
  return stream == nullptr ? 0 : static_cast<size_t>(stream->MemorySize());
}

// dest[i] = a[i] ^ b[i] for i < n. dest may be a or b. Whole 16-byte pieces are read and written
// in one piece each, so that a block just written as a whole, or read as a whole next, does not
// stall the processor on a mix of access widths; the 0 to 15 bytes left go one at a time.
void XorBytes(uint8_t* dest, const uint8_t* a, const uint8_t* b, size_t n) {
  constexpr size_t kPiece = 16;
  size_t i = 0;
  for (; i + kPiece <= n; i += kPiece) {
    uint8_t x[kPiece];
    uint8_t y[kPiece];
    std::memcpy(x, a + i, kPiece);
    std::memcpy(y, b + i, kPiece);
    for (size_t k = 0; k < kPiece; ++k) {
      x[k] ^= y[k];
    }
    std::memcpy(dest + i, x, kPiece);
  }
  for (; i < n; ++i) {
    dest[i] = a[i] ^ b[i];
  }
}

}  // namespace

void WipeMemory(void* address, int64_t count) {
  if (count > 0) {
    SecureZero(address, static_cast<size_t>(count));
  }
}

void ZeroStream(TMemoryStream* stream) {
  if (stream != nullptr) {
    WipeMemory(stream->Memory(), stream->MemorySize());
  }
}

void WipeStream(TMemoryStream* stream) {
  if (stream != nullptr && stream->MemorySize() > 0) {
    ZeroStream(stream);
    stream->SetSize(0);
  }
}

void FillRandom(TMemoryStream* stream) {
  if (stream != nullptr && stream->MemorySize() > 0) {
    TRandomStream::Instance().ReadBuffer(stream->Memory(), stream->MemorySize());
  }
}

std::unique_ptr<TMemoryStream> DuplicateStream(TMemoryStream* source) {
  auto copy = std::make_unique<TMemoryStream>();
  if (ContentSize(source) > 0) {
    CopyStreamContent(*source, *copy);
    copy->SetPosition(source->Position());
  }
  return copy;
}

void CopyStreamContent(const TMemoryStream& source, TMemoryStream& dest) {
  const int64_t size = source.MemorySize();
  // A chaining value takes a block of its own length at every step.
  if (dest.MemorySize() != size) {
    dest.SetSize(size);
  }
  if (size > 0) {
    std::memmove(dest.Memory(), source.Memory(), static_cast<size_t>(size));
  }
}

void XorInto(TMemoryStream* dest, TMemoryStream* source) {
  const size_t n = std::min(ContentSize(dest), ContentSize(source));
  if (n > 0) {
    XorBytes(dest->Memory(), dest->Memory(), source->Memory(), n);
  }
}

void XorStreams(TMemoryStream* dest, TMemoryStream* first, TMemoryStream* second) {
  const size_t n = std::min({ContentSize(dest), ContentSize(first), ContentSize(second)});
  if (n > 0) {
    XorBytes(dest->Memory(), first->Memory(), second->Memory(), n);
  }
}

bool SameStreamContent(const TMemoryStream& a, const TMemoryStream& b) {
  const int64_t size = a.MemorySize();
  return size == b.MemorySize() &&
         (size == 0 || std::memcmp(a.Memory(), b.Memory(), static_cast<size_t>(size)) == 0);
}

void StreamToBytes(TStream& stream, TBytes& bytes) {
  bytes.resize(static_cast<size_t>(stream.Size()));
  stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void BytesToStream(const TBytes& bytes, TStream& stream) {
  if (!bytes.empty()) {
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
}

int64_t FileSizeOf(const String& fileName) {
  return RegularFileSize(fileName);
}

void EncodeBase64Stream(TStream& source, const TBytes& alphabet, TBytes& output) {
  const TBytes symbols = alphabet.empty() ? ToAnsiBytes(kBase64Alphabet) : alphabet;
  output.assign(static_cast<size_t>((source.Size() + 2) / 3 * 4), 0);
  source.SetPosition(0);
  size_t at = 0;
  // The output was sized from the source's size; a source that yields more stops at its end.
  while (at < output.size()) {
    uint8_t group[3] = {0, 0, 0};
    const int32_t got = source.Read(group, 3);
    if (got <= 0) {
      break;
    }
    uint32_t bits = (uint32_t{group[0]} << 16) | (uint32_t{group[1]} << 8) | group[2];
    for (int32_t k = 0; k <= got; ++k) {
      output[at++] = symbols[(bits >> 18) & 63];
      bits <<= 6;
    }
    for (int32_t k = got; k < 3; ++k) {
      output[at++] = kBase64Pad;
    }
    if (got < 3) {
      break;
    }
  }
}

TBase64DecodeTable Base64DecodeTable;

namespace {
// Module initialisation: the table is ready before main() and before any decoding.
[[maybe_unused]] const bool kBase64TableBuilt = (BuildBase64Table(), true);
}  // namespace

void BuildBase64Table() {
  Base64DecodeTable.fill(255);
  const TBytes symbols = ToAnsiBytes(kBase64Alphabet);
  for (size_t i = 0; i < symbols.size(); ++i) {
    Base64DecodeTable[symbols[i]] = static_cast<uint8_t>(i);
  }
}

void DecodeBase64Bytes(const TBytes& text, TStream& output, const TBase64DecodeTable& table) {
  const size_t groups = text.size() / 4;
  TBytes plain(groups * 3);
  size_t count = 0;
  for (size_t g = 0; g < groups; ++g) {
    const uint8_t* c = text.data() + 4 * g;
    // The place of the group's first pad, 4 when it has none; only the bytes before it are looked
    // up.
    const size_t pad = c[0] == kBase64Pad   ? 0
                       : c[1] == kBase64Pad ? 1
                       : c[2] == kBase64Pad ? 2
                       : c[3] == kBase64Pad ? 3
                                            : 4;
    const uint32_t values[4] = {pad > 0 ? table[c[0]] : 0u, pad > 1 ? table[c[1]] : 0u,
                                pad > 2 ? table[c[2]] : 0u, pad > 3 ? table[c[3]] : 0u};
    // All three bytes go in; the count keeps those of them that stand: a pad in place 4 (none),
    // 3, or 1-2 leaves 3, 2, 1 or no bytes of the group. Group g starts at most at 3g, so the
    // three always fit.
    plain[count] = static_cast<uint8_t>(values[0] * 4 + values[1] / 16);
    plain[count + 1] = static_cast<uint8_t>(values[1] * 16 + values[2] / 4);
    plain[count + 2] = static_cast<uint8_t>(values[2] * 64 + values[3]);
    count += pad == 0 ? 0 : pad - 1;
  }
  if (count > 0) {
    output.WriteBuffer(plain.data(), static_cast<int64_t>(count));
  }
}

// --- TDesalinationWriteStream ------------------------------------------------------------------

int32_t TDesalinationWriteStream::Read(void*, int32_t) {
  return 0;
}

int32_t TDesalinationWriteStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) {
    return 0;
  }
  const int32_t drop = std::clamp(FSaltVolume, 0, count);
  FSaltVolume -= drop;
  int32_t written = drop;
  if (count > drop && FFreshwaterStream != nullptr) {
    written += FFreshwaterStream->Write(static_cast<const uint8_t*>(buffer) + drop, count - drop);
  }
  return written;
}

int64_t TDesalinationWriteStream::Seek(int64_t offset, TSeekOrigin origin) {
  return FFreshwaterStream == nullptr ? 0 : FFreshwaterStream->Seek(offset, origin);
}
