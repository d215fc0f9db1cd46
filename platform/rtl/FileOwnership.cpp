#include "platform/rtl/FileOwnership.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <sys/acl.h>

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

// The rights of the entry with the tag as the bits of "other": 0 where the ACL has none.
mode_t RightsOf(acl_t acl, acl_tag_t tag) {
  acl_entry_t entry = EntryOf(acl, tag);
  acl_permset_t rights = nullptr;
  if (entry == nullptr || ::acl_get_permset(entry, &rights) != 0) {
    return 0;
  }
  return (::acl_get_perm(rights, ACL_READ) == 1 ? S_IROTH : 0) |
         (::acl_get_perm(rights, ACL_WRITE) == 1 ? S_IWOTH : 0) |
         (::acl_get_perm(rights, ACL_EXECUTE) == 1 ? S_IXOTH : 0);
}

void SetRightsOf(acl_t acl, acl_tag_t tag, mode_t rights) {
  acl_entry_t entry = EntryOf(acl, tag);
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

// Where the group could not be kept, its entry and the others' each keep only what both had; the
// named entries and the mask stay, so that nobody named gains anything either.
void NarrowForGroup(acl_t acl) {
  const mode_t both = RightsOf(acl, ACL_GROUP_OBJ) & RightsOf(acl, ACL_OTHER);
  SetRightsOf(acl, ACL_GROUP_OBJ, both);
  SetRightsOf(acl, ACL_OTHER, both);
}

// The mode that gives each class what the ACL gives it: the owning group what its own entry and the
// mask both allow.
mode_t ModeGrantedBy(acl_t acl) {
  mode_t group = RightsOf(acl, ACL_GROUP_OBJ);
  if (EntryOf(acl, ACL_MASK) != nullptr) {
    group &= RightsOf(acl, ACL_MASK);
  }
  return (RightsOf(acl, ACL_USER_OBJ) << 6) | (group << 3) | RightsOf(acl, ACL_OTHER);
}

void SetModeWhereItDiffers(int fd, mode_t mode) {
  struct stat now {};
  if (::fstat(fd, &now) != 0 || (now.st_mode & 0777) != mode) {
    SystemFiles().Fchmod(fd, mode);
  }
}

// Errors are for attributes that this process may not set; the others are copied all the same.
void CopyExtendedAttributes(int from, int to) {
  ::attr_copy_fd("", from, "", to, nullptr, nullptr);
}

void KeepPermissions(int fd, int oldFd, mode_t oldMode, bool groupKept) {
  TAcl acl(oldFd >= 0 ? ::acl_get_fd(oldFd) : nullptr);
  if (acl.Get() == nullptr) {
    SetModeWhereItDiffers(fd, ModeForGroup(oldMode & 0777, groupKept));
    return;
  }
  const TAcl now(::acl_get_fd(fd));
  mode_t mode = 0;
  mode_t nowMode = 0;
  // Files whose permissions are all in their modes take the mode alone, which changes less.
  if (acl.IsMode(mode) && (now.Get() == nullptr || now.IsMode(nowMode))) {
    SetModeWhereItDiffers(fd, ModeForGroup(mode & 0777, groupKept));
    return;
  }
  if (!groupKept) {
    NarrowForGroup(acl.Get());
  }
  if (now.Get() != nullptr && ::acl_cmp(now.Get(), acl.Get()) == 0) {
    return;
  }
  if (SystemFiles().SetAcl(fd, acl.Get()) != 0) {
    SetModeWhereItDiffers(fd, ModeGrantedBy(acl.Get()));
  }
}

}  // namespace

bool GiveOwnerAndGroup(int fd, uid_t owner, gid_t group) {
  struct stat now {};
  const bool known = ::fstat(fd, &now) == 0;
  if (known && now.st_uid == owner && now.st_gid == group) {
    return true;
  }
  if (SystemFiles().Fchown(fd, owner, group) != 0 && (!known || now.st_gid != group)) {
    SystemFiles().Fchown(fd, static_cast<uid_t>(-1), group);
  }
  return ::fstat(fd, &now) == 0 && now.st_gid == group;
}

mode_t ModeForGroup(mode_t mode, bool groupKept) {
  if (groupKept) {
    return mode;
  }
  const mode_t everyone = mode & (mode >> 3) & S_IRWXO;
  return (mode & ~(S_IRWXG | S_IRWXO)) | (everyone << 3) | everyone;
}

void KeepAttributesOf(int fd, int oldFd, const struct stat& old) {
  const bool groupKept = GiveOwnerAndGroup(fd, old.st_uid, old.st_gid);
  if (oldFd >= 0) {
    CopyExtendedAttributes(oldFd, fd);
  }
  KeepPermissions(fd, oldFd, old.st_mode, groupKept);
}
