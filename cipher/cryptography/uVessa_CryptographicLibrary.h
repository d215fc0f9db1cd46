#pragma once
// The algorithm registry: every algorithm the framework knows, in four lists (stream ciphers,
// block ciphers, chaining modes, hashes) found by identifier; live read-only views of their
// identifiers and display names; a custom stream cipher whose behaviour comes from three events; a
// tree of registries in which a parent also finds what its children hold; and the display names
// and choice lists that people and design tools see.
#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "cipher/cryptography/uVessa_BaseNonVisualComponent.h"
#include "cipher/cryptography/uVessa_BlockCipher.h"
#include "cipher/cryptography/uVessa_HashDsc.h"
#include "cipher/cryptography/uVessa_SimpleBlockCipher.h"
#include "cipher/cryptography/uVessa_StreamCipher.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/InterfaceList.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"

// Told by a registry that the set of algorithms or their identifiers may have changed.
class ICryptographicLibraryWatcher : public IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{A9170972-FDF5-406B-9010-230E661DAF5C}");
  using Parent = IInterface;

  // The watcher drops whatever it looked up.
  virtual void ProgIdsChanged() = 0;
};

class TCryptographicLibrary;

// The events of the custom stream cipher.
using TOnGenerateKeyFunc =
    std::function<std::unique_ptr<TSymetricKey>(TCryptographicLibrary* Lib, TStream* Seed)>;
using TOnStart_EncryptFunc = std::function<IntfPtr<IStreamEncryptor>(
    TCryptographicLibrary* Lib, TSymetricKey* Key, TStream* CipherText)>;
using TOnStart_DecryptFunc = std::function<IntfPtr<IStreamDecryptor>(
    TCryptographicLibrary* Lib, TSymetricKey* Key, TStream* PlainText)>;

// Which list a view shows, and which name: identifiers at even ordinals, raw display names at odd
// ones; 0-1 stream ciphers, 2-3 block ciphers, 4-5 chaining modes, 6-7 hashes.
enum TCryptoLibStringRef : uint8_t {
  cStreamId = 0,
  sStreamName = 1,
  cBlockId = 2,
  cBlockName = 3,
  cChainId = 4,
  cChainName = 5,
  cHashId = 6,
  cHashName = 7,
};

// A live, read-only view of one list of one registry; it stores no strings. Clear, Delete and
// Insert do nothing, so adding to a view changes nothing. IndexOf ignores the case of ASCII
// letters only, whatever the locale, as the registry's lookups do.
class TCryptLibStrings final : public TStrings {
 public:
  TCryptLibStrings(TCryptoLibStringRef Reference1, TCryptographicLibrary* Lib1)
      : FReference(Reference1), FLib(Lib1) {}

  // The entry's identifier or raw display name ("%d" not filled in). Raises EListError for an
  // index outside the list, EIntfCastError for an entry without the list's interface.
  String Get(int32_t Index) override;
  int32_t GetCount() override;
  void Clear() override {}
  void Delete(int32_t) override {}
  void Insert(int32_t, const String&) override {}

 protected:
  int32_t CompareStrings(const String& S1, const String& S2) override;

 private:
  TCryptoLibStringRef FReference;
  TCryptographicLibrary* FLib;
};

// The settings of a registry's custom stream cipher; all start empty or zero. Changing one tells
// the registry's watchers; assigning the value it has does nothing.
class TCustomStreamCipher final : public TPersistent {
 public:
  explicit TCustomStreamCipher(TCryptographicLibrary* Lib1) : FLib(Lib1) {}

  TCryptographicLibrary* Lib() const noexcept { return FLib; }
  const String& DisplayName() const noexcept { return FDisplayName; }
  void SetDisplayName(const String& Value);
  // While it is empty the custom cipher cannot be found.
  const String& ProgId() const noexcept { return FProgId; }
  void SetProgId(const String& Value);
  TAlgorithmicFeatureSet Features() const noexcept { return FFeatures; }
  void SetFeatures(TAlgorithmicFeatureSet Value);
  int32_t SeedByteSize() const noexcept { return FSeedByteSize; }
  void SetSeedByteSize(int32_t Value);

 private:
  TCryptographicLibrary* FLib;
  String FDisplayName;
  String FProgId;
  TAlgorithmicFeatureSet FFeatures;
  int32_t FSeedByteSize = 0;
};

// The custom stream cipher as an algorithm: it answers from the settings and makes keys,
// encryptors and decryptors through the registry's events (nil while an event is not assigned).
// When its registry has gone, it answers like an empty custom cipher.
class TCustomStreamCipherObj final : public Implements<TInterfacedObject, IStreamCipher> {
 public:
  explicit TCustomStreamCipherObj(TCustomStreamCipher* Prstnt) : FPrstnt(Prstnt) {}

  String DisplayName() override;
  String ProgId() override;
  TAlgorithmicFeatureSet Features() override;
  // Empty.
  String DefinitionURL() override;
  String WikipediaReference() override;

