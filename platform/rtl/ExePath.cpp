#include "platform/rtl/ExePath.h"

#include <unistd.h>

#include <vector>

#include "platform/rtl/OsPath.h"

namespace {

String& Override() {
  static String path;
  return path;
}

}  // namespace

String ExeName() {
  if (!Override().empty()) {
    return Override();
  }
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) {
      return String();
    }
    if (static_cast<size_t>(n) < buffer.size()) {
      return FromOsPath(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
    buffer.resize(buffer.size() * 2);
  }
}

void SetExeNameOverride(const String& path) {
  Override() = path;
}
