// SHA-1: the FIPS 180 examples from the vector file, every length from 0 to 300 against OpenSSL,
// the pad boundaries straight through a hasher, the consistency checks, the byte-order routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "HashTestSupport.h"
#include "cipher/hashes/uVessa_Hash.h"
#include "cipher/hashes/uVessa_SHA1.h"
#include "platform/rtl/Exceptions.h"

namespace {

using hashtest::DigestOf;
using hashtest::OracleSha1;
using hashtest::RandomBytes;

// Repeat back-to-back copies of In must hash to Out.
struct TSha1Vector {
  TBytes In;
  int64_t Repeat = 1;
  TBytes Out;
};

// Each two-digit pair becomes one byte, so "a9ff" gives {0xA9, 0xFF}; an odd length throws before
// any parsing.
TBytes ParseHex(const std::string& hex) {
  if (hex.size() % 2 != 0) {
    throw std::runtime_error("odd hex length: " + hex);
  }
  TBytes bytes(hex.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  }
  return bytes;
}

// The [SHA-1] section: "In = hex", an optional "Repeat = count", then "Out = hex" closes a vector.
std::vector<TSha1Vector> ReadSha1Vectors() {
  // The directory macro and the file name are adjacent string literals, so they join into one path
  // at compile time.
  std::ifstream file(HALCYON_VECTORS_DIR "/sha1_fips180.txt");
  if (!file) {
    throw std::runtime_error("cannot open sha1_fips180.txt");
  }
  std::vector<TSha1Vector> vectors;
  TSha1Vector current;
  // Only lines under a header that starts with "[SHA-1]" are read; any other header turns reading
  // off again.
  bool inSection = false;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    if (line[0] == '[') {
      inSection = line.rfind("[SHA-1]", 0) == 0;
      continue;
    }
    if (!inSection) {
      continue;
    }
    std::istringstream fields(line);
    std::string name;
    std::string equals;
    std::string value;
    // Fields split on whitespace, so a line needs spaces around "=", as in "In = 61"; otherwise
    // equals is not "=" and the line throws.
    fields >> name >> equals >> value;
    if (equals != "=") {
      throw std::runtime_error("malformed line: " + line);
    }
    if (name == "In") {
      // A new In resets Repeat to 1 and clears Out, so a Repeat line must follow its In line to
      // take effect.
      current = TSha1Vector{ParseHex(value), 1, {}};
    } else if (name == "Repeat") {
      current.Repeat = std::stoll(value);
    } else if (name == "Out") {
      current.Out = ParseHex(value);
      // Out closes the vector; an In never followed by Out is never returned.
      vectors.push_back(current);
    } else {
      throw std::runtime_error("unknown field: " + line);
    }
  }
  return vectors;
}

TEST(SHA1, FipsExamplesThroughTheDriver) {
  const auto vectors = ReadSha1Vectors();
  ASSERT_EQ(vectors.size(), 3u);
  TSimpleHash hash;
  hash.SetHashAlgorithm(new TSHA1);
  for (const auto& v : vectors) {
    // Piece by piece, as the vector states it...
    hash.Begin_Hash();
    for (int64_t i = 0; i < v.Repeat; ++i) {
      hash.UpdateMemory(v.In.data(), static_cast<int32_t>(v.In.size()));
    }
    hash.End_Hash();
    EXPECT_EQ(DigestOf(hash), v.Out) << "repeat " << v.Repeat;

    // ...and as one stream.
    TBytesStream whole;
    for (int64_t i = 0; i < v.Repeat; ++i) {
      whole.WriteBuffer(v.In.data(), static_cast<int64_t>(v.In.size()));
    }
    // The same TSimpleHash is reused across vectors and across both ways of feeding it, so each
    // digest must not depend on earlier runs.
    hash.DigestStream(&whole);
    EXPECT_EQ(DigestOf(hash), v.Out) << "repeat " << v.Repeat;
  }
}

