/*
 * Computes SHA-1 digests. TSHA1 hands out a fresh TSHA1_Hasher for each message. The caller feeds
 * it whole 64-byte blocks through Update, then the leftover bytes through End_Hash. End_Hash
 * appends the pad and the 64-bit bit count, runs the resulting blocks back through Update and
 * writes the five state words. H and FCount are shared by Update and End_Hash, and Burn wipes
 * both.
 */
#include "cipher/hashes/uVessa_SHA1.h"

#include <bit>
#include <cstring>

#include "cipher/utilities/uVessa_AnsiBytes.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Memory.h"

namespace {

constexpr THashFacts kSHA1Facts = {
    {u"TSHA1",
     u"SHA-1",
     u"native.hash.SHA-1",
     {afCryptographicallyWeak, afOpenSourceSoftware},
     u"https://csrc.nist.gov/publications/detail/fips/180/1/archive/1995-04-17",
     u"SHA1"},
    160,
    512};

constexpr int32_t kBlockBytes = 64;

// The closing pad: 0x80, then zeros.
constexpr uint8_t kPadBlock[kBlockBytes] = {0x80};

// SHA-1 reads and writes its words most significant byte first.
uint32_t BigEndian32(uint32_t value) {
  // Swaps bytes only on little-endian hosts; on big-endian ones the value already has the wanted
  // order.
  return std::endian::native == std::endian::little ? ByteSwap32(value) : value;
}

int64_t BigEndian64(int64_t value) {
  return std::endian::native == std::endian::little ? ByteSwap64(value) : value;
}

// The bit count runs modulo 2^64.
int64_t AddBits(int64_t count, int64_t bits) {
  // Adds as unsigned, so the count wraps instead of overflowing a signed integer, which would be
  // undefined.
  return static_cast<int64_t>(static_cast<uint64_t>(count) + static_cast<uint64_t>(bits));
}

}  // namespace

uint32_t ByteSwap32(uint32_t Value) {
  // Moves byte 3 to byte 0, byte 2 to byte 1 and so on: 0x11223344 becomes 0x44332211.
  return (Value >> 24) | ((Value >> 8) & 0x0000FF00u) | ((Value << 8) & 0x00FF0000u) |
         (Value << 24);
}

int64_t ByteSwap64(int64_t Value) {
  const auto bits = static_cast<uint64_t>(Value);
  const uint64_t low = ByteSwap32(static_cast<uint32_t>(bits));
  const uint64_t high = ByteSwap32(static_cast<uint32_t>(bits >> 32));
  return static_cast<int64_t>((low << 32) | high);
}

uint32_t RotateLeft1(uint32_t Value) {
  return std::rotl(Value, 1);
}

// --- TSHA1 -------------------------------------------------------------------------------------

TSHA1::TSHA1() : TStockHash(kSHA1Facts) {}

IntfPtr<IHasher> TSHA1::MakeHasher(IInterface*) {
  return IntfPtr<IHasher>(new TSHA1_Hasher);
}

// --- TSHA1_Hasher ------------------------------------------------------------------------------

TSHA1_Hasher::TSHA1_Hasher() : H{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u} {}

void TSHA1_Hasher::Update(TMemoryStream* Source) {
  Assert(Source != nullptr && Source->MemorySize() == kBlockBytes,
         u"TSHA1_Hasher.Update - Wrong block size.");
  // Counts the whole block. The Update calls made by End_Hash add to it as well, but only after
  // End_Hash has taken the length.
  FCount = AddBits(FCount, 512);

  uint32_t W[80];
  // The 64 bytes become 16 words, and each word is then read most significant byte first.
  std::memcpy(W, Source->Memory(), kBlockBytes);
  for (int t = 0; t < 16; ++t) {
    W[t] = BigEndian32(W[t]);
  }
  for (int t = 16; t < 80; ++t) {
    W[t] = RotateLeft1(W[t - 3] ^ W[t - 8] ^ W[t - 14] ^ W[t - 16]);
  }

  uint32_t a = H[0];
  uint32_t b = H[1];
  uint32_t c = H[2];
  uint32_t d = H[3];
  uint32_t e = H[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t f;
    uint32_t k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    // All additions wrap modulo 2^32 as unsigned arithmetic.
    const uint32_t temp = std::rotl(a, 5) + f + e + W[t] + k;
    e = d;
    d = c;
    c = std::rotl(b, 30);
    b = a;
    a = temp;
  }
  // Adds the block's result to the running state, which chains one block to the next.
  H[0] += a;
  H[1] += b;
  H[2] += c;
  H[3] += d;
  H[4] += e;
  // The schedule is the message itself: a password, when the codec hashes one.
  SecureZero(W, sizeof W);
}

void TSHA1_Hasher::End_Hash(TMemoryStream* PartBlock, TStream* Digest) {
  // A null block gives -1, so the assertion fails before anything dereferences the block.
  const int64_t n = PartBlock != nullptr ? PartBlock->Position() : -1;
  // Also refuses a position beyond the stream's end, which would read past its memory.
  Assert(n >= 0 && n <= kBlockBytes && n <= PartBlock->MemorySize(),
         u"TSHA1_Hasher.End_Hash - Wrong block size.");
  FCount = AddBits(FCount, 8 * n);

  // Never 0: the pad byte 0x80 is always written, and the tail is one or two blocks.
  const int64_t pad = kBlockBytes - ((n + 8) % kBlockBytes);
  // The length must be taken here, before the tail runs through Update, which adds 512 for each
  // block. With n = 56, pad is 64, the tail is 128 bytes and makes two blocks. With n = 55, pad is
  // 1 and the tail is one block.
  int64_t length = BigEndian64(FCount);
  {
    // Both streams wipe their memory when freed, also when an exception passes.
    TMemoryStream tail;
    tail.WriteBuffer(PartBlock->Memory(), n);
    tail.WriteBuffer(kPadBlock, pad);
    tail.WriteBuffer(&length, sizeof length);
    TMemoryStream block;
    block.SetSize(kBlockBytes);
    // The tail is 64 or 128 bytes, so this runs Update once or twice, each time on a 64-byte copy
    // as Update requires.
    for (int64_t offset = 0; offset < tail.Size(); offset += kBlockBytes) {
      std::memcpy(block.Memory(), tail.Memory() + offset, kBlockBytes);
      Update(&block);
    }
  }

  Digest->SetPosition(0);
  uint32_t word = 0;
  // Each state word goes out most significant byte first, 20 bytes in all.
  for (const uint32_t h : H) {
    word = BigEndian32(h);
    Digest->WriteBuffer(&word, sizeof word);
  }
  Digest->SetPosition(0);
  // Wipes the local copies of the bit count and of the last digest word.
  SecureZero(&length, sizeof length);
  SecureZero(&word, sizeof word);
}

void TSHA1_Hasher::Burn() {
  SecureZero(H, sizeof H);
  SecureZero(&FCount, sizeof FCount);
}

TBytes TSHA1_Hasher::SelfTest_Source() {
  // The message is 56 bytes, so with n = 56 in End_Hash it takes the two-block tail.
  return ToAnsiBytes(u"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
}

TBytes TSHA1_Hasher::SelfTest_ReferenceHashValue() {
  return ToAnsiBytes(u"84983E44 1C3BD26E BAAE4AA1 F95129E5 E54670F1");
}
