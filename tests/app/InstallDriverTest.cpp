// The install driver on small fixture payloads: failed entries, empty bodies, cancels, failures
// outside the entries, progress.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/app/FreedMemoryProbe.h"
#include "tests/app/InstallFixture.h"
#include "tests/rtl/FailingFiles.h"

namespace {

namespace fs = std::filesystem;

// An icon document of some hundred bytes, different for every index.
std::string Svg(int index) {
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\">\n";
  for (int i = 0; i <= index % 5; ++i) {
    svg += "  <path d=\"M" + std::to_string(index) + " " + std::to_string(i) + "h16v16\"/>\n";
  }
  return svg + "</svg>\n";
}

std::string IconPath(const std::string& set, int index) {
  return set + "\\general\\icon " + std::to_string(index) + ".svg";
}

// A content line with its middle run of characters changed: it deciphers to bytes that are not
// UTF-8.
std::string Damaged(std::string line) {
  for (size_t i = 24; i + 24 < line.size(); ++i) {
    line[i] = line[i] == 'A' ? 'B' : 'A';
  }
  return line;
}

struct TEntry {
  std::string Path;
  std::string Plain;
};

class InstallDriverTest : public InstallTest {
 protected:
  // count entries in the set folder "Halcyon Arc" (or set), each with its own document.
  std::vector<TEntry> Entries(int count, const std::string& set = "Halcyon Arc") const {
    std::vector<TEntry> entries;
    for (int i = 0; i < count; ++i) {
      entries.push_back({IconPath(set, i), Svg(i)});
    }
    return entries;
  }
  std::vector<std::string> Lines(const std::vector<TEntry>& entries) const {
    std::vector<std::string> lines;
    for (const TEntry& entry : entries) {
      lines.push_back(entry.Path);
      lines.push_back(Encipher(entry.Plain));
    }
    return lines;
  }
  // An empty data folder, no message shown yet and a new form, for the next case of a table.
  void StartAfresh() {
    fs::remove_all(FFolders.Root / "user");
    fs::create_directories(FFolders.Root / "user");
    RecordedMessages().clear();
    FForm = std::make_unique<TForm2>();
  }
  // Entries before first are installed with their text, the others are missing.
  void ExpectWrittenBefore(const std::vector<TEntry>& entries, size_t first) {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i < first) {
        EXPECT_EQ(Installed(entries[i].Path), entries[i].Plain) << i;
      } else {
        EXPECT_EQ(Installed(entries[i].Path), std::nullopt) << i;
      }
    }
  }
};

TEST_F(InstallDriverTest, AWholeFixtureInstallsAndEndsSuccessfully) {
  const auto entries = Entries(5);
  UsePayload(Lines(entries));
  int passes = 0;
  HookPump([&] {
    ++passes;
    // While it runs: the progress page, no "Install", and the window refuses to close.
    EXPECT_TRUE(Shown("pnlProgress"));
    EXPECT_EQ(Caption("lblProgress"), "Installation in progress...");
    EXPECT_FALSE(Shown("btnInstall"));
    EXPECT_TRUE(TForm2Access::Started(*FForm));
    EXPECT_FALSE(FForm->close());
  });
  Install();
  EXPECT_EQ(passes, 5);
  ExpectWrittenBefore(entries, entries.size());
  ExpectSetFolderFiles("Halcyon Arc");
  ExpectFinished("Installation finished successfully!");
  EXPECT_TRUE(RecordedMessages().empty());
  // The caption's close button is no longer refused, and neither is "Close".
  FForm->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
  EXPECT_TRUE(FForm->close());
  EXPECT_FALSE(FForm->isVisible());
  ExpectCloseWorks();
}

