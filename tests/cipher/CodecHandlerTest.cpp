// A codec's own handlers acting on it while it runs one of its operations: at the first report,
// in the middle of a message, and at the last one, after the message is whole.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CodecOperations.h"
#include "CodecTestDoubles.h"
#include "cipher/cryptography/uVessa_Base64Converter.h"
#include "cipher/cryptography/uVessa_Codec.h"
#include "cipher/cryptography/uVessa_CryptographicLibrary.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"

namespace {

using codectest::ActOnReport;
using codectest::MessageOf;
using codectest::Pattern;
using codectest::SelectPayload;
using codectest::TOperation;
using codectest::TOperationRig;

constexpr const char16_t* kDestroyed =
    u"TSimpleCodec.NotifyProgress - The progress handler destroyed the codec.";

// A codec on the heap that a handler may destroy: either it owns its registry, or the registry
// owns it and destroying the registry takes the codec with it.
class THeapCodec {
 public:
  explicit THeapCodec(bool OwnedByRegistry) {
    if (OwnedByRegistry) {
      auto* const lib = new TCryptographicLibrary(nullptr);
      FRoot = lib;
      FCodec = new TCodec(lib);
      SelectPayload(*FCodec, lib);
    } else {
      FCodec = new TCodec(nullptr);
      FRoot = FCodec;
      SelectPayload(*FCodec, new TCryptographicLibrary(FCodec));
    }
  }
  THeapCodec(const THeapCodec&) = delete;
  THeapCodec& operator=(const THeapCodec&) = delete;
  ~THeapCodec() { Destroy(); }

  TCodec& Codec() { return *FCodec; }
  void Destroy() {
    delete FRoot;
    FRoot = nullptr;
    FCodec = nullptr;
  }
  bool Destroyed() const { return FRoot == nullptr; }

 private:
  TComponent* FRoot = nullptr;
  TCodec* FCodec = nullptr;
};

class CodecHandlers : public ::testing::Test {
 protected:
  std::vector<TOperation> Operations() { return Rig.Operations(); }
  int ReportsOf(const TOperation& operation) { return Rig.ReportsOf(operation); }

