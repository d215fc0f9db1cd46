// The stock chaining modes over AES: NIST SP 800-38A Appendix F (tests/vectors/sp800_38a.txt)
// in both directions, run block by block or byte by byte as the encryptors run a link, with the
// contract around the vectors (clones, burn, reset); the descriptors' constant answers.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "CipherTestSupport.h"
#include "KnownAnswers.h"
#include "cipher/ciphers/uVessa_AES.h"
#include "cipher/ciphers/uVessa_CBC.h"
#include "cipher/ciphers/uVessa_CFB_8Bit.h"
#include "cipher/ciphers/uVessa_CFB_Block.h"
#include "cipher/ciphers/uVessa_CTR.h"
#include "cipher/ciphers/uVessa_ECB.h"
#include "cipher/ciphers/uVessa_OFB.h"
#include "cipher/ciphers/uVessa_PCBC.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Maps the mode part of a section to a fresh descriptor. An unknown name throws, so a misnamed
// section fails the test instead of being skipped.
IntfPtr<IBlockChainingModel> ModeNamed(const std::string& name) {
  if (name == "ECB") {
    return IntfPtr<IBlockChainingModel>(new TECB);
  }
  if (name == "CBC") {
    return IntfPtr<IBlockChainingModel>(new TCBC);
  }
  if (name == "CFB8") {
    return IntfPtr<IBlockChainingModel>(new TCFB_8Bit);
  }
  if (name == "CFB128") {
    return IntfPtr<IBlockChainingModel>(new TCFB_Block);
  }
  if (name == "OFB") {
    return IntfPtr<IBlockChainingModel>(new TOFB);
  }
  if (name == "CTR") {
    return IntfPtr<IBlockChainingModel>(new TCTR);
  }
  if (name == "PCBC") {
    return IntfPtr<IBlockChainingModel>(new TPCBC);
  }
  throw std::runtime_error("no mode " + name);
}

// An AES key and codec for the given key bytes.
struct TAESFixture {
  // TAES takes its key size in bits: a 16-byte key gives TAES(128) and a 32-byte key gives 256.
  // The key is generated from a seed stream holding exactly the key bytes, and the codec is made
  // from that key.
  explicit TAESFixture(const TBytes& key) : Cipher(new TAES(static_cast<int32_t>(key.size() * 8))) {
    auto seed = StreamOf(key);
    Key = Cipher->GenerateKey(seed.get());
    Codec = Cipher->MakeBlockCodec(Key.get());
  }
  IntfPtr<TAES> Cipher;
  std::unique_ptr<TSymetricKey> Key;
  IntfPtr<IBlockCodec> Codec;
};

// Runs data through a link the way the encryptors do: a byte at a time for byte-wise modes,
// else a block at a time, XORing the link's output with the input for output-XOR modes.
TBytes RunLink(TBlockChainLink& link, TChainModeTraits traits, const TBytes& data, bool encrypt) {
  TBytes result;
  // Byte-wise links take one byte per call. Note that Decrypt_8bit takes its arguments in reverse
  // order, output first.
  if (traits.Contains(ctByteWise)) {
    for (const uint8_t in : data) {
      uint8_t out = 0;
      if (encrypt) {
        link.Encrypt_8bit(in, out);
      } else {
        link.Decrypt_8bit(out, in);
      }
      result.push_back(out);
    }
    return result;
  }
  // Other modes take one 16-byte block per call. out is sized to 16 beforehand, so the link writes
  // into a block of the right length.
  for (size_t at = 0; at < data.size(); at += 16) {
    const TBytes block = Slice(data, at, 16);
    auto in = StreamOf(block);
    TMemoryStream out;
    out.SetSize(16);
    if (encrypt) {
      link.Encrypt_Block(in.get(), &out);
    } else {
      // Decrypt_Block takes the plaintext stream first and the ciphertext second, mirroring
      // Encrypt_Block.
      link.Decrypt_Block(&out, in.get());
    }
    TBytes produced = ContentOf(out);
    // For output-XOR modes the link yields a keystream block, so the data appears only after XOR
    // with the input. The same step serves both directions.
    if (traits.Contains(ctOutputXor)) {
      produced = Xor(produced, block);
    }
    result.insert(result.end(), produced.begin(), produced.end());
  }
  return result;
}

