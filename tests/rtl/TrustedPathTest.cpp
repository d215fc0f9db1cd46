// Finding the folder that a writer works in: which links are followed on the way and at the name,
// what a missing folder and a path that ends at a folder give.
#include "platform/rtl/TrustedPath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/WholeFile.h"
#include "tests/rtl/ChildProcess.h"
#include "tests/rtl/ExpectMessage.h"
#include "tests/rtl/FailingFiles.h"

namespace {

namespace fs = std::filesystem;

const TTestUser kAnna{4001, 4001, {}};
const TTestUser kBert{4002, 4002, {}};

class TrustedPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "only root may act as other users";
    }
    std::string pattern = (fs::temp_directory_path() / "halcyon-trusted-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    FRoot = pattern;
    ASSERT_EQ(::chmod(FRoot.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(At("a").c_str(), 0755), 0);
    ASSERT_EQ(::chown(At("a").c_str(), kAnna.Uid, kAnna.Gid), 0);
    std::ofstream(At("a/file")) << "Anna's";
    Link(kAnna, "a", "own");
    Link(TTestUser{0, 0, {}}, At("a"), "roots");
    Link(kBert, "a", "berts");
    Link(kAnna, "a/file", "ownToFile");
    Link(kBert, At("a/file"), "bertsToFile");
    Link(kAnna, "a/missing", "ownToMissing");
    Link(kAnna, "/", "ownToRoot");
    Link(kAnna, "loop2", "loop1");
    Link(kAnna, "loop1", "loop2");
  }
  void TearDown() override { fs::remove_all(FRoot); }

  std::string At(const std::string& name) const { return FRoot + "/" + name; }
  void Link(const TTestUser& owner, const std::string& target, const std::string& name) const {
    ASSERT_EQ(::symlink(target.c_str(), At(name).c_str()), 0);
    ASSERT_EQ(::lchown(At(name).c_str(), owner.Uid, owner.Gid), 0);
  }

  std::string FRoot;
};

TEST_F(TrustedPathTest, OnlyLinksOfTheWritersOwnOrOfRootAreFollowed) {
  struct Case {
    const char* Path;
    TLinkAtName AtName;
    bool MakeFolders;
    const char* Found;  // under the folder of the test, when Error is 0
    int Error;
  };
  constexpr auto kFollow = TLinkAtName::Follow;
  constexpr auto kReplace = TLinkAtName::Replace;
  const Case cases[] = {
      {"a/file", kFollow, false, "a/file", 0},
      {"own/file", kFollow, false, "a/file", 0},
      {"roots/file", kFollow, false, "a/file", 0},
      {"berts/file", kFollow, false, nullptr, kForeignLink},
      {"berts/file", kReplace, false, nullptr, kForeignLink},
      {"ownToFile", kFollow, false, "a/file", 0},
      {"ownToFile", kReplace, false, "ownToFile", 0},
      {"bertsToFile", kFollow, false, nullptr, kForeignLink},
      {"bertsToFile", kReplace, false, "bertsToFile", 0},
      {"ownToMissing", kFollow, false, "a/missing", 0},
      {"./a/../a/file", kFollow, false, "./a/../a/file", 0},
      {"loop1", kFollow, false, nullptr, ELOOP},
      {"ownToRoot", kFollow, false, nullptr, EISDIR},
      {"a/new/deeper/x", kFollow, false, nullptr, ENOENT},
      {"a/new/deeper/x", kFollow, true, "a/new/deeper/x", 0},
      {"berts/made/x", kFollow, true, nullptr, kForeignLink},
      {"a/file/x", kFollow, false, nullptr, ENOTDIR},
      {"a/", kFollow, false, nullptr, EISDIR},
      {"a/.", kReplace, false, nullptr, EISDIR},
      {"a/..", kReplace, false, nullptr, EISDIR},
  };
  RunAs(kAnna, [&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.Path);
      const TPlace place = FindPlace(At(c.Path), c.AtName, c.MakeFolders);
      EXPECT_EQ(place.Error, c.Error);
      if (c.Error == 0) {
        EXPECT_EQ(place.Path, At(c.Found));
        struct stat held {};
        struct stat found {};
        ASSERT_EQ(::fstat(place.Folder.Get(), &held), 0);
        ASSERT_EQ(::stat(fs::path(At(c.Found)).parent_path().c_str(), &found), 0);
        EXPECT_EQ(held.st_ino, found.st_ino);
      }
    }
  });
  EXPECT_FALSE(fs::exists(At("a/made")));
}

