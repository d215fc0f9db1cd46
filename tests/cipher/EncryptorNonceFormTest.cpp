// The nonce writer and reader over AES-256: the ciphertext form computed independently from
// OpenSSL's raw AES block operation, for every plaintext length from 0 to 300 and every way of
// cutting the input; reader edge cases; messages in a row through one object.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "CipherTestSupport.h"
#include "EncryptorTestSupport.h"
#include "cipher/ciphers/uVessa_CBC.h"
#include "cipher/ciphers/uVessa_CFB_8Bit.h"
#include "cipher/ciphers/uVessa_CFB_Block.h"
#include "cipher/ciphers/uVessa_CTR.h"
#include "cipher/ciphers/uVessa_OFB.h"
#include "cipher/ciphers/uVessa_PCBC.h"
#include "cipher/cryptography/uVessa_NoncibleEncryptor.h"
#include "cipher/utilities/uVessa_Random.h"

namespace {

TBytes RandomBytes(std::mt19937& engine, size_t count) {
  TBytes bytes(count);
  for (uint8_t& b : bytes) {
    b = static_cast<uint8_t>(engine());
  }
  return bytes;
}

// CFB with 8-bit segments from the IV as the shift register.
TBytes CFB8(const TBytes& key, const TBytes& iv, const TBytes& plain) {
  TBytes shiftRegister = iv;
  TBytes body;
  for (const uint8_t p : plain) {
    const uint8_t c = static_cast<uint8_t>(p ^ OracleAesEncrypt(key, shiftRegister)[0]);
    shiftRegister = Concat(Slice(shiftRegister, 1, 15), {c});
    body.push_back(c);
  }
  return body;
}

// The body by the formulas of the form, with chain(P, V) the mode's block step and next(P, C, V)
// the chaining value after it: CFB-8 below one block, chained whole blocks, and for a partial
// tail of r bytes X = step(P_(k+1) followed by E[r..15]) and E = step(P_k), both from C_(k-1),
// written as X then E[0..r-1].
struct TBlockStep {
  TBytes (*Next)(const TBytes& p, const TBytes& c, const TBytes& v);
};

TBytes ExpectedBody(const TBytes& key, const TBytes& iv, const TBytes& plain, TBlockStep step) {
  const size_t n = plain.size();
  if (n < 16) {
    return CFB8(key, iv, plain);
  }
  const size_t k = n / 16;
  const size_t r = n % 16;
  const size_t chained = r == 0 ? k : k - 1;
  TBytes body;
  TBytes v = iv;
  for (size_t i = 0; i < chained; ++i) {
    const TBytes p = Slice(plain, 16 * i, 16);
    const TBytes c = OracleAesEncrypt(key, Xor(p, v));
    v = step.Next(p, c, v);
    body = Concat(body, c);
  }
  if (r != 0) {
    const TBytes e = OracleAesEncrypt(key, Xor(Slice(plain, 16 * (k - 1), 16), v));
    const TBytes x =
        OracleAesEncrypt(key, Xor(Concat(Slice(plain, 16 * k, r), Slice(e, r, 16 - r)), v));
    body = Concat(Concat(body, x), Slice(e, 0, r));
  }
  return body;
}

const TBlockStep kCBCStep = {[](const TBytes&, const TBytes& c, const TBytes&) { return c; }};
const TBlockStep kPCBCStep = {
    [](const TBytes& p, const TBytes& c, const TBytes&) { return Xor(p, c); }};

class NonceForm : public ::testing::Test {
 protected:
  NonceForm() : Engine(20240611), Key(RandomBytes(Engine, 32)) {}

  TBytes NextNonce() { return RandomBytes(Engine, 8); }
  static TBytes IVOf(const TBytes& nonce) { return Concat(nonce, TBytes(8, 0)); }

