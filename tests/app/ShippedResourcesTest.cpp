/*
 * Checks the resources built into the program against the files in the resources folder: the
 * agreement text byte for byte together with its line layout, the three colour presets as exact
 * bytes, the zlib-packed banner and the application icon.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/rtl/Resources.h"
#include "platform/vcl/SvgImage.h"
#include "tests/app/TestFolders.h"

namespace {

// A missing resource records a failure and yields an empty string, so the comparisons after it
// fail too.
std::string Resource(const char16_t* name) {
  const auto bytes = FindResource(name);
  EXPECT_TRUE(bytes) << ToUtf8(name);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

TEST(ShippedResourcesTest, TheAgreementIs57AsciiLinesWithCrLfAndNoFinalLineEnd) {
  const std::string text = Resource(u"LICENSE");
  EXPECT_EQ(text.size(), 6534u);
  EXPECT_EQ(text, ReadSourceFile("LICENSE"));
  size_t crlf = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    EXPECT_LT(static_cast<unsigned char>(text[i]), 0x80u);
    if (text[i] == '\n') {
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r');
    }
    if (text[i] == '\r') {
      EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n');
      ++crlf;
    }
  }
  // Every CR was checked to start a CR LF and every LF to end one, so 56 pairs separate the 57
  // lines.
  EXPECT_EQ(crlf + 1, 57u);
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
}

TEST(ShippedResourcesTest, TheColourPresetsHoldTheirRecords) {
  using namespace std::string_literals;
  const std::string header2 = "PVRC\x02\x00\x00\x00"s;
  const std::string header1 = "PVRC\x01\x00\x00\x00"s;
  // Each preset is an 8-byte header followed by 7-byte records: 8 + 2 × 7 = 22 bytes for the
  // two-record files and 8 + 7 = 15 for the one-record file. The two headers differ only in the
  // byte after the four letters.
  EXPECT_EQ(Resource(u"COLDARK"),
            header2 + "\x00\x00\x00\xF0\xF0\xF0\x00"s + "\x0E\x6B\xB5\x14\x75\xC5\x00"s);
  EXPECT_EQ(Resource(u"COLMONODARK"),
            header2 + "\x00\x00\x00\xF0\xF0\xF0\x00"s + "\x0E\x6B\xB5\xF0\xF0\xF0\x00"s);
  EXPECT_EQ(Resource(u"COLMONOLIGHT"), header1 + "\x0E\x6B\xB5\x00\x00\x00\x00"s);
  EXPECT_EQ(Resource(u"COLDARK").size(), 22u);
  EXPECT_EQ(Resource(u"COLMONODARK").size(), 22u);
  EXPECT_EQ(Resource(u"COLMONOLIGHT").size(), 15u);
}

TEST(ShippedResourcesTest, TheBannerIsAZlibStreamOfTheSvgText) {
  const auto packed = FindResource(u"BANNER");
  ASSERT_TRUE(packed);
  EXPECT_EQ(Inflate(*packed).toStdString(), ReadSourceFile("banner.svg"));
}

TEST(ShippedResourcesTest, TheApplicationIconIsThePng) {
  EXPECT_EQ(Resource(u"MAINICON"), ReadSourceFile("mainicon.png"));
}

}  // namespace
