/*
 * Exercises TRegistry against a TTempRegistry that stands in for the user hive, checking both what
 * the accessor returns and what ends up stored, through KeyExists, GetString and GetValue. Each
 * test keeps its TTempRegistry alive for its whole body, so every accessor created after it works
 * on that temporary hive. Saves are watched from outside: Replacements counts renames of the hive
 * file through inotify, and the failure tests check the file's bytes and its directory listing.
 * Together these show that a change reaches the hive as one rename, or does not reach it at all.
 */
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "platform/rtl/Exceptions.h"
#include "platform/win/Registry.h"
#include "tests/rtl/FailingFiles.h"
#include "tests/win/TempRegistry.h"

namespace {

// How many times a file was renamed into place while action ran.
size_t Replacements(const std::string& file, const std::function<void()>& action) {
  const std::filesystem::path path(file);
  // IN_NONBLOCK makes read fail with EAGAIN once the queue is drained, which ends the loop below
  // instead of blocking.
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(fd, 0);
  // Moves away are watched as well: the kernel merges an event into the last one like it.
  EXPECT_GE(::inotify_add_watch(fd, path.parent_path().c_str(), IN_MOVE), 0);
  action();
  size_t count = 0;
  // The buffer is aligned for inotify_event so that each record in it can be read through a cast.
  alignas(inotify_event) char buffer[4096];
  // Reads until the queue is empty. All events from action are already queued, because the watch
  // is in place before action runs.
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Only renames whose target is the watched file's name count. A save that writes a temporary
      // file and renames it over the hive therefore counts once.
      count += (event->mask & IN_MOVED_TO) != 0 && path.filename() == event->name ? 1 : 0;
      // Each record is the fixed header followed by len bytes of padded name.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(fd);
  return count;
}

TEST(RegistryTest, ANewAccessorStartsAtTheUsersRootWithAllAccess) {
  const TTempRegistry registry;
  const TRegistry reg;
  EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
  EXPECT_EQ(reg.Access(), KEY_ALL_ACCESS);
  // Pins the constant's numeric value, not just its name.
  EXPECT_EQ(KEY_ALL_ACCESS, 0xF003Fu);
}

TEST(RegistryTest, OpenKeyCreatesOnlyWhenAllowed) {
  const TTempRegistry registry;
  TRegistry reg;
  // Without create, a missing path fails and none of its parts are made, not even the top key A.
  EXPECT_FALSE(reg.OpenKey(u"A\\B\\C", false));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"A"));
  EXPECT_TRUE(reg.OpenKey(u"A\\B\\C", true));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"A\\B\\C"));
  // A leading backslash resolves from the root key, and an existing key opens without create.
  EXPECT_TRUE(reg.OpenKey(u"\\A\\B", false));
}

TEST(RegistryTest, PathsWithoutALeadingBackslashStartAtTheOpenKey) {
  const TTempRegistry registry;
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"Top", true));
  ASSERT_TRUE(reg.OpenKey(u"Inner", true));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Top\\Inner"));
  ASSERT_TRUE(reg.OpenKey(u"\\Other", true));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Other"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Top\\Inner\\Other"));
  // A failed open leaves the open key as it was.
  EXPECT_FALSE(reg.OpenKey(u"Missing", false));
  // Still lands in Other, because the failed open of Missing left Other open.
  reg.WriteString(u"v", u"in Other");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Other", u"v"), u"in Other");
  // Once closed, a relative path starts at the root again.
  reg.CloseKey();
  // A relative Top would fail from inside Other, so this succeeding shows the path started at the
  // root.
  ASSERT_TRUE(reg.OpenKey(u"Top", false));
}

TEST(RegistryTest, SettingTheRootKeyClosesTheOpenKey) {
  const TTempRegistry registry;
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"A", true));
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_EQ(reg.RootKey(), HKEY_LOCAL_MACHINE);
  // No key is open after SetRootKey, so the write has nowhere to go and raises.
  EXPECT_EQ(MessageOf([&] { reg.WriteString(u"v", u"x"); }), u"Failed to set data for 'v'");
  ASSERT_TRUE(reg.OpenKey(u"A", true));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, u"A"));
}

TEST(RegistryTest, OpenKeyReadOnlyOpensExistingKeysForReading) {
  const TTempRegistry registry;
  PutString(registry.Locations(), HKEY_CURRENT_USER, u"A", u"v", u"text");
  TRegistry reg;
  // The read-only open never creates, even for a missing key.
  EXPECT_FALSE(reg.OpenKeyReadOnly(u"Missing"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Missing"));
  ASSERT_TRUE(reg.OpenKeyReadOnly(u"A"));
  EXPECT_EQ(reg.ReadString(u"v"), u"text");
  EXPECT_EQ(MessageOf([&] { reg.WriteString(u"v", u"x"); }), u"Failed to set data for 'v'");
  // Deleting through a read-only key answers false instead of raising, and the value survives.
  EXPECT_FALSE(reg.DeleteValue(u"v"));
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"A", u"v"), u"text");
}

