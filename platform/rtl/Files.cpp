/*
 * Answers questions about paths through stat, which follows links, and splits paths at their last
 * delimiter by scanning back from the end with IsPathDelimiter. Writing text checks the path's
 * length and form first, then encodes the text to UTF-8 and hands the bytes to WriteWholeFile.
 */
#include "platform/rtl/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/OsPath.h"
#include "platform/rtl/TrustedPath.h"
#include "platform/rtl/WholeFile.h"

namespace {

bool Stat(const String& path, struct stat& info) {
  // An empty path fails here without asking the system.
  return !path.empty() && ::stat(ToOsPath(path).c_str(), &info) == 0;
}

// Returns the index of the last delimiter, or npos when the path holds none.
size_t LastDelimiter(const String& path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsPathDelimiter(path[i - 1])) {
      return i - 1;
    }
  }
  return String::npos;
}

}  // namespace

bool FileExists(const String& fileName) {
  struct stat info {};
  return Stat(fileName, info) && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const String& directory) {
  struct stat info {};
  return Stat(directory, info) && S_ISDIR(info.st_mode);
}

int64_t RegularFileSize(const String& fileName) {
  struct stat info {};
  if (!Stat(fileName, info) || !S_ISREG(info.st_mode) ||
      ::faccessat(AT_FDCWD, ToOsPath(fileName).c_str(), R_OK, AT_EACCESS) != 0) {
    return 0;
  }
  return info.st_size;
}

bool ForceDirectories(const String& directory) {
  if (directory.empty()) {
    throw EInOutError(u"Unable to create directory");
  }
  int error = 0;
  // The folder's descriptor is closed as soon as the temporary goes away, and the error it reports
  // is dropped: only success matters.
  return OpenFolder(ToOsPath(directory), true, error).Get() >= 0;
}

String ExtractFilePath(const String& fileName) {
  const size_t last = LastDelimiter(fileName);
  // For example, "dir/file" gives "dir/", and "file" gives an empty path.
  return last == String::npos ? String() : fileName.substr(0, last + 1);
}

String ExtractFileDir(const String& fileName) {
  const size_t last = LastDelimiter(fileName);
  if (last == String::npos) {
    return String();
  }
  // For "/a" the last delimiter is at 0, which gives "/"; for "a/b" it gives "a".
  return fileName.substr(0, last == 0 ? 1 : last);
}

String IncludeTrailingPathDelimiter(const String& path) {
  if (!path.empty() && IsPathDelimiter(path.back())) {
    return path;
  }
  // An empty path becomes a lone delimiter.
  return path + kPathDelim;
}

void WriteAllText(const String& fileName, std::u16string_view content) {
  if (fileName.size() >= kMaxPath) {
    throw EInOutError(u"The specified path is too long");
  }
  // The length is checked before the form, so an overlong path that also holds a zero character
  // raises the length error.
  if (fileName.empty() || fileName.find(u'\0') != String::npos) {
    throw EInOutError(u"The path is not of a legal form");
  }
  WriteWholeFile(fileName, TEncoding::UTF8().GetBytes(content));
}
