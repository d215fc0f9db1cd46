#pragma once
// Giving a file that takes another's place the owner, group and permissions of the one it
// replaces, without letting anybody gain access through the change: where the group cannot be
// kept, the members of the earlier group become others, and those of the file's new group had
// what others had.
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/rtl/FileDescriptor.h"

// Opens the file name in folder for its attributes, never through a link and never waiting for a
// pipe's writer: for reading, or, for a file that this process may only write, for writing, which
// changes nothing either. -1 with errno set when it cannot.
TFd OpenForAttributes(int folder, const char* name);

// Gives the open file fd the owner and the group given where this process may, else at least the
// group, where this process is a member of it. Each change writes the file's metadata, so only what
// fd lacks is asked for. Whether fd has the group now, as the file itself tells, whatever the calls
// answered: some file systems take changes of owner and quietly keep none.
bool GiveOwnerAndGroup(int fd, uid_t owner, gid_t group);

// Gives the new file fd what the file open at oldFd has: its owner and group as GiveOwnerAndGroup
// does, its extended attributes (but those that this process may not set), and its access ACL;
// where the group could not be kept, the group's entry and the others' each get only the rights
// that both had. On a file system without ACLs, the mode that gives the owning group only what
// the ACL gave it, never what its mask allows the named entries. 0, or the errno value of a copy
// that failed otherwise: fd must not take the file's place then.
int KeepAttributesOf(int fd, int oldFd);

// What a file derived from another, such as its lock, gives one entry of the other's ACL (tagged
// ACL_USER_OBJ, ACL_USER, ACL_GROUP_OBJ, ACL_GROUP or ACL_OTHER), which had the rights given, as
// the bits of "other".
using TDerivedRights = mode_t (*)(acl_tag_t tag, mode_t rights);

// Gives the new file fd the owner and group of the file open at oldFd as GiveOwnerAndGroup does,
// and an ACL in which every entry of that file's, narrowed as KeepAttributesOf narrows them, has
// what derive makes of its rights. Where fd cannot have it, the mode that gives each class what the
// ACL gives it.
void GiveDerivedAttributesOf(int fd, int oldFd, TDerivedRights derive);
// The same for the file that mode would give, which is not there.
void GiveDerivedMode(int fd, mode_t mode, TDerivedRights derive);
