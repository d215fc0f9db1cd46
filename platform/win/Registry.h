#pragma once
// The registry accessor: one open key at a time below a root key, string values, and deletion of
// whole key trees.
#include <cstdint>
#include <optional>

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Strings.h"
#include "platform/win/RegistryStore.h"

class TRegistry : public TObject {
 public:
  // Root HKEY_CURRENT_USER, rights KEY_ALL_ACCESS. Every write reaches the hive file when it is
  // made, so closing a key has nothing left to flush.
  TRegistry();
  ~TRegistry() override;

  HKEY RootKey() const noexcept { return FRootKey; }
  // Closes the open key.
  void SetRootKey(HKEY root);
  uint32_t Access() const noexcept { return FAccess; }

  // A key path starting with "\" is taken from the root key; any other from the open key when
  // one is open, else from the root key. With canCreate every missing key on the path is
  // created. On success the key is opened with the accessor's rights and replaces the open key.
  bool OpenKey(const String& key, bool canCreate);
  // Opens an existing key for reading: KEY_READ, failing that two narrower read rights.
  bool OpenKeyReadOnly(const String& key);
  void CloseKey();

  // The text up to its first null; empty when the value is missing or holds no data. Raises
  // ERegistryException "Invalid data type for '%s'" for a value that is no REG_SZ or
  // REG_EXPAND_SZ.
  String ReadString(const String& name);
  // Stores a REG_SZ with its terminating null; raises ERegistryException
  // "Failed to set data for '%s'" when that fails.
  void WriteString(const String& name, const String& value);

  // Deletes the key with all its subkeys, in one change of the hive. Paths as for OpenKey.
  bool DeleteKey(const String& key);
  bool DeleteValue(const String& name);

 private:
  // The key a path is taken from, and the path without its leading "\".
  TRegKey BaseKey(const String& key, std::u16string_view& path) const;
  bool ChangeKey(const String& key, uint32_t access, bool canCreate);

  TRegistryStore& FStore;
  HKEY FRootKey = HKEY_CURRENT_USER;
  uint32_t FAccess = KEY_ALL_ACCESS;
  std::optional<TRegKey> FCurrentKey;
};