// Returns the text before the first '-', or the whole section if it has none.
std::string ModeOf(const std::string& section) {
  return section.substr(0, section.find('-'));
}

TEST(ChainingModes, SP800_38A_Examples) {
  const auto records = ReadKnownAnswers("sp800_38a.txt");
  // The record count catches a truncated or misparsed vector file.
  ASSERT_EQ(records.size(), 18u);
  for (const TKnownAnswer& vector : records) {
    SCOPED_TRACE(vector.Section);
    const auto mode = ModeNamed(ModeOf(vector.Section));
    TAESFixture aes(vector["Key"]);
    // A vector without IV gets an empty stream here rather than none.
    auto iv = StreamOf(vector.Has("IV") ? vector["IV"] : TBytes{});
    const auto encryptor = mode->Start_Encrypt(aes.Key.get(), iv.get(), aes.Codec.get());
    EXPECT_EQ(RunLink(*encryptor, mode->ChainTraits(), vector["In"], true), vector["Out"]);
    const auto decryptor = mode->Start_Decrypt(aes.Key.get(), iv.get(), aes.Codec.get());
    EXPECT_EQ(RunLink(*decryptor, mode->ChainTraits(), vector["Out"], false), vector["In"]);

    // The link never writes to the caller's IV; Reset starts the same message again.
    EXPECT_EQ(ContentOf(*iv), vector.Has("IV") ? vector["IV"] : TBytes{});
    // Reset takes the IV again and restarts the chain, so a second pass over the same input must
    // give the same output.
    encryptor->Reset(iv.get());
    EXPECT_EQ(RunLink(*encryptor, mode->ChainTraits(), vector["In"], true), vector["Out"]);
  }
}

TEST(ChainingModes, CloneProcessesTheNextBlockAsItsSourceWouldAndLivesApart) {
  const auto records = ReadKnownAnswers("sp800_38a.txt");
  for (const TKnownAnswer& vector : records) {
    SCOPED_TRACE(vector.Section);
    const auto mode = ModeNamed(ModeOf(vector.Section));
    const TChainModeTraits traits = mode->ChainTraits();
    TAESFixture aes(vector["Key"]);
    // Here a missing IV is passed as null, which the modes accept as they accept an empty stream.
    auto iv = vector.Has("IV") ? StreamOf(vector["IV"]) : nullptr;
    for (const bool encrypt : {true, false}) {
      const TBytes& input = encrypt ? vector["In"] : vector["Out"];
      const TBytes& expected = encrypt ? vector["Out"] : vector["In"];
      // The first step is one unit of the mode: a byte for byte-wise modes, a block otherwise. The
      // clone is therefore taken mid-message, with live chaining state.
      const size_t step = traits.Contains(ctByteWise) ? 1 : 16;
      auto link = encrypt ? mode->Start_Encrypt(aes.Key.get(), iv.get(), aes.Codec.get())
                          : mode->Start_Decrypt(aes.Key.get(), iv.get(), aes.Codec.get());
      RunLink(*link, traits, Slice(input, 0, step), encrypt);
      auto clone = link->Clone();
      // The clone keeps the dynamic class of the link it came from.
      EXPECT_EQ(typeid(*clone), typeid(*link));
      const TBytes rest = Slice(input, step, input.size() - step);
      EXPECT_EQ(RunLink(*clone, traits, rest, encrypt), Slice(expected, step, rest.size()));
      // Burning and freeing the clone leaves the source intact.
      clone->Burn();
      clone.reset();
      // The source, stopped after the first step, must still produce the same continuation that
      // the clone did.
      EXPECT_EQ(RunLink(*link, traits, rest, encrypt), Slice(expected, step, rest.size()));
    }
  }
}

