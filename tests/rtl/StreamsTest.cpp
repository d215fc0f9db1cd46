#include "platform/rtl/Streams.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "platform/rtl/Exceptions.h"
#include "tests/rtl/ChildProcess.h"
#include "tests/rtl/ExpectMessage.h"

namespace {

TBytes Range(int count, uint8_t first = 1) {
  TBytes bytes(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(first + i);
  }
  return bytes;
}

TBytes Content(const TCustomMemoryStream& stream) {
  return TBytes(stream.Memory(), stream.Memory() + stream.MemorySize());
}

// Accepts at most `room` bytes in total, two at a time.
class TNarrowStream final : public TStream {
 public:
  explicit TNarrowStream(int32_t room) : FRoom(room) {}
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t count) override {
    const int32_t n = std::min({count, FRoom, 2});
    FRoom -= n;
    return n;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }

 private:
  int32_t FRoom;
};

TEST(Stream, ShortReadBufferRaises) {
  TBytesStream stream(Range(5));
  uint8_t buffer[8];
  stream.ReadBuffer(buffer, 3);
  EXPECT_EQ(stream.Position(), 3);
  ExpectMessage<EReadError>([&] { stream.ReadBuffer(buffer, 3); }, u"Stream read error");
  stream.ReadBuffer(buffer, 0);
}

TEST(Stream, ShortWriteBufferRaises) {
  TNarrowStream roomy(10);
  roomy.WriteBuffer(Range(7).data(), 7);  // four writes of at most 2 bytes
  TNarrowStream narrow(3);
  ExpectMessage<EWriteError>([&] { narrow.WriteBuffer(Range(4).data(), 4); },
                             u"Stream write error");
}

TEST(Stream, ReadBytesFillsFromTheOffset) {
  TBytesStream stream(Range(4, 0xA0));
  TBytes buffer(6, 0);
  EXPECT_EQ(stream.ReadBytes(buffer, 1, 10), 4);
  EXPECT_EQ(buffer, (TBytes{0, 0xA0, 0xA1, 0xA2, 0xA3, 0}));
  EXPECT_EQ(stream.ReadBytes(buffer, 0, 2), 0);
}

TEST(Stream, CopyFromZeroCopiesTheWholeSourceFromItsStart) {
  TBytesStream source(Range(100));
  source.SetPosition(60);
  TBytesStream dest(TBytes{0xEE});
  dest.Seek(0, TSeekOrigin::soEnd);
  EXPECT_EQ(dest.CopyFrom(source, 0), 100);
  TBytes expected{0xEE};
  const TBytes all = Range(100);
  expected.insert(expected.end(), all.begin(), all.end());
  EXPECT_EQ(dest.Bytes(), expected);
  EXPECT_EQ(source.Position(), 100);
}

TEST(Stream, CopyFromCountCopiesFromThePosition) {
  TBytesStream source(Range(10));
  source.SetPosition(4);
  TBytesStream dest;
  EXPECT_EQ(dest.CopyFrom(source, 3), 3);
  EXPECT_EQ(dest.Bytes(), (TBytes{5, 6, 7}));
  ExpectMessage<EReadError>([&] { dest.CopyFrom(source, 4); }, u"Stream read error");
}

TEST(Stream, CopyFromSpansManyChunks) {
  TBytes big(200000);
  for (size_t i = 0; i < big.size(); ++i) {
    big[i] = static_cast<uint8_t>(i * 7 + i / 251);
  }
  TBytesStream source(big);
  TBytesStream dest;
  EXPECT_EQ(dest.CopyFrom(source, 0), 200000);
  EXPECT_EQ(dest.Bytes(), big);
}

