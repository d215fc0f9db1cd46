#include <dlfcn.h>
#include <gtest/gtest.h>
#include <wctype.h>

#include <atomic>

#include "platform/rtl/StringList.h"
#include "platform/win/RegistryStore.h"
#include "tests/win/TempRegistry.h"

// Counts the case mappings that the C library makes for this process, so that a test can see how
// often names are folded without timing anything.
namespace {
std::atomic<long> gCaseMappings{0};
}  // namespace

extern "C" wint_t towupper_l(wint_t c, locale_t locale) noexcept {
  using TMapping = wint_t (*)(wint_t, locale_t);
  static const auto library = reinterpret_cast<TMapping>(::dlsym(RTLD_NEXT, "towupper_l"));
  ++gCaseMappings;
  return library(c, locale);
}

namespace {

const String kClasses = u"Software\\Classes";

struct TListingCase {
  const char* Name;
  // Below HKEY_CLASSES_ROOT: the key listed, then the subkeys that each hive holds below it.
  String Key;
  std::vector<String> User;
  std::vector<String> Machine;
  std::vector<String> Listed;
};

class RegistryListingTest : public ::testing::TestWithParam<TListingCase> {};

// HKEY_CLASSES_ROOT lists each name of both hives once, in the registry's order (code unit by code
// unit after upper-casing each), spelt as the user's hive spells it where both hold it.
TEST_P(RegistryListingTest, TheMergedViewListsEachNameOnceInTheRegistrysOrder) {
  const TListingCase& c = GetParam();
  const TTempRegistry registry;
  const String below = kClasses + (c.Key.empty() ? u"" : u"\\" + c.Key);
  for (const auto& [root, names] :
       {std::pair{HKEY_CURRENT_USER, c.User}, std::pair{HKEY_LOCAL_MACHINE, c.Machine}}) {
    PutKey(registry.Locations(), root, below);
    for (const String& name : names) {
      PutKey(registry.Locations(), root, below + u"\\" + name);
    }
  }
  TRegKey key;
  ASSERT_EQ(
      RegistryStore().OpenKey(TRegistryStore::RootKey(HKEY_CLASSES_ROOT), c.Key, KEY_READ, key),
      TRegStatus::Success);
  std::vector<String> names{u"left over"};
  ASSERT_EQ(RegistryStore().EnumKeys(key, names), TRegStatus::Success);
  EXPECT_EQ(names, c.Listed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryListingTest,
    ::testing::Values(
        TListingCase{"OneHive",
                     u"",
                     {u"b", u"_x", u"A", u"a0", u"Z", u"ab", u"a"},
                     {},
                     {u"A", u"a0", u"ab", u"b", u"Z", u"_x"}},
        TListingCase{"OnlyTheMachines", u"", {}, {u"b", u"a"}, {u"a", u"b"}},
        TListingCase{"TheUsersSpellingWins",
                     u"",
                     {u"Foo", u".TXT", u"zeta"},
                     {u"FOO", u".txt", u"bar", u"ZETA", u"zz"},
                     {u".TXT", u"bar", u"Foo", u"zeta", u"zz"}},
        TListingCase{"NonAsciiLettersFoldToo",
                     u"",
                     {u"\u00E4rger", u"\u03C3", u"stra\u00DFe"},
                     {u"\u00C4RGER", u"\u03C2", u"STRA\u00DFE", u"STRASSE", u"\u00E9t\u00E9"},
                     {u"STRASSE", u"stra\u00DFe", u"\u00E4rger", u"\u00E9t\u00E9", u"\u03C3"}},
        // Each code unit folds on its own, so the halves of a surrogate pair never do.
        TListingCase{"SupplementaryLettersDoNotFold",
                     u"",
                     {u"\U00010428"},
                     {u"\U00010400"},
                     {u"\U00010400", u"\U00010428"}},
        TListingCase{"ADeeperKey",
                     u".html\\OpenWithList",
                     {u"a", u"C"},
                     {u"A", u"b", u"c"},
                     {u"a", u"b", u"C"}}),
    [](const ::testing::TestParamInfo<TListingCase>& info) { return info.param.Name; });

TEST(RegistryListing, ValuesAreNoSubkeysAndEachHiveListsOnlyItsOwn) {
  const TTempRegistry registry;
  const auto& at = registry.Locations();
  PutString(at, HKEY_CURRENT_USER, kClasses, u"Shared", u"a value");
  PutString(at, HKEY_CURRENT_USER, kClasses, u"OnlyAValue", u"a value");
  PutKey(at, HKEY_CURRENT_USER, kClasses + u"\\.user");
  PutKey(at, HKEY_LOCAL_MACHINE, kClasses + u"\\shared");
  const auto list = [](HKEY root, const String& path) {
    TRegKey key;
    std::vector<String> names;
    EXPECT_EQ(RegistryStore().OpenKey(TRegistryStore::RootKey(root), path, KEY_READ, key),
              TRegStatus::Success);
    EXPECT_EQ(RegistryStore().EnumKeys(key, names), TRegStatus::Success);
    return names;
  };
  EXPECT_EQ(list(HKEY_CLASSES_ROOT, u""), (std::vector<String>{u".user", u"shared"}));
  EXPECT_EQ(list(HKEY_CURRENT_USER, kClasses), std::vector<String>{u".user"});
  EXPECT_EQ(list(HKEY_LOCAL_MACHINE, kClasses), std::vector<String>{u"shared"});
}

TEST(RegistryListing, WhatCannotBeListedSaysWhy) {
  const TTempRegistry registry;
  struct TCase {
    const char* Name;
    TRegKey Key;
    TRegStatus Status;
  };
  const TCase cases[] = {
      {"classes root while no hive holds classes", TRegistryStore::RootKey(HKEY_CLASSES_ROOT),
       TRegStatus::Success},
      {"a user's root", TRegistryStore::RootKey(HKEY_CURRENT_USER), TRegStatus::Success},
      {"a missing classes key", TRegKey{HKEY_CLASSES_ROOT, {u".none"}, KEY_READ},
       TRegStatus::NotFound},
      {"a missing key", TRegKey{HKEY_CURRENT_USER, {u"None"}, KEY_READ}, TRegStatus::NotFound},
      {"a key opened without the right to list", TRegKey{HKEY_CLASSES_ROOT, {}, KEY_QUERY_VALUE},
       TRegStatus::AccessDenied},
  };
  for (const TCase& c : cases) {
    std::vector<String> names{u"left over"};
    EXPECT_EQ(RegistryStore().EnumKeys(c.Key, names), c.Status) << c.Name;
    if (c.Status == TRegStatus::Success) {
      EXPECT_TRUE(names.empty()) << c.Name;
    }
  }
  // A path with an empty name opens no key to list.
  TRegKey key;
  EXPECT_EQ(
      RegistryStore().OpenKey(TRegistryStore::RootKey(HKEY_CLASSES_ROOT), u"a\\\\b", KEY_READ, key),
      TRegStatus::InvalidName);
}

// The tree keeps every name folded, so listing folds none again: a listing that compared each
// name with those listed before it would fold them again and again.
TEST(RegistryListing, ListingFoldsNoNameAgain) {
  ASSERT_EQ(LocaleFoldText(u"\u00E4"), u"\u00C4");
  const long before = gCaseMappings;
  LocaleFoldText(u"\u00E4");
  ASSERT_EQ(gCaseMappings - before, 1) << "the count no longer sees the case mappings";

  const TTempRegistry registry;
  constexpr int kNames = 300;
  struct THiveNames {
    String Root;
    String File;
    String Prefix;
    int First;
  };
  // Half of the names in both hives; each hive written in one change.
  const THiveNames hives[] = {
      {u"HKEY_CURRENT_USER", registry.Locations().User.FileName, u"\u00E4", 0},
      {u"HKEY_LOCAL_MACHINE", registry.Locations().Machine.FileName, u"\u00C4", kNames / 2}};
  for (const THiveNames& hive : hives) {
    TRegistryHive(hive.Root, hive.File, false).Modify([&](TRegKeyNode& tree) {
      TRegKeyNode& classes = tree.AddSubKey(u"Software").AddSubKey(u"Classes");
      for (int i = hive.First; i < hive.First + kNames; ++i) {
        classes.AddSubKey(hive.Prefix + IntToStr(i));
      }
      return true;
    });
  }
  std::vector<String> names;
  const TRegKey classes = TRegistryStore::RootKey(HKEY_CLASSES_ROOT);
  // The first listing loads both hives, which folds each name once.
  ASSERT_EQ(RegistryStore().EnumKeys(classes, names), TRegStatus::Success);
  const long loaded = gCaseMappings;
  ASSERT_EQ(RegistryStore().EnumKeys(classes, names), TRegStatus::Success);
  ASSERT_EQ(names.size(), kNames * 3 / 2);
  EXPECT_EQ(names.front(), u"\u00E40");
  EXPECT_LE(gCaseMappings - loaded, static_cast<long>(names.size()));
}

}  // namespace
