#pragma once
// The subset of the platform's Format that the system formats with: %d, %s and %%.
#include <cstdint>
#include <initializer_list>
#include <variant>

#include "platform/rtl/Strings.h"

using FormatArg = std::variant<int64_t, String>;

// Raises EConvertError when a directive does not match its argument or an argument is missing.
String Format(std::u16string_view pattern, std::initializer_list<FormatArg> args);
