/*
 * Maps registry keys onto two file hives, the user's and the machine's, with HKEY_CLASSES_ROOT as
 * a view over Software\Classes in both. Each call splits its subkey into a full name path, and
 * Locate picks the hive and the path within it. The call checks the rights recorded in the TRegKey
 * and reads the tree through Tree(), which rereads the file. Changes first check existence and
 * writability quickly, then run through Apply and Modify, which repeat the lookup under the hive's
 * lock and rewrite the whole file. One store per process is made lazily by RegistryStore, or
 * replaced by SetRegistryLocations.
 */
#include "platform/win/RegistryStore.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/OsPath.h"

namespace {

// Rights that change a key; a hive that may not be written grants none of them.
constexpr uint32_t kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

// In each hive, the classes root's keys lie below this path.
const std::vector<String> kClassesPath = {u"Software", u"Classes"};

// Appends each backslash-separated name to base's path: base ["Software"] with "A\B" gives
// ["Software", "A", "B"]. An empty subKey gives base's own path, and any name IsValidKeyName
// rejects voids the whole path.
std::optional<std::vector<String>> SplitPath(const TRegKey& base, std::u16string_view subKey) {
  std::vector<String> path = base.Path;
  if (subKey.empty()) {
    return path;
  }
  size_t start = 0;
  for (;;) {
    const size_t end = subKey.find(u'\\', start);
    // With end at npos the length is npos too, so the last name takes the rest of subKey.
    const auto name = subKey.substr(start, end == std::u16string_view::npos ? end : end - start);
    if (!IsValidKeyName(name)) {
      return std::nullopt;
    }
    path.emplace_back(name);
    if (end == std::u16string_view::npos) {
      return path;
    }
    start = end + 1;
  }
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Changes a hive and tells what the change found: a change that fails leaves the file as it was.
TRegStatus Apply(TRegistryHive& hive, const std::function<TRegStatus(TRegKeyNode& tree)>& change) {
  // A change that answers anything but Success makes Modify write nothing and return true, so that
  // status is passed on. Modify answering false (not writable, no lock, failed write) becomes
  // WriteFailed.
  TRegStatus status = TRegStatus::Success;
  const bool written = hive.Modify([&](TRegKeyNode& tree) {
    status = change(tree);
    return status == TRegStatus::Success;
  });
  return written ? status : TRegStatus::WriteFailed;
}

// Empty until RegistryStore or SetRegistryLocations fills it.
std::unique_ptr<TRegistryStore>& TheStore() {
  static std::unique_ptr<TRegistryStore> store;
  return store;
}

}  // namespace

// XDG_CONFIG_HOME counts only when absolute: "cfg" is ignored and HOME + "/.config" used instead.
TRegistryLocations DefaultRegistryLocations() {
  std::string config = Environment("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') {
    const std::string home = Environment("HOME");
    if (home.empty()) {
      throw ERegistryException(
          u"Cannot find the configuration folder: neither XDG_CONFIG_HOME nor HOME is set");
    }
    config = home + "/.config";
  }
  std::string machine = "/etc/xdg";
  const std::string dirs = Environment("XDG_CONFIG_DIRS");
  // Takes the first absolute entry: for ":rel:/opt/xdg" the empty and relative entries are skipped
  // and "/opt/xdg" is used; with none, "/etc/xdg" stays.
  for (size_t start = 0; start < dirs.size();) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    if (end > start && dirs[start] == '/') {
      machine = dirs.substr(start, end - start);
      break;
    }
    start = end + 1;
  }
  return TRegistryLocations{
      THiveLocation{FromOsPath(config + "/halcyon-registry/HKEY_CURRENT_USER.reg"), false},
      THiveLocation{FromOsPath(machine + "/halcyon-registry/HKEY_LOCAL_MACHINE.reg"), false}};
}

TRegistryStore::TRegistryStore(const TRegistryLocations& locations)
    : FUser(std::make_unique<TRegistryHive>(u"HKEY_CURRENT_USER", locations.User.FileName,
                                            locations.User.ReadOnly)),
      FMachine(std::make_unique<TRegistryHive>(u"HKEY_LOCAL_MACHINE", locations.Machine.FileName,
                                               locations.Machine.ReadOnly)) {}

// Root keys carry full rights; whether writes are allowed is decided against the hive when a
// subkey is opened or changed.
TRegKey TRegistryStore::RootKey(HKEY root) {
  return TRegKey{root, {}, KEY_ALL_ACCESS};
}

