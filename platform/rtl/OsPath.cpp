#include "platform/rtl/OsPath.h"

#include <cstring>

bool IsPathDelimiter(char16_t c) {
  return c == u'/' || c == u'\\';
}

std::string ToOsPath(std::u16string_view path) {
  std::string out = ToUtf8(path);
  for (auto& c : out) {
    if (c == '\\') {
      c = '/';
    }
  }
  return out;
}

String SysErrorMessage(int error) {
  char buffer[256] = {};
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return FromUtf8(text);
}
