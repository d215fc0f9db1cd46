#pragma once
// The program's one source of random bytes: a read-only stream seeded once from the operating
// system and advanced by a 64-bit linear congruential step, x := x * 0x5851F42D4C957F2D + 1.
#include <cstdint>

#include "platform/rtl/Streams.h"

class TRandomStream : public TStream {
 public:
  // The first stream made while no process-wide instance exists becomes that instance.
  TRandomStream();
  ~TRandomStream() override;

  // The process-wide instance, made on first use and freed at program end; never free it.
  static TRandomStream& Instance();

  // Seeds from the operating system (the processor's time-stamp counter when it refuses), then
  // steps once, so the raw seed is never handed out.
  void Randomize();

  // The last value produced. After SetSeed(v) the next 8 bytes are v itself, lowest first.
  int64_t Seed() const noexcept { return FValue; }
  void SetSeed(int64_t value) noexcept;

  // Hands out the generator's values 8 bytes each, lowest byte first, going on exactly where the
  // previous read stopped. Never short; 0 for count <= 0.
  int32_t Read(void* buffer, int32_t count) override;
  // Accepts and discards.
  int32_t Write(const void* buffer, int32_t count) override;
  // The position is always 0.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return 0; }

 private:
  void Advance() noexcept;

  int64_t FValue = 0;
  // The bytes of the current value not handed out yet, the next one lowest.
  int64_t FBuffer = 0;
  int32_t FAvail = 0;
};
