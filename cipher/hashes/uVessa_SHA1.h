#pragma once
// SHA-1 (FIPS 180-1): the descriptor, one hashing state, and the byte-order routines they share.
#include <cstdint>

#include "cipher/cryptography/uVessa_HashDsc.h"
#include "cipher/hashes/uVessa_StockHash.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

uint32_t ByteSwap32(uint32_t Value);
// The result's high word is ByteSwap32 of the argument's low word, and the other way round.
int64_t ByteSwap64(int64_t Value);
uint32_t RotateLeft1(uint32_t Value);

class TSHA1 final : public TStockHash {
 public:
  TSHA1();

  // A new TSHA1_Hasher; Params is ignored.
  IntfPtr<IHasher> MakeHasher(IInterface* Params) override;
};

// One message's hashing state. After End_Hash it is spent.
class TSHA1_Hasher final : public Implements<TInterfacedObject, IHasher> {
 public:
  TSHA1_Hasher();

  // The block is the stream's memory, whatever its position; its size must be exactly 64
  // (assertion "TSHA1_Hasher.Update - Wrong block size.").
  void Update(TMemoryStream* Source) override;
  // The first PartBlock->Position() bytes (0 to 64) end the message; the digest, 20 bytes, is
  // written at position 0 of Digest, which is left at position 0.
  void End_Hash(TMemoryStream* PartBlock, TStream* Digest) override;
  // Leaves zeros, not the initial values: a burned hasher is not used again.
  void Burn() override;
  TBytes SelfTest_Source() override;
  TBytes SelfTest_ReferenceHashValue() override;

 private:
  uint32_t H[5];
  // Message bits so far, modulo 2^64.
  int64_t FCount = 0;
};
