// The streams a codec reads and writes are the caller's, and may call anything while the codec
// waits for them, its own Reset, Burn or destruction too; and a progress handler may run a call of
// the running message that fails. Either way the call that was waiting raises instead of going on
// with what it held.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "CodecTestDoubles.h"
#include "cipher/cryptography/uVessa_Base64Converter.h"
#include "cipher/cryptography/uVessa_Codec.h"
#include "cipher/cryptography/uVessa_CryptographicLibrary.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"

namespace {

using codectest::ActOnFirstReport;
using codectest::kDirections;
using codectest::MessageOf;
using codectest::Pattern;
using codectest::SelectPayload;
using codectest::TCipherLog;
using codectest::TDirection;
using codectest::TTestStreamCipher;

// Runs its action once, at the first call of the kind At names, before the call itself.
class TActingStream final : public TBytesStream {
 public:
  enum class TAt { Transfer, Size, Seek };

  using TBytesStream::TBytesStream;
  int32_t Read(void* Buffer, int32_t Count) override {
    Act(TAt::Transfer);
    return TBytesStream::Read(Buffer, Count);
  }
  int32_t Write(const void* Buffer, int32_t Count) override {
    Act(TAt::Transfer);
    return TBytesStream::Write(Buffer, Count);
  }
  int64_t Size() override {
    Act(TAt::Size);
    return TBytesStream::Size();
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    Act(TAt::Seek);
    return TBytesStream::Seek(Offset, Origin);
  }

  std::function<void()> Action;
  TAt At = TAt::Transfer;

 private:
  void Act(TAt Call) {
    if (Call != At) {
      return;
    }
    if (const std::function<void()> action = std::exchange(Action, nullptr)) {
      action();
    }
  }
};

// What a stream may do to its codec while the codec waits for it, and how the error of the waiting
// call then ends, after the call and the stream that it names ("TSimpleCodec.Output - The output
// stream").
struct TAction {
  const char* Name;
  std::function<void(std::unique_ptr<TCodec>&)> Act;
  const char16_t* Ending;
};
constexpr const char16_t* kEnded = u" ended the operation.";
const TAction kActions[] = {
    {"Reset", [](auto& codec) { codec->Reset(); }, kEnded},
    {"Burn", [](auto& codec) { codec->Burn(); }, kEnded},
    {"a new key", [](auto& codec) { codec->SetPassword(u"another password"); }, kEnded},
    {"a change of the registry",
     [](auto& codec) {
       const IntfPtr<IStreamCipher> cipher(new TBase64Converter);
       codec->CryptoLibrary()->RegisterStreamCipher(cipher.get());
     },
     kEnded},
    {"the codec destroyed", [](auto& codec) { codec.reset(); }, u" destroyed the codec."},
};

constexpr const char16_t* kOutputWaits = u"TSimpleCodec.Output - The output stream";

class CodecStreamActions : public ::testing::Test {
 protected:
  CodecStreamActions() {
    SelectPayload(*Codec, new TCryptographicLibrary(Codec.get()));
    SelectPayload(Reference, new TCryptographicLibrary(&Reference));
  }

  // The codec that survived what was done to it still runs whole messages.
  void ExpectWholeMessagesAfterReset() {
    if (!Codec) {
      return;
    }
    Codec->SetOnProgress(nullptr);
    Codec->Reset();
    const String text = u"after the stream acted";
    String line;
    String back;
    EXPECT_EQ(MessageOf([&] {
                Codec->EncryptString(text, line, TEncoding::UTF8());
                Codec->DecryptString(back, line, TEncoding::UTF8());
              }),
              u"");
    EXPECT_EQ(back, text);
  }

  // What the memory message of the direction takes in.
  TBytes InputOf(const TDirection& Direction, size_t Count) {
    const TBytes plain = Pattern(Count);
    if (Direction.Encrypting) {
      return plain;
    }
    TBytesStream source(plain);
    TBytesStream cipher;
    Reference.EncryptStream(&source, &cipher);
    return cipher.Bytes();
  }

