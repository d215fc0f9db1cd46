#pragma once
// The UTF-8 code-point reader and the UTF-16/UTF-8 appenders that the strict encoding object and
// the lenient boundary conversions share; they differ only in what they do with a bad sequence.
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

// Appends the UTF-8 form of text to a byte container (std::string or TBytes). A lone surrogate
// becomes U+FFFD, so encoding never fails.
template <class Bytes>
void AppendUtf8(Bytes& out, std::u16string_view text) {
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
      c = paired ? 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00) : 0xFFFD;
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
