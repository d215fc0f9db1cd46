// The shared cipher types: stored widths and values of the flag sets, the abstract key, the
// framework component base, and the seed range lookup by the control object's own class.
#include <gtest/gtest.h>

#include <typeinfo>
#include <utility>
#include <vector>

#include "cipher/cryptography/uVessa_BaseNonVisualComponent.h"
#include "cipher/cryptography/uVessa_BlockCipher.h"
#include "cipher/cryptography/uVessa_Codec.h"
#include "cipher/cryptography/uVessa_CryptographicLibrary.h"
#include "cipher/cryptography/uVessa_Decorators.h"
#include "cipher/cryptography/uVessa_HashDsc.h"
#include "cipher/cryptography/uVessa_StreamCipher.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormFile.h"

namespace {

// The feature set takes two bytes, so ordinals up to 15 fit; afAsymetric below sits at bit 14
// (0x4000).
static_assert(sizeof(TAlgorithmicFeatureSet) == 2);
// Chain traits and option sets each fit in one byte; the traits checked below use bits 0 to 3
// only.
static_assert(sizeof(TChainModeTraits) == 1);
static_assert(sizeof(TSymetricEncryptionOptionSet) == 1);

// Bits() sets bit 1 << ordinal for each member, so afStar with afOpenSourceSoftware gives 0x0081:
// ordinals 0 and 7, in some order.
TEST(AlgorithmicFeatureSet, StoresMemberOrdinalsAsBits) {
  EXPECT_EQ((TAlgorithmicFeatureSet{afStar, afOpenSourceSoftware}).Bits(), 0x0081);
  EXPECT_EQ(
      (TAlgorithmicFeatureSet{afBlockAdapter, afDoesNotNeedSalt, afStar, afOpenSourceSoftware})
          .Bits(),
      0x2881);
  EXPECT_EQ(TAlgorithmicFeatureSet{afAsymetric}.Bits(), 0x4000);
  // FromBits reverses Bits: 0x1081 sets bits 0, 7 and 12, which cover afStar and
  // afDisplayNameOnKeySize but not afNotImplementedYet.
  const auto fromBits = TAlgorithmicFeatureSet::FromBits(0x1081);
  EXPECT_TRUE(fromBits.Contains(afDisplayNameOnKeySize));
  EXPECT_TRUE(fromBits.Contains(afStar));
  EXPECT_FALSE(fromBits.Contains(afNotImplementedYet));
}

// The values give each trait's bit: ctNoIV bit 0 and ctStreamTail bit 1, then by subtraction
// ctOutputXor bit 2 (6 - 2 = 4) and ctByteWise bit 3 (10 - 2 = 8).
TEST(ChainModeTraits, StockValues) {
  EXPECT_EQ(TChainModeTraits{ctNoIV}.Bits(), 1);
  EXPECT_EQ(TChainModeTraits{ctStreamTail}.Bits(), 2);
  EXPECT_EQ((TChainModeTraits{ctStreamTail, ctOutputXor}).Bits(), 6);
  EXPECT_EQ((TChainModeTraits{ctStreamTail, ctByteWise}).Bits(), 10);
  EXPECT_EQ(TSymetricEncryptionOptionSet{optOpenSSL_CompatibilityMode}.Bits(), 2);
}

// A bare TSymetricKey can be built, but its stream save and its burn both throw EAbstractError, so
// a key class that overrides neither fails only when called.
TEST(SymetricKey, BothOperationsAreAbstract) {
  TSymetricKey key;
  TMemoryStream stream;
  try {
    // A try block is used instead of EXPECT_THROW so the exception's message text can be checked
    // as well.
    key.SaveToStream(&stream);
    FAIL() << "SaveToStream returned";
  } catch (const EAbstractError& e) {
    EXPECT_EQ(e.Message(), u"Abstract Error");
  }
  EXPECT_THROW(key.Burn(), EAbstractError);
}

// About is a fixed read-out: the setter accepts any text and the getter keeps answering the same
// string.
TEST(BaseNonVisualComponent, AboutReadsFixedTextAndIgnoresWrites) {
  TVessa_BaseNonVisualComponent component(nullptr);
  EXPECT_EQ(component.About(), u"About ...");
  component.SetAbout(u"something else");
  EXPECT_EQ(component.About(), u"About ...");
}

// Every framework component takes About from form text, as the string it is, and ignores it.
TEST(BaseNonVisualComponent, AboutInFormTextIsAcceptedIgnoredAndNeverWritten) {
  // Each component is created with owner as its owner, and the test deletes none of them itself.
  TComponent owner(nullptr);
  const std::vector<std::pair<TVessa_BaseNonVisualComponent*, String>> components = {
      {new TCodec(&owner), u"TCodec"},
      {new TCryptographicLibrary(&owner), u"TCryptographicLibrary"},
  };
  for (const auto& [component, className] : components) {
    SCOPED_TRACE(ToUtf8(className));
    // The form text sets both About and Tag. Tag must take 3 while About keeps the fixed text, so
    // the reader consumes About without storing it.
    ReadComponentText(
        u"object Some: " + className + u"\n  About = 'Made by hand'\n  Tag = 3\nend\n", *component);
    EXPECT_EQ(component->About(), u"About ...");
    EXPECT_EQ(component->Tag(), 3);
    // Writing the component back must not stream About at all, so round-tripped form text never
    // gains an About entry.
    EXPECT_EQ(WriteComponentText(*component).find(u"About"), String::npos);
    try {
      // About is read as a string property: an integer value is rejected with EReadError and not
      // converted.
      ReadComponentText(u"object " + className + u"\n  About = 5\nend\n", *component);
      ADD_FAILURE() << "a number was taken as About";
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message(), u"Invalid property value");
    }
  }
}

