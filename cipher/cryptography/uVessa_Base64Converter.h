#pragma once
// The Base64 converter: a stream cipher without a key whose "ciphertext" is the standard Base64
// text (RFC 4648, "=" padding, no line breaks) of the plaintext. It carries IisBase64Converter,
// so a codec passes its output through as text without a Base64 step of its own.
#include <cstdint>
#include <memory>

#include "cipher/cryptography/uVessa_AlgorithmFacts.h"
#include "cipher/cryptography/uVessa_StreamCipher.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

class TBase64Converter final
    : public TFactsAlgorithm<Implements<TInterfacedObject, IStreamCipher, IisBase64Converter>> {
 public:
  TBase64Converter();

  // Nil: the converter takes no key and needs none to start.
  std::unique_ptr<TSymetricKey> GenerateKey(TStream* Seed) override;
  std::unique_ptr<TSymetricKey> LoadKeyFromStream(TStream* Store) override;
  // -1: no key material.
  int32_t SeedByteSize() override;
  // Nil: there is nothing to bind.
  IntfPtr<IStreamCipher> BindToSelection(IInterface* Params) override;
  // The key is not used.
  IntfPtr<IStreamEncryptor> Start_Encrypt(TSymetricKey* Key, TStream* CipherText) override;
  IntfPtr<IStreamDecryptor> Start_Decrypt(TSymetricKey* Key, TStream* PlainText) override;
};

// Writes the Base64 text of a message, one group of four characters for every three bytes as soon
// as they are there; End_Encrypt writes the padded last group.
class TBase64Encryptor final : public Implements<TInterfacedObject, IStreamEncryptor> {
 public:
  explicit TBase64Encryptor(TStream* CipherText1) : FCipherText(CipherText1) {}

  void Encrypt(TStream* Plaintext) override;
  void End_Encrypt() override;
  void Reset() override;

 private:
  void WriteText(const TBytes& Bytes);

  TStream* FCipherText;
  // The 0 to 2 bytes of an unfinished group.
  TBytes FHeld;
};

// Writes the bytes of Base64 text with the system's tolerant decoder, group by group as the
// groups are complete; 1 to 3 characters left over at the end are ignored, as that decoder
// ignores them.
class TBase64Decryptor final : public Implements<TInterfacedObject, IStreamDecryptor> {
 public:
  explicit TBase64Decryptor(TStream* PlainText1) : FPlainText(PlainText1) {}

  void Decrypt(TStream* Ciphertext) override;
  void End_Decrypt() override;
  void Reset() override;

 private:
  TStream* FPlainText;
  // The 0 to 3 characters of an unfinished group.
  TBytes FHeld;
};
