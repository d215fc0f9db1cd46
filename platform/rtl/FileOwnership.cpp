#include "platform/rtl/FileOwnership.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/xattr.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Capabilities.h"
#include "platform/rtl/SystemFiles.h"

namespace {

// An ACL freed when it goes out of scope.
class TAcl {
 public:
  explicit TAcl(acl_t acl) : FAcl(acl) {}
  TAcl(const TAcl&) = delete;
  TAcl& operator=(const TAcl&) = delete;
  ~TAcl() {
    if (FAcl != nullptr) {
      ::acl_free(FAcl);
    }
  }
  acl_t Get() const noexcept { return FAcl; }
  acl_t* Address() noexcept { return &FAcl; }
  // Whether it says no more than a mode does, and that mode.
  bool IsMode(mode_t& mode) const { return ::acl_equiv_mode(FAcl, &mode) == 0; }

 private:
  acl_t FAcl;
};

acl_entry_t EntryOf(acl_t acl, acl_tag_t wanted) {
  acl_entry_t entry = nullptr;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1;
       which = ACL_NEXT_ENTRY) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    if (::acl_get_tag_type(entry, &tag) == 0 && tag == wanted) {
      return entry;
    }
  }
  return nullptr;
}

// The rights of the entry as the bits of "other".
mode_t RightsOf(acl_entry_t entry) {
  acl_permset_t rights = nullptr;
  if (entry == nullptr || ::acl_get_permset(entry, &rights) != 0) {
    return 0;
  }
  return (::acl_get_perm(rights, ACL_READ) == 1 ? S_IROTH : 0) |
         (::acl_get_perm(rights, ACL_WRITE) == 1 ? S_IWOTH : 0) |
         (::acl_get_perm(rights, ACL_EXECUTE) == 1 ? S_IXOTH : 0);
}

mode_t RightsOf(acl_t acl, acl_tag_t tag) {
  return RightsOf(EntryOf(acl, tag));
}

void SetRightsOf(acl_entry_t entry, mode_t rights) {
  acl_permset_t permset = nullptr;
  if (entry == nullptr || ::acl_get_permset(entry, &permset) != 0) {
    return;
  }
  ::acl_clear_perms(permset);
  if ((rights & S_IROTH) != 0) {
    ::acl_add_perm(permset, ACL_READ);
  }
  if ((rights & S_IWOTH) != 0) {
    ::acl_add_perm(permset, ACL_WRITE);
  }
  if ((rights & S_IXOTH) != 0) {
    ::acl_add_perm(permset, ACL_EXECUTE);
  }
  ::acl_set_permset(entry, permset);
}

// The rights that the mask lets the entries it narrows have; all of them where there is none.
mode_t MaskOf(acl_t acl) {
  return EntryOf(acl, ACL_MASK) != nullptr ? RightsOf(acl, ACL_MASK) : 07;
}

// The entries whose rights the mask narrows.
bool Masked(acl_tag_t tag) {
  return tag == ACL_USER || tag == ACL_GROUP_OBJ || tag == ACL_GROUP;
}

// The rights that every entry of the given tags gives, as far as the mask lets it; all of them
// where there is no such entry.
mode_t LeastOf(acl_t acl, std::initializer_list<acl_tag_t> tags) {
  const mode_t mask = MaskOf(acl);
  mode_t least = 07;
  acl_entry_t entry = nullptr;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1;
       which = ACL_NEXT_ENTRY) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    if (::acl_get_tag_type(entry, &tag) == 0 &&
        std::find(tags.begin(), tags.end(), tag) != tags.end()) {
      least &= RightsOf(entry) & (Masked(tag) ? mask : 07);
    }
  }
  return least;
}

// What the owning group's entry gives, as far as the mask lets it.
mode_t OwningGroupsRights(acl_t acl) {
  return LeastOf(acl, {ACL_GROUP_OBJ});
}

// The rights that every entry of the group class gives, as far as the mask lets it, and the
// others: the most that a member of a group that has no entry of its own had, whatever else he is
// a member of, since one who matched no group entry had what the others had, and one who matched
// some had what those gave, never the others' rights.
mode_t LeastOfGroupsAndOthers(acl_t acl) {
  return RightsOf(acl, ACL_OTHER) & LeastOf(acl, {ACL_GROUP_OBJ, ACL_GROUP});
}

