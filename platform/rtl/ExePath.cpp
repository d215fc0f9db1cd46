#include "platform/rtl/ExePath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/OsPath.h"

namespace {

// The system appends this to the path of a running executable whose file was removed, or
// replaced by another: it is no part of the name.
constexpr std::string_view kRemovedMark = " (deleted)";

// Whether path leads to the running executable's own file.
bool IsRunningFile(const std::string& path) {
  struct stat named {};
  struct stat running {};
  return ::stat(path.c_str(), &named) == 0 && ::stat("/proc/self/exe", &running) == 0 &&
         named.st_dev == running.st_dev && named.st_ino == running.st_ino;
}

// The path without the mark, unless the file is really named so: then the path still leads to it.
std::string NameAtItsPlace(std::string path) {
  if (path.ends_with(kRemovedMark) && !IsRunningFile(path)) {
    path.resize(path.size() - kRemovedMark.size());
  }
  return path;
}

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
      return FromOsPath(NameAtItsPlace(std::string(buffer.data(), static_cast<size_t>(n))));
    }
    buffer.resize(buffer.size() * 2);
  }
}

void SetExeNameOverride(const String& path) {
  Override() = path;
}
