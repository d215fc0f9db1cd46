// AES against FIPS 197 (tests/vectors/aes_fips197.txt) and OpenSSL, with the contract around
// the vectors: key storage, rounds taken from the key, short input, burning, errors.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/aes.h>

#include <string>

#include "CipherTestSupport.h"
#include "KnownAnswers.h"
#include "cipher/ciphers/uVessa_AES.h"
#include "cipher/cryptography/uVessa_Decorators.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Key size from a section name, read from the digits after the first hyphen: "AES-192" gives 192.
int32_t KeySizeOf(const std::string& section) {
  return std::stoi(section.substr(section.find('-') + 1));
}

// A codec over a fresh key made by the descriptor from the given bytes.
struct TKeyedCodec {
  // GenerateKey reads the key bytes from the stream, then the codec is made for that key. Both
  // stay members, so a test can swap the codec while keeping the key.
  TKeyedCodec(TAES* descriptor, const TBytes& key) {
    auto seed = StreamOf(key);
    Key = descriptor->GenerateKey(seed.get());
    Codec = descriptor->MakeBlockCodec(Key.get());
  }
  // Passes one block through the codec into a fresh memory stream and returns everything written.
  TBytes Encrypt(const TBytes& block) {
    auto in = StreamOf(block);
    TMemoryStream out;
    Codec->Encrypt_Block(in.get(), &out);
    return ContentOf(out);
  }
  TBytes Decrypt(const TBytes& block) {
    auto in = StreamOf(block);
    TMemoryStream out;
    // Decrypt_Block takes the output stream first, the reverse of Encrypt_Block.
    Codec->Decrypt_Block(&out, in.get());
    return ContentOf(out);
  }
  std::unique_ptr<TSymetricKey> Key;
  // Declared after Key, so the codec is released before the key is destroyed.
  IntfPtr<IBlockCodec> Codec;
};

TEST(AES, KnownAnswersBothDirectionsAndKeyStorage) {
  const auto records = ReadKnownAnswers("aes_fips197.txt");
  // One record per section; fixing the count makes a truncated vector file fail.
  ASSERT_EQ(records.size(), 4u);
  for (const TKnownAnswer& vector : records) {
    SCOPED_TRACE(vector.Section);
    const IntfPtr<TAES> aes(new TAES(KeySizeOf(vector.Section)));
    TKeyedCodec codec(aes.get(), vector["Key"]);
    EXPECT_EQ(codec.Encrypt(vector["In"]), vector["Out"]);
    EXPECT_EQ(codec.Decrypt(vector["Out"]), vector["In"]);

    // The stored form is the raw key; loading it gives a key that enciphers the same.
    TMemoryStream stored;
    codec.Key->SaveToStream(&stored);
    EXPECT_EQ(ContentOf(stored), vector["Key"]);
    stored.SetPosition(0);
    const auto loaded = aes->LoadKeyFromStream(&stored);
    // Built from the same bytes only to get a holder. Its codec is then replaced by one over the
    // loaded key, so the encryption below checks the loaded key.
    TKeyedCodec again(aes.get(), vector["Key"]);
    again.Codec = aes->MakeBlockCodec(loaded.get());
    EXPECT_EQ(again.Encrypt(vector["In"]), vector["Out"]);
  }
}

TEST(AES, KeyIsReadFromTheStreamPosition) {
  const IntfPtr<TAES> aes(new TAES(128));
  const TBytes key = HexToBytes("000102030405060708090a0b0c0d0e0f");
  auto seed = StreamOf(Concat({0xEE, 0xEE}, key));
  // The two 0xEE bytes are skipped: the key is taken from position 2 on, and the stored form holds
  // just the 16 key bytes.
  seed->SetPosition(2);
  const auto generated = aes->GenerateKey(seed.get());
  TMemoryStream stored;
  generated->SaveToStream(&stored);
  EXPECT_EQ(ContentOf(stored), key);
}

TEST(AES, SelfTestAnswersAreTheAppendixCVectorsAsHexText) {
  const auto records = ReadKnownAnswers("aes_fips197.txt");
  // Lowercase hex, two characters per byte, because the self-test methods return text rather than
  // bytes.
  auto asText = [](const TBytes& bytes) {
    static const char* digits = "0123456789abcdef";
    TBytes text;
    for (uint8_t b : bytes) {
      text.push_back(static_cast<uint8_t>(digits[b >> 4]));
      text.push_back(static_cast<uint8_t>(digits[b & 15]));
    }
    return text;
  };
  // The first record is left out; only the other three are compared.
  for (size_t i = 1; i < records.size(); ++i) {
    const TKnownAnswer& vector = records[i];
    SCOPED_TRACE(vector.Section);
    const IntfPtr<TAES> aes(new TAES(KeySizeOf(vector.Section)));
    EXPECT_EQ(aes->SelfTest_Key(), asText(vector["Key"]));
    EXPECT_EQ(aes->SelfTest_Plaintext(), asText(vector["In"]));
    EXPECT_EQ(aes->SelfTest_Ciphertext(), asText(vector["Out"]));
  }
}

