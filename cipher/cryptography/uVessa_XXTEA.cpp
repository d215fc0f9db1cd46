/*
 * Registers XXTEA's facts and attaches a design description to its class when the module
 * initialises. The cipher is an unimplemented stream cipher that wants 16 bytes of key material.
 * It names itself as its control object, so the attribute is found on the cipher.
 */
#include "cipher/cryptography/uVessa_XXTEA.h"

#include <memory>
#include <typeinfo>

#include "platform/rtl/Attributes.h"

namespace {

const TAlgorithmFacts kXXTEA = {u"TXXTEA_LargeBlock",
                                u"XXTEA (large block; little-endien)",
                                u"native.XXTEA.Large.Littleend",
                                {afCryptographicallyWeak, afOpenSourceSoftware, afDoesNotNeedSalt},
                                u"",
                                u"XXTEA"};

// Module initialisation: the attribute is in place before anything can read it.
const bool kDescribed = [] {
  DescribeClass(typeid(TXXTEA_LargeBlock))
      .AddAttribute(std::make_unique<DesignDescription>(
          u"XXTEA, the corrected block TEA, enciphers a whole message as one block of 32-bit "
          u"little-endian words under a 128-bit key. It is known to be weak against chosen-"
          u"plaintext attacks. It is listed here for completeness; this implementation does not "
          u"encipher."));
  return true;
}();

}  // namespace

// 16 bytes of seed make the 128-bit key.
TXXTEA_LargeBlock::TXXTEA_LargeBlock() : Implements(kXXTEA, 16) {}

TObject* TXXTEA_LargeBlock::ControlObject() {
  return this;
}