// PCBC has no vectors in the file, so the expected ciphertext is built from its definition with an
// independent single-block AES encryption.
TEST(ChainingModes, PCBCAgainstItsDefinition) {
  // A 32-byte key selects AES-256. The plaintext bytes 3, 10, 17, ... fill four blocks.
  const TBytes key(32, 0x42);
  const TBytes ivBytes = HexToBytes("000102030405060708090a0b0c0d0e0f");
  TBytes plaintext(64);
  for (size_t i = 0; i < plaintext.size(); ++i) {
    plaintext[i] = static_cast<uint8_t>(i * 7 + 3);
  }
  // C_j = E(P_j xor V), V := P_j xor C_j, V_0 = IV.
  TBytes expected;
  TBytes chain = ivBytes;
  for (size_t at = 0; at < plaintext.size(); at += 16) {
    const TBytes p = Slice(plaintext, at, 16);
    const TBytes c = OracleAesEncrypt(key, Xor(p, chain));
    chain = Xor(p, c);
    expected = Concat(expected, c);
  }
  const auto mode = ModeNamed("PCBC");
  TAESFixture aes(key);
  auto iv = StreamOf(ivBytes);
  auto link = mode->Start_Encrypt(aes.Key.get(), iv.get(), aes.Codec.get());
  EXPECT_EQ(RunLink(*link, mode->ChainTraits(), plaintext, true), expected);
  // Decryption starts from the same IV stream, which the encryption link left unchanged.
  link = mode->Start_Decrypt(aes.Key.get(), iv.get(), aes.Codec.get());
  EXPECT_EQ(RunLink(*link, mode->ChainTraits(), expected, false), plaintext);
}

// Plaintext and Ciphertext may be one stream in the modes that chain on the ciphertext.
TEST(ChainingModes, InPlaceEqualsSeparateStreams) {
  const auto records = ReadKnownAnswers("sp800_38a.txt");
  for (const TKnownAnswer& vector : records) {
    const std::string name = ModeOf(vector.Section);
    // Only CBC and CFB128 sections are used, and each is also run through PCBC with the same key,
    // IV and plaintext.
    if (name != "CBC" && name != "CFB128") {
      continue;
    }
    SCOPED_TRACE(vector.Section);
    for (const std::string& modeName : {name, std::string("PCBC")}) {
      const auto mode = ModeNamed(modeName);
      TAESFixture aes(vector["Key"]);
      auto iv = StreamOf(vector["IV"]);
      auto separate = mode->Start_Encrypt(aes.Key.get(), iv.get(), aes.Codec.get());
      const TBytes ciphertext = RunLink(*separate, mode->ChainTraits(), vector["In"], true);
      auto encryptor = mode->Start_Encrypt(aes.Key.get(), iv.get(), aes.Codec.get());
      auto decryptor = mode->Start_Decrypt(aes.Key.get(), iv.get(), aes.Codec.get());
      // One block stream serves as both input and output. The encryptor overwrites it with
      // ciphertext, and the decryptor, kept in step block by block, must turn it back into
      // plaintext.
      for (size_t at = 0; at < ciphertext.size(); at += 16) {
        auto block = StreamOf(Slice(vector["In"], at, 16));
        encryptor->Encrypt_Block(block.get(), block.get());
        // The in-place result must match the ciphertext produced with separate streams.
        EXPECT_EQ(ContentOf(*block), Slice(ciphertext, at, 16));
        decryptor->Decrypt_Block(block.get(), block.get());
        EXPECT_EQ(ContentOf(*block), Slice(vector["In"], at, 16));
      }
    }
  }
}

// A codec that refuses to decipher: the feedback modes must never ask it to.
class TForwardOnlyCodec : public Implements<TInterfacedObject, IBlockCodec> {
 public:
  // Holds its own reference to the real codec and forwards encryption to it.
  explicit TForwardOnlyCodec(IBlockCodec* inner) : FInner(inner) {}
  void Encrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) override {
    FInner->Encrypt_Block(Plaintext, Ciphertext);
  }
  // Any call to the inverse cipher makes the test fail with this exception.
  void Decrypt_Block(TMemoryStream*, TMemoryStream*) override { throw Exception(u"deciphered"); }
  void Reset() override {}
  void Burn() override {}

 private:
  IntfPtr<IBlockCodec> FInner;
};

