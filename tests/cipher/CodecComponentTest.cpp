// The codec component: its binding to a registry, the password, timing and speed, form files,
// and what reaches the engine from handlers.
#include "cipher/cryptography/uVessa_Codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CodecTestDoubles.h"
#include "cipher/cryptography/uVessa_CryptographicLibrary.h"
#include "cipher/utilities/uVessa_StreamUtils.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormFile.h"

namespace {

using codectest::ActOnFirstReport;
using codectest::kDirections;
using codectest::MessageOf;
using codectest::RunMessage;
using codectest::SelectPayload;
using codectest::TCipherLog;
using codectest::TDirection;
using codectest::TTestStreamCipher;

constexpr const char16_t* kTestCipher = u"test.Cipher";
// The exact exception texts the tests compare, for an operation begun while the codec has no
// usable binding or key.
constexpr const char16_t* kWrongModeDecrypt = u"TSimpleCodec.Begin_DecryptMemory - Wrong mode.";
constexpr const char16_t* kWrongModeEncrypt = u"TSimpleCodec.Begin_EncryptMemory - Wrong mode.";

// A registry holding the stand-in cipher "test.Cipher" besides its stock list.
void RegisterTestCipher(TCryptographicLibrary& lib, TCipherLog& log) {
  // The cipher records each key seed it receives in log; the tests count those Seeds as key
  // derivations.
  const IntfPtr<IStreamCipher> cipher(new TTestStreamCipher(log, {afDoesNotNeedSalt}, 16));
  lib.RegisterStreamCipher(cipher.get());
}

// Each test starts with a codec whose own registry holds test.Cipher and whose stream cipher id is
// selected, but with no password, so the engine is unbound and the mode is cmUnitialized.
class CodecComponent : public ::testing::Test {
 protected:
  CodecComponent() {
    // Taken before anything is set up: reading it binds, and the registry setter ends that.
    Engine = Codec.GetCodecIntf();
    // The registry is created with the codec as its owner, so the fixture never deletes it.
    Lib = new TCryptographicLibrary(&Codec);
    RegisterTestCipher(*Lib, Log);
    Codec.SetCryptoLibrary(Lib);
    Codec.SetStreamCipherId(kTestCipher);
  }
  // The engine holds the looked-up algorithms.
  bool Bound() { return static_cast<bool>(Engine->GetStreamCipher()); }
  // Encrypts to a text line and decrypts it back under UTF-8; getting the input again shows both
  // directions run with one consistent key.
  String RoundTrip(const String& text) {
    String line;
    Codec.EncryptString(text, line, TEncoding::UTF8());
    String back;
    Codec.DecryptString(back, line, TEncoding::UTF8());
    return back;
  }

  // Declared before Codec so it is destroyed after it; the cipher in the codec's registry writes
  // to this log.
  TCipherLog Log;
  TCodec Codec{nullptr};
  TCryptographicLibrary* Lib;
  // Kept from construction so a test can ask, through GetStreamCipher, whether the engine
  // currently holds a bound cipher.
  IntfPtr<ICodec> Engine;
};

TEST_F(CodecComponent, SettingThePasswordBindsAndDerivesTheKey) {
  EXPECT_FALSE(Bound());
  EXPECT_EQ(Codec.Mode(), cmUnitialized);
  Codec.SetPassword(u"password");
  EXPECT_TRUE(Bound());
  EXPECT_EQ(Codec.Mode(), cmIdle);
  // Setting the password binds and derives exactly one key, seen as one seed.
  EXPECT_EQ(Log.Seeds.size(), 1u);
  EXPECT_EQ(RoundTrip(u"text"), u"text");
  // The round trip reuses that key: no second derivation.
  EXPECT_EQ(Log.Seeds.size(), 1u);
}

// Each row starts from a bound codec with a key (or, for the inactive rows, from one whose
// binding has just ended) and shows where one event leads.
TEST_F(CodecComponent, BindingTransitions) {
  // Rows with StartActive false first end the binding with ProgIdsChanged; Active, Mode and
  // NewKeys give the engine's binding, the mode and the number of key derivations after the event.
  struct TRow {
    const char* Event;
    bool StartActive;
    std::function<void(TCodec&)> Act;
    bool Active;
    TCodecMode Mode;
    size_t NewKeys;
  };
  // Reading Cipher, ChainMode or Key rebinds and derives again, while writing Cipher does not; an
  // id equal to the current one keeps the binding, but the same id in other letter case ends it,
  // as does any other id, registry or ProgIdsChanged; an empty password and Reset keep both
  // binding and key.
  const TRow rows[] = {
      {"Password", false, [](TCodec& c) { c.SetPassword(u"pw2"); }, true, cmIdle, 1},
      {"Loaded", false, [](TCodec& c) { c.Loaded(); }, true, cmIdle, 1},
      {"GetCodecIntf", false, [](TCodec& c) { c.GetCodecIntf(); }, true, cmIdle, 1},
      {"Cipher", false, [](TCodec& c) { c.Cipher(); }, true, cmIdle, 1},
      {"ChainMode", false, [](TCodec& c) { c.ChainMode(); }, true, cmIdle, 1},
      {"Key", false, [](TCodec& c) { c.Key(); }, true, cmIdle, 1},
      {"SaveKeyToStream", false,
       [](TCodec& c) {
         TMemoryStream store;
         c.SaveKeyToStream(&store);
       },
       true, cmIdle, 1},
      {"writing Cipher", false, [](TCodec& c) { c.SetCipher(u"x"); }, false, cmUnitialized, 0},
      {"same id", true, [](TCodec& c) { c.SetStreamCipherId(kTestCipher); }, true, cmIdle, 0},
      {"id in other case", true, [](TCodec& c) { c.SetStreamCipherId(u"TEST.cipher"); }, false,
       cmUnitialized, 0},
      {"block cipher id", true, [](TCodec& c) { c.SetBlockCipherId(u"native.AES-128"); }, false,
       cmUnitialized, 0},
      {"chain id", true, [](TCodec& c) { c.SetChainModeId(u"native.CBC"); }, false, cmUnitialized,
       0},
      {"no registry", true, [](TCodec& c) { c.SetCryptoLibrary(nullptr); }, false, cmUnitialized,
       0},
      {"same options", true, [](TCodec& c) { c.SetAdvancedOptions2({}); }, true, cmIdle, 0},
      {"ProgIdsChanged", true, [](TCodec& c) { c.ProgIdsChanged(); }, false, cmUnitialized, 0},
      {"Burn", true, [](TCodec& c) { c.Burn(); }, false, cmUnitialized, 0},
      {"Password again", true, [](TCodec& c) { c.SetPassword(u"pw2"); }, true, cmIdle, 1},
      {"empty Password", true, [](TCodec& c) { c.SetPassword(u""); }, true, cmIdle, 0},
      {"Reset", true, [](TCodec& c) { c.Reset(); }, true, cmIdle, 0},
  };
  // Each row gets its own log and codec so counts and state do not carry over between rows.
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Event);
    TCipherLog log;
    TCodec codec(nullptr);
    const IntfPtr<ICodec> engine = codec.GetCodecIntf();
    // Owned by the row's codec, so it goes with the codec at the end of the iteration.
    auto* lib = new TCryptographicLibrary(&codec);
    RegisterTestCipher(*lib, log);
    codec.SetCryptoLibrary(lib);
    codec.SetStreamCipherId(kTestCipher);
    codec.SetPassword(u"password");
    ASSERT_EQ(codec.Mode(), cmIdle);
    if (!row.StartActive) {
      codec.ProgIdsChanged();
      ASSERT_FALSE(engine->GetStreamCipher());
    }
    // Baseline taken after setup, so only the row's own derivations are counted.
    const size_t keys = log.Seeds.size();
    row.Act(codec);
    EXPECT_EQ(static_cast<bool>(engine->GetStreamCipher()), row.Active);
    EXPECT_EQ(codec.Mode(), row.Mode);
    EXPECT_EQ(log.Seeds.size() - keys, row.NewKeys);
  }
}