// Null for every other root, including HKEY_CLASSES_ROOT, which only Locate resolves.
TRegistryHive* TRegistryStore::HiveOf(HKEY root) {
  if (root == HKEY_CURRENT_USER) {
    return FUser.get();
  }
  if (root == HKEY_LOCAL_MACHINE) {
    return FMachine.get();
  }
  return nullptr;
}

TRegistryStore::TPlace TRegistryStore::Locate(HKEY root, const std::vector<String>& path) {
  if (root != HKEY_CLASSES_ROOT) {
    return TPlace{HiveOf(root), path};
  }
  std::vector<String> classes = kClassesPath;
  classes.insert(classes.end(), path.begin(), path.end());
  // The user's entry comes first; new keys go to the machine's classes.
  if (FUser->Tree().Find(classes) != nullptr) {
    return TPlace{FUser.get(), std::move(classes)};
  }
  return TPlace{FMachine.get(), std::move(classes)};
}

const TRegKeyNode* TRegistryStore::Node(const TPlace& place) {
  return place.Hive != nullptr ? place.Hive->Tree().Find(place.Path) : nullptr;
}

// The path here is the key's own, before any classes prefix, so empty means a root key.
bool TRegistryStore::Exists(const TPlace& place, const std::vector<String>& path) {
  // A root key is always there, even while no hive holds the classes key.
  return place.Hive != nullptr && (path.empty() || Node(place) != nullptr);
}

TRegStatus TRegistryStore::OpenKey(const TRegKey& base, std::u16string_view subKey, uint32_t access,
                                   TRegKey& result) {
  auto path = SplitPath(base, subKey);
  if (!path) {
    return TRegStatus::InvalidName;
  }
  const TPlace place = Locate(base.Root, *path);
  if (!Exists(place, *path)) {
    return TRegStatus::NotFound;
  }
  // Asking for any write right on a hive that may not be written fails now, not at the first
  // write.
  if ((access & kWriteRights) != 0 && !place.Hive->Writable()) {
    return TRegStatus::AccessDenied;
  }
  result = TRegKey{base.Root, std::move(*path), access};
  return TRegStatus::Success;
}

TRegStatus TRegistryStore::CreateKey(const TRegKey& base, std::u16string_view subKey,
                                     uint32_t access, TRegKey& result) {
  auto path = SplitPath(base, subKey);
  if (!path) {
    return TRegStatus::InvalidName;
  }
  const TPlace place = Locate(base.Root, *path);
  // An existing key is simply opened, with OpenKey's rights check.
  if (Exists(place, *path)) {
    return OpenKey(base, subKey, access, result);
  }
  // Only the base key must exist; the loop below adds every key between it and the new one.
  if (place.Hive == nullptr || !Exists(Locate(base.Root, base.Path), base.Path)) {
    return TRegStatus::NotFound;
  }
  // Depth counts place.Path, which for the classes root includes the two prefix names.
  if (place.Path.size() > kMaxKeyDepth) {
    return TRegStatus::InvalidName;
  }
  // The base key's own rights decide, not the access asked for the new key.
  if ((base.Access & KEY_CREATE_SUB_KEY) == 0 || !place.Hive->Writable()) {
    return TRegStatus::AccessDenied;
  }
  // The walk starts at the tree's root and runs the full path against the tree as reread under the
  // lock.
  const TRegStatus status = Apply(*place.Hive, [&](TRegKeyNode& tree) {
    TRegKeyNode* node = &tree;
    for (const auto& name : place.Path) {
      node = &node->AddSubKey(name);
    }
    return TRegStatus::Success;
  });
  if (status == TRegStatus::Success) {
    result = TRegKey{base.Root, std::move(*path), access};
  }
  return status;
}

TRegStatus TRegistryStore::DeleteKey(const TRegKey& base, std::u16string_view subKey) {
  return Delete(base, subKey, false);
}

TRegStatus TRegistryStore::DeleteTree(const TRegKey& base, std::u16string_view subKey) {
  return Delete(base, subKey, true);
}

