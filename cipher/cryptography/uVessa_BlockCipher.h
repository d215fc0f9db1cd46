#pragma once
// Block ciphers, their codecs and keys, chaining modes with their chain links, and what a codec
// selects for a stream cipher that works over a block cipher.
#include <cstdint>
#include <functional>
#include <memory>

#include "cipher/cryptography/uVessa_StreamCipher.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Sets.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

// One key applied to single blocks. The input stream holds at least one block; callers position
// both streams before every use.
class IBlockCodec : public IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{DE75A4BF-2660-4710-B4D1-7332A78F2A80}");
  using Parent = IInterface;

  // Enciphers the first block of Plaintext into the first block of Ciphertext.
  virtual void Encrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) = 0;
  // Deciphers the first block of Ciphertext into the first block of Plaintext.
  virtual void Decrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) = 0;
  virtual void Reset() = 0;
  virtual void Burn() = 0;
};

class IBlockCipher : public ICryptoGraphicAlgorithm {
 public:
  static constexpr TGUID IID = TGUID::Parse("{CB927B43-8A02-4332-B844-A174D1D6B705}");
  using Parent = ICryptoGraphicAlgorithm;

  // Keys are owned by the caller.
  virtual std::unique_ptr<TSymetricKey> GenerateKey(TStream* Seed) = 0;
  virtual std::unique_ptr<TSymetricKey> LoadKeyFromStream(TStream* Store) = 0;
  // In bits.
  virtual int32_t BlockSize() = 0;
  virtual int32_t KeySize() = 0;
  virtual int32_t SeedByteSize() = 0;
  // The key must outlive the codec.
  virtual IntfPtr<IBlockCodec> MakeBlockCodec(TSymetricKey* Key) = 0;
  virtual TBytes SelfTest_Key() = 0;
  virtual TBytes SelfTest_Plaintext() = 0;
  virtual TBytes SelfTest_Ciphertext() = 0;
};

// The state of one message under a chaining mode: the chaining value, stepped one block or one
// byte at a time through a block codec. A plain object owned by whoever started it.
class TBlockChainLink : public TObject {
 public:
  // Keeps the key as a borrowed reference, a copy of the IV (nil gives an empty chaining value)
  // and a reference to the codec.
  TBlockChainLink(TSymetricKey* Key, TMemoryStream* IV, IBlockCodec* Codec);
  // Does not wipe the chaining value; owners that want it wiped call Burn first.
  ~TBlockChainLink() override;

  virtual void Burn();
  // A new message on the same link: the chaining value takes the IV's length and bytes.
  virtual void Reset(TMemoryStream* IV);
  // An independent link of the same class holding the chaining value as it stands; the two share
  // only the key reference and the codec.
  virtual std::unique_ptr<TBlockChainLink> Clone() = 0;
  virtual void Encrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext);
  virtual void Decrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext);
  virtual void Encrypt_8bit(uint8_t Plaintext, uint8_t& Ciphertext);
  virtual void Decrypt_8bit(uint8_t& Plaintext, uint8_t Ciphertext);

 protected:
  TSymetricKey* FKey;
  std::unique_ptr<TMemoryStream> FCV;
  IntfPtr<IBlockCodec> FCipher;
};

enum TChainModeTrait : uint8_t {
  // The mode needs no IV.
  ctNoIV = 0,
  // The mode handles a partial last block itself.
  ctStreamTail = 1,
  // With ctStreamTail: the encryptor XORs the link's output block with the input block.
  ctOutputXor = 2,
  // With ctStreamTail and without ctNoIV: the encryptor runs the link one byte at a time.
  ctByteWise = 3,
};

// One byte: ECB 1, CBC 0, PCBC 0, CFB 2, OFB 6, CTR 6, CFB-8bit 10.
using TChainModeTraits = TSet<TChainModeTrait, uint8_t>;

// A chaining mode descriptor; stateless.
class IBlockChainingModel : public ICryptoGraphicAlgorithm {
 public:
  static constexpr TGUID IID = TGUID::Parse("{7ED854DF-5270-41F7-820A-65BF9B5E1D35}");
  using Parent = ICryptoGraphicAlgorithm;

  // A new link owned by the caller.
  virtual std::unique_ptr<TBlockChainLink> Start_Encrypt(TSymetricKey* Key, TMemoryStream* IV,
                                                         IBlockCodec* Codec) = 0;
  virtual std::unique_ptr<TBlockChainLink> Start_Decrypt(TSymetricKey* Key, TMemoryStream* IV,
                                                         IBlockCodec* Codec) = 0;
  virtual TChainModeTraits ChainTraits() = 0;
};

class IBlockCipherSelector : public IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{B08F766E-1EB0-4BA0-9C84-8AF02E13B24C}");
  using Parent = IInterface;

  virtual IntfPtr<IBlockCipher> GetBlockCipher() = 0;
  virtual IntfPtr<IBlockChainingModel> GetChainMode() = 0;
};

enum TSymetricEncryptionOption : uint8_t {
  optUseGivenIV = 0,
  optOpenSSL_CompatibilityMode = 1,
};

using TSymetricEncryptionOptionSet = TSet<TSymetricEncryptionOption, uint8_t>;

// The set-IV hook: called with the IV a nonce encryptor is about to use; it may change the
// stream's bytes. Assigned when the function is set.
using TSetMemStreamProc = std::function<void(TMemoryStream* Value)>;

class IBlockCipherSelectorEx2 : public IBlockCipherSelector {
 public:
  static constexpr TGUID IID = TGUID::Parse("{907D6E07-C840-4EB4-888A-146B94BDFB53}");
  using Parent = IBlockCipherSelector;

  virtual TSymetricEncryptionOptionSet GetAdvancedOptions2() = 0;
  // True when a hook is assigned; Value receives the hook in any case.
  virtual bool hasOnSetIV(TSetMemStreamProc& Value) = 0;
};
