/*
 * Runs each codec operation, in both directions, against a reference codec. The constructor puts a
 * 3,000-character text, its string ciphertext and its stream ciphertext into a temporary folder
 * for the running test. Each operation's Run gives the codec under test its input and returns the
 * plaintext that the codec's output deciphers to. InputFails and OutputFails are read each time a
 * Run calls Source, Sink, InputFile or WithOutput, so setting them before a Run chooses failing
 * streams or files for it.
 */
#include "CodecOperations.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "CodecTestDoubles.h"
#include "cipher/cryptography/uVessa_CryptographicLibrary.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"
#include "tests/rtl/FailingFiles.h"

namespace codectest {

namespace {

// A source read succeeds only while it ends at or before byte 2,048, so a stream operation on the
// 3,000-byte Plain fails partway through.
constexpr int64_t kReadableBytes = 2048;
constexpr int64_t kRoom = 100;

// Gives its bytes until a read would reach beyond the first kReadableBytes, then fails.
class TFailingSource final : public TBytesStream {
 public:
  using TBytesStream::TBytesStream;
  int32_t Read(void* Buffer, int32_t Count) override {
    // For example, at Position 2,000 a read of 100 would reach 2,100, so it throws before copying
    // anything, although 48 readable bytes remain.
    if (Position() + Count > kReadableBytes) {
      throw EReadError(String(kSReadError));
    }
    return TBytesStream::Read(Buffer, Count);
  }
};

// Takes kRoom bytes, then nothing more.
class TFullSink final : public TMemoryStream {
 public:
  int32_t Write(const void* Buffer, int32_t Count) override {
    // For example, at Position 60 a write of 100 stores 40 bytes and returns 40; every later write
    // returns 0.
    const int64_t room = kRoom - Position();
    return room <= 0
               ? 0
               : TMemoryStream::Write(Buffer, static_cast<int32_t>(std::min<int64_t>(Count, room)));
  }
};

TBytes Utf8(const String& Text) {
  return TEncoding::UTF8().GetBytes(Text);
}

}  // namespace

TOperationRig::TOperationRig(const std::string& Prefix) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // The name holds the process id and the test's name, so parallel test processes and separate
  // tests never share files; current_test_info is only non-null while a test runs.
  FFolder = std::filesystem::temp_directory_path() /
            (Prefix + "-" + std::to_string(::getpid()) + "-" + test->name());
  std::filesystem::create_directories(FFolder);
  // Codecs built in ReportsOf get the same selection, so Reference can decipher what they
  // encipher.
  SelectPayload(Reference, new TCryptographicLibrary(&Reference));
  // i % 26 cycles through a to z, all ASCII, so Plain is exactly 3,000 UTF-8 bytes.
  for (size_t i = 0; i < 3000; ++i) {
    Text.push_back(static_cast<char16_t>(u'a' + i % 26));
  }
  Plain = Utf8(Text);
  // Line and Cipher are made once here, and the decrypting operations read them on every run.
  Reference.EncryptString(Text, Line, TEncoding::UTF8());
  TBytesStream source(Plain);
  TBytesStream cipher;
  Reference.EncryptStream(&source, &cipher);
  Cipher = cipher.Bytes();
  // Only the inputs are written here; out.bin and back.bin are written by the file operations.
  Put("plain.bin", Plain);
  Put("cipher.bin", Cipher);
}

TOperationRig::~TOperationRig() {
  std::filesystem::remove_all(FFolder);
}

String TOperationRig::PathOf(const std::string& Name) const {
  return FromUtf8((FFolder / Name).string());
}

void TOperationRig::Put(const std::string& Name, const TBytes& Bytes) const {
  std::ofstream(FFolder / Name, std::ios::binary)
      .write(reinterpret_cast<const char*>(Bytes.data()),
             static_cast<std::streamsize>(Bytes.size()));
}

