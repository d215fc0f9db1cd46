#pragma once
// File names at the operating-system boundary. The program's own paths (the payload's relative
// names) write "\" as well as "/" between folders; both are folder delimiters here. A path from
// the system delimits folders with "/" only, and a "\" in it is a character of a name.
#include <string>

#include "platform/rtl/Strings.h"

inline constexpr char16_t kPathDelim = u'/';

bool IsPathDelimiter(char16_t c);

// A path from the system (the environment, the executable's path), as FromUtf8 reads it but with
// every "\" kept as U+DC5C, so that it is no delimiter and names the same file when written back.
String FromOsPath(std::string_view path);

// The system's form of a path: every "\" a delimiter "/", every kept byte (U+DC5C too) the byte
// it was read as, the rest UTF-8. ToOsPath(FromOsPath(bytes)) gives back the bytes.
std::string ToOsPath(std::u16string_view path);

// The system's text for an errno value, for messages such as "Cannot create file".
String SysErrorMessage(int error);
