/*
 * Keeps a root key and at most one open key over the shared TRegistryStore. Paths are resolved by
 * BaseKey, and every open goes through ChangeKey, which replaces the open key only on success.
 * Value calls act on the open key; with none open they answer empty or false, or raise.
 */
#include "platform/win/Registry.h"

#include "platform/rtl/Exceptions.h"

TRegistry::TRegistry() : FStore(RegistryStore()) {}

TRegistry::~TRegistry() {
  CloseKey();
}

void TRegistry::SetRootKey(HKEY root) {
  CloseKey();
  FRootKey = root;
}

void TRegistry::CloseKey() {
  FCurrentKey.reset();
}

// Example: "\Software\A" gives path "Software\A" from the root key; "A" with "Software" open gives
// "A" from that key.
TRegKey TRegistry::BaseKey(const String& key, std::u16string_view& path) const {
  path = key;
  if (!path.empty() && path[0] == u'\\') {
    path.remove_prefix(1);
    return TRegistryStore::RootKey(FRootKey);
  }
  return FCurrentKey ? *FCurrentKey : TRegistryStore::RootKey(FRootKey);
}

// On failure the open key is kept, so later value calls still act on the previous one.
bool TRegistry::ChangeKey(const String& key, uint32_t access, bool canCreate) {
  std::u16string_view path;
  const TRegKey base = BaseKey(key, path);
  TRegKey opened;
  const TRegStatus status = canCreate ? FStore.CreateKey(base, path, access, opened)
                                      : FStore.OpenKey(base, path, access, opened);
  if (status != TRegStatus::Success) {
    return false;
  }
  FCurrentKey = std::move(opened);
  return true;
}

bool TRegistry::OpenKey(const String& key, bool canCreate) {
  return ChangeKey(key, FAccess, canCreate);
}

bool TRegistry::OpenKeyReadOnly(const String& key) {
  // The first rights the store grants become the open key's rights, which the store checks on each
  // later query.
  for (const uint32_t access :
       {KEY_READ, STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS,
        KEY_QUERY_VALUE}) {
    if (ChangeKey(key, access, false)) {
      return true;
    }
  }
  return false;
}

String TRegistry::ReadString(const String& name) {
  TRegValue value;
  // A missing key or value, a refused query or empty data all give an empty string without
  // raising.
  if (!FCurrentKey || FStore.QueryValue(*FCurrentKey, name, value) != TRegStatus::Success ||
      value.Data.empty()) {
    return String();
  }
  if (value.Type != REG_SZ && value.Type != REG_EXPAND_SZ) {
    throw ERegistryException(u"Invalid data type for '%s'", {name});
  }
  String text;
  // The data is UTF-16 with the low byte first: bytes 48 00 69 00 00 00 give "Hi". An odd last
  // byte is dropped.
  for (size_t i = 0; i + 1 < value.Data.size(); i += 2) {
    const auto c = static_cast<char16_t>(value.Data[i] | (value.Data[i + 1] << 8));
    if (c == 0) {
      break;
    }
    text.push_back(c);
  }
  return text;
}

void TRegistry::WriteString(const String& name, const String& value) {
  if (!FCurrentKey ||
      FStore.SetValue(*FCurrentKey, name, REG_SZ, StringData(value)) != TRegStatus::Success) {
    throw ERegistryException(u"Failed to set data for '%s'", {name});
  }
}

bool TRegistry::DeleteKey(const String& key) {
  std::u16string_view path;
  const TRegKey base = BaseKey(key, path);
  return FStore.DeleteTree(base, path) == TRegStatus::Success;
}

bool TRegistry::DeleteValue(const String& name) {
  return FCurrentKey && FStore.DeleteValue(*FCurrentKey, name) == TRegStatus::Success;
}
