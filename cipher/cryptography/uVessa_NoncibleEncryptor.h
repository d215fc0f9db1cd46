#pragma once
// The ciphertext form of every enciphered message, and its writer and reader. With a block of b
// bytes and s = min(b, 8): s nonce bytes in clear (the IV is the nonce followed by b - s zeros),
// then a body exactly as long as the plaintext (for b < 8 the 8 - s remaining random bytes are
// enciphered first as a salt). An empty message gives an empty ciphertext.
//
// Body for a mode with neither ctNoIV nor ctStreamTail (CBC, PCBC): below one block, CFB with
// 8-bit segments from the IV; whole blocks chained as the mode chains them; a partial last block
// of r bytes by ciphertext stealing: with E the encryption of the last full block P_k and X the
// encryption of (P_(k+1) followed by E[r..b-1]), both chained with C_(k-1), the body ends with X
// and then E[0..r-1]. A mode with ctStreamTail enciphers the whole message itself.
#include <cstdint>
#include <memory>
#include <string_view>

#include "cipher/cryptography/uVessa_EncryptorDecryptor.h"
#include "cipher/cryptography/uVessa_StreamCipher.h"
#include "cipher/utilities/uVessa_StreamUtils.h"

// The state both sides of the nonce form share: the key, one full block held back, and the
// steps that collect the body and finish a message.
class TNonceEncryptorDecryptor : public TEncryptorDecryptor {
 public:
  ~TNonceEncryptorDecryptor() override;
  void Reset() override;

 protected:
  TNonceEncryptorDecryptor(TSymetricKey* Key1, TStream* EmissionStream1, IBlockCipher* BlockCipher1,
                           IBlockChainingModel* Chaining1, bool isEncrypting1);

  // One pass of the body loop: takes up to a block's worth of Source into FBuffer, moves a full
  // FBuffer into an empty F2ndBuffer, and emits the held block once a further full block has
  // been collected.
  void CollectBody(TStream* Source, int64_t& remaining);
  // Emits what is held. A message shorter than one block goes through CFB with 8-bit segments
  // unless the mode takes partial blocks itself; a partial last block after a held one is left
  // to StealCiphertext when the mode does not.
  void FinishMessage(std::u16string_view MarshallingError);
  // The partial last block of FLenBuffer bytes, and the held block before it.
  virtual void StealCiphertext() = 0;

  TSymetricKey* FKey;
  std::unique_ptr<TMemoryStream> F2ndBuffer;
  bool Fis2ndBufferFull = false;
  int32_t FIVSeedLen;
  int32_t FSaltLen;
  bool FisShortMessage = true;

 private:
  std::unique_ptr<TBlockChainLink> StartLink(IBlockChainingModel* Mode);
};

class TNoncibleEncryptor final : public Implements<TNonceEncryptorDecryptor, IStreamEncryptor> {
 public:
  // Draws no random bytes and runs no block operation. OnSetIV, when assigned, sees every IV
  // before its nonce is written and may change it.
  TNoncibleEncryptor(TSymetricKey* Key1, TStream* CipherText1, IBlockCipher* BlockCipher1,
                     IBlockChainingModel* Chaining1, const TSetMemStreamProc& OnSetIV1);
  ~TNoncibleEncryptor() override;

  // The first non-empty piece of a message draws and writes the nonce. The last full block and
  // any partial block are held back for End_Encrypt.
  void Encrypt(TStream* Plaintext) override;
  // Writes the held bytes, then resets: the next message gets a fresh nonce.
  void End_Encrypt() override;
  void Reset() override;

 private:
  void WriteNonce();
  void StealCiphertext() override;

  TStream* FCipherText;
  std::unique_ptr<TMemoryStream> FNonce;
  bool FisAddingSalt = false;
  TSetMemStreamProc FOnSetIV;
};

class TNoncibleDecryptor final : public Implements<TNonceEncryptorDecryptor, IStreamDecryptor> {
 public:
  TNoncibleDecryptor(TSymetricKey* Key1, TStream* PlainText1, IBlockCipher* BlockCipher1,
                     IBlockChainingModel* Chaining1);

  // Reads the nonce first, then the body; it may be cut anywhere. The last full block and any
  // partial block are held back for End_Decrypt.
  void Decrypt(TStream* Ciphertext) override;
  void End_Decrypt() override;
  void Reset() override;

 private:
  void StealCiphertext() override;

  // Drops the salt in front of the plaintext; nil when there is none.
  std::unique_ptr<TDesalinationWriteStream> FSaltAbsorber;
};