TEST(ChainingModes, FeedbackModesDecryptWithTheForwardCipherOnly) {
  const auto records = ReadKnownAnswers("sp800_38a.txt");
  for (const TKnownAnswer& vector : records) {
    const std::string name = ModeOf(vector.Section);
    // ECB and CBC need the inverse cipher, so only the remaining sections are run.
    if (name == "ECB" || name == "CBC") {
      continue;
    }
    SCOPED_TRACE(vector.Section);
    const auto mode = ModeNamed(name);
    TAESFixture aes(vector["Key"]);
    const IntfPtr<IBlockCodec> forward(new TForwardOnlyCodec(aes.Codec.get()));
    auto iv = StreamOf(vector["IV"]);
    // Decryption in these modes must succeed with a codec that can only encrypt.
    auto link = mode->Start_Decrypt(aes.Key.get(), iv.get(), forward.get());
    EXPECT_EQ(RunLink(*link, mode->ChainTraits(), vector["Out"], false), vector["In"]);
  }
}

TEST(CFB_8Bit, OneStepShiftsTheCiphertextByteIntoTheRegister) {
  const TBytes key(16, 0x11);
  const TBytes ivBytes = HexToBytes("f0e1d2c3b4a5968778695a4b3c2d1e0f");
  TAESFixture aes(key);
  const IntfPtr<IBlockChainingModel> mode(new TCFB_8Bit);
  auto iv = StreamOf(ivBytes);
  auto link = mode->Start_Encrypt(aes.Key.get(), iv.get(), aes.Codec.get());
  uint8_t c = 0;
  link->Encrypt_8bit(0x5A, c);
  // The CFB-8 output is the first byte of E(IV) XORed with the plaintext byte.
  EXPECT_EQ(c, OracleAesEncrypt(key, ivBytes)[0] ^ 0x5A);
  // The register is now IV[1..15] followed by c: a link started there continues identically.
  auto shifted = StreamOf(Concat(Slice(ivBytes, 1, 15), {c}));
  auto fresh = mode->Start_Encrypt(aes.Key.get(), shifted.get(), aes.Codec.get());
  uint8_t next = 0;
  uint8_t freshNext = 0;
  // Feeding the same byte to both links must give the same output, which holds only if the first
  // step shifted in exactly the ciphertext byte.
  link->Encrypt_8bit(0x00, next);
  fresh->Encrypt_8bit(0x00, freshNext);
  EXPECT_EQ(next, freshNext);
  // CFB-8 encryption and decryption links are of the same class.
  EXPECT_EQ(typeid(*mode->Start_Decrypt(aes.Key.get(), iv.get(), aes.Codec.get())), typeid(*link));
}

TEST(CFB_8Bit, BlockOperationsLeaveTheOutputUntouched) {
  TAESFixture aes(TBytes(16, 1));
  const IntfPtr<IBlockChainingModel> mode(new TCFB_8Bit);
  auto iv = StreamOf(TBytes(16, 2));
  auto link = mode->Start_Encrypt(aes.Key.get(), iv.get(), aes.Codec.get());
  auto in = StreamOf(TBytes(16, 3));
  auto out = StreamOf(TBytes(16, 4));
  // Block calls on this byte-wise link change nothing: both streams keep their fill bytes, 3 and
  // 4.
  link->Encrypt_Block(in.get(), out.get());
  link->Decrypt_Block(out.get(), in.get());
  EXPECT_EQ(ContentOf(*out), TBytes(16, 4));
  EXPECT_EQ(ContentOf(*in), TBytes(16, 3));
}

TEST(CBC, ByteStepsCopyTheByteAndAnEncryptionLinkBurns) {
  TAESFixture aes(TBytes(16, 1));
  const IntfPtr<IBlockChainingModel> mode(new TCBC);
  auto iv = StreamOf(TBytes(16, 2));
  auto link = mode->Start_Encrypt(aes.Key.get(), iv.get(), aes.Codec.get());
  uint8_t out = 0;
  // CBC's byte calls pass the byte through unchanged in either direction.
  link->Encrypt_8bit(0x9C, out);
  EXPECT_EQ(out, 0x9C);
  link->Decrypt_8bit(out, 0x3D);
  EXPECT_EQ(out, 0x3D);
  // Burn on a CBC encryption link must not throw.
  EXPECT_NO_THROW(link->Burn());
}

