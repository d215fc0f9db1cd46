// The ciphers the registry lists but the system never runs: what they state about themselves,
// the attributes their classes declare, and the failure of every operation that would run them.
#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

#include "cipher/ciphers/uVessa_Blowfish.h"
#include "cipher/ciphers/uVessa_DES.h"
#include "cipher/ciphers/uVessa_Twofish.h"
#include "cipher/cryptography/uVessa_Decorators.h"
#include "cipher/cryptography/uVessa_RSA.h"
#include "cipher/cryptography/uVessa_SimpleBlockCipher.h"
#include "cipher/cryptography/uVessa_XXTEA.h"
#include "platform/rtl/Attributes.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Passes only when Call throws an Exception whose message equals Message exactly. Returning
// normally is recorded as a failure, and an exception of any other type is not caught, so it
// leaves the test.
void ExpectNotImplemented(const std::function<void()>& Call, const String& Message) {
  try {
    Call();
    ADD_FAILURE() << "nothing raised: " << ToUtf8(Message);
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), Message);
  }
}

// One row per block cipher. Make returns a new object that the test's IntfPtr takes over.
// ClassName serves both as the trace label and as the prefix of every expected error message.
struct TBlockCase {
  std::function<IBlockCipher*()> Make;
  const char16_t* ClassName;
  const char16_t* ProgId;
  const char16_t* DisplayName;
  uint16_t Features;
  int32_t BlockSize;
  int32_t KeySize;
  int32_t SeedByteSize;
};

const TBlockCase kBlockCases[] = {
    {[] { return new TDES; }, u"TDES", u"native.DES", u"DES", 0x0082, 64, 56, 8},
    {[] { return new T3DES; }, u"T3DES", u"native.3DES.2", u"3DES (Keying option 2)", 0x0080, 64,
     112, 16},
    {[] { return new T3DES_KO1; }, u"T3DES_KO1", u"native.3DES.1", u"3DES (Keying option 1)",
     0x0080, 64, 168, 24},
    {[] { return new TBlowFish; }, u"TBlowFish", u"native.Blowfish", u"Blowfish", 0x0080, 64, 128,
     16},
    {[] { return new TTwoFish; }, u"TTwoFish", u"native.Twofish", u"Twofish", 0x0080, 128, 256, 32},
    {[] {
       // The 8 given to the constructor comes back as a BlockSize of 64 in the expected values
       // below. KeySize and SeedByteSize are expected to be 0.
       return new TSimpleBlockCipher(u"test.XOR", u"XOR-%d", {afForTestOnly, afStar}, 8);
     },
     u"TSimpleBlockCipher", u"test.XOR", u"XOR-%d", 0x0009, 64, 0, 0},
};

// For each row, checks the self-description first and then every key, codec and self-test
// operation. Each must raise "<ClassName>.<Method> - Not implemented.".
TEST(NotRunBlockCiphers, StateTheirFactsAndRaiseWhenRun) {
  for (const auto& c : kBlockCases) {
    SCOPED_TRACE(ToUtf8(c.ClassName));
    const IntfPtr<IBlockCipher> cipher(c.Make());
    EXPECT_EQ(cipher->ProgId(), c.ProgId);
    EXPECT_EQ(cipher->DisplayName(), c.DisplayName);
    EXPECT_EQ(cipher->Features().Bits(), c.Features);
    EXPECT_EQ(cipher->BlockSize(), c.BlockSize);
    EXPECT_EQ(cipher->KeySize(), c.KeySize);
    EXPECT_EQ(cipher->SeedByteSize(), c.SeedByteSize);
    const String name = c.ClassName;
    TMemoryStream seed;
    // Gives the key calls a 32-byte seed stream rather than an empty one.
    seed.SetSize(32);
    ExpectNotImplemented([&] { cipher->GenerateKey(&seed); },
                         name + u".GenerateKey - Not implemented.");
    ExpectNotImplemented([&] { cipher->LoadKeyFromStream(&seed); },
                         name + u".LoadKeyFromStream - Not implemented.");
    // A null selection still yields the not-implemented error.
    ExpectNotImplemented([&] { cipher->MakeBlockCodec(nullptr); },
                         name + u".MakeBlockCodec - Not implemented.");
    ExpectNotImplemented([&] { cipher->SelfTest_Key(); },
                         name + u".SelfTest_Key - Not implemented.");
    ExpectNotImplemented([&] { cipher->SelfTest_Plaintext(); },
                         name + u".SelfTest_Plaintext - Not implemented.");
    ExpectNotImplemented([&] { cipher->SelfTest_Ciphertext(); },
                         name + u".SelfTest_Ciphertext - Not implemented.");
  }
}

struct TStreamCase {
  std::function<IStreamCipher*()> Make;
  const char16_t* ClassName;
  const char16_t* ProgId;
  const char16_t* DisplayName;
  uint16_t Features;
  int32_t SeedByteSize;
};

