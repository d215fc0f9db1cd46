/*
 * Describes MD5 for the registry as a 128-bit digest over 512-bit blocks, without ever computing
 * it.
 */
#include "cipher/hashes/uVessa_MD5.h"

namespace {

// Tagged cryptographically weak, among the facts that TStockHash answers from.
constexpr THashFacts kMD5Facts = {{u"TMD5",
                                   u"MD5",
                                   u"native.hash.MD5",
                                   {afCryptographicallyWeak, afOpenSourceSoftware},
                                   u"https://www.rfc-editor.org/rfc/rfc1321",
                                   u"MD5"},
                                  128,
                                  512};

}  // namespace

TMD5::TMD5() : TStockHash(kMD5Facts) {}

IntfPtr<IHasher> TMD5::MakeHasher(IInterface*) {
  NotImplemented(u"MakeHasher");
}
