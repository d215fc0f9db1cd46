// What the stock hash descriptors tell about themselves, and the ones that do not hash.
#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

#include "cipher/cryptography/uVessa_Decorators.h"
#include "cipher/hashes/uVessa_MD5.h"
#include "cipher/hashes/uVessa_SHA1.h"
#include "cipher/hashes/uVessa_SHA2.h"
#include "platform/rtl/Attributes.h"
#include "platform/rtl/Exceptions.h"

namespace {

// One hash descriptor together with the answers expected from it; Make builds a fresh instance on
// each call, and each test holds that instance in an IntfPtr.
struct TStockHash {
  std::function<IHashDsc*()> Make;
  const char16_t* ProgId;
  const char16_t* DisplayName;
  uint16_t Features;
  int32_t DigestSize;
  int32_t BlockSize;
  // Empty for the one that hashes.
  const char16_t* MakeHasherMessage;
};

// Six of the rows construct TSHA2 with a family member and differ in digest size (224 to 512) and
// block size (512 for SHA-224 and SHA-256, 1024 for the rest). Only the SHA-1 row has an empty
// MakeHasherMessage.
const TStockHash kStockHashes[] = {
    {[] { return new TSHA1; }, u"native.hash.SHA-1", u"SHA-1", 0x0082, 160, 512, u""},
    {[] { return new TSHA2(TSHA2FamilyMember::SHA_224); }, u"native.hash.SHA-224", u"SHA-224",
     0x0080, 224, 512, u"TSHA2.MakeHasher - Not implemented."},
    {[] { return new TSHA2(TSHA2FamilyMember::SHA_256); }, u"native.hash.SHA-256", u"SHA-256",
     0x0080, 256, 512, u"TSHA2.MakeHasher - Not implemented."},
    {[] { return new TSHA2(TSHA2FamilyMember::SHA_384); }, u"native.hash.SHA-384", u"SHA-384",
     0x0080, 384, 1024, u"TSHA2.MakeHasher - Not implemented."},
    {[] { return new TSHA2(TSHA2FamilyMember::SHA_512); }, u"native.hash.SHA-512", u"SHA-512",
     0x0080, 512, 1024, u"TSHA2.MakeHasher - Not implemented."},
    {[] { return new TSHA2(TSHA2FamilyMember::SHA_512_224); }, u"native.hash.SHA-512/224",
     u"SHA-512/224", 0x0081, 224, 1024, u"TSHA2.MakeHasher - Not implemented."},
    {[] { return new TSHA2(TSHA2FamilyMember::SHA_512_256); }, u"native.hash.SHA-512/256",
     u"SHA-512/256", 0x0081, 256, 1024, u"TSHA2.MakeHasher - Not implemented."},
    {[] { return new TMD5; }, u"native.hash.MD5", u"MD5", 0x0082, 128, 512,
     u"TMD5.MakeHasher - Not implemented."},
};

// Checks every fixed answer of each descriptor. The two reference strings are only required to be
// non-empty; their text is not compared.
TEST(StockHashDescriptors, Answers) {
  for (const auto& row : kStockHashes) {
    const IntfPtr<IHashDsc> dsc(row.Make());
    SCOPED_TRACE(ToUtf8(row.ProgId));
    EXPECT_EQ(dsc->ProgId(), row.ProgId);
    EXPECT_EQ(dsc->DisplayName(), row.DisplayName);
    EXPECT_EQ(dsc->Features().Bits(), row.Features);
    EXPECT_EQ(dsc->DigestSize(), row.DigestSize);
    EXPECT_EQ(dsc->BlockSize(), row.BlockSize);
    EXPECT_FALSE(dsc->DefinitionURL().empty());
    EXPECT_FALSE(dsc->WikipediaReference().empty());
    // One object answers as an algorithm and as a hash descriptor.
    const IntfPtr<ICryptoGraphicAlgorithm> algorithm = Query<ICryptoGraphicAlgorithm>(dsc);
    ASSERT_TRUE(algorithm);
    EXPECT_EQ(algorithm->ProgId(), row.ProgId);
  }
}

TEST(StockHashDescriptors, OnlySha1MakesAHasher) {
  for (const auto& row : kStockHashes) {
    const IntfPtr<IHashDsc> dsc(row.Make());
    SCOPED_TRACE(ToUtf8(row.ProgId));
    // A first character of 0 marks the row expected to return a hasher; MakeHasher is called with
    // nullptr throughout.
    if (*row.MakeHasherMessage == 0) {
      EXPECT_TRUE(dsc->MakeHasher(nullptr));
      continue;
    }
    // The other rows must throw an Exception carrying exactly the stored message. If MakeHasher
    // returns instead, ADD_FAILURE records it and the loop goes on to the next row.
    try {
      dsc->MakeHasher(nullptr);
      ADD_FAILURE() << "MakeHasher returned";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), row.MakeHasherMessage);
    }
  }
}

// Queries IControlObject from a TSHA2 held only as IHashDsc; the control object must be that same
// TSHA2. The class's RTTI must also carry a DesignDescription attribute with non-empty text.
TEST(StockHashDescriptors, Sha2IsItsOwnControlObjectAndDescribesItself) {
  const IntfPtr<IControlObject> control =
      Query<IControlObject>(IntfPtr<IHashDsc>(new TSHA2(TSHA2FamilyMember::SHA_256)));
  ASSERT_TRUE(control);
  TObject* const object = control->ControlObject();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(typeid(*object), typeid(TSHA2));
  const TRttiType* type = FindClassRtti(typeid(TSHA2));
  ASSERT_NE(type, nullptr);
  const DesignDescription* description = FirstAttribute<DesignDescription>(type->GetAttributes());
  ASSERT_NE(description, nullptr);
  EXPECT_FALSE(description->Description().empty());
}

}  // namespace