  std::unique_ptr<TSymetricKey> GenerateKey(TStream* Seed) override;
  // Nil.
  std::unique_ptr<TSymetricKey> LoadKeyFromStream(TStream* Store) override;
  int32_t SeedByteSize() override;
  // Nil.
  IntfPtr<IStreamCipher> BindToSelection(IInterface* Params) override;
  IntfPtr<IStreamEncryptor> Start_Encrypt(TSymetricKey* Key, TStream* CipherText) override;
  IntfPtr<IStreamDecryptor> Start_Decrypt(TSymetricKey* Key, TStream* PlainText) override;

 private:
  friend class TCryptographicLibrary;

  TCustomStreamCipher* FPrstnt;
};

class TCryptographicLibrary : public TVessa_BaseNonVisualComponent {
 public:
  // Builds the 27 stock algorithms: stream ciphers, block ciphers, hashes, chaining modes.
  explicit TCryptographicLibrary(TComponent* AOwner);
  ~TCryptographicLibrary() override;

  // Lookups: the first entry whose identifier equals ProgIdx with ASCII letter case ignored, then
  // the child registries' answers, depth first; nil when none has it and once destruction has
  // begun. The stream-cipher lookup tries the custom cipher first, by exact identifier.
  IntfPtr<IStreamCipher> StreamCipherIntfc(const String& ProgIdx);
  IntfPtr<IBlockCipher> BlockCipherIntfc(const String& ProgIdx);
  IntfPtr<IBlockChainingModel> BlockChainingModelIntfc(const String& ProgIdx);
  IntfPtr<IHashDsc> HashIntfc(const String& ProgIdx);

  // Registration: the very reference registered again changes nothing; otherwise it replaces the
  // first entry with its identifier, goes to the end of the list, and the watchers are told.
  void RegisterStreamCipher(IStreamCipher* Registrant);
  void RegisterBlockCipher(IBlockCipher* Registrant);
  void RegisterBlockChainingModel(IBlockChainingModel* Registrant);
  void RegisterHash(IHashDsc* Registrant);
  // Removes the first entry that is this very reference, if any; the watchers are told anyway.
  void DeregisterStreamCipher(IStreamCipher* Registrant);
  void DeregisterBlockCipher(IBlockCipher* Registrant);
  void DeregisterBlockChainingModel(IBlockChainingModel* Registrant);
  void DeregisterHash(IHashDsc* Registrant);

  // A watcher registered twice is told twice; deregistering removes one occurrence.
  void RegisterWatcher(ICryptographicLibraryWatcher* Registrant);
  void DegisterWatcher(ICryptographicLibraryWatcher* Registrant);
  // Watchers registered and not deregistered, each registration counted.
  int32_t WatcherCount() const { return FWatchers->Count(); }
  // Tells the watchers, then the parent's with StackLimit - 1; nothing when StackLimit <= 0.
  virtual void ProgIdsChanged(int32_t StackLimit);

  // Registers a new Cls made from the four values; answers ProgId1.
  template <std::derived_from<TSimpleBlockCipher> Cls>
  String RegisterSimpleBlockTransform(const String& ProgId1, const String& DisplayName1,
                                      TAlgorithmicFeatureSet Features1, int32_t BlockSizeInBytes1) {
    const IntfPtr<IBlockCipher> cipher(
        new Cls(ProgId1, DisplayName1, Features1, BlockSizeInBytes1));
    RegisterBlockCipher(cipher.get());
    return ProgId1;
  }

  TCryptographicLibrary* ParentLibrary() const noexcept { return FParentLibrary; }
  // Raises "TCryptographicLibrarys cannot chain more than 10 deep." when the tree would be deeper
  // than 10 links, and "Circular TCryptographicLibrary chaining is prohibited." when Value is
  // this registry or one of its descendants; a refused link changes nothing.
  void SetParentLibrary(TCryptographicLibrary* Value);

  TCustomStreamCipher* CustomCipher() const noexcept { return FCustomStreamCipher.get(); }
  const TOnGenerateKeyFunc& OnCustomCipherGenerateKey() const noexcept {
    return FOnGenerateKeyFunc;
  }
  void SetOnCustomCipherGenerateKey(TOnGenerateKeyFunc Value) {
    FOnGenerateKeyFunc = std::move(Value);
  }
  const TOnStart_EncryptFunc& OnCustomCipherStart_Encrypt() const noexcept {
    return FOnStart_EncryptFunc;
  }
  void SetOnCustomCipherStart_Encrypt(TOnStart_EncryptFunc Value) {
    FOnStart_EncryptFunc = std::move(Value);
  }
  const TOnStart_DecryptFunc& OnCustomCipherStart_Decrypt() const noexcept {
    return FOnStart_DecryptFunc;
  }
  void SetOnCustomCipherStart_Decrypt(TOnStart_DecryptFunc Value) {
    FOnStart_DecryptFunc = std::move(Value);
  }

