// The file system's calls, and the choice of the calls in use.
#include "platform/rtl/SystemFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "tests/rtl/FailingFiles.h"

namespace {

namespace fs = std::filesystem;

TEST(SystemFiles, AFileStreamCreatesAndWritesThroughTheCallsInUse) {
  const fs::path file =
      fs::temp_directory_path() / ("halcyon-system-files-" + std::to_string(::getpid()));
  const String name = FromUtf8(file.string());
  TSystemFiles& system = SystemFiles();
  {
    // Constructing a TFailingFiles makes it the calls in use, and destroying it puts back the
    // system's, as the checks on both sides show.
    TFailingFiles failing;
    EXPECT_EQ(&SystemFiles(), &failing);
    failing.Fail(TFailingFiles::TCall::Open, EROFS);
    EXPECT_THROW(TFileStream(name, fmCreate), EFCreateError);
    // An open that fails leaves no file behind.
    EXPECT_FALSE(fs::exists(file));
  }
  EXPECT_EQ(&SystemFiles(), &system);
  // With no Fail set, it passes each call through and only counts it.
  TFailingFiles counting;
  {
    TFileStream stream(name, fmCreate);
    stream.WriteBuffer("abc", 3);
  }
  // Writing 3 bytes through a stream destroyed at the end of its scope takes exactly one open, one
  // write and one close.
  EXPECT_EQ(counting.Calls(TFailingFiles::TCall::Open), 1);
  EXPECT_EQ(counting.Calls(TFailingFiles::TCall::Write), 1);
  EXPECT_EQ(counting.Calls(TFailingFiles::TCall::Close), 1);
  EXPECT_EQ(fs::file_size(file), 3u);
  fs::remove(file);
}

}  // namespace