TEST(MemoryStream, SeekFromTheThreeOrigins) {
  TBytesStream stream(Range(10));
  EXPECT_EQ(stream.Seek(4, TSeekOrigin::soBeginning), 4);
  EXPECT_EQ(stream.Seek(3, TSeekOrigin::soCurrent), 7);
  EXPECT_EQ(stream.Seek(-2, TSeekOrigin::soCurrent), 5);
  EXPECT_EQ(stream.Seek(-3, TSeekOrigin::soEnd), 7);
  EXPECT_EQ(stream.Seek(5, TSeekOrigin::soEnd), 15);  // past the end reads nothing
  uint8_t byte = 0;
  EXPECT_EQ(stream.Read(&byte, 1), 0);
  EXPECT_EQ(stream.Size(), 10);
}

TEST(MemoryStream, BeforeTheStartNothingIsReadOrWritten) {
  TBytesStream stream(Range(10));
  EXPECT_EQ(stream.Seek(-3, TSeekOrigin::soBeginning), -3);
  uint8_t buffer[4] = {};
  EXPECT_EQ(stream.Read(buffer, 4), 0);
  EXPECT_EQ(stream.Write(buffer, 4), 0);
  EXPECT_EQ(stream.Bytes(), Range(10));
}

TEST(MemoryStream, WriteGrowsAndFillsGapsWithZeros) {
  TMemoryStream stream;
  stream.WriteBuffer(Range(3).data(), 3);
  stream.SetPosition(6);
  const uint8_t last = 0x77;
  stream.WriteBuffer(&last, 1);
  EXPECT_EQ(Content(stream), (TBytes{1, 2, 3, 0, 0, 0, 0x77}));
  EXPECT_EQ(stream.Position(), 7);
  stream.SetPosition(1);
  stream.WriteBuffer(&last, 1);  // overwriting keeps the size
  EXPECT_EQ(Content(stream), (TBytes{1, 0x77, 3, 0, 0, 0, 0x77}));
}

TEST(MemoryStream, SetSizeKeepsOrClampsThePosition) {
  TBytesStream stream(Range(10));
  stream.SetPosition(8);
  stream.SetSize(20);
  EXPECT_EQ(stream.Position(), 8);
  EXPECT_EQ(stream.Bytes(), [] {
    TBytes b = Range(10);
    b.resize(20, 0);
    return b;
  }());

  stream.SetSize(5);
  EXPECT_EQ(stream.Position(), 5);
  stream.SetPosition(2);
  stream.SetSize(9);  // bytes cut off earlier come back as zeros
  EXPECT_EQ(stream.Position(), 2);
  EXPECT_EQ(stream.Bytes(), (TBytes{1, 2, 3, 4, 5, 0, 0, 0, 0}));

  stream.SetSize(-1);
  EXPECT_EQ(stream.Size(), 0);
  stream.Clear();
  EXPECT_EQ(stream.Bytes(), TBytes{});
}

TEST(MemoryStream, ContentIsOneContiguousBuffer) {
  TMemoryStream stream;
  for (int i = 0; i < 1000; ++i) {
    const auto b = static_cast<uint8_t>(i);
    stream.WriteBuffer(&b, 1);
  }
  ASSERT_EQ(stream.MemorySize(), 1000);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(stream.Memory()[i], static_cast<uint8_t>(i));
  }
}

TEST(MemoryStream, LoadFromStreamTakesAllFromTheStart) {
  TBytesStream source(Range(6));
  source.SetPosition(4);
  TMemoryStream stream;
  stream.WriteBuffer(Range(20).data(), 20);
  stream.LoadFromStream(source);
  EXPECT_EQ(Content(stream), Range(6));
  EXPECT_EQ(stream.Position(), 0);
}

class FileStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    FFolder =
        std::filesystem::temp_directory_path() / ("halcyon-streams-" + std::to_string(::getpid()));
    std::filesystem::create_directories(FFolder);
  }
  void TearDown() override { std::filesystem::remove_all(FFolder); }

  String PathOf(const std::string& name) const { return FromUtf8((FFolder / name).string()); }
  TBytes FileBytes(const std::string& name) const {
    std::ifstream in(FFolder / name, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path FFolder;
};

TEST_F(FileStreamTest, CreateWriteReopenAndSeek) {
  {
    TFileStream file(PathOf("data.bin"), fmCreate);
    file.WriteBuffer(Range(10).data(), 10);
    EXPECT_EQ(file.Size(), 10);
    EXPECT_EQ(file.Position(), 10);
  }
  EXPECT_EQ(FileBytes("data.bin"), Range(10));

  TFileStream file(PathOf("data.bin"), fmOpenRead);
  EXPECT_EQ(file.FileName(), PathOf("data.bin"));
  EXPECT_EQ(file.Seek(-4, TSeekOrigin::soEnd), 6);
  EXPECT_EQ(file.Seek(-2, TSeekOrigin::soCurrent), 4);
  EXPECT_EQ(file.Seek(1, TSeekOrigin::soBeginning), 1);
  uint8_t buffer[3];
  file.ReadBuffer(buffer, 3);
  EXPECT_EQ(TBytes(buffer, buffer + 3), (TBytes{2, 3, 4}));
  EXPECT_EQ(file.Write(buffer, 3), 0);  // opened for reading only
}

TEST_F(FileStreamTest, CreateTruncatesAndOpenForWritingKeeps) {
  std::ofstream(FFolder / "old.bin", std::ios::binary) << "0123456789";
  {
    TFileStream file(PathOf("old.bin"), fmOpenReadWrite);
    file.SetPosition(2);
    file.WriteBuffer("ab", 2);
  }
  EXPECT_EQ(FileBytes("old.bin"), (TBytes{'0', '1', 'a', 'b', '4', '5', '6', '7', '8', '9'}));
  {
    TFileStream file(PathOf("old.bin"), fmOpenWrite);
    file.WriteBuffer("X", 1);
  }
  EXPECT_EQ(FileBytes("old.bin").size(), 10u);
  { TFileStream file(PathOf("old.bin"), fmCreate); }
  EXPECT_TRUE(FileBytes("old.bin").empty());
  std::ofstream(FFolder / "old.bin", std::ios::binary) << "0123";
  {
    TFileStream file(PathOf("old.bin"), fmCreate | fmShareDenyWrite);
    file.WriteBuffer("Z", 1);
  }
  EXPECT_EQ(FileBytes("old.bin"), (TBytes{'Z'}));
}

// A writer that must look at a file before it cuts it opens it as it is, whether or not it exists.
TEST_F(FileStreamTest, OpenOrCreateKeepsAnExistingFileAndCreatesAMissingOne) {
  std::ofstream(FFolder / "old.bin", std::ios::binary) << "0123";
  {
    TFileStream file(PathOf("old.bin"), fmOpenOrCreate | fmShareDenyWrite);
    EXPECT_EQ(file.Size(), 4);
    EXPECT_EQ(file.Position(), 0);
    file.WriteBuffer("ab", 2);
  }
  EXPECT_EQ(FileBytes("old.bin"), (TBytes{'a', 'b', '2', '3'}));
  {
    TFileStream file(PathOf("new.bin"), fmOpenOrCreate);
    EXPECT_EQ(file.Size(), 0);
    file.WriteBuffer("n", 1);
  }
  EXPECT_EQ(FileBytes("new.bin"), (TBytes{'n'}));
}

TEST_F(FileStreamTest, TwoStreamsKnowWhetherTheyLeadToOneFile) {
  std::ofstream(FFolder / "a.bin") << "a";
  std::ofstream(FFolder / "b.bin") << "b";
  std::filesystem::create_hard_link(FFolder / "a.bin", FFolder / "link.bin");
  const TFileStream a(PathOf("a.bin"), fmOpenRead);
  EXPECT_TRUE(a.IsSameFileAs(TFileStream(PathOf("./a.bin"), fmOpenReadWrite)));
  EXPECT_TRUE(a.IsSameFileAs(TFileStream(PathOf("link.bin"), fmOpenRead)));
  EXPECT_FALSE(a.IsSameFileAs(TFileStream(PathOf("b.bin"), fmOpenRead)));
}

TEST_F(FileStreamTest, BackslashesAreFolderDelimiters) {
  std::filesystem::create_directories(FFolder / "sub");
  { TFileStream file(PathOf("sub") + u"\\x.txt", fmCreate); }
  EXPECT_TRUE(std::filesystem::exists(FFolder / "sub" / "x.txt"));
}

TEST_F(FileStreamTest, CreateAndOpenErrorsNameTheFileAndTheReason) {
  const String missingFolder = PathOf("no-such-folder/x.bin");
  ExpectMessage<EFCreateError>(
      [&] { TFileStream(missingFolder, fmCreate); },
      u"Cannot create file \"" + missingFolder + u"\". No such file or directory");
  const String missingFile = PathOf("missing.bin");
  ExpectMessage<EFOpenError>(
      [&] { TFileStream(missingFile, fmOpenRead); },
      u"Cannot open file \"" + missingFile + u"\". No such file or directory");
  const String folder = FromUtf8(FFolder.string());
  ExpectMessage<EFOpenError>([&] { TFileStream(folder, fmOpenRead); },
                             u"Cannot open file \"" + folder + u"\". Is a directory");
  ExpectMessage<EFCreateError>([&] { TFileStream(folder, fmCreate); },
                               u"Cannot create file \"" + folder + u"\". Is a directory");
  ExpectMessage<EFCreateError>(
      [&] { TFileStream(missingFolder, fmOpenOrCreate); },
      u"Cannot create file \"" + missingFolder + u"\". No such file or directory");
  ExpectMessage<EFCreateError>([&] { TFileStream(folder, fmOpenOrCreate); },
                               u"Cannot create file \"" + folder + u"\". Is a directory");
}

TEST_F(FileStreamTest, SaveAndLoadWholeFiles) {
  TBytesStream stream(Range(300, 7));
  stream.SaveToFile(PathOf("saved.bin"));
  EXPECT_EQ(FileBytes("saved.bin"), Range(300, 7));

  TMemoryStream loaded;
  loaded.LoadFromFile(PathOf("saved.bin"));
  EXPECT_EQ(Content(loaded), Range(300, 7));
  ExpectMessage<EFOpenError>(
      [&] { loaded.LoadFromFile(PathOf("gone.bin")); },
      u"Cannot open file \"" + PathOf("gone.bin") + u"\". No such file or directory");
}

// A failing disk or a network file system fails a read with EIO, which /proc/self/mem gives at once
// for the unmapped page at its start. Such a read is an error, not the end of the input.
TEST_F(FileStreamTest, AReadThatFailsRaisesInsteadOfEndingTheInput) {
  struct TCase {
    const char* Name;
    std::function<int()> Open;
  };
  const TCase cases[] = {
      {"an input error", [] { return ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC); }},
      {"a handle open for writing only", [] { return ::open("/dev/null", O_WRONLY | O_CLOEXEC); }},
      {"a folder", [this] { return ::open(FFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int handle = c.Open();
    ASSERT_GE(handle, 0);
    THandleStream stream(handle);
    uint8_t buffer[16];
    ExpectMessage<EReadError>([&] { stream.Read(buffer, sizeof buffer); }, u"Stream read error");
    ::close(handle);
  }
}

// A pipe hands over what its writer has written so far. A read waits for the rest of what it asks,
// so that fewer bytes than asked mean the end of the input, as they do for a file; readers that
// take a short read for the end would otherwise stop in the middle of a named pipe.
TEST(HandleStream, AReadFromAPipeGivesAllItAsksUnlessTheInputEnds) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::thread writer([&] {
    // Each piece once the reader has taken the one before, so that no read finds two.
    for (uint8_t piece = 1; piece <= 3; ++piece) {
      const TBytes bytes = Range(100, piece);
      ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), 100);
      int unread = 0;
      while (::ioctl(ends[1], FIONREAD, &unread) == 0 && unread > 0) {
        std::this_thread::yield();
      }
    }
    ::close(ends[1]);
  });
  THandleStream stream(ends[0]);
  TBytes bytes(350);
  EXPECT_EQ(stream.Read(bytes.data(), 250), 250);
  EXPECT_EQ(stream.Read(bytes.data() + 250, 100), 50);
  EXPECT_EQ(stream.Read(bytes.data(), 100), 0);
  writer.join();
  TBytes sent;
  for (uint8_t piece = 1; piece <= 3; ++piece) {
    const TBytes bytes = Range(100, piece);
    sent.insert(sent.end(), bytes.begin(), bytes.end());
  }
  bytes.resize(300);
  EXPECT_EQ(bytes, sent);
  ::close(ends[0]);
}

