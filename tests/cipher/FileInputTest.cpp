// The file operations of the codec and the hash driver given every kind of input a name may lead
// to: each takes every byte its input gives, or raises.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "CodecTestDoubles.h"
#include "HashTestSupport.h"
#include "cipher/cryptography/uVessa_Codec.h"
#include "cipher/cryptography/uVessa_CryptographicLibrary.h"
#include "cipher/hashes/uVessa_Hash.h"
#include "cipher/hashes/uVessa_SHA1.h"
#include "platform/rtl/Exceptions.h"
#include "tests/rtl/ChildProcess.h"

namespace {

using codectest::ActOnFirstReport;
using codectest::MessageOf;
using codectest::Pattern;
using codectest::SelectPayload;

// More than a pipe holds, so that a writer has to wait for its reader.
constexpr size_t kInputSize = 100000;
// What a growing file holds when the operation starts; the rest comes at the first report.
constexpr size_t kGrownFrom = 3000;

class FileInputKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    FFolder = std::filesystem::temp_directory_path() /
              ("file-input-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    FreshFolder();
    SelectPayload(Reference, new TCryptographicLibrary(&Reference));
    TBytesStream plain(Plain);
    TBytesStream cipher;
    Reference.EncryptStream(&plain, &cipher);
    Cipher = cipher.Bytes();
  }
  void TearDown() override { std::filesystem::remove_all(FFolder); }

  void FreshFolder() const {
    std::filesystem::remove_all(FFolder);
    std::filesystem::create_directories(FFolder);
  }
  std::filesystem::path Path(const std::string& name) const { return FFolder / name; }
  String PathOf(const std::string& name) const { return FromUtf8(Path(name).string()); }
  void Put(const std::string& name, const TBytes& bytes) const {
    std::ofstream(Path(name), std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  TBytes Get(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), {});
  }
  TBytes Deciphered(const TBytes& cipher) {
    TBytesStream source(cipher);
    TBytesStream plain;
    Reference.DecryptStream(&plain, &source);
    return plain.Bytes();
  }

  std::filesystem::path FFolder;
  TCodec Reference{nullptr};
  const TBytes Plain = Pattern(kInputSize, 3);
  TBytes Cipher;
};

// One file operation. Input is what the operation is given to read; Run reports progress to
// Progress and gives what an independent check makes of its result, to be compared with what
// Expected makes of the input's bytes.
struct TFileOperation {
  const char* Name;
  // The operation reads ciphertext.
  bool Deciphers;
  std::function<TBytes(const String& Input, const TOnEncDecProgress& Progress)> Run;
  std::function<TBytes(const TBytes& Input)> Expected;
};

