#pragma once
// The registry: the current user's hive, the machine's hive, and HKEY_CLASSES_ROOT as the merged
// view of HKEY_CURRENT_USER\Software\Classes over HKEY_LOCAL_MACHINE\Software\Classes. Keys are
// reached through TRegKey values that say where a key is and what it may be used for.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/rtl/Strings.h"
#include "platform/win/RegistryHive.h"
#include "platform/win/RegistryTree.h"

enum class HKEY : uint32_t {};
inline constexpr HKEY HKEY_CLASSES_ROOT{0x80000000u};
inline constexpr HKEY HKEY_CURRENT_USER{0x80000001u};
inline constexpr HKEY HKEY_LOCAL_MACHINE{0x80000002u};

// Access rights.
inline constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr uint32_t KEY_NOTIFY = 0x0010;
inline constexpr uint32_t KEY_CREATE_LINK = 0x0020;
inline constexpr uint32_t DELETE = 0x00010000;
inline constexpr uint32_t READ_CONTROL = 0x00020000;
inline constexpr uint32_t WRITE_DAC = 0x00040000;
inline constexpr uint32_t WRITE_OWNER = 0x00080000;
inline constexpr uint32_t STANDARD_RIGHTS_READ = READ_CONTROL;
inline constexpr uint32_t KEY_READ =
    STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
inline constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

enum class TRegStatus { Success, NotFound, AccessDenied, InvalidName, WriteFailed };

// An open key: its root, its path below the root, and the rights it was opened with.
struct TRegKey {
  HKEY Root = HKEY_CURRENT_USER;
  std::vector<String> Path;
  uint32_t Access = KEY_ALL_ACCESS;
};

struct THiveLocation {
  String FileName;
  bool ReadOnly = false;
};

struct TRegistryLocations {
  THiveLocation User;
  THiveLocation Machine;
};

// The user's hive is "halcyon-registry/HKEY_CURRENT_USER.reg" in $XDG_CONFIG_HOME (default
// ~/.config); the machine's is "halcyon-registry/HKEY_LOCAL_MACHINE.reg" in the first folder of
// $XDG_CONFIG_DIRS (default /etc/xdg), writable only where the file system allows. Raises
// ERegistryException when neither XDG_CONFIG_HOME nor HOME names a folder.
TRegistryLocations DefaultRegistryLocations();

class TRegistryStore {
 public:
  explicit TRegistryStore(const TRegistryLocations& locations);

  // A predefined root key, usable as the base of OpenKey and CreateKey.
  static TRegKey RootKey(HKEY root);

  // subKey is a path of key names separated by "\" below base; the empty path is base itself.
  TRegStatus OpenKey(const TRegKey& base, std::u16string_view subKey, uint32_t access,
                     TRegKey& result);
  // Opens the key, creating it and every missing key above it first.
  TRegStatus CreateKey(const TRegKey& base, std::u16string_view subKey, uint32_t access,
                       TRegKey& result);
  // Deletes a key that has no subkeys.
  TRegStatus DeleteKey(const TRegKey& base, std::u16string_view subKey);
  // Deletes a key with all its subkeys in one change of its hive. For HKEY_CLASSES_ROOT that is
  // the hive where Locate finds the key.
  TRegStatus DeleteTree(const TRegKey& base, std::u16string_view subKey);
  // The subkeys' names in the registry's order.
  TRegStatus EnumKeys(const TRegKey& key, std::vector<String>& names);

  TRegStatus QueryValue(const TRegKey& key, std::u16string_view name, TRegValue& value);
  TRegStatus SetValue(const TRegKey& key, std::u16string_view name, uint32_t type,
                      const TBytes& data);
  TRegStatus DeleteValue(const TRegKey& key, std::u16string_view name);

 private:
  struct TPlace {
    TRegistryHive* Hive = nullptr;
    std::vector<String> Path;  // below the hive's root
  };

  // Where a key of that root and path lies: for HKEY_CLASSES_ROOT in the user's classes when the
  // key is there, else in the machine's.
  TPlace Locate(HKEY root, const std::vector<String>& path);
  TRegistryHive* HiveOf(HKEY root);
  // The key's node as its hive holds it now; null when the key is gone.
  const TRegKeyNode* Node(const TPlace& place);
  // Whether the key at path below its root, found at place, exists.
  bool Exists(const TPlace& place, const std::vector<String>& path);
  TRegStatus Delete(const TRegKey& base, std::u16string_view subKey, bool withSubKeys);
  TRegStatus Change(const TRegKey& key, uint32_t right,
                    const std::function<TRegStatus(TRegKeyNode& node)>& change);

  std::unique_ptr<TRegistryHive> FUser;
  std::unique_ptr<TRegistryHive> FMachine;
};

// The store that TRegistry uses, made from DefaultRegistryLocations() when first needed.
TRegistryStore& RegistryStore();
// Puts the hives elsewhere for the rest of the process, as tests do.
void SetRegistryLocations(const TRegistryLocations& locations);
