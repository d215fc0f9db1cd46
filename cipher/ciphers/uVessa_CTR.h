#pragma once
// Counter mode (NIST SP 800-38A, 6.5): output block j is E_K(T_j), T_1 = IV, and each counter
// block is the previous one plus 1, the whole block read as a big-endian number. The link hands
// out the output block; the encryptor XORs it with the data.
#include <memory>

#include "cipher/ciphers/uVessa_StockChainMode.h"

class TCTRLink final : public TOutputBlockLink {
 public:
  using TOutputBlockLink::TOutputBlockLink;
  std::unique_ptr<TBlockChainLink> Clone() override;

 protected:
  void NextOutput(TMemoryStream* Output) override;
};

class TCTR final : public TSameLinkChainMode<TCTRLink> {
 public:
  TCTR();
};
