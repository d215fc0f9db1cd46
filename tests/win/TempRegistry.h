#pragma once
// A registry in a temporary folder for one test, and short ways to set up and look at keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "platform/win/Registry.h"
#include "platform/win/RegistryStore.h"
#include "tests/rtl/ChildProcess.h"

inline std::string FileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in the folder of a file, in order.
inline std::vector<std::string> FilesBeside(const std::string& file) {
  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(file).parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The message of the ERegistryException that action raises.
inline String MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ERegistryException& e) {
    return e.Message();
  }
  return u"(nothing raised)";
}

class TTempRegistry {
 public:
  explicit TTempRegistry(bool machineReadOnly = false, bool userReadOnly = false) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "registry-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    FFolder = pattern;
    FLocations = TRegistryLocations{
        THiveLocation{FromUtf8(FFolder + "/user/HKEY_CURRENT_USER.reg"), userReadOnly},
        THiveLocation{FromUtf8(FFolder + "/machine/HKEY_LOCAL_MACHINE.reg"), machineReadOnly}};
    SetRegistryLocations(FLocations);
  }
  ~TTempRegistry() { std::filesystem::remove_all(FFolder); }

  const std::string& Folder() const { return FFolder; }
  const TRegistryLocations& Locations() const { return FLocations; }
  std::string UserFile() const { return FFolder + "/user/HKEY_CURRENT_USER.reg"; }
  std::string MachineFile() const { return FFolder + "/machine/HKEY_LOCAL_MACHINE.reg"; }

  // Runs body in a child process that file modes bind as they bind an ordinary user: as root, the
  // registry's folder is handed to nobody and the child becomes nobody. Fails the test when body
  // fails.
  void AsOrdinaryUser(const std::function<void()>& body) const {
    if (::geteuid() == 0) {
      ::lchown(FFolder.c_str(), kNobody.Uid, kNobody.Gid);
      for (const auto& entry : std::filesystem::recursive_directory_iterator(FFolder)) {
        ::lchown(entry.path().c_str(), kNobody.Uid, kNobody.Gid);
      }
    }
    RunAs(kNobody, body);
  }

 private:
  std::string FFolder;
  TRegistryLocations FLocations;
};

// Creates the key through a store that may write both hives, whatever the test's own store may,
// and hands it to fill.
inline void SetUpKey(const TRegistryLocations& locations, HKEY root, const String& path,
                     const std::function<void(TRegistryStore& store, const TRegKey& key)>& fill) {
  TRegistryLocations writable = locations;
  writable.User.ReadOnly = false;
  writable.Machine.ReadOnly = false;
  TRegistryStore store(writable);
  TRegKey key;
  ASSERT_EQ(store.CreateKey(TRegistryStore::RootKey(root), path, KEY_ALL_ACCESS, key),
            TRegStatus::Success);
  fill(store, key);
}

inline void PutKey(const TRegistryLocations& locations, HKEY root, const String& path) {
  SetUpKey(locations, root, path, [](TRegistryStore&, const TRegKey&) {});
}

inline void PutValue(const TRegistryLocations& locations, HKEY root, const String& path,
                     const String& name, uint32_t type, const TBytes& data) {
  SetUpKey(locations, root, path, [&](TRegistryStore& store, const TRegKey& key) {
    ASSERT_EQ(store.SetValue(key, name, type, data), TRegStatus::Success);
  });
}

inline void PutString(const TRegistryLocations& locations, HKEY root, const String& path,
                      const String& name, const String& text) {
  PutValue(locations, root, path, name, REG_SZ, StringData(text));
}

inline bool KeyExists(HKEY root, const String& path) {
  TRegKey key;
  return RegistryStore().OpenKey(TRegistryStore::RootKey(root), path, KEY_READ, key) ==
         TRegStatus::Success;
}

// The stored value as it is, or nothing when the key or the value is missing.
inline std::optional<TRegValue> GetValue(HKEY root, const String& path, const String& name) {
  TRegKey key;
  TRegValue value;
  if (RegistryStore().OpenKey(TRegistryStore::RootKey(root), path, KEY_READ, key) !=
          TRegStatus::Success ||
      RegistryStore().QueryValue(key, name, value) != TRegStatus::Success) {
    return std::nullopt;
  }
  return value;
}

// A REG_SZ value's text without its terminating null; nothing when missing or of another type.
inline std::optional<String> GetString(HKEY root, const String& path, const String& name) {
  const auto value = GetValue(root, path, name);
  if (!value || value->Type != REG_SZ || value->Data.size() < 2) {
    return std::nullopt;
  }
  String text;
  for (size_t i = 0; i + 2 < value->Data.size(); i += 2) {
    text.push_back(static_cast<char16_t>(value->Data[i] | (value->Data[i + 1] << 8)));
  }
  return text;
}
