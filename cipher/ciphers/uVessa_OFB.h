#pragma once
// Output feedback (NIST SP 800-38A, 6.4): O_j = E_K(O_(j-1)), O_0 = IV. The link hands out the
// output block; the encryptor XORs it with the data.
#include <memory>

#include "cipher/ciphers/uVessa_StockChainMode.h"

class TOFBLink final : public TOutputBlockLink {
 public:
  using TOutputBlockLink::TOutputBlockLink;
  std::unique_ptr<TBlockChainLink> Clone() override;

 protected:
  void NextOutput(TMemoryStream* Output) override;
};

class TOFB final : public TSameLinkChainMode<TOFBLink> {
 public:
  TOFB();
};