TEST_F(InstallDriverTest, AFailedEntryEndsTheWritingButTheReadingGoesOn) {
  struct Case {
    const char* Name;
    // Makes entry 3 fail.
    std::function<void(std::vector<TEntry>&, std::vector<std::string>&)> Break;
  };
  const Case cases[] = {
      {"damaged content line", [](auto&, auto& lines) { lines[7] = Damaged(lines[7]); }},
      {"content line of another password",
       [](auto& entries, auto& lines) {
         String line;
         TCrypto().Encrypt(u"another password of 32 characters", FromUtf8(entries[3].Plain), line);
         lines[7] = ToUtf8(line);
       }},
      {"target path of 260 characters",
       [this](auto& entries, auto& lines) {
         const size_t folder = FFolders.Path(kIconSets).size();
         const std::string prefix = "Halcyon Arc\\general\\";
         entries[3].Path = prefix + std::string(260 - folder - prefix.size() - 4, 'x') + ".svg";
         ASSERT_EQ(folder + entries[3].Path.size(), 260u);
         lines[6] = entries[3].Path;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartAfresh();
    auto entries = Entries(6);
    auto lines = Lines(entries);
    c.Break(entries, lines);
    UsePayload(lines);
    std::vector<int> positions;
    HookPump([&] { positions.push_back(Control<QProgressBar>("ProgressBar")->value()); });
    Install();
    ExpectWrittenBefore(entries, 3);
    // Every pair is still read, so the bar still runs to the payload's end.
    EXPECT_EQ(positions.size(), 6u);
    EXPECT_EQ(positions.back(), static_cast<int>(FPayloadSize));
    ExpectSetFolderFiles("Halcyon Arc");
    ExpectFinished("Installation finished unsuccessfully!");
    EXPECT_TRUE(RecordedMessages().empty());
  }
}

// Files that the file system fails to take, from the third icon on: the installation ends
// unsuccessfully, the failure that the resource files meet is shown, and no file is left empty or
// cut short: an earlier installation's copy stays where the new one could not be written.
TEST_F(InstallDriverTest, FilesThatTheFileSystemFailsEndTheInstallationAndNothingIsHalfWritten) {
  using TCall = TFailingFiles::TCall;
  struct Case {
    const char* Name;
    std::function<void(TFailingFiles&)> Arrange;
    // What the first resource file meets: the write error, or the reason it cannot be created.
    const char* Reason;
  };
  const Case cases[] = {
      {"a quota reported at close", [](TFailingFiles& f) { f.Fail(TCall::Close, EDQUOT, 3); },
       nullptr},
      {"a full disk", [](TFailingFiles& f) { f.Fail(TCall::Write, ENOSPC, 3); }, nullptr},
      {"a disk that fills in the third icon",
       [](TFailingFiles& f) { f.FillAfter(Svg(0).size() + Svg(1).size() + 10); }, nullptr},
      {"no room for another file", [](TFailingFiles& f) { f.Fail(TCall::Open, ENOSPC, 3); },
       "No space left on device"},
      {"a quota reached when the file is named",
       [](TFailingFiles& f) { f.Fail(TCall::Link, EDQUOT, 3); }, "Disk quota exceeded"},
  };
  const std::string setFolder = ToUtf8(FFolders.Path(kIconSets)) + "Halcyon Arc\\";
  for (const Case& c : cases) {
    for (const bool overEarlier : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (overEarlier ? ", over an earlier installation" : ""));
      StartAfresh();
      auto earlier = Entries(5);
      if (overEarlier) {
        for (TEntry& entry : earlier) {
          entry.Plain += "<!-- earlier -->\n";
        }
        UsePayload(Lines(earlier));
        Install();
        ExpectFinished("Installation finished successfully!");
        FForm = std::make_unique<TForm2>();
      }
      const auto entries = Entries(5);
      UsePayload(Lines(entries));
      TFailingFiles files;
      c.Arrange(files);
      Install();
      for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(Installed(entries[i].Path),
                  i < 2 ? std::optional(entries[i].Plain)
                        : (overEarlier ? std::optional(earlier[i].Plain) : std::nullopt))
            << i;
      }
      if (overEarlier) {
        ExpectSetFolderFiles("Halcyon Arc");
      } else {
        EXPECT_FALSE(fs::exists(FFolders.Root / kIconSets / "Halcyon Arc" / "license.txt"));
      }
      ASSERT_EQ(RecordedMessages().size(), 1u);
      EXPECT_EQ(ToUtf8(RecordedMessages()[0].Text),
                c.Reason == nullptr
                    ? std::string("Stream write error")
                    : "Cannot create file \"" + setFolder + "license.txt\". " + c.Reason);
      ExpectFinished("Installation finished unsuccessfully!");
    }
  }
}

