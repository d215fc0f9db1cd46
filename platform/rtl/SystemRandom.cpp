/*
 * Gives the operating system's TSystemFiles counterpart for randomness, reached through
 * SystemRandom and replaced through SetSystemRandom.
 */
#include "platform/rtl/SystemRandom.h"

#include "platform/rtl/ChosenService.h"

#include <sys/random.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#else
#include <chrono>
#endif

namespace {

class TOperatingSystemRandom final : public TSystemRandom {
 public:
  bool GenRandom(void* buffer, size_t count) override {
    // Both a short read and -1 give false, so a caller never uses a partly filled buffer.
    return ::getrandom(buffer, count, 0) == static_cast<ssize_t>(count);
  }

  int64_t TimeStampCounter() override {
#if defined(__x86_64__) || defined(__i386__)
    return static_cast<int64_t>(__rdtsc());
#else
    // These are ticks in the clock's own period from an unspecified start, so only differences
    // between calls carry meaning.
    return std::chrono::steady_clock::now().time_since_epoch().count();
#endif
  }
};

using TChosenRandom = TChosenService<TSystemRandom, TOperatingSystemRandom>;

}  // namespace

TSystemRandom& SystemRandom() {
  return TChosenRandom::InUse();
}

void SetSystemRandom(TSystemRandom* source) {
  TChosenRandom::Choose(source);
}