TEST(SHA1, MatchesOpenSslForEveryLengthAndAnyCut) {
  // A fixed seed makes every message and every cut the same on each run.
  std::mt19937 rng(180);
  TSimpleHash hash;
  hash.SetHashAlgorithm(new TSHA1);
  for (size_t n = 0; n <= 300; ++n) {
    const TBytes message = RandomBytes(rng, n);
    hash.Begin_Hash();
    size_t at = 0;
    while (at < n) {
      // Empty pieces included.
      const size_t piece = std::uniform_int_distribution<size_t>(0, n - at)(rng);
      hash.UpdateMemory(message.data() + at, static_cast<int32_t>(piece));
      at += piece;
    }
    hash.End_Hash();
    ASSERT_EQ(DigestOf(hash), OracleSha1(message)) << "length " << n;
  }
}

// The message straight through a hasher: whole blocks to Update, the last tail bytes (0 to 64)
// to End_Hash.
TBytes HashDirect(const TBytes& message, size_t tail) {
  const IntfPtr<IHasher> hasher(new TSHA1_Hasher);
  TMemoryStream block;
  block.SetSize(64);
  size_t at = 0;
  // The loop assumes message.size() - tail is a multiple of 64. For length 130 and tail 2, blocks
  // go at 0 and 64, then the check 128 + 2 < 130 fails and bytes 128..129 become the tail. For
  // length 64 and tail 64 no block goes to Update.
  for (; at + tail < message.size(); at += 64) {
    std::memcpy(block.Memory(), message.data() + at, 64);
    hasher->Update(&block);
  }
  TMemoryStream part;
  part.SetSize(64);
  std::copy_n(message.begin() + static_cast<ptrdiff_t>(at), tail, part.Memory());
  // The position says how many of the 64 bytes in part are message bytes; the rest are left unset.
  part.SetPosition(static_cast<int64_t>(tail));
  // Any stream takes the digest, from position 0 whatever its position was.
  TBytesStream digest(TBytes(25, 0xEE));
  digest.SetPosition(3);
  hasher->End_Hash(&part, &digest);
  EXPECT_EQ(digest.Position(), 0);
  TBytes result = digest.Bytes();
  EXPECT_EQ(TBytes(result.begin() + 20, result.end()), TBytes(5, 0xEE));
  result.resize(20);
  return result;
}

TEST(SHA1, PadBoundaries) {
  struct TCase {
    size_t Length;
    size_t Tail;
  };
  // One tail block up to 55 bytes, two from 56; a full block given as the tail is hashed as one.
  const TCase cases[] = {{0, 0},    {55, 55}, {56, 56},      {63, 63},
                         {64, 64},  {64, 0},  {64 + 55, 55}, {64 + 56, 56},
                         {128, 64}, {128, 0}, {130, 2},      {64 * 5 + 60, 60}};
  std::mt19937 rng(55);
  for (const auto& c : cases) {
    const TBytes message = RandomBytes(rng, c.Length);
    EXPECT_EQ(HashDirect(message, c.Tail), OracleSha1(message))
        << "length " << c.Length << ", tail " << c.Tail;
  }
}

// The action must throw EAssertionFailed; any other exception escapes. The text must start with
// the message and " (", then contain the file and a line number greater than 0 that ends with ')'.
void ExpectAssertion(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    // Reached only when the action threw nothing.
    FAIL() << "no assertion: " << message;
  } catch (const EAssertionFailed& e) {
    // The message, then where the check stands: " (<path>uVessa_SHA1.cpp, line N)".
    const std::string text = e.what();
    EXPECT_EQ(text.rfind(message + " (", 0), 0u) << text;
    const auto at = text.find("uVessa_SHA1.cpp, line ");
    ASSERT_NE(at, std::string::npos) << text;
    // 22 is the length of "uVessa_SHA1.cpp, line ", so the substring starts at the number; stoi
    // reads its digits and stops at the ')'.
    const std::string line = text.substr(at + 22);
    EXPECT_GT(std::stoi(line), 0) << text;
    EXPECT_EQ(line.back(), ')') << text;
  }
}

