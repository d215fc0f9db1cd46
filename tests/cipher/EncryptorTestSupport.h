#pragma once
// A stream-to-block adapter bound to AES and a chaining mode, driven with its input cut into
// calls of chosen sizes.
#include <functional>
#include <memory>

#include "cipher/cryptography/uVessa_BlockCipher.h"
#include "cipher/cryptography/uVessa_StreamCipher.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Strings.h"

// What a codec selects, with the extended answers.
class TTestSelector : public Implements<TInterfacedObject, IBlockCipherSelectorEx2> {
 public:
  TTestSelector(IBlockCipher* cipher, IBlockChainingModel* mode,
                TSymetricEncryptionOptionSet options = {}, TSetMemStreamProc hook = nullptr)
      : FCipher(cipher), FMode(mode), FOptions(options), FHook(std::move(hook)) {}
  IntfPtr<IBlockCipher> GetBlockCipher() override { return FCipher; }
  IntfPtr<IBlockChainingModel> GetChainMode() override { return FMode; }
  TSymetricEncryptionOptionSet GetAdvancedOptions2() override { return FOptions; }
  bool hasOnSetIV(TSetMemStreamProc& Value) override {
    Value = FHook;
    return static_cast<bool>(FHook);
  }

 private:
  IntfPtr<IBlockCipher> FCipher;
  IntfPtr<IBlockChainingModel> FMode;
  TSymetricEncryptionOptionSet FOptions;
  TSetMemStreamProc FHook;
};

// The size of the next call, given how many bytes are left.
using TCuts = std::function<size_t(size_t left)>;
TCuts FixedCuts(size_t size);
TCuts RandomCuts(unsigned seed);
TCuts Whole();

struct TBoundAdapter {
  // AES with the key's size, bound through the adapter to the mode.
  TBoundAdapter(const TBytes& key, IBlockChainingModel* mode,
                TSymetricEncryptionOptionSet options = {}, TSetMemStreamProc hook = nullptr);

  // One message through the encryptor (or decryptor) given, in calls cut by cuts, then the End
  // call.
  static void Encrypt(IStreamEncryptor& encryptor, const TBytes& data, const TCuts& cuts);
  static void Decrypt(IStreamDecryptor& decryptor, const TBytes& data, const TCuts& cuts);
  // A fresh encryptor or decryptor for one message.
  TBytes Encrypt(const TBytes& plain, const TCuts& cuts = Whole());
  TBytes Decrypt(const TBytes& cipher, const TCuts& cuts = Whole());

  IntfPtr<IBlockCipher> Cipher;
  IntfPtr<IStreamCipher> Adapter;
  std::unique_ptr<TSymetricKey> Key;
};

// A hook that puts the given nonce into the IV's first 8 bytes and leaves the rest.
TSetMemStreamProc NonceHook(const TBytes& nonce);
