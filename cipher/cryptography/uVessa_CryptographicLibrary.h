#pragma once
// The algorithm registry.
#include "platform/rtl/Interfaces.h"

// Told by a registry that the set of algorithms or their identifiers may have changed.
class ICryptographicLibraryWatcher : public IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{A9170972-FDF5-406B-9010-230E661DAF5C}");
  using Parent = IInterface;

  // The watcher drops whatever it looked up.
  virtual void ProgIdsChanged() = 0;
};