TBytes TOperationRig::Get(const std::string& Name) const {
  std::ifstream in(FFolder / Name, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

String TOperationRig::InputFile(const std::string& Name) const {
  // Its first page is not mapped, so that its first read fails with EIO.
  return InputFails ? String(u"/proc/self/mem") : PathOf(Name);
}

std::unique_ptr<TStream> TOperationRig::Source(const TBytes& Bytes) const {
  if (InputFails) {
    return std::make_unique<TFailingSource>(Bytes);
  }
  return std::make_unique<TBytesStream>(Bytes);
}

std::unique_ptr<TMemoryStream> TOperationRig::Sink() const {
  if (OutputFails) {
    return std::make_unique<TFullSink>();
  }
  return std::make_unique<TMemoryStream>();
}

TBytes TOperationRig::Message(TCodec& Codec, const TDirection& Direction,
                              const TBytes& Input) const {
  return RunMessage(Codec, Direction, Input, Sink());
}

// full is destroyed when this returns, so the output limit covers only Operation.
void TOperationRig::WithOutput(const std::function<void()>& Operation) const {
  std::optional<TFailingFiles> full;
  if (OutputFails) {
    full.emplace().FillAfter(kRoom);
  }
  Operation();
}

std::vector<TOperation> TOperationRig::Operations() {
  return {
      {"EncryptString", TOperationKind::String, true, u"EncryptMemory",
       [this](TCodec& c) {
         String line;
         c.EncryptString(Text, line, TEncoding::UTF8());
         String back;
         Reference.DecryptString(back, line, TEncoding::UTF8());
         return Utf8(back);
       }},
      {"DecryptString", TOperationKind::String, false, u"DecryptMemory",
       [this](TCodec& c) {
         String back;
         c.DecryptString(back, Line, TEncoding::UTF8());
         return Utf8(back);
       }},
      {"EncryptStream", TOperationKind::Stream, true, u"EncryptStream",
       [this](TCodec& c) {
         const std::unique_ptr<TStream> source = Source(Plain);
         const std::unique_ptr<TMemoryStream> cipher = Sink();
         c.EncryptStream(source.get(), cipher.get());
         TBytesStream back;
         Reference.DecryptStream(&back, cipher.get());
         return back.Bytes();
       }},
      {"DecryptStream", TOperationKind::Stream, false, u"DecryptStream",
       [this](TCodec& c) {
         const std::unique_ptr<TStream> cipher = Source(Cipher);
         const std::unique_ptr<TMemoryStream> back = Sink();
         c.DecryptStream(back.get(), cipher.get());
         return ContentOf(*back);
       }},
      {"EncryptFile", TOperationKind::File, true, u"EncryptStream",
       [this](TCodec& c) {
         WithOutput([&] { c.EncryptFile(InputFile("plain.bin"), PathOf("out.bin")); });
         // Reference deciphers the codec's output into back.bin, so Run returns plaintext as every
         // other operation does.
         Reference.DecryptFile(PathOf("back.bin"), PathOf("out.bin"));
         return Get("back.bin");
       }},
      {"DecryptFile", TOperationKind::File, false, u"DecryptStream",
       [this](TCodec& c) {
         WithOutput([&] { c.DecryptFile(PathOf("back.bin"), InputFile("cipher.bin")); });
         return Get("back.bin");
       }},
      {"memory, encrypting", TOperationKind::Memory, true, u"EncryptMemory",
       [this](TCodec& c) {
         // The codec's message goes through Message and so through Sink, where OutputFails
         // applies; Reference then deciphers those bytes with RunMessage's own output.
         return RunMessage(Reference, kDirections[1], Message(c, kDirections[0], Plain));
       }},
      {"memory, decrypting", TOperationKind::Memory, false, u"DecryptMemory",
       [this](TCodec& c) { return Message(c, kDirections[1], Cipher); }},
  };
}

int TOperationRig::ReportsOf(const TOperation& Operation) {
  TCodec codec(nullptr);
  SelectPayload(codec, new TCryptographicLibrary(&codec));
  int reports = 0;
  // The handler counts each report, and its result is always true.
  codec.SetOnProgress([&](TObject*, int64_t) { return ++reports > 0; });
  // EXPECT_EQ lets a wrong plaintext fail the test while still returning the count.
  EXPECT_EQ(Operation.Run(codec), Plain) << Operation.Name;
  return reports;
}

}  // namespace codectest
