#pragma once
// The operating system's random bytes and the processor's time-stamp counter, from which the
// random source seeds itself. They sit behind one small interface, chosen in one place, so that
// tests can put their own in place and record the calls.
#include <cstddef>
#include <cstdint>

class TSystemRandom {
 public:
  TSystemRandom() = default;
  TSystemRandom(const TSystemRandom&) = delete;
  TSystemRandom& operator=(const TSystemRandom&) = delete;
  virtual ~TSystemRandom() = default;

  // Fills count bytes of buffer from the system's cryptographic source (getrandom). False when it
  // gave fewer.
  virtual bool GenRandom(void* buffer, size_t count) = 0;
  // The processor's time-stamp counter; a steady clock's ticks where the processor has none.
  virtual int64_t TimeStampCounter() = 0;
};

// The source in use: the system's unless a test put its own in place.
TSystemRandom& SystemRandom();
// nullptr returns to the system's source. The caller keeps ownership.
void SetSystemRandom(TSystemRandom* source);
