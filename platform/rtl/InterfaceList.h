#pragma once
// A list of interface references that is itself a counted interface: entries are held (each one
// keeps its object alive) and compared by the identity of the reference, never by content.
#include <cstdint>
#include <vector>

#include "platform/rtl/Interfaces.h"

class IInterfaceList : public IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{A402499F-2852-4CE3-84D1-8C618496466D}");
  using Parent = IInterface;

  // Raises EListError "List index out of bounds (%d)" for an index outside the list.
  virtual IInterfaceRef Get(int32_t Index) = 0;
  virtual int32_t Count() = 0;
  // Appends the reference (nil included) and returns its index.
  virtual int32_t Add(IInterface* Item) = 0;
  // The index of the first entry that is this very reference, or -1.
  virtual int32_t IndexOf(IInterface* Item) = 0;
  // Raises EListError for an index outside the list.
  virtual void Delete(int32_t Index) = 0;
  // Deletes the first entry that is this very reference; its former index, or -1 when none is.
  virtual int32_t Remove(IInterface* Item) = 0;
};

class TInterfaceList final : public Implements<TInterfacedObject, IInterfaceList> {
 public:
  IInterfaceRef Get(int32_t Index) override;
  int32_t Count() override;
  int32_t Add(IInterface* Item) override;
  int32_t IndexOf(IInterface* Item) override;
  void Delete(int32_t Index) override;
  int32_t Remove(IInterface* Item) override;

 private:
  void CheckIndex(int32_t Index) const;

  std::vector<IInterfaceRef> FList;
};
