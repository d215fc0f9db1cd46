/*
 * Checks interface queries and reference counting. Query asks a reference for another interface of
 * the same object and gives null when the object lacks it or the source is null. Every reference
 * keeps a counted object alive until the last one is released. A class derived from an
 * implementing class answers for its base's interfaces too. TDog counts its live instances through
 * the given int, and TComponentLike, built on TNonCountedObject, is queried from the object itself
 * with QueryObject.
 */
#include "platform/rtl/Interfaces.h"

#include <gtest/gtest.h>

namespace {

class IAnimal : public IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{6B0B1C8E-2D7F-4E55-9E8A-0C7D7E1F0001}");
  using Parent = IInterface;
  virtual int Legs() = 0;
};

class IDog : public IAnimal {
 public:
  static constexpr TGUID IID = TGUID::Parse("{6B0B1C8E-2D7F-4E55-9E8A-0C7D7E1F0002}");
  using Parent = IAnimal;
  virtual int Barks() = 0;
};

class IPet : public IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{6B0B1C8E-2D7F-4E55-9E8A-0C7D7E1F0003}");
  using Parent = IInterface;
  virtual bool Tame() = 0;
};

class IUnrelated : public IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{6B0B1C8E-2D7F-4E55-9E8A-0C7D7E1F0004}");
  using Parent = IInterface;
};

class TDog : public Implements<TInterfacedObject, IDog, IPet> {
 public:
  explicit TDog(int* alive) : FAlive(alive) { ++*FAlive; }
  ~TDog() override { --*FAlive; }
  int Legs() override { return 4; }
  int Barks() override { return 2; }
  bool Tame() override { return true; }

 private:
  int* FAlive;
};

class IGuard : public IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{6B0B1C8E-2D7F-4E55-9E8A-0C7D7E1F0005}");
  using Parent = IInterface;
  virtual int Shifts() = 0;
};

// A class derived from an implementing class adds an interface and keeps its base's.
class TGuardDog : public Implements<TDog, IGuard> {
 public:
  using Implements::Implements;
  int Shifts() override { return 3; }
};

class TComponentLike : public Implements<TNonCountedObject, IPet> {
 public:
  bool Tame() override { return false; }
};

TEST(Interfaces, GuidParsesAllFields) {
  // The first group fills D1, the next two fill D2 and D3, and the last two groups give the eight
  // D4 bytes in order.
  constexpr TGUID g = TGUID::Parse("{E2F61BDB-42A3-4A9B-A02C-FA710B23F660}");
  EXPECT_EQ(g.D1, 0xE2F61BDBu);
  EXPECT_EQ(g.D2, 0x42A3);
  EXPECT_EQ(g.D3, 0x4A9B);
  const uint8_t d4[8] = {0xA0, 0x2C, 0xFA, 0x71, 0x0B, 0x23, 0xF6, 0x60};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(g.D4[i], d4[i]);
  }
  EXPECT_NE(g, IInterface::IID);
}

TEST(Interfaces, QueryAnswersForParentsAndSiblingsOnly) {
  int alive = 0;
  IntfPtr<IDog> dog(new TDog(&alive));
  EXPECT_EQ(Query<IAnimal>(dog)->Legs(), 4);
  EXPECT_TRUE(Query<IPet>(dog)->Tame());
  EXPECT_TRUE(Query<IInterface>(dog));
  EXPECT_FALSE(Query<IUnrelated>(dog));
  EXPECT_FALSE(Query<IPet>(static_cast<IInterface*>(nullptr)));
}

TEST(Interfaces, ReferencesKeepTheObjectAliveAndTheLastReleaseFreesIt) {
  int alive = 0;
  {
    IntfPtr<IAnimal> animal;
    {
      IntfPtr<IDog> dog(new TDog(&alive));
      animal = Query<IAnimal>(dog);
      // One count belongs to dog and one to the reference Query put into animal. That second count
      // is why the object outlives dog's scope.
      EXPECT_EQ(static_cast<TDog*>(dog.get())->RefCount(), 2);
    }
    EXPECT_EQ(alive, 1);
    IntfPtr<IPet> pet = Query<IPet>(animal);
    animal.reset();
    EXPECT_EQ(alive, 1);
    EXPECT_TRUE(pet->Tame());
  }
  EXPECT_EQ(alive, 0);
}

TEST(Interfaces, DerivedImplementationAnswersForBaseInterfaces) {
  int alive = 0;
  {
    IntfPtr<IGuard> guard(new TGuardDog(&alive));
    EXPECT_EQ(guard->Shifts(), 3);
    // TGuardDog names only IGuard, yet IDog and IPet, which TDog implements, are reached through
    // it.
    EXPECT_EQ(Query<IDog>(guard)->Barks(), 2);
    EXPECT_TRUE(Query<IPet>(guard)->Tame());
  }
  EXPECT_EQ(alive, 0);
}

TEST(Interfaces, NonCountedObjectAnswersButLivesUntilFreed) {
  TComponentLike component;
  {
    // component lives on the stack. Dropping pet does not end it, since a second query afterwards
    // still answers.
    IntfPtr<IPet> pet = QueryObject<IPet>(&component);
    ASSERT_TRUE(pet);
    EXPECT_FALSE(pet->Tame());
  }
  EXPECT_FALSE(QueryObject<IPet>(static_cast<TObject*>(nullptr)));
  IntfPtr<IPet> again = QueryObject<IPet>(&component);
  EXPECT_TRUE(again);
}

}  // namespace