// The checks before Apply answer without taking the lock. They are repeated inside, since the file
// may have changed meanwhile. The base key's rights are not consulted.
TRegStatus TRegistryStore::Delete(const TRegKey& base, std::u16string_view subKey,
                                  bool withSubKeys) {
  const auto path = SplitPath(base, subKey);
  if (!path) {
    return TRegStatus::InvalidName;
  }
  const TPlace place = Locate(base.Root, *path);
  const TRegKeyNode* node = Node(place);
  if (node == nullptr) {
    return TRegStatus::NotFound;
  }
  // An empty path is a root key, which is never deleted.
  if (path->empty() || (!withSubKeys && !node->SubKeys().empty()) || !place.Hive->Writable()) {
    return TRegStatus::AccessDenied;
  }
  return Apply(*place.Hive, [&](TRegKeyNode& tree) {
    // place.Path has at least one name here, since the split path was not empty.
    TRegKeyNode* parent = tree.Find({place.Path.begin(), place.Path.end() - 1});
    const TRegKeyNode* key = parent != nullptr ? parent->FindSubKey(place.Path.back()) : nullptr;
    if (key == nullptr) {
      return TRegStatus::NotFound;
    }
    if (!withSubKeys && !key->SubKeys().empty()) {
      return TRegStatus::AccessDenied;
    }
    parent->RemoveSubKey(place.Path.back());
    return TRegStatus::Success;
  });
}

// A root key that neither hive holds still lists, empty, with Success.
TRegStatus TRegistryStore::EnumKeys(const TRegKey& key, std::vector<String>& names) {
  if ((key.Access & KEY_ENUMERATE_SUB_KEYS) == 0) {
    return TRegStatus::AccessDenied;
  }
  names.clear();
  const TPlace place = Locate(key.Root, key.Path);
  // The merged view lists the subkeys of both classes keys, the user's first.
  const bool merged = key.Root == HKEY_CLASSES_ROOT;
  const TRegKeyNode* first = Node(merged ? TPlace{FUser.get(), place.Path} : place);
  const TRegKeyNode* second = merged ? Node(TPlace{FMachine.get(), place.Path}) : nullptr;
  if (first == nullptr && second == nullptr && !Exists(place, key.Path)) {
    return TRegStatus::NotFound;
  }
  names = MergedSubKeyNames(first, second);
  return TRegStatus::Success;
}

// For the classes root, Locate takes the user's hive only when it holds the key, so values come
// from one hive, never merged.
TRegStatus TRegistryStore::QueryValue(const TRegKey& key, std::u16string_view name,
                                      TRegValue& value) {
  if ((key.Access & KEY_QUERY_VALUE) == 0) {
    return TRegStatus::AccessDenied;
  }
  const TRegKeyNode* node = Node(Locate(key.Root, key.Path));
  const TRegValue* found = node != nullptr ? node->FindValue(name) : nullptr;
  if (found == nullptr) {
    return TRegStatus::NotFound;
  }
  value = *found;
  return TRegStatus::Success;
}

// The shared route for value edits: the right, the key's existence and writability are checked
// first, then the node is found again in the tree reread under the lock.
TRegStatus TRegistryStore::Change(const TRegKey& key, uint32_t right,
                                  const std::function<TRegStatus(TRegKeyNode& node)>& change) {
  if ((key.Access & right) == 0) {
    return TRegStatus::AccessDenied;
  }
  const TPlace place = Locate(key.Root, key.Path);
  if (Node(place) == nullptr) {
    return TRegStatus::NotFound;
  }
  if (!place.Hive->Writable()) {
    return TRegStatus::AccessDenied;
  }
  return Apply(*place.Hive, [&](TRegKeyNode& tree) {
    TRegKeyNode* node = tree.Find(place.Path);
    return node != nullptr ? change(*node) : TRegStatus::NotFound;
  });
}

TRegStatus TRegistryStore::SetValue(const TRegKey& key, std::u16string_view name, uint32_t type,
                                    const TBytes& data) {
  // The name is checked before any file is read.
  if (!IsValidValueName(name)) {
    return TRegStatus::InvalidName;
  }
  return Change(key, KEY_SET_VALUE, [&](TRegKeyNode& node) {
    node.SetValue(name, type, data);
    return TRegStatus::Success;
  });
}

TRegStatus TRegistryStore::DeleteValue(const TRegKey& key, std::u16string_view name) {
  return Change(key, KEY_SET_VALUE, [&](TRegKeyNode& node) {
    return node.DeleteValue(name) ? TRegStatus::Success : TRegStatus::NotFound;
  });
}

// When DefaultRegistryLocations raises, no store is kept, and the next call tries again.
TRegistryStore& RegistryStore() {
  if (!TheStore()) {
    TheStore() = std::make_unique<TRegistryStore>(DefaultRegistryLocations());
  }
  return *TheStore();
}

// Replaces any store made before, with fresh hives at the given files.
void SetRegistryLocations(const TRegistryLocations& locations) {
  TheStore() = std::make_unique<TRegistryStore>(locations);
}
