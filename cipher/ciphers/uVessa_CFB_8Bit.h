#pragma once
// Cipher feedback with 8-bit segments (NIST SP 800-38A, 6.3, s = 8): the shift register is the
// chaining value; both directions run the forward cipher, and the ciphertext byte enters the
// register.
#include <cstdint>
#include <memory>

#include "cipher/ciphers/uVessa_StockChainMode.h"

// FTemp receives the forward cipher of the shift register.
class TCFB_8BitLink final : public TScratchBlockLink {
 public:
  TCFB_8BitLink(TSymetricKey* Key, TMemoryStream* IV, IBlockCodec* Codec);

  std::unique_ptr<TBlockChainLink> Clone() override;
  // The mode works a byte at a time; whole blocks leave the output untouched.
  void Encrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) override;
  void Decrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) override;
  void Encrypt_8bit(uint8_t Plaintext, uint8_t& Ciphertext) override;
  void Decrypt_8bit(uint8_t& Plaintext, uint8_t Ciphertext) override;

 private:
  // The leftmost byte of the forward cipher of the register.
  uint8_t NextKeyByte();
  // Shifts the register one byte towards its start and puts the ciphertext byte last.
  void Feed(uint8_t Ciphertext);

  int32_t FBlockSize_Minus1;
};

class TCFB_8Bit final : public TSameLinkChainMode<TCFB_8BitLink> {
 public:
  TCFB_8Bit();
};
