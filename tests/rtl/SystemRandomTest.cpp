// The operating system's random source, and the choice of the source in use.
#include "platform/rtl/SystemRandom.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

TEST(SystemRandom, TheSystemGivesRandomBytesAndACounterThatMoves) {
  std::array<uint8_t, 16> first{};
  std::array<uint8_t, 16> second{};
  EXPECT_TRUE(SystemRandom().GenRandom(first.data(), first.size()));
  EXPECT_TRUE(SystemRandom().GenRandom(second.data(), second.size()));
  // Two separate 16-byte draws differ.
  EXPECT_NE(first, second);
  // Two readings taken one after the other give different values.
  EXPECT_NE(SystemRandom().TimeStampCounter(), SystemRandom().TimeStampCounter());
}

class TFixedRandom final : public TSystemRandom {
 public:
  // Always fails and always answers 7, so it is easy to tell apart from the system's source.
  bool GenRandom(void*, size_t) override { return false; }
  int64_t TimeStampCounter() override { return 7; }
};

TEST(SystemRandom, ATestSourceTakesThePlaceOfTheSystemsUntilReset) {
  TSystemRandom& system = SystemRandom();
  TFixedRandom own;
  // own must outlive its installation, because SystemRandom() hands back a reference to it.
  SetSystemRandom(&own);
  EXPECT_EQ(&SystemRandom(), &own);
  // Passing nullptr restores the system's own source.
  SetSystemRandom(nullptr);
  EXPECT_EQ(&SystemRandom(), &system);
}

}  // namespace