TEST_F(CodecComponent, AnIdInOtherLetterCaseFindsTheSameAlgorithmAtTheNextBinding) {
  Codec.SetPassword(u"password");
  // A differently cased id counts as a change and ends the binding.
  Codec.SetStreamCipherId(u"TEST.CIPHER");
  EXPECT_FALSE(Bound());
  // The next operation binds again and still finds test.Cipher, so the lookup ignores letter case;
  // that rebinding derives the second key.
  EXPECT_EQ(RoundTrip(u"text"), u"text");
  EXPECT_EQ(Log.Seeds.size(), 2u);
  // The stored id keeps the letters as written.
  EXPECT_EQ(Codec.StreamCipherId(), u"TEST.CIPHER");
}

TEST_F(CodecComponent, APasswordSetWhileBoundReplacesTheKeyAndAnEmptyOneKeepsIt) {
  Codec.SetPassword(u"password");
  Codec.SetPassword(u"another");
  ASSERT_EQ(Log.Seeds.size(), 2u);
  // Different passwords give different seeds.
  EXPECT_NE(Log.Seeds[0], Log.Seeds[1]);
  TMemoryStream key;
  Codec.SaveKeyToStream(&key);
  // The saved key equals the latest seed, so SaveKeyToStream writes the key derived last.
  EXPECT_EQ(codectest::ContentOf(key), Log.Seeds[1]);
  // An empty password neither derives nor ends the binding; the earlier key still serves.
  Codec.SetPassword(u"");
  EXPECT_EQ(Log.Seeds.size(), 2u);
  EXPECT_EQ(Codec.Mode(), cmIdle);
  EXPECT_EQ(RoundTrip(u"still works"), u"still works");
}

TEST_F(CodecComponent, ThePasswordAssignedToItselfStays) {
  Codec.SetPassword(u"password");
  // The getter's result passed to the setter still triggers a new derivation.
  Codec.SetPassword(Codec.Password());
  EXPECT_EQ(Codec.Password(), u"password");
  EXPECT_EQ(Log.Seeds.size(), 2u);
  // The second derivation from the same password gives the same seed, so derivation is repeatable.
  EXPECT_EQ(Log.Seeds[0], Log.Seeds[1]);
}

TEST_F(CodecComponent, WithoutPasswordOrRegistryTheFirstOperationFails) {
  String text = u"kept";
  // The fixture has registry and id but no password, so neither direction can begin; the output
  // argument is left as it was.
  EXPECT_EQ(MessageOf([&] { Codec.DecryptString(text, u"QUJD", TEncoding::UTF8()); }),
            kWrongModeDecrypt);
  EXPECT_EQ(MessageOf([&] { Codec.EncryptString(u"abc", text, TEncoding::UTF8()); }),
            kWrongModeEncrypt);
  EXPECT_EQ(text, u"kept");
  // A codec with no registry at all fails the same way.
  TCodec bare(nullptr);
  EXPECT_EQ(MessageOf([&] { bare.DecryptString(text, u"QUJD", TEncoding::UTF8()); }),
            kWrongModeDecrypt);
  // A password without a registry cannot bind, so encryption still fails.
  bare.SetPassword(u"password");
  EXPECT_EQ(MessageOf([&] { bare.EncryptString(u"abc", text, TEncoding::UTF8()); }),
            kWrongModeEncrypt);
}

TEST_F(CodecComponent, ARegistryDestroyedUnderTheCodecLeavesItUnbound) {
  TComponent owner(nullptr);
  // Owned by a separate component, so the test can delete it directly while the codec still uses
  // it.
  auto* lib = new TCryptographicLibrary(&owner);
  RegisterTestCipher(*lib, Log);
  // Replaces the fixture's registry, which stays owned by the codec.
  Codec.SetCryptoLibrary(lib);
  Codec.SetPassword(u"password");
  ASSERT_TRUE(Bound());
  delete lib;
  // The test expects the codec to clear its pointer and its binding when the registry is
  // destroyed, and further operations to fail with wrong mode.
  EXPECT_EQ(Codec.CryptoLibrary(), nullptr);
  EXPECT_FALSE(Bound());
  EXPECT_EQ(Codec.Mode(), cmUnitialized);
  String text;
  EXPECT_EQ(MessageOf([&] { Codec.EncryptString(u"abc", text, TEncoding::UTF8()); }),
            kWrongModeEncrypt);
}

