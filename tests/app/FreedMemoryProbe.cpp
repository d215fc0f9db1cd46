/*
 * Replaces the global operator new and delete with malloc and free, and, while a watch is armed,
 * searches each block as it is freed for the stored pattern and counts the blocks that contain it.
 * WatchFreedMemory arms the watch and EndWatchOfFreedMemory disarms it and returns the count, so
 * each watch pairs one call with the other.
 */
#include "tests/app/FreedMemoryProbe.h"

#include <malloc.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Written only while no watch is set; the look inside delete must not allocate.
uint8_t gPattern[64];
size_t gPatternSize = 0;
std::atomic<bool> gWatching{false};
std::atomic<size_t> gFound{0};

void* Allocate(size_t size) {
  // A request for zero bytes still gets its own one-byte block, so operator new never returns null
  // for it.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  return block;
}

void Release(void* block, size_t size) noexcept {
  if (block == nullptr) {
    return;
  }
  if (gWatching.load(std::memory_order_acquire)) {
    if (size == 0) {
      // Unsized deletes pass 0, so the block's whole usable size is searched, which can exceed the
      // size that was requested.
      size = malloc_usable_size(block);
    }
    if (::memmem(block, size, gPattern, gPatternSize) != nullptr) {
      gFound.fetch_add(1);
    }
  }
  std::free(block);
}

}  // namespace

void WatchFreedMemory(std::span<const uint8_t> bytes) {
  // A pattern longer than 64 bytes is cut to its first 64.
  gPatternSize = std::min(bytes.size(), sizeof gPattern);
  std::copy_n(bytes.begin(), gPatternSize, gPattern);
  gFound = 0;
  // An empty span leaves the watch off, so memmem is never given an empty pattern.
  gWatching.store(gPatternSize > 0, std::memory_order_release);
}

size_t EndWatchOfFreedMemory() {
  gWatching.store(false, std::memory_order_release);
  return gFound.load();
}

// Every form of new and delete that pairs with another, so that no block crosses allocators.
void* operator new(size_t size) {
  return Allocate(size);
}
void* operator new[](size_t size) {
  return Allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  // On failure the nothrow forms return null instead of throwing.
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* block) noexcept {
  Release(block, 0);
}
void operator delete[](void* block) noexcept {
  Release(block, 0);
}
void operator delete(void* block, size_t size) noexcept {
  Release(block, size);
}
void operator delete[](void* block, size_t size) noexcept {
  Release(block, size);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  Release(block, 0);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  Release(block, 0);
}