// Where the group could not be kept, the members of the earlier one become others, who keep only
// what both had, and the file's new group gets no more than its members had; the named entries and
// the mask stay, so that nobody named gains anything either.
void NarrowForGroup(acl_t acl, bool groupKept) {
  if (groupKept) {
    return;
  }
  const mode_t both = OwningGroupsRights(acl) & RightsOf(acl, ACL_OTHER);
  SetRightsOf(EntryOf(acl, ACL_GROUP_OBJ), LeastOfGroupsAndOthers(acl));
  SetRightsOf(EntryOf(acl, ACL_OTHER), both);
}

// The mode that gives each class no more than the ACL gives it. Without the ACL, a user it names
// falls to the owning group's bits or the others', and a member of a group it names to the others':
// those bits give no more than every such entry allowed, as far as the mask let it.
mode_t ModeGrantedBy(acl_t acl) {
  return (RightsOf(acl, ACL_USER_OBJ) << 6) |
         ((OwningGroupsRights(acl) & LeastOf(acl, {ACL_USER})) << 3) |
         (RightsOf(acl, ACL_OTHER) & LeastOf(acl, {ACL_USER, ACL_GROUP}));
}

// A change of owner, group or ACL that failed for want of room, or of anything but the right to
// make it, fails the copy; one that this process may not make leaves the file as it is.
bool NotPermitted(int error) {
  return error == EPERM || error == EINVAL;
}

// A change of the permissions of fd that failed with error, as the copy takes it: on a file of this
// process's own, one that it may not make means a file system that keeps no permissions, and the
// file is taken as it is; on a file that it gave away, it means that this process may no longer
// change it, and the file keeps the permissions it was made with, which are not the ones it must
// have.
int PermissionsRefused(int fd, int error) {
  struct stat now {};
  return NotPermitted(error) && ::fstat(fd, &now) == 0 && now.st_uid == ::geteuid() ? 0 : error;
}

int SetModeWhereItDiffers(int fd, mode_t mode) {
  struct stat now {};
  if (::fstat(fd, &now) == 0 && (now.st_mode & 0777) == mode) {
    return 0;
  }
  return SystemFiles().Fchmod(fd, mode) == 0 ? 0 : PermissionsRefused(fd, errno);
}

// Gives fd the ACL; files whose permissions are all in a mode, now and to be, take the mode alone,
// which changes less. Where the file system keeps no ACLs, the mode that gives each class what the
// ACL gives it, when modeWillDo: where the ACL names users or groups who must keep their rights,
// that is no way. 0, or the errno value of a change that failed.
int SetAclOrMode(int fd, acl_t acl, bool modeWillDo = true) {
  const TAcl now(::acl_get_fd(fd));
  mode_t mode = 0;
  mode_t nowMode = 0;
  if (::acl_equiv_mode(acl, &mode) == 0 && (now.Get() == nullptr || now.IsMode(nowMode))) {
    return SetModeWhereItDiffers(fd, mode & 0777);
  }
  if (now.Get() != nullptr && ::acl_cmp(now.Get(), acl) == 0) {
    return 0;
  }
  if (SystemFiles().SetAcl(fd, acl) == 0) {
    return 0;
  }
  const int error = errno;
  // A mode sets the mask of the entries that fd took from its folder's default ACL, which would
  // let in whom they name.
  if (now.Get() != nullptr && !now.IsMode(nowMode)) {
    return error;
  }
  if (error == EOPNOTSUPP && modeWillDo) {
    // A file system without ACLs holds no ACL that fd could have taken from its folder either.
    return SetModeWhereItDiffers(fd, ModeGrantedBy(acl));
  }
  return PermissionsRefused(fd, error) == 0 ? SetModeWhereItDiffers(fd, ModeGrantedBy(acl)) : error;
}

// The names of the extended attributes of the file open at fd.
std::vector<std::string> AttributeNamesOf(int fd) {
  std::vector<char> names(1024);
  for (;;) {
    const ssize_t length = ::flistxattr(fd, names.data(), names.size());
    if (length >= 0) {
      names.resize(static_cast<size_t>(length));
      break;
    }
    if (errno != ERANGE) {
      return {};
    }
    names.resize(names.size() * 2);
  }
  std::vector<std::string> list;
  for (size_t at = 0; at < names.size(); at += list.back().size() + 1) {
    list.emplace_back(names.data() + at);
  }
  return list;
}

