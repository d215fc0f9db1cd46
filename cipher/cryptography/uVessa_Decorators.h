#pragma once
// The control object that carries an algorithm's declarative attributes, the attributes
// themselves, and the one place an attribute is read: the seed range of a stream cipher.
#include <cstdint>

#include "platform/rtl/Attributes.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Strings.h"

class IControlObject : public IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{420914AC-6242-417E-8D18-7B163056DA60}");
  using Parent = IInterface;

  // The object whose class carries the algorithm's attributes.
  virtual TObject* ControlObject() = 0;
};

// The allowed length, in bytes, of the key material an algorithm accepts (on SeedByteSize), or
// the allowed key size (on KeySize).
class IntegerRange : public TCustomAttribute {
 public:
  IntegerRange(int32_t Min1, int32_t Max1) : FMin(Min1), FMax(Max1) {}

  int32_t Min() const noexcept { return FMin; }
  int32_t Max() const noexcept { return FMax; }

 private:
  int32_t FMin;
  int32_t FMax;
};

// Free text about an algorithm, for design tools.
class DesignDescription : public TCustomAttribute {
 public:
  explicit DesignDescription(String Description1) : FDescription(std::move(Description1)) {}

  const String& Description() const noexcept { return FDescription; }

 private:
  String FDescription;
};

// The seed range of a stream cipher, or nil when it has none: the first IntegerRange on the first
// method named "SeedByteSize" (ASCII case ignored) among the methods declared by the class of the
// cipher's control object itself.
const IntegerRange* SeedByteSizeRange(IInterface* StreamCipher);
