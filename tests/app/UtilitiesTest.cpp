/*
 * Checks where icon sets are installed. A regular file named portable beside the executable puts
 * them below the executable's folder. Otherwise they go below the user data folder when it exists,
 * then below the common one, always followed by pictavo3/Presets/IconSets/. Each FolderRulesTest
 * case gets its own TTestFolders, with the executable in Root/bin and HOME and the XDG variables
 * pointing into the scratch folder. Further cases cover folder names in arbitrary bytes,
 * GetExeDir, ForceFileDirectory and the rounding of ScaleValue.
 */
#include "app/Utilities.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/OsPath.h"
#include "tests/app/TestFolders.h"
#include "tests/rtl/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

String InstallFolder() {
  return IncludeTrailingPathDelimiter(GetIconSetsFolder());
}

// True for a path ending in one slash after some other character: "a/" passes, while "a//" and a
// lone "/" do not.
bool EndsWithOneDelimiter(const String& path) {
  return path.size() >= 2 && path.back() == u'/' && path[path.size() - 2] != u'/';
}

class FolderRulesTest : public ::testing::Test {
 protected:
  TTestFolders FFolders;
};

TEST_F(FolderRulesTest, AMarkerFileBesideTheExecutableMakesThePortableRule) {
  std::ofstream(FFolders.Root / "bin" / "portable");
  // The user folder exists, so without the marker the answer would be below it; the expectation
  // tells the two rules apart.
  fs::create_directories(FFolders.Root / "user");
  EXPECT_TRUE(IsPortable());
  EXPECT_EQ(InstallFolder(), FFolders.Path("bin/Presets/IconSets/"));
}

TEST_F(FolderRulesTest, AFolderNamedPortableDoesNotCount) {
  fs::create_directories(FFolders.Root / "bin" / "portable");
  fs::create_directories(FFolders.Root / "user");
  EXPECT_FALSE(IsPortable());
  EXPECT_EQ(InstallFolder(), FFolders.Path("user/pictavo3/Presets/IconSets/"));
}

// The fixture never creates Root/user, so the folder named by XDG_DATA_HOME is missing and the
// common one is used.
TEST_F(FolderRulesTest, AMissingUserFolderFallsBackToTheCommonOne) {
  EXPECT_EQ(GetAppDataFolder(), FFolders.Path("common"));
  EXPECT_EQ(InstallFolder(), FFolders.Path("common/pictavo3/Presets/IconSets/"));
}

TEST_F(FolderRulesTest, NeitherFolderFoundGivesTheRootForm) {
  // Longer than the shell's buffer of 260 characters: not found.
  const std::string tooLong = "/" + std::string(300, 'x');
  TTestFolders::SetEnv("XDG_DATA_HOME", tooLong);
  TTestFolders::SetEnv("XDG_DATA_DIRS", tooLong);
  EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA), u"");
  EXPECT_EQ(GetSpecialFolder(CSIDL_COMMON_APPDATA), u"");
  // With both folders empty, the suffix is joined to an empty base, giving a path from the root.
  EXPECT_EQ(InstallFolder(), u"/pictavo3/Presets/IconSets/");
}

TEST_F(FolderRulesTest, EveryFormEndsWithExactlyOneDelimiter) {
  fs::create_directories(FFolders.Root / "user");
  // The doubled trailing slash must not survive into the install folder.
  TTestFolders::SetEnv("XDG_DATA_HOME", (FFolders.Root / "user").string() + "//");
  EXPECT_EQ(InstallFolder(), FFolders.Path("user/pictavo3/Presets/IconSets/"));
  for (const bool portable : {false, true}) {
    if (portable) {
      std::ofstream(FFolders.Root / "bin" / "portable");
    }
    EXPECT_TRUE(EndsWithOneDelimiter(InstallFolder())) << ToUtf8(InstallFolder());
  }
}

