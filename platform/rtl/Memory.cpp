#include "platform/rtl/Memory.h"

#include <cstring>

void SecureZero(void* address, size_t count) noexcept {
  if (address == nullptr || count == 0) {
    return;
  }
  std::memset(address, 0, count);
  // The barrier makes the stores observable, so they cannot be removed as dead.
  __asm__ __volatile__("" : : "r"(address) : "memory");
}
