/*
 * Tests the UTF-8 and ANSI encodings against references built apart from the code under test.
 * Every Unicode scalar value is encoded by hand into one UTF-8 buffer and one UTF-16 string, and
 * both directions are compared. Malformed UTF-8 must raise EEncodingError with a fixed message.
 * Every ANSI byte must round-trip and must match glibc's iconv CP1252 converter.
 */
#include "platform/rtl/Encoding.h"

#include <iconv.h>

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"

namespace {

// Written here from the bit layout of UTF-8 and UTF-16, independently of the code under test.
void AppendUtf8(TBytes& out, char32_t cp) {
  // Branches on how many bits the code point needs: 7, 11, 16 or 21. For example, U+20AC is below
  // 0x10000, so it takes three bytes: 0xE0|0x2, 0x80|0x02 and 0x80|0x2C, giving E2 82 AC.
  if (cp < 0x80) {
    out.push_back(static_cast<uint8_t>(cp));
  } else if (cp < 0x800) {
    out.insert(out.end(),
               {static_cast<uint8_t>(0xC0 | (cp >> 6)), static_cast<uint8_t>(0x80 | (cp & 0x3F))});
  } else if (cp < 0x10000) {
    out.insert(out.end(), {static_cast<uint8_t>(0xE0 | (cp >> 12)),
                           static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)),
                           static_cast<uint8_t>(0x80 | (cp & 0x3F))});
  } else {
    out.insert(out.end(), {static_cast<uint8_t>(0xF0 | (cp >> 18)),
                           static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F)),
                           static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)),
                           static_cast<uint8_t>(0x80 | (cp & 0x3F))});
  }
}

void AppendUtf16(String& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // Worked example: U+1F600 minus 0x10000 is 0xF600. Its top ten bits, 0x3D, give D83D, and its
    // low ten bits, 0x200, give DE00.
    out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
  }
}

TEST(Utf8, EveryScalarValueDecodesAndEncodes) {
  TBytes utf8;
  String utf16;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates are not scalar values, so they are skipped. That leaves 1,112,064 code points,
    // all appended to the same two buffers so that one comparison covers every one of them.
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      continue;
    }
    AppendUtf8(utf8, cp);
    AppendUtf16(utf16, cp);
  }
  // EXPECT_TRUE on == is used here because EXPECT_EQ would print both buffers of over a million
  // characters on a failure.
  EXPECT_TRUE(TEncoding::UTF8().GetString(utf8) == utf16);
  EXPECT_TRUE(TEncoding::UTF8().GetBytes(utf16) == utf8);
}

struct InvalidCase {
  const char* why;
  TBytes bytes;
};

TEST(Utf8, MalformedInputRaisesEEncodingError) {
  const InvalidCase cases[] = {
      {"overlong 2-byte NUL", {0xC0, 0x80}},
      {"overlong 2-byte, highest", {0xC1, 0xBF}},
      {"overlong 3-byte", {0xE0, 0x80, 0x80}},
      {"overlong 3-byte, highest", {0xE0, 0x9F, 0xBF}},
      {"overlong 4-byte", {0xF0, 0x80, 0x80, 0x80}},
      {"overlong 4-byte, highest", {0xF0, 0x8F, 0xBF, 0xBF}},
      {"encoded high surrogate", {0xED, 0xA0, 0x80}},
      {"encoded low surrogate", {0xED, 0xBF, 0xBF}},
      {"encoded surrogate pair", {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}},
      {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}},
      {"lead F5", {0xF5, 0x80, 0x80, 0x80}},
      {"5-byte form", {0xF8, 0x88, 0x80, 0x80, 0x80}},
      {"lead FF", {0xFF}},
      {"lone continuation", {0x80}},
      {"continuation after a complete character", {'a', 0xC3, 0xA9, 0xA9}},
      {"truncated 2-byte at the end", {'a', 0xC3}},
      {"truncated 3-byte at the end", {0xE2, 0x82}},
      {"truncated 4-byte at the end", {0xF0, 0x9F, 0x98}},
      {"truncated 3-byte before ASCII", {0xE2, 0x82, 'A'}},
      {"truncated 4-byte before a new lead", {0xF0, 0x9F, 0xC3, 0xA9}},
  };
  for (const auto& c : cases) {
    try {
      TEncoding::UTF8().GetString(c.bytes);
      // This line is reached only when GetString returned without raising.
      ADD_FAILURE() << "no EEncodingError: " << c.why;
    } catch (const EEncodingError& e) {
      EXPECT_EQ(e.Message(),
                u"No mapping for the Unicode character exists in the target multi-byte code page")
          << c.why;
    }
  }
}