// The payload's selection from a registry that neither owns the codec nor is owned by it. Each row
// lets a registry go while a message runs; the codec drops the message with its binding, and works
// again with the registry it is given, or, when only a child went, with the one it has.
TEST(CodecRegistryGone, InTheMiddleOfAMessageTheCodecLetsTheMessageGo) {
  struct TRow {
    const char* Name;
    // Lets Lib (or its Child) go while a message of Codec runs.
    std::function<void(TCodec& Codec, std::unique_ptr<TCryptographicLibrary>& Lib,
                       std::unique_ptr<TCryptographicLibrary>& Child)>
        Act;
    // True only where the codec's own registry survives, i.e. when just the child goes.
    bool KeepsRegistry;
  };
  const TRow rows[] = {
      {"after Begin_EncryptMemory",
       [](TCodec& codec, auto& lib, auto&) {
         TMemoryStream cipher;
         codec.Begin_EncryptMemory(&cipher);
         lib.reset();
       },
       false},
      {"from a progress handler",
       [](TCodec& codec, auto& lib, auto&) {
         // The handler destroys the registry at the first report; 3000 characters span more than
         // one 1024-byte report, so the message is midway and EncryptString throws with the
         // handler message while leaving the line untouched.
         codec.SetOnProgress(ActOnFirstReport([&] { lib.reset(); }));
         String line = u"kept";
         EXPECT_EQ(
             MessageOf([&] { codec.EncryptString(String(3000, u'a'), line, TEncoding::UTF8()); }),
             u"TSimpleCodec.EncryptMemory - The progress handler ended the operation.");
         EXPECT_EQ(line, u"kept");
         // Cleared because the handler refers to this row's lib, which must not be touched by
         // later operations.
         codec.SetOnProgress(nullptr);
       },
       false},
      {"a child registry after Begin_DecryptMemory",
       [](TCodec& codec, auto&, auto& child) {
         TMemoryStream plain;
         codec.Begin_DecryptMemory(&plain);
         child.reset();
       },
       true},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TCodec codec(nullptr);
    const IntfPtr<ICodec> engine = codec.GetCodecIntf();
    // Neither registry has an owner; the unique_ptrs decide when each goes.
    auto lib = std::make_unique<TCryptographicLibrary>(nullptr);
    auto child = std::make_unique<TCryptographicLibrary>(nullptr);
    child->SetParentLibrary(lib.get());
    // Taken before Act, which may reset lib.
    TCryptographicLibrary* const kept = lib.get();
    // The codec must be idle afterwards, bound and with a key.
    SelectPayload(codec, lib.get());
    ASSERT_EQ(codec.Mode(), cmIdle);

    row.Act(codec, lib, child);
    // Losing the registry clears the codec's pointer; losing only the child keeps the pointer but
    // still ends the binding and the message.
    EXPECT_EQ(codec.CryptoLibrary(), row.KeepsRegistry ? kept : nullptr);
    EXPECT_FALSE(engine->GetStreamCipher());
    EXPECT_EQ(codec.Mode(), cmUnitialized);

    if (!row.KeepsRegistry) {
      // A codec-owned registry replaces the lost one so the round trip can bind again; with only
      // the child gone, the existing registry is reused.
      codec.SetCryptoLibrary(new TCryptographicLibrary(&codec));
    }
    String line;
    // The password survived, so this operation binds again and derives a new key before running.
    codec.EncryptString(u"after", line, TEncoding::UTF8());
    String back;
    codec.DecryptString(back, line, TEncoding::UTF8());
    EXPECT_EQ(back, u"after");
  }
}

// The payload's selection from a registry that neither owns the codec nor is owned by it, with a
// child registry below it and a stand-in cipher that a change may take away again.
struct TWatchedRegistry {
  TWatchedRegistry() {
    // The child is linked and the extra cipher registered before the payload is selected, so later
    // changes to either reach an already bound codec.
    Child->SetParentLibrary(Lib.get());
    Lib->RegisterStreamCipher(Extra.get());
    SelectPayload(Codec, Lib.get());
  }

  // Declared first so it outlives Extra and every registry that holds it.
  TCipherLog Log;
  IntfPtr<IStreamCipher> Extra{new TTestStreamCipher(Log, {afDoesNotNeedSalt}, 16)};
  // Without owners, these registries are destroyed only through reset, which a change row uses to
  // trigger the event under test.
  std::unique_ptr<TCryptographicLibrary> Lib = std::make_unique<TCryptographicLibrary>(nullptr);
  std::unique_ptr<TCryptographicLibrary> Child = std::make_unique<TCryptographicLibrary>(nullptr);
  // Declared last, so it is destroyed first, before the registries it watches.
  TCodec Codec{nullptr};
};

// A change of the registry abandons the running message. What is left of that message is refused
// with the reason, instead of ending it as if it were whole with its output cut short; the output
// stays as it was, and the next message runs as usual.
TEST(CodecRegistryChange, TheRestOfAnAbandonedMessageIsRefused) {
  struct TChange {
    const char* Name;
    std::function<void(TWatchedRegistry&)> Act;
  };
  // Each change is one kind of event a registry reports to the codecs watching it: a renamed
  // custom cipher, a registration, a deregistration, or a registry destroyed.
  const TChange changes[] = {
      {"the custom cipher's id", [](auto& r) { r.Lib->CustomCipher()->SetProgId(u"my.custom"); }},
      {"an algorithm registered",
       [](auto& r) {
         const IntfPtr<IStreamCipher> cipher(new TTestStreamCipher(r.Log, {}, 16));
         r.Lib->RegisterStreamCipher(cipher.get());
       }},
      {"an algorithm deregistered", [](auto& r) { r.Lib->DeregisterStreamCipher(r.Extra.get()); }},
      {"a child registry destroyed", [](auto& r) { r.Child.reset(); }},
      {"the registry destroyed", [](auto& r) { r.Lib.reset(); }},
  };
  // Forty bytes, sent as two data calls of 20 so a change can fall between them.
  const TBytes plain = codectest::Pattern(40);
  for (const TDirection& direction : kDirections) {
    for (const TChange& change : changes) {
      // True sends the second half after the change and expects it refused; false goes straight to
      // End.
      for (const bool betweenDataCalls : {true, false}) {
        SCOPED_TRACE(std::string(direction.Name) + ", " + change.Name +
                     (betweenDataCalls ? ", between data calls" : ", just before End"));
        TWatchedRegistry r;
        // For decryption, the input is first produced by a whole encryption with the same codec,
        // before the message under test begins.
        const TBytes input =
            direction.Encrypting ? plain : RunMessage(r.Codec, kDirections[0], plain);
        TMemoryStream out;
        (r.Codec.*direction.Begin)(&out);
        (r.Codec.*direction.Data)(input.data(), 20);
        // Output after the first half, compared later to show that nothing more is written once
        // the message is abandoned.
        const TBytes before = codectest::ContentOf(out);

        change.Act(r);
        if (betweenDataCalls) {
          EXPECT_EQ(MessageOf([&] { (r.Codec.*direction.Data)(input.data() + 20, 20); }),
                    direction.DataRefusal);
        }
        EXPECT_EQ(MessageOf([&] { (r.Codec.*direction.End)(); }), direction.EndRefusal);
        EXPECT_EQ(codectest::ContentOf(out), before);

        // Only the destroyed registry leaves r.Lib empty; then the codec gets a registry of its
        // own so it can bind again.
        if (!r.Lib) {
          r.Codec.SetCryptoLibrary(new TCryptographicLibrary(&r.Codec));
        }
        // The next message runs whole; encrypted output is decrypted back, decrypted output is
        // compared directly, both against the original plain bytes.
        const TBytes again = RunMessage(r.Codec, direction, input);
        EXPECT_EQ(direction.Encrypting ? RunMessage(r.Codec, kDirections[1], again) : again, plain);
      }
    }
  }
}