// File systems without files that have no name, and systems without /proc, through which such
// files are named, take a whole installation and one over it, and keep no temporary.
TEST_F(InstallDriverTest, AWholeFixtureInstallsOnEveryKindOfFileSystem) {
  struct Case {
    const char* Name;
    std::function<void(TFailingFiles&)> Arrange;
  };
  const Case cases[] = {
      {"a file system without files that have no name",
       [](TFailingFiles& f) { f.WithoutUnnamedFiles(); }},
      {"a system without /proc", [](TFailingFiles& f) { f.WithoutProc(); }},
  };
  for (const Case& c : cases) {
    StartAfresh();
    TFailingFiles files;
    c.Arrange(files);
    for (const bool overEarlier : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (overEarlier ? ", over an earlier installation" : ""));
      auto entries = Entries(5);
      if (overEarlier) {
        FForm = std::make_unique<TForm2>();
        for (TEntry& entry : entries) {
          entry.Plain += "<!-- again -->\n";
        }
      }
      UsePayload(Lines(entries));
      Install();
      ExpectWrittenBefore(entries, entries.size());
      ExpectSetFolderFiles("Halcyon Arc");
      ExpectFinished("Installation finished successfully!");
      EXPECT_TRUE(RecordedMessages().empty());
      for (const auto& entry : fs::recursive_directory_iterator(FFolders.Root / kIconSets)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
      }
    }
  }
}

TEST_F(InstallDriverTest, EmptyBodiesAndAMissingLastContentLineGiveEmptyFiles) {
  const std::vector<std::string> lines = {
      IconPath("Halcyon Arc", 0), Encipher(Svg(0)),
      // An empty content line deciphers to an empty body and leaves the last text as it was.
      IconPath("Halcyon Arc", 1), Encipher(""), IconPath("Halcyon Arc", 2), Encipher(Svg(2)),
      // The payload ends right after a path line.
      IconPath("Halcyon Arc", 3)};
  ASSERT_EQ(lines[3], "");
  UsePayload(lines);
  Install();
  EXPECT_EQ(Installed(IconPath("Halcyon Arc", 0)), Svg(0));
  EXPECT_EQ(Installed(IconPath("Halcyon Arc", 1)), "");
  EXPECT_EQ(Installed(IconPath("Halcyon Arc", 2)), Svg(2));
  EXPECT_EQ(Installed(IconPath("Halcyon Arc", 3)), "");
  ExpectSetFolderFiles("Halcyon Arc");
  ExpectFinished("Installation finished successfully!");
}

TEST_F(InstallDriverTest, ACancelEndsTheRunAfterTheEntryInHand) {
  for (const bool earlierFailure : {false, true}) {
    SCOPED_TRACE(earlierFailure ? "after a failed entry" : "all entries good");
    StartAfresh();
    // The resource files go to the set folder of the last entry read: "First" only if the run
    // read nothing after the third entry.
    auto entries = Entries(3, "First");
    for (TEntry& entry : Entries(3, "Second")) {
      entries.push_back(entry);
    }
    auto lines = Lines(entries);
    if (earlierFailure) {
      lines[3] = Damaged(lines[3]);
    }
    UsePayload(lines);
    int passes = 0;
    HookPump([&] {
      if (++passes == 3) {
        // "Cancel" sets the flag and nothing else.
        Control<QPushButton>("btnCancel")->click();
        EXPECT_TRUE(TForm2Access::Started(*FForm));
      }
    });
    Install();
    EXPECT_EQ(passes, 3);
    ExpectWrittenBefore(entries, earlierFailure ? 1 : 3);
    ExpectSetFolderFiles("First");
    EXPECT_FALSE(fs::exists(FFolders.Root / kIconSets / "Second"));
    ExpectFinished("Installation canceled!");
    EXPECT_TRUE(RecordedMessages().empty());
  }
  ExpectCloseWorks();
}