TEST(SHA1, UpdateTakesExactlyOneBlock) {
  // Sizes just around 64, plus empty and double, all of which must be refused.
  for (const int64_t size : {0, 63, 65, 128}) {
    const IntfPtr<IHasher> hasher(new TSHA1_Hasher);
    TMemoryStream block;
    block.SetSize(size);
    ExpectAssertion([&] { hasher->Update(&block); }, "TSHA1_Hasher.Update - Wrong block size.");
  }
}

TEST(SHA1, EndHashTakesAtMostOneBlockOfValidBytes) {
  struct TCase {
    int64_t Size;
    int64_t Position;
  };
  // Past 64 bytes, past the stream's end, before its start.
  for (const TCase c : {TCase{65, 65}, TCase{10, 20}, TCase{64, -1}}) {
    const IntfPtr<IHasher> hasher(new TSHA1_Hasher);
    TMemoryStream part;
    part.SetSize(c.Size);
    part.SetPosition(c.Position);
    TMemoryStream digest;
    ExpectAssertion([&] { hasher->End_Hash(&part, &digest); },
                    "TSHA1_Hasher.End_Hash - Wrong block size.");
  }
}

TEST(SHA1, BurnLeavesZerosNotTheInitialValues) {
  // Burned fresh or burned after two blocks: the same state, which is not the initial one.
  const auto finishBurned = [](int blocks) {
    const IntfPtr<IHasher> hasher(new TSHA1_Hasher);
    TMemoryStream block;
    block.SetSize(64);
    std::memset(block.Memory(), 0x5A, 64);
    for (int i = 0; i < blocks; ++i) {
      hasher->Update(&block);
    }
    hasher->Burn();
    TMemoryStream part;
    part.SetSize(64);
    TMemoryStream digest;
    hasher->End_Hash(&part, &digest);
    return TBytes(digest.Memory(), digest.Memory() + digest.MemorySize());
  };
  const TBytes fresh = finishBurned(0);
  EXPECT_EQ(fresh, finishBurned(2));
  EXPECT_NE(fresh, OracleSha1({}));
}

TEST(SHA1, SelfTestPairHashesToItsReference) {
  const IntfPtr<IHasher> hasher(new TSHA1_Hasher);
  const TBytes source = hasher->SelfTest_Source();
  // 56 bytes is the first length that needs two tail blocks, going by the pad cases above.
  EXPECT_EQ(source.size(), 56u);
  TSimpleHash hash;
  hash.SetHashAlgorithm(new TSHA1);
  hash.Begin_Hash();
  hash.UpdateMemory(source.data(), static_cast<int32_t>(source.size()));
  hash.End_Hash();
  // Digits are uppercase, and spaces are stripped from the reference, so the stored reference must
  // be uppercase hex to match.
  std::string hex;
  for (const uint8_t b : DigestOf(hash)) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  std::string reference;
  for (const uint8_t b : hasher->SelfTest_ReferenceHashValue()) {
    if (b != ' ') {
      reference += static_cast<char>(b);
    }
  }
  EXPECT_EQ(hex, reference);
}

TEST(SHA1, ByteOrderRoutines) {
  // Byte order reverses, so the top byte 0x01 ends up lowest.
  EXPECT_EQ(ByteSwap32(0x01020304u), 0x04030201u);
  EXPECT_EQ(ByteSwap32(0xFF000080u), 0x800000FFu);
  EXPECT_EQ(ByteSwap64(0x0102030405060708), 0x0807060504030201);
  EXPECT_EQ(ByteSwap64(static_cast<int64_t>(0x80000000000000FFull)),
            static_cast<int64_t>(0xFF00000000000080ull));
  EXPECT_EQ(ByteSwap64(static_cast<int64_t>(0x00000000DEADBEEFull)),
            static_cast<int64_t>(uint64_t{ByteSwap32(0xDEADBEEFu)} << 32));
  // The top bit wraps round to bit 0 while bit 0 moves to bit 1, so 0x80000001 becomes 0x00000003.
  EXPECT_EQ(RotateLeft1(0x80000001u), 0x00000003u);
  EXPECT_EQ(RotateLeft1(0x40000000u), 0x80000000u);
}

}  // namespace
