/*
 * Registers single DES and two- and three-key triple DES as block ciphers that the system lists
 * but never runs. Each has constant facts and a key size.
 */
#include "cipher/ciphers/uVessa_DES.h"

namespace {

const TAlgorithmFacts kDES = {u"TDES",
                              u"DES",
                              u"native.DES",
                              {afCryptographicallyWeak, afOpenSourceSoftware},
                              u"https://csrc.nist.gov/pubs/fips/46-3/final",
                              u"Data_Encryption_Standard"};

const TAlgorithmFacts k3DES = {u"T3DES",
                               u"3DES (Keying option 2)",
                               u"native.3DES.2",
                               {afOpenSourceSoftware},
                               u"https://csrc.nist.gov/pubs/sp/800/67/r2/final|section 3.1",
                               u"Triple_DES#Keying_options"};

const TAlgorithmFacts k3DES_KO1 = {u"T3DES_KO1",
                                   u"3DES (Keying option 1)",
                                   u"native.3DES.1",
                                   {afOpenSourceSoftware},
                                   u"https://csrc.nist.gov/pubs/sp/800/67/r2/final|section 3.1",
                                   u"Triple_DES#Keying_options"};

}  // namespace

// After the facts come the block bits, key bits and key bytes: 56 key bits in 8 bytes, the rest
// being parity.
TDES::TDES() : TUnimplementedBlockCipher(kDES, 64, 56, 8) {}

// Two 56-bit keys: 2 x 56 = 112 bits, stored as 2 x 8 = 16 bytes.
T3DES::T3DES() : TUnimplementedBlockCipher(k3DES, 64, 112, 16) {}

// Three 56-bit keys: 3 x 56 = 168 bits, stored as 3 x 8 = 24 bytes.
T3DES_KO1::T3DES_KO1() : TUnimplementedBlockCipher(k3DES_KO1, 64, 168, 24) {}