volatile sig_atomic_t gAlarmCame = 0;
int gAlarmTold = -1;

// One SIGALRM from a timer, soon, to a handler that asks the system not to restart the call that it
// breaks off, as a program's own handlers may, and that tells the pipe told that it came. The
// earlier handler and timer are back once the object goes.
class TAlarmSoon {
 public:
  explicit TAlarmSoon(int told) {
    gAlarmCame = 0;
    gAlarmTold = told;
    struct sigaction action {};
    action.sa_handler = [](int) {
      gAlarmCame = 1;
      const char byte = 0;
      [[maybe_unused]] const ssize_t written = ::write(gAlarmTold, &byte, 1);
    };
    ::sigemptyset(&action.sa_mask);
    EXPECT_EQ(::sigaction(SIGALRM, &action, &FEarlierAction), 0);
    itimerval timer{};
    timer.it_value.tv_usec = 100'000;
    EXPECT_EQ(::setitimer(ITIMER_REAL, &timer, &FEarlierTimer), 0);
  }
  TAlarmSoon(const TAlarmSoon&) = delete;
  TAlarmSoon& operator=(const TAlarmSoon&) = delete;
  ~TAlarmSoon() {
    ::setitimer(ITIMER_REAL, &FEarlierTimer, nullptr);
    ::sigaction(SIGALRM, &FEarlierAction, nullptr);
  }