// Attributes that this process may not set (a namespace of root's, or one its file system lacks)
// stay behind; any other failure is the write's. The ACLs, which the system lists as attributes,
// are left to the permissions, as the system's list of such attributes says.
int CopyExtendedAttributes(int from, int to) {
  for (const std::string& name : AttributeNamesOf(from)) {
    if (::attr_copy_check_permissions(name.c_str(), nullptr) == 0) {
      continue;
    }
    std::vector<char> value(65536);
    const ssize_t length = ::fgetxattr(from, name.c_str(), value.data(), value.size());
    if (length < 0) {
      continue;
    }
    if (SystemFiles().SetAttribute(to, name.c_str(), value.data(), static_cast<size_t>(length)) !=
            0 &&
        errno != EPERM && errno != EACCES && errno != EOPNOTSUPP) {
      return errno;
    }
  }
  return 0;
}

// Sets the mask to what the entries it narrows give. The system passes over an ACL whose mask gives
// nothing, and then gives everybody it names the others' rights: where the others have some, the
// mask gets those, which gives no entry anything, as none has any.
void CalcMask(acl_t* acl) {
  ::acl_calc_mask(acl);
  if (RightsOf(*acl, ACL_MASK) == 0) {
    SetRightsOf(EntryOf(*acl, ACL_MASK), RightsOf(*acl, ACL_OTHER));
  }
}

void Derive(acl_t* acl, TDerivedRights derive) {
  const mode_t mask = MaskOf(*acl);
  acl_entry_t entry = nullptr;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(*acl, which, &entry) == 1;
       which = ACL_NEXT_ENTRY) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    if (::acl_get_tag_type(entry, &tag) != 0 || tag == ACL_MASK) {
      continue;
    }
    SetRightsOf(entry, derive(tag, RightsOf(entry) & (Masked(tag) ? mask : 07)));
  }
  // An ACL that a mode can say has no mask, and must get none.
  if (EntryOf(*acl, ACL_MASK) != nullptr) {
    CalcMask(acl);
  }
}

// The access ACL of the file open at fd; on a file system without ACLs, the one its mode says.
acl_t AclOf(int fd, const struct stat& info) {
  const acl_t acl = ::acl_get_fd(fd);
  return acl != nullptr || errno != EOPNOTSUPP ? acl : ::acl_from_mode(info.st_mode);
}

// Whether this process may give a file the group: root, or a member of it.
bool MayGiveGroup(gid_t group) {
  if (::geteuid() == 0 || ::getegid() == group) {
    return true;
  }
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<size_t>(std::max(count, 0)));
  return count > 0 && ::getgroups(count, groups.data()) == count &&
         std::find(groups.begin(), groups.end(), group) != groups.end();
}

// The rights that this process has to the file open at fd, as the bits of "other", as the system
// grants them.
mode_t OwnRights(int fd) {
  mode_t rights = 0;
  for (const auto& [bit, test] : {std::pair{S_IROTH, R_OK}, {S_IWOTH, W_OK}, {S_IXOTH, X_OK}}) {
    if (::faccessat(fd, "", test, AT_EMPTY_PATH | AT_EACCESS) == 0) {
      rights |= bit;
    }
  }
  return rights;
}

// The entry of the ACL for the user or group id; nullptr where there is none.
acl_entry_t FindNamed(acl_t acl, acl_tag_t tag, id_t id) {
  acl_entry_t entry = nullptr;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1;
       which = ACL_NEXT_ENTRY) {
    acl_tag_t found = ACL_UNDEFINED_TAG;
    if (::acl_get_tag_type(entry, &found) != 0 || found != tag) {
      continue;
    }
    auto* qualifier = static_cast<id_t*>(::acl_get_qualifier(entry));
    const bool same = qualifier != nullptr && *qualifier == id;
    ::acl_free(qualifier);
    if (same) {
      return entry;
    }
  }
  return nullptr;
}

// Gives the user or group id, in an entry of its own, the rights as well as what it had.
void Grant(acl_t* acl, acl_tag_t tag, id_t id, mode_t rights) {
  acl_entry_t entry = FindNamed(*acl, tag, id);
  if (entry == nullptr &&
      (::acl_create_entry(acl, &entry) != 0 || ::acl_set_tag_type(entry, tag) != 0 ||
       ::acl_set_qualifier(entry, &id) != 0)) {
    return;
  }
  SetRightsOf(entry, RightsOf(entry) | rights);
}

