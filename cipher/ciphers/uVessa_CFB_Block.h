#pragma once
// Cipher feedback with whole-block segments (NIST SP 800-38A, 6.3, s = b):
// C_j = P_j xor E_K(C_(j-1)), C_0 = IV. The link XORs itself, so a partial last block needs no
// help: only its leading bytes are kept.
#include <memory>

#include "cipher/ciphers/uVessa_StockChainMode.h"

// FTemp receives the forward cipher of the chaining value.
class TCFB_BlockLink final : public TScratchBlockLink {
 public:
  using TScratchBlockLink::TScratchBlockLink;

  std::unique_ptr<TBlockChainLink> Clone() override;
  // Plaintext and Ciphertext may be the same stream.
  void Encrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) override;
  void Decrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) override;
};

class TCFB_Block final : public TSameLinkChainMode<TCFB_BlockLink> {
 public:
  TCFB_Block();
};
