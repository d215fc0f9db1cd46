#pragma once
// Propagating cipher block chaining: C_j = E_K(P_j xor P_(j-1) xor C_(j-1)), with
// P_0 xor C_0 = IV. The chaining value is P xor C of the previous block.
#include <memory>

#include "cipher/ciphers/uVessa_StockChainMode.h"

// FTemp keeps the input block until the chaining value is formed.
class TPCBCLink final : public TScratchBlockLink {
 public:
  using TScratchBlockLink::TScratchBlockLink;

  std::unique_ptr<TBlockChainLink> Clone() override;
  // Plaintext and Ciphertext may be the same stream.
  void Encrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) override;
  void Decrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) override;
};

class TPCBC final : public TSameLinkChainMode<TPCBCLink> {
 public:
  TPCBC();
};
