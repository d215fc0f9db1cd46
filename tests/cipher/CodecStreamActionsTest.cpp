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

// One data call of the message of the direction.
void DataCall(TCodec& Codec, const TDirection& Direction) {
  const TBytes data = Pattern(16, 99);
  (Codec.*Direction.Data)(data.data(), static_cast<int32_t>(data.size()));
}

// What a stream may do to its codec while the codec waits for it, and how the error of the waiting
// call then ends, after the call and the stream that it names ("TSimpleCodec.Output - The output
// stream"); without an ending, the waiting call raises the error of the action's own call.
struct TAction {
  const char* Name;
  // Direction is that of the message the stream belongs to.
  std::function<void(std::unique_ptr<TCodec>&, const TDirection& Direction)> Act;
  const char16_t* Ending;
};
constexpr const char16_t* kEnded = u" ended the operation.";
const TAction kActions[] = {
    {"Reset", [](auto& codec, auto&) { codec->Reset(); }, kEnded},
    {"Burn", [](auto& codec, auto&) { codec->Burn(); }, kEnded},
    {"a new key", [](auto& codec, auto&) { codec->SetPassword(u"another password"); }, kEnded},
    {"a change of the registry",
     [](auto& codec, auto&) {
       const IntfPtr<IStreamCipher> cipher(new TBase64Converter);
       codec->CryptoLibrary()->RegisterStreamCipher(cipher.get());
     },
     kEnded},
    {"the codec destroyed", [](auto& codec, auto&) { codec.reset(); }, u" destroyed the codec."},
    {"a data call on the same message",
     [](auto& codec, const TDirection& direction) { DataCall(*codec, direction); }, nullptr},
};

constexpr const char16_t* kOutputWaits = u"TSimpleCodec.Output - The output stream";

std::u16string DataCallName(const TDirection& Direction) {
  return Direction.Encrypting ? u"EncryptMemory" : u"DecryptMemory";
}

// How the refusal of a data call or End of a message ends, from inside a call of the codec to one
// of the message's streams.
constexpr const char16_t* kWaitsForAStream = u" - The message is waiting for one of its streams.";

std::u16string RefusedInside(const TDirection& Direction) {
  return u"TSimpleCodec." + DataCallName(Direction) + kWaitsForAStream;
}

// What it gets before the message begins.
std::u16string RefusedBefore(const TDirection& Direction) {
  return u"TSimpleCodec." + DataCallName(Direction) + u" - Wrong mode.";
}

// The error of the call that waited for the stream, given Refusal, what the data call gets there.
std::u16string ErrorAfter(const TAction& Action, const std::u16string& Waiting,
                          const std::u16string& Refusal) {
  return Action.Ending != nullptr ? Waiting + Action.Ending : Refusal;
}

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

  // The plaintext of what a message of the direction gave.
  TBytes PlainOf(const TDirection& Direction, const TBytes& Output) {
    if (!Direction.Encrypting) {
      return Output;
    }
    TBytesStream cipher(Output);
    TBytesStream plain;
    Reference.DecryptStream(&plain, &cipher);
    return plain.Bytes();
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
    const TDirection& Direction;
    TAt At;
    // The call and the stream that the waiting call's error names.
    const char16_t* Waiting;
    // The message has begun when the stream acts.
    bool Begun;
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
  const TDirection& encrypting = kDirections[0];
  const TDirection& decrypting = kDirections[1];
  const TPlace places[] = {
      {"the ciphertext stream of EncryptMemory", encrypting, TAt::Transfer, kOutputWaits, true,
       message(encrypting)},
      {"the plaintext stream of DecryptMemory", decrypting, TAt::Transfer, kOutputWaits, true,
       message(decrypting)},
      {"the source of EncryptStream", encrypting, TAt::Transfer, kEncryptStreamWaits, true,
       encryptStream},
      {"the source of EncryptStream, at its size", encrypting, TAt::Size, kEncryptStreamWaits,
       false, encryptStream},
      {"the source of DecryptStream, at its size", decrypting, TAt::Size,
       u"TSimpleCodec.DecryptStream - The source stream", false,
       [this](TActingStream& source) {
         TBytesStream plain;
         Codec->DecryptStream(&plain, &source);
       }},
      {"the source of the engine's own EncryptStream, at its size", encrypting, TAt::Size,
       kEncryptStreamWaits, false,
       [this](TActingStream& source) {
         // A plain pointer: a reference held to the end of the call would release the engine that
         // the action may have destroyed with its component.
         ICodec* const engine = Codec->GetCodecIntf().get();
         TBytesStream cipher;
         engine->EncryptStream(&source, &cipher);
       }},
      // A memory stream knows its size without seeking, so its first seek is the rewind.
      {"the source of EncryptStream, at its rewind", encrypting, TAt::Seek, kEncryptStreamWaits,
       false, encryptStream},
  };
  for (const TPlace& place : places) {
    for (const TAction& action : kActions) {
      SCOPED_TRACE(std::string(place.Name) + ", " + action.Name);
      Codec = std::make_unique<TCodec>(nullptr);
      SelectPayload(*Codec, new TCryptographicLibrary(Codec.get()));
      TActingStream stream(Pattern(100));
      stream.At = place.At;
      stream.Action = [&] { action.Act(Codec, place.Direction); };
      EXPECT_EQ(MessageOf([&] { place.Run(stream); }),
                ErrorAfter(
                    action, place.Waiting,
                    place.Begun ? RefusedInside(place.Direction) : RefusedBefore(place.Direction)));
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
      output.Action = [&] { action.Act(Codec, direction); };
      const std::u16string error = MessageOf([&] { (*Codec.*direction.End)(); });
      EXPECT_FALSE(output.Action) << "End wrote nothing";
      EXPECT_EQ(error, ErrorAfter(action, kOutputWaits, RefusedInside(direction)));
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
      output.Action = [&] { action.Act(Codec, direction); };
      (*Codec.*direction.Begin)(&output);
      const std::u16string error = MessageOf(
          [&] { (*Codec.*direction.Data)(input.data(), static_cast<int32_t>(input.size())); });
      EXPECT_FALSE(output.Action) << "the output took no bytes";
      EXPECT_EQ(error, ErrorAfter(action, kOutputWaits, RefusedInside(direction)));
      ExpectWholeMessagesAfterReset();
    }
  }
}