// Writes the bytes to the named pipe: most of them at once, so that the writer waits for the
// reader, and the rest in pieces, each once the reader has taken all before it, so that the reader
// finds less than it asks for in the middle of the input. The writer fails when a reader closed the
// pipe before the writer was done, whether or not the writer lost bytes to it; when no reader is
// left, SIGPIPE kills the writer.
pid_t StartPipeWriter(const std::filesystem::path& Fifo, const TBytes& Bytes) {
  return StartChild([&] {
    const int closings = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(::inotify_add_watch(closings, Fifo.c_str(), IN_CLOSE_NOWRITE), 0);
    const int pipe = ::open(Fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(pipe, 0);
    const size_t atOnce = Bytes.size() * 7 / 10;
    for (size_t sent = 0; sent < Bytes.size();) {
      const size_t piece = sent == 0 ? atOnce : std::min<size_t>(1000, Bytes.size() - sent);
      const ssize_t put = ::write(pipe, Bytes.data() + sent, piece);
      ASSERT_GT(put, 0);
      sent += static_cast<size_t>(put);
      int unread = 0;
      while (sent >= atOnce && ::ioctl(pipe, FIONREAD, &unread) == 0 && unread > 0) {
        ::usleep(100);
      }
    }
    // The reader that takes everything closes the pipe only once the writer has gone.
    char events[4096];
    EXPECT_LT(::read(closings, events, sizeof events), 0) << "a reader left before the end";
  });
}

TEST_F(FileInputKinds, EveryByteOrAnError) {
  const IntfPtr<IHashDsc> sha1(new TSHA1());
  const TFileOperation operations[] = {
      {"TCodec.EncryptFile", false,
       [this](const String& input, const TOnEncDecProgress& progress) {
         TCodec codec(nullptr);
         SelectPayload(codec, new TCryptographicLibrary(&codec));
         codec.SetOnProgress(progress);
         codec.EncryptFile(input, PathOf("out.bin"));
         return Deciphered(Get("out.bin"));
       },
       [](const TBytes& input) { return input; }},
      {"TCodec.DecryptFile", true,
       [this](const String& input, const TOnEncDecProgress& progress) {
         TCodec codec(nullptr);
         SelectPayload(codec, new TCryptographicLibrary(&codec));
         codec.SetOnProgress(progress);
         codec.DecryptFile(PathOf("out.bin"), input);
         return Get("out.bin");
       },
       [this](const TBytes& input) { return Deciphered(input); }},
      {"TSimpleHash.DigestFile", false,
       [&sha1](const String& input, const TOnEncDecProgress& progress) {
         TSimpleHash hash;
         hash.SetHashAlgorithm(sha1.get());
         hash.SetOnProgress(progress);
         hash.DigestFile(input);
         return hashtest::DigestOf(hash);
       },
       [](const TBytes& input) { return hashtest::OracleSha1(input); }},
  };
  struct TKind {
    const char* Name;
    // Makes the input from the bytes it is to give, and leaves in Bytes what it gives; answers its
    // name.
    std::function<String(TBytes& Bytes)> Make;
    // Nothing when every byte goes through.
    std::optional<std::u16string> Error;
  };
  std::optional<pid_t> writer;
  TBytes rest;
  const TKind kinds[] = {
      {"a regular file",
       [this](TBytes& bytes) {
         Put("in.bin", bytes);
         return PathOf("in.bin");
       },
       std::nullopt},
      {"an empty file",
       [this](TBytes& bytes) {
         bytes.clear();
         Put("in.bin", bytes);
         return PathOf("in.bin");
       },
       std::nullopt},
      {"a named pipe fed by a writer",
       [&](TBytes& bytes) {
         EXPECT_EQ(::mkfifo(Path("in.fifo").c_str(), 0600), 0);
         writer = StartPipeWriter(Path("in.fifo"), bytes);
         return PathOf("in.fifo");
       },
       std::nullopt},
      {"a read that fails", [](TBytes&) { return String(u"/proc/self/mem"); },
       u"Stream read error"},
      {"a file that grows while it is read",
       [&](TBytes& bytes) {
         Put("in.bin", TBytes(bytes.begin(), bytes.begin() + kGrownFrom));
         rest.assign(bytes.begin() + kGrownFrom, bytes.end());
         return PathOf("in.bin");
       },
       std::nullopt},
      {"a folder",
       [this](TBytes&) {
         std::filesystem::create_directories(Path("in"));
         return PathOf("in");
       },
       u"Cannot open file \"" + PathOf("in") + u"\". Is a directory"},
  };
  for (const TFileOperation& operation : operations) {
    for (const TKind& kind : kinds) {
      SCOPED_TRACE(std::string(operation.Name) + ", " + kind.Name);
      FreshFolder();
      writer.reset();
      rest.clear();
      TBytes bytes = operation.Deciphers ? Cipher : Plain;
      const String input = kind.Make(bytes);
      const auto grow = [&] { Put("in.bin", rest); };
      TBytes result;
      const std::u16string message =
          MessageOf([&] { result = operation.Run(input, ActOnFirstReport(grow)); });
      if (writer) {
        // A writer that still waits, for a reader that never came or went away, is stopped.
        ::kill(*writer, SIGKILL);
        const int status = WaitForChild(*writer);
        EXPECT_TRUE(ExitedCleanly(status))
            << (WIFSIGNALED(status)
                    ? "the writer was killed by signal " + std::to_string(WTERMSIG(status))
                    : "the writer failed");
      }
      if (kind.Error) {
        EXPECT_EQ(message, *kind.Error);
      } else {
        EXPECT_EQ(message, u"");
        EXPECT_EQ(result, operation.Expected(bytes)) << "of " << bytes.size() << " bytes";
      }
    }
  }
}

}  // namespace
