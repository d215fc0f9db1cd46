/*
 * Tests the shared TStrings operations through a subclass that counts Get calls and records the
 * index of each Insert, so each test can see which abstract method Add and IndexOf lean on. It
 * then tests TStringList's own storage and the EListError its bounds checks raise, and the
 * case-folding order of LocaleCompareText.
 */
#include "platform/rtl/StringList.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"

namespace {

// A list that shows what the shared operations ask of the abstract ones.
class TRecordingStrings final : public TStrings {
 public:
  String Get(int32_t Index) override {
    ++Gets;
    // Items.at throws std::out_of_range on a bad index, not EListError, so this list reports
    // misuse differently from TStringList.
    return Items.at(static_cast<size_t>(Index));
  }
  int32_t GetCount() override { return static_cast<int32_t>(Items.size()); }
  void Clear() override { Items.clear(); }
  void Delete(int32_t Index) override { Items.erase(Items.begin() + Index); }
  void Insert(int32_t Index, const String& S) override {
    // The index is recorded before the insert, so a test can see the position that Add chose.
    InsertedAt.push_back(Index);
    Items.insert(Items.begin() + Index, S);
  }

  std::vector<String> Items;
  std::vector<int32_t> InsertedAt;
  // Counts every Get call; the IndexOf test uses it to show that the search stops at the first
  // match.
  int Gets = 0;
};

TEST(Strings, AddInsertsAtTheEndAndAnswersTheCountBefore) {
  TRecordingStrings list;
  // Add inserts at GetCount() and answers that count: on an empty list it calls Insert(0) and
  // returns 0, then Insert(1) and returns 1.
  EXPECT_EQ(list.Add(u"one"), 0);
  EXPECT_EQ(list.Add(u"two"), 1);
  EXPECT_EQ(list.InsertedAt, (std::vector<int32_t>{0, 1}));
}

TEST(Strings, IndexOfWalksGetIgnoringLetterCase) {
  TRecordingStrings list;
  list.Items = {u"Alpha", u"beta", u"BETA", u"\u00C4rger", u"\u03A3\u039F\u03A6\u0399\u0391"};
  EXPECT_EQ(list.IndexOf(u"BeTa"), 1);
  // "beta" at index 1 matches "BeTa", so only Get(0) and Get(1) run and the later "BETA" is never
  // read.
  EXPECT_EQ(list.Gets, 2);
  EXPECT_EQ(list.IndexOf(u"\u00E4RGER"), 3);
  // Folding reaches past ASCII: both the Latin-1 letter and the Greek capitals match their
  // lowercase forms.
  EXPECT_EQ(list.IndexOf(u"\u03C3\u03BF\u03C6\u03B9\u03B1"), 4);
  // A prefix is no match, because the whole string is compared.
  EXPECT_EQ(list.IndexOf(u"alph"), -1);
  EXPECT_EQ(list.IndexOf(u""), -1);
}

TEST(LocaleCompareText, OrdersByFoldedCodeUnitsThenLength) {
  EXPECT_EQ(LocaleCompareText(u"ab", u"AB"), 0);
  EXPECT_LT(LocaleCompareText(u"a", u"B"), 0);
  EXPECT_GT(LocaleCompareText(u"b", u"A"), 0);
  // When the folded code units agree, the shorter string sorts first.
  EXPECT_LT(LocaleCompareText(u"a", u"ab"), 0);
  EXPECT_EQ(LocaleCompareText(u"", u""), 0);
}

TEST(StringList, KeepsItsStrings) {
  TStringList list;
  EXPECT_EQ(list.Add(u"b"), 0);
  list.Insert(0, u"a");
  list.Insert(2, u"c");
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.Get(0), u"a");
  EXPECT_EQ(list.Get(2), u"c");
  EXPECT_EQ(list.IndexOf(u"B"), 1);
  list.Delete(1);
  EXPECT_EQ(list.Get(1), u"c");
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(StringList, IndexOutOfBounds) {
  TStringList list;
  list.Add(u"only");
  for (const int32_t index : {1, -1}) {
    try {
      list.Get(index);
      FAIL() << "Get returned";
    } catch (const EListError& e) {
      // The message carries the index as given, a negative one included.
      EXPECT_EQ(e.Message(), u"List index out of bounds (" + IntToStr(index) + u")");
    }
  }
  EXPECT_THROW(list.Delete(1), EListError);
  EXPECT_THROW(list.Insert(2, u"x"), EListError);
  // A Delete or Insert that is refused leaves the count unchanged.
  EXPECT_EQ(list.GetCount(), 1);
}

}  // namespace
