#pragma once
// AES (FIPS 197) for 128, 192 and 256-bit keys: the descriptor, the expanded key and the codec
// that enciphers and deciphers single 16-byte blocks.
#include <cstdint>
#include <memory>

#include "cipher/cryptography/uVessa_BlockCipher.h"
#include "cipher/cryptography/uVessa_Decorators.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

class TAES : public Implements<TInterfacedObject, IControlObject, IBlockCipher> {
 public:
  // Raises "Invalid key size for AES." for any size but 128, 192 and 256.
  explicit TAES(int32_t KeySize1);

  TObject* ControlObject() override;

  String DisplayName() override;
  String ProgId() override;
  TAlgorithmicFeatureSet Features() override;
  String DefinitionURL() override;
  String WikipediaReference() override;

  // The key bytes are read from the stream's position, as they stand: KeySize / 8 of them.
  std::unique_ptr<TSymetricKey> GenerateKey(TStream* Seed) override;
  std::unique_ptr<TSymetricKey> LoadKeyFromStream(TStream* Store) override;
  int32_t BlockSize() override;
  int32_t KeySize() override;
  int32_t SeedByteSize() override;
  // The key must be a TAESKey (else "Invalid class typecast") and outlive the codec.
  IntfPtr<IBlockCodec> MakeBlockCodec(TSymetricKey* Key) override;
  // FIPS 197 Appendix C, as lower-case hexadecimal text.
  TBytes SelfTest_Key() override;
  TBytes SelfTest_Plaintext() override;
  TBytes SelfTest_Ciphertext() override;

 private:
  int32_t FKeySize;
};

class TAESKey final : public TSymetricKey {
 public:
  // Reads KeySize / 8 key bytes from the stream's position and expands them; raises
  // "Stream read error" when the stream ends first.
  TAESKey(TStream* GenSeed, TAES* AES1);
  static std::unique_ptr<TAESKey> LoadFromStream(TStream* Store, TAES* AES1);
  ~TAESKey() override;

  // The raw key bytes, KeySize / 8 of them, with no header.
  void SaveToStream(TStream* Stream) override;
  // Zeroes the whole schedule; the sizes stay.
  void Burn() override;

 private:
  friend class TAESBlockCodec;
  void ExpandKey();
  // Word i of the schedule is bytes 4i to 4i + 3, the byte FIPS 197 writes leftmost first.
  uint8_t* ScheduleBytes() noexcept { return reinterpret_cast<uint8_t*>(w); }

  int32_t FKeySize;
  int32_t Nk;
  int32_t Nr;
  int32_t FCols;
  uint32_t w[60] = {};
};

class TAESBlockCodec final : public Implements<TInterfacedObject, IBlockCodec> {
 public:
  TAESBlockCodec(TAES* Cipher, TAESKey* Key);
  ~TAESBlockCodec() override;

  // Reads up to 16 bytes from the start of the input; missing bytes keep the previous state's.
  // Writes 16 bytes at the start of the output, which grows if shorter.
  void Encrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) override;
  void Decrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) override;
  void Reset() override;
  void Burn() override;

 private:
  // The descriptor that made the codec; kept, not used.
  [[maybe_unused]] TAES* FCipher;
  TAESKey* FKey;
  uint8_t State[16] = {};
  int32_t Nr;
};
