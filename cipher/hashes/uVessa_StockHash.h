#pragma once
// The common part of the stock hash descriptors: answers that are constants.
#include <cstdint>

#include "cipher/cryptography/uVessa_AlgorithmFacts.h"
#include "cipher/cryptography/uVessa_HashDsc.h"
#include "platform/rtl/Interfaces.h"

// The constant answers of one hash algorithm.
struct THashFacts {
  TAlgorithmFacts Algorithm;
  // In bits.
  int32_t DigestSize;
  int32_t BlockSize;
};

// A hash descriptor whose answers come from its facts; the subclass makes the hashers.
class TStockHash : public TFactsAlgorithm<Implements<TInterfacedObject, IHashDsc>> {
 public:
  int32_t DigestSize() override;
  int32_t BlockSize() override;

 protected:
  explicit TStockHash(const THashFacts& Facts) : TFactsAlgorithm(Facts.Algorithm), FFacts(Facts) {}

 private:
  const THashFacts& FFacts;
};
