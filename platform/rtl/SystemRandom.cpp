#include "platform/rtl/SystemRandom.h"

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
    return ::getrandom(buffer, count, 0) == static_cast<ssize_t>(count);
  }

  int64_t TimeStampCounter() override {
#if defined(__x86_64__) || defined(__i386__)
    return static_cast<int64_t>(__rdtsc());
#else
    return std::chrono::steady_clock::now().time_since_epoch().count();
#endif
  }
};

TSystemRandom*& Chosen() {
  static TSystemRandom* source = nullptr;
  return source;
}

}  // namespace

TSystemRandom& SystemRandom() {
  static TOperatingSystemRandom system;
  return Chosen() != nullptr ? *Chosen() : system;
}

void SetSystemRandom(TSystemRandom* source) {
  Chosen() = source;
}