// A stream that makes a data call of its own message, or ends it, from inside a transfer (an
// output's write in the middle of a chunk, a source's read between two) and carries on when that
// call is refused: the waiting call goes on whole, with nothing of the refused data among the
// message's bytes and nothing of its own lost or cut.
TEST_F(CodecStreamActions, ADataCallOrEndRefusedInsideATransferLeavesTheMessageWhole) {
  struct TCall {
    const char* Name;
    std::function<void(TCodec&, const TDirection&)> Make;
    std::function<std::u16string(const TDirection&)> Refusal;
  };
  const TCall calls[] = {
      {"a data call", DataCall, RefusedInside},
      {"End", [](TCodec& codec, const TDirection& direction) { (codec.*direction.End)(); },
       [](const TDirection& direction) {
         return u"TSimpleCodec.End_" + DataCallName(direction) + kWaitsForAStream;
       }},
  };
  struct TPlace {
    const char* Name;
    const TDirection& Direction;
    // Runs the message of the direction over Input with an acting stream that runs Action in its
    // place; gives what the message wrote.
    std::function<TBytes(const TBytes& Input, std::function<void()> Action)> Run;
  };
  const auto memory = [this](const TDirection& direction) {
    return [this, &direction](const TBytes& input, std::function<void()> action) {
      TActingStream output;
      output.Action = std::move(action);
      (*Codec.*direction.Begin)(&output);
      (*Codec.*direction.Data)(input.data(), static_cast<int32_t>(input.size()));
      (*Codec.*direction.End)();
      return output.Bytes();
    };
  };
  const auto stream = [this](const TDirection& direction) {
    return [this, &direction](const TBytes& input, std::function<void()> action) {
      TActingStream source(input);
      source.Action = std::move(action);
      TBytesStream output;
      if (direction.Encrypting) {
        Codec->EncryptStream(&source, &output);
      } else {
        Codec->DecryptStream(&output, &source);
      }
      return output.Bytes();
    };
  };
  const TPlace places[] = {
      {"the ciphertext stream of EncryptMemory", kDirections[0], memory(kDirections[0])},
      {"the plaintext stream of DecryptMemory", kDirections[1], memory(kDirections[1])},
      {"the source of EncryptStream", kDirections[0], stream(kDirections[0])},
      {"the source of DecryptStream", kDirections[1], stream(kDirections[1])},
  };
  for (const TPlace& place : places) {
    for (const TCall& call : calls) {
      SCOPED_TRACE(std::string(place.Name) + ", " + call.Name);
      Codec->Reset();
      const TBytes input = InputOf(place.Direction, 3000);
      std::u16string refusal;
      TBytes output;
      EXPECT_EQ(MessageOf([&] {
                  output = place.Run(input, [&] {
                    refusal = MessageOf([&] { call.Make(*Codec, place.Direction); });
                  });
                }),
                u"");
      EXPECT_EQ(refusal, call.Refusal(place.Direction));
      EXPECT_EQ(PlainOf(place.Direction, output), Pattern(3000));
    }
  }
}

// The store of a key is the caller's too, and may act on its codec while the key goes to it or
// comes from it: the codec neither hands it key bytes that the action freed nor writes a loaded key
// into a codec that the action destroyed.
TEST_F(CodecStreamActions, AKeyStoreThatActsOnItsCodecTouchesNothingItFreed) {
  TBytesStream saved;
  Reference.SaveKeyToStream(&saved);
  const TBytes key = saved.Bytes();
  ASSERT_FALSE(key.empty());
  struct TCase {
    const char* Name;
    std::function<void(std::unique_ptr<TCodec>&)> Act;
    bool Loading;
  };
  const TCase cases[] = {
      {"InitFromStream, the codec destroyed", [](auto& codec) { codec.reset(); }, true},
      {"SaveKeyToStream, Burn", [](auto& codec) { codec->Burn(); }, false},
      {"SaveKeyToStream, the codec destroyed", [](auto& codec) { codec.reset(); }, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Codec = std::make_unique<TCodec>(nullptr);
    SelectPayload(*Codec, new TCryptographicLibrary(Codec.get()));
    TActingStream store(c.Loading ? key : TBytes());
    store.Action = [&] { c.Act(Codec); };
    const std::u16string error = MessageOf([&] {
      if (c.Loading) {
        Codec->InitFromStream(&store);
      } else {
        Codec->SaveKeyToStream(&store);
      }
    });
    EXPECT_FALSE(store.Action) << "the store was not called";
    if (c.Loading) {
      EXPECT_NE(error, u"") << "the key was loaded into a destroyed codec";
    } else if (error.empty()) {
      EXPECT_EQ(store.Bytes(), key);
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