TEST_F(TrustedPathTest, FoldersAreNeverMadeBehindALinkOfAnotherUser) {
  RunAs(kAnna, [&] {
    EXPECT_TRUE(ForceDirectories(FromUtf8(At("own/x/y"))));
    EXPECT_FALSE(ForceDirectories(FromUtf8(At("berts/z"))));
    EXPECT_TRUE(ForceDirectories(FromUtf8(At("roots"))));
    EXPECT_FALSE(ForceDirectories(FromUtf8(At("berts"))));
  });
  EXPECT_TRUE(fs::is_directory(At("a/x/y")));
  EXPECT_FALSE(fs::exists(At("a/z")));
}

// A path may go back up from a folder that is still to be made and on through another user's link:
// the link refuses the path, so that folder must not be left behind either.
TEST_F(TrustedPathTest, NoFolderIsMadeOnTheWayToALinkOfAnotherUser) {
  RunAs(kAnna, [&] {
    EXPECT_EQ(FindPlace(At("a/made/../../berts/x"), TLinkAtName::Follow, true).Error, kForeignLink);
    EXPECT_FALSE(ForceDirectories(FromUtf8(At("own/forced/../../berts/z"))));
  });
  EXPECT_FALSE(fs::exists(At("a/made")));
  EXPECT_FALSE(fs::exists(At("a/forced")));
}

// A path may go back up from a folder that is still to be made and on into another one, as
// "made/../kept": the system finds what lies at such a path only once every folder it names is
// there. Folders made for such a path, and the place of a file that a save makes there, must be
// found again by that same path, or what a writer put there is missing for every reader.
TEST_F(TrustedPathTest, WhatIsMadeAtAPathThatGoesBackUpIsFoundAgainThere) {
  RunAs(kAnna, [&] {
    EXPECT_TRUE(ForceDirectories(FromUtf8(At("a/made/../kept"))));
    EXPECT_TRUE(DirectoryExists(FromUtf8(At("a/made/../kept"))));
    const TPlace made = FindPlace(At("a/other/../notes"), TLinkAtName::Follow, true);
    const TPlace found = FindPlace(At("a/other/../notes"), TLinkAtName::Follow, false);
    EXPECT_EQ(made.Error, 0);
    EXPECT_EQ(found.Error, 0) << "a save's place is missing for the reader of the same path";
  });
  EXPECT_TRUE(fs::is_directory(At("a/made/../kept")));
}

// The walk finds the name free, or a plain file, and the stream opens it only then: a link that
// another user puts at the name in between must not be followed at the open either, or root, who
// may open any file, writes through it into a file of its own that the link's owner chose.
TEST_F(TrustedPathTest, ALinkOfAnotherUserPutAtTheNameAfterTheWalkIsNeverOpened) {
  using TCall = TFailingFiles::TCall;
  const std::string target = At("roots-only");
  const String name = FromUtf8(At("out"));
  for (const uint16_t mode : {fmCreate, fmOpenOrCreate}) {
    SCOPED_TRACE(mode == fmCreate ? "creates" : "opens or creates");
    std::ofstream(target) << "root's";
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    TFailingFiles files;
    bool planted = false;
    files.BeforeEachCall([&](TCall call, const char* path) {
      if (call == TCall::Open && path != nullptr && fs::path(path).filename() == "out" &&
          !planted) {
        planted = true;
        Link(kBert, target, "out");
      }
    });
    ExpectMessage<EFCreateError>(
        [&] { TFileStream(name, mode).WriteBuffer("new", 3); },
        u"Cannot create file \"" + name + u"\". A link on the way belongs to another user.");
    EXPECT_TRUE(planted);
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "root's");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    fs::remove(At("out"));
  }
}

}  // namespace

