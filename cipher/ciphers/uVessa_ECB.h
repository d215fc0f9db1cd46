#pragma once
// Electronic codebook (NIST SP 800-38A, 6.1): every block enciphered on its own. It needs no IV;
// the stream-to-block adapter pads its last block.
#include <memory>

#include "cipher/ciphers/uVessa_StockChainMode.h"

class TECBLink final : public TBlockChainLink {
 public:
  using TBlockChainLink::TBlockChainLink;

  std::unique_ptr<TBlockChainLink> Clone() override;
  void Encrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) override;
  void Decrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) override;
};

class TECB final : public TSameLinkChainMode<TECBLink> {
 public:
  TECB();
};
