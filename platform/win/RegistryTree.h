#pragma once
// The registry's content in memory: keys with typed values and subkeys. Key and value names are
// compared without regard to case and keep the case they were created with.
#include <cstdint>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/rtl/Strings.h"

// Value types.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_MULTI_SZ = 7;
inline constexpr uint32_t REG_QWORD = 11;

// The system's limits on names, in UTF-16 code units.
inline constexpr size_t kMaxKeyNameLength = 255;
inline constexpr size_t kMaxValueNameLength = 16383;
// Keys below a hive's root, counted from it.
inline constexpr size_t kMaxKeyDepth = 512;

// Orders names as the registry does: code unit by code unit after upper-casing each.
int CompareRegNames(std::u16string_view a, std::u16string_view b);
bool SameRegName(std::u16string_view a, std::u16string_view b);

// A key name holds 1 to 255 code units, none of them "\" nor a control character.
bool IsValidKeyName(std::u16string_view name);
// A value name (empty for the default value) holds at most 16383 code units and no null, carriage
// return or line feed, so that every name survives the line-based file form.
bool IsValidValueName(std::u16string_view name);

// REG_SZ data of a text: UTF-16LE with its terminating null.
TBytes StringData(std::u16string_view text);

struct TRegValue {
  String Name;
  uint32_t Type = REG_NONE;
  TBytes Data;

  friend bool operator==(const TRegValue&, const TRegValue&) = default;
};

class TRegKeyNode {
 public:
  explicit TRegKeyNode(String name = String()) : FName(std::move(name)) {}

  const String& Name() const noexcept { return FName; }
  // By case-folded name, which orders them as CompareRegNames does.
  const std::map<String, TRegKeyNode>& SubKeys() const noexcept { return FSubKeys; }
  // In the order they were first set.
  const std::vector<TRegValue>& Values() const noexcept { return FValues; }

  const TRegKeyNode* FindSubKey(std::u16string_view name) const;
  TRegKeyNode* FindSubKey(std::u16string_view name);
  // The subkey of that name, created when missing. The name must be valid.
  TRegKeyNode& AddSubKey(std::u16string_view name);
  bool RemoveSubKey(std::u16string_view name);

  // Follows a path of subkey names; null when a key on the way is missing.
  const TRegKeyNode* Find(const std::vector<String>& path) const;
  TRegKeyNode* Find(const std::vector<String>& path);

  const TRegValue* FindValue(std::u16string_view name) const;
  // A value that exists keeps its place and the case of its name.
  void SetValue(std::u16string_view name, uint32_t type, TBytes data);
  bool DeleteValue(std::u16string_view name);

  // Names compare exactly here: two trees are equal when they would be written alike.
  friend bool operator==(const TRegKeyNode&, const TRegKeyNode&) = default;

 private:
  String FName;
  // A hive holds tens of thousands of siblings or values at times, so both are found through
  // their case-folded names.
  std::map<String, TRegKeyNode> FSubKeys;
  std::vector<TRegValue> FValues;
  // Each value's place in FValues.
  std::unordered_map<String, size_t> FValuePlaces;
};

// The names of the subkeys of both keys, either of which may be null, in the registry's order and
// each once: where both keys hold a name, first's spelling of it.
std::vector<String> MergedSubKeyNames(const TRegKeyNode* first, const TRegKeyNode* second);