// A link started for encryption still deciphers correctly when asked to.
TEST(CBC, AnEncryptionLinkAskedToDecryptDeciphers) {
  for (const TKnownAnswer& vector : ReadKnownAnswers("sp800_38a.txt")) {
    if (ModeOf(vector.Section) != "CBC") {
      continue;
    }
    SCOPED_TRACE(vector.Section);
    const IntfPtr<IBlockChainingModel> mode(new TCBC);
    TAESFixture aes(vector["Key"]);
    auto iv = StreamOf(vector["IV"]);
    // The link is started for encryption but is fed the ciphertext through the decrypt path.
    auto link = mode->Start_Encrypt(aes.Key.get(), iv.get(), aes.Codec.get());
    EXPECT_EQ(RunLink(*link, mode->ChainTraits(), vector["Out"], false), vector["In"]);
  }
}

// A link class that implements only what it must.
class TBareLink : public TBlockChainLink {
 public:
  using TBlockChainLink::TBlockChainLink;
  // Clone is the only override, so the block operations stay those of the base.
  std::unique_ptr<TBlockChainLink> Clone() override { return nullptr; }
};

TEST(BlockChainLink, BlockOperationsOfTheBaseAreAbstract) {
  // Null key, IV and codec suffice here, since both block calls are expected to throw
  // EAbstractError.
  TBareLink link(nullptr, nullptr, nullptr);
  TMemoryStream a;
  TMemoryStream b;
  try {
    link.Encrypt_Block(&a, &b);
    FAIL() << "Encrypt_Block returned";
  } catch (const EAbstractError& e) {
    EXPECT_EQ(e.Message(), u"Abstract Error");
  }
  EXPECT_THROW(link.Decrypt_Block(&a, &b), EAbstractError);
}

TEST(ChainingModes, DescriptorAnswers) {
  struct Row {
    const char* name;
    const char16_t* progId;
    const char16_t* displayName;
    uint16_t features;
    uint8_t traits;
    const char16_t* section;
  };
  // features and traits are raw Bits() values. Traits 1, 2, 6 and 10 are ctNoIV, ctStreamTail,
  // ctStreamTail with ctOutputXor, and ctStreamTail with ctByteWise. A null section means
  // DefinitionURL must be empty.
  const Row rows[] = {
      {"ECB", u"native.ECB", u"ECB (with block padding)", 0x0082, 1, u"|section 6.1"},
      {"CBC", u"native.CBC", u"CBC", 0x0081, 0, u"|section 6.2"},
      {"CFB128", u"native.CFB", u"CFB", 0x0080, 2, u"|section 6.3"},
      {"OFB", u"native.OFB", u"OFB", 0x0082, 6, u"|section 6.4"},
      {"CTR", u"native.CTR", u"CTR", 0x0080, 6, u"|section 6.5"},
      {"CFB8", u"native.CFB-8bit", u"CFB 8-bit", 0x0080, 10, u"|section 6.3"},
      {"PCBC", u"native.PCBC", u"PCBC", 0x0082, 0, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto mode = ModeNamed(row.name);
    EXPECT_EQ(mode->ProgId(), row.progId);
    EXPECT_EQ(mode->DisplayName(), row.displayName);
    EXPECT_EQ(mode->Features().Bits(), row.features);
    EXPECT_EQ(mode->ChainTraits().Bits(), row.traits);
    const String url = mode->DefinitionURL();
    if (row.section == nullptr) {
      EXPECT_TRUE(url.empty());
    } else {
      // A definition URL must use https and end with the mode's section marker.
      EXPECT_TRUE(url.starts_with(u"https://")) << ToUtf8(url);
      EXPECT_TRUE(url.ends_with(row.section)) << ToUtf8(url);
    }
    // The reference must contain an anchor and no spaces.
    EXPECT_NE(mode->WikipediaReference().find(u'#'), String::npos);
    EXPECT_EQ(mode->WikipediaReference().find(u' '), String::npos);
    EXPECT_TRUE(Supports<ICryptoGraphicAlgorithm>(mode.get()));
  }
}

}  // namespace
