/*
 * Decodes one UTF-8 scalar at a time and appends scalars as UTF-16, the two steps that FromUtf8
 * chains.
 */
#include "platform/rtl/Utf8.h"

bool NextUtf8Scalar(const uint8_t* bytes, size_t count, size_t& i, char32_t& scalar) {
  // bytes[i] is read unchecked, so the caller keeps i below count.
  const uint8_t lead = bytes[i];
  size_t extra = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    scalar = lead;
    ++i;
    return true;
  }
  // C0 and C1 could only start an overlong form, and F5 and above only values beyond U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, scalar = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, scalar = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, scalar = lead & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return false;
  }
  size_t j = 1;
  for (; j <= extra && i + j < count; ++j) {
    const uint8_t next = bytes[i + j];
    if ((next & 0xC0) != 0x80) {
      break;
    }
    scalar = (scalar << 6) | (next & 0x3F);
  }
  i += j;
  // E0 80 80 decodes to 0, below its minimum 0x800, and fails; ED A0 80 gives surrogate D800 and
  // fails.
  return j == extra + 1 && scalar >= minimum && scalar <= 0x10FFFF &&
         !(scalar >= 0xD800 && scalar <= 0xDFFF);
}

void AppendUtf16(String& out, char32_t scalar) {
  if (scalar < 0x10000) {
    out.push_back(static_cast<char16_t>(scalar));
  } else {
    // U+1F600 leaves 0xF600; its top ten bits 0x3D give D83D, and its low ten bits 0x200 give
    // DE00.
    scalar -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (scalar >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (scalar & 0x3FF)));
  }
}
