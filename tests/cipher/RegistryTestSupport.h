#pragma once
// Test doubles for the registry tests: algorithms that only say who they are, and a watcher that
// counts what it is told.
#include <functional>
#include <memory>
#include <vector>

#include "cipher/cryptography/uVessa_BlockCipher.h"
#include "cipher/cryptography/uVessa_CryptographicLibrary.h"
#include "cipher/cryptography/uVessa_HashDsc.h"
#include "cipher/cryptography/uVessa_StreamCipher.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Strings.h"

namespace registrytest {

// What a double answers through ICryptoGraphicAlgorithm.
struct TNames {
  String ProgId;
  String DisplayName;
  TAlgorithmicFeatureSet Features;
};

// Answers ICryptoGraphicAlgorithm from its names.
template <class Intf>
class TNamed : public Implements<TInterfacedObject, Intf> {
 public:
  explicit TNamed(TNames Names) : FNames(std::move(Names)) {}

  String DisplayName() override { return FNames.DisplayName; }
  String ProgId() override { return FNames.ProgId; }
  TAlgorithmicFeatureSet Features() override { return FNames.Features; }
  String DefinitionURL() override { return {}; }
  String WikipediaReference() override { return {}; }

 protected:
  TNames FNames;
};

// Makes no keys, encryptors or decryptors. With afBlockAdapter it binds as the stream-to-block
// adapter does: to a selector's block cipher, whose raw display name it then shows; otherwise it
// binds to nothing.
class TNamedStreamCipher final : public TNamed<IStreamCipher> {
 public:
  explicit TNamedStreamCipher(TNames Names, IBlockCipher* Bound = nullptr)
      : TNamed(std::move(Names)), FBound(Bound) {}

  String DisplayName() override { return FBound ? FBound->DisplayName() : FNames.DisplayName; }
  std::unique_ptr<TSymetricKey> GenerateKey(TStream*) override { return nullptr; }
  std::unique_ptr<TSymetricKey> LoadKeyFromStream(TStream*) override { return nullptr; }
  int32_t SeedByteSize() override { return -1; }
  IntfPtr<IStreamCipher> BindToSelection(IInterface* Params) override;
  IntfPtr<IStreamEncryptor> Start_Encrypt(TSymetricKey*, TStream*) override { return nullptr; }
  IntfPtr<IStreamDecryptor> Start_Decrypt(TSymetricKey*, TStream*) override { return nullptr; }

 private:
  IntfPtr<IBlockCipher> FBound;
};

class TNamedChainMode final : public TNamed<IBlockChainingModel> {
 public:
  using TNamed::TNamed;

  std::unique_ptr<TBlockChainLink> Start_Encrypt(TSymetricKey*, TMemoryStream*,
                                                 IBlockCodec*) override {
    return nullptr;
  }
  std::unique_ptr<TBlockChainLink> Start_Decrypt(TSymetricKey*, TMemoryStream*,
                                                 IBlockCodec*) override {
    return nullptr;
  }
  TChainModeTraits ChainTraits() override { return {}; }
};

class TNamedHash final : public TNamed<IHashDsc> {
 public:
  TNamedHash(TNames Names, int32_t BlockSize) : TNamed(std::move(Names)), FBlockSize(BlockSize) {}

  int32_t DigestSize() override { return 0; }
  int32_t BlockSize() override { return FBlockSize; }
  IntfPtr<IHasher> MakeHasher(IInterface*) override { return nullptr; }

 private:
  int32_t FBlockSize;
};

class TCountingWatcher final : public Implements<TInterfacedObject, ICryptographicLibraryWatcher> {
 public:
  void ProgIdsChanged() override {
    ++Count;
    if (OnChange) {
      OnChange();
    }
  }

  int Count = 0;
  std::function<void()> OnChange;
};

// A registry with a child and a grandchild.
struct TThreeGenerations {
  TThreeGenerations() {
    Child.SetParentLibrary(&Root);
    Grandchild.SetParentLibrary(&Child);
  }

  TCryptographicLibrary Root{nullptr};
  TCryptographicLibrary Child{nullptr};
  TCryptographicLibrary Grandchild{nullptr};
};

// The strings a view shows, in order.
std::vector<String> Lines(TStrings& View);

}  // namespace registrytest