  // The live views; they belong to the registry.
  TStrings* StreamCiphers_ByProgId() { return &View(cStreamId); }
  TStrings* StreamCiphers_ByDisplayName() { return &View(sStreamName); }
  TStrings* BlockCiphers_ByProgId() { return &View(cBlockId); }
  TStrings* BlockCiphers_ByDisplayName() { return &View(cBlockName); }
  TStrings* ChainModes_ByProgId() { return &View(cChainId); }
  TStrings* ChainModes_ByDisplayName() { return &View(cChainName); }
  TStrings* Hashs_ByProgId() { return &View(cHashId); }
  TStrings* Hashs_ByDisplayName() { return &View(cHashName); }

  // The names shown to people. A cipher that adapts block ciphers, given one, shows the block
  // cipher's name with its key size (afDisplayNameOnKeySize) or block size for "%d", the block
  // cipher's marks, in brackets: "[AES-256 *]". Marks: " *" for afStar, " (not implemented yet!)"
  // for afNotImplementedYet. Nil gives the empty string.
  static String ComputeCipherDisplayName(IStreamCipher* SCipher, IBlockCipher* BCipher);
  static String ComputeChainDisplayName(IBlockChainingModel* Chain);
  // "%d" takes the hash's block size in bits.
  static String ComputeHashDisplayName(IHashDsc* Hash);

  // The raw display name of what the lookup finds for ProgIdx; empty when it finds nothing.
  String StreamCipherDisplayNames(const String& ProgIdx);
  String BlockCipherDisplayNames(const String& ProgIdx);
  String ChainModesDisplayNames(const String& ProgIdx);
  String HashDisplayNames(const String& ProgIdx);

  // For design tools, across this registry and its descendants, depth first; a new list for the
  // caller; nil once destruction has begun. Entries marked afForRunTimeOnly are left out, and of
  // equal identifiers or display names (letter case ignored) only the first is kept.
  // Cipher choices (ICipherChoice): the custom cipher first, then each stream cipher alone, or
  // paired with every block cipher when it adapts block ciphers.
  IntfPtr<IInterfaceList> GetCipherChoices();
  // IBlockChainingModel references.
  IntfPtr<IInterfaceList> GetChainChoices();
  // IHashDsc references.
  IntfPtr<IInterfaceList> GetHashChoices();

 protected:
  // When the parent is removed, this registry leaves it; when a child is, the child leaves.
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TCryptLibStrings;
  friend class TCustomStreamCipher;
  friend class TCustomStreamCipherObj;

  // Not virtual: the constructor is their only caller, and a constructor cannot reach an override
  // in a derived class, whose part of the object does not exist yet.
  void RegisterStockStreamCiphers();
  void RegisterStockBlockCiphers();
  void RegisterStockHashes();
  void RegisterStockChainModes();

  // The view of that kind, made first when there is none.
  TCryptLibStrings& View(TCryptoLibStringRef Reference);
  // The list a view of that kind shows.
  IInterfaceList& ListOf(TCryptoLibStringRef Reference) const;
  template <class T>
  IntfPtr<T> Lookup(TCryptoLibStringRef IdView, const String& ProgIdx,
                    IntfPtr<T> (TCryptographicLibrary::*ChildLookup)(const String&));
  void Register(TCryptoLibStringRef IdView, ICryptoGraphicAlgorithm* Registrant);
  // Hands each entry of the list of that kind to Take: this registry's first, then each child's
  // the same way, depth first.
  void ForEachEntry(TCryptoLibStringRef IdView,
                    const std::function<void(const IInterfaceRef&)>& Take);
  // The chaining-mode or hash choices: entries with a new identifier and a new raw display name.
  template <class T>
  IntfPtr<IInterfaceList> Choices(TCryptoLibStringRef IdView);
  void Deregister(TCryptoLibStringRef IdView, ICryptoGraphicAlgorithm* Registrant);
  // Links from this registry up to its root, and down to its deepest descendant; more than the
  // 10 allowed reports 11.
  int32_t LinksToRoot() const;
  int32_t LinksToDeepest(int32_t LinksAbove) const;

  IntfPtr<IInterfaceList> FStreamCiphers;
  IntfPtr<IInterfaceList> FBlockCiphers;
  IntfPtr<IInterfaceList> FChainModes;
  IntfPtr<IInterfaceList> FHashes;
  // One view per TCryptoLibStringRef, indexed by it.
  std::array<std::unique_ptr<TCryptLibStrings>, 8> FViews;
  std::unique_ptr<TCustomStreamCipher> FCustomStreamCipher;
  IntfPtr<TCustomStreamCipherObj> FCustomCipherIntf;
  IntfPtr<IInterfaceList> FWatchers;
  TOnGenerateKeyFunc FOnGenerateKeyFunc;
  TOnStart_EncryptFunc FOnStart_EncryptFunc;
  TOnStart_DecryptFunc FOnStart_DecryptFunc;
  bool FisDestroying = false;
  TCryptographicLibrary* FParentLibrary = nullptr;
  // Not owned; in the order they were attached.
  std::vector<TCryptographicLibrary*> FChildLibraries;
};
