/*
 * Describes TDescribed once, during static initialization, with two class attributes and two
 * declared methods. The tests then look that description up by a type's id and check that it holds
 * the attributes and the methods in the order they were declared. They also check that a derived
 * class or an undescribed class finds nothing.
 */
#include "platform/rtl/Attributes.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace {

class TNote : public TCustomAttribute {
 public:
  explicit TNote(int value) : Value(value) {}
  int Value;
};

class TOther : public TCustomAttribute {};

class TDescribed : public TObject {};
class TDerived : public TDescribed {};
class TUndescribed : public TObject {};

const bool kDescribed = [] {
  // TOther is added first, so FirstAttribute<TNote> must skip an attribute of another class to
  // reach the note whose value is 1.
  DescribeClass(typeid(TDescribed)).AddAttribute(std::make_unique<TOther>());
  DescribeClass(typeid(TDescribed)).AddAttribute(std::make_unique<TNote>(1));
  DescribeClass(typeid(TDescribed))
      .AddMethod(u"First")
      .AddAttribute(std::make_unique<TNote>(2))
      .AddAttribute(std::make_unique<TNote>(3));
  DescribeClass(typeid(TDescribed)).AddMethod(u"Second");
  return true;
}();

TEST(Attributes, ClassDescriptionHoldsAttributesAndDeclaredMethodsInOrder) {
  ASSERT_TRUE(kDescribed);
  const TDescribed object;
  const TRttiType* type = FindClassRtti(typeid(object));
  ASSERT_NE(type, nullptr);
  const TNote* note = FirstAttribute<TNote>(type->GetAttributes());
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->Value, 1);
  ASSERT_EQ(type->GetDeclaredMethods().size(), 2u);
  EXPECT_EQ(type->GetDeclaredMethods()[0].Name(), u"First");
  EXPECT_EQ(FirstAttribute<TNote>(type->GetDeclaredMethods()[0].GetAttributes())->Value, 2);
  EXPECT_EQ(FirstAttribute<TNote>(type->GetDeclaredMethods()[1].GetAttributes()), nullptr);
}

TEST(Attributes, KeyedByTheObjectsOwnClass) {
  const TDerived derived;
  const TObject& asBase = derived;
  EXPECT_EQ(FindClassRtti(typeid(asBase)), nullptr);
  EXPECT_EQ(FindClassRtti(typeid(TUndescribed)), nullptr);
}

}  // namespace