TEST(RegistryTest, ReadStringAnswersTheTextUpToItsFirstNull) {
  const TTempRegistry registry;
  struct Case {
    const char* what;
    uint32_t type;
    TBytes data;
    String expected;
  };
  const Case cases[] = {
      {"string", REG_SZ, StringData(u"pictavo3.png"), u"pictavo3.png"},
      {"inner null", REG_SZ, StringData(std::u16string_view(u"abc\0def", 7)), u"abc"},
      {"no terminator", REG_SZ, {'a', 0, 'b', 0}, u"ab"},
      {"expandable, not expanded", REG_EXPAND_SZ, StringData(u"%HOME%\\x"), u"%HOME%\\x"},
      {"empty string", REG_SZ, StringData(u""), u""},
      {"no data", REG_SZ, {}, u""},
      {"no data of another type", REG_DWORD, {}, u""},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same value v, and a fresh accessor reads it back.
    PutValue(registry.Locations(), HKEY_CURRENT_USER, u"A", u"v", c.type, c.data);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"A", false));
    EXPECT_EQ(reg.ReadString(u"v"), c.expected) << c.what;
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"A", false));
  // A value that does not exist reads as an empty string rather than raising.
  EXPECT_EQ(reg.ReadString(u"missing"), u"");
}

TEST(RegistryTest, ReadStringOfAnotherTypeRaises) {
  const TTempRegistry registry;
  PutValue(registry.Locations(), HKEY_CURRENT_USER, u"A", u"", REG_DWORD, {1, 0, 0, 0});
  PutValue(registry.Locations(), HKEY_CURRENT_USER, u"A", u"Bin", REG_BINARY, {'a', 0, 0, 0});
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"A", false));
  // The default value is named by the empty string, so the message quotes nothing.
  EXPECT_EQ(MessageOf([&] { reg.ReadString(u""); }), u"Invalid data type for ''");
  // The lookup of bin finds Bin regardless of case, yet the message echoes the name as it was
  // asked for.
  EXPECT_EQ(MessageOf([&] { reg.ReadString(u"bin"); }), u"Invalid data type for 'bin'");
}

TEST(RegistryTest, WriteStringStoresARegSzWithItsNull) {
  const TTempRegistry registry;
  TRegistry reg;
  // Writing before any key is open raises.
  EXPECT_EQ(MessageOf([&] { reg.WriteString(u"v", u"x"); }), u"Failed to set data for 'v'");
  ASSERT_TRUE(reg.OpenKey(u"A", true));
  reg.WriteString(u"", u"\"C:\\p.exe\" \"%1\"");
  const auto value = GetValue(HKEY_CURRENT_USER, u"A", u"");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->Type, REG_SZ);
  EXPECT_EQ(value->Data, StringData(u"\"C:\\p.exe\" \"%1\""));
  // The command line is 15 UTF-16 units, so 30 bytes, plus a 2-byte null, giving 32 bytes with
  // bytes 30 and 31 both zero.
  EXPECT_EQ(value->Data.size(), 2 * 15u + 2);
  EXPECT_EQ(value->Data[30], 0);
  EXPECT_EQ(value->Data[31], 0);
}

TEST(RegistryTest, DeleteKeyRemovesTheWholeTree) {
  const TTempRegistry registry;
  for (const String& path : {String(u"A\\B\\C\\D"), String(u"A\\B\\E"), String(u"A\\F")}) {
    PutString(registry.Locations(), HKEY_CURRENT_USER, path, u"v", path);
  }
  TRegistry reg;
  // Removes B together with C, D and E below it, while the sibling F stays.
  EXPECT_TRUE(reg.DeleteKey(u"A\\B"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"A\\B"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"A\\F"));
  EXPECT_FALSE(reg.DeleteKey(u"A\\B"));
  ASSERT_TRUE(reg.OpenKey(u"A", false));
  EXPECT_TRUE(reg.DeleteKey(u"F"));
  // An absolute path deletes A even while A is the open key.
  EXPECT_TRUE(reg.DeleteKey(u"\\A"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"A"));
}

