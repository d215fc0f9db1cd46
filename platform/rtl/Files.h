#pragma once
// File and folder routines over paths in the system's own form. Both "/" and "\" delimit
// folders, so a path written with backslashes names the same file as one with slashes; a
// backslash that a name from the system holds is kept as U+DC5C (OsPath.h) and delimits nothing.
#include <cstdint>

#include "platform/rtl/Strings.h"

// True for an existing file that is not a folder; links are followed.
bool FileExists(const String& fileName);
// True for an existing folder; links are followed; an empty path is no folder.
bool DirectoryExists(const String& directory);
// The size of a regular file that the caller may read; links are followed. 0 for anything else (a
// missing or unreadable file, a folder, a pipe, a device, a socket), which is not opened to ask:
// opening a named pipe takes the place of its reader, and its writer loses what it writes then.
int64_t RegularFileSize(const String& fileName);

// Creates the folder and every missing folder above it. Raises EInOutError "Unable to create
// directory" for an empty path; False when a folder cannot be created, or lies behind a link that
// neither this process's user nor root owns (TrustedPath.h).
bool ForceDirectories(const String& directory);

// The path up to and including its last delimiter; empty when it has none.
String ExtractFilePath(const String& fileName);
// The path before its last delimiter; a delimiter that is the whole folder part (the root) stays.
String ExtractFileDir(const String& fileName);
// The path with one delimiter at its end, unless it already ends with one.
String IncludeTrailingPathDelimiter(const String& path);

// The whole-file text write: writes the text as UTF-8 without a byte-order mark with
// WriteWholeFile, which creates the file or replaces it whole. Raises for a path of kMaxPath
// characters or more and a path holding a zero character, and as WriteWholeFile does.
inline constexpr size_t kMaxPath = 260;
void WriteAllText(const String& fileName, std::u16string_view content);
