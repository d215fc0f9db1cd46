/*
 * Registers Blowfish as a block cipher that the system lists but never runs. At static
 * initialisation it attaches range attributes to the KeySize and SeedByteSize methods, which
 * ControlObject exposes.
 */
#include "cipher/ciphers/uVessa_Blowfish.h"

#include <memory>
#include <typeinfo>

#include "platform/rtl/Attributes.h"

namespace {

const TAlgorithmFacts kBlowFish = {u"TBlowFish",
                                   u"Blowfish",
                                   u"native.Blowfish",
                                   {afOpenSourceSoftware},
                                   u"https://www.schneier.com/academic/blowfish/",
                                   u"Blowfish_(cipher)"};

// Module initialisation: the attributes are in place before anything can read them.
const bool kDescribed = [] {
  TRttiType& type = DescribeClass(typeid(TBlowFish));
  type.AddMethod(u"KeySize").AddAttribute(std::make_unique<IntegerRange>(8, 448));
  type.AddMethod(u"SeedByteSize").AddAttribute(std::make_unique<IntegerRange>(1, 56));
  return true;
}();

}  // namespace

// A 64-bit block with a 128-bit key in 16 bytes, inside both ranges declared above.
TBlowFish::TBlowFish() : Implements(kBlowFish, 64, 128, 16) {}

TObject* TBlowFish::ControlObject() {
  return this;
}
