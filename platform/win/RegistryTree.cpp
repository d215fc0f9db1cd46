#include "platform/win/RegistryTree.h"

#include <algorithm>

#include "platform/rtl/StringList.h"

// The registry upper-cases each UTF-16 code unit on its own with Unicode's simple mappings,
// which is how the platform's locale comparison of text folds too.
int CompareRegNames(std::u16string_view a, std::u16string_view b) {
  return LocaleCompareText(a, b);
}

bool SameRegName(std::u16string_view a, std::u16string_view b) {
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

std::vector<TRegKeyNode>::iterator TRegKeyNode::LowerBound(std::u16string_view name) {
  return std::lower_bound(FSubKeys.begin(), FSubKeys.end(), name,
                          [](const TRegKeyNode& key, std::u16string_view n) {
                            return CompareRegNames(key.FName, n) < 0;
                          });
}

TRegKeyNode* TRegKeyNode::FindSubKey(std::u16string_view name) {
  const auto it = LowerBound(name);
  return (it != FSubKeys.end() && SameRegName(it->FName, name)) ? &*it : nullptr;
}

const TRegKeyNode* TRegKeyNode::FindSubKey(std::u16string_view name) const {
  return const_cast<TRegKeyNode*>(this)->FindSubKey(name);
}

TRegKeyNode& TRegKeyNode::AddSubKey(std::u16string_view name) {
  const auto it = LowerBound(name);
  if (it != FSubKeys.end() && SameRegName(it->FName, name)) {
    return *it;
  }
  return *FSubKeys.insert(it, TRegKeyNode(String(name)));
}

bool TRegKeyNode::RemoveSubKey(std::u16string_view name) {
  const auto it = LowerBound(name);
  if (it == FSubKeys.end() || !SameRegName(it->FName, name)) {
    return false;
  }
  FSubKeys.erase(it);
  return true;
}

TRegKeyNode* TRegKeyNode::Find(const std::vector<String>& path) {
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
  const auto it = std::find_if(FValues.begin(), FValues.end(),
                               [&](const TRegValue& v) { return SameRegName(v.Name, name); });
  return it != FValues.end() ? &*it : nullptr;
}

void TRegKeyNode::SetValue(std::u16string_view name, uint32_t type, TBytes data) {
  auto* existing = const_cast<TRegValue*>(FindValue(name));
  if (existing != nullptr) {
    existing->Type = type;
    existing->Data = std::move(data);
    return;
  }
  FValues.push_back(TRegValue{String(name), type, std::move(data)});
}

bool TRegKeyNode::DeleteValue(std::u16string_view name) {
  const auto it = std::find_if(FValues.begin(), FValues.end(),
                               [&](const TRegValue& v) { return SameRegName(v.Name, name); });
  if (it == FValues.end()) {
    return false;
  }
  FValues.erase(it);
  return true;
}
