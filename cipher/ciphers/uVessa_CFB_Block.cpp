/*
 * Implements full-block cipher feedback: both directions encipher the chaining value into FTemp,
 * XOR it with the data, and make the ciphertext block the next chaining value.
 */
#include "cipher/ciphers/uVessa_CFB_Block.h"

#include "cipher/utilities/uVessa_StreamUtils.h"

namespace {

const TChainModeFacts kCFB_Block = {u"CFB",
                                    u"native.CFB",
                                    {afOpenSourceSoftware},
                                    u"6.3",
                                    u"Block_cipher_mode_of_operation#Cipher_feedback_(CFB)",
                                    {ctStreamTail}};

}  // namespace

TCFB_Block::TCFB_Block() : TSameLinkChainMode(kCFB_Block) {}

std::unique_ptr<TBlockChainLink> TCFB_BlockLink::Clone() {
  return std::make_unique<TCFB_BlockLink>(FKey, FCV.get(), FCipher.get());
}

void TCFB_BlockLink::Encrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) {
  FCipher->Encrypt_Block(FCV.get(), FTemp.get());
  XorInto(FTemp.get(), Plaintext);
  WriteAtStart(*FTemp, *Ciphertext);
  // The same XORed block becomes the next C_(j-1).
  WriteAtStart(*FTemp, *FCV);
}

void TCFB_BlockLink::Decrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) {
  FCipher->Encrypt_Block(FCV.get(), FTemp.get());
  // The ciphertext is fed back before the plaintext may overwrite it.
  ZeroStream(FCV.get());
  // After zeroing, this XOR leaves FCV holding a copy of the ciphertext, which is then XORed into
  // the keystream to give the plaintext.
  XorInto(FCV.get(), Ciphertext);
  XorInto(FTemp.get(), FCV.get());
  WriteAtStart(*FTemp, *Plaintext);
}