TEST_F(CodecComponent, ACodecDestroyedBeforeItsRegistryLeavesIt) {
  TComponent owner(nullptr);
  // Owned by owner, so it outlives the codec in the inner scope.
  auto* lib = new TCryptographicLibrary(&owner);
  {
    TCodec codec(nullptr);
    codec.SetCryptoLibrary(lib);
    codec.SetStreamCipherId(u"native.StreamToBlock");
    codec.SetPassword(u"password");
    // Binding makes the codec one watcher of its registry.
    ASSERT_EQ(lib->WatcherCount(), 1);
  }
  // Destroying the codec removes its watch.
  EXPECT_EQ(lib->WatcherCount(), 0);
  // The registry tells no codec that is gone.
  lib->ProgIdsChanged(100);
  // Registering is another change the registry reports, again with no codec left to receive it.
  RegisterTestCipher(*lib, Log);
}

TEST_F(CodecComponent, AfterBurnTheNextOperationDerivesTheKeyAgain) {
  Codec.SetPassword(u"password");
  // Burn ends the binding and the key but keeps the password.
  Codec.Burn();
  EXPECT_EQ(Codec.Mode(), cmUnitialized);
  EXPECT_EQ(Codec.Password(), u"password");
  EXPECT_EQ(RoundTrip(u"text"), u"text");
  EXPECT_EQ(Log.Seeds.size(), 2u);
  // The next operation derives again from the kept password, giving the same seed as before.
  EXPECT_EQ(Log.Seeds[0], Log.Seeds[1]);
}

TEST_F(CodecComponent, AKeyOfItsOwnLastsUntilTheNextBinding) {
  Codec.SetPassword(u"password");
  // A key given directly replaces the derived one, as the saved key shows.
  Codec.InitFromKey(std::make_unique<codectest::TTestKey>(codectest::Pattern(16)));
  TMemoryStream key;
  Codec.SaveKeyToStream(&key);
  EXPECT_EQ(codectest::ContentOf(key), codectest::Pattern(16));
  // Ending the binding drops the given key; the rebinding derives from the password once more, the
  // second seed.
  Codec.SetStreamCipherId(u"TEST.CIPHER");
  EXPECT_EQ(RoundTrip(u"text"), u"text");
  EXPECT_EQ(Log.Seeds.size(), 2u);

  // A key read from a stream wipes the password, so the next binding has none.
  TBytesStream store(codectest::Pattern(16));
  // The key from the stream leaves the codec idle, bound and keyed.
  Codec.InitFromStream(&store);
  EXPECT_EQ(Codec.Password(), u"");
  EXPECT_EQ(Codec.Mode(), cmIdle);
  // Ends the binding (the current id is TEST.CIPHER); with no password, the rebinding yields no
  // key and decryption fails.
  Codec.SetStreamCipherId(kTestCipher);
  String text;
  EXPECT_EQ(MessageOf([&] { Codec.DecryptString(text, u"QUJD", TEncoding::UTF8()); }),
            kWrongModeDecrypt);
}

TEST_F(CodecComponent, ANewAsymmetricKeySizeDropsTheKeyButNotTheBinding) {
  Codec.SetPassword(u"password");
  // The binding survives, but the key is dropped, so encryption fails until a password is set
  // again.
  Codec.SetAsymetricKeySizeInBits(2048);
  EXPECT_EQ(Codec.AsymetricKeySizeInBits(), 2048u);
  EXPECT_TRUE(Bound());
  String text;
  EXPECT_EQ(MessageOf([&] { Codec.EncryptString(u"abc", text, TEncoding::UTF8()); }),
            kWrongModeEncrypt);
  Codec.SetPassword(u"password");
  EXPECT_EQ(RoundTrip(u"text"), u"text");

  // Ending the binding serves as well: the next operation derives the key again.
  Codec.SetAsymetricKeySizeInBits(4096);
  EXPECT_EQ(MessageOf([&] { Codec.DecryptString(text, u"QUJD", TEncoding::UTF8()); }),
            kWrongModeDecrypt);
  Codec.Burn();
  EXPECT_EQ(RoundTrip(u"text"), u"text");
}

TEST_F(CodecComponent, TheEncodingCountsAtTheNextDerivation) {
  Codec.SetPassword(u"caf\u00e9");
  Codec.SetEncoding(TEncoding::UTF8());
  // Choosing an encoding alone does not derive again.
  EXPECT_EQ(Log.Seeds.size(), 1u);
  Codec.SetPassword(u"caf\u00e9");
  // The next password derivation uses the new encoding, and the bytes it takes differ from those
  // of the encoding in force before, so the seed differs.
  ASSERT_EQ(Log.Seeds.size(), 2u);
  EXPECT_NE(Log.Seeds[0], Log.Seeds[1]);
  // The getter returns the same UTF-8 object, compared by address.
  EXPECT_EQ(&Codec.Encoding(), &TEncoding::UTF8());
}

TEST_F(CodecComponent, OptionsOtherThanNoneAreRefusedAfterTheBindingEnds) {
  Codec.SetPassword(u"password");
  // Any non-empty option set is refused; the refusal still ends the binding, and the options
  // remain empty, while setting the empty set keeps the binding (see BindingTransitions).
  EXPECT_EQ(MessageOf([&] { Codec.SetAdvancedOptions2({optUseGivenIV}); }),
            u"TSimpleCodec.AdvancedOptions2 - Advanced options are not available.");
  EXPECT_FALSE(Bound());
  EXPECT_TRUE(Codec.AdvancedOptions2().Empty());
}

