#pragma once
// MD5 (RFC 1321) as the registry lists it. The system never hashes with it: the descriptor tells
// what it is, and making a hasher raises.
#include "cipher/hashes/uVessa_StockHash.h"

class TMD5 final : public TStockHash {
 public:
  TMD5();

  // Raises "TMD5.MakeHasher - Not implemented.".
  IntfPtr<IHasher> MakeHasher(IInterface* Params) override;
};