  std::mt19937 Engine;
  TBytes Key;
};

// CBC is the install road; PCBC takes the same road with its own block step.
TEST_F(NonceForm, WriterMatchesTheFormulasForEveryLengthAndTheReaderInverts) {
  const std::pair<IntfPtr<IBlockChainingModel>, TBlockStep> rows[] = {
      {IntfPtr<IBlockChainingModel>(new TCBC), kCBCStep},
      {IntfPtr<IBlockChainingModel>(new TPCBC), kPCBCStep}};
  for (const auto& [mode, step] : rows) {
    for (size_t n = 0; n <= 300; ++n) {
      SCOPED_TRACE(ToUtf8(mode->ProgId()) + " " + std::to_string(n));
      const TBytes key = RandomBytes(Engine, 32);
      const TBytes nonce = NextNonce();
      TBoundAdapter adapter(key, mode.get(), {}, NonceHook(nonce));
      const TBytes plain = RandomBytes(Engine, n);
      const TBytes cipher = adapter.Encrypt(plain);
      const TBytes expected =
          n == 0 ? TBytes{} : Concat(nonce, ExpectedBody(key, IVOf(nonce), plain, step));
      ASSERT_EQ(cipher, expected);
      ASSERT_EQ(adapter.Decrypt(cipher), plain);
    }
  }
}

// Modes that take a partial last block themselves encipher the whole message: the body is the
// standard mode over the IV.
TEST_F(NonceForm, StreamTailModesEncipherTheWholeMessageThemselves) {
  struct Row {
    const char* name;
    IntfPtr<IBlockChainingModel> mode;
  };
  const Row rows[] = {{"aes-256-cfb8", IntfPtr<IBlockChainingModel>(new TCFB_8Bit)},
                      {"aes-256-cfb", IntfPtr<IBlockChainingModel>(new TCFB_Block)},
                      {"aes-256-ofb", IntfPtr<IBlockChainingModel>(new TOFB)},
                      {"aes-256-ctr", IntfPtr<IBlockChainingModel>(new TCTR)}};
  for (const Row& row : rows) {
    for (size_t n : {0, 1, 5, 15, 16, 17, 31, 32, 33, 100, 257}) {
      SCOPED_TRACE(std::string(row.name) + " " + std::to_string(n));
      const TBytes nonce = NextNonce();
      TBoundAdapter adapter(Key, row.mode.get(), {}, NonceHook(nonce));
      const TBytes plain = RandomBytes(Engine, n);
      for (const TCuts& cuts : {Whole(), FixedCuts(1), FixedCuts(7), RandomCuts(3)}) {
        const TBytes cipher = adapter.Encrypt(plain, cuts);
        const TBytes expected =
            n == 0 ? TBytes{}
                   : Concat(nonce, OracleCipher(row.name, Key, IVOf(nonce), plain, true, false));
        ASSERT_EQ(cipher, expected);
        ASSERT_EQ(adapter.Decrypt(cipher, cuts), plain);
      }
    }
  }
}

TEST_F(NonceForm, OutputLengths) {
  const IntfPtr<IBlockChainingModel> cbc(new TCBC);
  TBoundAdapter adapter(Key, cbc.get());
  const std::pair<size_t, size_t> rows[] = {{0, 0},   {1, 9},   {15, 23}, {16, 24},
                                            {17, 25}, {32, 40}, {33, 41}};
  for (const auto& [plain, cipher] : rows) {
    EXPECT_EQ(adapter.Encrypt(TBytes(plain, 0xA5)).size(), cipher) << plain;
  }
}

TEST_F(NonceForm, TheOutputDoesNotDependOnHowTheInputIsCut) {
  const IntfPtr<IBlockChainingModel> cbc(new TCBC);
  const TBytes nonce = NextNonce();
  TBoundAdapter adapter(Key, cbc.get(), {}, NonceHook(nonce));
  for (size_t n = 0; n <= 300; ++n) {
    SCOPED_TRACE(n);
    const TBytes plain = RandomBytes(Engine, n);
    const TBytes whole = adapter.Encrypt(plain);
    for (const TCuts& cuts :
         {FixedCuts(1), FixedCuts(7), FixedCuts(16), FixedCuts(1024), RandomCuts(n)}) {
      ASSERT_EQ(adapter.Encrypt(plain, cuts), whole);
      // The reader's cuts split the nonce too.
      ASSERT_EQ(adapter.Decrypt(whole, cuts), plain);
    }
  }
}

TEST_F(NonceForm, ReaderGivenTheNonceOrLessWritesNothing) {
  const IntfPtr<IBlockChainingModel> cbc(new TCBC);
  TBoundAdapter adapter(Key, cbc.get());
  const TBytes cipher = adapter.Encrypt(RandomBytes(Engine, 40));
  for (size_t n = 0; n <= 8; ++n) {
    EXPECT_TRUE(adapter.Decrypt(Slice(cipher, 0, n)).empty()) << n;
  }
  // Given 8 + n bytes it writes n, whatever they are.
  for (size_t n = 1; n <= 40; ++n) {
    EXPECT_EQ(adapter.Decrypt(Slice(cipher, 0, 8 + n)).size(), n);
  }
}

TEST_F(NonceForm, MessagesInARowThroughOneWriterAndReader) {
  const IntfPtr<IBlockChainingModel> cbc(new TCBC);
  TBoundAdapter adapter(Key, cbc.get());
  TMemoryStream cipherStream;
  TMemoryStream plainStream;
  const auto writer = adapter.Adapter->Start_Encrypt(adapter.Key.get(), &cipherStream);
  const auto reader = adapter.Adapter->Start_Decrypt(adapter.Key.get(), &plainStream);
  TBytes previousNonce;
  for (size_t n : {33, 0, 17, 64, 1, 300}) {
    SCOPED_TRACE(n);
    const TBytes plain = RandomBytes(Engine, n);
    cipherStream.Clear();
    TBoundAdapter::Encrypt(*writer, plain, FixedCuts(5));
    const TBytes cipher = ContentOf(cipherStream);
    ASSERT_EQ(cipher.size(), n == 0 ? 0 : n + 8);
    if (n != 0) {
      // Each message draws its own nonce.
      EXPECT_NE(Slice(cipher, 0, 8), previousNonce);
      previousNonce = Slice(cipher, 0, 8);
    }
    plainStream.Clear();
    TBoundAdapter::Decrypt(*reader, cipher, FixedCuts(3));
    EXPECT_EQ(ContentOf(plainStream), plain);
  }
  // A message with an empty body after a nonce yields nothing, and the reader goes on.
  plainStream.Clear();
  TBoundAdapter::Decrypt(*reader, TBytes(8, 0x11), Whole());
  EXPECT_TRUE(ContentOf(plainStream).empty());
  const TBytes plain = RandomBytes(Engine, 20);
  TBoundAdapter::Decrypt(*reader, adapter.Encrypt(plain), Whole());
  EXPECT_EQ(ContentOf(plainStream), plain);
}

// After a message shorter than one block, the next message through the same writer and reader
// is enciphered and deciphered as by fresh objects.
TEST_F(NonceForm, AShortMessageLeavesNoTraceInTheNext) {
  const IntfPtr<IBlockChainingModel> cbc(new TCBC);
  const TBytes nonce = NextNonce();
  TBoundAdapter adapter(Key, cbc.get(), {}, NonceHook(nonce));
  const TBytes shortPlain = RandomBytes(Engine, 5);
  for (size_t n : {16, 40, 64}) {
    SCOPED_TRACE(n);
    const TBytes longPlain = RandomBytes(Engine, n);
    const TBytes fresh = adapter.Encrypt(longPlain);

    TMemoryStream cipherStream;
    const auto writer = adapter.Adapter->Start_Encrypt(adapter.Key.get(), &cipherStream);
    TBoundAdapter::Encrypt(*writer, shortPlain, Whole());
    const TBytes shortCipher = ContentOf(cipherStream);
    cipherStream.Clear();
    TBoundAdapter::Encrypt(*writer, longPlain, Whole());
    EXPECT_EQ(ContentOf(cipherStream), fresh);
    // No block of the long message is written in clear.
    EXPECT_EQ(fresh, Concat(nonce, ExpectedBody(Key, IVOf(nonce), longPlain, kCBCStep)));

    TMemoryStream plainStream;
    const auto reader = adapter.Adapter->Start_Decrypt(adapter.Key.get(), &plainStream);
    TBoundAdapter::Decrypt(*reader, shortCipher, Whole());
    EXPECT_EQ(ContentOf(plainStream), shortPlain);
    plainStream.Clear();
    TBoundAdapter::Decrypt(*reader, fresh, Whole());
    EXPECT_EQ(ContentOf(plainStream), longPlain);
  }
}

TEST_F(NonceForm, TheNonceComesFromTheRandomSource) {
  const IntfPtr<IBlockChainingModel> cbc(new TCBC);
  TBoundAdapter adapter(Key, cbc.get());
  // An empty piece before any data draws nothing.
  TRandomStream::Instance().SetSeed(0x0807060504030201);
  TMemoryStream cipherStream;
  const auto writer = adapter.Adapter->Start_Encrypt(adapter.Key.get(), &cipherStream);
  TMemoryStream empty;
  writer->Encrypt(&empty);
  EXPECT_EQ(cipherStream.Size(), 0);
  auto one = StreamOf({0x42});
  writer->Encrypt(one.get());
  writer->End_Encrypt();
  const TBytes cipher = ContentOf(cipherStream);
  ASSERT_EQ(cipher.size(), 9u);
  EXPECT_EQ(Slice(cipher, 0, 8), (TBytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(cipher[8], 0x42 ^ OracleAesEncrypt(Key, IVOf(Slice(cipher, 0, 8)))[0]);
}

// The nonce written is the IV's first 8 bytes as the hook leaves them; its last 8 bytes are not
// sent, and the reader takes them as zeros.
TEST_F(NonceForm, TheHookMayChangeTheIV) {
  const IntfPtr<IBlockChainingModel> cbc(new TCBC);
  const TBytes changed = RandomBytes(Engine, 16);
  TBoundAdapter adapter(Key, cbc.get(), {}, [&changed](TMemoryStream* iv) {
    ASSERT_EQ(iv->Size(), 16);
    EXPECT_EQ(TBytes(iv->Memory() + 8, iv->Memory() + 16), TBytes(8, 0));
    std::memcpy(iv->Memory(), changed.data(), 16);
  });
  const TBytes plain = RandomBytes(Engine, 32);
  const TBytes cipher = adapter.Encrypt(plain);
  EXPECT_EQ(cipher, Concat(Slice(changed, 0, 8), ExpectedBody(Key, changed, plain, kCBCStep)));
  const TBytes read = adapter.Decrypt(cipher);
  EXPECT_NE(Slice(read, 0, 16), Slice(plain, 0, 16));
  EXPECT_EQ(Slice(read, 16, 16), Slice(plain, 16, 16));
}

// A toy block cipher with 4-byte blocks, for the form's salt: out[i] = in[(i + 1) mod 4] ^ k[i].
class TToyKey : public TSymetricKey {
 public:
  uint8_t Bytes[4] = {};
  void Burn() override {}
};

class TToyCodec : public Implements<TInterfacedObject, IBlockCodec> {
 public:
  explicit TToyCodec(TToyKey* key) : FKey(key) {}
  void Encrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) override {
    const uint8_t* in = Plaintext->Memory();
    const uint8_t out[4] = {
        static_cast<uint8_t>(in[1] ^ FKey->Bytes[0]), static_cast<uint8_t>(in[2] ^ FKey->Bytes[1]),
        static_cast<uint8_t>(in[3] ^ FKey->Bytes[2]), static_cast<uint8_t>(in[0] ^ FKey->Bytes[3])};
    Ciphertext->SetPosition(0);
    Ciphertext->WriteBuffer(out, 4);
  }
  void Decrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) override {
    const uint8_t* in = Ciphertext->Memory();
    const uint8_t out[4] = {
        static_cast<uint8_t>(in[3] ^ FKey->Bytes[3]), static_cast<uint8_t>(in[0] ^ FKey->Bytes[0]),
        static_cast<uint8_t>(in[1] ^ FKey->Bytes[1]), static_cast<uint8_t>(in[2] ^ FKey->Bytes[2])};
    Plaintext->SetPosition(0);
    Plaintext->WriteBuffer(out, 4);
  }
  void Reset() override {}
  void Burn() override {}

 private:
  TToyKey* FKey;
};

class TToyCipher : public Implements<TInterfacedObject, IBlockCipher> {
 public:
  String DisplayName() override { return u"Toy"; }
  String ProgId() override { return u"test.Toy"; }
  TAlgorithmicFeatureSet Features() override { return {afForTestOnly}; }
  String DefinitionURL() override { return {}; }
  String WikipediaReference() override { return {}; }
  std::unique_ptr<TSymetricKey> GenerateKey(TStream* Seed) override {
    auto key = std::make_unique<TToyKey>();
    Seed->ReadBuffer(key->Bytes, 4);
    return key;
  }
  std::unique_ptr<TSymetricKey> LoadKeyFromStream(TStream* Store) override {
    return GenerateKey(Store);
  }
  int32_t BlockSize() override { return 32; }
  int32_t KeySize() override { return 32; }
  int32_t SeedByteSize() override { return 4; }
  IntfPtr<IBlockCodec> MakeBlockCodec(TSymetricKey* Key) override {
    return IntfPtr<IBlockCodec>(new TToyCodec(static_cast<TToyKey*>(Key)));
  }
  TBytes SelfTest_Key() override { return {}; }
  TBytes SelfTest_Plaintext() override { return {}; }
  TBytes SelfTest_Ciphertext() override { return {}; }
};

// With blocks shorter than 8 bytes the nonce is one block, and the rest of the 8 random bytes go
// in front of the message as an enciphered salt that the reader drops.
TEST(NonceFormSmallBlocks, TheRestOfTheRandomBytesBecomeASalt) {
  const IntfPtr<IBlockCipher> toy(new TToyCipher);
  const IntfPtr<IBlockChainingModel> cbc(new TCBC);
  auto keyBytes = StreamOf({0x10, 0x20, 0x30, 0x40});
  const auto key = toy->GenerateKey(keyBytes.get());
  std::mt19937 engine(5);
  for (size_t n = 0; n <= 40; ++n) {
    SCOPED_TRACE(n);
    const TBytes plain = RandomBytes(engine, n);
    TRandomStream::Instance().SetSeed(0x0807060504030201);
    TMemoryStream cipherStream;
    const IntfPtr<IStreamEncryptor> writer(
        new TNoncibleEncryptor(key.get(), &cipherStream, toy.get(), cbc.get(), nullptr));
    for (const TCuts& cuts : {Whole(), FixedCuts(1), FixedCuts(3)}) {
      cipherStream.Clear();
      TRandomStream::Instance().SetSeed(0x0807060504030201);
      TBoundAdapter::Encrypt(*writer, plain, cuts);
      const TBytes cipher = ContentOf(cipherStream);
      ASSERT_EQ(cipher.size(), n == 0 ? 0 : n + 8);
      if (n == 0) {
        continue;
      }
      EXPECT_EQ(Slice(cipher, 0, 4), (TBytes{1, 2, 3, 4}));
      TMemoryStream plainStream;
      const IntfPtr<IStreamDecryptor> reader(
          new TNoncibleDecryptor(key.get(), &plainStream, toy.get(), cbc.get()));
      TBoundAdapter::Decrypt(*reader, cipher, cuts);
      EXPECT_EQ(ContentOf(plainStream), plain);
      // A second message through the same reader loses its salt too.
      plainStream.Clear();
      TBoundAdapter::Decrypt(*reader, cipher, Whole());
      EXPECT_EQ(ContentOf(plainStream), plain);
    }
  }
}

}  // namespace
