#pragma once
// Address arithmetic into memory-stream buffers. None of these routines checks bounds: callers
// keep offsets and counts within the buffer.
#include <cstdint>

#include "platform/rtl/Streams.h"

uint8_t* OffsetPointer(void* address, int32_t offset);

// The stream's buffer plus offset.
uint8_t* StreamOffset(TMemoryStream& stream, int32_t offset);

// One read of up to count bytes from the source's position into the destination's buffer at
// destOffset; the destination must already be large enough. The result is the number of bytes
// read.
int32_t ReadIntoStream(TStream& source, TMemoryStream& dest, int32_t destOffset, int32_t count);

bool IsMultipleOf4(uint32_t value);

// Zeroes count bytes of the stream's content from offset on (nothing for count <= 0).
void ZeroStreamRange(TMemoryStream& stream, int32_t offset, int32_t count);
