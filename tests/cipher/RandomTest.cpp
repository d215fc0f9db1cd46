/*
 * Tests TRandomStream as a seeded 64-bit generator. Each 8 bytes read are the current value in
 * little-endian order, after which the value steps to value * kMultiplier + 1, and reads of any
 * length cut that byte sequence. TRecordingSystemRandom stands in for the operating system's
 * source, so seeding from system bytes and from the time-stamp counter can both be checked. The
 * process-wide Instance is tested last, including in a child process that deletes it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cipher/utilities/uVessa_Random.h"
#include "platform/rtl/SystemRandom.h"

namespace {

// Multiplier of the step state * kMultiplier + 1 that these tests recompute independently.
constexpr uint64_t kMultiplier = 0x5851F42D4C957F2Dull;

// Fails the test if Read hands back fewer bytes than asked for; a count of 0 yields an empty
// vector.
TBytes Take(TRandomStream& random, int32_t count) {
  TBytes out(static_cast<size_t>(count));
  EXPECT_EQ(random.Read(out.data(), count), count);
  return out;
}

TBytes LittleEndian(uint64_t value) {
  TBytes out;
  for (int i = 0; i < 8; ++i) {
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  return out;
}

// From seed 0, the first read gives 0 and the state becomes 0 * M + 1 = 1. The second read gives
// 1, and the state becomes M + 1 = 0x5851F42D4C957F2E, whose little-endian bytes are the third
// expected value.
TEST(RandomStream, SequenceAfterSeedZero) {
  TRandomStream random;
  random.SetSeed(0);
  EXPECT_EQ(Take(random, 8), TBytes(8, 0x00));
  EXPECT_EQ(Take(random, 8), (TBytes{0x01, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Take(random, 8), (TBytes{0x2E, 0x7F, 0x95, 0x4C, 0x2D, 0xF4, 0x51, 0x58}));
}

TEST(RandomStream, SplitReadsEqualOneRead) {
  TRandomStream whole;
  whole.SetSeed(0x0123456789ABCDEF);
  const TBytes expected = Take(whole, 40);

  // Every row sums to 40. Shorter rows are padded with zeros, so {40} also makes four zero-length
  // reads after the full one, and none of them may disturb the sequence.
  const int32_t cuts[][5] = {{3, 5, 8, 8, 16}, {1, 1, 1, 1, 36}, {7, 9, 2, 15, 7}, {40}};
  for (const auto& cut : cuts) {
    TRandomStream split;
    split.SetSeed(0x0123456789ABCDEF);
    TBytes got;
    for (const int32_t n : cut) {
      const TBytes part = Take(split, n);
      got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_EQ(got, expected);
  }
}

TEST(RandomStream, NonPositiveCountReadsNothing) {
  TRandomStream random;
  random.SetSeed(42);
  uint8_t byte = 0xAA;
  // Negative and zero counts return 0, leave the buffer untouched and keep the state. The next
  // read therefore still yields the seed 42.
  EXPECT_EQ(random.Read(&byte, -1), 0);
  EXPECT_EQ(random.Read(&byte, 0), 0);
  EXPECT_EQ(byte, 0xAA);
  EXPECT_EQ(random.Seed(), 42);
  EXPECT_EQ(Take(random, 8), LittleEndian(42));
}

TEST(RandomStream, SeedReadsBackTheLastValueProduced) {
  TRandomStream random;
  const int64_t v = -1234567890123;
  random.SetSeed(v);
  EXPECT_EQ(random.Seed(), v);
  Take(random, 8);
  // After one 8-byte read, Seed() reports the stepped value v * M + 1, computed in unsigned 64-bit
  // arithmetic so the negative seed wraps the same way.
  EXPECT_EQ(static_cast<uint64_t>(random.Seed()), static_cast<uint64_t>(v) * kMultiplier + 1);
}

// The operating system's random source while it lives: it gives Bytes, or writes them and still
// refuses, and records what it is asked for.
class TRecordingSystemRandom final : public TSystemRandom {
 public:
  // Installs itself as the system source for its lifetime and removes itself on destruction. Every
  // case therefore needs its own object, made before the stream it serves.
  TRecordingSystemRandom() { SetSystemRandom(this); }
  ~TRecordingSystemRandom() override { SetSystemRandom(nullptr); }

  bool GenRandom(void* buffer, size_t count) override {
    Asked.push_back(count);
    // Copies at most Bytes.size() bytes even when refusing. A refusing call still writes, so the
    // stream must ignore the buffer whenever GenRandom returns false.
    std::memcpy(buffer, Bytes.data(), std::min(count, Bytes.size()));
    return Gives;
  }
  int64_t TimeStampCounter() override {
    ++CounterReads;
    return Counter;
  }

  TBytes Bytes;
  bool Gives = true;
  int64_t Counter = 0;
  std::vector<size_t> Asked;
  int CounterReads = 0;
};

TEST(RandomStream, RandomizeHandsOutTheAdvancedValue) {
  struct TCase {
    const char* Name;
    bool Gives;
    // The value seeded: the system's bytes, the first one lowest, or the time-stamp counter.
    uint64_t Seeded;
    int CounterReads;
  };
  const TCase cases[] = {
      {"system bytes", true, 0x0123456789ABCDEFull, 0},
      {"system refuses", false, 0x8877665544332211ull, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The system source gives 0x0123456789ABCDEF as its bytes, lowest byte first, and the counter
    // is 0x8877665544332211. When the system refuses, the counter is read once and used as the
    // seed instead.
    TRecordingSystemRandom system;
    system.Bytes = LittleEndian(0x0123456789ABCDEFull);
    system.Gives = c.Gives;
    system.Counter = static_cast<int64_t>(0x8877665544332211ull);
    // Made, the stream seeds itself.
    TRandomStream random;
    // Construction seeds and then steps once, so both Seed() and the first read show Seeded * M +
    // 1.
    const uint64_t first = c.Seeded * kMultiplier + 1;
    EXPECT_EQ(static_cast<uint64_t>(random.Seed()), first);
    EXPECT_EQ(Take(random, 8), LittleEndian(first));
    EXPECT_EQ(Take(random, 8), LittleEndian(first * kMultiplier + 1));
    // The system is asked once per seeding, not per read.
    EXPECT_EQ(system.Asked, std::vector<size_t>{8});
    EXPECT_EQ(system.CounterReads, c.CounterReads);

    // Randomize discards the seed 5 and reseeds from the same fake source. It therefore reproduces
    // first and asks the system for 8 more bytes.
    random.SetSeed(5);
    random.Randomize();
    EXPECT_EQ(Take(random, 8), LittleEndian(first));
    EXPECT_EQ(system.Asked, (std::vector<size_t>{8, 8}));
    EXPECT_EQ(system.CounterReads, 2 * c.CounterReads);
  }
}

TEST(RandomStream, WriteSeekAndSize) {
  TRandomStream random;
  const uint8_t bytes[10] = {};
  // Write accepts every byte and stores none. Seeks from any origin land on 0, and the stream
  // always reports size and position 0.
  EXPECT_EQ(random.Write(bytes, 10), 10);
  EXPECT_EQ(random.Seek(1000, TSeekOrigin::soBeginning), 0);
  EXPECT_EQ(random.Seek(-5, TSeekOrigin::soEnd), 0);
  EXPECT_EQ(random.Size(), 0);
  EXPECT_EQ(random.Position(), 0);
}

TEST(RandomStream, ReadBufferAndReadBytesEndInRead) {
  TRandomStream random;
  random.SetSeed(0);
  TBytes bytes(12, 0xFF);
  // Fills 8 bytes starting at offset 4. Seed 0 makes them all zero, and the first 4 bytes keep
  // their 0xFF.
  EXPECT_EQ(random.ReadBytes(bytes, 4, 8), 8);
  EXPECT_EQ(bytes, (TBytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
  uint8_t next[2];
  // Goes on from the same sequence: the next value is 1, so its first two little-endian bytes are
  // 01 00.
  random.ReadBuffer(next, 2);
  EXPECT_EQ(next[0], 1);
  EXPECT_EQ(next[1], 0);
}

TEST(RandomStream, OneProcessWideInstance) {
  TRandomStream& instance = TRandomStream::Instance();
  EXPECT_EQ(&TRandomStream::Instance(), &instance);

  instance.SetSeed(7);
  {
    TRandomStream independent;
    // A stream made while an instance exists does not replace it. Seeding that stream leaves the
    // instance's state at 7.
    EXPECT_NE(&TRandomStream::Instance(), &independent);
    independent.SetSeed(99);
  }
  EXPECT_EQ(&TRandomStream::Instance(), &instance);
  EXPECT_EQ(instance.Seed(), 7);
}

// Run in a child process, since it replaces the process-wide instance.
TEST(RandomStreamDeathTest, FirstStreamMadeWithoutAnInstanceBecomesIt) {
  // std::_Exit ends the child without running destructors or atexit handlers, and the exit code
  // carries the result. registered checks that the first stream made after the deletion became
  // Instance. replaced checks that Instance then handed out another object once that stream was
  // destroyed.
  EXPECT_EXIT(
      {
        delete &TRandomStream::Instance();
        bool registered = false;
        const void* directAddress = nullptr;
        {
          TRandomStream direct;
          directAddress = &direct;
          registered = &TRandomStream::Instance() == &direct;
        }
        const bool replaced = static_cast<void*>(&TRandomStream::Instance()) != directAddress;
        std::_Exit(registered && replaced ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
