#pragma once
// Giving a file that takes another's place the owner, group and permissions of the one it
// replaces, without letting anybody gain access through the change, nor its owner lose any: where
// the owner cannot be kept, she and the earlier group keep their rights in ACL entries of their
// own; where only the group cannot be kept, the members of the earlier group become others, and
// those of the file's new group had what others had.
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/rtl/FileDescriptor.h"

// Opens the file name in folder for its attributes, never through a link and never waiting for a
// pipe's writer: for reading, or, for a file that this process may only write, for writing, which
// changes nothing either. -1 with errno set when it cannot.
TFd OpenForAttributes(int folder, const char* name);

// Gives the open file fd the owner and the group given where this process may, else at least the
// group, where this process is a member of it. Each change writes the file's metadata, so only what
// fd lacks is asked for. groupKept tells whether fd has the group now, as the file itself tells,
// whatever the calls answered: some file systems take changes of owner and quietly keep none. 0, or
// the errno value of a change that failed for another reason than that this process may not make
// it, as a quota that has no room for the file under its new owner.
int GiveOwnerAndGroup(int fd, uid_t owner, gid_t group, bool& groupKept);

// Gives the new file fd what the file open at oldFd has: its owner and group as GiveOwnerAndGroup
// does, its extended attributes (but those that this process may not set), and its access ACL.
// Where the owner could not be kept, the ACL keeps her rights and the group's, if that could not be
// kept either, in entries of their own, as GiveDerivedAttributesOf does; where only the group could
// not be kept, the others get only what they and the earlier group both had, and the new group no
// more than any group entry and the others. On a file system without ACLs, the mode that gives
// each class no more than the ACL gave it, never what its mask allows the named entries, unless the
// owner could not be kept: such a file takes no place. 0, or the errno value of a copy that failed
// for another reason than that the file system keeps no such thing, as a quota, or a change of
// permissions that this process may no longer make to a file it gave away, or of an ACL that could
// not keep the owner's rights (EOPNOTSUPP where there are no ACLs): fd must not take the file's
// place then. A file that hasName is given away before its permissions are set, since the group of
// this process could open it meanwhile; one without a name gets them first.
int KeepAttributesOf(int fd, int oldFd, bool hasName);

// Whether a file that this process makes can take the place of the file open at fd and keep the
// rights of fd's owner: as its owner, where this process is that owner or may give files away, or
// else in an ACL entry of hers, which a file system without ACLs has not.
bool OwnersRightsKeepable(int fd);

// What decides who may open the file open at fd: its owner, group, mode and access ACL, as text
// that differs where they do.
std::string PermissionsOf(int fd);

// What a file derived from another, such as its lock, gives one entry of the other's ACL (tagged
// ACL_USER_OBJ, ACL_USER, ACL_GROUP_OBJ, ACL_GROUP or ACL_OTHER), which had the rights given, as
// the bits of "other".
using TDerivedRights = mode_t (*)(acl_tag_t tag, mode_t rights);

// Gives the new file fd the owner and group of the file open at oldFd as GiveOwnerAndGroup does,
// and an ACL in which every entry of that file's has what derive makes of the rights that it gave.
// Where fd cannot take that file's owner or group, they keep their rights in entries of their own,
// fd's owner gets what derive makes of this process's own rights to that file, and fd's group what
// every group entry and the others' allow, which no member of it had less than. Where fd cannot
// have an ACL, the mode that gives each class what the ACL gives it, unless it needs such entries.
// 0, or the errno value of a change that failed as KeepAttributesOf tells, or EOPNOTSUPP where the
// entries cannot be had.
int GiveDerivedAttributesOf(int fd, int oldFd, TDerivedRights derive);
// The same for the file that mode would give, which is not there.
int GiveDerivedMode(int fd, mode_t mode, TDerivedRights derive);
