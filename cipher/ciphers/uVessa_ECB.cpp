/*
 * Implements electronic codebook: the link hands each block straight to the block codec, and its
 * chaining value is never read.
 */
#include "cipher/ciphers/uVessa_ECB.h"

namespace {

// ctNoIV states the mode takes no IV; the weak flag fits, since equal plaintext blocks give equal
// ciphertext blocks.
const TChainModeFacts kECB = {u"ECB (with block padding)",
                              u"native.ECB",
                              {afCryptographicallyWeak, afOpenSourceSoftware},
                              u"6.1",
                              u"Block_cipher_mode_of_operation#Electronic_codebook_(ECB)",
                              {ctNoIV}};

}  // namespace

TECB::TECB() : TSameLinkChainMode(kECB) {}

std::unique_ptr<TBlockChainLink> TECBLink::Clone() {
  return std::make_unique<TECBLink>(FKey, FCV.get(), FCipher.get());
}

void TECBLink::Encrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) {
  FCipher->Encrypt_Block(Plaintext, Ciphertext);
}

void TECBLink::Decrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) {
  FCipher->Decrypt_Block(Plaintext, Ciphertext);
}
