#pragma once
// Finding the folder that a writer works in. A link on the way, or at the file's own name where a
// writer follows one, is followed only where this process's user or root owns it: another user's
// link, in a folder that others share, could lead the writer to files that its caller never named,
// in a folder that the link's owner can read or into the writer's own. The folder found is held
// open, so that what the writer then makes and replaces lies in that very folder, whatever is
// renamed on the way meanwhile.
#include <sys/stat.h>

#include <string>

#include "platform/rtl/FileDescriptor.h"
#include "platform/rtl/Strings.h"

// The failure when a link of another user lies on the way; any other failure is an errno value.
inline constexpr int kForeignLink = -1;

// What a writer does with a link at the file's own name: replace it as a name, or write the file
// it leads to.
enum class TLinkAtName { Replace, Follow };

// Where a file lies: the folder that holds it, held open, and its name there. The name may be
// missing; it is a link only when links at the name are replaced.
struct TPlace {
  TFd Folder;
  std::string Name;
  // The path that leads to the name with the links on the way followed, for messages.
  std::string Path;
  // 0 when the place was found; otherwise an errno value or kForeignLink. When a folder on the way
  // is missing (ENOENT), Folder is the last folder found.
  int Error = 0;
};

// Finds the place of the file that path names. Missing folders on the way are made (as mkdir makes
// them) when makeFolders says so, once the whole path is found to lead through no link of another
// user.
TPlace FindPlace(const std::string& path, TLinkAtName atName, bool makeFolders);

// Opens the folder that path names, making it and the folders above it where missing when
// makeFolders says so. -1 with errno set, or kForeignLink in error, when it cannot.
TFd OpenFolder(const std::string& path, bool makeFolders, int& error);

// Whether the file found in folder is one that another user may have put there for a writer to
// fill: a regular file or a named pipe of neither this process's user nor the folder's owner, in a
// sticky folder that others may write, such as the system's temporary one. Its maker can read it,
// or the pipe's other end, or, where a replaced file keeps its owner, the file that takes its
// place; no writer, root neither, puts its content there, as the system refuses where it protects
// such files.
bool PutThereByAnotherUser(int folder, const struct stat& file);

// Whether this process may rename over the file found in folder, as the system decides it in a
// sticky folder: for the file's owner, the folder's owner, and a process that may act on files of
// others. Asked before anything is made there, which such a folder would not let go again.
bool MayRenameOver(int folder, const struct stat& file);

// The reason a place could not be found, as messages give it after the file's name.
String PlaceFailureReason(int error);
