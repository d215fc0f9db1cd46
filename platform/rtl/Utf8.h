#pragma once
// The UTF-8 code-point reader and the UTF-16/UTF-8 appenders that the strict encoding object and
// the lenient boundary conversions share; they differ only in what they do with a bad sequence.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/rtl/Strings.h"

// Reads the scalar value that starts at bytes[i] and moves i past it. Answers false for an
// overlong form, an encoded surrogate, a value above U+10FFFF, a stray or missing continuation
// byte or a truncated sequence; i then stands after the bytes that were examined.
bool NextUtf8Scalar(const uint8_t* bytes, size_t count, size_t& i, char32_t& scalar);

void AppendUtf16(String& out, char32_t scalar);
void AppendUtf8(std::string& out, char32_t scalar);