TEST_F(FolderRulesTest, SpecialFoldersFollowTheDataFolderSettings) {
  struct Case {
    std::optional<std::string> DataHome, Home, DataDirs;
    std::string AppData, Common;
  };
  // An absolute XDG_DATA_HOME is used as is, and the first XDG_DATA_DIRS entry becomes the common
  // folder. Unset variables fall back to HOME/.local/share and /usr/local/share. Relative values
  // are skipped, so the second list entry wins. Empty values count as unset, and HOME's trailing
  // slash is not doubled.
  const Case cases[] = {
      {"/d/home", "/h", "/d/one:/d/two", "/d/home", "/d/one"},
      {std::nullopt, "/h", std::nullopt, "/h/.local/share", "/usr/local/share"},
      {"relative", "/h", "relative:/d/two", "/h/.local/share", "/d/two"},
      {"", "/h/", "", "/h/.local/share", "/usr/local/share"},
  };
  for (const Case& c : cases) {
    TTestFolders::SetEnv("XDG_DATA_HOME", c.DataHome);
    TTestFolders::SetEnv("HOME", c.Home);
    TTestFolders::SetEnv("XDG_DATA_DIRS", c.DataDirs);
    EXPECT_EQ(ToUtf8(GetSpecialFolder(CSIDL_APPDATA)), c.AppData);
    EXPECT_EQ(ToUtf8(GetSpecialFolder(CSIDL_COMMON_APPDATA)), c.Common);
  }
  // A folder id other than the two above gives an empty string.
  EXPECT_EQ(GetSpecialFolder(0x05), u"");
}

TEST_F(FolderRulesTest, TheExecutablesFolderHasNoTrailingDelimiter) {
  struct Case {
    String Exe, Dir;
  };
  // An executable directly in the root folder gives an empty folder, not "/".
  const Case cases[] = {
      {u"/opt/tools/setup", u"/opt/tools"},
      {u"/setup", u""},
  };
  for (const Case& c : cases) {
    SetExeNameOverride(c.Exe);
    EXPECT_EQ(GetExeDir(), c.Dir) << ToUtf8(c.Exe);
  }
}

