/*
 * Registers Twofish as a listed block cipher that never enciphers. At static initialisation it
 * attaches a design description and KeySize and SeedByteSize ranges to its class, which
 * ControlObject exposes.
 */
#include "cipher/ciphers/uVessa_Twofish.h"

#include <memory>
#include <typeinfo>

#include "platform/rtl/Attributes.h"

namespace {

const TAlgorithmFacts kTwoFish = {u"TTwoFish",
                                  u"Twofish",
                                  u"native.Twofish",
                                  {afOpenSourceSoftware},
                                  u"https://www.schneier.com/academic/twofish/",
                                  u"Twofish"};

// Module initialisation: the attributes are in place before anything can read them.
const bool kDescribed = [] {
  TRttiType& type = DescribeClass(typeid(TTwoFish));
  // The description is attached to the class itself, whereas the two ranges attach to methods.
  type.AddAttribute(std::make_unique<DesignDescription>(
      u"Twofish is a 128-bit block cipher with a 16-round Feistel structure, key-dependent "
      u"S-boxes and an MDS matrix, one of the five finalists of the AES selection. It is listed "
      u"here for completeness; this implementation does not encipher."));
  type.AddMethod(u"KeySize").AddAttribute(std::make_unique<IntegerRange>(192, 256));
  type.AddMethod(u"SeedByteSize").AddAttribute(std::make_unique<IntegerRange>(1, 32));
  return true;
}();

}  // namespace

// A 128-bit block and a 256-bit key in 32 bytes, the top of both declared ranges.
TTwoFish::TTwoFish() : Implements(kTwoFish, 128, 256, 32) {}

TObject* TTwoFish::ControlObject() {
  return this;
}
