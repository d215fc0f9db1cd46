#include "cipher/hashes/uVessa_StockHash.h"

String TStockHash::DisplayName() {
  return FFacts.DisplayName;
}

String TStockHash::ProgId() {
  return FFacts.ProgId;
}

TAlgorithmicFeatureSet TStockHash::Features() {
  return FFacts.Features;
}

String TStockHash::DefinitionURL() {
  return FFacts.DefinitionURL;
}

String TStockHash::WikipediaReference() {
  return FFacts.WikipediaReference;
}

int32_t TStockHash::DigestSize() {
  return FFacts.DigestSize;
}

int32_t TStockHash::BlockSize() {
  return FFacts.BlockSize;
}
