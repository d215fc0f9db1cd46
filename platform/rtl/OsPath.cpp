#include "platform/rtl/OsPath.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/Utf8.h"

bool IsPathDelimiter(char16_t c) {
  return c == u'/' || c == u'\\';
}

String FromOsPath(std::string_view path) {
  String out = FromUtf8(path);
  std::replace(out.begin(), out.end(), u'\\', kKeptBackslash);
  return out;
}

std::string ToOsPath(std::u16string_view path) {
  // Delimiters first: the kept backslashes become "\" only when written as bytes.
  String delimited(path);
  std::replace(delimited.begin(), delimited.end(), u'\\', u'/');
  return ToUtf8(delimited);
}

String SysErrorMessage(int error) {
  char buffer[256] = {};
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return FromUtf8(text);
}
