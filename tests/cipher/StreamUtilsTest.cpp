/*
 * Exercises the stream, pointer and text helpers on small memory streams built by Counting, and
 * compares whole contents through Content. The tests pin down which helpers keep or reset position
 * and size, how each one treats nullptr, empty or negative counts, and how the shorter operand
 * bounds the XOR helpers. The last group covers a write-only filter stream that swallows a set
 * number of leading bytes (the salt volume) and passes the rest to a freshwater stream. FillRandom
 * depends on the shared TRandomStream instance being seeded to 0 first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>

#include "cipher/utilities/uVessa_AnsiBytes.h"
#include "cipher/utilities/uVessa_PointerUtils.h"
#include "cipher/utilities/uVessa_Random.h"
#include "cipher/utilities/uVessa_StreamUtils.h"
#include "platform/rtl/Exceptions.h"

namespace {

// A memory stream holding first, first + 1, ... count bytes, positioned at position.
std::unique_ptr<TMemoryStream> Counting(int count, uint8_t first = 1, int64_t position = 0) {
  // Writes one byte at a time, so the size ends at count; the uint8_t cast wraps first + i modulo
  // 256.
  auto stream = std::make_unique<TMemoryStream>();
  for (int i = 0; i < count; ++i) {
    const auto b = static_cast<uint8_t>(first + i);
    stream->WriteBuffer(&b, 1);
  }
  stream->SetPosition(position);
  return stream;
}

// Copies MemorySize() bytes starting at Memory(), so the stream position plays no part in the
// comparisons.
TBytes Content(const TMemoryStream& stream) {
  return TBytes(stream.Memory(), stream.Memory() + stream.MemorySize());
}

// Zero and negative counts leave the buffer untouched, as the check on bytes[0] shows.
TEST(WipeMemory, ZeroesExactlyCountBytes) {
  uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  WipeMemory(bytes + 1, 3);
  EXPECT_EQ(TBytes(bytes, bytes + 6), (TBytes{1, 0, 0, 0, 5, 6}));
  WipeMemory(bytes, 0);
  WipeMemory(bytes, -4);
  EXPECT_EQ(bytes[0], 1);
}

// ZeroStream overwrites in place, keeping size 10 and position 4. WipeStream shrinks the stream to
// size 0 at position 0. Both accept nullptr.
TEST(WipeStream, EmptiesWhereZeroStreamKeepsTheSize) {
  auto zeroed = Counting(10, 1, 4);
  ZeroStream(zeroed.get());
  EXPECT_EQ(Content(*zeroed), TBytes(10, 0));
  EXPECT_EQ(zeroed->Position(), 4);

  auto wiped = Counting(10, 1, 4);
  WipeStream(wiped.get());
  EXPECT_EQ(wiped->Size(), 0);
  EXPECT_EQ(wiped->Position(), 0);
  wiped->SetSize(10);  // nothing of the old content comes back
  EXPECT_EQ(Content(*wiped), TBytes(10, 0));

  ZeroStream(nullptr);
  WipeStream(nullptr);
}

// With seed 0 the instance yields the twelve bytes listed. The fill covers the whole content from
// offset 0, not from position 5, and leaves the position at 5.
TEST(FillRandom, FillsTheWholeContentFromTheInstance) {
  TRandomStream& random = TRandomStream::Instance();
  random.SetSeed(0);
  auto stream = Counting(12, 1, 5);
  FillRandom(stream.get());
  EXPECT_EQ(Content(*stream), (TBytes{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(stream->Position(), 5);

  TMemoryStream empty;
  FillRandom(&empty);
  FillRandom(nullptr);
  EXPECT_EQ(empty.Size(), 0);
  uint8_t next = 0xFF;
  random.ReadBuffer(&next, 1);
  EXPECT_EQ(next, 0);  // the 13th byte: nothing was drawn for the empty streams
  random.Randomize();
}

// The copy gets its own buffer but the same content and position. An empty source at position 5
// gives a copy at position 0, and nullptr gives an empty stream that is not null.
TEST(DuplicateStream, CopiesContentAndPosition) {
  auto source = Counting(7, 10, 3);
  const auto copy = DuplicateStream(source.get());
  EXPECT_EQ(Content(*copy), Content(*source));
  EXPECT_EQ(copy->Position(), 3);
  EXPECT_NE(copy->Memory(), source->Memory());

  TMemoryStream empty;
  empty.SetPosition(5);
  EXPECT_EQ(DuplicateStream(&empty)->Position(), 0);

  const auto fromNil = DuplicateStream(nullptr);
  ASSERT_NE(fromNil, nullptr);
  EXPECT_EQ(fromNil->Size(), 0);
}

// The destination takes the source's size: it shrinks from 9 bytes to 5, grows from empty to 5,
// and drops to 0 for an empty source.
TEST(CopyStreamContent, DestinationTakesSizeAndContent) {
  const auto source = Counting(5);
  auto longer = Counting(9, 100);
  CopyStreamContent(*source, *longer);
  EXPECT_EQ(Content(*longer), Content(*source));

  TMemoryStream emptyDest;
  CopyStreamContent(*source, emptyDest);
  EXPECT_EQ(Content(emptyDest), Content(*source));

  CopyStreamContent(TMemoryStream(), *longer);
  EXPECT_EQ(longer->Size(), 0);
}

// Only the first 10 of dest's 16 bytes change, starting at offset 0 whatever the positions (2 and
// 7), and both positions stay as they were. A 3-byte destination XORed with the 16-byte one
// changes just 3 bytes. nullptr on either side changes nothing.
TEST(XorInto, WorksOverTheSmallerSize) {
  auto dest = Counting(16, 0x10, 2);
  const auto source = Counting(10, 0x01, 7);
  XorInto(dest.get(), source.get());
  TBytes expected = Content(*Counting(16, 0x10));
  for (size_t i = 0; i < 10; ++i) {
    expected[i] ^= static_cast<uint8_t>(0x01 + i);
  }
  EXPECT_EQ(Content(*dest), expected);
  EXPECT_EQ(dest->Position(), 2);
  EXPECT_EQ(source->Position(), 7);

  auto shorter = Counting(3, 0xF0);
  XorInto(shorter.get(), dest.get());
  TBytes shorterExpected{0xF0, 0xF1, 0xF2};
  for (size_t i = 0; i < 3; ++i) {
    shorterExpected[i] ^= expected[i];
  }
  EXPECT_EQ(Content(*shorter), shorterExpected);

  XorInto(dest.get(), nullptr);
  XorInto(nullptr, dest.get());
  EXPECT_EQ(Content(*dest), expected);
}

// dest gets first XOR second over the smallest of 9, 7 and 8 bytes, which is 7, so dest bytes 7
// and 8 keep 0xA7 and 0xA8. A null operand leaves dest unchanged.
TEST(XorStreams, WorksOverTheSmallestSize) {
  auto dest = Counting(9, 0xA0);
  const auto first = Counting(7, 0x01);
  const auto second = Counting(8, 0x40);
  XorStreams(dest.get(), first.get(), second.get());
  TBytes expected = Content(*Counting(9, 0xA0));
  for (size_t i = 0; i < 7; ++i) {
    expected[i] = static_cast<uint8_t>((0x01 + i) ^ (0x40 + i));
  }
  EXPECT_EQ(Content(*dest), expected);
  XorStreams(dest.get(), first.get(), nullptr);
  EXPECT_EQ(Content(*dest), expected);
}

// Position is ignored (the second stream sits at 3), but size and byte values must match.
TEST(SameStreamContent, ComparesSizeAndBytes) {
  EXPECT_TRUE(SameStreamContent(*Counting(5), *Counting(5, 1, 3)));
  EXPECT_FALSE(SameStreamContent(*Counting(5), *Counting(4)));
  EXPECT_FALSE(SameStreamContent(*Counting(5), *Counting(5, 2)));
  EXPECT_TRUE(SameStreamContent(TMemoryStream(), TMemoryStream()));
}

// Reads Size() bytes from the current position. At position 2 only 3 of the 5 bytes remain, so the
// read fails with EReadError. An empty stream replaces the vector's content with nothing.
TEST(StreamToBytes, ReadsTheSizeFromThePosition) {
  TBytes bytes{9, 9};
  auto stream = Counting(5);
  StreamToBytes(*stream, bytes);
  EXPECT_EQ(bytes, (TBytes{1, 2, 3, 4, 5}));

  stream->SetPosition(2);
  try {
    StreamToBytes(*stream, bytes);
    FAIL() << "no EReadError";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), u"Stream read error");
  }

  TMemoryStream empty;
  StreamToBytes(empty, bytes);
  EXPECT_TRUE(bytes.empty());
}

// Writing at position 2 overwrites bytes 3 and 4 and grows the stream from 4 to 5 bytes; an empty
// write changes nothing.
TEST(BytesToStream, WritesAtThePosition) {
  auto stream = Counting(4);
  stream->SetPosition(2);
  BytesToStream({0xAA, 0xBB, 0xCC}, *stream);
  EXPECT_EQ(Content(*stream), (TBytes{1, 2, 0xAA, 0xBB, 0xCC}));
  BytesToStream({}, *stream);
  EXPECT_EQ(stream->Size(), 5);
}

// The folder name carries the process id, so concurrent runs do not share files. A missing file, a
// folder and an empty name all give 0.
TEST(FileSizeOf, ZeroForAnythingThatIsNotAReadableFile) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("halcyon-filesize-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto file = folder / "seven.bin";
  std::ofstream(file, std::ios::binary) << "1234567";

  EXPECT_EQ(FileSizeOf(FromUtf8(file.string())), 7);
  EXPECT_EQ(FileSizeOf(FromUtf8((folder / "missing.bin").string())), 0);
  EXPECT_EQ(FileSizeOf(FromUtf8(folder.string())), 0);
  EXPECT_EQ(FileSizeOf(u""), 0);
  std::filesystem::remove_all(folder);
}

// The expected bytes assume a code page where ü is 0xFC and € is 0x80. Characters outside it
// become '?', and the surrogate pair for U+1F600 yields a single '?', so four UTF-16 units give
// three bytes.
TEST(ToAnsiBytes, UsesTheSystemCodePage) {
  EXPECT_EQ(ToAnsiBytes(u"Z\u00FCrich \u20AC"), (TBytes{'Z', 0xFC, 'r', 'i', 'c', 'h', ' ', 0x80}));
  EXPECT_EQ(ToAnsiBytes(u"\u0100\U0001F600x"), (TBytes{'?', '?', 'x'}));
  EXPECT_TRUE(ToAnsiBytes(u"").empty());
}

// StreamOffset is Memory() plus the offset. OffsetPointer steps back 2 from offset 5, which lands
// on 0x33. ZeroStreamRange(2, 3) clears indices 2 to 4, and zero or negative counts clear nothing.
TEST(PointerRoutines, AddressArithmetic) {
  auto stream = Counting(8, 0x30);
  EXPECT_EQ(StreamOffset(*stream, 3), stream->Memory() + 3);
  EXPECT_EQ(*OffsetPointer(StreamOffset(*stream, 5), -2), 0x33);

  ZeroStreamRange(*stream, 2, 3);
  ZeroStreamRange(*stream, 0, 0);
  ZeroStreamRange(*stream, 0, -1);
  EXPECT_EQ(Content(*stream), (TBytes{0x30, 0x31, 0, 0, 0, 0x35, 0x36, 0x37}));
}

// Reads from the source's position 2 into dest at offset 1 and returns the count actually read, 3
// here. The dest position stays at 0. The second call finds the source exhausted and returns 0.
TEST(PointerRoutines, ReadIntoStreamReadsOnceAtTheOffset) {
  auto source = Counting(5, 0xA1, 2);
  TMemoryStream dest;
  dest.SetSize(6);
  EXPECT_EQ(ReadIntoStream(*source, dest, 1, 4), 3);  // only 3 bytes left in the source
  EXPECT_EQ(Content(dest), (TBytes{0, 0xA3, 0xA4, 0xA5, 0, 0}));
  EXPECT_EQ(dest.Position(), 0);
  EXPECT_EQ(ReadIntoStream(*source, dest, 0, 4), 0);
}

TEST(PointerRoutines, IsMultipleOf4) {
  const std::pair<uint32_t, bool> cases[] = {{0, true}, {1, false}, {2, false},        {3, false},
                                             {4, true}, {6, false}, {0xFFFFFFFC, true}};
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(IsMultipleOf4(value), expected) << value;
  }
}

// With a salt of 8, the first write of 5 is swallowed whole and fresh stays empty. The next write
// of 10 swallows 3 more and passes the 7 bytes 9 to 15. Write reports the full length each time,
// and SaltVolume counts down to 0.
TEST(DesalinationWriteStream, SwallowsTheSaltAcrossWrites) {
  TMemoryStream fresh;
  TDesalinationWriteStream filter;
  filter.SetFreshwaterStream(&fresh);
  filter.SetSaltVolume(8);
  TBytes data(15);
  std::iota(data.begin(), data.end(), uint8_t{1});

  EXPECT_EQ(filter.Write(data.data(), 5), 5);
  EXPECT_EQ(fresh.Size(), 0);
  EXPECT_EQ(filter.Write(data.data() + 5, 10), 10);
  EXPECT_EQ(Content(fresh), (TBytes{9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(filter.SaltVolume(), 0);
}

// Every cut sums to 20. {8, 12} ends the salt exactly on a write boundary, while {7, 1, 12} and
// {3, 9, 8} end it inside a write; in every case bytes 9 to 20 reach fresh.
TEST(DesalinationWriteStream, DropsExactlyTheFirstBytesHoweverTheWritesAreCut) {
  TBytes data(20);
  std::iota(data.begin(), data.end(), uint8_t{1});
  const std::vector<std::vector<int32_t>> cuts = {
      {20}, {8, 12}, {7, 1, 12}, {1, 1, 1, 17}, {3, 9, 8}};
  for (const auto& cut : cuts) {
    TMemoryStream fresh;
    TDesalinationWriteStream filter;
    filter.SetFreshwaterStream(&fresh);
    filter.SetSaltVolume(8);
    size_t at = 0;
    for (const int32_t n : cut) {
      filter.WriteBuffer(data.data() + at, n);
      at += static_cast<size_t>(n);
    }
    EXPECT_EQ(Content(fresh), TBytes(data.begin() + 8, data.end()));
  }
}

// With no freshwater stream, Write returns only what it swallowed: 0 with no salt, 4 of 6 with a
// salt of 4, and 0 for zero or negative lengths.
TEST(DesalinationWriteStream, WithoutFreshwaterCountsOnlyTheSwallowedBytes) {
  TDesalinationWriteStream filter;
  EXPECT_EQ(filter.FreshwaterStream(), nullptr);
  EXPECT_EQ(filter.SaltVolume(), 0);
  const uint8_t data[6] = {};
  EXPECT_EQ(filter.Write(data, 6), 0);
  filter.SetSaltVolume(4);
  EXPECT_EQ(filter.Write(data, 6), 4);
  EXPECT_EQ(filter.Write(data, 0), 0);
  EXPECT_EQ(filter.Write(data, -3), 0);
  EXPECT_EQ(filter.SaltVolume(), 0);
}

// With no freshwater stream, Seek returns 0. Once one is set, Seek is forwarded: -4 from the end
// of 10 bytes gives 6, both returned and set on fresh. Read and Size give 0, and SetSize does not
// reach fresh.
TEST(DesalinationWriteStream, ReadsNothingAndForwardsSeeks) {
  TDesalinationWriteStream filter;
  EXPECT_EQ(filter.Seek(3, TSeekOrigin::soBeginning), 0);

  auto fresh = Counting(10);
  filter.SetFreshwaterStream(fresh.get());
  EXPECT_EQ(filter.Seek(-4, TSeekOrigin::soEnd), 6);
  EXPECT_EQ(fresh->Position(), 6);
  uint8_t byte = 0;
  EXPECT_EQ(filter.Read(&byte, 1), 0);
  EXPECT_EQ(filter.Size(), 0);
  filter.SetSize(50);
  EXPECT_EQ(fresh->Size(), 10);
}

}  // namespace
