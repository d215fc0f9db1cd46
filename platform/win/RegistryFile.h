#pragma once
// A hive's file at the system's own paths: where it lies once the links of the saver's own or of
// root are followed, the lock "<file>.lock" that its saves take turns under, and the replacement of
// its content (WholeFile.h). Other users may share the folder: a link of another user on the way
// is never followed, the lock file is never reached through a link, and a save makes, changes and
// removes nothing there but the hive, its lock when it is missing, and its own temporary file.
#include <string>

#include "platform/rtl/Strings.h"
#include "platform/rtl/TrustedPath.h"

// Where the hive's file lies (TrustedPath.h), its missing folders made when makeFolders says so.
// Raises ERegistryException when a link of another user lies on the way.
TPlace HivePlace(const std::string& file, bool makeFolders);

// Whether this process may replace the file at place: write it and its folder (or make the file in
// the nearest folder that is there), rename over it in a sticky folder, open its lock file, and
// keep the rights of the file's owner where it cannot keep her as the owner (FileOwnership.h).
bool MayReplace(const TPlace& place);

// An exclusive advisory lock on "<file>.lock", held while the object lives. The lock file is
// opened for reading, which is all a lock needs, so everyone who may read it can take the lock. A
// new lock file gets the owner and group of the file where this process may, readable and writable
// by those who may write the file and readable by its owner: they can all take it, and nobody else
// can hold saves up. It bears its name only once it has them, or, where the file system has neither
// files without a name nor hard links, is its owner's alone until then. An existing lock file is
// never changed.
class THiveLock {
 public:
  // Waits for the lock, at most kLockPatience. Raises ERegistryException when a link lies at the
  // lock file's name, and when another process held the lock all that time.
  explicit THiveLock(const TPlace& place);
  // False when the lock could not be taken.
  bool Held() const noexcept { return FFd.Get() >= 0; }

 private:
  TFd FFd;
};

// Seconds that a save waits for another to release the lock.
inline constexpr int kLockPatience = 10;

// Replaces the file at place with bytes, on the disk before it returns; a new file gets the mode
// that the calling thread's umask gives. Saves of one file must take turns. The bytes are written
// and put in place through the chosen file calls (SystemFiles.h). False when the file could not be
// replaced; it is then as it was.
bool ReplaceFile(const TPlace& place, const TBytes& bytes);
