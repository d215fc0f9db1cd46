#pragma once
// Text and byte types shared by every module: UTF-16 strings as on the original platform, and
// conversions at the operating-system boundary.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using String = std::u16string;
using TBytes = std::vector<uint8_t>;

// UTF-8 for file names, Qt and exception texts. A lone surrogate becomes U+FFFD: the boundary
// never fails.
std::string ToUtf8(std::u16string_view text);
// Lenient counterpart for text that comes from the system (file names, environment, strerror):
// an invalid sequence becomes U+FFFD.
String FromUtf8(std::string_view text);

String IntToStr(int64_t value);

// ASCII-only case folding, as the cipher's identifier lookups require.
String UpperCaseAscii(std::u16string_view text);
String LowerCaseAscii(std::u16string_view text);
bool SameTextAscii(std::u16string_view a, std::u16string_view b);