TEST(RegistryTest, DeleteKeyWritesTheHiveOnceForTheWholeTree) {
  const TTempRegistry registry;
  PutKey(registry.Locations(), HKEY_CURRENT_USER, u"Kept");
  // Builds 5 parents with 4 children each, so 25 keys sit under Tree.
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 4; ++j) {
      PutString(registry.Locations(), HKEY_CURRENT_USER,
                u"Tree\\Key" + IntToStr(i) + u"\\Sub" + IntToStr(j), u"v", u"x");
    }
  }
  TRegistry reg;
  bool deleted = false;
  // Deleting all 26 keys puts the hive in place by exactly one rename, not one per key.
  EXPECT_EQ(Replacements(registry.UserFile(), [&] { deleted = reg.DeleteKey(u"Tree"); }), 1u);
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Tree"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Kept"));
  // Deleting a key that is gone saves nothing.
  EXPECT_EQ(Replacements(registry.UserFile(), [&] { deleted = reg.DeleteKey(u"Tree"); }), 0u);
  EXPECT_FALSE(deleted);
  // The root key is neither deleted nor emptied.
  EXPECT_FALSE(reg.DeleteKey(u"\\"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Kept"));
}

TEST(RegistryTest, AFailedSaveRaisesAndLeavesTheHiveAsItWas) {
  const TTempRegistry registry;
  PutString(registry.Locations(), HKEY_CURRENT_USER, u"A", u"v", u"old");
  const std::string before = FileBytes(registry.UserFile());
  // Runs in a child process, so the file-size limit and the ignored signal do not outlast this
  // case.
  EXPECT_TRUE(ExitedCleanly(RunInChild([&] {
    // No file may grow past the hive's present size, as on a full disk.
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // The new value alone takes twice the hive's current size in UTF-16, so saving it must exceed
    // this limit.
    limit.rlim_cur = before.size();
    // With SIGXFSZ ignored, an over-limit write fails with an error instead of killing the child.
    ASSERT_NE(std::signal(SIGXFSZ, SIG_IGN), SIG_ERR);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"A", false));
    EXPECT_EQ(MessageOf([&] { reg.WriteString(u"big", String(before.size(), u'x')); }),
              u"Failed to set data for 'big'");
    // The failed write leaves the accessor's view unchanged: v is still old and big does not
    // exist.
    EXPECT_EQ(reg.ReadString(u"v"), u"old");
    EXPECT_EQ(reg.ReadString(u"big"), u"");
  })));
  // Leftover temporary files would show up in the listing, so only the hive and its lock may
  // remain.
  EXPECT_EQ(FileBytes(registry.UserFile()), before);
  EXPECT_EQ(FilesBeside(registry.UserFile()),
            (std::vector<std::string>{"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));
}

// A hive is saved through the chosen file calls, so whichever of them the file system refuses, the
// save fails as a whole.
TEST(RegistryTest, ASaveThatTheFileSystemRefusesPartWayRaisesAndLeavesTheHive) {
  using TCall = TFailingFiles::TCall;
  struct Case {
    const char* What;
    TCall Call;
    int Error;
  };
  const Case cases[] = {{"a full disk", TCall::Write, ENOSPC},
                        {"an I/O error when the file is put in place", TCall::Rename, EIO}};
  for (const auto& c : cases) {
    // A fresh hive for each case keeps one case's failure from touching the next.
    const TTempRegistry registry;
    PutString(registry.Locations(), HKEY_CURRENT_USER, u"A", u"v", u"old");
    const std::string before = FileBytes(registry.UserFile());
    TFailingFiles files;
    // From here on, the chosen call fails with the given errno.
    files.Fail(c.Call, c.Error);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"A", false)) << c.What;
    EXPECT_EQ(MessageOf([&] { reg.WriteString(u"v", u"new"); }), u"Failed to set data for 'v'")
        << c.What;
    // Creating B needs a save too, so it fails the same way and answers false.
    EXPECT_FALSE(reg.OpenKey(u"B", true)) << c.What;
    // Proves the failing call was actually reached, so the case cannot pass by never saving.
    EXPECT_GT(files.Calls(c.Call), 0) << c.What;
    EXPECT_EQ(FileBytes(registry.UserFile()), before) << c.What;
    EXPECT_EQ(FilesBeside(registry.UserFile()),
              (std::vector<std::string>{"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}))
        << c.What;
  }
}

TEST(RegistryTest, DeleteValueRemovesOneValueOfTheOpenKey) {
  const TTempRegistry registry;
  PutString(registry.Locations(), HKEY_CURRENT_USER, u"A", u"Progid", u"x");
  PutString(registry.Locations(), HKEY_CURRENT_USER, u"A", u"", u"y");
  TRegistry reg;
  // Without an open key there is nothing to delete from, so the result is false.
  EXPECT_FALSE(reg.DeleteValue(u"Progid"));
  ASSERT_TRUE(reg.OpenKey(u"A", false));
  // Value names match regardless of case, and only the named value goes; the default value stays.
  EXPECT_TRUE(reg.DeleteValue(u"PROGID"));
  EXPECT_FALSE(reg.DeleteValue(u"Progid"));
  EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, u"A", u"Progid"));
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"A", u""), u"y");
}

}  // namespace
