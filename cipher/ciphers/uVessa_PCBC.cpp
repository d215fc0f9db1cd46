/*
 * Implements propagating cipher block chaining, where the next chaining value is the XOR of a
 * block's plaintext and ciphertext. FTemp saves the input that the output may overwrite.
 */
#include "cipher/ciphers/uVessa_PCBC.h"

#include "cipher/utilities/uVessa_StreamUtils.h"

namespace {

// No section of SP 800-38A is given, so DefinitionURL answers empty.
const TChainModeFacts kPCBC = {
    u"PCBC",
    u"native.PCBC",
    {afCryptographicallyWeak, afOpenSourceSoftware},
    nullptr,
    u"Block_cipher_mode_of_operation#Propagating_cipher_block_chaining_(PCBC)",
    {}};

}  // namespace

TPCBC::TPCBC() : TSameLinkChainMode(kPCBC) {}

std::unique_ptr<TBlockChainLink> TPCBCLink::Clone() {
  return std::make_unique<TPCBCLink>(FKey, FCV.get(), FCipher.get());
}

void TPCBCLink::Encrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) {
  CopyStreamContent(*Plaintext, *FTemp);
  XorInto(FCV.get(), Plaintext);
  FCipher->Encrypt_Block(FCV.get(), Ciphertext);
  CopyStreamContent(*Ciphertext, *FCV);
  XorInto(FCV.get(), FTemp.get());
}

void TPCBCLink::Decrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) {
  // The ciphertext is copied first because Plaintext may be the same stream; FCV ends as P_j xor
  // C_j.
  CopyStreamContent(*Ciphertext, *FTemp);
  FCipher->Decrypt_Block(Plaintext, Ciphertext);
  XorInto(Plaintext, FCV.get());
  CopyStreamContent(*Plaintext, *FCV);
  XorInto(FCV.get(), FTemp.get());
}