TEST(Utf8, EveryLeadByteThatStartsNoCharacterRaises) {
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    // 0xC2 to 0xF4 are the only bytes that can start a character. The others are continuation
    // bytes, C0 and C1 (which only give overlong forms), and F5 and above (which go past
    // U+10FFFF). Three continuation bytes follow each lead, so a failure comes from the lead and
    // not from truncation.
    if (lead >= 0xC2 && lead <= 0xF4) {
      continue;
    }
    const TBytes bytes{static_cast<uint8_t>(lead), 0x80, 0x80, 0x80};
    EXPECT_THROW(TEncoding::UTF8().GetString(bytes), EEncodingError) << lead;
  }
}

TEST(Utf8, EncodingNeverFailsAndWritesNoPreamble) {
  EXPECT_TRUE(TEncoding::UTF8().GetBytes(u"").empty());
  // A lone surrogate has no UTF-8 form; it becomes U+FFFD.
  EXPECT_EQ(TEncoding::UTF8().GetBytes(u"a\xD800"
                                       u"b\xDC00"),
            (TBytes{'a', 0xEF, 0xBF, 0xBD, 'b', 0xEF, 0xBF, 0xBD}));
  EXPECT_EQ(TEncoding::UTF8().GetPreamble(), (TBytes{0xEF, 0xBB, 0xBF}));
  // A byte-order mark in the input is a character like any other.
  EXPECT_EQ(TEncoding::UTF8().GetString(TBytes{0xEF, 0xBB, 0xBF, 'x'}), u"\uFEFFx");
}

// glibc's converter is the oracle for the 251 bytes that Windows-1252 defines.
String IconvCp1252(uint8_t byte) {
  iconv_t cd = iconv_open("UTF-16LE", "CP1252");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* inPtr = in;
  char* outPtr = out;
  size_t inLeft = 1;
  size_t outLeft = sizeof out;
  // One input byte yields at most one UTF-16 code unit; the eight output bytes leave room to
  // spare.
  const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  // A byte that iconv cannot convert gives an empty string. The test below never asks for the five
  // bytes that CP1252 leaves undefined.
  if (done == static_cast<size_t>(-1)) {
    return u"";
  }
  String text;
  // Joins the written bytes, low byte first, into code units. The i + 1 bound ignores an odd
  // trailing byte.
  for (size_t i = 0; i + 1 < sizeof out - outLeft; i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<uint8_t>(out[i]) |
                                         (static_cast<uint8_t>(out[i + 1]) << 8)));
  }
  return text;
}

TEST(Ansi, EveryByteRoundTrips) {
  TBytes all(256);
  for (int b = 0; b < 256; ++b) {
    all[static_cast<size_t>(b)] = static_cast<uint8_t>(b);
  }
  const String text = TEncoding::ANSI().GetString(all);
  ASSERT_EQ(text.size(), 256u);
  EXPECT_EQ(TEncoding::ANSI().GetBytes(text), all);

  for (int b = 0; b < 256; ++b) {
    // The five bytes CP1252 leaves undefined are expected to decode to the code unit of the same
    // value. This is what lets all 256 bytes round-trip.
    const bool undefined = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
    const char16_t expected = undefined ? static_cast<char16_t>(b) : IconvCp1252(uint8_t(b))[0];
    EXPECT_EQ(text[static_cast<size_t>(b)], expected) << b;
  }
}

TEST(Ansi, MissingCharacterBecomesQuestionMark) {
  // The euro sign is 0x80 in CP1252. Each other character without a byte becomes one '?'. The
  // surrogate pair of U+1F600 counts as one character, so seven code units give six bytes.
  EXPECT_EQ(TEncoding::ANSI().GetBytes(u"\u20AC\u0100\u4E2D\U0001F600\xD800z"),
            (TBytes{0x80, '?', '?', '?', '?', 'z'}));
  EXPECT_TRUE(TEncoding::ANSI().GetPreamble().empty());
}

}  // namespace
