#pragma once
// Cipher block chaining (NIST SP 800-38A, 6.2): C_j = E_K(P_j xor C_(j-1)), C_0 = IV.
#include <memory>

#include "cipher/ciphers/uVessa_StockChainMode.h"
#include "cipher/cryptography/uVessa_BlockCipher.h"

class TCBC final : public TStockChainMode {
 public:
  TCBC();
  std::unique_ptr<TBlockChainLink> Start_Encrypt(TSymetricKey* Key, TMemoryStream* IV,
                                                 IBlockCodec* Codec) override;
  std::unique_ptr<TBlockChainLink> Start_Decrypt(TSymetricKey* Key, TMemoryStream* IV,
                                                 IBlockCodec* Codec) override;
};

class TCBCLink final : public TBlockChainLink {
 public:
  // Links that decrypt keep the incoming ciphertext block in FNextCV; links that only encrypt
  // have none.
  TCBCLink(TSymetricKey* Key, TMemoryStream* IV, IBlockCodec* Codec, bool Decrypting);

  void Burn() override;
  std::unique_ptr<TBlockChainLink> Clone() override;
  // Plaintext and Ciphertext may be the same stream.
  void Encrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) override;
  void Decrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) override;

 private:
  std::unique_ptr<TMemoryStream> FNextCV;
};
