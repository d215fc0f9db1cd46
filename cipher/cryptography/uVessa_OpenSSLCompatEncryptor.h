#pragma once
// The form of the OpenSSL compatibility option: no nonce, an all-zero or given IV, and for a
// chaining mode without ctStreamTail the PKCS #7 fill (v bytes of value v, 1 <= v <= b). Only
// the writer works; the reader yields nothing.
#include "cipher/cryptography/uVessa_EncryptorDecryptor.h"
#include "cipher/cryptography/uVessa_StreamCipher.h"

class TOpenSSLCompatEncryptor final : public Implements<TEncryptorDecryptor, IStreamEncryptor> {
 public:
  // The IV is one block of zeros.
  TOpenSSLCompatEncryptor(TSymetricKey* Key1, TStream* CipherText1, IBlockCipher* BlockCipher1,
                          IBlockChainingModel* Chaining1);
  // The IV is the whole content of IV1, read from its start, whatever its length.
  TOpenSSLCompatEncryptor(TSymetricKey* Key1, TStream* CipherText1, IBlockCipher* BlockCipher1,
                          IBlockChainingModel* Chaining1, TStream* IV1);

  void Encrypt(TStream* Plaintext) override;
  // Writes the last block with its fill. The chain link keeps its chaining value.
  void End_Encrypt() override;
  // Forgets the collected bytes; the chain link is not set back to the IV.
  void Reset() override;
};

class TOpenSSLCompatDecryptor final : public Implements<TEncryptorDecryptor, IStreamDecryptor> {
 public:
  // Builds nothing.
  TOpenSSLCompatDecryptor(TSymetricKey* Key1, TStream* PlainText1, IBlockCipher* BlockCipher1,
                          IBlockChainingModel* Chaining1, TStream* IV1 = nullptr);

  void Decrypt(TStream* Ciphertext) override;
  void End_Decrypt() override;
  // Touches nothing: there is nothing built.
  void Reset() override;
};
