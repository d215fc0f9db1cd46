#pragma once
// Writing a whole file so that nothing half-written is ever found under its name. The bytes go to
// a file without a name in the target's folder (or, on file systems that have no such files, or
// where such a file cannot be named, as without /proc, to a hidden temporary of a random name
// beside the target), which takes the target's name only once every byte is written. Where nothing
// has that name yet, a file without a name takes it at once and is closed after that: file systems
// that write only at the closing report their failures there, and the name is then removed again;
// until then, the file whose closing failed can be found under it. Any other file is closed first,
// under a hidden name beside the target, and then renamed over it. A failed write leaves the target
// as it was, and nothing else.
#include <cstdint>
#include <span>

#include "platform/rtl/Strings.h"
#include "platform/rtl/TrustedPath.h"

// Creates the file or replaces it whole. A replaced file keeps its permissions and access ACL, the
// extended attributes that this process may copy, and, where this process may give it away, its
// owner, else, where this process is a member of it, its group (FileOwnership.h). One that this
// process may not write is refused as before. A new file gets the permissions that the umask (or
// the folder's default ACL) leaves. A link at the target's name is replaced, never written
// through; a link on the way is followed only where this process's user or root owns it
// (TrustedPath.h). Raises EFCreateError "Cannot create file "%s". %s" (the file name, then the
// reason) when the file cannot be created or put in place, and EWriteError "Stream write error"
// when a write or the closing fails.
void WriteWholeFile(const String& fileName, std::span<const uint8_t> bytes);

// The same at a place found before, whose name is no followed link: for writers that take turns
// under a lock of their own there. durable: the file and its name are on the disk when it returns.
// fileName names the file in messages.
void PutWholeFile(const TPlace& place, const String& fileName, std::span<const uint8_t> bytes,
                  bool durable);
