#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "platform/win/Shell.h"
#include "tests/win/MemoryRunsOut.h"
#include "tests/win/NoThreads.h"
#include "tests/win/TempRegistry.h"

namespace {

namespace fs = std::filesystem;

// Started programs run on their own; a test waits a while for what they leave behind.
bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500 && !condition(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

bool WaitForFile(const fs::path& file) {
  return Eventually([&] { return fs::exists(file); });
}

size_t ThreadCount() {
  const fs::directory_iterator tasks("/proc/self/task");
  return static_cast<size_t>(std::distance(fs::begin(tasks), fs::end(tasks)));
}

class SystemShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "shell-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    FFolder = pattern;
    FSavedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  }
  void TearDown() override {
    ::setenv("PATH", FSavedPath.c_str(), 1);
    fs::remove_all(FFolder);
  }

  // An xdg-open of our own that writes its argument count and arguments to "opened", then
  // renames it into place so the test never reads half of it.
  void InstallFakeOpener() {
    fs::create_directories(FFolder / "bin");
    const fs::path script = FFolder / "bin" / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" \"$(pwd)\" > \"" +
                                 (FFolder / "opening").string() + "\"\nmv \"" +
                                 (FFolder / "opening").string() + "\" \"" +
                                 (FFolder / "opened").string() + "\"\n";
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("PATH", ((FFolder / "bin").string() + ":" + FSavedPath).c_str(), 1);
  }

