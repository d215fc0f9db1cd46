/*
 * TStrings builds Add and IndexOf on the abstract Get, GetCount and Insert, so every derived list
 * gets them. TStringList backs these with a vector and checks each index. Text comparison folds
 * each UTF-16 code unit through FoldCase, and LocaleFoldText applies the same fold to a whole
 * string.
 */
#include "platform/rtl/StringList.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>

#include "platform/rtl/Exceptions.h"

namespace {

// Every locale the system runs under shares Unicode's simple case mappings; the C.UTF-8 locale
// carries them. Without that locale only ASCII letters fold.
char16_t FoldCase(char16_t c) {
  // The locale is created once, on the first call. When newlocale fails it returns (locale_t)0,
  // and only ASCII letters fold from then on.
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (c < 0x80 || utf8 == static_cast<locale_t>(0)) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
  }
  // A surrogate half is not a character by itself, so it is left as it is.
  if (c >= 0xD800 && c <= 0xDFFF) {
    return c;
  }
  const wint_t upper = ::towupper_l(static_cast<wint_t>(c), utf8);
  // A mapping beyond U+FFFF does not fit in one code unit, so the unit stays unchanged.
  return upper <= 0xFFFF ? static_cast<char16_t>(upper) : c;
}

}  // namespace

int32_t TStrings::CompareStrings(const String& S1, const String& S2) {
  return LocaleCompareText(S1, S2);
}

int32_t TStrings::Add(const String& S) {
  const int32_t index = GetCount();
  // Insert accepts the count as an index and appends there.
  Insert(index, S);
  return index;
}

int32_t TStrings::IndexOf(const String& S) {
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i) {
    // CompareStrings is virtual, so a derived list can define equality differently.
    if (CompareStrings(Get(i), S) == 0) {
      return i;
    }
  }
  return -1;
}

String LocaleFoldText(std::u16string_view S) {
  String folded(S);
  std::transform(folded.begin(), folded.end(), folded.begin(), FoldCase);
  return folded;
}

int32_t LocaleCompareText(std::u16string_view S1, std::u16string_view S2) {
  // For example, "abc" and "ABCD" agree on their first three folded units. The shorter text then
  // orders first, giving -1.
  const size_t common = std::min(S1.size(), S2.size());
  for (size_t i = 0; i < common; ++i) {
    const char16_t a = FoldCase(S1[i]);
    const char16_t b = FoldCase(S2[i]);
    if (a != b) {
      return a < b ? -1 : 1;
    }
  }
  if (S1.size() == S2.size()) {
    return 0;
  }
  return S1.size() < S2.size() ? -1 : 1;
}

String TStringList::Get(int32_t Index) {
  CheckIndex(Index, FList.size());
  return FList[static_cast<size_t>(Index)];
}

int32_t TStringList::GetCount() {
  return static_cast<int32_t>(FList.size());
}

void TStringList::Clear() {
  FList.clear();
}

void TStringList::Delete(int32_t Index) {
  CheckIndex(Index, FList.size());
  FList.erase(FList.begin() + Index);
}

void TStringList::Insert(int32_t Index, const String& S) {
  // Limit is the size plus one, so an Index equal to the size is accepted and appends.
  CheckIndex(Index, FList.size() + 1);
  FList.insert(FList.begin() + Index, S);
}

void TStringList::CheckIndex(int32_t Index, size_t Limit) {
  if (Index < 0 || static_cast<size_t>(Index) >= Limit) {
    throw EListError(u"List index out of bounds (%d)", {Index});
  }
}
