#pragma once
// Looks into every block of memory the test program gives back through operator delete, to prove
// that a secret was overwritten before its memory was released. The program's operator new and
// delete are replaced by malloc and free with this look added; it costs nothing while no watch
// is set.
#include <cstddef>
#include <cstdint>
#include <span>

// From now on, count the freed blocks that hold these bytes (at most 64 of them).
void WatchFreedMemory(std::span<const uint8_t> bytes);
// Ends the watch; the number of freed blocks that held the bytes while it was set.
size_t EndWatchOfFreedMemory();