  TOperationRig Rig{"codec-handlers"};
  const TBytes& Plain = Rig.Plain;
};

// The operation learns, once the handler returns, that its codec is gone, and leaves with an error
// without reading or writing what was freed.
TEST_F(CodecHandlers, AHandlerThatDestroysItsCodecEndsTheOperation) {
  for (const TOperation& operation : Operations()) {
    const int last = ReportsOf(operation);
    ASSERT_GT(last, 1) << operation.Name;
    for (const bool byRegistry : {true, false}) {
      for (const int report : {1, last}) {
        SCOPED_TRACE(std::string(operation.Name) +
                     (byRegistry ? ", the owning registry destroyed" : ", the codec deleted") +
                     " at report " + std::to_string(report));
        THeapCodec heap(byRegistry);
        heap.Codec().SetOnProgress(ActOnReport(report, [&] { heap.Destroy(); }));
        EXPECT_EQ(MessageOf([&] { operation.Run(heap.Codec()); }), kDestroyed);
        EXPECT_TRUE(heap.Destroyed());
      }
    }
  }
}

// Every other action a handler may take on its codec, at the first report (in the middle of the
// message) and at the last one (after the message is whole), in every operation. The message
// stands or the operation raises, never anything in between, and the codec works again once its
// owner burns it and selects again.
TEST_F(CodecHandlers, EveryActionAtTheFirstAndTheLastReportOfEveryOperation) {
  struct TAction {
    const char* Name;
    std::function<void(THeapCodec&, TStream& Scratch, TCryptographicLibrary& Other)> Act;
    // At the first report every action makes the operation raise; at the last one the message
    // stands unless the codec refuses the action.
    bool StandsAtLast;
  };
  const TAction actions[] = {
      {"engine Burn(True)", [](auto& h, auto&, auto&) { h.Codec().GetCodecIntf()->Burn(true); },
       true},
      {"engine Burn(False)", [](auto& h, auto&, auto&) { h.Codec().GetCodecIntf()->Burn(false); },
       true},
      {"Burn", [](auto& h, auto&, auto&) { h.Codec().Burn(); }, true},
      {"Reset", [](auto& h, auto&, auto&) { h.Codec().Reset(); }, true},
      {"Init", [](auto& h, auto&, auto&) { h.Codec().SetPassword(u"other"); }, true},
      {"a new Begin",
       [](auto& h, auto& scratch, auto&) { h.Codec().Begin_EncryptMemory(&scratch); }, false},
      {"Reset and a new Begin",
       [](auto& h, auto& scratch, auto&) {
         h.Codec().Reset();
         h.Codec().Begin_DecryptMemory(&scratch);
       },
       true},
      {"the End of the running message",
       [](auto& h, auto&, auto&) {
         if (h.Codec().Mode() == cmEncrypting) {
           h.Codec().End_EncryptMemory();
         } else {
           h.Codec().End_DecryptMemory();
         }
       },
       true},
      {"Reset and a whole operation",
       [](auto& h, auto&, auto&) {
         h.Codec().Reset();
         String line;
         h.Codec().EncryptString(u"nested", line, TEncoding::UTF8());
       },
       true},
      {"an algorithm registered",
       [](auto& h, auto&, auto&) {
         const IntfPtr<IStreamCipher> cipher(new TBase64Converter);
         h.Codec().CryptoLibrary()->RegisterStreamCipher(cipher.get());
       },
       true},
      {"SetProgId of the custom cipher",
       [](auto& h, auto&, auto&) {
         h.Codec().CryptoLibrary()->CustomCipher()->SetProgId(u"my.custom");
       },
       true},
      {"the registry destroyed", [](auto& h, auto&, auto&) { delete h.Codec().CryptoLibrary(); },
       true},
      {"SetCryptoLibrary", [](auto& h, auto&, auto& other) { h.Codec().SetCryptoLibrary(&other); },
       false},
      {"SetBlockCipherId",
       [](auto& h, auto&, auto&) { h.Codec().SetBlockCipherId(u"native.AES-128"); }, false},
  };
  for (const TOperation& operation : Operations()) {
    const int last = ReportsOf(operation);
    for (const TAction& action : actions) {
      for (const int report : {1, last}) {
        SCOPED_TRACE(std::string(operation.Name) + ", " + action.Name + " at report " +
                     std::to_string(report));
        TCryptographicLibrary other(nullptr);
        TMemoryStream scratch;
        THeapCodec heap(false);
        heap.Codec().SetOnProgress(ActOnReport(report, [&] { action.Act(heap, scratch, other); }));
        TBytes result;
        const std::u16string message = MessageOf([&] { result = operation.Run(heap.Codec()); });
        if (report == last && action.StandsAtLast) {
          EXPECT_EQ(message, u"");
          EXPECT_EQ(result, Plain);
        } else {
          EXPECT_NE(message, u"");
        }
        TCodec& codec = heap.Codec();
        codec.SetOnProgress(nullptr);
        codec.Burn();
        SelectPayload(codec, codec.CryptoLibrary() != nullptr ? codec.CryptoLibrary()
                                                              : new TCryptographicLibrary(&codec));
        EXPECT_EQ(operation.Run(codec), Plain);
      }
    }
  }
}

// At the last report the message is whole: its last bytes are written and its encryptor or
// decryptor has ended. Data that a handler hands the message there belongs to no message, so it
// must be refused, and the operation must give the whole message or raise, not one with bytes of
// another after it.
TEST_F(CodecHandlers, ADataCallOfTheRunningMessageAtTheLastReportIsRefused) {
  const TBytes stray = Pattern(100, 7);
  for (const TOperation& operation : Operations()) {
    SCOPED_TRACE(operation.Name);
    const int last = ReportsOf(operation);
    THeapCodec heap(false);
    TCodec& codec = heap.Codec();
    std::u16string refusal = u"no data call made";
    codec.SetOnProgress(ActOnReport(last, [&] {
      refusal = MessageOf([&] {
        if (codec.Mode() == cmEncrypting) {
          codec.EncryptMemory(stray.data(), static_cast<int32_t>(stray.size()));
        } else {
          codec.DecryptMemory(stray.data(), static_cast<int32_t>(stray.size()));
        }
      });
    }));
    TBytes result;
    const std::u16string message = MessageOf([&] { result = operation.Run(codec); });
    EXPECT_NE(refusal, u"") << "the data call was taken after the message was whole";
    if (message.empty()) {
      EXPECT_EQ(result, Plain) << "the output deciphers to " << result.size() << " bytes";
    }
  }
}

// A handler that ends the operation at a report and answers False there has stopped an operation
// that no longer runs: its answer counts for nothing. The codec is left as the ending left it, not
// aborted, so data that strays in afterwards is refused as after any Reset instead of being
// swallowed without a word.
TEST_F(CodecHandlers, AnAnswerOfFalseFromAHandlerThatEndedTheOperationAbortsNothing) {
  constexpr const char16_t* kEncryptRefused = u"TSimpleCodec.EncryptMemory - Wrong mode.";
  constexpr const char16_t* kDecryptRefused = u"TSimpleCodec.DecryptMemory - Wrong mode.";
  struct TAction {
    const char* Name;
    std::function<void(TCodec&, TStream& Scratch)> Act;
    // What a stray data call of each direction then gives: its refusal, or "" when the codec
    // takes it for a message the handler began.
    const char16_t* StrayEncrypt;
    const char16_t* StrayDecrypt;
  };
  const TAction actions[] = {
      {"engine Burn(True)", [](auto& c, auto&) { c.GetCodecIntf()->Burn(true); }, kEncryptRefused,
       kDecryptRefused},
      {"engine Burn(False)", [](auto& c, auto&) { c.GetCodecIntf()->Burn(false); }, kEncryptRefused,
       kDecryptRefused},
      {"Burn", [](auto& c, auto&) { c.Burn(); }, kEncryptRefused, kDecryptRefused},
      {"Reset", [](auto& c, auto&) { c.Reset(); }, kEncryptRefused, kDecryptRefused},
      {"a new key", [](auto& c, auto&) { c.SetPassword(u"other"); }, kEncryptRefused,
       kDecryptRefused},
      {"Reset and a whole operation",
       [](auto& c, auto&) {
         c.Reset();
         String line;
         c.EncryptString(u"nested", line, TEncoding::UTF8());
       },
       kEncryptRefused, kDecryptRefused},
      {"Reset and a new decryption",
       [](auto& c, auto& scratch) {
         c.Reset();
         c.Begin_DecryptMemory(&scratch);
       },
       kEncryptRefused, u""},
  };
  const TBytes stray = Pattern(16);
  for (const TOperation& operation : Operations()) {
    for (const TAction& action : actions) {
      SCOPED_TRACE(std::string(operation.Name) + ", " + action.Name);
      TMemoryStream scratch;
      THeapCodec heap(false);
      TCodec& codec = heap.Codec();
      codec.SetOnProgress(ActOnReport(
          1, [&] { action.Act(codec, scratch); }, false));
      const std::u16string message = MessageOf([&] { operation.Run(codec); });
      EXPECT_TRUE(message.ends_with(u" - The progress handler ended the operation."))
          << ToUtf8(message);
      EXPECT_FALSE(codec.GetAborted());
      codec.SetOnProgress(nullptr);
      EXPECT_EQ(MessageOf([&] { codec.EncryptMemory(stray.data(), 16); }), action.StrayEncrypt);
      EXPECT_EQ(MessageOf([&] { codec.DecryptMemory(stray.data(), 16); }), action.StrayDecrypt);
    }
  }
}

// The registry's custom cipher makes keys, encryptors and decryptors through handlers of the
// registry's own, which the codec runs while it derives its key or begins a message. Whatever such
// a handler does to the codec, the codec leaves the call with an error without touching what the
// handler freed, and never runs a message on what the handler ended or let go.
TEST(CodecCipherEvents, AnEventThatActsOnItsCodecEndsTheCall) {
  enum TEvent { evKey, evEncryptor, evDecryptor };
  struct TCall {
    const char* Name;
    TEvent Event;
    std::function<void(TCodec&)> Run;
    const char16_t* Caller;
  };
  const TCall calls[] = {
      {"a new password", evKey, [](TCodec& c) { c.SetPassword(u"other"); }, u"TSimpleCodec.Init"},
      {"EncryptString", evEncryptor,
       [](TCodec& c) {
         String line = u"kept";
         c.EncryptString(u"text", line, TEncoding::UTF8());
         EXPECT_EQ(line, u"kept");
       },
       u"TSimpleCodec.Begin_EncryptMemory"},
      {"DecryptString", evDecryptor,
       [](TCodec& c) {
         String plain = u"kept";
         c.DecryptString(plain, u"dGV4dA==", TEncoding::UTF8());
         EXPECT_EQ(plain, u"kept");
       },
       u"TSimpleCodec.Begin_DecryptMemory"},
  };
  constexpr const char16_t* kDestroyedIt = u" - The stream cipher destroyed the codec.";
  constexpr const char16_t* kEndedIt = u" - The stream cipher ended the operation.";
  struct TAction {
    const char* Name;
    bool RegistryOwnsCodec;
    std::function<void(THeapCodec&)> Act;
    const char16_t* Outcome;
    // While its key is being made the codec has none, and refuses a whole operation as usual.
    bool AtKeyToo;
  };
  const TAction actions[] = {
      {"the codec deleted", false, [](auto& h) { h.Destroy(); }, kDestroyedIt, true},
      {"the registry that owns the codec destroyed", true, [](auto& h) { h.Destroy(); },
       kDestroyedIt, true},
      {"Burn", false, [](auto& h) { h.Codec().Burn(); }, kEndedIt, true},
      {"a new key", false, [](auto& h) { h.Codec().SetPassword(u"new"); }, kEndedIt, true},
      {"an algorithm registered", false,
       [](auto& h) {
         const IntfPtr<IStreamCipher> cipher(new TBase64Converter);
         h.Codec().CryptoLibrary()->RegisterStreamCipher(cipher.get());
       },
       kEndedIt, true},
      {"a whole operation", false,
       [](auto& h) {
         String line;
         h.Codec().EncryptString(u"nested", line, TEncoding::UTF8());
       },
       kEndedIt, false},
  };
  codectest::TCipherLog log;
  const IntfPtr<IStreamCipher> maker(new codectest::TTestStreamCipher(log, {}, 16));
  for (const TCall& call : calls) {
    for (const TAction& action : actions) {
      if (call.Event == evKey && !action.AtKeyToo) {
        continue;
      }
      SCOPED_TRACE(std::string(call.Name) + ", " + action.Name);
      THeapCodec heap(action.RegistryOwnsCodec);
      TCryptographicLibrary& lib = *heap.Codec().CryptoLibrary();
      lib.CustomCipher()->SetProgId(u"my.custom");
      lib.CustomCipher()->SetFeatures({afDoesNotNeedSalt});
      lib.CustomCipher()->SetSeedByteSize(16);
      bool acting = false;
      // Acts once, at the event the call runs.
      const auto actAt = [&](TEvent event) {
        if (acting && event == call.Event) {
          acting = false;
          action.Act(heap);
        }
      };
      // Each event uses its arguments before it acts, since the action may free them, and takes
      // nothing from itself afterwards, since a registry destroyed by the action takes the event
      // with it.
      lib.SetOnCustomCipherGenerateKey([&](TCryptographicLibrary*, TStream* Seed) {
        std::unique_ptr<TSymetricKey> key = maker->GenerateKey(Seed);
        actAt(evKey);
        return key;
      });
      lib.SetOnCustomCipherStart_Encrypt(
          [&](TCryptographicLibrary*, TSymetricKey* Key, TStream* CipherText) {
            IntfPtr<IStreamEncryptor> encryptor = maker->Start_Encrypt(Key, CipherText);
            actAt(evEncryptor);
            return encryptor;
          });
      lib.SetOnCustomCipherStart_Decrypt(
          [&](TCryptographicLibrary*, TSymetricKey* Key, TStream* PlainText) {
            IntfPtr<IStreamDecryptor> decryptor = maker->Start_Decrypt(Key, PlainText);
            actAt(evDecryptor);
            return decryptor;
          });
      heap.Codec().SetStreamCipherId(u"my.custom");
      heap.Codec().SetPassword(u"password");
      ASSERT_EQ(heap.Codec().Mode(), cmIdle);

      acting = true;
      EXPECT_EQ(MessageOf([&] { call.Run(heap.Codec()); }), String(call.Caller) + action.Outcome);
      if (heap.Destroyed()) {
        continue;
      }
      TCodec& codec = heap.Codec();
      codec.Burn();
      if (codec.CryptoLibrary() == nullptr) {
        codec.SetCryptoLibrary(&lib);
      }
      String line;
      codec.EncryptString(u"again", line, TEncoding::UTF8());
      String back;
      codec.DecryptString(back, line, TEncoding::UTF8());
      EXPECT_EQ(back, u"again");
    }
  }
}

// Key pairs report their progress to the same handler, from inside the asymmetric engine.
TEST(CodecKeyPairHandler, AHandlerThatDestroysItsCodecEndsTheGeneration) {
  codectest::TAsymLog asymLog;
  const IntfPtr<IStreamCipher> engine(new codectest::TTestAsymetricEngine(asymLog));
  for (const bool byRegistry : {true, false}) {
    SCOPED_TRACE(byRegistry ? "the owning registry destroyed" : "the codec deleted");
    THeapCodec heap(byRegistry);
    heap.Codec().CryptoLibrary()->RegisterStreamCipher(engine.get());
    heap.Codec().SetStreamCipherId(u"test.Engine");
    heap.Codec().SetOnProgress(ActOnReport(1, [&] { heap.Destroy(); }));
    EXPECT_EQ(MessageOf([&] { heap.Codec().InitFromGeneratedAsymetricKeyPair(); }),
              u"TCodec.GenerateAsymetricKeyPairProgress - The progress handler destroyed the "
              u"codec.");
    EXPECT_TRUE(heap.Destroyed());
  }
}

// A handler that ends the generation it reports on (by a burn, a key of its own, or a change of
// the selection that lets the engine go) and answers False stops nothing that still runs: the
// generation leaves with an error, keeps no key pair of its own, and the codec stays as the handler
// left it, not aborted.
TEST(CodecKeyPairHandler, AHandlerThatEndsTheGenerationLeavesTheCodecAsItLeftIt) {
  struct TAction {
    const char* Name;
    std::function<void(TCodec&, std::unique_ptr<TSymetricKey>& Key, TCryptographicLibrary& Other)>
        Act;
    // The handler's key is the codec's afterwards.
    bool KeepsKey;
  };
  const TAction actions[] = {
      {"engine Burn(True)", [](auto& c, auto&, auto&) { c.GetCodecIntf()->Burn(true); }, false},
      {"Burn", [](auto& c, auto&, auto&) { c.Burn(); }, false},
      {"a key of its own", [](auto& c, auto& key, auto&) { c.InitFromKey(std::move(key)); }, true},
      {"SetCryptoLibrary", [](auto& c, auto&, auto& other) { c.SetCryptoLibrary(&other); }, false},
  };
  codectest::TAsymLog asymLog;
  const IntfPtr<IStreamCipher> engine(new codectest::TTestAsymetricEngine(asymLog));
  for (const TAction& action : actions) {
    SCOPED_TRACE(action.Name);
    TCryptographicLibrary other(nullptr);
    THeapCodec heap(false);
    TCodec& codec = heap.Codec();
    codec.CryptoLibrary()->RegisterStreamCipher(engine.get());
    codec.SetStreamCipherId(u"test.Engine");
    std::unique_ptr<TSymetricKey> key = std::make_unique<codectest::TTestKeyPair>();
    TSymetricKey* const handlersKey = key.get();
    codec.SetOnProgress(ActOnReport(
        1, [&] { action.Act(codec, key, other); }, false));
    EXPECT_EQ(MessageOf([&] { codec.InitFromGeneratedAsymetricKeyPair(); }),
              u"TSimpleCodec.InitFromGeneratedAsymetricKeyPair - The progress handler ended the "
              u"operation.");
    EXPECT_FALSE(codec.GetAborted());
    EXPECT_EQ(codec.Mode(), action.KeepsKey ? cmIdle : cmUnitialized);
    EXPECT_EQ(codec.GetCodecIntf()->GetKey(), action.KeepsKey ? handlersKey : nullptr);
  }
}

// An engine used without a component takes the reports itself, and its handler may destroy it.
TEST(CodecKeyPairHandler, AnEngineHandlerThatDestroysItsEngineEndsTheGeneration) {
  codectest::TAsymLog asymLog;
  auto* const engine = new TSimpleCodec;
  engine->SetStreamCipher(IntfPtr<IStreamCipher>(new codectest::TTestAsymetricEngine(asymLog)));
  engine->SetAsymGenProgressEvent([engine](TObject*, int32_t, bool&) { delete engine; });
  EXPECT_EQ(MessageOf([&] { engine->InitFromGeneratedAsymetricKeyPair(); }),
            u"TSimpleCodec.InitFromGeneratedAsymetricKeyPair - The progress handler destroyed "
            u"the codec.");
  EXPECT_EQ(asymLog.Calls, 1);
}

// The IV hook runs inside the running encryptor, which borrows the codec's key and may be held by
// the codec alone. A hook that takes that encryptor or its key away (by a burn, a new key, a change
// of the registry or the codec's destruction) leaves it nothing to go on with and no safe way back:
// the program stops. A hook that only ends the operation, or that the codec refuses, makes the
// operation raise.
TEST(CodecIvHookDeathTest, AHookThatTakesAwayItsEncryptorStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct TAction {
    const char* Name;
    bool RegistryOwnsCodec;
    std::function<void(THeapCodec&, TStream& Scratch, TCryptographicLibrary& Other)> Act;
    // Null when the program stops.
    const char16_t* Refusal;
  };
  const TAction actions[] = {
      {"Burn", false, [](auto& h, auto&, auto&) { h.Codec().Burn(); }, nullptr},
      {"Init", false, [](auto& h, auto&, auto&) { h.Codec().SetPassword(u"other"); }, nullptr},
      {"Reset and a new Begin", false,
       [](auto& h, auto& scratch, auto&) {
         h.Codec().Reset();
         h.Codec().Begin_EncryptMemory(&scratch);
       },
       nullptr},
      {"the registry destroyed", false,
       [](auto& h, auto&, auto&) { delete h.Codec().CryptoLibrary(); }, nullptr},
      {"the codec deleted", false, [](auto& h, auto&, auto&) { h.Destroy(); }, nullptr},
      {"the registry that owns the codec destroyed", true,
       [](auto& h, auto&, auto&) { h.Destroy(); }, nullptr},
      {"Reset", false, [](auto& h, auto&, auto&) { h.Codec().Reset(); },
       u"TSimpleCodec.OnSetIV - The IV hook ended the operation."},
      {"SetCryptoLibrary", false,
       [](auto& h, auto&, auto& other) { h.Codec().SetCryptoLibrary(&other); },
       u"TSimpleCodec.Init - Cannot set Cipher whilst enc/decrypting."},
  };
  for (const TAction& action : actions) {
    SCOPED_TRACE(action.Name);
    const auto encrypt = [&] {
      TCryptographicLibrary other(nullptr);
      TMemoryStream scratch;
      THeapCodec heap(action.RegistryOwnsCodec);
      heap.Codec().SetOnSetIV([&](TMemoryStream*) { action.Act(heap, scratch, other); });
      heap.Codec().Burn();  // the next binding takes the hook
      String line;
      return MessageOf([&] { heap.Codec().EncryptString(u"text", line, TEncoding::UTF8()); });
    };
    if (action.Refusal == nullptr) {
      EXPECT_DEATH(encrypt(), "TSimpleCodec.OnSetIV - The IV hook burned, re-keyed or destroyed");
    } else {
      EXPECT_EQ(encrypt(), action.Refusal);
    }
  }
}

}  // namespace