// ---- Counting, timing and speed

TEST_F(CodecComponent, OperationsSetTheWorkLoadTheyKnow) {
  Codec.SetPassword(u"password");
  std::vector<int64_t> counts;
  std::vector<TObject*> senders;
  // Returning true lets the operation go on; the reported count must equal CountBytesProcessed at
  // each report.
  Codec.SetOnProgress([&](TObject* sender, int64_t count) {
    senders.push_back(sender);
    counts.push_back(Codec.CountBytesProcessed());
    EXPECT_EQ(count, Codec.CountBytesProcessed());
    return true;
  });
  // EncryptString does not know its work load ahead, so the preset 77 survives it.
  Codec.SetEstimatedWorkLoad(77);
  String line;
  Codec.EncryptString(String(2500, u'a'), line, TEncoding::UTF8());
  EXPECT_EQ(Codec.EstimatedWorkLoad(), 77);
  // Reports come every 1024 bytes and once at the end: 2500 one-byte UTF-8 characters give 1024,
  // 2048 and 2500.
  EXPECT_EQ(counts, (std::vector<int64_t>{1024, 2048, 2500}));
  EXPECT_EQ(senders, std::vector<TObject*>(3, &Codec));
  EXPECT_EQ(Codec.CountBytesProcessed(), 2500);
  String back;
  Codec.DecryptString(back, line, TEncoding::UTF8());
  // Decryption of a string sets the work load to the length of its Base64 line.
  EXPECT_EQ(Codec.EstimatedWorkLoad(), static_cast<int64_t>(line.size()));

  TBytesStream plain(codectest::Pattern(300));
  TBytesStream cipher;
  Codec.EncryptStream(&plain, &cipher);
  // EncryptStream takes the plain stream's size, 300.
  EXPECT_EQ(Codec.EstimatedWorkLoad(), 300);
  // Makes the cipher stream one byte longer, which DecryptStream then takes as its work load.
  cipher.Write("x", 1);
  Codec.DecryptStream(&plain, &cipher);
  EXPECT_EQ(Codec.EstimatedWorkLoad(), 301);

  const std::filesystem::path missing =
      std::filesystem::temp_directory_path() / "codec-component-missing.bin";
  // Removed so the open below fails for certain.
  std::filesystem::remove(missing);
  EXPECT_THROW(Codec.DecryptFile(FromUtf8((missing.string() + ".txt")), FromUtf8(missing.string())),
               EFOpenError);
  // A file operation that fails to open leaves the work load at zero.
  EXPECT_EQ(Codec.EstimatedWorkLoad(), 0);
}

TEST_F(CodecComponent, SpeedIsKibibytesPerSecondRoundedHalfToEven) {
  // With no timed operation yet there is no speed, shown as -1.
  EXPECT_EQ(Codec.Speed(), -1);
  struct TCase {
    int64_t WorkLoad;
    TDateTime Duration;
    int32_t Speed;
  };
  // TDateTime counts days, so one second is 1/86400 of a day.
  const double second = 1.0 / 86400;
  // Speed is work load over 1024 over seconds: 1536 bytes in one second is 1.5, rounded to the
  // even 2; 2.5 also gives 2 and 3.5 gives 4; 1024000 bytes in two seconds give 500. A zero or
  // negative duration, or a work load too large to give an int32 speed, gives -1.
  const TCase cases[] = {
      {1536, second, 2},  // 1.5
      {2560, second, 2},  // 2.5
      {3584, second, 4},  // 3.5
      {1024 * 1000, 2 * second, 500},
      {0, second, 0},
      {1024, 0, -1},
      {1024, -second, -1},
      {std::numeric_limits<int64_t>::max(), second, -1},
  };
  for (const TCase& c : cases) {
    Codec.SetEstimatedWorkLoad(c.WorkLoad);
    Codec.SetDuration(c.Duration);
    EXPECT_EQ(Codec.Speed(), c.Speed) << c.WorkLoad << " " << c.Duration;
  }
}

TEST_F(CodecComponent, OnlyATimedOperationThatEndsSetsTheDuration) {
  // Preset values show which ones a failed operation resets.
  Codec.SetDuration(5);
  Codec.SetCountBytesProcessed(9);
  String text = u"kept";
  EXPECT_EQ(MessageOf([&] { Codec.DecryptString(text, u"QUJDREVG", TEncoding::UTF8()); }),
            kWrongModeDecrypt);
  // An operation refused at the start leaves the duration alone but zeroes the byte count and sets
  // the work load to the input length, 8 Base64 characters.
  EXPECT_EQ(Codec.Duration(), 5);
  EXPECT_EQ(Codec.CountBytesProcessed(), 0);
  EXPECT_EQ(Codec.EstimatedWorkLoad(), 8);

  Codec.SetPassword(u"password");
  String line;
  Codec.EncryptString(String(3000, u'a'), line, TEncoding::UTF8());
  Codec.DecryptString(text, line, TEncoding::UTF8());
  // A whole timed operation sets a duration of less than a day.
  const TDateTime days = Codec.Duration();
  EXPECT_GE(days, 0);
  EXPECT_LT(days, 1);
  // The clock is read to the millisecond, so a short operation takes none or a few.
  EXPECT_NEAR(days * MSecsPerDay, std::round(days * MSecsPerDay), 1e-3);
  // The speed of the string just deciphered: its Base64 length over its duration.
  const double expected = static_cast<double>(line.size()) / (days * 86400 * 1024);
  // A duration of zero milliseconds gives -1, as in the speed table.
  EXPECT_EQ(Codec.Speed(), days > 0 ? static_cast<int32_t>(std::nearbyint(expected)) : -1);
}

TEST_F(CodecComponent, ResetAndBurnClearTheCounters) {
  Codec.SetCountBytesProcessed(5);
  Codec.SetEstimatedWorkLoad(6);
  Codec.SetDuration(7);
  // Set directly so the test sees Reset clear it.
  Codec.FGenerateAsymetricKeyPairProgress_CountPrimalityTests = 8;
  Codec.Reset();  // an uninitialised engine is left alone
  EXPECT_EQ(Codec.CountBytesProcessed(), 0);
  EXPECT_EQ(Codec.EstimatedWorkLoad(), 0);
  // Reset keeps the duration; Burn clears it below, after which there is no speed.
  EXPECT_EQ(Codec.Duration(), 7);
  EXPECT_EQ(Codec.FGenerateAsymetricKeyPairProgress_CountPrimalityTests, 0);
  Codec.Burn();
  EXPECT_EQ(Codec.Duration(), 0);
  EXPECT_EQ(Codec.Speed(), -1);
}

