/*
 * Implements cipher block chaining: TCBC starts a TCBCLink for either direction, and the link
 * keeps the chaining value in FCV, replacing it with each ciphertext block. Decrypting links also
 * hold FNextCV, a copy of the incoming ciphertext taken before the codec writes, so in-place
 * decryption can still chain.
 */
#include "cipher/ciphers/uVessa_CBC.h"

#include "cipher/utilities/uVessa_StreamUtils.h"

namespace {

const TChainModeFacts kCBC = {u"CBC",
                              u"native.CBC",
                              {afStar, afOpenSourceSoftware},
                              u"6.2",
                              u"Block_cipher_mode_of_operation#Cipher_block_chaining_(CBC)",
                              {}};

}  // namespace

TCBC::TCBC() : TStockChainMode(kCBC) {}

std::unique_ptr<TBlockChainLink> TCBC::Start_Encrypt(TSymetricKey* Key, TMemoryStream* IV,
                                                     IBlockCodec* Codec) {
  return std::make_unique<TCBCLink>(Key, IV, Codec, false);
}

std::unique_ptr<TBlockChainLink> TCBC::Start_Decrypt(TSymetricKey* Key, TMemoryStream* IV,
                                                     IBlockCodec* Codec) {
  return std::make_unique<TCBCLink>(Key, IV, Codec, true);
}

TCBCLink::TCBCLink(TSymetricKey* Key, TMemoryStream* IV, IBlockCodec* Codec, bool Decrypting)
    : TBlockChainLink(Key, IV, Codec) {
  if (Decrypting) {
    FNextCV = std::make_unique<TMemoryStream>();
  }
}

void TCBCLink::Burn() {
  TBlockChainLink::Burn();
  WipeStream(FNextCV.get());
}

std::unique_ptr<TBlockChainLink> TCBCLink::Clone() {
  // The clone is always built as an encrypting link, so it gets FNextCV only by copy; a clone of
  // an encrypt-only link gains one when it first decrypts.
  auto clone = std::make_unique<TCBCLink>(FKey, FCV.get(), FCipher.get(), false);
  if (FNextCV) {
    clone->FNextCV = DuplicateStream(FNextCV.get());
  }
  return clone;
}

void TCBCLink::Encrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) {
  // FCV is XORed with the plaintext in place, enciphered into Ciphertext, then overwritten by that
  // ciphertext to chain the next block.
  XorInto(FCV.get(), Plaintext);
  FCipher->Encrypt_Block(FCV.get(), Ciphertext);
  CopyStreamContent(*Ciphertext, *FCV);
}

void TCBCLink::Decrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) {
  // A link started for encryption gets its buffer when first asked to decrypt.
  if (!FNextCV) {
    FNextCV = std::make_unique<TMemoryStream>();
  }
  // Taken before anything is written, so the two streams may be one.
  CopyStreamContent(*Ciphertext, *FNextCV);
  FCipher->Decrypt_Block(Plaintext, Ciphertext);
  XorInto(Plaintext, FCV.get());
  CopyStreamContent(*FNextCV, *FCV);
}
