/*
 * Converts text between UTF-16 and the system's byte strings, writes integers as text, folds ASCII
 * case and checks identifiers. FromUtf8 reads each scalar with NextUtf8Scalar and appends it
 * through AppendUtf16. Each byte of a sequence that fails becomes kKeptByteBase plus that byte,
 * and ToUtf8 encodes in KeptByteRestored mode so that those units become the bytes again.
 */
#include "platform/rtl/Strings.h"

#include <algorithm>

#include "platform/rtl/Utf8.h"

namespace {

char16_t AsciiUpper(char16_t c) {
  return (c >= u'a' && c <= u'z') ? c - (u'a' - u'A') : c;
}
char16_t AsciiLower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? c + (u'a' - u'A') : c;
}

}  // namespace

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  AppendUtf8(out, text, TLoneSurrogate::KeptByteRestored);
  return out;
}

String FromUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  String out;
  // Each byte gives at most one UTF-16 unit, so the byte count is enough.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    char32_t scalar = 0;
    if (NextUtf8Scalar(bytes, text.size(), i, scalar)) {
      AppendUtf16(out, scalar);
      continue;
    }
    // NextUtf8Scalar always moves i forward. This keeps every byte it examined: "\xC3(" gives
    // U+DCC3, and "(" is then read afresh.
    for (; start < i; ++start) {
      out.push_back(static_cast<char16_t>(kKeptByteBase + bytes[start]));
    }
  }
  return out;
}

String IntToStr(int64_t value) {
  const std::string digits = std::to_string(value);
  // Digits and sign are ASCII, so widening each char is exact: -42 gives u"-42".
  return String(digits.begin(), digits.end());
}

String UpperCaseAscii(std::u16string_view text) {
  String out(text);
  for (auto& c : out) {
    c = AsciiUpper(c);
  }
  return out;
}

String LowerCaseAscii(std::u16string_view text) {
  String out(text);
  for (auto& c : out) {
    c = AsciiLower(c);
  }
  return out;
}

bool SameTextAscii(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    // Only a-z are folded, so any other unit must match exactly.
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) {
      return false;
    }
  }
  return true;
}

bool IsIdentStart(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}

bool IsIdentChar(char16_t c) {
  return IsIdentStart(c) || (c >= u'0' && c <= u'9');
}

bool IsValidIdent(std::u16string_view text) {
  // Empty text fails; "_9" passes and "9a" does not.
  return !text.empty() && IsIdentStart(text.front()) &&
         std::all_of(text.begin() + 1, text.end(), IsIdentChar);
}
