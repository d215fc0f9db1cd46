/*
 * Default behaviour of a chain link: the key is borrowed, the chaining value is a copy that Burn
 * wipes, block steps are abstract, and byte steps pass the byte through unchanged.
 */
#include "cipher/cryptography/uVessa_BlockCipher.h"

#include "cipher/utilities/uVessa_StreamUtils.h"
#include "platform/rtl/Exceptions.h"

TBlockChainLink::TBlockChainLink(TSymetricKey* Key, TMemoryStream* IV, IBlockCodec* Codec)
    : FKey(Key), FCV(DuplicateStream(IV)), FCipher(Codec) {}

TBlockChainLink::~TBlockChainLink() = default;

void TBlockChainLink::Burn() {
  WipeStream(FCV.get());
  // The codec reference stays, but the link no longer reaches the key.
  FKey = nullptr;
}

void TBlockChainLink::Reset(TMemoryStream* IV) {
  CopyStreamContent(*IV, *FCV);
}

// A chaining mode must override both block steps; the base raises through AbstractError.
void TBlockChainLink::Encrypt_Block(TMemoryStream*, TMemoryStream*) {
  AbstractError();
}

void TBlockChainLink::Decrypt_Block(TMemoryStream*, TMemoryStream*) {
  AbstractError();
}

void TBlockChainLink::Encrypt_8bit(uint8_t Plaintext, uint8_t& Ciphertext) {
  Ciphertext = Plaintext;
}

void TBlockChainLink::Decrypt_8bit(uint8_t& Plaintext, uint8_t Ciphertext) {
  Plaintext = Ciphertext;
}