  std::string Opened() const {
    std::ifstream in(FFolder / "opened");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path FFolder;
  std::string FSavedPath;
};

TEST_F(SystemShellTest, OpeningAnAddressHandsItToXdgOpenAsOneArgument) {
  InstallFakeOpener();
  const String address = u"https://example.org/a b?c=1&d=\"q\";$(x)";
  ASSERT_TRUE(Shell().ShellExecuteW(u"open", address, u"", FromUtf8(FFolder.string())));
  ASSERT_TRUE(WaitForFile(FFolder / "opened"));
  EXPECT_EQ(Opened(), "1\n" + ToUtf8(address) + "\n" + FFolder.string() + "\n");
}

TEST_F(SystemShellTest, StartingAProgramPassesTheParametersAsOneArgumentInTheFolder) {
  SHELLEXECUTEINFOW info;
  info.lpVerb = u"open";
  info.lpFile = u"touch";
  info.lpParameters = u"a b; c 'd' $(e)";
  info.lpDirectory = FromUtf8(FFolder.string());
  ASSERT_TRUE(Shell().ShellExecuteExW(info));
  EXPECT_TRUE(WaitForFile(FFolder / "a b; c 'd' $(e)"));
}

TEST_F(SystemShellTest, WhatCannotBeDoneFaithfullyIsNotStarted) {
  InstallFakeOpener();
  EXPECT_FALSE(Shell().ShellExecuteW(u"print", u"https://example.org", u"", u""));
  EXPECT_FALSE(Shell().ShellExecuteW(u"open", u"--help", u"", u""));
  EXPECT_FALSE(Shell().ShellExecuteW(u"open", u" \t--help", u"", u""));
  EXPECT_FALSE(Shell().ShellExecuteW(u"open", u"\uff0dhelp", u"", u""));
  EXPECT_FALSE(Shell().ShellExecuteW(u"open", u"\xdcc2\xdca0--help", u"", u""));
  EXPECT_FALSE(Shell().ShellExecuteW(u"open", u"https://example.org", u"extra", u""));
  EXPECT_FALSE(Shell().ShellExecuteW(u"open", String(u"https://a\0b", 11), u"", u""));

  SHELLEXECUTEINFOW info;
  info.lpFile = u"program-that-does-not-exist-here";
  EXPECT_FALSE(Shell().ShellExecuteExW(info));
  info.lpFile = u"touch";
  info.lpParameters = String(u"x\0y", 3);
  EXPECT_FALSE(Shell().ShellExecuteExW(info));
  info.lpParameters = u"x";
  info.lpDirectory = FromUtf8((FFolder / "missing").string());
  EXPECT_FALSE(Shell().ShellExecuteExW(info));
  info.lpDirectory.clear();
  info.lpVerb = u"edit";
  EXPECT_FALSE(Shell().ShellExecuteExW(info));
}

TEST(ReadsAsOptionTest, ADashAfterWhatParsersTrimOrNeverSee) {
  struct Case {
    String Argument;
    bool Option;
  };
  const Case cases[] = {
      {u"-", true},
      {u"--x=1", true},
      {u" \t\n-x", true},
      {u"\x01\x1f\x7f-x", true},
      {u"\u0085\u00a0-x", true},
      {u"\u1680\u180e\u2000\u200a\u200b\u200f-x", true},
      {u"\u2028\u202e\u202f\u205f\u2060\u206f\u3000\ufeff-x", true},
      {String(u"\0-x", 3), true},
      {u"\u00adx", true},
      {u"\u2010x", true},
      {u"\u2015x", true},
      {u"\u2212x", true},
      {u"\ufe58x", true},
      {u"\ufe63x", true},
      {u"\uff0dx", true},
      {u"", false},
      {u" \t ", false},
      {u"x-", false},
      {u"/x", false},
      {u"\"-x\"", false},
      {u"\u00e9-x", false},
      {u"\u2016x", false},
      {u"\u200fx-", false},
      {u"\ufe62x", false},
      {u"\ufe64x", false},
      {u"\uff0cx", false},
      {u"\xdc2d-x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadsAsOption(c.Argument), c.Option) << ToUtf8(c.Argument);
  }
}

// Bytes that were not UTF-8 where the text came from are kept as lone surrogates and reach the
// program as those bytes again; a run of them that is UTF-8 reaches it as the character it forms.
TEST(ReadsAsOptionTest, KeptBytesAreJudgedAsTheCharacterTheProgramReceives) {
  struct Case {
    String Argument;
    bool Option;
  };
  const Case cases[] = {
      {u"\xdcc2\xdca0-x", true},        // a no-break space
      {u"\xdce2\xdc80\xdc8b-x", true},  // a zero-width space
      {u"\xdcef\xdcbb\xdcbf-x", true},  // a byte-order mark
      {u"\xdcc2\xdcadx", true},         // a soft hyphen
      {u"\xdce2\xdc88\xdc92x", true},   // a minus sign
      {u"\xdcef\xdcbc\xdc8dx", true},   // a fullwidth hyphen-minus
      {u"\xdcc2\xdca0\xdcef\xdcbc\xdc8dx", true},
      {u"\xdcc2-x", false},        // a lead byte without its continuation
      {u"\xdce2\xdc80-x", false},  // a sequence cut short
      {u"\xdcc0\xdcadx", false},   // "-" in a form longer than it needs
      {u"\xdcad-x", false},        // a continuation byte without a lead
      {u"\xdcff-x", false},
      {u"\xdcc2\xdca0\xdcff-x", false},
      {u"\xdcc3\xdca9-x", false},  // "\u00e9"
      {u"\xd800\xdc80-x", false},  // a pair, not a kept byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadsAsOption(c.Argument), c.Option) << ToUtf8(c.Argument);
  }
}

// Every other step of a start is ready before the thread that waits for the program is asked for,
// so a program starts only when it will be waited for.
TEST_F(SystemShellTest, WithoutAThreadToWaitNothingStartsAndNothingRaises) {
  InstallFakeOpener();
  SHELLEXECUTEINFOW info;
  info.lpFile = u"touch";
  info.lpParameters = FromUtf8((FFolder / "started").string());
  const std::function<bool()> calls[] = {
      [&] { return Shell().ShellExecuteW(u"open", u"https://example.org", u"", u""); },
      [&] { return Shell().ShellExecuteExW(info); }};
  const int status = RunInChild([&] {
    const TNoThreads noThreads;
    for (const auto& call : calls) {
      bool started = true;
      EXPECT_NO_THROW(started = call());
      EXPECT_FALSE(started);
      EXPECT_TRUE(HasNoChild());
    }
  });
  EXPECT_TRUE(ExitedCleanly(status));
}

TEST_F(SystemShellTest, AStartedProgramIsWaitedForAndOneThatDidNotStartLeavesNoThread) {
  // A program of our own that tells its id.
  const fs::path program = FFolder / "tell-id";
  std::ofstream(program) << "#!/bin/sh\necho $$ > \"$1.part\" && mv \"$1.part\" \"$1\"\n";
  fs::permissions(program, fs::perms::owner_all);
  SHELLEXECUTEINFOW info;
  info.lpFile = FromUtf8(program.string());
  info.lpParameters = FromUtf8((FFolder / "id").string());
  const int status = RunInChild([&] {
    ASSERT_TRUE(Shell().ShellExecuteExW(info));
    ASSERT_TRUE(WaitForFile(FFolder / "id"));
    const pid_t pid = std::stoi(FileBytes((FFolder / "id").string()));
    // An ended program that nobody waited for is still there.
    EXPECT_TRUE(Eventually([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }));
    EXPECT_TRUE(Eventually([] { return ThreadCount() == 1; }));

    info.lpFile = u"program-that-does-not-exist-here";
    EXPECT_FALSE(Shell().ShellExecuteExW(info));
    EXPECT_TRUE(Eventually([] { return ThreadCount() == 1; }));
    EXPECT_TRUE(HasNoChild());
  });
  EXPECT_TRUE(ExitedCleanly(status));
}

// Memory may run out at any allocation that a start makes: the call then raises nothing, starts
// nothing and leaves no thread behind, until there is enough for the program to start.
TEST_F(SystemShellTest, RunningOutOfMemoryAtAnyStepRaisesNothingAndLeavesNothingBehind) {
  InstallFakeOpener();
  const String open = u"open";
  const String none;
  SHELLEXECUTEINFOW info;
  info.lpFile = u"true";
  info.lpParameters = u"https://example.org/a long address that no string keeps in itself";
  const std::function<bool()> calls[] = {
      [&] { return Shell().ShellExecuteW(open, info.lpParameters, none, none); },
      [&] { return Shell().ShellExecuteExW(info); }};
  const int status = RunInChild([&] {
    for (const auto& call : calls) {
      bool started = false;
      for (size_t allocations = 0; !started && allocations < 100; ++allocations) {
        bool raised = false;
        {
          const TMemoryRunsOut memory(allocations);
          try {
            started = call();
          } catch (...) {
            raised = true;
          }
        }
        EXPECT_FALSE(raised) << allocations << " allocations";
        EXPECT_TRUE(started || HasNoChild()) << allocations << " allocations";
        EXPECT_TRUE(Eventually([] { return ThreadCount() == 1; })) << allocations << " allocations";
      }
      EXPECT_TRUE(started);
    }
  });
  EXPECT_TRUE(ExitedCleanly(status));
}

// The system's limit on the tasks of one user, at each number that lets a start go one step
// further: a thread, then the program too.
TEST(SystemShellLimitsTest, RunningOutOfTasksAtAnyStepRaisesNothingAndLeavesNothingBehind) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs to become a user of its own";
  }
  for (rlim_t tasks = 1; tasks <= 3; ++tasks) {
    const int status = RunInChild([&] {
      // A user with no task but this one.
      const uid_t user = 100000 + static_cast<uid_t>(::getpid());
      ASSERT_EQ(::setgroups(0, nullptr), 0);
      ASSERT_EQ(::setgid(user), 0);
      ASSERT_EQ(::setuid(user), 0);
      const rlimit limit{tasks, tasks};
      ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &limit), 0);
      SHELLEXECUTEINFOW info;
      info.lpFile = u"true";
      bool started = false;
      EXPECT_NO_THROW(started = Shell().ShellExecuteExW(info));
      EXPECT_EQ(started, tasks == 3);
      EXPECT_TRUE(Eventually([] { return ThreadCount() == 1; }));
      EXPECT_TRUE(HasNoChild());
    });
    EXPECT_TRUE(ExitedCleanly(status)) << tasks << " tasks";
  }
}

class TNullShell final : public TShell {
 public:
  bool ShellExecuteW(const String&, const String&, const String&, const String&) override {
    return true;
  }
  bool ShellExecuteExW(const SHELLEXECUTEINFOW&) override { return true; }
  void SHChangeNotify(int32_t, uint32_t) override {}
};

TEST(ShellChoiceTest, ATestShellTakesThePlaceOfTheSystemsUntilReset) {
  TShell& system = Shell();
  TNullShell own;
  SetShell(&own);
  EXPECT_EQ(&Shell(), &own);
  SetShell(nullptr);
  EXPECT_EQ(&Shell(), &system);
}

}  // namespace