// Burn clears the timing of the message that it ends at its last report; the End of that message
// then has no start to measure from.
TEST_F(CodecComponent, ABurnAtTheLastReportLeavesTheDurationAsItLeftIt) {
  Codec.SetPassword(u"password");
  const TBytes plain = codectest::Pattern(300);
  String line;
  Codec.EncryptString(u"some text", line, TEncoding::UTF8());
  TBytesStream cipher;
  TBytesStream source(plain);
  Codec.EncryptStream(&source, &cipher);
  // LastReport is which progress report, counted from one, is the final report of that operation.
  struct TOperation {
    const char* Name;
    std::function<void()> Run;
    int LastReport;
  };
  const TOperation operations[] = {
      {"EncryptString",
       [&] {
         String out;
         Codec.EncryptString(u"some text", out, TEncoding::UTF8());
       },
       1},
      {"DecryptString",
       [&] {
         String back;
         Codec.DecryptString(back, line, TEncoding::UTF8());
       },
       1},
      {"EncryptStream",
       [&] {
         TBytesStream in(plain);
         TBytesStream out;
         Codec.EncryptStream(&in, &out);
       },
       2},
      {"DecryptStream",
       [&] {
         TBytesStream out;
         Codec.DecryptStream(&out, &cipher);
       },
       2},
      {"End_EncryptMemory", [&] { RunMessage(Codec, kDirections[0], plain); }, 1},
      {"End_DecryptMemory", [&] { RunMessage(Codec, kDirections[1], cipher.Bytes()); }, 1},
  };
  for (const TOperation& operation : operations) {
    SCOPED_TRACE(operation.Name);
    // Preset duration and work load would show as a surviving duration or speed if End measured
    // anyway.
    Codec.SetDuration(5);
    Codec.SetEstimatedWorkLoad(1024);
    Codec.SetOnProgress(codectest::ActOnReport(operation.LastReport, [&] { Codec.Burn(); }));
    // An empty message means the operation completed without an exception despite the Burn.
    EXPECT_EQ(MessageOf(operation.Run), u"");
    // Burn cleared the duration and End set no new one, so there is no speed either.
    EXPECT_EQ(Codec.Duration(), 0);
    EXPECT_EQ(Codec.Speed(), -1);
    Codec.SetOnProgress(nullptr);
  }
}

// ---- Handlers that act on the codec

TEST_F(CodecComponent, AHandlerThatEndsTheOperationMidwayStopsIt) {
  struct TAction {
    const char* Name;
    std::function<void(TCodec&)> Act;
  };
  const TAction actions[] = {
      {"Burn", [](TCodec& c) { c.Burn(); }},
      {"Reset", [](TCodec& c) { c.Reset(); }},
      {"Password", [](TCodec& c) { c.SetPassword(u"other"); }},
  };
  for (const TAction& action : actions) {
    SCOPED_TRACE(action.Name);
    Codec.SetPassword(u"password");
    // Acting at the first of several reports stops the message with the handler message, and the
    // output line is untouched.
    Codec.SetOnProgress(ActOnFirstReport([&] { action.Act(Codec); }));
    String line = u"kept";
    EXPECT_EQ(MessageOf([&] { Codec.EncryptString(String(3000, u'a'), line, TEncoding::UTF8()); }),
              u"TSimpleCodec.EncryptMemory - The progress handler ended the operation.");
    EXPECT_EQ(line, u"kept");
    // At the report after the last bytes of a message the line stands.
    Codec.SetOnProgress(ActOnFirstReport([&] { action.Act(Codec); }));
    // A short string makes one chunk, so its first report is its last and the operation completes.
    EXPECT_EQ(MessageOf([&] { Codec.EncryptString(u"short", line, TEncoding::UTF8()); }), u"");
    Codec.SetOnProgress(nullptr);
    String back;
    Codec.DecryptString(back, line, TEncoding::UTF8());
    EXPECT_EQ(back, u"short");
    EXPECT_EQ(RoundTrip(u"after"), u"after");
  }
}

TEST_F(CodecComponent, ChangingAnIdOrTheRegistryFromAHandlerIsRefusedByTheEngine) {
  TCryptographicLibrary other(nullptr);
  struct TRow {
    const char* Name;
    std::function<void()> Change;
    std::function<void()> Unchanged;
  };
  // The registry row comes last: the old registry is already left when the new one is refused.
  const TRow rows[] = {
      {"id", [&] { Codec.SetStreamCipherId(u"native.StreamToBlock"); },
       [&] { EXPECT_EQ(Codec.StreamCipherId(), kTestCipher); }},
      {"registry", [&] { Codec.SetCryptoLibrary(&other); },
       [&] { EXPECT_EQ(Codec.CryptoLibrary(), nullptr); }},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    // Each iteration starts bound and keyed again.
    Codec.SetPassword(u"password");
    Codec.SetOnProgress(ActOnFirstReport(row.Change));
    String line;
    // The change raises from within the handler; the exception ends EncryptString.
    EXPECT_EQ(MessageOf([&] { Codec.EncryptString(String(3000, u'a'), line, TEncoding::UTF8()); }),
              u"TSimpleCodec.Init - Cannot set Cipher whilst enc/decrypting.");
    row.Unchanged();
    // The refused change leaves the codec in the encrypting mode until Reset returns it to idle.
    EXPECT_EQ(Codec.Mode(), cmEncrypting);
    Codec.SetOnProgress(nullptr);
    Codec.Reset();
    EXPECT_EQ(Codec.Mode(), cmIdle);
  }
}

