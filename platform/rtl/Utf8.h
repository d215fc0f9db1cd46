#pragma once
// The UTF-8 code-point reader and the UTF-16/UTF-8 appenders that the strict encoding object and
// the system boundary's conversions share; they differ only in what they do with a bad sequence
// and with a lone surrogate.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/Strings.h"

// Reads the scalar value that starts at bytes[i] and moves i past it. Answers false for an
// overlong form, an encoded surrogate, a value above U+10FFFF, a stray or missing continuation
// byte or a truncated sequence; i then stands after the bytes that were examined.
bool NextUtf8Scalar(const uint8_t* bytes, size_t count, size_t& i, char32_t& scalar);

void AppendUtf16(String& out, char32_t scalar);

// A byte of a sequence that is not UTF-8 (0x80..0xFF), kept by the system boundary's decoding as
// the lone surrogate kKeptByteBase + byte; and the backslash of a path from the system, which is
// a character of its name there and no delimiter, kept the same way as U+DC5C.
inline constexpr char16_t kKeptByteBase = 0xDC00;
inline constexpr char16_t kKeptBackslash = kKeptByteBase + u'\\';
constexpr bool IsKeptByte(char32_t c) {
  return (c >= kKeptByteBase + 0x80 && c <= kKeptByteBase + 0xFF) || c == kKeptBackslash;
}

// What encoding does with a lone surrogate: the encoding object writes U+FFFD; the system boundary
// writes U+DC80..U+DCFF and U+DC5C back as the byte that its decoding kept in it, and U+FFFD for
// the others, so that no surrogate becomes "/", NUL or another ASCII byte but a kept backslash.
enum class TLoneSurrogate { Replaced, KeptByteRestored };

// Appends the UTF-8 form of text to a byte container (std::string or TBytes); encoding never fails.
template <class Bytes>
void AppendUtf8(Bytes& out, std::u16string_view text, TLoneSurrogate lone) {
  using Byte = typename Bytes::value_type;
  out.reserve(out.size() + text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c < 0x80) {
      out.push_back(static_cast<Byte>(c));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      const bool paired =
          c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
      if (paired) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
      } else if (lone == TLoneSurrogate::KeptByteRestored && IsKeptByte(c)) {
        out.push_back(static_cast<Byte>(c - kKeptByteBase));
        continue;
      } else {
        c = 0xFFFD;
      }
    }
    if (c < 0x800) {
      out.push_back(static_cast<Byte>(0xC0 | (c >> 6)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<Byte>(0xE0 | (c >> 12)));
      out.push_back(static_cast<Byte>(0x80 | ((c >> 6) & 0x3F)));
    } else {
      out.push_back(static_cast<Byte>(0xF0 | (c >> 18)));
      out.push_back(static_cast<Byte>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<Byte>(0x80 | ((c >> 6) & 0x3F)));
    }
    out.push_back(static_cast<Byte>(0x80 | (c & 0x3F)));
  }
}
