// The codec engine driven with stand-in algorithms: its modes, key derivation, chunking,
// progress, abort, salt, and the memory, stream, file and string operations.
#include "cipher/cryptography/uVessa_CodecEngine.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "CodecTestDoubles.h"
#include "cipher/ciphers/uVessa_AES.h"
#include "cipher/utilities/uVessa_Random.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"
#include "tests/rtl/FailingFiles.h"

namespace {

using codectest::ActOnFirstReport;
using codectest::ContentOf;
using codectest::MessageOf;
using codectest::Pattern;
using codectest::TCipherLog;
using codectest::TTestKey;
using codectest::TTestStreamCipher;

const TAlgorithmicFeatureSet kUnsalted{afDoesNotNeedSalt};
// An empty feature set marks a cipher that needs salt: the tests below show eight more bytes in
// each salted ciphertext and an 8-byte piece fed before the data.
const TAlgorithmicFeatureSet kSalted{};

// Reference digest computed with OpenSSL, independent of the engine, so the seed tests compare
// against an outside value; SHA_DIGEST_LENGTH gives the 20-byte SHA-1 size.
TBytes Sha1(const TBytes& message) {
  TBytes digest(SHA_DIGEST_LENGTH);
  SHA1(message.data(), message.size(), digest.data());
  return digest;
}

// Expected raw seed: each UTF-16 code unit becomes its low byte, then its high byte, so u"A" gives
// 41 00 and a surrogate pair gives four bytes.
TBytes Utf16Le(const String& text) {
  TBytes bytes;
  for (const char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

// Takes the first argument by value so the copy can be extended and returned without touching the
// caller's bytes.
TBytes Concat(TBytes a, const TBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// First count bytes; count must not exceed bytes.size(), which every caller keeps by building a
// long enough buffer first.
TBytes Head(const TBytes& bytes, size_t count) {
  return TBytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

// Fixture with one shared engine and shared logs; members are destroyed in reverse order, so
// Engine, declared last, goes before the streams and the log it may still point at.
class CodecEngine : public ::testing::Test {
 protected:
  // Every cipher made here writes into the fixture's Log, whichever engine holds it; the defaults
  // give an unsalted cipher with a 16-byte seed.
  IntfPtr<IStreamCipher> MakeCipher(TAlgorithmicFeatureSet features = kUnsalted,
                                    int32_t seedByteSize = 16) {
    return IntfPtr<IStreamCipher>(new TTestStreamCipher(Log, features, seedByteSize));
  }
  // Installs a new cipher in the fixture engine; as the mode table shows, this drops any key and
  // leaves cmUnitialized, so Select must come before InitA.
  void Select(TAlgorithmicFeatureSet features = kUnsalted, int32_t seedByteSize = 16) {
    Engine->SetStreamCipher(MakeCipher(features, seedByteSize));
  }
  // Records every progress report; answers with Answer.
  void RecordProgress() {
    // The handler reads Answer at each report rather than copying it, so a test may set Answer
    // after calling RecordProgress; a false answer aborts the message.
    Engine->SetOnProgress([this](TObject* sender, int64_t count) {
      Senders.push_back(sender);
      Progress.push_back(count);
      return Answer;
    });
  }
  // One whole Begin, data, End cycle into a local stream; the engine must be Idle with a key, or
  // Begin raises "Wrong mode.".
  TBytes Encrypt(const TBytes& plain) {
    TMemoryStream out;
    Engine->Begin_EncryptMemory(&out);
    Engine->EncryptMemory(plain.data(), static_cast<int32_t>(plain.size()));
    Engine->End_EncryptMemory();
    return ContentOf(out);
  }
  // The decrypting twin of Encrypt, with the same precondition; feeding all bytes in one call lets
  // the engine split them into its own chunks.
  TBytes Decrypt(const TBytes& cipher) {
    TMemoryStream out;
    Engine->Begin_DecryptMemory(&out);
    Engine->DecryptMemory(cipher.data(), static_cast<int32_t>(cipher.size()));
    Engine->End_DecryptMemory();
    return ContentOf(out);
  }

  // Shared by every cipher MakeCipher builds; tests that run several cases assign a fresh
  // TCipherLog so counts and pieces start from nothing.
  TCipherLog Log;
  // Outlive the engine, which may hold them as its output.
  TMemoryStream Out;
  // A second output, for handlers that reset the engine and begin a new message while an operation
  // still uses the first one.
  TMemoryStream Other;
  // Cumulative byte counts, one per progress report, in the order reported.
  std::vector<int64_t> Progress;
  // The sender of each report, kept alongside Progress so both vectors have the same length.
  std::vector<TObject*> Senders;
  // What RecordProgress's handler answers; true lets the message continue.
  bool Answer = true;
  // Heap-held so a test can compare senders with Engine.get(); declared last so it is destroyed
  // first.
  std::unique_ptr<TSimpleCodec> Engine = std::make_unique<TSimpleCodec>();
};

// ---- Modes

enum class TOp {
  Init,
  InitFromKey,
  BeginEnc,
  BeginDec,
  EncMem,
  DecMem,
  EndEnc,
  EndDec,
  Reset,
  // Burn(true), which per the mode table always leaves cmUnitialized with no key.
  BurnWithKey,
  // Burn(false), which keeps the key and returns to Idle from any initialised mode.
  BurnKeepKey,
  // Installs a second cipher object; the same object again would change nothing, as
  // SettingTheHeldAlgorithmsAgainChangesNothing shows.
  SetCipher,
  SetAsymSize,
  SetOptions,
};

// The outcome of one operation in one mode: an error message (nothing changes), or the mode it
// leads to and whether a key is held afterwards.
struct TOutcome {
  // Null when the operation succeeds; then Mode and HasKey give the state afterwards, otherwise
  // the test checks that mode and key are as before.
  const char16_t* Error;
  TCodecMode Mode;
  bool HasKey;
};

// Success outcome leading to mode, with or without a key.
constexpr TOutcome To(TCodecMode mode, bool hasKey) {
  return {nullptr, mode, hasKey};
}
// Failure outcome; Mode and HasKey are filled only to complete the struct and are not read on this
// path.
constexpr TOutcome Fails(const char16_t* message) {
  return {message, cmUnitialized, false};
}

// One operation with its outcome in each of the four modes, indexed in the order of the modes
// array of EveryOperationInEveryMode.
struct TModeRow {
  TOp Op;
  const char* Name;
  TOutcome InMode[4];
};

// SetStreamCipher and SetAdvancedOptions2 both raise this message while a message runs, though it
// names Init.
constexpr const char16_t* kCannotSet =
    u"TSimpleCodec.Init - Cannot set Cipher whilst enc/decrypting.";
// Raised by SetAsymetricKeySizeInBits only while encrypting or decrypting; outside a message the
// new size burns the key instead.
constexpr const char16_t* kAsymSize =
    u"TSimpleCodec.AsymetricKeySizeInBits - Cannot set parameter whilst enc/decrypting.";
// Raised by SetAdvancedOptions2 in cmUnitialized and cmIdle; during a message kCannotSet comes
// first.
constexpr const char16_t* kNoOptions =
    u"TSimpleCodec.AdvancedOptions2 - Advanced options are not available.";

// Columns: cmUnitialized, cmIdle, cmEncrypting, cmDecrypting.
const TModeRow kModeTable[] = {
    {TOp::Init, "Init", {To(cmIdle, true), To(cmIdle, true), To(cmIdle, true), To(cmIdle, true)}},
    {TOp::InitFromKey,
     "InitFromKey",
     {To(cmIdle, true), To(cmIdle, true), To(cmIdle, true), To(cmIdle, true)}},
    {TOp::BeginEnc,
     "Begin_EncryptMemory",
     {Fails(u"TSimpleCodec.Begin_EncryptMemory - Wrong mode."), To(cmEncrypting, true),
      Fails(u"TSimpleCodec.Begin_EncryptMemory - Wrong mode."),
      Fails(u"TSimpleCodec.Begin_EncryptMemory - Wrong mode.")}},
    {TOp::BeginDec,
     "Begin_DecryptMemory",
     {Fails(u"TSimpleCodec.Begin_DecryptMemory - Wrong mode."), To(cmDecrypting, true),
      Fails(u"TSimpleCodec.Begin_DecryptMemory - Wrong mode."),
      Fails(u"TSimpleCodec.Begin_DecryptMemory - Wrong mode.")}},
    {TOp::EncMem,
     "EncryptMemory",
     {Fails(u"TSimpleCodec.EncryptMemory - Wrong mode."),
      Fails(u"TSimpleCodec.EncryptMemory - Wrong mode."), To(cmEncrypting, true),
      Fails(u"TSimpleCodec.EncryptMemory - Wrong mode.")}},
    {TOp::DecMem,
     "DecryptMemory",
     {Fails(u"TSimpleCodec.DecryptMemory - Wrong mode."),
      Fails(u"TSimpleCodec.DecryptMemory - Wrong mode."),
      Fails(u"TSimpleCodec.DecryptMemory - Wrong mode."), To(cmDecrypting, true)}},
    {TOp::EndEnc,
     "End_EncryptMemory",
     {Fails(u"TSimpleCodec.End_EncryptMemory - Wrong mode."), To(cmIdle, true), To(cmIdle, true),
      Fails(u"TSimpleCodec.End_EncryptMemory - Wrong mode.")}},
    {TOp::EndDec,
     "End_DecryptMemory",
     {Fails(u"TSimpleCodec.End_DecryptMemory - Wrong mode."), To(cmIdle, true),
      Fails(u"TSimpleCodec.End_DecryptMemory - Wrong mode."), To(cmIdle, true)}},
    {TOp::Reset,
     "Reset",
     {Fails(u"TSimpleCodec.Init - Reset when not intialized."), To(cmIdle, true), To(cmIdle, true),
      To(cmIdle, true)}},
    {TOp::BurnWithKey,
     "Burn(True)",
     {To(cmUnitialized, false), To(cmUnitialized, false), To(cmUnitialized, false),
      To(cmUnitialized, false)}},
    {TOp::BurnKeepKey,
     "Burn(False)",
     {To(cmUnitialized, false), To(cmIdle, true), To(cmIdle, true), To(cmIdle, true)}},
    {TOp::SetCipher,
     "SetStreamCipher",
     {To(cmUnitialized, false), To(cmUnitialized, false), Fails(kCannotSet), Fails(kCannotSet)}},
    {TOp::SetAsymSize,
     "SetAsymetricKeySizeInBits",
     {To(cmUnitialized, false), To(cmUnitialized, false), Fails(kAsymSize), Fails(kAsymSize)}},
    {TOp::SetOptions,
     "SetAdvancedOptions2",
     {Fails(kNoOptions), Fails(kNoOptions), Fails(kCannotSet), Fails(kCannotSet)}},
};

// Walks the whole mode table: each case builds a fresh engine, brings it to the starting mode with
// real calls, runs the row's operation and compares the error, mode and key with the expected
// outcome.
TEST_F(CodecEngine, EveryOperationInEveryMode) {
  // Same order as the columns of kModeTable, so m indexes both.
  const TCodecMode modes[] = {cmUnitialized, cmIdle, cmEncrypting, cmDecrypting};
  // Five bytes, well under one 1024-byte chunk.
  const TBytes data = Pattern(5);
  for (const TModeRow& row : kModeTable) {
    for (int m = 0; m < 4; ++m) {
      SCOPED_TRACE(std::string(row.Name) + " in mode " + std::to_string(m));
      // Declared before engine so it outlives it, since a Begin leaves the engine holding this
      // stream.
      TMemoryStream out;
      TSimpleCodec engine;
      // A cipher is set in every mode, cmUnitialized included, because InitA refuses to run
      // without algorithms.
      engine.SetStreamCipher(MakeCipher());
      if (modes[m] != cmUnitialized) {
        // InitA leaves cmIdle with a key; the Begin calls below then move on to a message mode.
        engine.InitA(u"password");
      }
      if (modes[m] == cmEncrypting) {
        engine.Begin_EncryptMemory(&out);
      } else if (modes[m] == cmDecrypting) {
        engine.Begin_DecryptMemory(&out);
      }
      // ASSERT stops this case when the setup failed to reach the mode, since every later check
      // would be meaningless.
      ASSERT_EQ(engine.GetMode(), modes[m]);
      // Compared by address, so a failing operation that swapped the key for another would still
      // be caught.
      TSymetricKey* const keyBefore = engine.GetKey();

      // MessageOf gives the exception's message, or an empty string when the call returns
      // normally.
      const std::u16string error = MessageOf([&] {
        switch (row.Op) {
          case TOp::Init:
            engine.InitA(u"another password");
            break;
          case TOp::InitFromKey:
            // The engine takes ownership of the new key; success here leaves cmIdle even from a
            // message mode.
            engine.InitFromKey(std::make_unique<TTestKey>(Pattern(16)));
            break;
          case TOp::BeginEnc:
            engine.Begin_EncryptMemory(&out);
            break;
          case TOp::BeginDec:
            engine.Begin_DecryptMemory(&out);
            break;
          case TOp::EncMem:
            engine.EncryptMemory(data.data(), 5);
            break;
          case TOp::DecMem:
            engine.DecryptMemory(data.data(), 5);
            break;
          case TOp::EndEnc:
            engine.End_EncryptMemory();
            break;
          case TOp::EndDec:
            engine.End_DecryptMemory();
            break;
          case TOp::Reset:
            engine.Reset();
            break;
          case TOp::BurnWithKey:
            engine.Burn(true);
            break;
          case TOp::BurnKeepKey:
            engine.Burn(false);
            break;
          case TOp::SetCipher:
            engine.SetStreamCipher(MakeCipher());
            break;
          case TOp::SetAsymSize:
            engine.SetAsymetricKeySizeInBits(2048);
            break;
          case TOp::SetOptions:
            // Any non-empty option set is refused; this one only serves to make the call.
            engine.SetAdvancedOptions2({optUseGivenIV});
            break;
        }
      });

      const TOutcome& expected = row.InMode[m];
      if (expected.Error != nullptr) {
        // On error the operation must change nothing, neither the mode nor which key is held.
        EXPECT_EQ(error, expected.Error);
        EXPECT_EQ(engine.GetMode(), modes[m]);
        EXPECT_EQ(engine.GetKey(), keyBefore);
      } else {
        EXPECT_EQ(error, u"");
        EXPECT_EQ(engine.GetMode(), expected.Mode);
        // On success only the presence of a key is checked, since Init and InitFromKey put a
        // different key in place.
        EXPECT_EQ(engine.GetKey() != nullptr, expected.HasKey);
      }
      // Checked after every operation, failed or not: the options never become non-empty.
      EXPECT_TRUE(engine.GetAdvancedOptions2().Empty());
    }
  }
}

// Setting the algorithms the engine already holds, even during an encryption, neither raises nor
// ends the message, so the mode is still cmEncrypting.
TEST_F(CodecEngine, SettingTheHeldAlgorithmsAgainChangesNothing) {
  const IntfPtr<IStreamCipher> cipher = MakeCipher();
  const IntfPtr<IBlockCipher> aes(new TAES(256));
  Engine->SetStreamCipher(cipher);
  Engine->SetBlockCipher(aes);
  // A null chain mode is set before InitA, so setting null again later matches what is held.
  Engine->SetChainMode(nullptr);
  Engine->InitA(u"password");
  Engine->Begin_EncryptMemory(&Out);
  Engine->SetStreamCipher(cipher);
  Engine->SetBlockCipher(aes);
  Engine->SetChainMode(nullptr);
  // Unlike 2048 in the mode table, 1024 raises nothing while encrypting.
  Engine->SetAsymetricKeySizeInBits(1024);
  Engine->SetAdvancedOptions2({});
  EXPECT_EQ(Engine->GetMode(), cmEncrypting);
}

// Setting a block cipher that differs from the held one in cmIdle burns the key, so a later Begin
// finds the wrong mode.
TEST_F(CodecEngine, ANewAlgorithmBurnsTheKeySoTheNextMessageFails) {
  Select();
  Engine->InitA(u"password");
  // An empty chain mode matches the one held, so the engine stays Idle with its key.
  Engine->SetChainMode(IntfPtr<IBlockChainingModel>());
  EXPECT_EQ(Engine->GetMode(), cmIdle);
  Engine->SetBlockCipher(IntfPtr<IBlockCipher>(new TAES(128)));
  EXPECT_EQ(Engine->GetMode(), cmUnitialized);
  EXPECT_EQ(Engine->GetKey(), nullptr);
  EXPECT_EQ(MessageOf([&] { Engine->Begin_DecryptMemory(&Out); }),
            u"TSimpleCodec.Begin_DecryptMemory - Wrong mode.");
}

// isAsymetric binds the selected cipher before there is any key; a cipher selected after it is
// the one that must make the key and run.
TEST_F(CodecEngine, ANewAlgorithmBeforeAnyKeyIsBoundAfresh) {
  // A separate log, so bindings, seeds and pieces of the first cipher can be told apart from those
  // of the one installed by Select.
  TCipherLog first;
  Engine->SetStreamCipher(IntfPtr<IStreamCipher>(new TTestStreamCipher(first, kUnsalted, 16)));
  // isAsymetric binds this first cipher, as BindCount 1 shows.
  EXPECT_FALSE(Engine->isAsymetric());
  ASSERT_EQ(first.BindCount, 1);
  Select();
  Engine->InitA(u"password");
  // The key is made only by the cipher selected last; the first cipher never receives a seed.
  EXPECT_TRUE(first.Seeds.empty());
  EXPECT_EQ(Log.Seeds.size(), 1u);
  // The data too goes only to the second cipher: one 5-byte piece.
  Encrypt(Pattern(5));
  EXPECT_TRUE(first.Pieces.empty());
  EXPECT_EQ(Log.Pieces, (std::vector<int64_t>{5}));
}

// Each case leaves the engine unable to run: a cipher marked not implemented, a block adapter
// without a block cipher, and one with a block cipher but no chaining mode.
TEST_F(CodecEngine, AlgorithmsMustBeCompleteAndImplemented) {
  struct TCase {
    TAlgorithmicFeatureSet Features;
    bool WithBlockCipher;
  };
  const TCase cases[] = {
      {TAlgorithmicFeatureSet{afDoesNotNeedSalt, afNotImplementedYet}, false},
      {TAlgorithmicFeatureSet{afBlockAdapter}, false},
      {TAlgorithmicFeatureSet{afBlockAdapter}, true},  // a block cipher but no chaining mode
  };
  for (const TCase& c : cases) {
    TSimpleCodec engine;
    engine.SetStreamCipher(MakeCipher(c.Features));
    if (c.WithBlockCipher) {
      engine.SetBlockCipher(IntfPtr<IBlockCipher>(new TAES(256)));
    }
    // InitA is not wrapped in MessageOf, so it must succeed; only the Begin calls refuse the
    // algorithms.
    engine.InitA(u"password");
    EXPECT_EQ(MessageOf([&] { engine.Begin_EncryptMemory(&Out); }),
              u"TSimpleCodec.Begin_EncryptMemory - Algorithms not set.");
    EXPECT_EQ(MessageOf([&] { engine.Begin_DecryptMemory(&Out); }),
              u"TSimpleCodec.Begin_DecryptMemory - Algorithms not set.");
    // Both refusals leave the engine Idle, so it could still run once the algorithms are complete.
    EXPECT_EQ(engine.GetMode(), cmIdle);
  }
}

// Even after InitA, a non-empty option set is refused and the mode and options stay as they were.
TEST_F(CodecEngine, OptionsStayEmpty) {
  Select();
  Engine->InitA(u"password");
  EXPECT_EQ(MessageOf([&] { Engine->SetAdvancedOptions2({optOpenSSL_CompatibilityMode}); }),
            kNoOptions);
  EXPECT_TRUE(Engine->GetAdvancedOptions2().Empty());
  EXPECT_EQ(Engine->GetMode(), cmIdle);
}

// ---- Keys

TEST_F(CodecEngine, APasswordOfTheSeedLengthIsTheSeedOtherwiseItsDigestIs) {
  // A 32-byte seed: a password of exactly 16 UTF-16 code units is taken raw.
  Select(kUnsalted, 32);
  // Sixteen code units, two of them outside ASCII, make exactly 32 bytes in UTF-16LE.
  const String raw = u"0123456789abcd\u00e9\u20ac";  // 16 code units
  Engine->InitA(raw);
  EXPECT_EQ(Log.Seeds.back(), Utf16Le(raw));
  // The encoding plays no part in the raw branch.
  Engine->Init(raw, TEncoding::UTF8());
  EXPECT_EQ(Log.Seeds.back(), Utf16Le(raw));

  // Otherwise SHA-1 of the password's bytes in the given encoding, then its first 12 bytes again.
  for (const String& password : {String(u"0123456789abcd\u00e9"), raw + u"x"}) {
    Engine->InitA(password);
    // InitA hashes the ANSI bytes; the 20-byte digest plus its first 12 bytes again fills the
    // 32-byte seed.
    const TBytes ansi = TEncoding::ANSI().GetBytes(password);
    const TBytes digest = Sha1(ansi);
    EXPECT_EQ(Log.Seeds.back(), Concat(digest, Head(digest, 12)));
    Engine->Init(password, TEncoding::UTF8());
    // Init hashes the bytes in the given encoding; the head of two digests is the same 20 plus 12
    // bytes.
    EXPECT_EQ(Log.Seeds.back(), Head(Concat(Sha1(TEncoding::UTF8().GetBytes(password)),
                                            Sha1(TEncoding::UTF8().GetBytes(password))),
                                     32));
    // Guards the test: only because the two encodings give different bytes do the two checks above
    // tell the branches apart.
    EXPECT_NE(ansi, TEncoding::UTF8().GetBytes(password));
  }
  // A surrogate pair counts as two code units.
  const String withPair = u"\U0001F600" + String(14, u'p');
  Engine->InitA(withPair);
  EXPECT_EQ(Log.Seeds.back(), Utf16Le(withPair));
  EXPECT_EQ(Engine->GetMode(), cmIdle);
}

// The digest is repeated and cut to the seed size: 16 takes its first 16 bytes, 24 takes 20 plus
// 4, 50 takes 20, 20 and 10.
TEST_F(CodecEngine, ShorterSeedsTakeTheDigestsHead) {
  struct TCase {
    int32_t SeedByteSize;
    size_t Expected;
  };
  // Each case builds its own engine, but every cipher writes to the shared Log, so Seeds.back() is
  // always the latest case's seed.
  for (const TCase c : {TCase{16, 16}, TCase{24, 24}, TCase{20, 20}, TCase{50, 50}}) {
    TSimpleCodec engine;
    engine.SetStreamCipher(MakeCipher(kUnsalted, c.SeedByteSize));
    engine.InitA(u"pass");
    const TBytes digest = Sha1(TEncoding::ANSI().GetBytes(u"pass"));
    TBytes repeated;
    // Appends whole digests until the buffer reaches the seed size; for 50 that is three digests,
    // 60 bytes, cut to 50.
    while (repeated.size() < c.Expected) {
      repeated = Concat(repeated, digest);
    }
    EXPECT_EQ(Log.Seeds.back(), Head(repeated, c.Expected)) << c.SeedByteSize;
  }
}

// A cipher that declares a seed range takes the password raw when its UTF-16 bytes fit the range,
// and otherwise fits the digest to the range.
TEST_F(CodecEngine, ADeclaredSeedRangeTakesShortPasswordsRaw) {
  struct TCase {
    int32_t Min;
    int32_t Max;
    String Password;
    bool Raw;
    size_t HashedLength;
  };
  // For example "a" is 2 bytes and 28 code units 56 bytes, both inside 1 to 56; 29 units are 58
  // bytes, too long, and the 20-byte digest already fits.
  const TCase cases[] = {
      {1, 56, u"a", true, 0},
      {1, 56, String(28, u'k'), true, 0},
      {1, 56, String(29, u'k'), false, 20},   // the digest unchanged
      {24, 40, String(30, u'k'), false, 24},  // the digest stretched
      {4, 16, String(10, u'k'), false, 16},   // the digest cut
  };
  for (const TCase& c : cases) {
    // The range is set statically on the class before the engine binds the cipher; the 99 passed
    // below is not the size used.
    codectest::TRangedTestCipher::DeclareRange(c.Min, c.Max);
    TSimpleCodec engine;
    engine.SetStreamCipher(
        IntfPtr<IStreamCipher>(new codectest::TRangedTestCipher(Log, kUnsalted, 99)));
    engine.InitA(c.Password);
    if (c.Raw) {
      EXPECT_EQ(Log.Seeds.back(), Utf16Le(c.Password));
    } else {
      const TBytes digest = Sha1(TEncoding::ANSI().GetBytes(c.Password));
      // Head of two digests covers all three hashed cases: 20 unchanged, 24 stretched past the
      // first digest, 16 cut.
      EXPECT_EQ(Log.Seeds.back(), Head(Concat(digest, digest), c.HashedLength));
    }
  }
}

TEST_F(CodecEngine, ACipherWithoutSeedGetsAnEmptyOne) {
  // A seed size of -1 marks a cipher without a seed; the engine still makes a key, from an empty
  // seed.
  Select(kUnsalted, -1);
  Engine->InitA(u"password");
  EXPECT_TRUE(Log.Seeds.back().empty());
  EXPECT_EQ(Engine->GetMode(), cmIdle);
}

// An empty password raises before anything changes: the mode and the held key stay the same.
TEST_F(CodecEngine, AnEmptyPasswordChangesNothing) {
  Select();
  Engine->InitA(u"password");
  TSymetricKey* const key = Engine->GetKey();
  EXPECT_EQ(MessageOf([&] { Engine->InitA(u""); }), u"TSimpleCodec.Init - No password.");
  EXPECT_EQ(Engine->GetMode(), cmIdle);
  EXPECT_EQ(Engine->GetKey(), key);
}

// Neither key source runs without a cipher, and the engine stays cmUnitialized.
TEST_F(CodecEngine, InitWithoutACipherIsRefused) {
  EXPECT_EQ(MessageOf([&] { Engine->InitA(u"password"); }),
            u"TSimpleCodec.Init - Algorithms not set.");
  EXPECT_EQ(MessageOf([&] { Engine->InitFromStream(&Out); }),
            u"TSimpleCodec.InitFromStream - Algorithms not set.");
  EXPECT_EQ(Engine->GetMode(), cmUnitialized);
}

// 100 bytes stay below one chunk, so nothing has reached Out when InitA drops the message.
TEST_F(CodecEngine, InitDuringAnEncryptionAbandonsIt) {
  Select();
  Engine->InitA(u"password");
  Engine->Begin_EncryptMemory(&Out);
  const TBytes data = Pattern(100);
  Engine->EncryptMemory(data.data(), 100);
  Engine->InitA(u"other password");
  EXPECT_EQ(Out.Size(), 0);
  EXPECT_EQ(Engine->GetMode(), cmIdle);
  // The new key holds the seed the cipher was last given, that of "other password".
  EXPECT_EQ(dynamic_cast<TTestKey*>(Engine->GetKey())->Material(), Log.Seeds.back());
}

// A cipher that refuses the seed: the old key is gone, no new one is made, and neither the
// password nor its digest is left in the seed buffer.
TEST_F(CodecEngine, AnInitThatFailsAfterAKeyWasHeldLeavesNoKey) {
  // Covers both seed branches, the raw 16-byte "8 chars!" and a hashed longer password, plus a
  // refusal during an encryption.
  struct TCase {
    const char* Name;
    String Password;
    bool Encrypting;
  };
  const TCase cases[] = {
      {"raw seed", u"8 chars!", false},
      {"hashed seed", u"a longer password", false},
      {"during an encryption", u"a longer password", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Log = TCipherLog();
    // Kept as a raw pointer to switch RefusesSeed later; the engine's interface pointer keeps the
    // object alive.
    auto* const cipher = new TTestStreamCipher(Log, kUnsalted, 16);
    TSimpleCodec engine;
    engine.SetStreamCipher(IntfPtr<IStreamCipher>(cipher));
    engine.InitA(u"first");
    TMemoryStream out;
    if (c.Encrypting) {
      engine.Begin_EncryptMemory(&out);
    }
    cipher->RefusesSeed = true;
    // The refusal comes out of the cipher as a stream read error, and the engine lets it through.
    EXPECT_EQ(MessageOf([&] { engine.InitA(c.Password); }), u"Stream read error");
    // A whole 16-byte seed was offered, so the refusal came after the seed was built.
    EXPECT_EQ(Log.Seeds.back().size(), 16u);
    // The seed stream the cipher read from was emptied afterwards.
    EXPECT_EQ(Log.SeedStream->Size(), 0);
    // The failure ends in cmUnitialized with no key, in each case, even the one that was
    // encrypting.
    EXPECT_EQ(engine.GetMode(), cmUnitialized);
    EXPECT_EQ(engine.GetKey(), nullptr);
    EXPECT_EQ(MessageOf([&] { engine.Begin_EncryptMemory(&out); }),
              u"TSimpleCodec.Begin_EncryptMemory - Wrong mode.");
    // The binding made for the failed key serves the next one.
    const int binds = Log.BindCount;
    cipher->RefusesSeed = false;
    engine.InitA(c.Password);
    EXPECT_EQ(Log.BindCount, binds);
    EXPECT_EQ(engine.GetMode(), cmIdle);
  }
}

// A key read from a stream can be saved back unchanged; a null stream is allowed.
TEST_F(CodecEngine, KeysComeFromStreamsAndGoToStreams) {
  Select();
  TBytesStream store(Pattern(16, 3));
  Engine->InitFromStream(&store);
  EXPECT_EQ(Engine->GetMode(), cmIdle);
  TBytesStream saved;
  Engine->SaveKeyToStream(&saved);
  EXPECT_EQ(saved.Bytes(), Pattern(16, 3));
  // Not wrapped in MessageOf, so saving to a null stream must not raise.
  Engine->SaveKeyToStream(nullptr);

  Engine->InitFromKey(std::make_unique<TTestKey>(Pattern(4)));
  TBytesStream again;
  Engine->SaveKeyToStream(&again);
  EXPECT_EQ(again.Bytes(), Pattern(4));
  Engine->Burn(true);
  TBytesStream none;
  // With no key after Burn(true), saving writes nothing.
  Engine->SaveKeyToStream(&none);
  EXPECT_EQ(none.Size(), 0);
}

// Reset clears the abort flag but keeps the very same key object; only Burn(true) drops it.
TEST_F(CodecEngine, ResetKeepsTheKeyAndClearsTheFlag) {
  Select();
  Engine->InitA(u"password");
  TSymetricKey* const key = Engine->GetKey();
  Engine->SetAborted(true);
  Engine->Reset();
  EXPECT_FALSE(Engine->GetAborted());
  EXPECT_EQ(Engine->GetKey(), key);
  Engine->Burn(false);
  EXPECT_EQ(Engine->GetKey(), key);
  Engine->Burn(true);
  EXPECT_EQ(Engine->GetKey(), nullptr);
}

// ---- Data in chunks, progress and abort

TEST_F(CodecEngine, MemoryIsFedInChunksOf1024WithProgressBetweenThem) {
  // 2500 bytes go in as 1024, 1024 and 452 with a cumulative report after each piece; a salted
  // cipher gets the 8-byte salt first, and the reports count it: 1032, 2056, 2508.
  struct TCase {
    TAlgorithmicFeatureSet Features;
    std::vector<int64_t> Pieces;
    std::vector<int64_t> Progress;
  };
  const TCase cases[] = {
      {kUnsalted, {1024, 1024, 452}, {1024, 2048, 2500}},
      {kSalted, {8, 1024, 1024, 452}, {1032, 2056, 2508}},
  };
  for (const TCase& c : cases) {
    // Each case starts with an empty log and empty records, since the cipher of the second case
    // writes to the same Log.
    Log = TCipherLog();
    Progress.clear();
    Senders.clear();
    Select(c.Features);
    Engine->InitA(u"password");
    RecordProgress();
    const TBytes plain = Pattern(2500);
    const TBytes cipher = Encrypt(plain);
    EXPECT_EQ(Log.Pieces, c.Pieces);
    EXPECT_EQ(Progress, c.Progress);
    // Without SetEventSender every report names the engine itself.
    EXPECT_EQ(Senders, std::vector<TObject*>(Progress.size(), Engine.get()));
    // The decryption of the chunked ciphertext, salt included, gives back the plaintext.
    EXPECT_EQ(Decrypt(cipher), plain);
  }
}

// Three bytes give one report per message; the first names the set sender, and after setting null
// the engine names itself again.
TEST_F(CodecEngine, TheEventSenderIsTheEngineUnlessSet) {
  Select();
  Engine->InitA(u"password");
  RecordProgress();
  TMemoryStream sender;
  Engine->SetEventSender(&sender);
  Encrypt(Pattern(3));
  Engine->SetEventSender(nullptr);
  Encrypt(Pattern(3));
  EXPECT_EQ(Senders, (std::vector<TObject*>{&sender, Engine.get()}));
}

// Even a salted cipher adds nothing to an empty message: no piece reaches the cipher and both
// outputs are empty.
TEST_F(CodecEngine, NoDataMeansNoSaltAndNoOutput) {
  Select(kSalted);
  Engine->InitA(u"password");
  EXPECT_TRUE(Encrypt(TBytes()).empty());
  EXPECT_TRUE(Decrypt(TBytes()).empty());
  EXPECT_TRUE(Log.Pieces.empty());
}

// For 1, 17 and 3000 bytes the ciphertext is eight bytes longer, and decryption drops those eight
// again.
TEST_F(CodecEngine, ASaltedCipherCarriesEightMoreBytesAndLosesThemAgain) {
  Select(kSalted);
  Engine->InitA(u"password");
  for (const size_t n : {size_t{1}, size_t{17}, size_t{3000}}) {
    const TBytes plain = Pattern(n);
    const TBytes cipher = Encrypt(plain);
    EXPECT_EQ(cipher.size(), n + 8);
    EXPECT_EQ(Decrypt(cipher), plain);
  }
  // A decryptor that serves again drops the salt of its next message too.
  const TBytes plain = Pattern(40);
  const TBytes cipher = Encrypt(plain);
  int starts = 0;
  for (int round = 0; round < 2; ++round) {
    // Taken at the start of each round; after the last one Starts must not have grown, so the
    // second round ran on the held decryptor and still dropped its salt.
    starts = Log.Starts;
    Out.Clear();
    Engine->Begin_DecryptMemory(&Out);
    Engine->DecryptMemory(cipher.data(), static_cast<int32_t>(cipher.size()));
    Engine->End_DecryptMemory();
    EXPECT_EQ(ContentOf(Out), plain);
    Engine->isAsymetric();  // binds again, so the next Begin keeps the decryptor
  }
  EXPECT_EQ(Log.Starts, starts);
}

// A held encryptor is reused only after isAsymetric rebinds; a second Begin with no rebinding
// starts a new one, so Starts grows by one.
TEST_F(CodecEngine, AHeldEncryptorServesAgainAfterARebindingToTheSameStream) {
  Select();
  Engine->InitA(u"password");
  Engine->Begin_EncryptMemory(&Out);
  Engine->End_EncryptMemory();
  const int starts = Log.Starts;
  Engine->isAsymetric();  // binds again
  Engine->Begin_EncryptMemory(&Out);
  Engine->End_EncryptMemory();
  EXPECT_EQ(Log.Starts, starts);
  // Without the rebinding a Begin makes a new one.
  Engine->Begin_EncryptMemory(&Out);
  Engine->End_EncryptMemory();
  EXPECT_EQ(Log.Starts, starts + 1);
}

// The answer false at the first report, after the first 1024 bytes, stops the message: no further
// piece reaches the cipher.
TEST_F(CodecEngine, AnAbortStopsAtTheNextChunkAndDiscardsTheMessage) {
  Select();
  Engine->InitA(u"password");
  RecordProgress();
  Answer = false;
  const TBytes plain = Pattern(2500);
  Engine->Begin_EncryptMemory(&Out);
  Engine->EncryptMemory(plain.data(), 2500);
  EXPECT_EQ(Log.Pieces, (std::vector<int64_t>{1024}));
  EXPECT_TRUE(Engine->GetAborted());
  // Further data is ignored, whatever the mode.
  Engine->EncryptMemory(plain.data(), 2500);
  Engine->DecryptMemory(plain.data(), 2500);
  Engine->End_EncryptMemory();
  EXPECT_EQ(Out.Size(), 0);
  EXPECT_EQ(Engine->GetMode(), cmIdle);
  EXPECT_TRUE(Engine->GetAborted());
  // After the abort no further reports come.
  EXPECT_EQ(Progress, (std::vector<int64_t>{1024}));
  Engine->Begin_DecryptMemory(&Out);
  // The next Begin clears the abort flag.
  EXPECT_FALSE(Engine->GetAborted());
}

// 1025 'a' make 1025 UTF-8 bytes, two chunks; the abort after the first empties the result, which
// had been "previous".
TEST_F(CodecEngine, AnAbortEmptiesTheStringResult) {
  Select();
  Engine->InitA(u"password");
  RecordProgress();
  Answer = false;
  String cipher = u"previous";
  Engine->EncryptString(String(1025, u'a'), cipher, TEncoding::UTF8());
  EXPECT_EQ(cipher, u"");
  EXPECT_TRUE(Engine->GetAborted());
  // With 1024 bytes the only report comes when the message is complete: the result stands.
  Engine->EncryptString(String(1024, u'a'), cipher, TEncoding::UTF8());
  // Base64 of 1024 bytes is 4 * ceil(1024 / 3) = 1368 characters; the false answer at the closing
  // report sets no abort flag.
  EXPECT_EQ(cipher.size(), 4u * ((1024 + 2) / 3));
  EXPECT_FALSE(Engine->GetAborted());
}

// A handler that acts on the engine mid-message ends the operation under the data loop: the loop
// must stop instead of feeding an encryptor that was reset or dropped.
TEST_F(CodecEngine, AHandlerThatEndsTheOperationStopsTheLoop) {
  // Each action runs at the first report, after the first 1024 bytes, in both directions; the
  // operation raises and only that one piece reached the cipher.
  struct TAction {
    const char* Name;
    std::function<void(TSimpleCodec&)> Act;
  };
  const TAction actions[] = {
      {"Burn(True)", [](TSimpleCodec& e) { e.Burn(true); }},
      {"Burn(False)", [](TSimpleCodec& e) { e.Burn(false); }},
      {"Reset", [](TSimpleCodec& e) { e.Reset(); }},
      {"Init", [](TSimpleCodec& e) { e.InitA(u"new password"); }},
      {"Reset and begin again",
       [this](TSimpleCodec& e) {
         // The newly begun message goes to Other, and the operation still counts as ended, because
         // its own message was reset.
         e.Reset();
         e.Begin_EncryptMemory(&Other);
       }},
  };
  const TBytes plain = Pattern(2500);
  for (const TAction& action : actions) {
    for (const bool encrypting : {true, false}) {
      SCOPED_TRACE(std::string(action.Name) + (encrypting ? " encrypting" : " decrypting"));
      Log = TCipherLog();
      TSimpleCodec engine;
      engine.SetStreamCipher(MakeCipher());
      engine.InitA(u"password");
      // ActOnFirstReport runs the action once, at the first report.
      engine.SetOnProgress(ActOnFirstReport([&] { action.Act(engine); }));
      TMemoryStream out;
      const std::u16string message = MessageOf([&] {
        if (encrypting) {
          engine.Begin_EncryptMemory(&out);
          engine.EncryptMemory(plain.data(), 2500);
        } else {
          engine.Begin_DecryptMemory(&out);
          engine.DecryptMemory(plain.data(), 2500);
        }
      });
      EXPECT_EQ(message,
                encrypting
                    ? u"TSimpleCodec.EncryptMemory - The progress handler ended the operation."
                    : u"TSimpleCodec.DecryptMemory - The progress handler ended the operation.");
      // Only the first chunk was fed, so the loop stopped at once instead of feeding a reset or
      // dropped encryptor or decryptor.
      EXPECT_EQ(Log.Pieces, (std::vector<int64_t>{1024}));
    }
  }
}

// The stream operations stop their loop in the same way; 3000 bytes give more than one chunk, so
// the first report comes mid-stream.
TEST_F(CodecEngine, AHandlerThatEndsTheOperationStopsTheStreamLoop) {
  Select();
  Engine->InitA(u"password");
  // Lets Burn(false) run at the first report of each operation only; it is set again before the
  // decryption.
  bool burn = true;
  Engine->SetOnProgress([&](TObject*, int64_t) {
    if (burn) {
      burn = false;
      Engine->Burn(false);
    }
    return true;
  });
  TBytesStream plain(Pattern(3000));
  EXPECT_EQ(MessageOf([&] { Engine->EncryptStream(&plain, &Out); }),
            u"TSimpleCodec.EncryptStream - The progress handler ended the operation.");
  burn = true;
  // DecryptStream takes the output first and the input second, so this reads plain and writes Out.
  EXPECT_EQ(MessageOf([&] { Engine->DecryptStream(&Out, &plain); }),
            u"TSimpleCodec.DecryptStream - The progress handler ended the operation.");
}

// The report at the end of a message comes after its last bytes are written: whatever the
// handler does there, the message stands, and what the handler left is not undone.
TEST_F(CodecEngine, AHandlerThatEndsTheOperationAtTheLastReportLeavesTheMessageStanding) {
  // Each action runs at the only report of a five-byte message, after it is complete; the string
  // result stands, and the mode the action left remains.
  struct TAction {
    const char* Name;
    std::function<void(TSimpleCodec&)> Act;
    bool Answer;
    TCodecMode After;
  };
  const TAction actions[] = {
      {"Burn(True)", [](TSimpleCodec& e) { e.Burn(true); }, true, cmUnitialized},
      {"Burn(False)", [](TSimpleCodec& e) { e.Burn(false); }, true, cmIdle},
      {"Reset", [](TSimpleCodec& e) { e.Reset(); }, true, cmIdle},
      {"Reset, answering False", [](TSimpleCodec& e) { e.Reset(); }, false, cmIdle},
      {"Init", [](TSimpleCodec& e) { e.InitA(u"password"); }, true, cmIdle},
      {"Reset and begin again",
       [this](TSimpleCodec& e) {
         e.Reset();
         e.Begin_EncryptMemory(&Other);
       },
       true, cmEncrypting},
  };
  // The reference ciphertext from the fixture engine with the same kind of cipher and password.
  String expected;
  Select();
  Engine->InitA(u"password");
  Engine->EncryptString(u"short", expected, TEncoding::UTF8());
  for (const TAction& action : actions) {
    SCOPED_TRACE(action.Name);
    TSimpleCodec engine;
    engine.SetStreamCipher(MakeCipher());
    // Installs a handler with a new shared flag, so each installation acts exactly once however
    // many reports follow.
    const auto actOnce = [&] {
      auto acted = std::make_shared<bool>(false);
      engine.SetOnProgress([&, acted](TObject*, int64_t) {
        if (!*acted) {
          *acted = true;
          action.Act(engine);
        }
        return action.Answer;
      });
    };
    engine.InitA(u"password");
    actOnce();
    // Starting from "kept" shows the result was overwritten with the whole ciphertext.
    String cipher = u"kept";
    EXPECT_EQ(MessageOf([&] { engine.EncryptString(u"short", cipher, TEncoding::UTF8()); }), u"");
    EXPECT_EQ(cipher, expected);
    // The mode the action left is kept: Burn(true) gives cmUnitialized, a new Begin gives
    // cmEncrypting.
    EXPECT_EQ(engine.GetMode(), action.After);

    // The handler is removed so the setup for the decryption runs without it, then reinstalled
    // with a fresh flag.
    engine.SetOnProgress(nullptr);
    // Burn(true) leaves cmUnitialized from any mode the action left, including cmEncrypting, so
    // InitA starts cleanly.
    engine.Burn(true);
    engine.InitA(u"password");
    actOnce();
    String text = u"kept";
    EXPECT_EQ(MessageOf([&] { engine.DecryptString(text, expected, TEncoding::UTF8()); }), u"");
    EXPECT_EQ(text, u"short");
    EXPECT_EQ(engine.GetMode(), action.After);
  }
}

// A cipher that gives no encryptor or decryptor makes each Begin raise and stay Idle.
TEST_F(CodecEngine, ACipherThatGivesNoEncryptorCannotBegin) {
  auto* cipher = new TTestStreamCipher(Log, kUnsalted, 16);
  // Set before the engine takes the cipher.
  cipher->GivesNoEncryptor = true;
  Engine->SetStreamCipher(IntfPtr<IStreamCipher>(cipher));
  Engine->InitA(u"password");
  EXPECT_EQ(MessageOf([&] { Engine->Begin_EncryptMemory(&Out); }),
            u"TSimpleCodec.Begin_EncryptMemory - The cipher gave no encryptor.");
  EXPECT_EQ(Engine->GetMode(), cmIdle);
  EXPECT_EQ(MessageOf([&] { Engine->Begin_DecryptMemory(&Out); }),
            u"TSimpleCodec.Begin_DecryptMemory - The cipher gave no decryptor.");
  EXPECT_EQ(Engine->GetMode(), cmIdle);
  String text = u"kept";
  // DecryptString reports the failure of the Begin it calls, and its result keeps its earlier
  // value.
  EXPECT_EQ(MessageOf([&] { Engine->DecryptString(text, u"QUJD", TEncoding::UTF8()); }),
            u"TSimpleCodec.Begin_DecryptMemory - The cipher gave no decryptor.");
  EXPECT_EQ(text, u"kept");
}

// ---- Streams and files

TEST_F(CodecEngine, StreamsAreTakenWholeFromTheirStart) {
  // A stream is read from its start wherever it stands: after seeking to the end all 3000 bytes
  // are still fed, as 1024, 1024 and 952.
  Select();
  Engine->InitA(u"password");
  RecordProgress();
  TBytesStream plain(Pattern(3000));
  plain.Seek(0, TSeekOrigin::soEnd);
  Engine->EncryptStream(&plain, &Out);
  EXPECT_EQ(Log.Pieces, (std::vector<int64_t>{1024, 1024, 952}));
  // Stream operations report once more at the end, with the total, after the reports for their
  // pieces.
  EXPECT_EQ(Progress, (std::vector<int64_t>{1024, 2048, 3000, 3000}));
  TBytesStream back;
  // The output is the first argument; Out stands at its end after writing, yet is read from its
  // start.
  Engine->DecryptStream(&back, &Out);  // Out stands at its end
  EXPECT_EQ(back.Bytes(), Pattern(3000));

  Log = TCipherLog();
  Progress.clear();
  TBytesStream empty;
  TBytesStream none;
  Engine->EncryptStream(&empty, &none);
  EXPECT_TRUE(Log.Pieces.empty());
  EXPECT_EQ(none.Size(), 0);
  // An empty stream feeds nothing and writes nothing, yet still gives one report, with 0.
  EXPECT_EQ(Progress, (std::vector<int64_t>{0}));
}

// Each test gets its own folder under the temporary directory, and SetUp leaves the fixture engine
// Idle with a key.
class CodecEngineFiles : public CodecEngine {
 protected:
  void SetUp() override {
    // The random seed and the test name keep the folders of different runs and tests apart.
    FFolder = std::filesystem::temp_directory_path() /
              ("codec-engine-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(FFolder);
    Select();
    Engine->InitA(u"password");
  }
  // Removes the folder with whatever the test left in it, links included.
  void TearDown() override { std::filesystem::remove_all(FFolder); }
  // Converts the path through UTF-8 into the engine's String type.
  String PathOf(const std::string& name) { return FromUtf8((FFolder / name).string()); }
  void Put(const std::string& name, const std::string& content) {
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the engine opens it.
    std::ofstream(FFolder / name, std::ios::binary) << content;
  }
  std::string Get(const std::string& name) {
    std::ifstream in(FFolder / name, std::ios::binary);
    // Reads the file whole; a missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The folder afresh, holding only "in.bin".
  void FreshInput() {
    // Clearing the folder removes links left by the previous case, so creating links of the same
    // name does not fail.
    std::filesystem::remove_all(FFolder);
    std::filesystem::create_directories(FFolder);
    Put("in.bin", kPrecious);
  }
  // Enciphers or deciphers "in.bin" into Output; gives the message of the error, or "".
  String FromInputTo(bool Encrypting, const String& Output) {
    return MessageOf([&] {
      if (Encrypting) {
        Engine->EncryptFile(PathOf("in.bin"), Output);
      } else {
        Engine->DecryptFile(Output, PathOf("in.bin"));
      }
    });
  }
  // Output leads to "in.bin": it is refused, and "in.bin" keeps its content.
  void ExpectRefusedAsTheInput(bool Encrypting, const String& Output) {
    // The refusal names the output as given, the file keeps its content and the engine stays Idle.
    EXPECT_EQ(FromInputTo(Encrypting, Output),
              u"Cannot open file \"" + Output + u"\". It is the file being read.");
    EXPECT_EQ(Get("in.bin"), kPrecious);
    EXPECT_EQ(Engine->GetMode(), cmIdle);
  }

  // Its content shows whether "in.bin" was cut or overwritten.
  static constexpr const char* kPrecious = "precious content";
  std::filesystem::path FFolder;
};

TEST_F(CodecEngineFiles, FilesRoundTripAndExistingTargetsAreCut) {
  Put("plain.txt", std::string(2000, 'p'));
  Put("cipher.bin", std::string(5000, 'x'));
  Engine->EncryptFile(PathOf("plain.txt"), PathOf("cipher.bin"));
  EXPECT_EQ(Get("cipher.bin").size(), 2000u);
  Engine->DecryptFile(PathOf("back.txt"), PathOf("cipher.bin"));
  EXPECT_EQ(Get("back.txt"), std::string(2000, 'p'));
  Put("back.txt", std::string(9000, 'y'));
  Engine->DecryptFile(PathOf("back.txt"), PathOf("cipher.bin"));
  EXPECT_EQ(Get("back.txt"), std::string(2000, 'p'));
}

// A missing ciphertext raises EFOpenError before the plaintext file is opened: an existing one
// keeps its content and a new one is never made.
TEST_F(CodecEngineFiles, AMissingCiphertextLeavesThePlaintextFileAlone) {
  Put("plain.txt", "keep me");
  EXPECT_THROW(Engine->DecryptFile(PathOf("plain.txt"), PathOf("missing.bin")), EFOpenError);
  EXPECT_EQ(Get("plain.txt"), "keep me");
  EXPECT_THROW(Engine->DecryptFile(PathOf("new.txt"), PathOf("missing.bin")), EFOpenError);
  EXPECT_FALSE(std::filesystem::exists(FFolder / "new.txt"));
  EXPECT_EQ(Engine->GetMode(), cmIdle);
}

// Writing a file while it is read would cut it to nothing first and then read nothing: the file
// is refused as the output, under any name that leads to it, before anything is cut.
TEST_F(CodecEngineFiles, TheFileBeingReadIsNeverTheOutput) {
  // Four names for "in.bin": the path itself, a different spelling, a hard link and a symbolic
  // link.
  struct TName {
    const char* Name;
    // Gives another name for the file "in.bin", or the same one.
    std::function<String()> Make;
  };
  const TName names[] = {
      {"the same name", [&] { return PathOf("in.bin"); }},
      {"another spelling", [&] { return PathOf("./in.bin"); }},
      {"a hard link",
       [&] {
         // A hard link is a second name for the same file, so name comparison alone cannot catch
         // it.
         std::filesystem::create_hard_link(FFolder / "in.bin", FFolder / "hard.bin");
         return PathOf("hard.bin");
       }},
      {"a symbolic link",
       [&] {
         std::filesystem::create_symlink(FFolder / "in.bin", FFolder / "soft.bin");
         return PathOf("soft.bin");
       }},
  };
  for (const bool encrypting : {true, false}) {
    for (const TName& name : names) {
      SCOPED_TRACE(std::string(encrypting ? "EncryptFile, " : "DecryptFile, ") + name.Name);
      // Each case starts from a folder holding only "in.bin".
      FreshInput();
      ExpectRefusedAsTheInput(encrypting, name.Make());
    }
  }
  // After all the refusals the engine still works, and "in.bin" is read intact.
  Engine->EncryptFile(PathOf("in.bin"), PathOf("out.bin"));
  Engine->DecryptFile(PathOf("back.bin"), PathOf("out.bin"));
  EXPECT_EQ(Get("back.bin"), kPrecious);
}

// The output's name may come to lead to the file being read between the look at that name and
// the opening of the output, when another process puts a link there. The output is opened as it
// is and compared with the input before anything is cut, so the input keeps its content then too.
TEST_F(CodecEngineFiles, ALinkToTheInputPutAtTheOutputsNameJustBeforeItOpensIsRefused) {
  // Capture-free lambdas convert to this plain function pointer.
  struct TLink {
    const char* Name;
    void (*Make)(const std::filesystem::path& Target, const std::filesystem::path& Link);
  };
  const TLink links[] = {
      {"a hard link", [](const auto& target,
                         const auto& link) { std::filesystem::create_hard_link(target, link); }},
      {"a symbolic link",
       [](const auto& target, const auto& link) { std::filesystem::create_symlink(target, link); }},
  };
  for (const bool encrypting : {true, false}) {
    for (const TLink& link : links) {
      SCOPED_TRACE(std::string(encrypting ? "EncryptFile, " : "DecryptFile, ") + link.Name);
      FreshInput();
      const std::string output = (FFolder / "out.bin").string();
      TFailingFiles files;
      // The hook runs before each file call; when the output is about to be opened and nothing
      // stands at its name yet, it places a link to the input there.
      files.BeforeEachCall([&](TFailingFiles::TCall call, const char* path) {
        if (call == TFailingFiles::TCall::Open && path != nullptr && path == output &&
            !std::filesystem::exists(std::filesystem::symlink_status(output))) {
          link.Make(FFolder / "in.bin", output);
        }
      });
      // The refusal must still come, and "in.bin" must keep its content.
      ExpectRefusedAsTheInput(encrypting, PathOf("out.bin"));
    }
  }
}

// A file system that writes at closing (a quota, a network file system) reports its failure
// there: the output file was not written, and the operation says so.
TEST_F(CodecEngineFiles, AnOutputWhoseClosingFailsIsAFailedWrite) {
  // For both directions, over a new file and over an existing one, a failing close becomes a
  // stream write error.
  for (const bool encrypting : {true, false}) {
    for (const bool existed : {false, true}) {
      SCOPED_TRACE(std::string(encrypting ? "EncryptFile" : "DecryptFile") +
                   (existed ? ", over an existing file" : ", a new file"));
      std::filesystem::remove_all(FFolder);
      std::filesystem::create_directories(FFolder);
      Put("in.bin", std::string(3000, 'i'));
      if (existed) {
        Put("out.bin", "earlier");
      }
      TFailingFiles failing;
      // Every close reports a disk quota error.
      failing.Fail(TFailingFiles::TCall::Close, EDQUOT);
      EXPECT_EQ(FromInputTo(encrypting, PathOf("out.bin")), u"Stream write error");
      // Two closes, of the input and of the output, so the output's close was reached and its
      // failure reported.
      EXPECT_EQ(failing.Calls(TFailingFiles::TCall::Close), 2);
      EXPECT_EQ(Engine->GetMode(), cmIdle);
    }
  }
}

// An empty file name of either side raises before any file is opened, so the existing target stays
// untouched.
TEST_F(CodecEngineFiles, EmptyFileNamesAreRefusedBeforeAnyFileIsTouched) {
  Put("cipher.bin", "untouched");
  EXPECT_EQ(MessageOf([&] { Engine->EncryptFile(u"", PathOf("cipher.bin")); }),
            u"TSimpleCodec.EncryptFile - plaintext filename parameter was empty.");
  Put("plain.txt", "text");
  EXPECT_EQ(MessageOf([&] { Engine->EncryptFile(PathOf("plain.txt"), u""); }),
            u"TSimpleCodec.EncryptFile - ciphertext filename parameter was empty.");
  EXPECT_EQ(Get("cipher.bin"), "untouched");
  // A missing input raises before the output is opened, so the target is not cut either.
  EXPECT_THROW(Engine->EncryptFile(PathOf("missing.txt"), PathOf("cipher.bin")), EFOpenError);
  EXPECT_EQ(Get("cipher.bin"), "untouched");
}

// ---- Strings

TEST_F(CodecEngine, StringsTravelAsBase64) {
  // Strings are enciphered from their bytes in the given encoding and carried as Base64.
  Select();
  Engine->InitA(u"password");
  String cipher = u"previous";
  // An empty text gives an empty result without feeding the cipher, replacing "previous".
  Engine->EncryptString(u"", cipher, TEncoding::UTF8());
  EXPECT_EQ(cipher, u"");
  EXPECT_TRUE(Log.Pieces.empty());
  for (const String& text :
       {String(u"a"), String(u"\u00e9t\u00e9 \u20ac \U0001F600"), String(1000, u'z')}) {
    Engine->EncryptString(text, cipher, TEncoding::UTF8());
    EXPECT_EQ(cipher.size(), 4 * ((TEncoding::UTF8().GetBytes(text).size() + 2) / 3));
    String back = u"previous";
    Engine->DecryptString(back, cipher, TEncoding::UTF8());
    EXPECT_EQ(back, text);
  }
  String kept = u"kept";
  // An empty ciphertext leaves the result as it was.
  Engine->DecryptString(kept, u"", TEncoding::UTF8());
  EXPECT_EQ(kept, u"kept");
  // Bytes that are not UTF-8 raise, and the result keeps its value.
  String notUtf8;
  // Its ANSI bytes are not valid UTF-8, so decrypting them as UTF-8 below must raise.
  Engine->EncryptAnsiString(u"\u00ff", notUtf8);
  EXPECT_EQ(MessageOf([&] { Engine->DecryptString(kept, notUtf8, TEncoding::UTF8()); }),
            kSNoMappingForUnicode);
  EXPECT_EQ(kept, u"kept");
  EXPECT_EQ(Engine->GetMode(), cmIdle);
  // The ANSI pair converts without failing.
  Engine->EncryptAnsiString(u"caf\u00e9", cipher);
  Engine->DecryptAnsiString(kept, cipher);
  EXPECT_EQ(kept, u"caf\u00e9");
}

TEST_F(CodecEngine, ATextCipherSkipsTheBase64Step) {
  // A text cipher works on strings itself, so the string calls give its output directly, without
  // Base64; a seed size of -1 leaves it without key material.
  Engine->SetStreamCipher(
      IntfPtr<IStreamCipher>(new codectest::TTestTextCipher(Log, kUnsalted, -1)));
  Engine->InitA(u"password");
  // Without key material byte i is XORed with i alone.
  String cipher;
  Engine->EncryptAnsiString(u"ABCD", cipher);
  // Byte 0 is XORed with 0, so 'A' stays as it is.
  EXPECT_EQ(cipher, String(u"A") + char16_t(u'B' ^ 1) + char16_t(u'C' ^ 2) + char16_t(u'D' ^ 3));
  String back;
  Engine->DecryptAnsiString(back, cipher);
  EXPECT_EQ(back, u"ABCD");
}

// ---- Display name and asymmetric engines

TEST_F(CodecEngine, TheDisplayNameBindsForTheOccasionOnly) {
  // With no cipher the name is empty; with one each call binds the cipher just for that call, so
  // two calls bind twice.
  EXPECT_EQ(Engine->GetCipherDisplayName(nullptr), u"");
  Select();
  EXPECT_EQ(Engine->GetCipherDisplayName(nullptr), u"Test cipher");
  EXPECT_EQ(Engine->GetCipherDisplayName(nullptr), u"Test cipher");
  EXPECT_EQ(Log.BindCount, 2);
  // isAsymetric binds and keeps its binding.
  Engine->isAsymetric();
  EXPECT_EQ(Engine->GetCipherDisplayName(nullptr), u"Test cipher");
  // The display name used the binding isAsymetric made, so the count grows only by that one
  // binding.
  EXPECT_EQ(Log.BindCount, 3);
}

// A symmetric cipher offers neither key generation nor signing; Sign clears aborted before it
// raises.
TEST_F(CodecEngine, ASymmetricCipherOffersNoAsymmetricCalls) {
  Select();
  EXPECT_FALSE(Engine->isAsymetric());
  EXPECT_FALSE(Engine->Asymetric_Engine());
  EXPECT_EQ(MessageOf([&] { Engine->InitFromGeneratedAsymetricKeyPair(); }),
            u"TSimpleCodec.InitFromGeneratedAsymetricKeyPair - The cipher is not asymmetric.");
  bool aborted = true;
  EXPECT_EQ(MessageOf([&] { Engine->Sign(&Out, &Other, nullptr, nullptr, nullptr, aborted); }),
            u"TSimpleCodec.Sign - The cipher is not asymmetric.");
  EXPECT_FALSE(aborted);
}

// An asymmetric engine takes no password but generates a key pair of the set size, reporting with
// the set event sender.
TEST_F(CodecEngine, AnAsymmetricEngineGeneratesItsKeyAndSigns) {
  codectest::TAsymLog asymLog;
  Engine->SetStreamCipher(IntfPtr<IStreamCipher>(new codectest::TTestAsymetricEngine(asymLog)));
  EXPECT_TRUE(Engine->isAsymetric());
  EXPECT_TRUE(Engine->Asymetric_Engine());
  EXPECT_EQ(MessageOf([&] { Engine->InitA(u"password"); }),
            u"TSimpleCodec.Init - Asymetric codecs are not initialized by string.");
  EXPECT_EQ(Engine->GetMode(), cmUnitialized);

  Engine->SetAsymetricKeySizeInBits(2048);
  TMemoryStream sender;
  Engine->SetEventSender(&sender);
  std::vector<int32_t> tests;
  // doAbort becomes true from the second report on, so the first generation completes and the
  // second is stopped.
  Engine->SetAsymGenProgressEvent([&](TObject*, int32_t count, bool& doAbort) {
    tests.push_back(count);
    doAbort = tests.size() > 1;
  });
  Engine->InitFromGeneratedAsymetricKeyPair();
  EXPECT_EQ(asymLog.KeySizeInBits, 2048u);
  EXPECT_EQ(asymLog.ProgressSender, &sender);
  EXPECT_EQ(Engine->GetMode(), cmIdle);
  EXPECT_NE(dynamic_cast<codectest::TTestKeyPair*>(Engine->GetKey()), nullptr);
  // A handler that stops the generation leaves no key.
  Engine->InitFromGeneratedAsymetricKeyPair();
  // The stopped generation leaves no key and sets the abort flag.
  EXPECT_EQ(Engine->GetMode(), cmUnitialized);
  EXPECT_EQ(Engine->GetKey(), nullptr);
  EXPECT_TRUE(Engine->GetAborted());

  TBytesStream document(Pattern(10));
  TBytesStream signature;
  codectest::TTestKeyPart part;
  bool aborted = true;
  // The key part passed on reaches the engine; a null part in VerifySignature is passed on as
  // null.
  Engine->Sign(&document, &signature, &sender, nullptr, &part, aborted);
  EXPECT_FALSE(aborted);
  EXPECT_EQ(asymLog.Part, &part);
  EXPECT_EQ(Engine->VerifySignature(&document, &signature, &sender, nullptr, nullptr, aborted),
            true);
  EXPECT_EQ(asymLog.Part, nullptr);
  // A progress handler that answers false stops the signing and sets aborted.
  Engine->Sign(
      &document, &signature, &sender, [](TObject*, int64_t) { return false; }, nullptr, aborted);
  EXPECT_TRUE(aborted);
  // A key part must be one.
  EXPECT_THROW(Engine->Sign(&document, &signature, nullptr, nullptr, &document, aborted),
               EInvalidCast);
  // Signing works while the engine is cmUnitialized, and none of these calls changes the mode.
  EXPECT_EQ(Engine->GetMode(), cmUnitialized);
}

}  // namespace
