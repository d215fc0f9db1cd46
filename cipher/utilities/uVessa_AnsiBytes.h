#pragma once
// Text to bytes in the system ANSI code page: the form in which passwords are hashed to keys and
// the standard Base64 alphabet is stored.
#include <string_view>

#include "platform/rtl/Strings.h"

// The characters in the system ANSI code page, without terminator or byte-order mark; a character
// the code page lacks becomes "?".
TBytes ToAnsiBytes(std::u16string_view text);
