/*
 * Reads both sizes, in bits, from the facts that each subclass passes in.
 */
#include "cipher/hashes/uVessa_StockHash.h"

int32_t TStockHash::DigestSize() {
  return FFacts.DigestSize;
}

int32_t TStockHash::BlockSize() {
  return FFacts.BlockSize;
}