// Interface references obtained from an owned component must not free it when they are released.
TEST(BaseNonVisualComponent, AnswersQueriesWithoutCounting) {
  // This owner has no owner of its own, so the test deletes it at the end.
  auto* owner = new TVessa_BaseNonVisualComponent(nullptr);
  auto* owned = new TVessa_BaseNonVisualComponent(owner);
  {
    const IntfPtr<IVessa_Component> marker = QueryObject<IVessa_Component>(owned);
    ASSERT_TRUE(marker);
    // Supports answers per interface: IInterface yes, IEventOrigin no.
    EXPECT_TRUE(Supports<IInterface>(marker.get()));
    EXPECT_FALSE(Supports<IEventOrigin>(marker.get()));
  }
  // Releasing every reference freed nothing: the owner still holds a live component.
  ASSERT_EQ(owner->ComponentCount(), 1);
  EXPECT_EQ(owner->Components(0), owned);
  delete owner;
}

// A control object whose class declares SeedByteSize with a range.
class TRangedControl : public Implements<TInterfacedObject, IControlObject> {
 public:
  // Returning this makes the lookup read the descriptions registered for TRangedControl itself.
  TObject* ControlObject() override { return this; }
};

// Inherits the declaration but declares nothing itself.
class TRangedControlChild : public TRangedControl {};

// Declares SeedByteSize without a range, then a second method with one.
class TUnrangedControl : public Implements<TInterfacedObject, IControlObject> {
 public:
  TObject* ControlObject() override { return this; }
};

// Answers with another object as its control object.
class TDelegatingControl : public Implements<TInterfacedObject, IControlObject> {
 public:
  // FTarget is not owned; the caller keeps the target alive while the control is queried.
  explicit TDelegatingControl(TObject* target) : FTarget(target) {}
  TObject* ControlObject() override { return FTarget; }

 private:
  TObject* FTarget;
};

// The lambda runs once during static initialization. Descriptions are added in order, and that
// order matters because the lookup takes the first matching method.
const bool kDescribed = [] {
  // KeySize also gets a range, so a lookup that ignored the method name would return 100..200 and
  // not 1..56.
  DescribeClass(typeid(TRangedControl))
      .AddMethod(u"KeySize")
      .AddAttribute(std::make_unique<IntegerRange>(100, 200));
  // A lower-case name: the 1..56 expected below shows that the name match ignores case. Of the
  // three attributes, the description is skipped and the first range wins over 2..3.
  DescribeClass(typeid(TRangedControl))
      .AddMethod(u"seedbytesize")
      .AddAttribute(std::make_unique<DesignDescription>(u"not a range"))
      .AddAttribute(std::make_unique<IntegerRange>(1, 56))
      .AddAttribute(std::make_unique<IntegerRange>(2, 3));
  // This class's first SeedByteSize has no attribute, so the second one, with 7..8, must never be
  // reached.
  DescribeClass(typeid(TUnrangedControl)).AddMethod(u"SeedByteSize");
  DescribeClass(typeid(TUnrangedControl))
      .AddMethod(u"SeedByteSize")
      .AddAttribute(std::make_unique<IntegerRange>(7, 8));
  return true;
}();

TEST(SeedByteSizeRange, FirstRangeOnTheDeclaredMethodOfTheControlObjectsOwnClass) {
  // Reading kDescribed confirms that the registrations ran before any lookup.
  ASSERT_TRUE(kDescribed);
  const IntfPtr<IControlObject> ranged(new TRangedControl);
  const IntegerRange* range = SeedByteSizeRange(ranged.get());
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(range->Min(), 1);
  EXPECT_EQ(range->Max(), 56);

  // The delegating control answers with target, so the range comes from TRangedControl's
  // descriptions and not from TDelegatingControl, which has none.
  TRangedControl target;
  const IntfPtr<IControlObject> delegating(new TDelegatingControl(&target));
  range = SeedByteSizeRange(delegating.get());
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(range->Max(), 56);
}

TEST(SeedByteSizeRange, NoRange) {
  // Inherited declarations do not count.
  const IntfPtr<IControlObject> child(new TRangedControlChild);
  EXPECT_EQ(SeedByteSizeRange(child.get()), nullptr);
  // Only the first method of the name is searched.
  const IntfPtr<IControlObject> unranged(new TUnrangedControl);
  EXPECT_EQ(SeedByteSizeRange(unranged.get()), nullptr);
  // A nil control object, and no control object at all.
  const IntfPtr<IControlObject> nilControl(new TDelegatingControl(nullptr));
  // ControlObject returns null here, and the lookup answers null instead of failing.
  EXPECT_EQ(SeedByteSizeRange(nilControl.get()), nullptr);
  TVessa_BaseNonVisualComponent component(nullptr);
  // A plain component interface, which is not a control object, also yields null.
  EXPECT_EQ(SeedByteSizeRange(QueryObject<IInterface>(&component).get()), nullptr);
  EXPECT_EQ(SeedByteSizeRange(nullptr), nullptr);
}

}  // namespace
