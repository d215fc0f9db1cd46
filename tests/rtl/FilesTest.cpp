/*
 * Tests the runtime library's file routines against a real folder tree made fresh under the system
 * temporary folder for each test: existence checks, the size of regular files, folder creation,
 * path splitting, whole-file writes and the path of the running executable. SetUp makes the root
 * with mkdtemp and TearDown removes it, while Path and Content turn a relative name into the
 * library's String path or read back a file's bytes. Write failures are arranged on a
 * TFailingFiles object held in a scope around each write, and executable-path tests start copies
 * of a probe program or of this test program in folders with unusual names.
 */
#include "platform/rtl/Files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ExePath.h"
#include "platform/rtl/OsPath.h"
#include "platform/rtl/Streams.h"
#include "tests/rtl/ChildProcess.h"
#include "tests/rtl/FailingFiles.h"

namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the buffer is written through data(); a
    // null result is a fatal failure in SetUp, and gtest then skips the test body.
    std::string pattern = (fs::temp_directory_path() / "halcyon-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    FRoot = pattern;
  }
  // remove_all also takes whatever a test left behind, such as the icons folder or the pipe.
  void TearDown() override { fs::remove_all(FRoot); }

  // Appending an empty relative name gives the root with a trailing separator, which the long-path
  // test relies on.
  String Path(const std::string& relative) const { return FromUtf8((FRoot / relative).string()); }
  std::string Content(const std::string& relative) const {
    std::ifstream in(FRoot / relative, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  fs::path FRoot;
};

// A link counts as what it leads to, a dangling link as nothing, and an empty name is no folder.
TEST_F(FilesTest, FileAndFolderTestsFollowLinks) {
  fs::create_directory(FRoot / "folder");
  std::ofstream(FRoot / "file") << "x";
  fs::create_symlink(FRoot / "file", FRoot / "file-link");
  fs::create_symlink(FRoot / "folder", FRoot / "folder-link");
  fs::create_symlink(FRoot / "missing", FRoot / "dangling");
  EXPECT_TRUE(FileExists(Path("file")));
  EXPECT_TRUE(FileExists(Path("file-link")));
  EXPECT_FALSE(FileExists(Path("folder")));
  EXPECT_FALSE(FileExists(Path("dangling")));
  EXPECT_TRUE(DirectoryExists(Path("folder")));
  EXPECT_TRUE(DirectoryExists(Path("folder-link")));
  EXPECT_FALSE(DirectoryExists(Path("file")));
  EXPECT_FALSE(DirectoryExists(u""));
}

// Only a regular file that the caller may read has a size; nothing else is opened to ask, since
// opening a named pipe takes the place of its reader. Links are followed.
TEST_F(FilesTest, OnlyAReadableRegularFileHasASize) {
  std::ofstream(FRoot / "seven") << "1234567";
  std::ofstream(FRoot / "private") << "1234567";
  // Group and others may only pass through the root, which is enough for another user to reach a
  // file by its full name.
  fs::permissions(FRoot, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  // seven is readable by others and private only by its owner, so under kNobody the first still
  // has a size and the second gives 0.
  fs::permissions(FRoot / "seven", fs::perms::owner_read | fs::perms::others_read);
  fs::permissions(FRoot / "private", fs::perms::owner_read);
  fs::create_symlink(FRoot / "seven", FRoot / "link");
  fs::create_directory(FRoot / "folder");
  // A named pipe: asking its size must not open it.
  ASSERT_EQ(::mkfifo((FRoot / "fifo").c_str(), 0600), 0);
  // Held for reading and writing, so that opening the pipe would not wait for its other end.
  const int fifo = ::open((FRoot / "fifo").c_str(), O_RDWR | O_CLOEXEC);
  // An anonymous pipe reached by a /proc/self/fd path is not a regular file either, so it must
  // also give 0.
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  struct TCase {
    String Name;
    int64_t Size;
  };
  // Only seven and the link to it are regular files; a missing name, a folder, both pipes, a
  // character device and an empty name all give 0.
  const TCase cases[] = {
      {Path("seven"), 7},   {Path("link"), 7},
      {Path("missing"), 0}, {Path("folder"), 0},
      {Path("fifo"), 0},    {FromUtf8("/proc/self/fd/" + std::to_string(pipeEnds[0])), 0},
      {u"/dev/zero", 0},    {u"", 0},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(RegularFileSize(c.Name), c.Size) << ToUtf8(c.Name);
  }
  // The same calls run under kNobody, where only the others-read bit decides whether a size can be
  // read.
  RunAs(kNobody, [&] {
    EXPECT_EQ(RegularFileSize(Path("seven")), 7);
    EXPECT_EQ(RegularFileSize(Path("private")), 0);
  });
  ::close(fifo);
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

TEST_F(FilesTest, ForceDirectoriesCreatesEveryMissingFolder) {
  EXPECT_TRUE(ForceDirectories(Path("a") + u"\\b/c\\"));
  EXPECT_TRUE(fs::is_directory(FRoot / "a" / "b" / "c"));
  EXPECT_TRUE(ForceDirectories(Path("a/b")));
  std::ofstream(FRoot / "plain") << "x";
  EXPECT_FALSE(ForceDirectories(Path("plain/below")));
  EXPECT_THROW(ForceDirectories(u""), EInOutError);
}

// ExtractFilePath keeps the final delimiter and ExtractFileDir drops it, except that a lone root
// "/" stays; a name with no delimiter gives an empty string for both.
TEST(FilePathTest, SplitsAtEitherDelimiter) {
  struct Case {
    String Name, Path, Dir;
  };
  const Case cases[] = {
      {u"/a/b/c.txt", u"/a/b/", u"/a/b"},
      {u"/a\\b\\c.txt", u"/a\\b\\", u"/a\\b"},
      {u"/c.txt", u"/", u"/"},
      {u"c.txt", u"", u""},
      {u"a/", u"a/", u"a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.Name), c.Path) << ToUtf8(c.Name);
    EXPECT_EQ(ExtractFileDir(c.Name), c.Dir) << ToUtf8(c.Name);
  }
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"/a"), u"/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"/a\\"), u"/a\\");
  // An empty path gets just the delimiter.
  EXPECT_EQ(IncludeTrailingPathDelimiter(u""), u"/");
}

// é takes two UTF-8 bytes and € three, with no byte order mark before them; each later write
// replaces the file whole, down to zero bytes.
TEST_F(FilesTest, WriteAllTextWritesUtf8WithoutAMarkAndReplaces) {
  WriteAllText(Path("t.txt"), u"long text \u00E9\u20AC");
  EXPECT_EQ(Content("t.txt"), "long text \xC3\xA9\xE2\x82\xAC");
  WriteAllText(Path("t.txt"), u"short");
  EXPECT_EQ(Content("t.txt"), "short");
  WriteAllText(Path("t.txt"), u"");
  EXPECT_EQ(Content("t.txt"), "");
}

TEST_F(FilesTest, WriteAllTextRefusesLongPathsMissingFoldersAndZeros) {
  // base ends with a separator, so at259 is 259 characters in all: with a 24-character base, it
  // gets 235 n's.
  const String base = Path("");
  const String at259 = base + String(259 - base.size(), u'n');
  const String at260 = base + String(260 - base.size(), u'n');
  EXPECT_NO_THROW(WriteAllText(at259, u"x"));
  // 259 characters are accepted and 260 are refused with EInOutError before the file is made.
  EXPECT_THROW(WriteAllText(at260, u"x"), EInOutError);
  EXPECT_THROW(WriteAllText(Path("missing/t.txt"), u"x"), EFCreateError);
  // A name with a zero character is refused, and nothing named by the part before the zero is
  // made.
  EXPECT_THROW(WriteAllText(Path("zero") + String(1, u'\0') + u"x", u"x"), EInOutError);
  EXPECT_FALSE(fs::exists(FRoot / "zero"));
}

// The routines that write a whole file: the text write and a memory stream saved to a file.
struct TWholeFileWriter {
  const char* Name;
  std::function<void(const String& fileName, const std::string& bytes)> Write;
};
// WriteAllText gets the bytes decoded from UTF-8; the test's bytes are ASCII, so both routines
// write the same file.
const TWholeFileWriter kWholeFileWriters[] = {
    {"WriteAllText", [](const String& fileName,
                        const std::string& bytes) { WriteAllText(fileName, FromUtf8(bytes)); }},
    {"SaveToFile",
     [](const String& fileName, const std::string& bytes) {
       TBytesStream(TBytes(bytes.begin(), bytes.end())).SaveToFile(fileName);
     }},
};

// A write that the file system refuses at any step raises and leaves nothing half-written: the
// file as it was before, or no file, and nothing else in its folder. Network and user-space file
// systems may report a write error only when the file is closed.
TEST_F(FilesTest, AWholeFileWriteThatTheFileSystemRefusesLeavesTheFileAsItWas) {
  struct Failure {
    const char* Why;
    std::function<void(TFailingFiles&)> Arrange;
    // The reason after "Cannot create file "…". "; none for the write error.
    const char16_t* CreateReason;
  };
  using TCall = TFailingFiles::TCall;
  // Only the failing open is expected to raise the "Cannot create file" message with the system's
  // reason; every later failure, even one at close, raises "Stream write error".
  const Failure failures[] = {
      {"no room for the file", [](TFailingFiles& f) { f.Fail(TCall::Open, ENOSPC); },
       u"No space left on device"},
      {"a full disk", [](TFailingFiles& f) { f.Fail(TCall::Write, ENOSPC); }, nullptr},
      {"a disk that fills part way", [](TFailingFiles& f) { f.FillAfter(3); }, nullptr},
      {"a quota reported at close", [](TFailingFiles& f) { f.Fail(TCall::Close, EDQUOT); },
       nullptr},
      {"an I/O error reported at close", [](TFailingFiles& f) { f.Fail(TCall::Close, EIO); },
       nullptr},
  };
  const std::string earlier = "<svg>the earlier copy</svg>";
  for (const TWholeFileWriter& writer : kWholeFileWriters) {
    for (const Failure& failure : failures) {
      // Each writer with each failure, once into an empty folder and once over an earlier copy: 2
      // × 5 × 2 = 20 runs.
      for (const bool hadCopy : {false, true}) {
        SCOPED_TRACE(std::string(writer.Name) + ", " + failure.Why +
                     (hadCopy ? ", over an earlier copy" : ""));
        // A fresh folder for each run, so a file left by one run cannot pass or fail the next.
        fs::remove_all(FRoot / "icons");
        fs::create_directory(FRoot / "icons");
        if (hadCopy) {
          std::ofstream(FRoot / "icons" / "x.svg") << earlier;
          // An unusual mode, checked at the end to show that the earlier file's permissions
          // survive as well as its bytes.
          fs::permissions(FRoot / "icons" / "x.svg", fs::perms(0640));
        }
        const String target = Path("icons/x.svg");
        {
          // files goes out of scope before the folder is listed, so the checks below run without
          // it.
          TFailingFiles files;
          failure.Arrange(files);
          try {
            writer.Write(target, "<svg>a new copy that does not fit</svg>");
            // Reached only when the write returned without raising.
            ADD_FAILURE() << "nothing raised";
          } catch (const Exception& e) {
            const String reason = failure.CreateReason ? failure.CreateReason : u"";
            EXPECT_EQ(e.Message(), failure.CreateReason
                                       ? u"Cannot create file \"" + target + u"\". " + reason
                                       : String(u"Stream write error"));
          }
        }
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(FRoot / "icons")) {
          left.push_back(entry.path().filename().string());
        }
        // Any temporary or partial file left beside the target would show up in this list.
        EXPECT_EQ(left, hadCopy ? std::vector<std::string>{"x.svg"} : std::vector<std::string>{});
        if (hadCopy) {
          EXPECT_EQ(Content("icons/x.svg"), earlier);
          EXPECT_EQ(fs::status(FRoot / "icons" / "x.svg").permissions(), fs::perms(0640));
        }
      }
    }
  }
}

TEST(ExePathTest, NamesTheRunningExecutableUnlessOverridden) {
  const String real = ExeName();
  EXPECT_TRUE(FileExists(real));
  EXPECT_EQ(ToOsPath(real), fs::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(real.substr(real.rfind(u'/') + 1), u"rtl_tests");
  SetExeNameOverride(u"/elsewhere/setup");
  EXPECT_EQ(ExeName(), u"/elsewhere/setup");
  SetExeNameOverride(u"");
  EXPECT_EQ(ExeName(), real);
}

// Starts a copy of the probe program at path, changes its file while it runs, and answers the
// path that the program then gives for itself.
std::string ExeNameAfter(const fs::path& path, const std::function<void()>& change) {
  // copy_file raises if the target exists, which is why each case starts with a fresh folder.
  fs::copy_file(HALCYON_EXE_NAME_PROBE, path);
  int input[2];
  int output[2];
  if (::pipe(input) != 0 || ::pipe(output) != 0) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  // In the child, the pipe ends become standard input and output, and the ends that belong to the
  // parent are closed.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_addclose(&actions, input[1]);
  ::posix_spawn_file_actions_addclose(&actions, output[0]);
  std::string program = path.string();
  char* argv[] = {program.data(), nullptr};
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  // The change runs while the probe is running, and only then is the line written to its standard
  // input.
  if (spawned == 0) {
    change();
    EXPECT_EQ(::write(input[1], "\n", 1), 1);
  }
  ::close(input[1]);
  const std::string said = ReadToEnd(output[0]);
  ::close(output[0]);
  int status = -1;
  EXPECT_EQ(spawned, 0);
  // waitpid is called only when the spawn succeeded; a clean exit is required besides the output.
  EXPECT_TRUE(spawned != 0 || (::waitpid(child, &status, 0) == child && ExitedCleanly(status)));
  return said;
}

// The system appends " (deleted)" to the path of a running executable whose file was removed or
// replaced. The path is that of the file now at the executable's place, and a name that itself
// ends so is kept.
TEST_F(FilesTest, TheExecutablesPathNamesTheFileAtItsPlaceAfterItWasReplaced) {
  struct Case {
    const char* Why;
    std::string Name;
    std::function<void(const fs::path&)> Change;
  };
  // The new copy is renamed over the old one, so the path names a different file from the one
  // running.
  const auto replace = [](const fs::path& exe) {
    fs::copy_file(HALCYON_EXE_NAME_PROBE, exe.string() + ".new");
    fs::rename(exe.string() + ".new", exe);
  };
  const auto remove = [](const fs::path& exe) { fs::remove(exe); };
  const Case cases[] = {
      {"as it is", "setup", [](const fs::path&) {}},
      {"replaced by a new version", "setup", replace},
      {"removed", "setup", remove},
      {"removed, and a file named with the mark put beside it", "setup",
       [&](const fs::path& exe) {
         remove(exe);
         std::ofstream(exe.string() + " (deleted)") << "another file";
       }},
      {"named with the mark", "setup (deleted)", [](const fs::path&) {}},
      {"named with the mark, replaced", "setup (deleted)", replace},
      {"named with the mark, removed", "setup (deleted)", remove},
  };
  // In a folder whose name is not UTF-8 and holds a backslash.
  const fs::path folder = FRoot / "b\\in \xE9";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    fs::remove_all(folder);
    fs::create_directory(folder);
    const fs::path exe = folder / c.Name;
    // In every case the answer must equal the path the probe was started from, byte for byte.
    EXPECT_EQ(ExeNameAfter(exe, [&] { c.Change(exe); }), exe.string());
  }
}

// A copy of this program in a folder of a name of any bytes names itself as the system does.
TEST_F(FilesTest, TheExecutablesPathRoundTripsFromAFolderOfAnyBytes) {
  // A byte that is not UTF-8, backslashes, a newline, a leading dash and runs of spaces.
  for (const char* name : {"b\xE9n", "p\\q", "p\\", "new\nline", "-dash", " sp  ace "}) {
    SCOPED_TRACE(name);
    const fs::path folder = FRoot / name;
    fs::create_directory(folder);
    // The copy runs the named test, which compares ExeName with /proc/self/exe, so a clean exit
    // means they agreed inside this folder.
    EXPECT_TRUE(ExitedCleanly(
        RunCopyOfThisProgram(folder, "ExePathTest.NamesTheRunningExecutableUnlessOverridden")));
  }
}

}  // namespace
