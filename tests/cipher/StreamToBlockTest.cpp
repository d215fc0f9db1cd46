// The stream-to-block adapter: unbound and bound answers, binding, the no-nonce form with ECB,
// the OpenSSL-compatible writer, and the adapter's errors.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <typeinfo>
#include <utility>

#include "CipherTestSupport.h"
#include "EncryptorTestSupport.h"
#include "KnownAnswers.h"
#include "cipher/ciphers/uVessa_AES.h"
#include "cipher/ciphers/uVessa_CBC.h"
#include "cipher/ciphers/uVessa_ECB.h"
#include "cipher/ciphers/uVessa_OFB.h"
#include "cipher/cryptography/uVessa_Decorators.h"
#include "cipher/cryptography/uVessa_NoncibleEncryptor.h"
#include "cipher/cryptography/uVessa_StreamToBlock.h"
#include "platform/rtl/Exceptions.h"

namespace {

// A selector without the extended answers.
class TPlainSelector : public Implements<TInterfacedObject, IBlockCipherSelector> {
 public:
  // Stores the two algorithms as given, and either may be null; the BindToSelection tests use this
  // for selectors that select nothing, or only a mode. It offers no options, because it does not
  // implement IBlockCipherSelectorEx2.
  TPlainSelector(IBlockCipher* cipher, IBlockChainingModel* mode) : FCipher(cipher), FMode(mode) {}
  IntfPtr<IBlockCipher> GetBlockCipher() override { return FCipher; }
  IntfPtr<IBlockChainingModel> GetChainMode() override { return FMode; }

