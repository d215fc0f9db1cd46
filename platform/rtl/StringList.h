#pragma once
// String lists: the abstract list that views and containers of strings share, and the plain list
// that keeps its strings.
#include <cstdint>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/Strings.h"

// Orders two texts with letter case ignored as the user's locale folds it: Unicode's simple
// mappings, one UTF-16 code unit at a time; 0 when they are equal.
int32_t LocaleCompareText(std::u16string_view S1, std::u16string_view S2);
// The text with each code unit folded as LocaleCompareText folds it, so that two folded texts
// are equal, and order by code unit, as LocaleCompareText finds the texts.
String LocaleFoldText(std::u16string_view S);

class TStrings : public TPersistent {
 public:
  virtual String Get(int32_t Index) = 0;
  virtual int32_t GetCount() = 0;
  virtual void Clear() = 0;
  virtual void Delete(int32_t Index) = 0;
  virtual void Insert(int32_t Index, const String& S) = 0;

  // Inserts S at the end; the result is the count before the insertion, the index S is meant to
  // take.
  int32_t Add(const String& S);
  // The first index whose string CompareStrings finds equal to S, walking Get; -1 when none is.
  int32_t IndexOf(const String& S);

 protected:
  // 0 when the two are equal; by default LocaleCompareText.
  virtual int32_t CompareStrings(const String& S1, const String& S2);
};

class TStringList final : public TStrings {
 public:
  // Raises EListError "List index out of bounds (%d)" for an index outside the list.
  String Get(int32_t Index) override;
  int32_t GetCount() override;
  void Clear() override;
  void Delete(int32_t Index) override;
  // Index may be the count: S is appended.
  void Insert(int32_t Index, const String& S) override;

 private:
  // Raises EListError unless 0 <= Index < Limit.
  static void CheckIndex(int32_t Index, size_t Limit);

  std::vector<String> FList;
};