TEST(AES, DescriptorAnswers) {
  struct Row {
    int32_t keySize;
    const char16_t* progId;
    uint16_t features;
  };
  for (const Row& row : {Row{128, u"native.AES-128", 0x1080}, Row{192, u"native.AES-192", 0x1080},
                         Row{256, u"native.AES-256", 0x1081}}) {
    const IntfPtr<TAES> aes(new TAES(row.keySize));
    EXPECT_EQ(aes->ProgId(), row.progId);
    // The display name is the format string itself, not yet filled in.
    EXPECT_EQ(aes->DisplayName(), u"AES-%d");
    EXPECT_EQ(aes->Features().Bits(), row.features);
    EXPECT_EQ(aes->BlockSize(), 128);
    EXPECT_EQ(aes->KeySize(), row.keySize);
    // The seed is the raw key, so 256 bits gives 32 bytes.
    EXPECT_EQ(aes->SeedByteSize(), row.keySize / 8);
    EXPECT_EQ(aes->ControlObject(), static_cast<TObject*>(aes.get()));
    EXPECT_FALSE(aes->DefinitionURL().empty());
    EXPECT_FALSE(aes->WikipediaReference().empty());
  }
}

TEST(AES, CarriesADesignDescriptionAndNoSeedRange) {
  const IntfPtr<TAES> aes(new TAES(256));
  // The RTTI of the control object's dynamic class carries the DesignDescription attribute.
  const TRttiType* type = FindClassRtti(typeid(*aes->ControlObject()));
  ASSERT_NE(type, nullptr);
  const auto* description = FirstAttribute<DesignDescription>(type->GetAttributes());
  ASSERT_NE(description, nullptr);
  EXPECT_FALSE(description->Description().empty());
  EXPECT_EQ(SeedByteSizeRange(static_cast<IControlObject*>(aes.get())), nullptr);
}

TEST(AES, InvalidKeySize) {
  // Sizes other than the three AES key sizes throw this message at construction.
  for (int32_t size : {0, 100, 64, 512}) {
    try {
      TAES aes(size);
      FAIL() << size;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), u"Invalid key size for AES.");
    }
  }
}

TEST(AES, ShortKeyStreamMakesNoKey) {
  const IntfPtr<TAES> aes(new TAES(256));
  // 31 bytes for a 256-bit key that needs 32: the read fails and no key is made.
  auto seed = StreamOf(TBytes(31, 7));
  try {
    aes->GenerateKey(seed.get());
    FAIL() << "a key was made";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), u"Stream read error");
  }
}

TEST(AES, CodecNeedsAnAESKey) {
  const IntfPtr<TAES> aes(new TAES(128));
  // A plain TSymetricKey is not an AES key, so the codec refuses it with an invalid cast.
  TSymetricKey other;
  // No key at all is refused the same way.
  for (TSymetricKey* key : {&other, static_cast<TSymetricKey*>(nullptr)}) {
    try {
      aes->MakeBlockCodec(key);
      FAIL() << "a codec was made";
    } catch (const EInvalidCast& e) {
      EXPECT_EQ(e.Message(), u"Invalid class typecast");
    }
  }
}

TEST(AES, RoundsComeFromTheKeyNotTheDescriptor) {
  const auto records = ReadKnownAnswers("aes_fips197.txt");
  const TKnownAnswer& c3 = records.back();
  ASSERT_EQ(c3.Section, "AES-256");
  const IntfPtr<TAES> aes128(new TAES(128));
  const IntfPtr<TAES> aes256(new TAES(256));
  TKeyedCodec codec(aes256.get(), c3["Key"]);
  // The 128-bit descriptor makes a codec over the 256-bit key, and the AES-256 answer still comes
  // out.
  codec.Codec = aes128->MakeBlockCodec(codec.Key.get());
  EXPECT_EQ(codec.Encrypt(c3["In"]), c3["Out"]);
}

