/*
 * Implements 8-bit cipher feedback. Each byte call enciphers the whole shift register held in FCV
 * into FTemp, XORs the first byte of the result with the data byte, and shifts the ciphertext byte
 * into the register's end. Both directions use the forward cipher and feed the ciphertext byte, so
 * one link kind serves both.
 */
#include "cipher/ciphers/uVessa_CFB_8Bit.h"

#include <cstring>

#include "cipher/utilities/uVessa_PointerUtils.h"

namespace {

const TChainModeFacts kCFB_8Bit = {u"CFB 8-bit",
                                   u"native.CFB-8bit",
                                   {afOpenSourceSoftware},
                                   u"6.3",
                                   u"Block_cipher_mode_of_operation#Cipher_feedback_(CFB)",
                                   {ctStreamTail, ctByteWise}};

}  // namespace

TCFB_8Bit::TCFB_8Bit() : TSameLinkChainMode(kCFB_8Bit) {}

TCFB_8BitLink::TCFB_8BitLink(TSymetricKey* Key, TMemoryStream* IV, IBlockCodec* Codec)
    : TScratchBlockLink(Key, IV, Codec), FBlockSize_Minus1(static_cast<int32_t>(FCV->Size()) - 1) {}

std::unique_ptr<TBlockChainLink> TCFB_8BitLink::Clone() {
  return std::make_unique<TCFB_8BitLink>(FKey, FCV.get(), FCipher.get());
}

void TCFB_8BitLink::Encrypt_Block(TMemoryStream*, TMemoryStream*) {}

void TCFB_8BitLink::Decrypt_Block(TMemoryStream*, TMemoryStream*) {}

void TCFB_8BitLink::Encrypt_8bit(uint8_t Plaintext, uint8_t& Ciphertext) {
  Ciphertext = static_cast<uint8_t>(NextKeyByte() ^ Plaintext);
  Feed(Ciphertext);
}

void TCFB_8BitLink::Decrypt_8bit(uint8_t& Plaintext, uint8_t Ciphertext) {
  Plaintext = static_cast<uint8_t>(NextKeyByte() ^ Ciphertext);
  Feed(Ciphertext);
}

uint8_t TCFB_8BitLink::NextKeyByte() {
  FCipher->Encrypt_Block(FCV.get(), FTemp.get());
  return *StreamOffset(*FTemp, 0);
}

void TCFB_8BitLink::Feed(uint8_t Ciphertext) {
  // A link started without an IV has no register to feed.
  if (FBlockSize_Minus1 < 0) {
    return;
  }
  uint8_t* const shiftRegister = StreamOffset(*FCV, 0);
  // memmove because source and destination overlap in all but one byte.
  std::memmove(shiftRegister, OffsetPointer(shiftRegister, 1),
               static_cast<size_t>(FBlockSize_Minus1));
  shiftRegister[FBlockSize_Minus1] = Ciphertext;
}
