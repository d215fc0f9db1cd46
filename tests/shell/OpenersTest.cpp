/*
 * Tests OpenURL, OpenURLInIE and GetIEPath against registry values written into a TTempRegistry,
 * while a TRecordingShell captures every shell request so no browser really starts. Each test
 * compares the captured TShellCall list with what it expects. When the .html class key can be
 * read, OpenURL passes the address to the shell's open call. Otherwise it starts iexplore.exe with
 * the Path folder from the machine root's App Paths entry, or with an empty folder when that entry
 * is missing or unreadable. Addresses that could read as command-line options produce no call at
 * all.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/rtl/Exceptions.h"
#include "shell/Utilities.h"
#include "tests/shell/RecordingShell.h"
#include "tests/win/NoThreads.h"
#include "tests/win/TempRegistry.h"

namespace {

const String kAppPaths = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";
// Blanks, quotes and query separators in the address let comparisons check that it reaches the
// shell unchanged.
const String kAddress = u"https://example.org/a page?q=two words&x=\"y\"";

class OpenersTest : public ::testing::Test {
 protected:
  void PutMachine(const String& path, const String& name, const String& text) const {
    PutString(FRegistry.Locations(), HKEY_LOCAL_MACHINE, path, name, text);
  }
  // Writes a four-byte REG_DWORD, so a later string read of this value fails with a data-type
  // error.
  void PutMachineNumber(const String& path, const String& name) const {
    PutValue(FRegistry.Locations(), HKEY_LOCAL_MACHINE, path, name, REG_DWORD, {7, 0, 0, 0});
  }
  // The record that ShellExecuteExW leaves when the browser is launched directly: the address goes
  // in as the parameters and the folder as the working directory.
  static TShellCall Started(const String& address, const String& folder) {
    return {TShellCall::Start, u"open", u"iexplore.exe", address, folder};
  }

  const TTempRegistry FRegistry;
  TRecordingShell FShell;
};

TEST_F(OpenersTest, AReadableHtmlKeyHandsTheAddressToTheShellAlone) {
  PutMachine(u"Software\\Classes\\.html", u"", u"htmlfile");
  // Reading this would raise: the browser's entry is not looked at.
  PutMachineNumber(kAppPaths, u"Path");
  OpenURL(kAddress);
  // The address is the file to open and there are no parameters, so the shell resolves the
  // association itself.
  EXPECT_EQ(FShell.Calls,
            (std::vector<TShellCall>{{TShellCall::Open, u"open", kAddress, u"", u""}}));
}

TEST_F(OpenersTest, WithoutAnHtmlKeyTheBrowserStartsInItsFolder) {
  // The trailing semicolon shows that the folder is used exactly as stored.
  PutMachine(kAppPaths, u"Path", u"/opt/browser;");
  // A .htm key alone does not pick the shell road; only .html does.
  PutMachine(u"Software\\Classes\\.htm", u"", u"htmlfile");
  OpenURL(kAddress);
  EXPECT_EQ(FShell.Calls, (std::vector<TShellCall>{Started(kAddress, u"/opt/browser;")}));
}

TEST_F(OpenersTest, AMissingEntryOrPathGivesTheEmptyFolder) {
  // The first call has no App Paths entry at all; the second has an entry without a Path value.
  OpenURL(kAddress);
  PutMachine(kAppPaths, u"Other", u"x");
  OpenURL(kAddress);
  EXPECT_EQ(FShell.Calls,
            (std::vector<TShellCall>{Started(kAddress, u""), Started(kAddress, u"")}));
}

TEST_F(OpenersTest, AnEntryThatMayNotBeOpenedForWritingGivesTheEmptyFolder) {
  const TTempRegistry readOnly(true);
  PutString(readOnly.Locations(), HKEY_LOCAL_MACHINE, kAppPaths, u"Path", u"/opt/browser");
  // The value exists but reads back empty, because the entry cannot be opened with write access.
  EXPECT_EQ(GetIEPath(), u"");
  OpenURLInIE(kAddress);
  EXPECT_EQ(FShell.Calls, (std::vector<TShellCall>{Started(kAddress, u"")}));
}

TEST_F(OpenersTest, TheAddressGoesOutAsItStands) {
  // A dash anywhere but at the start, or after a leading character that is neither blank nor
  // invisible, is part of the address.
  const String addresses[] = {u"two words",
                              u"\"quoted\" and 'single' $(cmd) `x` ; rm -rf",
                              u" leading and trailing ",
                              u"",
                              u"https://example.org/--x?-y=-z",
                              u"a-b",
                              u"/home/user/-page.html",
                              u"about:-x",
                              u"\"--x\"",
                              u"x\u2014y",
                              u"\u00e9-x"};
  for (const auto& address : addresses) {
    // Clearing before each address keeps every comparison to exactly one call.
    FShell.Calls.clear();
    OpenURLInIE(address);
    EXPECT_EQ(FShell.Calls, (std::vector<TShellCall>{Started(address, u"")}));
  }
  // With .html registered, the same shell-meta string is handed to the open call unchanged.
  PutMachine(u"Software\\Classes\\.html", u"", u"htmlfile");
  FShell.Calls.clear();
  OpenURL(addresses[1]);
  EXPECT_EQ(FShell.Calls,
            (std::vector<TShellCall>{{TShellCall::Open, u"open", addresses[1], u"", u""}}));
}

// Browsers read a leading "-" as one of their options, some of which run commands; argument
// parsers trim blanks first, and a narrowing conversion may turn another dash into "-".
TEST_F(OpenersTest, AnAddressThatReadsAsAnOptionStartsNothingOnEitherRoad) {
  // Each string starts with a dash or dash-like character, or reaches one after leading characters
  // of the kinds named above.
  const String addresses[] = {u"--renderer-cmd-prefix=touch /tmp/pwned",
                              u"-private",
                              u"-",
                              u"  --new-window",
                              u"\t\r\n\v\f-x",
                              u"\u00a0\u3000\u2003-x",
                              u"\u200b\ufeff-x",
                              u"\u00ad-x",
                              u"\u2010x",
                              u"\u2013x",
                              u"\u2014x",
                              u"\u2212x",
                              u"\ufe63x",
                              u"\uff0dx",
                              u"\xdcc2\xdca0--new-window",
                              u"\xdcef\xdcbc\xdc8dx"};
  // The first pass exercises the browser-start road and the second the shell-open road; each pass
  // builds its own registry.
  for (const bool htmlRegistered : {false, true}) {
    const TTempRegistry registry;
    if (htmlRegistered) {
      PutString(registry.Locations(), HKEY_LOCAL_MACHINE, u"Software\\Classes\\.html", u"",
                u"htmlfile");
    }
    for (const auto& address : addresses) {
      OpenURL(address);
      OpenURLInIE(address);
      // On failure, the output shows the address as UTF-8 and which road was taken.
      EXPECT_TRUE(FShell.Calls.empty()) << ToUtf8(address) << " html: " << htmlRegistered;
      FShell.Calls.clear();
    }
  }
}

// Without an .html key, OpenURL reads Path, and the type error surfaces before any shell request.
TEST_F(OpenersTest, ANonStringPathRaisesAndStartsNothing) {
  PutMachineNumber(kAppPaths, u"Path");
  try {
    OpenURL(kAddress);
    ADD_FAILURE() << "nothing raised";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), u"Invalid data type for 'Path'");
  }
  EXPECT_TRUE(FShell.Calls.empty());
}

TEST_F(OpenersTest, TheBrowserPathIsReadFromTheMachineRoot) {
  PutMachine(kAppPaths, u"Path", u"/opt/browser");
  // The current-user value must be ignored.
  PutString(FRegistry.Locations(), HKEY_CURRENT_USER, kAppPaths, u"Path", u"/home/user/browser");
  EXPECT_EQ(GetIEPath(), u"/opt/browser");
}

TEST_F(OpenersTest, AMachineHiveThatCannotBeReadStartsTheBrowserWithTheEmptyFolder) {
  PutMachine(u"Software\\Classes\\.html", u"", u"htmlfile");
  PutMachine(kAppPaths, u"Path", u"/opt/browser");
  // Mode 0200 leaves the machine file writable but not readable, so the ordinary-user reads inside
  // the lambda fail.
  ASSERT_EQ(::chmod(FRegistry.MachineFile().c_str(), 0200), 0);
  FRegistry.AsOrdinaryUser([&] {
    EXPECT_EQ(GetIEPath(), u"");
    OpenURL(kAddress);
    // Both lookups fail quietly, so OpenURL falls back to starting the browser with an empty
    // folder.
    EXPECT_EQ(FShell.Calls, (std::vector<TShellCall>{Started(kAddress, u"")}));
  });
}

// Nothing but a registry error leaves OpenURL, also when the system has no thread to spare for
// waiting on the browser.
TEST(OpenURLResourcesTest, WithoutAThreadToWaitTheBrowserDoesNotStartAndNothingRaises) {
  const TTempRegistry registry;
  // No fixture is used here, so no recording shell is in place and the real start path runs.
  const std::filesystem::path bin = registry.Folder() + "/bin";
  std::filesystem::create_directories(bin);
  // A harmless script named like the browser is placed first on PATH, so a real start would find
  // it.
  std::ofstream(bin / "iexplore.exe") << "#!/bin/sh\nexit 0\n";
  std::filesystem::permissions(bin / "iexplore.exe", std::filesystem::perms::owner_all);
  // The PATH change and TNoThreads stay inside the child process; the parent checks only how it
  // exited.
  const int status = RunInChild([&] {
    ::setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);
    const TNoThreads noThreads;
    EXPECT_NO_THROW(OpenURL(u"https://example.org"));
    EXPECT_TRUE(HasNoChild());
  });
  EXPECT_TRUE(ExitedCleanly(status));
}

}  // namespace
