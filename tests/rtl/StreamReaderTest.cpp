/*
 * Checks TStreamReader over UTF-8 read in 4096-byte blocks. It covers line splitting and skipping
 * a leading byte order mark. It also covers keeping a CR LF that a block edge splits as one line
 * end, and reading past a block only far enough to finish a multi-byte sequence. A short read
 * counts as more to come, and malformed UTF-8 raises EEncodingError. TReaderFixture wraps a text
 * in a byte stream and a reader, and TTrickleStream hands out capped reads.
 */
#include "platform/rtl/StreamReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace {

TBytes Bytes(const std::string& text) {
  return TBytes(text.begin(), text.end());
}

struct TReaderFixture {
  explicit TReaderFixture(const std::string& text) : Stream(Bytes(text)) {}
  TBytesStream Stream;
  TStreamReader Reader{Stream, TEncoding::UTF8(), 4096};

  std::vector<String> ReadAll() {
    std::vector<String> lines;
    while (!Reader.EndOfStream()) {
      lines.push_back(Reader.ReadLine());
    }
    return lines;
  }
};

TEST(StreamReaderTest, SplitsLinesAtLfCrLfAndCr) {
  struct Case {
    std::string Text;
    std::vector<String> Lines;
  };
  // A line end at the very end adds no empty line. So CR, CR LF, LF gives three empty lines, and
  // the empty text gives none.
  const Case cases[] = {
      {"a\nb\r\nc\rd", {u"a", u"b", u"c", u"d"}},
      {"x\r\n", {u"x"}},
      {"\n\n", {u"", u""}},
      {"\r\r\n\n", {u"", u"", u""}},
      {"", {}},
  };
  for (const Case& c : cases) {
    TReaderFixture f(c.Text);
    EXPECT_EQ(f.ReadAll(), c.Lines) << c.Text;
    EXPECT_EQ(f.Reader.ReadLine(), u"") << "at the end";
  }
}

TEST(StreamReaderTest, CrLfAcrossABlockEdgeIsOneLineEnd) {
  // The 4095 a's and the CR fill the first block exactly, leaving the LF as the first byte of the
  // next block.
  TReaderFixture f(std::string(4095, 'a') + "\r\nb");
  const std::vector<String> expected = {String(4095, u'a'), u"b"};
  EXPECT_EQ(f.ReadAll(), expected);
}

TEST(StreamReaderTest, SkipsAByteOrderMarkOnlyAtTheVeryStart) {
  TReaderFixture f("\xEF\xBB\xBFhi\n\xEF\xBB\xBFthere");
  const std::vector<String> expected = {u"hi", u"\uFEFFthere"};
  EXPECT_EQ(f.ReadAll(), expected);
}

TEST(StreamReaderTest, TakesTheStreamInBlocksOf4096Bytes) {
  std::string text;
  for (int i = 0; text.size() < 10000; ++i) {
    text += "line " + std::to_string(i) + "\r\n";
  }
  TReaderFixture f(text);
  int64_t consumed = 0;
  int64_t last = 0;
  EXPECT_EQ(f.Reader.BaseStream().Position(), 0);
  while (!f.Reader.EndOfStream()) {
    consumed += static_cast<int64_t>(f.Reader.ReadLine().size()) + 2;
    const int64_t position = f.Reader.BaseStream().Position();
    // With ASCII text every read from the base stream takes a whole block, except the last one,
    // which stops at the end.
    EXPECT_TRUE(position % 4096 == 0 || position == static_cast<int64_t>(text.size()));
    EXPECT_GE(position, last);
    EXPECT_GE(position, consumed);
    // consumed counts two bytes for each CR LF, so the reader never holds more than about one
    // block beyond what it has handed out.
    EXPECT_LT(position - consumed, 4096 + 2);
    last = position;
  }
  EXPECT_EQ(last, static_cast<int64_t>(text.size()));
}

TEST(StreamReaderTest, ExtendsABlockThatEndsInsideAMultiByteSequence) {
  struct Case {
    std::string Sequence;
    String Decoded;
  };
  const Case cases[] = {
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const Case& c : cases) {
    for (size_t inside = 1; inside < c.Sequence.size(); ++inside) {
      // The first block ends "inside" bytes into the sequence.
      TReaderFixture f(std::string(4095 - inside, 'a') + "\n" + c.Sequence + "\nz");
      EXPECT_EQ(f.Reader.ReadLine(), String(4095 - inside, u'a'));
      // With inside 1 and a two-byte sequence, the first block ends after the lead byte. The
      // reader then takes just the 1 missing byte, so the position is 4096 - 1 + 2 = 4097.
      EXPECT_EQ(f.Reader.BaseStream().Position(),
                static_cast<int64_t>(4096 - inside + c.Sequence.size()));
      EXPECT_EQ(f.Reader.ReadLine(), c.Decoded);
      EXPECT_EQ(f.Reader.ReadLine(), u"z");
    }
  }
}

// Hands out at most a few bytes per read, as a pipe may, though more are still to come.
class TTrickleStream final : public TStream {
 public:
  TTrickleStream(const std::string& text, int32_t most) : FInner(Bytes(text)), FMost(most) {}
  int32_t Read(void* buffer, int32_t count) override {
    return FInner.Read(buffer, std::min(count, FMost));
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FInner.Seek(offset, origin); }

 private:
  TBytesStream FInner;
  const int32_t FMost;
};

TEST(StreamReaderTest, AShortReadIsNotTheEndOfTheStream) {
  std::string text;
  std::vector<String> expected;
  for (int i = 0; text.size() < 10000; ++i) {
    // Each line holds a two-byte sequence, so the smaller caps split its bytes across separate
    // reads.
    const std::string line = "line \xC3\xA9 " + std::to_string(i);
    text += line + "\r\n";
    expected.push_back(u"line \u00E9 " + IntToStr(i));
  }
  for (const int32_t most : {1, 7, 1000, 4095}) {
    TTrickleStream stream(text, most);
    TStreamReader reader(stream, TEncoding::UTF8(), 4096);
    std::vector<String> lines;
    while (!reader.EndOfStream()) {
      lines.push_back(reader.ReadLine());
    }
    EXPECT_EQ(lines, expected) << most;
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(text.size())) << most;
  }
}

TEST(StreamReaderTest, InvalidUtf8Raises) {
  // The cases are a lone 0xFF byte, a lead byte cut off by the end, an overlong form and an
  // encoded surrogate.
  for (const std::string text : {"a\xFF\n", "ok\n\xC3", "\xC0\xAF", "\xED\xA0\x80"}) {
    TReaderFixture f(text);
    EXPECT_THROW(f.ReadAll(), EEncodingError) << text;
  }
}

}  // namespace