  bool Came() const { return gAlarmCame != 0; }

 private:
  struct sigaction FEarlierAction {};
  itimerval FEarlierTimer{};
};

// A signal that comes while a read waits for the rest of a pipe's input breaks the system's read
// off with EINTR: that is neither the end of the input nor a failure, and the read goes on.
TEST(HandleStream, ASignalWhileAReadWaitsNeitherEndsNorFailsIt) {
  int ends[2];
  int told[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::pipe(told), 0);
  const TBytes sent = Range(200);
  // The second half comes only once the reader's signal did, or after a long while without it.
  const pid_t writer = StartChild([&] {
    ::close(ends[0]);
    ASSERT_EQ(::write(ends[1], sent.data(), 100), 100);
    pollfd signalled{told[0], POLLIN, 0};
    ::poll(&signalled, 1, 5000);
    ASSERT_EQ(::write(ends[1], sent.data() + 100, 100), 100);
  });
  ::close(ends[1]);
  TBytes received(300);
  {
    const TAlarmSoon alarm(told[1]);
    THandleStream stream(ends[0]);
    try {
      EXPECT_EQ(stream.Read(received.data(), 300), 200);
    } catch (const EReadError& e) {
      ADD_FAILURE() << "raised: " << e.what();
    }
    EXPECT_TRUE(alarm.Came());
  }
  received.resize(200);
  EXPECT_EQ(received, sent);
  EXPECT_TRUE(ExitedCleanly(WaitForChild(writer)));
  for (const int fd : {ends[0], told[0], told[1]}) {
    ::close(fd);
  }
}

}  // namespace
