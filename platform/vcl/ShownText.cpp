/*
 * Converts a String to a QString one code unit at a time: valid surrogate pairs pass,
 * kKeptBackslash becomes a backslash, and every other lone surrogate becomes U+FFFD.
 */
#include "platform/vcl/ShownText.h"

#include "platform/rtl/Utf8.h"

namespace {

constexpr char16_t kReplacement = u'\uFFFD';

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

QString ToQString(const String& text) {
  QString shown;
  shown.reserve(static_cast<qsizetype>(text.size()));
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      shown.append(QChar(c));
      shown.append(QChar(text[++i]));
    } else if (c == kKeptBackslash) {
      shown.append(QChar(u'\\'));
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      shown.append(QChar(kReplacement));
    } else {
      shown.append(QChar(c));
    }
  }
  return shown;
}
