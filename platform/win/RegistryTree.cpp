/*
 * Holds the name rules and the key tree in memory. Subkeys and values are looked up by the
 * LocaleFoldText form of a name, so lookups ignore case while each key and value keeps the
 * spelling it was created with. Values also keep their order in a vector, and FValuePlaces maps
 * each folded name to that value's index.
 */
#include "platform/win/RegistryTree.h"

#include <algorithm>
#include <cstddef>

#include "platform/rtl/StringList.h"

// The registry upper-cases each UTF-16 code unit on its own with Unicode's simple mappings,
// which is how the platform's locale comparison of text folds too.
int CompareRegNames(std::u16string_view a, std::u16string_view b) {
  return LocaleCompareText(a, b);
}

bool SameRegName(std::u16string_view a, std::u16string_view b) {
  // Folding maps each unit to one unit, so names of different lengths never match and the
  // comparison is skipped.
  return a.size() == b.size() && CompareRegNames(a, b) == 0;
}

bool IsValidKeyName(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxKeyNameLength) {
    return false;
  }
  return std::none_of(name.begin(), name.end(), [](char16_t c) { return c < 0x20 || c == u'\\'; });
}

bool IsValidValueName(std::u16string_view name) {
  if (name.size() > kMaxValueNameLength) {
    return false;
  }
  return std::none_of(name.begin(), name.end(),
                      [](char16_t c) { return c == 0 || c == u'\r' || c == u'\n'; });
}

// Example: "A" gives the bytes 41 00 00 00.
TBytes StringData(std::u16string_view text) {
  TBytes data;
  data.reserve((text.size() + 1) * 2);
  for (const char16_t c : text) {
    data.push_back(static_cast<uint8_t>(c & 0xFF));
    data.push_back(static_cast<uint8_t>(c >> 8));
  }
  data.push_back(0);
  data.push_back(0);
  return data;
}

TRegKeyNode* TRegKeyNode::FindSubKey(std::u16string_view name) {
  const auto it = FSubKeys.find(LocaleFoldText(name));
  return it != FSubKeys.end() ? &it->second : nullptr;
}

const TRegKeyNode* TRegKeyNode::FindSubKey(std::u16string_view name) const {
  // The non-const lookup leaves the node unchanged, so the cast only lets both versions share one
  // body.
  return const_cast<TRegKeyNode*>(this)->FindSubKey(name);
}

TRegKeyNode& TRegKeyNode::AddSubKey(std::u16string_view name) {
  // try_emplace leaves an existing subkey untouched: adding FOO after Foo returns the node still
  // named Foo.
  return FSubKeys.try_emplace(LocaleFoldText(name), String(name)).first->second;
}

bool TRegKeyNode::RemoveSubKey(std::u16string_view name) {
  // Erasing the map entry drops the whole subtree below it.
  return FSubKeys.erase(LocaleFoldText(name)) != 0;
}

TRegKeyNode* TRegKeyNode::Find(const std::vector<String>& path) {
  // An empty path returns this node itself.
  TRegKeyNode* node = this;
  for (const auto& name : path) {
    node = node->FindSubKey(name);
    if (node == nullptr) {
      return nullptr;
    }
  }
  return node;
}

const TRegKeyNode* TRegKeyNode::Find(const std::vector<String>& path) const {
  return const_cast<TRegKeyNode*>(this)->Find(path);
}

const TRegValue* TRegKeyNode::FindValue(std::u16string_view name) const {
  const auto it = FValuePlaces.find(LocaleFoldText(name));
  return it != FValuePlaces.end() ? &FValues[it->second] : nullptr;
}

void TRegKeyNode::SetValue(std::u16string_view name, uint32_t type, TBytes data) {
  // The index stored is FValues.size(), which is right only because a new entry is pushed at once.
  const auto [place, added] = FValuePlaces.try_emplace(LocaleFoldText(name), FValues.size());
  if (added) {
    FValues.push_back(TRegValue{String(name), type, std::move(data)});
    return;
  }
  // An existing value keeps the spelling of its name and its place.
  FValues[place->second].Type = type;
  FValues[place->second].Data = std::move(data);
}

bool TRegKeyNode::DeleteValue(std::u16string_view name) {
  const auto it = FValuePlaces.find(LocaleFoldText(name));
  if (it == FValuePlaces.end()) {
    return false;
  }
  const size_t place = it->second;
  FValuePlaces.erase(it);
  // Erasing shifts later values down one place, so each stored index above place drops by one:
  // deleting index 1 of three moves the former index 2 to 1.
  FValues.erase(FValues.begin() + static_cast<std::ptrdiff_t>(place));
  for (auto& [folded, at] : FValuePlaces) {
    at -= at > place ? 1 : 0;
  }
  return true;
}

std::vector<String> MergedSubKeyNames(const TRegKeyNode* first, const TRegKeyNode* second) {
  // Both maps are ordered by the folded names, so one pass merges them.
  static const std::map<String, TRegKeyNode> kNone;
  const auto& a = first != nullptr ? first->SubKeys() : kNone;
  const auto& b = second != nullptr ? second->SubKeys() : kNone;
  std::vector<String> names;
  names.reserve(a.size() + b.size());
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() || j != b.end()) {
    // When the folded keys are equal, first's entry is taken and second's skipped, so a name both
    // hold appears once. Example: first holds Abc, second holds ABC and Def; the result is Abc,
    // Def.
    if (j == b.end() || (i != a.end() && i->first <= j->first)) {
      if (j != b.end() && i->first == j->first) {
        ++j;
      }
      names.push_back((i++)->second.Name());
    } else {
      names.push_back((j++)->second.Name());
    }
  }
  return names;
}