TEST(AES, ShortInputKeepsTheStateBytesOfThePreviousBlock) {
  const IntfPtr<TAES> aes(new TAES(192));
  const TBytes key(24, 0x5A);
  TKeyedCodec codec(aes.get(), key);
  // Ten bytes fill only part of the 16-byte state; the other six keep whatever the state held.
  const TBytes ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // A fresh codec's state is zero.
  EXPECT_EQ(codec.Encrypt(ten), OracleAesEncrypt(key, Concat(ten, TBytes(6, 0))));
  // Afterwards the state holds the last output; Reset leaves it.
  const TBytes block(16, 0xC3);
  const TBytes previous = codec.Encrypt(block);
  codec.Codec->Reset();
  // Bytes 10 to 15 of the previous ciphertext complete the short block.
  EXPECT_EQ(codec.Encrypt(ten), OracleAesEncrypt(key, Concat(ten, Slice(previous, 10, 6))));
  // Burn zeroes it again.
  codec.Encrypt(block);
  codec.Codec->Burn();
  EXPECT_EQ(codec.Encrypt(ten), OracleAesEncrypt(key, Concat(ten, TBytes(6, 0))));
  // The same holds when deciphering.
  const TBytes deciphered = codec.Decrypt(block);
  // When deciphering, the state holds the last plaintext, so its bytes 10 to 15 complete the
  // block.
  EXPECT_EQ(codec.Decrypt(ten), OracleAesDecrypt(key, Concat(ten, Slice(deciphered, 10, 6))));
}

TEST(AES, CodecWritesOneBlockAtTheStartOfTheOutput) {
  const IntfPtr<TAES> aes(new TAES(128));
  const TBytes key(16, 1);
  TKeyedCodec codec(aes.get(), key);
  auto in = StreamOf(TBytes(20, 9));
  auto out = StreamOf(TBytes(20, 0xFF));
  // The output position 7 is ignored: the block goes to offset 0 and the position ends at 16,
  // leaving the last 4 bytes of 0xFF untouched. Only 16 of the 20 input bytes are used.
  out->SetPosition(7);
  codec.Codec->Encrypt_Block(in.get(), out.get());
  EXPECT_EQ(out->Position(), 16);
  EXPECT_EQ(ContentOf(*out), Concat(OracleAesEncrypt(key, TBytes(16, 9)), TBytes(4, 0xFF)));
  // In place.
  codec.Codec->Encrypt_Block(out.get(), out.get());
  // The result is the first 16 bytes enciphered twice, so the in-place call reads its block from
  // offset 0 even though the position stood at 16.
  EXPECT_EQ(Slice(ContentOf(*out), 0, 16),
            OracleAesEncrypt(key, OracleAesEncrypt(key, TBytes(16, 9))));
}

TEST(AES, BurnedKeyKeepsItsSizesAndEnciphersWithAZeroSchedule) {
  const IntfPtr<TAES> aes(new TAES(256));
  TKeyedCodec codec(aes.get(), TBytes(32, 0x77));
  // Burning zeroes the key bytes but keeps the key's size, so it still saves 32 bytes.
  codec.Key->Burn();
  TMemoryStream stored;
  codec.Key->SaveToStream(&stored);
  EXPECT_EQ(ContentOf(stored), TBytes(32, 0));

  AES_KEY zero{};
  // A zeroed OpenSSL key with 14 rounds, the round count for a 256-bit key, gives the output
  // expected from the burned key.
  zero.rounds = 14;
  const TBytes block = HexToBytes("00112233445566778899aabbccddeeff");
  TBytes expected(16);
  AES_encrypt(block.data(), expected.data(), &zero);
  // A codec made afterwards still runs 14 rounds.
  codec.Codec = aes->MakeBlockCodec(codec.Key.get());
  EXPECT_EQ(codec.Encrypt(block), expected);
}

class TCountedAES : public TAES {
 public:
  // Counts its own destruction through the given counter, so the test sees when the last reference
  // frees it.
  TCountedAES(int* frees) : TAES(128), FFrees(frees) {}
  ~TCountedAES() override { ++*FFrees; }

 private:
  int* FFrees;
};

TEST(AlgorithmReferences, QueriedReferencesKeepTheObjectAliveAndTheLastReleaseFreesIt) {
  int frees = 0;
  IntfPtr<ICryptoGraphicAlgorithm> algorithm;
  IntfPtr<IBlockCipher> cipher;
  {
    // The object is made through one interface pointer that goes out of scope at the end of the
    // block; the two queried references must keep it alive.
    const IntfPtr<IControlObject> control(new TCountedAES(&frees));
    algorithm = Query<ICryptoGraphicAlgorithm>(control);
    cipher = Query<IBlockCipher>(control);
    ASSERT_TRUE(algorithm);
    ASSERT_TRUE(cipher);
    // A query for the parent interface answers through the child.
    EXPECT_TRUE(Supports<IInterface>(cipher.get()));
    // A block cipher does not answer for the stream cipher interface.
    EXPECT_FALSE(Supports<IStreamCipher>(cipher.get()));
  }
  EXPECT_EQ(frees, 0);
  EXPECT_EQ(algorithm->ProgId(), u"native.AES-128");
  algorithm.reset();
  EXPECT_EQ(frees, 0);
  EXPECT_EQ(cipher->KeySize(), 128);
  cipher.reset();
  // Only releasing the last of the references frees the object, exactly once.
  EXPECT_EQ(frees, 1);
}

}  // namespace
