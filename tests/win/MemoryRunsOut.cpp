#include "tests/win/MemoryRunsOut.h"

#include <cstdlib>
#include <new>

namespace {

// The allocations this thread may still make; negative while memory does not run out.
thread_local std::ptrdiff_t tAllocationsLeft = -1;

}  // namespace

TMemoryRunsOut::TMemoryRunsOut(size_t allocationsLeft) {
  tAllocationsLeft = static_cast<std::ptrdiff_t>(allocationsLeft);
}

TMemoryRunsOut::~TMemoryRunsOut() {
  tAllocationsLeft = -1;
}

// The library's array and nothrow forms come here and to the plain delete, so these three carry
// every block.
void* operator new(size_t size) {
  if (tAllocationsLeft == 0) {
    throw std::bad_alloc();
  }
  if (tAllocationsLeft > 0) {
    --tAllocationsLeft;
  }
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  return block;
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, size_t) noexcept {
  std::free(block);
}
