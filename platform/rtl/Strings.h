#pragma once
// Text and byte types shared by every module: UTF-16 strings as on the original platform, and
// conversions at the operating-system boundary.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using String = std::u16string;
using TBytes = std::vector<uint8_t>;

// The operating-system boundary (file names, environment, exception texts). The system's names
// are byte strings that need not be UTF-8, and one read from it must name the same file when it
// is written back: FromUtf8 keeps every byte of a sequence that is not UTF-8 as the lone
// surrogate U+DC80..U+DCFF, and ToUtf8 writes those back as the bytes, so any byte string
// round-trips. Neither fails: ToUtf8 writes U+DC5C, which FromOsPath (platform/rtl/OsPath.h)
// keeps a path's backslash in, as the backslash, and U+FFFD for any other lone surrogate.
std::string ToUtf8(std::u16string_view text);
String FromUtf8(std::string_view text);

String IntToStr(int64_t value);

// ASCII-only case folding, as the cipher's identifier lookups require.
String UpperCaseAscii(std::u16string_view text);
String LowerCaseAscii(std::u16string_view text);
bool SameTextAscii(std::u16string_view a, std::u16string_view b);

// Identifiers as component names and form text take them: ASCII letters, digits and "_", not
// starting with a digit.
bool IsIdentStart(char16_t c);
bool IsIdentChar(char16_t c);
bool IsValidIdent(std::u16string_view text);