TEST_F(CodecComponent, ACustomCipherWithoutItsEventsCannotBegin) {
  // Giving the custom cipher an id and features is enough to bind and derive a key, so the codec
  // becomes idle.
  Lib->CustomCipher()->SetProgId(u"my.custom");
  Lib->CustomCipher()->SetFeatures({afDoesNotNeedSalt});
  Codec.SetStreamCipherId(u"my.custom");
  Codec.SetPassword(u"password");
  EXPECT_EQ(Codec.Mode(), cmIdle);
  String line = u"kept";
  // Without its events, the custom cipher gives neither an encryptor nor a decryptor, and either
  // operation fails at Begin, leaving the line untouched.
  EXPECT_EQ(MessageOf([&] { Codec.EncryptString(u"abc", line, TEncoding::UTF8()); }),
            u"TSimpleCodec.Begin_EncryptMemory - The cipher gave no encryptor.");
  EXPECT_EQ(MessageOf([&] { Codec.DecryptString(line, u"QUJD", TEncoding::UTF8()); }),
            u"TSimpleCodec.Begin_DecryptMemory - The cipher gave no decryptor.");
  EXPECT_EQ(line, u"kept");
}

// ---- Asymmetric engines

TEST_F(CodecComponent, KeyPairProgressReachesTheProgressHandler) {
  codectest::TAsymLog asymLog;
  const IntfPtr<IStreamCipher> engine(new codectest::TTestAsymetricEngine(asymLog));
  Lib->RegisterStreamCipher(engine.get());
  Codec.SetStreamCipherId(u"test.Engine");
  Codec.SetPassword(u"password");  // an asymmetric engine takes no password
  EXPECT_TRUE(Codec.isAsymetric());
  EXPECT_TRUE(Codec.Asymetric_Engine());
  // An asymmetric engine gets no key from the password, so the mode stays uninitialised.
  EXPECT_EQ(Codec.Mode(), cmUnitialized);

  Codec.InitFromGeneratedAsymetricKeyPair();  // no handler: nothing stops it
  EXPECT_EQ(Codec.Mode(), cmIdle);
  // The engine sees the codec as the sender of its progress.
  EXPECT_EQ(asymLog.ProgressSender, &Codec);
  // With no handler, no primality tests are counted.
  EXPECT_EQ(Codec.FGenerateAsymetricKeyPairProgress_CountPrimalityTests, 0);

  std::vector<int64_t> counts;
  std::vector<TObject*> senders;
  Codec.SetOnProgress([&](TObject* sender, int64_t count) {
    senders.push_back(sender);
    counts.push_back(count);
    // Returning false asks to stop the generation.
    return false;
  });
  Codec.InitFromGeneratedAsymetricKeyPair();
  // A key pair generation reports -1 as its count.
  EXPECT_EQ(counts, (std::vector<int64_t>{-1}));
  EXPECT_EQ(senders, (std::vector<TObject*>{&Codec}));
  // The count of primality tests reported before the stop is kept, while the stopped generation
  // leaves the codec uninitialised and marked as aborted by the user.
  EXPECT_EQ(Codec.FGenerateAsymetricKeyPairProgress_CountPrimalityTests, 7);
  EXPECT_EQ(Codec.Mode(), cmUnitialized);
  EXPECT_TRUE(Codec.isUserAborted());
}

// ---- The install's selection

class PayloadCodec : public ::testing::Test {
 protected:
  // A codec-owned registry with the stream-to-block adapter, AES-256 and CBC, and no password yet.
  PayloadCodec() {
    Codec.SetCryptoLibrary(new TCryptographicLibrary(&Codec));
    Codec.SetStreamCipherId(u"native.StreamToBlock");
    Codec.SetBlockCipherId(u"native.AES-256");
    Codec.SetChainModeId(u"native.CBC");
  }

  TCodec Codec{nullptr};
};

TEST_F(PayloadCodec, ShowsItsSelectionAndIgnoresWritesToTheNames) {
  EXPECT_EQ(Codec.Cipher(), u"[AES-256 *]");
  EXPECT_EQ(Codec.ChainMode(), u"CBC *");
  // Writes to the names are ignored; the names come from the selected ids.
  Codec.SetCipher(u"other");
  Codec.SetChainMode(u"other");
  EXPECT_EQ(Codec.Cipher(), u"[AES-256 *]");
  EXPECT_EQ(Codec.ChainMode(), u"CBC *");
  Codec.SetPassword(u"password");
  EXPECT_EQ(Codec.Mode(), cmIdle);
}

TEST_F(PayloadCodec, AnIvHookChangesTheNonceItWrites) {
  // The hook overwrites the first 8 bytes of the IV the codec offers it.
  Codec.SetOnSetIV([](TMemoryStream* iv) { std::fill_n(iv->Memory(), 8, uint8_t{0xA5}); });
  Codec.SetPassword(u"password");
  String line;
  Codec.EncryptString(u"some text", line, TEncoding::UTF8());
  TBytesStream bytes;
  DecodeBase64Bytes(TEncoding::UTF8().GetBytes(line), bytes);
  // The decoded message starts with those 8 bytes, so the nonce is written at the front of the
  // output.
  EXPECT_EQ(TBytes(bytes.Memory(), bytes.Memory() + 8), TBytes(8, 0xA5));
  String back;
  // The decrypting side reads the nonce from the message, so the round trip still works.
  Codec.DecryptString(back, line, TEncoding::UTF8());
  EXPECT_EQ(back, u"some text");
}

TEST_F(PayloadCodec, ABlockCipherChosenBeforeThePasswordIsTheOneThatRuns) {
  // Asking binds the adapter to AES-256 while there is no key yet.
  EXPECT_FALSE(Codec.isAsymetric());
  // Changed after that bind, before any key; the test expects this id, not AES-256, to be the one
  // that runs.
  Codec.SetBlockCipherId(u"native.AES-128");
  Codec.SetPassword(u"password");
  EXPECT_EQ(Codec.Cipher(), u"[AES-128]");
  TMemoryStream key;
  Codec.SaveKeyToStream(&key);
  // A 16-byte key, the key length of AES-128.
  EXPECT_EQ(key.Size(), 16);
  String line;
  Codec.EncryptString(u"some text", line, TEncoding::UTF8());

  // A separate codec with the same selection and password decrypts the line, so the key rests only
  // on those.
  TCodec reader(nullptr);
  reader.SetCryptoLibrary(new TCryptographicLibrary(&reader));
  reader.SetStreamCipherId(u"native.StreamToBlock");
  reader.SetBlockCipherId(u"native.AES-128");
  reader.SetChainModeId(u"native.CBC");
  reader.SetPassword(u"password");
  String back;
  reader.DecryptString(back, line, TEncoding::UTF8());
  EXPECT_EQ(back, u"some text");
}

