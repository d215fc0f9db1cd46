/*
 * Checks the stream utilities' Base64 encoder and table-driven decoder. Encode and Decode wrap
 * them with byte streams: EncodeBase64Stream turns a whole source stream into a byte buffer, and
 * DecodeBase64Bytes writes into an output stream at its position through a 256-entry decode table.
 * A case table pins the decoder's tolerance rules. OpenSSL's EVP_EncodeBlock is an independent
 * reference for the standard alphabet, and round trips confirm that decoding undoes encoding.
 */
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "cipher/utilities/uVessa_StreamUtils.h"

namespace {

TBytes AsBytes(std::string_view text) {
  return TBytes(text.begin(), text.end());
}

std::string AsText(const TBytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// An empty alphabet selects the standard one, as the OpenSSL comparison below confirms.
TBytes Encode(const TBytes& plain, const TBytes& alphabet = {}) {
  TBytesStream source(plain);
  TBytes out;
  EncodeBase64Stream(source, alphabet, out);
  return out;
}

TBytes Decode(const TBytes& text, const TBase64DecodeTable& table = Base64DecodeTable) {
  TBytesStream out;
  DecodeBase64Bytes(text, out, table);
  return out.Bytes();
}

struct DecodeCase {
  const char* text;
  TBytes plain;
};

TEST(Base64Decode, TolerantRules) {
  // A non-alphabet byte decodes as 255 and is shifted like a digit, keeping the low 8 bits. Q=16,
  // U=20, 255, D=3 give 16<<2|20>>4 = 0x41, (20&15)<<4|255>>2 = 0x7F and (255&3)<<6|3 = 0xC3. A
  // line break works the same way: the second group becomes newline,Q,U,J and yields 0xFD, 0x05,
  // 0x09, and the final D is dropped.
  const DecodeCase cases[] = {
      {"QUJD", {0x41, 0x42, 0x43}},                          // one full group
      {"QUI=", {0x41, 0x42}},                                // pad as 4th byte
      {"QQ==", {0x41}},                                      // pad as 3rd byte
      {"QQ", {}},                                            // shorter than one group
      {"QUJDRA", {0x41, 0x42, 0x43}},                        // trailing bytes ignored
      {"QQ==QUJD", {0x41, 0x41, 0x42, 0x43}},                // a pad ends only its own group
      {"QU!D", {0x41, 0x7F, 0xC3}},                          // "!" counts as 255
      {"====", {}},                                          // pad as 1st byte
      {"QQ=A", {0x41}},                                      // bytes after a pad are ignored
      {"Q===", {}},                                          // pad as 2nd byte
      {"", {}},                                              //
      {"QUJD\nQUJD", {0x41, 0x42, 0x43, 0xFD, 0x05, 0x09}},  // a line break shifts the groups
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(AsBytes(c.text)), c.plain) << c.text;
  }
}

// Decoding overwrites from the current position instead of appending. The two bytes replace 2 and
// 3, the trailing 4 survives, and the position ends just after them.
TEST(Base64Decode, WritesAtTheOutputPosition) {
  TBytesStream out(TBytes{1, 2, 3, 4});
  out.SetPosition(1);
  DecodeBase64Bytes(AsBytes("QUI="), out);
  EXPECT_EQ(out.Bytes(), (TBytes{1, 0x41, 0x42, 4}));
  EXPECT_EQ(out.Position(), 3);
}

TEST(Base64Decode, StandardTable) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Every byte outside the 64-character alphabet, '=' included, maps to 255.
  for (int b = 0; b < 256; ++b) {
    const auto at = alphabet.find(static_cast<char>(b));
    const int expected = at == std::string::npos ? 255 : static_cast<int>(at);
    EXPECT_EQ(Base64DecodeTable[b], expected) << b;
  }
}

TEST(Base64Decode, GivenTable) {
  TBase64DecodeTable urlSafe = Base64DecodeTable;
  // Only the table changes: '-' and '_' take the values of '+' and '/', so both texts decode to
  // the same three bytes.
  urlSafe['-'] = 62;
  urlSafe['_'] = 63;
  EXPECT_EQ(Decode(AsBytes("-_-_"), urlSafe), (TBytes{0xFB, 0xFF, 0xBF}));
  EXPECT_EQ(Decode(AsBytes("+/+/")), (TBytes{0xFB, 0xFF, 0xBF}));
}

TEST(Base64Encode, PadsShortGroups) {
  EXPECT_EQ(Encode({}), TBytes{});
  EXPECT_EQ(AsText(Encode({'A'})), "QQ==");
  EXPECT_EQ(AsText(Encode({'A', 'B'})), "QUI=");
  EXPECT_EQ(AsText(Encode({'A', 'B', 'C'})), "QUJD");
}

TEST(Base64Encode, ReadsTheWholeSourceFromItsStart) {
  TBytesStream source(AsBytes("foobar"));
  source.SetPosition(4);
  // out starts non-empty to show that it is replaced, not appended to. The source is read from its
  // start although it stands at 4, and it is left at its end.
  TBytes out{'x'};
  EncodeBase64Stream(source, {}, out);
  EXPECT_EQ(AsText(out), "Zm9vYmFy");
  EXPECT_EQ(source.Position(), 6);
}

TEST(Base64Encode, GivenAlphabet) {
  const TBytes urlSafe =
      AsBytes("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
  // Four bytes leave one over: 0xFF yields 63 and 48, which this alphabet writes as '_' and 'w',
  // followed by two pads.
  EXPECT_EQ(AsText(Encode({0xFB, 0xFF, 0xBF, 0xFF}, urlSafe)), "-_-__w==");
}

// OpenSSL's encoder is the oracle; our decoder must undo our encoder.
TEST(Base64, MatchesOpenSslForEveryLengthUpTo300) {
  // A fixed seed keeps the random inputs the same on every run, and lengths 0 to 300 cover all
  // three remainders modulo 3.
  std::mt19937 random(20240613);
  for (size_t length = 0; length <= 300; ++length) {
    TBytes plain(length);
    for (auto& b : plain) {
      b = static_cast<uint8_t>(random());
    }
    // EVP_EncodeBlock writes four characters per started three bytes plus a terminating NUL, hence
    // the extra byte. Resize then trims to the count it returns.
    std::string expected(4 * ((length + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()),
                                        plain.data(), static_cast<int>(length));
    expected.resize(static_cast<size_t>(written));

    const TBytes text = Encode(plain);
    ASSERT_EQ(AsText(text), expected) << "length " << length;
    ASSERT_EQ(Decode(text), plain) << "length " << length;
  }
}

TEST(Base64, ConcatenatedTextsDecodeToTheConcatenation) {
  // "ab" encodes with a pad, so decoding across the join relies on a pad ending only its own
  // group.
  const TBytes first = Encode(AsBytes("ab"));
  const TBytes second = Encode(AsBytes("cdef"));
  TBytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(AsText(Decode(both)), "abcdef");
}

}  // namespace
