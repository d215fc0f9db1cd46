/*
 * Supplies the facts the registry shows for the RSA engine and builds the engine on the
 * unimplemented stream cipher base.
 */
#include "cipher/cryptography/uVessa_RSA.h"

namespace {

const TAlgorithmFacts kRSA = {u"TRSA_Engine",
                              u"RSA public key encryption system",
                              u"native.RSA",
                              {afStar, afOpenSourceSoftware, afDoesNotNeedSalt, afAsymetric},
                              u"https://www.rfc-editor.org/rfc/rfc8017",
                              u"RSA_(cryptosystem)"};

}  // namespace

// A seed size of -1 means the engine takes no key material.
TRSA_Engine::TRSA_Engine() : TUnimplementedStreamCipher(kRSA, -1) {}
