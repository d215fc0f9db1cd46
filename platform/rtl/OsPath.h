#pragma once
// File names at the operating-system boundary. The system speaks paths with "\" as well as "/";
// both are folder delimiters here.
#include <string>

#include "platform/rtl/Strings.h"

inline constexpr char16_t kPathDelim = u'/';

bool IsPathDelimiter(char16_t c);

// The UTF-8 form of a path with every "\" turned into "/".
std::string ToOsPath(std::u16string_view path);

// The system's text for an errno value, for messages such as "Cannot create file".
String SysErrorMessage(int error);