 private:
  IntfPtr<IBlockCipher> FCipher;
  IntfPtr<IBlockChainingModel> FMode;
};

// 32 bytes, so it serves as the AES-256 key wherever a test binds TAES(256). The no-nonce and
// OpenSSL tests encrypt with it both through the adapter and through the oracles.
const TBytes kKey = HexToBytes("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");

// An adapter with no selection has no seed size (-1), and it generates and loads no keys (both
// return null). Its reference strings are empty, and it is its own control object, for which
// SeedByteSizeRange gives null. It still answers as an IStreamCipher and an
// ICryptoGraphicAlgorithm.
TEST(StreamToBlock, UnboundAnswers) {
  const IntfPtr<TStreamToBlock_Adapter> adapter(new TStreamToBlock_Adapter);
  EXPECT_EQ(adapter->DisplayName(), u"Block mode");
  EXPECT_EQ(adapter->ProgId(), u"native.StreamToBlock");
  EXPECT_EQ(adapter->Features().Bits(), 0x2881);
  EXPECT_TRUE(adapter->DefinitionURL().empty());
  EXPECT_TRUE(adapter->WikipediaReference().empty());
  EXPECT_EQ(adapter->SeedByteSize(), -1);
  auto seed = StreamOf(kKey);
  EXPECT_EQ(adapter->GenerateKey(seed.get()), nullptr);
  EXPECT_EQ(adapter->LoadKeyFromStream(seed.get()), nullptr);
  EXPECT_EQ(adapter->ControlObject(), static_cast<TObject*>(adapter.get()));
  EXPECT_EQ(SeedByteSizeRange(static_cast<IControlObject*>(adapter.get())), nullptr);
  EXPECT_TRUE(Supports<IStreamCipher>(static_cast<IControlObject*>(adapter.get())));
  EXPECT_TRUE(Supports<ICryptoGraphicAlgorithm>(static_cast<IControlObject*>(adapter.get())));
}

// Binding returns a new object and leaves the unbound adapter as it was. The bound one takes its
// display name and seed size from AES-256 (32 bytes), and its control object is the AES instance.
// ProgId and feature bits stay the adapter's own.
TEST(StreamToBlock, BoundToAESAndCBC) {
  const IntfPtr<TAES> aes(new TAES(256));
  const IntfPtr<IBlockChainingModel> cbc(new TCBC);
  const IntfPtr<IStreamCipher> unbound(new TStreamToBlock_Adapter);
  const IntfPtr<IBlockCipherSelector> selector(new TPlainSelector(aes.get(), cbc.get()));
  const IntfPtr<IStreamCipher> bound = unbound->BindToSelection(selector.get());
  ASSERT_TRUE(bound);
  EXPECT_NE(bound.get(), unbound.get());
  EXPECT_EQ(unbound->DisplayName(), u"Block mode");
  EXPECT_EQ(bound->DisplayName(), u"AES-%d");
  EXPECT_EQ(bound->ProgId(), u"native.StreamToBlock");
  EXPECT_EQ(bound->Features().Bits(), 0x2881);
  EXPECT_EQ(bound->SeedByteSize(), 32);
  EXPECT_EQ(Query<IControlObject>(bound)->ControlObject(), static_cast<TObject*>(aes.get()));

  auto seed = StreamOf(kKey);
  const auto key = bound->GenerateKey(seed.get());
  ASSERT_NE(dynamic_cast<TAESKey*>(key.get()), nullptr);
  EXPECT_EQ(bound->LoadKeyFromStream(nullptr), nullptr);
  TMemoryStream out;
  const auto encryptor = bound->Start_Encrypt(key.get(), &out);
  // Start_Encrypt on a bound adapter without options hands back a TNoncibleEncryptor.
  EXPECT_EQ(typeid(*encryptor), typeid(TNoncibleEncryptor));
  auto plain = StreamOf(TBytes(20, 1));
  encryptor->Encrypt(plain.get());
  encryptor->End_Encrypt();
  // 20 plaintext bytes give exactly 28 bytes with AES-256 and CBC; only the length is checked, not
  // the content.
  EXPECT_EQ(out.Size(), 28);
}

// Binding needs an IBlockCipherSelector that selects at least one algorithm. nullptr, a chaining
// mode (which is no selector) and an empty selector all yield null.
TEST(StreamToBlock, BindToSelection) {
  const IntfPtr<TAES> aes(new TAES(128));
  const IntfPtr<IBlockChainingModel> ecb(new TECB);
  const IntfPtr<IStreamCipher> unbound(new TStreamToBlock_Adapter);
  // Not a selector, or a selector that selects nothing.
  EXPECT_FALSE(unbound->BindToSelection(nullptr));
  EXPECT_FALSE(unbound->BindToSelection(ecb.get()));
  const IntfPtr<IBlockCipherSelector> nothing(new TPlainSelector(nullptr, nullptr));
  EXPECT_FALSE(unbound->BindToSelection(nothing.get()));
  // One of the two is enough to bind.
  const IntfPtr<IBlockCipherSelector> modeOnly(new TPlainSelector(nullptr, ecb.get()));
  const auto halfBound = unbound->BindToSelection(modeOnly.get());
  ASSERT_TRUE(halfBound);
  // With only the mode bound, the adapter keeps the unbound display name.
  EXPECT_EQ(halfBound->DisplayName(), u"Block mode");
  // A bound adapter binds no further.
  const IntfPtr<IBlockCipherSelector> both(new TPlainSelector(aes.get(), ecb.get()));
  const auto bound = unbound->BindToSelection(both.get());
  ASSERT_TRUE(bound);
  EXPECT_FALSE(bound->BindToSelection(both.get()));
  // Without the extended selector there are no options: an explicit IV is refused.
  auto key = bound->GenerateKey(StreamOf(TBytes(16, 0)).get());
  TMemoryStream out;
  TMemoryStream iv;
  EXPECT_THROW(Query<IStreamCipherEx2>(bound)->Start_Encrypt_WithIV(key.get(), &out, &iv),
               Exception);
}

// Both selectors are TTestSelectors over AES-256 and CBC, so the bound adapters get options. The
// hook lambda ignores its stream argument and only counts its calls: one encryption must call it
// once when assigned and never when not. The output length, 11 bytes for 3 bytes in, is the same
// either way.
TEST(StreamToBlock, TheHookComesFromTheExtendedSelectorWhenAssigned) {
  const IntfPtr<TAES> aes(new TAES(256));
  const IntfPtr<IBlockChainingModel> cbc(new TCBC);
  const IntfPtr<IStreamCipher> unbound(new TStreamToBlock_Adapter);
  int calls = 0;
  const IntfPtr<IBlockCipherSelectorEx2> hooked(
      new TTestSelector(aes.get(), cbc.get(), {}, [&calls](TMemoryStream*) { ++calls; }));
  const IntfPtr<IBlockCipherSelectorEx2> unhooked(new TTestSelector(aes.get(), cbc.get()));
  // The same unbound adapter is bound once per selector, so this also checks that the first
  // binding did not change it.
  for (const auto& [selector, expected] : {std::pair{hooked, 1}, std::pair{unhooked, 0}}) {
    calls = 0;
    const auto bound = unbound->BindToSelection(selector.get());
    const auto key = bound->GenerateKey(StreamOf(kKey).get());
    TMemoryStream out;
    const auto encryptor = bound->Start_Encrypt(key.get(), &out);
    encryptor->Encrypt(StreamOf({1, 2, 3}).get());
    encryptor->End_Encrypt();
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(out.Size(), 11);
  }
}

// An adapter without both algorithms has nothing to start: it says so instead of building an
// encryptor over a missing block cipher or chaining mode.
TEST(StreamToBlock, StartingWithoutBothAlgorithmsRaises) {
  const IntfPtr<TAES> aes(new TAES(256));
  const IntfPtr<IBlockChainingModel> ecb(new TECB);
  const IntfPtr<IStreamCipher> unbound(new TStreamToBlock_Adapter);
  auto seed = StreamOf(kKey);
  const auto key = aes->GenerateKey(seed.get());
  // Both half selectors carry the OpenSSL option, which is why their WithIV starts fail with the
  // missing-algorithm message. The unbound adapter has no options, so its WithIV start fails with
  // the compatibility message instead.
  const TSymetricEncryptionOptionSet compat{optOpenSSL_CompatibilityMode};
  const IntfPtr<IBlockCipherSelectorEx2> cipherOnly(new TTestSelector(aes.get(), nullptr, compat));
  const IntfPtr<IBlockCipherSelectorEx2> modeOnly(new TTestSelector(nullptr, ecb.get(), compat));
  // Unbound, cipher only, mode only; the ASSERT_TRUE below also confirms that each half binding
  // succeeds.
  const IntfPtr<IStreamCipher> adapters[] = {unbound, unbound->BindToSelection(cipherOnly.get()),
                                             unbound->BindToSelection(modeOnly.get())};
  for (const auto& adapter : adapters) {
    ASSERT_TRUE(adapter);
    TMemoryStream out;
    TMemoryStream iv;
    const auto ex2 = Query<IStreamCipherEx2>(adapter);
    // Each lambda captures adapter, key, out and iv by reference and tries one way to start; it is
    // paired with the exact message that start must throw.
    const std::pair<std::function<void()>, const char16_t*> rows[] = {
        {[&] { adapter->Start_Encrypt(key.get(), &out); },
         u"TStreamToBlock_Adapter.Start_Encrypt - No block cipher or chaining mode."},
        {[&] { adapter->Start_Decrypt(key.get(), &out); },
         u"TStreamToBlock_Adapter.Start_Decrypt - No block cipher or chaining mode."},
        {[&] { ex2->Start_Encrypt_WithIV(key.get(), &out, &iv); },
         adapter == unbound
             ? u"Cipher (no block cipher) does not support OpenSSL Compatibility mode."
             : u"TStreamToBlock_Adapter.Start_Encrypt_WithIV - No block cipher or chaining mode."}};
    // FAIL() returns from the test body, so the first start that succeeds ends the whole test at
    // that row.
    for (const auto& [start, message] : rows) {
      try {
        start();
        FAIL() << "started: " << ToUtf8(message);
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), message);
      }
    }
    // A refused start must leave out empty.
    EXPECT_EQ(out.Size(), 0);
  }
}