// Folder names are byte strings that need not be UTF-8, and a backslash in them is a character of
// the name: an existing one is found, and the icon set is written into that very folder.
TEST_F(FolderRulesTest, FoldersNamedInAnyBytesAreFoundAndWrittenInto) {
  struct Case {
    const char* Why;
    std::optional<std::string> DataHome;
    std::string Home, DataDirs, Found;
  };
  // Found is the one folder each case creates, and GetAppDataFolder must give exactly it. Where
  // XDG_DATA_HOME names a missing folder the common one is found; where it is unset, the home
  // fallback is.
  const Case cases[] = {
      {"user folder in Latin-1", "us\xE9r", "home", "common", "us\xE9r"},
      {"user folder with an encoded surrogate", "u\xED\xA0\x80", "home", "common", "u\xED\xA0\x80"},
      {"home folder in Latin-1", std::nullopt, "h\xF6me", "common", "h\xF6me/.local/share"},
      {"common folder in Latin-1", "missing", "home", "comm\xF3n", "comm\xF3n"},
      {"common folder with a truncated sequence", "missing", "home", "c\xE2\x82", "c\xE2\x82"},
      {"user folder with a backslash", "a\\b", "home", "common", "a\\b"},
      {"user folder ending with a backslash", "a\\", "home", "common", "a\\"},
      {"home folder with a backslash", std::nullopt, "h\\me", "common", "h\\me/.local/share"},
      {"common folder with a backslash", "missing", "home", "c\\d", "c\\d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    const auto inRoot = [&](const std::string& name) { return (FFolders.Root / name).string(); };
    TTestFolders::SetEnv("XDG_DATA_HOME",
                         c.DataHome ? std::optional(inRoot(*c.DataHome)) : std::nullopt);
    TTestFolders::SetEnv("HOME", inRoot(c.Home));
    TTestFolders::SetEnv("XDG_DATA_DIRS", inRoot(c.DataDirs));
    // Only the expected folder is made, so every other candidate in the case is missing.
    fs::create_directories(FFolders.Root / c.Found);
    // ToOsPath must give back the very bytes of the folder name.
    EXPECT_EQ(ToOsPath(GetAppDataFolder()), inRoot(c.Found));
    const String file = InstallFolder() + u"x.svg";
    ForceFileDirectory(file);
    WriteAllText(file, u"<svg/>");
    // Reading through the byte name shows the file landed in that folder, not in one whose name
    // was converted.
    EXPECT_EQ(FFolders.Content(c.Found + "/pictavo3/Presets/IconSets/x.svg"), "<svg/>");
  }
}

TEST_F(FolderRulesTest, AnExecutableFolderInLatin1KeepsThePortableRule) {
  const fs::path folder = FFolders.Root / "b\xE9n";
  fs::create_directories(folder);
  std::ofstream(folder / "portable");
  SetExeNameOverride(FromUtf8((folder / "setup").string()));
  EXPECT_TRUE(IsPortable());
  EXPECT_EQ(ToOsPath(InstallFolder()), (folder / "Presets/IconSets/").string());
}

// Run by a copy of this program in a folder of its own; true wherever it runs.
TEST(PortableRuleTest, AMarkerBesideTheRunningExecutableMakesItPortable) {
  // On Linux, /proc/self/exe links to the running executable, whichever copy that is.
  const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
  EXPECT_EQ(ToOsPath(GetExeDir()), folder.string());
  EXPECT_EQ(IsPortable(), fs::is_regular_file(folder / "portable"));
}

TEST_F(FolderRulesTest, AnExecutableInAFolderOfAnyBytesKeepsThePortableRule) {
  // The names hold a non-UTF-8 byte, backslashes, a newline, a leading dash and runs of spaces.
  // Each folder gets a marker and a copy of this program, which runs the test above there and must
  // exit cleanly.
  for (const char* name : {"b\xE9n", "p\\q", "p\\", "new\nline", "-dash", " sp  ace "}) {
    SCOPED_TRACE(name);
    const fs::path folder = FFolders.Root / name;
    fs::create_directories(folder);
    std::ofstream(folder / "portable");
    EXPECT_TRUE(ExitedCleanly(RunCopyOfThisProgram(
        folder, "PortableRuleTest.AMarkerBesideTheRunningExecutableMakesItPortable")));
  }
}

TEST_F(FolderRulesTest, ForceFileDirectoryCreatesTheFoldersOfAPath) {
  // Here the backslashes in the String act as delimiters: a and a/b are created, and the file
  // itself is not.
  ForceFileDirectory(FFolders.Path("a") + u"\\b\\c.svg");
  EXPECT_TRUE(fs::is_directory(FFolders.Root / "a" / "b"));
  EXPECT_FALSE(fs::exists(FFolders.Root / "a" / "b" / "c.svg"));
  // A bare file name has no folder to create and throws EInOutError.
  EXPECT_THROW(ForceFileDirectory(u"c.svg"), EInOutError);
}

TEST(ScaleValueTest, MultipliesAndDividesRoundingHalvesAwayFromZero) {
  const int toDpi[] = {96, 120, 144, 168, 192, 240, 288};
  // Each value is -11 × toDpi / 96 rounded half away from zero: 120 gives -13.75, so -14; 144
  // gives -16.5, so -17; 240 gives -27.5, so -28.
  const int expected[] = {-11, -14, -17, -19, -22, -28, -33};
  for (size_t i = 0; i < std::size(toDpi); ++i) {
    EXPECT_EQ(ScaleValue(-11, 96, toDpi[i]), expected[i]) << toDpi[i];
  }
  EXPECT_EQ(ScaleValue(11, 96, 144), 17);
  // 3 / 2 = 1.5 rounds to 2, and -1.5 rounds to -2 whichever operand carries the sign.
  EXPECT_EQ(ScaleValue(3, 2, 1), 2);
  EXPECT_EQ(ScaleValue(-3, 2, 1), -2);
  EXPECT_EQ(ScaleValue(3, -2, 1), -2);
  // A zero divisor gives -1, and so does a result beyond int, such as max × 2 / 1. Max × 2 / 2
  // still returns max, so the intermediate product does not overflow.
  EXPECT_EQ(ScaleValue(5, 0, 96), -1);
  EXPECT_EQ(ScaleValue(std::numeric_limits<int>::max(), 1, 2), -1);
  EXPECT_EQ(ScaleValue(std::numeric_limits<int>::max(), 2, 2), std::numeric_limits<int>::max());
}

}  // namespace
