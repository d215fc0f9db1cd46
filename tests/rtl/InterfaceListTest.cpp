/*
 * Checks the list of interface references. Add appends and returns the new index. IndexOf and
 * Remove match entries by pointer identity and act on the first match. Get and Delete raise
 * EListError naming the index for anything outside 0 to Count-1. Entries stay alive while the list
 * or any other reference holds them, which TProbe makes visible by counting its live instances in
 * the int it is given.
 */
#include "platform/rtl/InterfaceList.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/rtl/Exceptions.h"
#include "tests/rtl/ExpectMessage.h"

namespace {

class IProbe : public IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{3E0B7A52-51C4-4C4B-9D0E-7A1C2B3D4E01}");
  using Parent = IInterface;
};

class IOtherProbe : public IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{3E0B7A52-51C4-4C4B-9D0E-7A1C2B3D4E02}");
  using Parent = IInterface;
};

// Counts the live instances, to see what the list keeps alive.
class TProbe final : public Implements<TInterfacedObject, IProbe, IOtherProbe> {
 public:
  explicit TProbe(int* alive) : FAlive(alive) { ++*FAlive; }
  ~TProbe() override { --*FAlive; }

 private:
  int* FAlive;
};

// Adding a, b, a and nullptr gives indices 0 to 3. Remove(a) takes index 0 and returns it, leaving
// b, a, nullptr. So a is then found at 1, and Delete(0) drops b.
TEST(InterfaceList, AddsFindsByIdentityAndRemovesTheFirstOccurrence) {
  int alive = 0;
  const IntfPtr<IInterfaceList> list(new TInterfaceList);
  const IntfPtr<IProbe> a(new TProbe(&alive));
  const IntfPtr<IProbe> b(new TProbe(&alive));
  EXPECT_EQ(list->Add(a.get()), 0);
  EXPECT_EQ(list->Add(b.get()), 1);
  EXPECT_EQ(list->Add(a.get()), 2);
  EXPECT_EQ(list->Add(nullptr), 3);
  EXPECT_EQ(list->Count(), 4);
  EXPECT_EQ(list->IndexOf(b.get()), 1);
  EXPECT_EQ(list->IndexOf(nullptr), 3);
  EXPECT_EQ(list->Get(2).get(), static_cast<IInterface*>(a.get()));

  // The same object reached through another interface is another reference.
  const IntfPtr<IOtherProbe> aOther = Query<IOtherProbe>(a);
  ASSERT_TRUE(aOther);
  // aOther is a different interface pointer to the same object, so matching by identity finds
  // nothing. Remove returns -1 and leaves the count at 4.
  EXPECT_EQ(list->IndexOf(aOther.get()), -1);
  EXPECT_EQ(list->Remove(aOther.get()), -1);

  EXPECT_EQ(list->Remove(a.get()), 0);
  EXPECT_EQ(list->Count(), 3);
  EXPECT_EQ(list->IndexOf(a.get()), 1);
  list->Delete(0);
  EXPECT_EQ(list->IndexOf(b.get()), -1);
  EXPECT_EQ(list->Count(), 2);
}

TEST(InterfaceList, HoldsItsEntriesAndReleasesThemWithItself) {
  int alive = 0;
  IntfPtr<IInterfaceList> list(new TInterfaceList);
  list->Add(static_cast<IProbe*>(new TProbe(&alive)));
  list->Add(static_cast<IProbe*>(new TProbe(&alive)));
  EXPECT_EQ(alive, 2);
  list->Delete(1);
  EXPECT_EQ(alive, 1);
  // kept holds its own reference, so releasing the list leaves that probe alive until kept lets
  // go.
  IInterfaceRef kept = list->Get(0);
  list.reset();
  EXPECT_EQ(alive, 1);
  kept.reset();
  EXPECT_EQ(alive, 0);
}

TEST(InterfaceList, IndexOutOfBounds) {
  const IntfPtr<IInterfaceList> list(new TInterfaceList);
  ExpectMessage<EListError>([&] { list->Get(0); }, u"List index out of bounds (0)");
  list->Add(nullptr);
  ExpectMessage<EListError>([&] { list->Get(1); }, u"List index out of bounds (1)");
  ExpectMessage<EListError>([&] { list->Get(-1); }, u"List index out of bounds (-1)");
  ExpectMessage<EListError>([&] { list->Delete(5); }, u"List index out of bounds (5)");
  EXPECT_EQ(list->Count(), 1);
}

}  // namespace
