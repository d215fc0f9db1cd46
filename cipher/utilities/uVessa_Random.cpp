/*
 * Implements the process-wide random stream. The constructor registers the first instance in
 * gInstance and the destructor unregisters it. Instance creates an instance on demand, and
 * gFinalization frees it at program end. Read hands out the bytes of FBuffer lowest first, and
 * once all eight are gone Advance steps the generator and refills it.
 */
#include "cipher/utilities/uVessa_Random.h"

#include <algorithm>

#include "platform/rtl/SystemRandom.h"

namespace {

constexpr uint64_t kMultiplier = 0x5851F42D4C957F2Dull;

TRandomStream* gInstance = nullptr;

// Module finalisation: the process-wide instance lives until the program ends.
struct TInstanceFinalization {
  // Deleting runs the destructor, which also clears gInstance.
  ~TInstanceFinalization() { delete gInstance; }
} gFinalization;

}  // namespace

TRandomStream::TRandomStream() {
  if (gInstance == nullptr) {
    gInstance = this;
  }
  Randomize();
}

TRandomStream::~TRandomStream() {
  if (gInstance == this) {
    gInstance = nullptr;
  }
}

TRandomStream& TRandomStream::Instance() {
  if (gInstance == nullptr) {
    // The new object stores itself in gInstance from its constructor, so the pointer returned by
    // new is not kept.
    new TRandomStream();  // registers itself as the instance
  }
  return *gInstance;
}

void TRandomStream::Randomize() {
  // The bytes land in memory order: the first becomes the lowest byte of the value.
  if (!SystemRandom().GenRandom(&FValue, sizeof FValue)) {
    FValue = SystemRandom().TimeStampCounter();
  }
  Advance();
}

void TRandomStream::SetSeed(int64_t value) noexcept {
  FValue = value;
  FBuffer = value;
  FAvail = 8;
}

void TRandomStream::Advance() noexcept {
  FValue = static_cast<int64_t>(static_cast<uint64_t>(FValue) * kMultiplier + 1);
  FBuffer = FValue;
  FAvail = 8;
}

int32_t TRandomStream::Read(void* buffer, int32_t count) {
  const int32_t n = std::max(count, 0);
  auto* out = static_cast<uint8_t*>(buffer);
  for (int32_t wanted = n; wanted > 0;) {
    // With 5 bytes left and 6 wanted, this pass takes 5, Advance refills the buffer, and the next
    // pass takes 1.
    const int32_t take = std::min(wanted, FAvail);
    auto bits = static_cast<uint64_t>(FBuffer);
    for (int32_t k = 0; k < take; ++k) {
      *out++ = static_cast<uint8_t>(bits >> (8 * k));
    }
    wanted -= take;
    FAvail -= take;
    if (FAvail == 0) {
      Advance();
    } else {
      FBuffer = static_cast<int64_t>(bits >> (8 * take));
    }
  }
  return n;
}

int32_t TRandomStream::Write(const void*, int32_t count) {
  return count;
}

int64_t TRandomStream::Seek(int64_t, TSeekOrigin) {
  return 0;
}
