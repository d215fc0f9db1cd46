#pragma once
// What every algorithm of the cipher framework tells about itself, the abstract symmetric key,
// and the stream cipher with its encryptors and decryptors.
#include <cstdint>
#include <memory>

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Sets.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

enum TAlgorithmicFeature : uint8_t {
  afStar = 0,
  afCryptographicallyWeak = 1,
  afNotImplementedYet = 2,
  afForTestOnly = 3,
  afForRunTimeOnly = 4,
  afEncumberedByPatent = 5,
  afEncumberedByCopyRight = 6,
  afOpenSourceSoftware = 7,
  afCommercial = 8,
  afCompressor = 9,
  afConverter = 10,
  afBlockAdapter = 11,
  afDisplayNameOnKeySize = 12,
  afDoesNotNeedSalt = 13,
  afAsymetric = 14,
};

// Stored in 16 bits: afStar is 0x0001, afAsymetric 0x4000.
using TAlgorithmicFeatureSet = TSet<TAlgorithmicFeature, uint16_t>;

class ICryptoGraphicAlgorithm : public IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{862A57AE-7978-432C-B3ED-FD95A40E9DF1}");
  using Parent = IInterface;

  // May contain "%d", filled in by the display-name rules.
  virtual String DisplayName() = 0;
  virtual String ProgId() = 0;
  virtual TAlgorithmicFeatureSet Features() = 0;
  // A reference to the defining document, optionally "|section"; empty when none.
  virtual String DefinitionURL() = 0;
  // An encyclopedia article title, optionally "#anchor"; empty when none.
  virtual String WikipediaReference() = 0;
};

// The key of a symmetric algorithm. A plain object owned by whoever obtained it. Both operations
// are abstract: a class that does not implement one raises the abstract-call error.
class TSymetricKey : public TObject {
 public:
  virtual void SaveToStream(TStream* Stream);
  virtual void Burn();
};

// One encryption run into the output stream given at its start. A message is any number of
// Encrypt calls (pieces of any length, zero included), then End_Encrypt; Reset starts again.
class IStreamEncryptor : public IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{DFAFD9CD-A4C1-49B8-BFE3-4EB90124D96B}");
  using Parent = IInterface;

  // Consumes the whole content of Plaintext, from its start, as the next piece of the message.
  virtual void Encrypt(TStream* Plaintext) = 0;
  virtual void End_Encrypt() = 0;
  virtual void Reset() = 0;
};

class IStreamDecryptor : public IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{DE1DE5C9-C492-4C4E-8A04-CE0F81E5A6A5}");
  using Parent = IInterface;

  virtual void Decrypt(TStream* Ciphertext) = 0;
  virtual void End_Decrypt() = 0;
  virtual void Reset() = 0;
};

class IStreamCipher : public ICryptoGraphicAlgorithm {
 public:
  static constexpr TGUID IID = TGUID::Parse("{E2F61BDB-42A3-4A9B-A02C-FA710B23F660}");
  using Parent = ICryptoGraphicAlgorithm;

  // A new key owned by the caller, or nil.
  virtual std::unique_ptr<TSymetricKey> GenerateKey(TStream* Seed) = 0;
  virtual std::unique_ptr<TSymetricKey> LoadKeyFromStream(TStream* Store) = 0;
  // Bytes of key material wanted; -1 when the cipher takes none.
  virtual int32_t SeedByteSize() = 0;
  // A stream cipher bound to what Params selects, or nil when there is nothing to bind.
  virtual IntfPtr<IStreamCipher> BindToSelection(IInterface* Params) = 0;
  // The key stays the caller's and must outlive the encryptor or decryptor.
  virtual IntfPtr<IStreamEncryptor> Start_Encrypt(TSymetricKey* Key, TStream* CipherText) = 0;
  virtual IntfPtr<IStreamDecryptor> Start_Decrypt(TSymetricKey* Key, TStream* PlainText) = 0;
};

// Starts with an explicit IV; only for the OpenSSL compatibility mode.
class IStreamCipherEx2 : public IStreamCipher {
 public:
  static constexpr TGUID IID = TGUID::Parse("{EBFB5169-7D05-4133-A405-6EDAA7A9C553}");
  using Parent = IStreamCipher;

  virtual IntfPtr<IStreamEncryptor> Start_Encrypt_WithIV(TSymetricKey* Key, TStream* CipherText,
                                                         TStream* IV) = 0;
  virtual IntfPtr<IStreamDecryptor> Start_Decrypt_WithIV(TSymetricKey* Key, TStream* PlainText,
                                                         TStream* IV) = 0;
};

// Marker: the stream cipher produces and consumes Base64 text itself.
class IisBase64Converter : public IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{63929D9C-9416-4352-BBF6-B2FBCF6C7E86}");
  using Parent = IInterface;
};