TEST(NotRunStreamCiphers, StateTheirFactsAndRaiseWhenRun) {
  // RSA is expected to report a SeedByteSize of -1.
  const TStreamCase cases[] = {
      {[] { return new TRSA_Engine; }, u"TRSA_Engine", u"native.RSA",
       u"RSA public key encryption system", 0x6081, -1},
      {[] { return new TXXTEA_LargeBlock; }, u"TXXTEA_LargeBlock", u"native.XXTEA.Large.Littleend",
       u"XXTEA (large block; little-endien)", 0x2082, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.ClassName));
    const IntfPtr<IStreamCipher> cipher(c.Make());
    EXPECT_EQ(cipher->ProgId(), c.ProgId);
    EXPECT_EQ(cipher->DisplayName(), c.DisplayName);
    EXPECT_EQ(cipher->Features().Bits(), c.Features);
    EXPECT_EQ(cipher->SeedByteSize(), c.SeedByteSize);
    // Binding to itself is expected to yield no cipher at all.
    EXPECT_EQ(cipher->BindToSelection(cipher.get()), nullptr);
    const String name = c.ClassName;
    TMemoryStream stream;
    ExpectNotImplemented([&] { cipher->GenerateKey(&stream); },
                         name + u".GenerateKey - Not implemented.");
    ExpectNotImplemented([&] { cipher->LoadKeyFromStream(&stream); },
                         name + u".LoadKeyFromStream - Not implemented.");
    // Start_Encrypt and Start_Decrypt get a null key and must still raise the not-implemented
    // error.
    ExpectNotImplemented([&] { cipher->Start_Encrypt(nullptr, &stream); },
                         name + u".Start_Encrypt - Not implemented.");
    ExpectNotImplemented([&] { cipher->Start_Decrypt(nullptr, &stream); },
                         name + u".Start_Decrypt - Not implemented.");
  }
}

// Returns the first IntegerRange attribute of the first declared method named Method. The result
// is null when the class has no RTTI, declares no such method, or that method carries no
// IntegerRange.
const IntegerRange* DeclaredRange(const std::type_info& Class, std::u16string_view Method) {
  const TRttiType* type = FindClassRtti(Class);
  if (type == nullptr) {
    return nullptr;
  }
  for (const auto& method : type->GetDeclaredMethods()) {
    if (method.Name() == Method) {
      return FirstAttribute<IntegerRange>(method.GetAttributes());
    }
  }
  return nullptr;
}

TEST(NotRunAlgorithms, BlowfishAndTwofishDeclareTheirRanges) {
  struct TRangeCase {
    IBlockCipher* Cipher;
    const std::type_info& Class;
    int32_t KeyMin, KeyMax, SeedMin, SeedMax;
  };
  const IntfPtr<IBlockCipher> blowfish(new TBlowFish);
  const IntfPtr<IBlockCipher> twofish(new TTwoFish);
  // The seed range comes from the cipher instance through SeedByteSizeRange. The key range comes
  // from the attribute on the class's declared KeySize method, looked up by DeclaredRange.
  for (const TRangeCase& c : {TRangeCase{blowfish.get(), typeid(TBlowFish), 8, 448, 1, 56},
                              TRangeCase{twofish.get(), typeid(TTwoFish), 192, 256, 1, 32}}) {
    const IntfPtr<IControlObject> control = Query<IControlObject>(c.Cipher);
    ASSERT_TRUE(control);
    // Each cipher is expected to be its own control object.
    EXPECT_EQ(control->ControlObject(), dynamic_cast<TObject*>(c.Cipher));
    const IntegerRange* seed = SeedByteSizeRange(c.Cipher);
    ASSERT_NE(seed, nullptr);
    EXPECT_EQ(seed->Min(), c.SeedMin);
    EXPECT_EQ(seed->Max(), c.SeedMax);
    const IntegerRange* key = DeclaredRange(c.Class, u"KeySize");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->Min(), c.KeyMin);
    EXPECT_EQ(key->Max(), c.KeyMax);
  }
}

TEST(NotRunAlgorithms, DescriptionsAndControlObjects) {
  // Both classes must carry a non-empty DesignDescription attribute on the class itself.
  for (const std::type_info* described : {&typeid(TTwoFish), &typeid(TXXTEA_LargeBlock)}) {
    const TRttiType* type = FindClassRtti(*described);
    ASSERT_NE(type, nullptr);
    const auto* description = FirstAttribute<DesignDescription>(type->GetAttributes());
    ASSERT_NE(description, nullptr);
    EXPECT_FALSE(description->Description().empty());
  }
  // Blowfish carries no class-level attributes; its ranges sit on methods, as the previous test
  // reads them.
  EXPECT_EQ(FindClassRtti(typeid(TBlowFish))->GetAttributes().size(), 0u);

  // XXTEA is its own control object but declares no seed range; DES and RSA have no control
  // object at all.
  const IntfPtr<IStreamCipher> xxtea(new TXXTEA_LargeBlock);
  const IntfPtr<IControlObject> control = Query<IControlObject>(xxtea);
  ASSERT_TRUE(control);
  EXPECT_EQ(control->ControlObject(), dynamic_cast<TObject*>(xxtea.get()));
  EXPECT_EQ(SeedByteSizeRange(xxtea.get()), nullptr);
  const IntfPtr<IBlockCipher> des(new TDES);
  EXPECT_FALSE(Supports<IControlObject>(des.get()));
  const IntfPtr<IStreamCipher> rsa(new TRSA_Engine);
  EXPECT_FALSE(Supports<IControlObject>(rsa.get()));
}

}  // namespace