// A file made for another one that could not take that file's owner or group keeps their rights
// for them in entries of their own, so that they lose nothing through who made it; its owner, this
// process, gets what it had itself. Its group gets no more than every member of it had: nobody
// can tell here which groups else its members are in, and one who matched no group entry had what
// the others had, one who matched some had what those gave, and never the others' rights. The
// ACL's entries must give what they allow, the mask having been applied to them.
void KeepForOwnerAndGroup(acl_t* acl, const struct stat& old, const struct stat& now,
                          mode_t ownRights) {
  if (now.st_uid == old.st_uid && now.st_gid == old.st_gid) {
    return;
  }
  if (now.st_uid != old.st_uid) {
    // The owner had what her own entry gave her, whatever an entry that names her says.
    const mode_t owners = RightsOf(*acl, ACL_USER_OBJ);
    Grant(acl, ACL_USER, old.st_uid, 0);
    SetRightsOf(FindNamed(*acl, ACL_USER, old.st_uid), owners);
    if (acl_entry_t mine = FindNamed(*acl, ACL_USER, now.st_uid)) {
      ::acl_delete_entry(*acl, mine);
    }
    SetRightsOf(EntryOf(*acl, ACL_USER_OBJ), ownRights);
  }
  if (now.st_gid != old.st_gid) {
    // A member of the earlier group had what its entry and every other that he matched gave.
    Grant(acl, ACL_GROUP, old.st_gid, RightsOf(*acl, ACL_GROUP_OBJ));
    SetRightsOf(EntryOf(*acl, ACL_GROUP_OBJ), LeastOfGroupsAndOthers(*acl));
  }
  CalcMask(acl);
}

// Gives fd, which has now whatever owner and group it could take, an ACL in which every entry of
// the file open at oldFd (as old tells) has what derive makes of the rights that it gave, and
// where fd has not that file's owner or group, entries of their own that keep theirs.
int SetDerivedAcl(int fd, int oldFd, const struct stat& old, TDerivedRights derive) {
  struct stat now {};
  // An ACL whose mask gives nothing is passed over: the mode says what everybody has.
  TAcl acl((old.st_mode & S_IRWXG) == 0 ? ::acl_from_mode(old.st_mode) : AclOf(oldFd, old));
  if (acl.Get() == nullptr || ::fstat(fd, &now) != 0) {
    return errno;
  }
  Derive(acl.Address(), derive);
  KeepForOwnerAndGroup(acl.Address(), old, now, derive(ACL_USER_OBJ, OwnRights(oldFd)));
  // The entries that keep the rights of an owner or group that fd could not take are no mode's.
  return SetAclOrMode(fd, acl.Get(), now.st_uid == old.st_uid && now.st_gid == old.st_gid);
}

mode_t SameRights(acl_tag_t /*tag*/, mode_t rights) {
  return rights;
}

// Whether fd could not take the owner that old has.
bool OwnerLost(int fd, const struct stat& old) {
  struct stat now {};
  return ::fstat(fd, &now) == 0 && now.st_uid != old.st_uid;
}

// Gives fd the owner and group that old has where this process may, and then the extended
// attributes of the file open at oldFd, since a change of owner drops a file's capability.
int GiveAwayWithAttributes(int fd, int oldFd, const struct stat& old, bool& groupKept) {
  if (const int error = GiveOwnerAndGroup(fd, old.st_uid, old.st_gid, groupKept); error != 0) {
    return error;
  }
  return CopyExtendedAttributes(oldFd, fd);
}

// Gives fd, which could not take the owner of the file open at oldFd (as old tells), an ACL that
// keeps her rights in an entry of her own. A file system that refused the ACL and took a mode, as
// one that keeps no permissions does, would shut her out: fd must not take her file's place then.
int KeepRightsOfOwner(int fd, int oldFd, const struct stat& old) {
  if (const int error = SetDerivedAcl(fd, oldFd, old, SameRights); error != 0) {
    return error;
  }
  const TAcl now(::acl_get_fd(fd));
  return now.Get() != nullptr && FindNamed(now.Get(), ACL_USER, old.st_uid) != nullptr ? 0 : EPERM;
}

}  // namespace

TFd OpenForAttributes(int folder, const char* name) {
  constexpr int kLook = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  TFd file(::openat(folder, name, O_RDONLY | kLook));
  if (file.Get() < 0 && errno == EACCES) {
    file = TFd(::openat(folder, name, O_WRONLY | kLook));
  }
  return file;
}

