#pragma once
// The form for chaining modes that need no IV (ECB): no nonce, an all-zero IV, and for a mode
// without ctStreamTail the plaintext followed by one 0x80 byte and zeros up to the next whole
// block (a whole extra block when the plaintext fills its last one). An empty message gives an
// empty ciphertext.
#include <memory>

#include "cipher/cryptography/uVessa_EncryptorDecryptor.h"
#include "cipher/cryptography/uVessa_StreamCipher.h"

class TNoNonceEncryptor final : public Implements<TEncryptorDecryptor, IStreamEncryptor> {
 public:
  TNoNonceEncryptor(TSymetricKey* Key1, TStream* CipherText1, IBlockCipher* BlockCipher1,
                    IBlockChainingModel* Chaining1);
  ~TNoNonceEncryptor() override;

  // Every full block is written at once.
  void Encrypt(TStream* Plaintext) override;
  void End_Encrypt() override;
  // Back to the zero IV.
  void Reset() override;

 private:
  // The fill; nil for a mode that takes partial blocks itself.
  std::unique_ptr<TMemoryStream> FPad;
};

class TNoNonceDecryptor final : public Implements<TEncryptorDecryptor, IStreamDecryptor> {
 public:
  TNoNonceDecryptor(TSymetricKey* Key1, TStream* PlainText1, IBlockCipher* BlockCipher1,
                    IBlockChainingModel* Chaining1);
  ~TNoNonceDecryptor() override;

  // A full block is deciphered once a further byte arrives: the last block waits for
  // End_Decrypt.
  void Decrypt(TStream* Ciphertext) override;
  // Writes the last block up to its last 0x80 byte. Without ctStreamTail the ciphertext must be
  // a whole positive number of blocks, else an assertion fails.
  void End_Decrypt() override;
  void Reset() override;

 private:
  bool FisSecondBufferFull = false;
  std::unique_ptr<TMemoryStream> F2ndBuffer;
};
