#pragma once
// Ciphers that the registry lists but the system never runs: they state their facts and sizes,
// and every operation that would make a key or encipher raises "<class>.<operation> - Not
// implemented.".
#include <cstdint>
#include <memory>

#include "cipher/cryptography/uVessa_AlgorithmFacts.h"
#include "cipher/cryptography/uVessa_BlockCipher.h"
#include "cipher/cryptography/uVessa_StreamCipher.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Streams.h"

class TUnimplementedBlockCipher
    : public TFactsAlgorithm<Implements<TInterfacedObject, IBlockCipher>> {
 public:
  std::unique_ptr<TSymetricKey> GenerateKey(TStream* Seed) override;
  std::unique_ptr<TSymetricKey> LoadKeyFromStream(TStream* Store) override;
  int32_t BlockSize() override { return FBlockSize; }
  int32_t KeySize() override { return FKeySize; }
  int32_t SeedByteSize() override { return FSeedByteSize; }
  IntfPtr<IBlockCodec> MakeBlockCodec(TSymetricKey* Key) override;
  TBytes SelfTest_Key() override;
  TBytes SelfTest_Plaintext() override;
  TBytes SelfTest_Ciphertext() override;

 protected:
  // Sizes in bits, the seed in bytes.
  TUnimplementedBlockCipher(const TAlgorithmFacts& Facts, int32_t BlockSize1, int32_t KeySize1,
                            int32_t SeedByteSize1)
      : TFactsAlgorithm(Facts),
        FBlockSize(BlockSize1),
        FKeySize(KeySize1),
        FSeedByteSize(SeedByteSize1) {}

 private:
  int32_t FBlockSize;
  int32_t FKeySize;
  int32_t FSeedByteSize;
};

class TUnimplementedStreamCipher
    : public TFactsAlgorithm<Implements<TInterfacedObject, IStreamCipher>> {
 public:
  std::unique_ptr<TSymetricKey> GenerateKey(TStream* Seed) override;
  std::unique_ptr<TSymetricKey> LoadKeyFromStream(TStream* Store) override;
  int32_t SeedByteSize() override { return FSeedByteSize; }
  // Nil: the cipher works alone.
  IntfPtr<IStreamCipher> BindToSelection(IInterface* Params) override;
  IntfPtr<IStreamEncryptor> Start_Encrypt(TSymetricKey* Key, TStream* CipherText) override;
  IntfPtr<IStreamDecryptor> Start_Decrypt(TSymetricKey* Key, TStream* PlainText) override;

 protected:
  TUnimplementedStreamCipher(const TAlgorithmFacts& Facts, int32_t SeedByteSize1)
      : TFactsAlgorithm(Facts), FSeedByteSize(SeedByteSize1) {}

 private:
  int32_t FSeedByteSize;
};