TEST_F(PayloadCodec, AnUnknownBlockCipherOrChainingModeFailsAtTheStart) {
  for (const bool block : {true, false}) {
    if (block) {
      // An unknown block cipher id is not refused when set or when the password is set; the
      // failure comes at Begin in either direction.
      Codec.SetBlockCipherId(u"native.Nothing");
    } else {
      // The block cipher id goes back to a valid one, so only the chaining mode is unknown.
      Codec.SetBlockCipherId(u"native.AES-256");
      Codec.SetChainModeId(u"native.Nothing");
    }
    Codec.SetPassword(u"password");
    String text = u"kept";
    EXPECT_EQ(MessageOf([&] { Codec.DecryptString(text, u"QUJDREVGR0g=", TEncoding::UTF8()); }),
              u"TSimpleCodec.Begin_DecryptMemory - Algorithms not set.");
    EXPECT_EQ(MessageOf([&] { Codec.EncryptString(u"abc", text, TEncoding::UTF8()); }),
              u"TSimpleCodec.Begin_EncryptMemory - Algorithms not set.");
    EXPECT_EQ(text, u"kept");
  }
}

// The Base64 converter writes and reads the text itself: the string operations add no Base64 step
// of their own, whatever a handler does at the report that ends the message.
TEST(CodecBase64Converter, TheStringOperationsTakeItsTextAsItIs) {
  struct TAction {
    const char* Name;
    std::function<void(TCodec&, TCipherLog&)> Act;
  };
  const TAction actions[] = {
      {"nothing", [](TCodec&, TCipherLog&) {}},
      {"Burn", [](TCodec& c, TCipherLog&) { c.Burn(); }},
      {"a change of the registry",
       [](TCodec& c, TCipherLog& log) { RegisterTestCipher(*c.CryptoLibrary(), log); }},
  };
  for (const TAction& action : actions) {
    SCOPED_TRACE(action.Name);
    TCipherLog log;
    TCodec codec(nullptr);
    codec.SetCryptoLibrary(new TCryptographicLibrary(&codec));
    codec.SetStreamCipherId(u"native.base64");
    codec.SetPassword(u"password");
    // Five bytes make one chunk: the only report is the one that ends the message.
    codec.SetOnProgress(ActOnFirstReport([&] { action.Act(codec, log); }));
    String text = u"kept";
    codec.EncryptString(u"hello", text, TEncoding::UTF8());
    // The line is exactly the converter's own text, with no second Base64 layer.
    EXPECT_EQ(text, u"aGVsbG8=");
    codec.SetOnProgress(ActOnFirstReport([&] { action.Act(codec, log); }));
    String plain = u"kept";
    codec.DecryptString(plain, u"aGVsbG8=", TEncoding::UTF8());
    EXPECT_EQ(plain, u"hello");
  }
}

// ---- Form files

TEST(CodecFormFile, WritesItsIdsAlsoWhenEmptyAndReadsThemBackWithOneBinding) {
  TCipherLog log;
  TComponent form(nullptr);
  auto* lib = new TCryptographicLibrary(&form);
  lib->SetName(u"Lib1");
  RegisterTestCipher(*lib, log);
  auto* codec = new TCodec(&form);
  codec->SetName(u"Codec1");
  codec->SetCryptoLibrary(lib);
  codec->SetStreamCipherId(kTestCipher);
  // Default key size and empty options are written, and empty block and chain ids are written as
  // empty strings rather than left out.
  EXPECT_EQ(WriteComponentText(*codec),
            u"object Codec1: TCodec\n"
            u"  AsymetricKeySizeInBits = 1024\n"
            u"  AdvancedOptions2 = []\n"
            u"  CryptoLibrary = Lib1\n"
            u"  StreamCipherId = 'test.Cipher'\n"
            u"  BlockCipherId = ''\n"
            u"  ChainId = ''\n"
            u"end\n");
  codec->SetBlockCipherId(u"native.AES-256");
  codec->SetChainModeId(u"native.CBC");
  codec->SetAsymetricKeySizeInBits(4096);
  const String text = WriteComponentText(*codec);

  // The name is the original's, which its owner holds once.
  delete codec;
  auto* copy = new TCodec(&form);
  copy->SetPassword(u"password");  // binds with no registry: no key yet
  EXPECT_TRUE(log.Seeds.empty());
  // Reading all properties binds once at the end: one derivation from the earlier password, and
  // the codec idle.
  ReadComponentText(text, *copy);
  EXPECT_EQ(copy->Name(), u"Codec1");
  // The registry is found by its name, Lib1, among the components of the shared owner.
  EXPECT_EQ(copy->CryptoLibrary(), lib);
  EXPECT_EQ(copy->StreamCipherId(), kTestCipher);
  EXPECT_EQ(copy->BlockCipherId(), u"native.AES-256");
  EXPECT_EQ(copy->ChainModeId(), u"native.CBC");
  EXPECT_EQ(copy->AsymetricKeySizeInBits(), 4096u);
  EXPECT_EQ(log.Seeds.size(), 1u);
  EXPECT_EQ(copy->Mode(), cmIdle);
}

TEST(CodecFormFile, ARegistryWithoutANameIsNotStoredAndTheRestReadsBack) {
  // As the facade builds it: the registry is the codec's own and has no name.
  TCodec codec(nullptr);
  codec.SetCryptoLibrary(new TCryptographicLibrary(&codec));
  codec.SetStreamCipherId(u"native.StreamToBlock");
  codec.SetBlockCipherId(u"native.AES-256");
  codec.SetChainModeId(u"native.CBC");
  const String text = WriteComponentText(codec);
  // A registry with no name is left out of the text, and a nameless codec is written with its
  // class only.
  EXPECT_EQ(text,
            u"object TCodec\n"
            u"  AsymetricKeySizeInBits = 1024\n"
            u"  AdvancedOptions2 = []\n"
            u"  StreamCipherId = 'native.StreamToBlock'\n"
            u"  BlockCipherId = 'native.AES-256'\n"
            u"  ChainId = 'native.CBC'\n"
            u"end\n");

  TCodec copy(nullptr);
  ReadComponentText(text, copy);
  // With no registry line, the copy stays without a registry while the ids read back.
  EXPECT_EQ(copy.CryptoLibrary(), nullptr);
  EXPECT_EQ(copy.StreamCipherId(), u"native.StreamToBlock");
  EXPECT_EQ(copy.BlockCipherId(), u"native.AES-256");
  EXPECT_EQ(copy.ChainModeId(), u"native.CBC");
}

}  // namespace
