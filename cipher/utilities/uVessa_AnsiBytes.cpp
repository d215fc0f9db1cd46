/*
 * Converts text through the platform's ANSI encoding object.
 */
#include "cipher/utilities/uVessa_AnsiBytes.h"

#include "platform/rtl/Encoding.h"

TBytes ToAnsiBytes(std::u16string_view text) {
  return TEncoding::ANSI().GetBytes(text);
}