  std::unique_ptr<TCodec> Codec = std::make_unique<TCodec>(nullptr);
  TCodec Reference{nullptr};
};

// The ciphertext stream of an encryption, the plaintext stream of a decryption and the source of
// a stream operation act on the codec at their first transfer; the source also at the size that
// the component and the engine take of it before the message begins, or at its rewind. The
// message is short, so no progress report comes between the stream's action and the end of the
// call.
TEST_F(CodecStreamActions, AStreamThatActsOnItsCodecEndsTheWaitingCall) {
  using TAt = TActingStream::TAt;
  struct TPlace {
    const char* Name;
    TAt At;
    // The call and the stream that the waiting call's error names.
    const char16_t* Waiting;
    // Runs the call with the acting stream in its place.
    std::function<void(TActingStream&)> Run;
  };
  const auto message = [this](const TDirection& direction) {
    return [this, &direction](TActingStream& output) {
      const TBytes input = InputOf(direction, 100);
      (*Codec.*direction.Begin)(&output);
      (*Codec.*direction.Data)(input.data(), static_cast<int32_t>(input.size()));
    };
  };
  const auto encryptStream = [this](TActingStream& source) {
    TBytesStream cipher;
    Codec->EncryptStream(&source, &cipher);
  };
  constexpr const char16_t* kEncryptStreamWaits = u"TSimpleCodec.EncryptStream - The source stream";
  const TPlace places[] = {
      {"the ciphertext stream of EncryptMemory", TAt::Transfer, kOutputWaits,
       message(kDirections[0])},
      {"the plaintext stream of DecryptMemory", TAt::Transfer, kOutputWaits,
       message(kDirections[1])},
      {"the source of EncryptStream", TAt::Transfer, kEncryptStreamWaits, encryptStream},
      {"the source of EncryptStream, at its size", TAt::Size, kEncryptStreamWaits, encryptStream},
      {"the source of DecryptStream, at its size", TAt::Size,
       u"TSimpleCodec.DecryptStream - The source stream",
       [this](TActingStream& source) {
         TBytesStream plain;
         Codec->DecryptStream(&plain, &source);
       }},
      {"the source of the engine's own EncryptStream, at its size", TAt::Size, kEncryptStreamWaits,
       [this](TActingStream& source) {
         // A plain pointer: a reference held to the end of the call would release the engine that
         // the action may have destroyed with its component.
         ICodec* const engine = Codec->GetCodecIntf().get();
         TBytesStream cipher;
         engine->EncryptStream(&source, &cipher);
       }},
      // A memory stream knows its size without seeking, so its first seek is the rewind.
      {"the source of EncryptStream, at its rewind", TAt::Seek, kEncryptStreamWaits, encryptStream},
  };
  for (const TPlace& place : places) {
    for (const TAction& action : kActions) {
      SCOPED_TRACE(std::string(place.Name) + ", " + action.Name);
      Codec = std::make_unique<TCodec>(nullptr);
      SelectPayload(*Codec, new TCryptographicLibrary(Codec.get()));
      TActingStream stream(Pattern(100));
      stream.At = place.At;
      stream.Action = [&] { action.Act(Codec); };
      EXPECT_EQ(MessageOf([&] { place.Run(stream); }),
                place.Waiting + std::u16string(action.Ending));
      ExpectWholeMessagesAfterReset();
    }
  }
}

// End writes the last bytes of the message; an output that acts on its codec there ends the End
// call with an error that names it, as at any other write, and the codec still runs whole
// messages.
TEST_F(CodecStreamActions, AnOutputThatActsOnItsCodecAtTheLastBytesEndsTheEndCall) {
  for (const TDirection& direction : kDirections) {
    for (const TAction& action : kActions) {
      SCOPED_TRACE(std::string(direction.Name) + ", " + action.Name);
      Codec = std::make_unique<TCodec>(nullptr);
      SelectPayload(*Codec, new TCryptographicLibrary(Codec.get()));
      const TBytes input = InputOf(direction, 100);
      TActingStream output;
      (*Codec.*direction.Begin)(&output);
      (*Codec.*direction.Data)(input.data(), static_cast<int32_t>(input.size()));
      const int64_t written = output.Size();
      output.Action = [&] { action.Act(Codec); };
      const std::u16string error = MessageOf([&] { (*Codec.*direction.End)(); });
      EXPECT_GT(output.Size(), written) << "End wrote nothing";
      EXPECT_EQ(error, Codec ? u"TSimpleCodec.Output - The output stream ended the operation."
                             : u"TSimpleCodec.Output - The output stream destroyed the codec.");
      ExpectWholeMessagesAfterReset();
    }
  }
}

// A salted cipher of the caller's own whose encryptor and decryptor write each piece as they take
// it: the first write of an encryption comes while the salt is enciphered, and that of a
// decryption behind the filter that drops the salt. An output that acts on its codec there ends
// the data call as anywhere else.
TEST_F(CodecStreamActions, ASaltedCipherStopsAtTheOutputThatActsOnItsCodec) {
  TCipherLog log;
  for (const TDirection& direction : kDirections) {
    for (const TAction& action : kActions) {
      SCOPED_TRACE(std::string(direction.Name) + ", " + action.Name);
      Codec = std::make_unique<TCodec>(nullptr);
      auto* const lib = new TCryptographicLibrary(Codec.get());
      const IntfPtr<TTestStreamCipher> cipher(new TTestStreamCipher(log, {}, 16));
      cipher->WritesAtOnce = true;
      lib->RegisterStreamCipher(cipher.get());
      Codec->SetCryptoLibrary(lib);
      Codec->SetStreamCipherId(u"test.Cipher");
      Codec->SetPassword(u"password");
      const TBytes input = Pattern(100);
      TActingStream output;
      output.Action = [&] { action.Act(Codec); };
      (*Codec.*direction.Begin)(&output);
      const std::u16string error = MessageOf(
          [&] { (*Codec.*direction.Data)(input.data(), static_cast<int32_t>(input.size())); });
      EXPECT_FALSE(output.Action) << "the output took no bytes";
      EXPECT_EQ(error, Codec ? u"TSimpleCodec.Output - The output stream ended the operation."
                             : u"TSimpleCodec.Output - The output stream destroyed the codec.");
      ExpectWholeMessagesAfterReset();
    }
  }
}

// The handler feeds the running message more data at a report between two chunks of a data call,
// the output fails there, and the handler carries on without that error: the message has failed
// and let its encryptor or decryptor go, and the rest of the waiting call must not go on with it.
TEST_F(CodecStreamActions, AMessageThatFailsInsideTheHandlerEndsTheCallThatReported) {
  for (const TDirection& direction : kDirections) {
    SCOPED_TRACE(direction.Name);
    const TBytes input = InputOf(direction, 3000);
    TActingStream output;
    Codec->SetOnProgress(ActOnFirstReport([&] {
      output.Action = [] { throw EWriteError(String(kSWriteError)); };
      EXPECT_EQ(MessageOf([&] { (*Codec.*direction.Data)(input.data(), 100); }),
                u"Stream write error");
    }));
    (*Codec.*direction.Begin)(&output);
    EXPECT_NE(MessageOf([&] {
                (*Codec.*direction.Data)(input.data(), static_cast<int32_t>(input.size()));
              }),
              u"");
    const std::u16string end = direction.Encrypting ? u"End_EncryptMemory" : u"End_DecryptMemory";
    EXPECT_EQ(MessageOf([&] { (*Codec.*direction.End)(); }),
              u"TSimpleCodec." + end + u" - The message ended with an error; Reset is needed.");
    ExpectWholeMessagesAfterReset();
  }
}

}  // namespace