// Binds AES-256 with kKey and a fresh ECB, with no options. Block encrypts single blocks through
// OracleAesEncrypt, so the expected ciphertext is built without the adapter.
class NoNonceForm : public ::testing::Test {
 protected:
  // Mode is declared before Adapter, so it is constructed first and Mode.get() is valid when
  // Adapter is built; swapping the two member declarations would break this.
  NoNonceForm() : Mode(new TECB), Adapter(kKey, Mode.get()) {}
  TBytes Block(const TBytes& plain) { return OracleAesEncrypt(kKey, plain); }

  IntfPtr<IBlockChainingModel> Mode;
  TBoundAdapter Adapter;
};

// Empty input gives empty output, with no fill block. One byte 0x61 becomes 0x61, 0x80 and 14
// zeros, which is one 16-byte block. A full 16-byte block gets a whole extra block of 0x80 and 15
// zeros.
TEST_F(NoNonceForm, WriterFillsTheLastBlockWith0x80AndZeros) {
  EXPECT_TRUE(Adapter.Encrypt({}).empty());
  const TBytes one = {0x61};
  EXPECT_EQ(Adapter.Encrypt(one), Block(Concat(Concat(one, {0x80}), TBytes(14, 0))));
  const TBytes full(16, 0x37);
  EXPECT_EQ(Adapter.Encrypt(full), Concat(Block(full), Block(Concat({0x80}, TBytes(15, 0)))));
  // The same whatever the cuts; every full block goes out at once.
  TBytes plain(100);
  for (size_t i = 0; i < plain.size(); ++i) {
    plain[i] = static_cast<uint8_t>(i);
  }
  const TBytes whole = Adapter.Encrypt(plain);
  // 100 bytes plus 0x80 plus 11 zeros make 112, which is seven blocks; the oracle is given that
  // filled plaintext, built by hand.
  EXPECT_EQ(whole.size(), 112u);
  EXPECT_EQ(whole, OracleCipher("aes-256-ecb", kKey, {},
                                Concat(Concat(plain, {0x80}), TBytes(11, 0)), true, false));
  // Encrypting and decrypting in pieces of 1, of 16, and as cut by RandomCuts(9) must give the
  // same bytes as the whole buffer, so buffering across calls cannot change the result.
  for (const TCuts& cuts : {FixedCuts(1), FixedCuts(16), RandomCuts(9)}) {
    EXPECT_EQ(Adapter.Encrypt(plain, cuts), whole);
    EXPECT_EQ(Adapter.Decrypt(whole, cuts), plain);
  }
}