int GiveOwnerAndGroup(int fd, uid_t owner, gid_t group, bool& groupKept) {
  struct stat now {};
  const bool known = ::fstat(fd, &now) == 0;
  groupKept = known && now.st_gid == group;
  if (known && now.st_uid == owner && now.st_gid == group) {
    return 0;
  }
  if (SystemFiles().Fchown(fd, owner, group) != 0) {
    if (!NotPermitted(errno)) {
      return errno;
    }
    if ((!known || now.st_gid != group) &&
        SystemFiles().Fchown(fd, static_cast<uid_t>(-1), group) != 0 && !NotPermitted(errno)) {
      return errno;
    }
  }
  groupKept = ::fstat(fd, &now) == 0 && now.st_gid == group;
  return 0;
}

int KeepAttributesOf(int fd, int oldFd, bool hasName) {
  struct stat old {};
  if (::fstat(oldFd, &old) != 0) {
    return errno;
  }
  TAcl acl(AclOf(oldFd, old));
  if (acl.Get() == nullptr) {
    return errno;
  }
  bool groupKept = false;
  if (!hasName) {
    // Nobody can open a file without a name: its permissions are set while it is still this
    // process's, which may then give it away, though it may not change a file of another's.
    // Where the group turns out not to be kept, the file is still this process's to narrow.
    struct stat now {};
    const bool keepsGroup =
        MayGiveGroup(old.st_gid) || (::fstat(fd, &now) == 0 && now.st_gid == old.st_gid);
    NarrowForGroup(acl.Get(), keepsGroup);
    if (const int error = SetAclOrMode(fd, acl.Get()); error != 0) {
      return error;
    }
    if (const int error = GiveAwayWithAttributes(fd, oldFd, old, groupKept); error != 0) {
      return error;
    }
    // A file that stays this process's is still its own to change.
    if (OwnerLost(fd, old)) {
      return KeepRightsOfOwner(fd, oldFd, old);
    }
    if (groupKept || !keepsGroup) {
      return 0;
    }
    NarrowForGroup(acl.Get(), false);
    return SetAclOrMode(fd, acl.Get());
  }
  // A named file is given away first: until it has its group, the rights meant for that group
  // would go to this process's.
  if (const int error = GiveAwayWithAttributes(fd, oldFd, old, groupKept); error != 0) {
    return error;
  }
  if (OwnerLost(fd, old)) {
    return KeepRightsOfOwner(fd, oldFd, old);
  }
  NarrowForGroup(acl.Get(), groupKept);
  return SetAclOrMode(fd, acl.Get());
}

bool OwnersRightsKeepable(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_uid == ::geteuid() || HasCapability(CAP_CHOWN)) {
    return true;
  }
  const TAcl acl(::acl_get_fd(fd));
  const bool keepsAcls = acl.Get() != nullptr || errno != EOPNOTSUPP;
  return keepsAcls;
}

std::string PermissionsOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    return {};
  }
  std::string text = std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid) + " " +
                     std::to_string(info.st_mode & 07777) + " ";
  // The ACL as the system keeps it, of whatever length: a file without one has none to read.
  constexpr const char* kAcl = "system.posix_acl_access";
  std::vector<char> acl;
  for (ssize_t length = ::fgetxattr(fd, kAcl, nullptr, 0); length > 0;
       length = ::fgetxattr(fd, kAcl, nullptr, 0)) {
    acl.resize(static_cast<size_t>(length));
    const ssize_t read = ::fgetxattr(fd, kAcl, acl.data(), acl.size());
    if (read >= 0) {
      acl.resize(static_cast<size_t>(read));
      break;
    }
    if (errno != ERANGE) {
      acl.clear();
      break;
    }
  }
  text.append(acl.begin(), acl.end());
  return text;
}

int GiveDerivedAttributesOf(int fd, int oldFd, TDerivedRights derive) {
  struct stat old {};
  bool groupKept = false;
  if (::fstat(oldFd, &old) != 0) {
    return errno;
  }
  if (const int error = GiveOwnerAndGroup(fd, old.st_uid, old.st_gid, groupKept); error != 0) {
    return error;
  }
  return SetDerivedAcl(fd, oldFd, old, derive);
}

int GiveDerivedMode(int fd, mode_t mode, TDerivedRights derive) {
  TAcl acl(::acl_from_mode(mode));
  if (acl.Get() == nullptr) {
    return errno;
  }
  Derive(acl.Address(), derive);
  return SetAclOrMode(fd, acl.Get());
}
