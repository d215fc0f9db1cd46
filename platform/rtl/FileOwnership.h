#pragma once
// Giving a file that takes another's place the owner, group and permissions of the one it
// replaces, without letting anybody gain access through the change: where the group cannot be
// kept, the members of the earlier group become others, and those of the file's new group had
// what others had.
#include <sys/stat.h>
#include <sys/types.h>

// Gives the open file fd the owner and the group given where this process may, else at least the
// group, where this process is a member of it. Each change writes the file's metadata, so only what
// fd lacks is asked for. Whether fd has the group now, as the file itself tells, whatever the calls
// answered: some file systems take changes of owner and quietly keep none.
bool GiveOwnerAndGroup(int fd, uid_t owner, gid_t group);

// The mode for a file that was meant to have mode under its earlier group: mode itself where it
// kept that group; else the group and the others each get only the rights that both had.
mode_t ModeForGroup(mode_t mode, bool groupKept);

// Gives the new file fd what the file it replaces has: its owner and group as GiveOwnerAndGroup
// does, the extended attributes that this process may copy, and its access ACL, with the group's
// and the others' entries narrowed as ModeForGroup narrows them where the group could not be kept.
// Where fd cannot have the ACL, its mode gives the owning group only what the ACL gave it, never
// what its mask allows the named entries. old is the replaced file's state and oldFd the file
// opened for reading, or -1 where this process may not read it: its permissions are then those of
// its mode.
void KeepAttributesOf(int fd, int oldFd, const struct stat& old);