// An empty ciphertext decrypts to nothing.
TEST_F(NoNonceForm, ReaderWritesWhatComesBeforeTheLastBlocksLast0x80) {
  EXPECT_TRUE(Adapter.Decrypt({}).empty());
  const TBytes payload = {1, 2, 3, 0x80, 5};
  // The last 0x80 of the block ends the plaintext; what follows it is not examined.
  EXPECT_EQ(Adapter.Decrypt(Block(Concat(Concat(payload, {0x80}), TBytes(10, 0x55)))), payload);
  // No 0x80, or 0x80 first: nothing.
  EXPECT_TRUE(Adapter.Decrypt(Block(TBytes(16, 0x7F))).empty());
  EXPECT_TRUE(Adapter.Decrypt(Block(Concat({0x80}, TBytes(15, 0)))).empty());
  // Earlier blocks are written whole.
  const TBytes first(16, 0x21);
  EXPECT_EQ(Adapter.Decrypt(Concat(Block(first), Block(Concat({0x80}, TBytes(15, 0))))), first);
}

// 15, 17 and 31 bytes are each accepted by Decrypt. End_Decrypt must then raise EAssertionFailed,
// and only the start of its message is compared.
TEST_F(NoNonceForm, ReaderRefusesCiphertextThatIsNotWholeBlocks) {
  for (size_t n : {15, 17, 31}) {
    SCOPED_TRACE(n);
    TMemoryStream out;
    const auto decryptor = Adapter.Adapter->Start_Decrypt(Adapter.Key.get(), &out);
    decryptor->Decrypt(StreamOf(TBytes(n, 9)).get());
    try {
      decryptor->End_Decrypt();
      FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
      EXPECT_TRUE(e.Message().starts_with(u"Invalid ciphertext - block padding is corrupted."))
          << e.what();
    }
  }
}

// With the OpenSSL option and ECB, every block is filled in PKCS#7 style. Empty input becomes one
// block of sixteen 16s, and five bytes get eleven 11s. The 77 bytes are written in cuts of 10 and
// compared with the oracle.
TEST(OpenSSLCompat, WriterWithECBUsesPKCS7Fill) {
  const IntfPtr<IBlockChainingModel> ecb(new TECB);
  TBoundAdapter adapter(kKey, ecb.get(), {optOpenSSL_CompatibilityMode});
  EXPECT_EQ(adapter.Encrypt({}), OracleAesEncrypt(kKey, TBytes(16, 16)));
  const TBytes five = {1, 2, 3, 4, 5};
  EXPECT_EQ(adapter.Encrypt(five), OracleAesEncrypt(kKey, Concat(five, TBytes(11, 11))));
  TBytes plain(77, 0xE1);
  EXPECT_EQ(adapter.Encrypt(plain, FixedCuts(10)),
            OracleCipher("aes-256-ecb", kKey, {}, plain, true, true));
  // The reader yields nothing.
  EXPECT_TRUE(adapter.Decrypt(adapter.Encrypt(plain)).empty());
}