namespace {

// In a sticky folder that everyone may write, such as the system's temporary folder, another user
// may make a file under a name that a writer is to use, beforehand and readable by himself: the
// writer's content must never land in it, and it must never pass to him, whoever writes, root too.
// The writer's own files and the folder owner's stay the writer's to write.
TEST(StickyFolderTest, AFileThatAnotherUserPutThereNeverTakesAWritersContent) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may act as other users";
  }
  const TTestUser root{0, 0, {}};
  struct TWay {
    const char* Name;
    void (*Write)(const String& file);
  };
  const TWay ways[] = {
      {"a whole-file write",
       [](const String& file) { WriteWholeFile(file, std::span<const uint8_t>()); }},
      {"a stream that opens or creates",
       [](const String& file) { TFileStream(file, fmOpenOrCreate).WriteBuffer("new", 3); }},
      {"a stream that creates", [](const String& file) { TFileStream(file, fmCreate); }},
  };
  struct Case {
    const TTestUser* Owner;  // of the file that lies there
    const TTestUser* Writer;
    bool Written;
  };
  const Case cases[] = {{&kBert, &kAnna, false},
                        {&kBert, &root, false},
                        {&kAnna, &kAnna, true},
                        {&root, &root, true}};
  std::string pattern = (fs::temp_directory_path() / "halcyon-sticky-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::string folder = pattern;
  ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
  const std::string file = folder + "/out";
  for (const TWay& way : ways) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(way.Name) + ", a file of " + std::to_string(c.Owner->Uid) +
                   " written by " + std::to_string(c.Writer->Uid));
      std::ofstream(file) << "planted";
      ASSERT_EQ(::chown(file.c_str(), c.Owner->Uid, c.Owner->Gid), 0);
      ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
      const auto write = [&] {
        try {
          way.Write(FromUtf8(file));
          EXPECT_TRUE(c.Written) << "written";
        } catch (const EStreamError& e) {
          EXPECT_FALSE(c.Written) << e.what();
          EXPECT_NE(std::string(e.what()).find("Permission denied"), std::string::npos) << e.what();
        }
      };
      c.Writer->Uid == 0 ? write() : RunAs(*c.Writer, write);
      std::ifstream in(file);
      const std::string content((std::istreambuf_iterator<char>(in)), {});
      EXPECT_EQ(content == "planted", !c.Written);
      struct stat info {};
      ASSERT_EQ(::stat(file.c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, c.Owner->Uid);
      fs::remove(file);
    }
  }
  fs::remove_all(folder);
}

// A named pipe that another user made in such a folder, under the name a writer is to create,
// hands whatever is written into it to him, who reads its other end: no stream that creates may
// write into it, root's neither. A pipe of the writer's own takes the writer's bytes as before.
TEST(StickyFolderTest, APipeThatAnotherUserPutThereNeverTakesAWritersContent) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may act as other users";
  }
  const TTestUser root{0, 0, {}};
  struct Case {
    uint16_t Mode;
    const TTestUser* Owner;  // of the pipe
    const TTestUser* Writer;
    bool Written;
  };
  const Case cases[] = {{fmCreate, &kBert, &kAnna, false},
                        {fmCreate, &kBert, &root, false},
                        {fmOpenOrCreate, &kBert, &kAnna, false},
                        {fmOpenOrCreate, &kBert, &root, false},
                        {fmCreate, &kAnna, &kAnna, true}};
  std::string pattern = (fs::temp_directory_path() / "halcyon-sticky-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::string folder = pattern;
  ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
  const std::string pipe = folder + "/out";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Mode == fmCreate ? "creates" : "opens or creates") + ", a pipe of " +
                 std::to_string(c.Owner->Uid) + " written by " + std::to_string(c.Writer->Uid));
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(::chown(pipe.c_str(), c.Owner->Uid, c.Owner->Gid), 0);
    ASSERT_EQ(::chmod(pipe.c_str(), 0666), 0);
    // The pipe's owner waits at its other end.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const auto write = [&] {
      try {
        TFileStream(FromUtf8(pipe), c.Mode).WriteBuffer("secret", 6);
        EXPECT_TRUE(c.Written) << "written";
      } catch (const EStreamError& e) {
        EXPECT_FALSE(c.Written) << e.what();
      }
    };
    c.Writer->Uid == 0 ? write() : RunAs(*c.Writer, write);
    char received[16] = {};
    const ssize_t length = ::read(reader, received, sizeof received);
    EXPECT_EQ(length > 0 ? std::string(received, static_cast<size_t>(length)) : std::string(),
              c.Written ? "secret" : "")
        << "what the pipe's owner read";
    ::close(reader);
    fs::remove(pipe);
  }
  fs::remove_all(folder);
}

}  // namespace
