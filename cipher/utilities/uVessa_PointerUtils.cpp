/*
 * Computes byte addresses inside stream buffers, reads into them, tests values for multiples of
 * four and zeroes ranges. StreamOffset and the routines built on it rest on OffsetPointer.
 */
#include "cipher/utilities/uVessa_PointerUtils.h"

#include "platform/rtl/Memory.h"

uint8_t* OffsetPointer(void* address, int32_t offset) {
  return static_cast<uint8_t*>(address) + offset;
}

uint8_t* StreamOffset(TMemoryStream& stream, int32_t offset) {
  return OffsetPointer(stream.Memory(), offset);
}

int32_t ReadIntoStream(TStream& source, TMemoryStream& dest, int32_t destOffset, int32_t count) {
  return source.Read(StreamOffset(dest, destOffset), count);
}

bool IsMultipleOf4(uint32_t value) {
  // Checks the two low bits: 12 gives 0 and so true, 14 gives 2 and so false.
  return (value & 3u) == 0;
}

void ZeroStreamRange(TMemoryStream& stream, int32_t offset, int32_t count) {
  if (count > 0) {
    SecureZero(StreamOffset(stream, offset), static_cast<size_t>(count));
  }
}
