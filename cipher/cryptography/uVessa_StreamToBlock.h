#pragma once
// The stream cipher "native.StreamToBlock": a block cipher and a chaining mode made into a
// stream cipher. Registered unbound; BindToSelection makes a bound one for a codec's selection.
#include <cstdint>
#include <memory>

#include "cipher/cryptography/uVessa_BlockCipher.h"
#include "cipher/cryptography/uVessa_Decorators.h"
#include "cipher/cryptography/uVessa_StreamCipher.h"
#include "platform/rtl/Interfaces.h"

class TStreamToBlock_Adapter final
    : public Implements<TInterfacedObject, IStreamCipherEx2, IControlObject> {
 public:
  // Unbound: no block cipher, no chaining mode, no options, no IV hook.
  TStreamToBlock_Adapter() = default;

  // The block cipher's; "Block mode" when unbound.
  String DisplayName() override;
  String ProgId() override;
  TAlgorithmicFeatureSet Features() override;
  String DefinitionURL() override;
  String WikipediaReference() override;

  // Keys are the block cipher's; nil (and -1) when unbound.
  std::unique_ptr<TSymetricKey> GenerateKey(TStream* Seed) override;
  std::unique_ptr<TSymetricKey> LoadKeyFromStream(TStream* Store) override;
  int32_t SeedByteSize() override;
  // A new adapter bound to the block cipher, chaining mode, options and IV hook that Params
  // selects; nil when this adapter is bound already or Params selects nothing. This adapter
  // never changes.
  IntfPtr<IStreamCipher> BindToSelection(IInterface* Params) override;
  // The nonce form for modes that need an IV, the padded no-nonce form for modes that need none,
  // and with the OpenSSL compatibility option the form of that option (modes without IV only).
  IntfPtr<IStreamEncryptor> Start_Encrypt(TSymetricKey* Key, TStream* CipherText) override;
  IntfPtr<IStreamDecryptor> Start_Decrypt(TSymetricKey* Key, TStream* PlainText) override;
  // Only with the OpenSSL compatibility option.
  IntfPtr<IStreamEncryptor> Start_Encrypt_WithIV(TSymetricKey* Key, TStream* CipherText,
                                                 TStream* IV) override;
  IntfPtr<IStreamDecryptor> Start_Decrypt_WithIV(TSymetricKey* Key, TStream* PlainText,
                                                 TStream* IV) override;

  // The block cipher's control object when it has one, else this adapter.
  TObject* ControlObject() override;

 private:
  // Which form Start_Encrypt and Start_Decrypt build; raises when the adapter cannot start.
  enum class TForm { Nonce, NoNonce, OpenSSLCompat };
  TForm FormToStart(const char16_t* Operation);
  // Raises unless both the block cipher and the chaining mode are there.
  void RequireBothAlgorithms(const char16_t* Operation);
  void RequireCompatibilityOption();

  IntfPtr<IBlockCipher> FBlockCipher;
  IntfPtr<IBlockChainingModel> FChaining;
  TSymetricEncryptionOptionSet FAdvancedOptions;
  TSetMemStreamProc FOnSetIV;
};
