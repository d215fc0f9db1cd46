// Text at the operating-system boundary: file names and environment values are byte strings that
// need not be UTF-8, and a name read from the system must name the same file when written back.
#include <gtest/gtest.h>

#include "platform/rtl/Encoding.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/OsPath.h"
#include "platform/rtl/Strings.h"

namespace {

// Bytes at the boundary and the text they stand for.
struct TextCase {
  const char* Why;
  std::string Bytes;
  String Text;
};

TEST(SystemText, EveryByteStringRoundTripsUnchanged) {
  // A byte that starts no character, or belongs to a sequence that is not UTF-8, is kept as the
  // lone surrogate U+DC80..U+DCFF of its value.
  const TextCase cases[] = {
      {"ASCII", "/home/ann", u"/home/ann"},
      {"empty", "", u""},
      {"2-byte character", "caf\xC3\xA9", u"caf\u00E9"},
      {"4-byte character", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"Latin-1 byte", "/home/Jos\xE9", u"/home/Jos\xDCE9"},
      {"Latin-1 bytes around ASCII", "\xE9t\xE9", u"\xDCE9t\xDCE9"},
      {"lead FF", "\xFF", u"\xDCFF"},
      {"lone continuation", "\x80", u"\xDC80"},
      {"continuation after a complete character", "\xC3\xA9\xA9", u"\u00E9\xDCA9"},
      {"truncated 2-byte at the end", "a\xC3", u"a\xDCC3"},
      {"truncated 3-byte at the end", "\xE2\x82", u"\xDCE2\xDC82"},
      {"truncated 3-byte before ASCII", "\xE2\x82/", u"\xDCE2\xDC82/"},
      {"truncated 4-byte before a new lead", "\xF0\x9F\xC3\xA9", u"\xDCF0\xDC9F\u00E9"},
      {"overlong slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
      {"overlong 3-byte slash", "\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},
      {"overlong 4-byte", "\xF0\x80\x80\x80", u"\xDCF0\xDC80\xDC80\xDC80"},
      {"encoded high surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
      // The encoded form of a kept byte's own surrogate stays three bytes.
      {"encoded U+DCE9", "\xED\xB3\xA9", u"\xDCED\xDCB3\xDCA9"},
      {"encoded surrogate pair", "\xED\xA0\xBD\xED\xB8\x80",
       u"\xDCED\xDCA0\xDCBD\xDCED\xDCB8\xDC80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
      {"5-byte form", "\xF8\x88\x80\x80\x80", u"\xDCF8\xDC88\xDC80\xDC80\xDC80"},
  };
  for (const auto& c : cases) {
    const String text = FromUtf8(c.Bytes);
    EXPECT_EQ(text, c.Text) << c.Why;
    EXPECT_EQ(ToUtf8(text), c.Bytes) << c.Why;
    EXPECT_EQ(ToOsPath(text), c.Bytes) << c.Why;
    EXPECT_EQ(FromOsPath(c.Bytes), c.Text) << c.Why;
  }
}

// A backslash in a path from the system is a character of a name there, kept as U+DC5C: it is no
// delimiter, and it is written back as the backslash. The program's own "\" stays a delimiter.
TEST(SystemText, ABackslashFromTheSystemStaysACharacterOfItsName) {
  const TextCase cases[] = {
      {"inside a name", "/home/a\\b",
       u"/home/a\xDC5C"
       u"b"},
      {"at the end", "/a\\", u"/a\xDC5C"},
      {"alone", "\\", u"\xDC5C"},
      {"beside a byte that is not UTF-8", "\\\xE9\\", u"\xDC5C\xDCE9\xDC5C"},
      {"with a newline, a dash and spaces", "/-a b\n\\c ",
       u"/-a b\n\xDC5C"
       u"c "},
  };
  for (const auto& c : cases) {
    const String text = FromOsPath(c.Bytes);
    EXPECT_EQ(text, c.Text) << c.Why;
    EXPECT_EQ(ToOsPath(text), c.Bytes) << c.Why;
    EXPECT_EQ(ToUtf8(text), c.Bytes) << c.Why;
    EXPECT_EQ(ExtractFilePath(text + u"\\x.svg"), text + u"\\") << c.Why;
    EXPECT_EQ(ToOsPath(text + u"\\set\\x.svg"), c.Bytes + "/set/x.svg") << c.Why;
  }
}

TEST(SystemText, OnlyKeptBytesBecomeBytesAgain) {
  const TextCase cases[] = {
      {"kept bytes", "\x80\xFF", u"\xDC80\xDCFF"},
      {"kept bytes that spell a character", "\xC3\xA9", u"\xDCC3\xDCA9"},
      // A surrogate for an ASCII byte is none that decoding keeps: it never becomes "/" or NUL.
      {"low surrogate below U+DC80", "\xEF\xBF\xBD\xEF\xBF\xBD", u"\xDC2F\xDC00"},
      {"low surrogate above U+DCFF", "\xEF\xBF\xBD", u"\xDD00"},
      {"lone high surrogate", "a\xEF\xBF\xBD", u"a\xD800"},
      {"high surrogate before a kept byte", "\xF0\x90\x83\xA9", u"\xD800\xDCE9"},
      {"kept backslash", "\\", u"\xDC5C"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToUtf8(c.Text), c.Bytes) << c.Why;
  }
  // Paths keep their backslashes as folder delimiters.
  EXPECT_EQ(ToOsPath(u"a\\\xDCE9\\b"), "a/\xE9/b");
  // The strict encoding object is no boundary: it writes U+FFFD for every lone surrogate.
  EXPECT_EQ(TEncoding::UTF8().GetBytes(u"\xDCE9"), (TBytes{0xEF, 0xBF, 0xBD}));
}

}  // namespace
