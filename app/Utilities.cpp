/*
 * Finds where the icon set goes: the executable's folder when a portable marker lies beside it,
 * else the user's data folder from XDG_DATA_HOME or the home folder when that folder exists, else
 * the first absolute XDG_DATA_DIRS entry or /usr/local/share. Unusable or overlong folders come
 * back empty rather than raising. The file also holds the folder-creation and rounding DPI-scaling
 * helpers.
 */
#include "app/Utilities.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

#include "platform/rtl/ExePath.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/OsPath.h"

namespace {

// A special folder's path fits in the shell's buffer of 260 characters and its terminating zero.
constexpr size_t kMaxFolderPath = 260;

// The folder settings of the environment, which hold paths.
String Environment(const char* name) {
  // An unset variable and an empty one both give an empty string, which the callers treat as
  // unset.
  const char* value = std::getenv(name);
  return value == nullptr ? String() : FromOsPath(value);
}

String HomeFolder() {
  String home = Environment("HOME");
  if (!home.empty()) {
    return home;
  }
  // Used when HOME is unset or empty: the password database entry of the real user, whose strings
  // land in this buffer; a lookup that fails or needs more room yields an empty string.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return FromOsPath(found->pw_dir);
  }
  return String();
}

// Base folders must be absolute; others are ignored, as if unset.
String AbsoluteOrEmpty(String path) {
  if (path.empty() || path.front() != kPathDelim) {
    return String();
  }
  // Trailing delimiters are dropped but a lone root is kept, so "/data//" becomes "/data" and "/"
  // stays "/".
  while (path.size() > 1 && IsPathDelimiter(path.back())) {
    path.pop_back();
  }
  return path;
}

String UserDataFolder() {
  const String configured = AbsoluteOrEmpty(Environment("XDG_DATA_HOME"));
  if (!configured.empty()) {
    return configured;
  }
  const String home = AbsoluteOrEmpty(HomeFolder());
  // A home of "/" gives "/.local/share" rather than "//.local/share".
  return home.empty() ? String() : (home == u"/" ? String() : home) + u"/.local/share";
}

// The first absolute entry of the list.
String CommonDataFolder() {
  const String dirs = Environment("XDG_DATA_DIRS");
  // Splits on ':' with start allowed to reach the end, so an empty list or a trailing ':' yields
  // an empty entry, which is skipped; "rel::/usr/share" returns "/usr/share".
  for (size_t start = 0; start <= dirs.size();) {
    const size_t end = std::min(dirs.find(u':', start), dirs.size());
    const String entry = AbsoluteOrEmpty(dirs.substr(start, end - start));
    if (!entry.empty()) {
      return entry;
    }
    start = end + 1;
  }
  return u"/usr/local/share";
}

}  // namespace

bool IsPortable() {
  return FileExists(GetExeDir() + kPathDelim + u"portable");
}

String GetExeDir() {
  const String path = ExtractFilePath(ExeName());
  return path.empty() ? path : path.substr(0, path.size() - 1);
}

String GetSpecialFolder(int CSIDL) {
  String folder;
  if (CSIDL == CSIDL_APPDATA) {
    folder = UserDataFolder();
  } else if (CSIDL == CSIDL_COMMON_APPDATA) {
    folder = CommonDataFolder();
  }
  // Identifiers other than the two handled give an empty folder.
  return folder.size() > kMaxFolderPath ? String() : folder;
}

String GetAppDataFolder() {
  const String user = GetSpecialFolder(CSIDL_APPDATA);
  return DirectoryExists(user) ? user : GetCommonAppDataFolder();
}

String GetCommonAppDataFolder() {
  return GetSpecialFolder(CSIDL_COMMON_APPDATA);
}

String GetPresetsFolder() {
  if (IsPortable()) {
    return GetExeDir() + kPathDelim + u"Presets";
  }
  return GetAppDataFolder() + kPathDelim + u"pictavo3" + kPathDelim + u"Presets";
}

String GetIconSetsFolder() {
  return GetPresetsFolder() + kPathDelim + u"IconSets";
}

void ForceFileDirectory(const String& FileName) {
  const String folder = ExtractFileDir(FileName);
  if (!DirectoryExists(folder)) {
    ForceDirectories(folder);
  }
}

int ScaleValue(int Value, int FromDpi, int ToDpi) {
  if (FromDpi == 0) {
    return -1;
  }
  // Example: -11 from 96 to 144 DPI gives a product of -1584, quotient -16 and remainder -48;
  // twice 48 reaches 96 and the signs differ, so the result rounds away from zero to -17.
  const int64_t product = static_cast<int64_t>(Value) * ToDpi;
  int64_t quotient = product / FromDpi;
  const int64_t remainder = product % FromDpi;
  if (2 * std::abs(remainder) >= std::abs(static_cast<int64_t>(FromDpi))) {
    quotient += ((product < 0) != (FromDpi < 0)) ? -1 : 1;
  }
  if (quotient < std::numeric_limits<int32_t>::min() ||
      quotient > std::numeric_limits<int32_t>::max()) {
    return -1;
  }
  return static_cast<int>(quotient);
}