// Failures that no entry's handling catches still end the installation: the message is shown
// once, the remaining resource files are tried, and "Close" closes.
TEST_F(InstallDriverTest, FailuresOutsideTheEntriesAreShownOnceAndTheRunEnds) {
  struct Case {
    const char* Name;
    std::function<void()> Arrange;
    int CancelAtPass;
    std::string Message;
    std::vector<std::string> Written;
    const char* Result;
  };
  const std::string iconSets = ToUtf8(FFolders.Path(kIconSets));
  // A file where the set folder belongs.
  const auto blockSetFolder = [this] {
    fs::create_directories(FFolders.Root / kIconSets);
    std::ofstream(FFolders.Root / kIconSets / "Halcyon Arc") << "a file";
  };
  const Case cases[] = {
      {"set folder cannot be created",
       blockSetFolder,
       0,
       "Cannot create file \"" + iconSets + "Halcyon Arc\\license.txt\". Not a directory",
       {},
       "Installation finished unsuccessfully!"},
      {"the same, canceled",
       blockSetFolder,
       1,
       "Cannot create file \"" + iconSets + "Halcyon Arc\\license.txt\". Not a directory",
       {},
       "Installation canceled!"},
      {"one resource file cannot be written",
       [this] { fs::create_directories(FFolders.Root / kIconSets / "Halcyon Arc" / "Dark.rep"); },
       0,
       "Cannot create file \"" + iconSets + "Halcyon Arc\\Dark.rep\". Is a directory",
       {"license.txt", "MonochromeDark.rep", "MonochromeLight.rep"},
       "Installation finished unsuccessfully!"},
      {"no payload",
       [this] { FPatch.Remove(u"ICONSET"); },
       0,
       "Resource ICONSET not found",
       {},
       "Installation finished unsuccessfully!"},
      {"payload that is not UTF-8",
       [this] { UsePayloadBytes(IconPath("Halcyon Arc", 0) + "\r\n\xC0\xAF\r\n"); },
       0,
       "No mapping for the Unicode character exists in the target multi-byte code page",
       {},
       "Installation finished unsuccessfully!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartAfresh();
    UsePayload(Lines(Entries(2)));
    c.Arrange();
    int passes = 0;
    HookPump([&] {
      if (++passes == c.CancelAtPass) {
        Control<QPushButton>("btnCancel")->click();
      }
    });
    Install();
    ASSERT_EQ(RecordedMessages().size(), 1u);
    EXPECT_EQ(ToUtf8(RecordedMessages()[0].Text), c.Message);
    for (const TShippedFile& file : kSetFolderFiles) {
      const bool expected =
          std::find(c.Written.begin(), c.Written.end(), file.Name) != c.Written.end();
      EXPECT_EQ(Installed(std::string("Halcyon Arc\\") + file.Name).has_value(), expected)
          << file.Name;
    }
    ExpectFinished(c.Result);
    ExpectCloseWorks();
  }
}

TEST_F(InstallDriverTest, TheProgressBarFollowsTheReaderBlockByBlock) {
  // About 30 kB: several blocks and a remainder, each entry shorter than a block.
  const auto entries = Entries(40);
  UsePayload(Lines(entries));
  ASSERT_NE(FPayloadSize % 4096, 0u);
  std::vector<int> positions;
  HookPump([&] {
    const auto* bar = Control<QProgressBar>("ProgressBar");
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), static_cast<int>(FPayloadSize));
    positions.push_back(bar->value());
  });
  Install();
  ASSERT_EQ(positions.size(), entries.size());
  int previous = 0;
  for (const int position : positions) {
    if (position != previous) {
      const bool last = position == static_cast<int>(FPayloadSize);
      EXPECT_EQ(position - previous, last ? static_cast<int>(FPayloadSize % 4096) : 4096)
          << previous;
    }
    previous = position;
  }
  EXPECT_EQ(positions.front(), 4096);
  EXPECT_EQ(positions.back(), static_cast<int>(FPayloadSize));
  ExpectFinished("Installation finished successfully!");
}

TEST_F(InstallDriverTest, ThePasswordIsOverwrittenBeforeItsMemoryIsReleased) {
  UsePayload(Lines(Entries(3)));
  // Its first characters, so that a partial copy counts too.
  const std::span<const uint8_t> head(reinterpret_cast<const uint8_t*>(FPassword.data()),
                                      8 * sizeof(char16_t));
  // The probe sees a copy that is released as it is.
  WatchFreedMemory(head);
  String* volatile copy = new String(FPassword);
  delete copy;
  ASSERT_EQ(EndWatchOfFreedMemory(), 1u);

  WatchFreedMemory(head);
  Install();
  EXPECT_EQ(EndWatchOfFreedMemory(), 0u);
  ExpectFinished("Installation finished successfully!");
}

}  // namespace
