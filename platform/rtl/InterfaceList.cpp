#include "platform/rtl/InterfaceList.h"

#include "platform/rtl/Exceptions.h"

IInterfaceRef TInterfaceList::Get(int32_t Index) {
  CheckIndex(Index);
  return FList[static_cast<size_t>(Index)];
}

int32_t TInterfaceList::Count() {
  return static_cast<int32_t>(FList.size());
}

int32_t TInterfaceList::Add(IInterface* Item) {
  FList.emplace_back(Item);
  return Count() - 1;
}

int32_t TInterfaceList::IndexOf(IInterface* Item) {
  for (size_t i = 0; i < FList.size(); ++i) {
    if (FList[i].get() == Item) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

void TInterfaceList::Delete(int32_t Index) {
  CheckIndex(Index);
  // The entry leaves the list before its object may go, so a destructor that looks at the list
  // sees it without the entry.
  const IInterfaceRef leaving = std::move(FList[static_cast<size_t>(Index)]);
  FList.erase(FList.begin() + Index);
}

int32_t TInterfaceList::Remove(IInterface* Item) {
  const int32_t index = IndexOf(Item);
  if (index >= 0) {
    Delete(index);
  }
  return index;
}

void TInterfaceList::CheckIndex(int32_t Index) const {
  if (Index < 0 || static_cast<size_t>(Index) >= FList.size()) {
    throw EListError(u"List index out of bounds (%d)", {Index});
  }
}
