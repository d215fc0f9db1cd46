#pragma once
// One hive kept in a file in the registry's text form. The file is read at every look, and parsed
// again only where its bytes differ from those read last: no inode number or time tells for sure
// that another writer replaced it, since a file system whose times have one-second steps may give
// the new file the old one's inode number, size and times. Every change is made under an advisory
// lock on
// "<file>.lock" against the file as it is at that moment, then written to a temporary file that is
// renamed over the old one (see RegistryFile.h): two processes never lose each other's changes,
// and a crash leaves the old or the new file, never a torn one. Where the file is a link of the
// saver's own or of root, these files lie beside the link's target.
#include <functional>
#include <optional>

#include "platform/rtl/Strings.h"
#include "platform/rtl/TrustedPath.h"
#include "platform/win/RegistryTree.h"

class TRegistryHive {
 public:
  // rootName is the root key the file's sections begin with ("HKEY_CURRENT_USER"). A read-only
  // hive is never written, whatever the file system allows.
  TRegistryHive(String rootName, String fileName, bool readOnly);
  TRegistryHive(const TRegistryHive&) = delete;
  TRegistryHive& operator=(const TRegistryHive&) = delete;

  const String& FileName() const noexcept { return FFileName; }

  // The tree as the file holds it now; a missing file is an empty hive, and so is one that this
  // process may not read. Raises ERegistryException for a file that cannot be read otherwise or
  // cannot be parsed, and for one that lies behind a link of another user (RegistryFile.h).
  const TRegKeyNode& Tree();

  // Whether this process may change the hive; never while it may not read the file, as the last
  // Tree found. Raises ERegistryException when a link of another user lies on the way to the file,
  // which a save never follows (RegistryFile.h).
  bool Writable() const;

  // Hands the current tree to change under the lock; when change answers true, the changed tree
  // becomes the file's content. False when the file could not be written (the hive is then as it
  // was). Raises like Tree, and never writes over a file that it could not read or parse.
  bool Modify(const std::function<bool(TRegKeyNode& tree)>& change);

 private:
  [[noreturn]] void CannotRead(int error) const;
  // Reads the hive's file at place, and parses it unless it holds the bytes read last; a place not
  // found for a missing folder, or one that this process may not search, is a missing or
  // unreadable file.
  void Refresh(const TPlace& place);

  String FRootName;
  String FFileName;
  std::string FOsFileName;
  bool FReadOnly;
  TRegKeyNode FTree;
  // The file was there but this process may not read it.
  bool FUnreadable = false;
  // The bytes FTree was parsed from, or written as; none for a missing or unreadable file.
  std::optional<TBytes> FBytes;
};
