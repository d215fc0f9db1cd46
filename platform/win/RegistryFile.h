#pragma once
// A hive's file at the system's own paths: where a link leads, the lock "<file>.lock" that its
// saves take turns under, and the replacement of its content through a temporary file
// "<file>.tmp-XXXXXX" beside it. Other users may share the folder: the temporary file is made
// exclusively under a fresh name and is readable by its owner alone until it has the mode, owner
// and group that the file will have, and the lock file is never reached through a link.
#include <optional>
#include <string>

#include "platform/rtl/Strings.h"

// A file descriptor closed when it goes out of scope.
class TFd {
 public:
  explicit TFd(int fd) : FFd(fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd();
  int Get() const noexcept { return FFd; }
  // Closes now and answers whether closing succeeded, as a write must know.
  bool Close();
  // Hands the descriptor over without closing it.
  int Release();

 private:
  int FFd;
};

// The file a path leads to once the links at its end are followed; a relative link is taken from
// the link's folder. A path that is no link, or leads nowhere, stays as it is. Nothing when a link
// on the way lies in a sticky folder and belongs neither to this user nor to the folder's owner.
std::optional<std::string> LinkTarget(std::string path);

// Whether this process may replace file: write it and its folder (or make the file in the nearest
// folder that is there), rename over it in a sticky folder, open its lock file, and make its
// temporary file under a name that the folder takes.
bool MayReplace(const std::string& file);

// An exclusive advisory lock on "<file>.lock", held while the object lives. The lock file is
// opened for reading, which is all a lock needs, so everyone who may read it can take the lock. A
// new lock file, and one of this user's own, gets the owner and group of file where this process
// may, readable and writable by those who may write file and readable by its owner: they can all
// take it, and nobody else can hold saves up. A new one bears its name only once it has them, or,
// where the file system has neither files without a name nor hard links, is its owner's alone
// until then.
class THiveLock {
 public:
  // Waits for the lock. Raises ERegistryException when a link lies at the lock file's name.
  explicit THiveLock(const std::string& file);
  // False when the lock could not be taken.
  bool Held() const noexcept { return FFd.Get() >= 0; }

 private:
  TFd FFd;
};

// Writes bytes to a new temporary file and renames that over file; a new file gets the mode that
// the calling thread's umask gives. First removes the temporary files that killed saves left, where
// the folder allows it and, in a sticky folder, only this user's own. Saves of one file must take
// turns. The bytes are written and put in place through the chosen file calls (SystemFiles.h).
// False when the file could not be replaced; it is then as it was.
bool ReplaceFile(const std::string& file, const TBytes& bytes);
