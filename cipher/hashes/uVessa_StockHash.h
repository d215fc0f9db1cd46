#pragma once
// The common part of the stock hash descriptors: answers that are constants.
#include <cstdint>

#include "cipher/cryptography/uVessa_HashDsc.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Strings.h"

// The constant answers of one hash algorithm.
struct THashFacts {
  const char16_t* DisplayName;
  const char16_t* ProgId;
  TAlgorithmicFeatureSet Features;
  const char16_t* DefinitionURL;
  const char16_t* WikipediaReference;
  // In bits.
  int32_t DigestSize;
  int32_t BlockSize;
};

// A hash descriptor whose answers come from its facts; the subclass makes the hashers.
class TStockHash : public Implements<TInterfacedObject, IHashDsc> {
 public:
  String DisplayName() override;
  String ProgId() override;
  TAlgorithmicFeatureSet Features() override;
  String DefinitionURL() override;
  String WikipediaReference() override;
  int32_t DigestSize() override;
  int32_t BlockSize() override;

 protected:
  explicit TStockHash(const THashFacts& Facts) : FFacts(Facts) {}

 private:
  const THashFacts& FFacts;
};