// The IV stream is left at position 5, yet the expected ciphertext uses all 16 bytes of ivBytes,
// so the adapter reads the IV from its content, not from the position. The oracle's last flag is
// true for CBC and false for OFB. Decrypting with the IV must write nothing, even after Reset.
TEST(OpenSSLCompat, ExplicitIVWithAnyMode) {
  const TBytes ivBytes = HexToBytes("000102030405060708090a0b0c0d0e0f");
  const TBytes plain(45, 0x3C);
  for (const char* name : {"aes-256-cbc", "aes-256-ofb"}) {
    SCOPED_TRACE(name);
    // The static_cast gives both branches of the conditional the type IBlockChainingModel*.
    const IntfPtr<IBlockChainingModel> mode(std::string(name) == "aes-256-cbc"
                                                ? static_cast<IBlockChainingModel*>(new TCBC)
                                                : new TOFB);
    TBoundAdapter adapter(kKey, mode.get(), {optOpenSSL_CompatibilityMode});
    const auto ex2 = Query<IStreamCipherEx2>(adapter.Adapter);
    auto iv = StreamOf(ivBytes);
    iv->SetPosition(5);
    TMemoryStream out;
    const auto encryptor = ex2->Start_Encrypt_WithIV(adapter.Key.get(), &out, iv.get());
    TBoundAdapter::Encrypt(*encryptor, plain, FixedCuts(7));
    const bool blockMode = std::string(name) == "aes-256-cbc";
    EXPECT_EQ(ContentOf(out), OracleCipher(name, kKey, ivBytes, plain, true, blockMode));
    TMemoryStream nothing;
    const auto decryptor = ex2->Start_Decrypt_WithIV(adapter.Key.get(), &nothing, iv.get());
    TBoundAdapter::Decrypt(*decryptor, ContentOf(out), Whole());
    decryptor->Reset();
    EXPECT_EQ(nothing.Size(), 0);
  }
}

// With the OpenSSL option and CBC, starting in either direction without an explicit IV throws the
// same message.
TEST(OpenSSLCompat, ModesThatNeedAnIVCannotStartWithout) {
  const IntfPtr<IBlockChainingModel> cbc(new TCBC);
  TBoundAdapter adapter(kKey, cbc.get(), {optOpenSSL_CompatibilityMode});
  TMemoryStream out;
  for (int direction = 0; direction < 2; ++direction) {
    try {
      if (direction == 0) {
        adapter.Adapter->Start_Encrypt(adapter.Key.get(), &out);
      } else {
        adapter.Adapter->Start_Decrypt(adapter.Key.get(), &out);
      }
      FAIL() << "started";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(),
                u"OpenSSL Compability mode requires an explicit IV (except ECB mode).");
    }
  }
}

// Without the option, a WithIV start is refused in both directions. The message names the bound
// cipher by its display name, still the unformatted "AES-%d", or says "(no block cipher)" for the
// unbound adapter.
TEST(OpenSSLCompat, ExplicitIVWithoutTheOptionNamesTheBlockCipher) {
  const IntfPtr<IBlockChainingModel> cbc(new TCBC);
  TBoundAdapter adapter(kKey, cbc.get());
  const IntfPtr<IStreamCipherEx2> unbound(new TStreamToBlock_Adapter);
  struct Row {
    IntfPtr<IStreamCipherEx2> cipher;
    const char16_t* message;
  };
  const Row rows[] = {
      {Query<IStreamCipherEx2>(adapter.Adapter),
       u"Cipher AES-%d does not support OpenSSL Compatibility mode."},
      {unbound, u"Cipher (no block cipher) does not support OpenSSL Compatibility mode."}};
  for (const Row& row : rows) {
    TMemoryStream out;
    TMemoryStream iv;
    for (int direction = 0; direction < 2; ++direction) {
      try {
        if (direction == 0) {
          row.cipher->Start_Encrypt_WithIV(adapter.Key.get(), &out, &iv);
        } else {
          row.cipher->Start_Decrypt_WithIV(adapter.Key.get(), &out, &iv);
        }
        FAIL() << "started";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), row.message);
      }
    }
  }
}

}  // namespace
