/*
 * Keeps four registries of algorithms (stream ciphers, block ciphers, chaining modes and hashes),
 * each an interface list filled with stock algorithms at construction, plus one custom stream
 * cipher. TCustomStreamCipher holds the custom cipher's settings, and TCustomStreamCipherObj
 * forwards its key and encryptor requests to the library's event functions. Libraries form a tree
 * through ParentLibrary: a lookup searches its own list and then each child's subtree, and the
 * choice lists gather entries across the whole subtree without duplicates. Every registration
 * change is reported to the watchers and then up the parent chain. TCryptLibStrings views read
 * ProgIds or display names from a list by index.
 */
#include "cipher/cryptography/uVessa_CryptographicLibrary.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <typeinfo>

#include "cipher/ciphers/uVessa_AES.h"
#include "cipher/ciphers/uVessa_Blowfish.h"
#include "cipher/ciphers/uVessa_CBC.h"
#include "cipher/ciphers/uVessa_CFB_8Bit.h"
#include "cipher/ciphers/uVessa_CFB_Block.h"
#include "cipher/ciphers/uVessa_CTR.h"
#include "cipher/ciphers/uVessa_DES.h"
#include "cipher/ciphers/uVessa_ECB.h"
#include "cipher/ciphers/uVessa_OFB.h"
#include "cipher/ciphers/uVessa_PCBC.h"
#include "cipher/ciphers/uVessa_Twofish.h"
#include "cipher/cryptography/uVessa_Base64Converter.h"
#include "cipher/cryptography/uVessa_CipherChoice.h"
#include "cipher/cryptography/uVessa_RSA.h"
#include "cipher/cryptography/uVessa_StreamToBlock.h"
#include "cipher/cryptography/uVessa_XXTEA.h"
#include "cipher/hashes/uVessa_MD5.h"
#include "cipher/hashes/uVessa_SHA1.h"
#include "cipher/hashes/uVessa_SHA2.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormFile.h"
#include "platform/rtl/Format.h"

namespace {

// Every caller that reports a change passes this limit up the tree.
constexpr int32_t kProgIdsChangedLimit = 100;
// Longest allowed parent chain, in links. LinksToRoot and LinksToDeepest stop counting at
// kMaxChainDepth + 1, so a deeper or looping tree still gives a bounded answer.
constexpr int32_t kMaxChainDepth = 10;
// The cycle walk visits at most this many registries, the new parent included.
constexpr int32_t kMaxCycleWalk = 21;

// Appended by WithFeatureMarks for algorithms with afNotImplementedYet.
constexpr std::u16string_view kNotImplementedYet = u"(not implemented yet!)";
// A display name that contains this specifier gets a size formatted into it: the block cipher's
// key or block size, or the hash's block size.
constexpr std::u16string_view kSizeSpecifier = u"%d";

// The list entry as the interface its list holds; an entry without it is a cast error.
template <class T>
IntfPtr<T> AsIntf(const IInterfaceRef& Entry) {
  // Query gives an empty pointer when the entry lacks T, and that becomes the raised cast error.
  IntfPtr<T> result = Query<T>(Entry);
  if (!result) {
    throw EIntfCastError(u"Interface not supported");
  }
  return result;
}

// Adds a new algorithm to the list as its root interface reference, the answer to a query for
// IInterface.
template <class I>
void AddStock(IInterfaceList& List, I* Algorithm) {
  const IntfPtr<I> held(Algorithm);
  List.Add(Query<IInterface>(held).get());
}

// Marks come in a fixed order, star first. For example, "CBC" with both afStar and
// afNotImplementedYet becomes "CBC * (not implemented yet!)".
String WithFeatureMarks(String Name, TAlgorithmicFeatureSet Features) {
  if (Features.Contains(afStar)) {
    Name += u" *";
  }
  if (Features.Contains(afNotImplementedYet)) {
    Name += u" ";
    Name += kNotImplementedYet;
  }
  return Name;
}

// The algorithm's DisplayName as it stands; empty for nil.
String RawDisplayName(const IntfPtr<ICryptoGraphicAlgorithm>& Algorithm) {
  return Algorithm ? Algorithm->DisplayName() : String();
}

bool HasSizeSpecifier(const String& Name) {
  return Name.find(kSizeSpecifier) != String::npos;
}

// Entries of one kind gathered across a tree of registries: the identifiers taken so far and the
// entries, in step.
struct TGathered {
  // Ids and Items grow together: Take adds to both or to neither.
  TStringList Ids;
  IntfPtr<IInterfaceList> Items{new TInterfaceList};

  // Takes the entry when its identifier is new.
  void Take(ICryptoGraphicAlgorithm* Entry) {
    // The first entry with a given ProgId wins. ForEachEntry visits a registry before its
    // children, so an entry in a nearer registry shadows a child's entry with the same identifier.
    const String id = Entry->ProgId();
    if (Ids.IndexOf(id) < 0) {
      Ids.Add(id);
      Items->Add(Entry);
    }
  }
};

// Only the form handlers registered for TCryptographicLibrary below call this, so the cast matches
// the object they get.
TCryptographicLibrary& Self(TPersistent& p) {
  return static_cast<TCryptographicLibrary&>(p);
}

// FCustomStreamCipher is reset only in the destructor, so the settings exist while forms are read
// or written.
TCustomStreamCipher& Custom(TPersistent& p) {
  return *Self(p).CustomCipher();
}

// Form names of the algorithmic features, by ordinal.
constexpr const char16_t* kFeatureNames[] = {u"afStar",
                                             u"afCryptographicallyWeak",
                                             u"afNotImplementedYet",
                                             u"afForTestOnly",
                                             u"afForRunTimeOnly",
                                             u"afEncumberedByPatent",
                                             u"afEncumberedByCopyRight",
                                             u"afOpenSourceSoftware",
                                             u"afCommercial",
                                             u"afCompressor",
                                             u"afConverter",
                                             u"afBlockAdapter",
                                             u"afDisplayNameOnKeySize",
                                             u"afDoesNotNeedSalt",
                                             u"afAsymetric"};

// The published properties as form files carry them: the parent by name, and the custom cipher's
// settings as sub-properties. Strings are written when not empty, a reference when it names a
// component, the set and the number always. The three events have no form text.
const bool kPublished = [] {
  // Runs once, while statics are initialised. kPublished exists only to make that happen.
  PublishComponentClass(typeid(TCryptographicLibrary), u"TCryptographicLibrary")
      .AddProperty(
          {u"ParentLibrary",
           [](TPersistent& p) { return TFormValue::OfIdentifier(Self(p).ParentLibrary()->Name()); },
           [](TPersistent& p, const TFormValue& v) {
             // Goes through SetParentLibrary, so a loaded form gets the same depth and cycle
             // checks as code does.
             Self(p).SetParentLibrary(&ReferencedComponent<TCryptographicLibrary>(Self(p), v));
           },
           [](TPersistent& p) { return ReferenceStored(Self(p).ParentLibrary()); }})
      .AddProperty(
          {u"CustomCipher.DisplayName",
           [](TPersistent& p) { return TFormValue::OfText(Custom(p).DisplayName()); },
           [](TPersistent& p, const TFormValue& v) { Custom(p).SetDisplayName(TextOf(v)); },
           [](TPersistent& p) { return !Custom(p).DisplayName().empty(); }})
      .AddProperty({u"CustomCipher.ProgId",
                    [](TPersistent& p) { return TFormValue::OfText(Custom(p).ProgId()); },
                    [](TPersistent& p, const TFormValue& v) { Custom(p).SetProgId(TextOf(v)); },
                    [](TPersistent& p) { return !Custom(p).ProgId().empty(); }})
      .AddProperty(
          {u"CustomCipher.Features",
           [](TPersistent& p) { return SetToForm(Custom(p).Features().Bits(), kFeatureNames); },
           [](TPersistent& p, const TFormValue& v) {
             // The form names the set's members by ordinal in kFeatureNames (15 of them). The bits
             // are narrowed to 16 before they are turned back into a set.
             Custom(p).SetFeatures(TAlgorithmicFeatureSet::FromBits(
                 static_cast<uint16_t>(SetFromForm(v, kFeatureNames))));
           },
           nullptr})
      .AddProperty({u"CustomCipher.SeedByteSize",
                    [](TPersistent& p) { return TFormValue::OfInteger(Custom(p).SeedByteSize()); },
                    [](TPersistent& p, const TFormValue& v) {
                      // Rejects a non-integer value, or one outside int32, before narrowing. For
                      // example, 2147483648 raises instead of wrapping to a negative seed size.
                      if (v.Kind != TFormValue::TKind::Integer ||
                          v.Integer < std::numeric_limits<int32_t>::min() ||
                          v.Integer > std::numeric_limits<int32_t>::max()) {
                        InvalidPropertyValue();
                      }
                      Custom(p).SetSeedByteSize(static_cast<int32_t>(v.Integer));
                    },
                    nullptr});
  return true;
}();

}  // namespace

// --- TCryptLibStrings -------------------------------------------------------------------------

String TCryptLibStrings::Get(int32_t Index) {
  // FReference packs two choices into one number. FReference / 2 picks the list (0 stream, 1
  // block, 2 chain, anything higher hash) and the parity picks the column. For example, reference
  // 3 reads the block cipher list's DisplayName column.
  const IInterfaceRef entry = FLib->ListOf(FReference).Get(Index);
  IntfPtr<ICryptoGraphicAlgorithm> algorithm;
  // Each list holds a different interface. An entry that does not answer it raises through AsIntf.
  switch (FReference / 2) {
    case 0:
      algorithm = AsIntf<IStreamCipher>(entry);
      break;
    case 1:
      algorithm = AsIntf<IBlockCipher>(entry);
      break;
    case 2:
      algorithm = AsIntf<IBlockChainingModel>(entry);
      break;
    default:
      algorithm = AsIntf<IHashDsc>(entry);
      break;
  }
  // The raw names, without the size formatting and feature marks that the Compute*DisplayName
  // methods add.
  return FReference % 2 == 0 ? algorithm->ProgId() : algorithm->DisplayName();
}

int32_t TCryptLibStrings::GetCount() {
  // Counts this registry's own list only; children's entries are not part of a view.
  return FLib->ListOf(FReference).Count();
}

int32_t TCryptLibStrings::CompareStrings(const String& S1, const String& S2) {
  // "aes" and "AES" compare as equal (0). Unequal strings are ordered case-sensitively.
  return SameTextAscii(S1, S2) ? 0 : (S1 < S2 ? -1 : 1);
}

// --- TCustomStreamCipher ----------------------------------------------------------------------

void TCustomStreamCipher::SetDisplayName(const String& Value) {
  // Each setter reports only a real change, so assigning the value already held tells no watcher.
  if (Value != FDisplayName) {
    FDisplayName = Value;
    FLib->ProgIdsChanged(kProgIdsChangedLimit);
  }
}

void TCustomStreamCipher::SetProgId(const String& Value) {
  if (Value != FProgId) {
    FProgId = Value;
    FLib->ProgIdsChanged(kProgIdsChangedLimit);
  }
}

void TCustomStreamCipher::SetFeatures(TAlgorithmicFeatureSet Value) {
  if (Value != FFeatures) {
    FFeatures = Value;
    FLib->ProgIdsChanged(kProgIdsChangedLimit);
  }
}

void TCustomStreamCipher::SetSeedByteSize(int32_t Value) {
  if (Value != FSeedByteSize) {
    FSeedByteSize = Value;
    FLib->ProgIdsChanged(kProgIdsChangedLimit);
  }
}

// --- TCustomStreamCipherObj -------------------------------------------------------------------

String TCustomStreamCipherObj::DisplayName() {
  return FPrstnt != nullptr ? FPrstnt->DisplayName() : String();
}

String TCustomStreamCipherObj::ProgId() {
  return FPrstnt != nullptr ? FPrstnt->ProgId() : String();
}

TAlgorithmicFeatureSet TCustomStreamCipherObj::Features() {
  return FPrstnt != nullptr ? FPrstnt->Features() : TAlgorithmicFeatureSet();
}

String TCustomStreamCipherObj::DefinitionURL() {
  return {};
}

String TCustomStreamCipherObj::WikipediaReference() {
  return {};
}

std::unique_ptr<TSymetricKey> TCustomStreamCipherObj::GenerateKey(TStream* Seed) {
  // Empty when the settings were detached by the library's destructor or no generate-key function
  // is set; the library's event function makes the key.
  if (FPrstnt == nullptr || !FPrstnt->Lib()->FOnGenerateKeyFunc) {
    return nullptr;
  }
  return FPrstnt->Lib()->FOnGenerateKeyFunc(FPrstnt->Lib(), Seed);
}

// The custom cipher gives no key from a stream.
std::unique_ptr<TSymetricKey> TCustomStreamCipherObj::LoadKeyFromStream(TStream*) {
  return nullptr;
}

int32_t TCustomStreamCipherObj::SeedByteSize() {
  return FPrstnt != nullptr ? FPrstnt->SeedByteSize() : 0;
}

IntfPtr<IStreamCipher> TCustomStreamCipherObj::BindToSelection(IInterface*) {
  return nullptr;
}

// Same rule as GenerateKey: nil without settings or without the library's start-encrypt function.
IntfPtr<IStreamEncryptor> TCustomStreamCipherObj::Start_Encrypt(TSymetricKey* Key,
                                                                TStream* CipherText) {
  if (FPrstnt == nullptr || !FPrstnt->Lib()->FOnStart_EncryptFunc) {
    return nullptr;
  }
  return FPrstnt->Lib()->FOnStart_EncryptFunc(FPrstnt->Lib(), Key, CipherText);
}

IntfPtr<IStreamDecryptor> TCustomStreamCipherObj::Start_Decrypt(TSymetricKey* Key,
                                                                TStream* PlainText) {
  // Same rule for the start-decrypt function.
  if (FPrstnt == nullptr || !FPrstnt->Lib()->FOnStart_DecryptFunc) {
    return nullptr;
  }
  return FPrstnt->Lib()->FOnStart_DecryptFunc(FPrstnt->Lib(), Key, PlainText);
}

// --- TCryptographicLibrary: life --------------------------------------------------------------

TCryptographicLibrary::TCryptographicLibrary(TComponent* AOwner)
    : TVessa_BaseNonVisualComponent(AOwner),
      FStreamCiphers(new TInterfaceList),
      FBlockCiphers(new TInterfaceList),
      FChainModes(new TInterfaceList),
      FHashes(new TInterfaceList),
      FCustomStreamCipher(std::make_unique<TCustomStreamCipher>(this)),
      FCustomCipherIntf(new TCustomStreamCipherObj(FCustomStreamCipher.get())),
      FWatchers(new TInterfaceList) {
  // Creates one view for each FViews slot up front; View would otherwise create each one on first
  // use.
  for (size_t kind = 0; kind < FViews.size(); ++kind) {
    View(static_cast<TCryptoLibStringRef>(kind));
  }
  // The order of registration sets each list's order, and so the view indices and the order in
  // which choices are offered.
  RegisterStockStreamCiphers();
  RegisterStockBlockCiphers();
  RegisterStockHashes();
  RegisterStockChainModes();
}

TCryptographicLibrary::~TCryptographicLibrary() {
  // Set first: from here on every lookup and choice list returns nil, so watchers told of the
  // change below find nothing in this registry.
  FisDestroying = true;
  ProgIdsChanged(kProgIdsChangedLimit);
  // Leaves the parent's child list and tells the parent's watchers while the lists are still
  // intact.
  SetParentLibrary(nullptr);
  for (auto& view : FViews) {
    view.reset();
  }
  // Whoever still holds the custom cipher finds an empty one, not the settings freed here.
  FCustomCipherIntf->FPrstnt = nullptr;
  // The interface object goes before the settings it pointed to.
  FCustomCipherIntf.reset();
  FCustomStreamCipher.reset();
  // The component's own teardown, run while this registry is still whole: linked, owned and
  // sibling components (child registries and watching codecs among them) call back into it as
  // they hear that it goes.
  Destroying();
  RemoveFreeNotifications();
  DestroyComponents();
  if (Owner() != nullptr) {
    Owner()->RemoveComponent(this);
  }
}

void TCryptographicLibrary::RegisterStockStreamCiphers() {
  const auto add = [this](IStreamCipher* Cipher) { AddStock(*FStreamCiphers, Cipher); };
  add(new TStreamToBlock_Adapter);
  add(new TBase64Converter);
  add(new TRSA_Engine);
  add(new TXXTEA_LargeBlock);
}

void TCryptographicLibrary::RegisterStockBlockCiphers() {
  const auto add = [this](IBlockCipher* Cipher) { AddStock(*FBlockCiphers, Cipher); };
  add(new TAES(128));
  add(new TAES(192));
  add(new TAES(256));
  add(new TDES);
  add(new T3DES);
  add(new T3DES_KO1);
  add(new TBlowFish);
  add(new TTwoFish);
}

void TCryptographicLibrary::RegisterStockHashes() {
  const auto add = [this](IHashDsc* Hash) { AddStock(*FHashes, Hash); };
  add(new TSHA1);
  for (const TSHA2FamilyMember member :
       {TSHA2FamilyMember::SHA_224, TSHA2FamilyMember::SHA_256, TSHA2FamilyMember::SHA_384,
        TSHA2FamilyMember::SHA_512, TSHA2FamilyMember::SHA_512_224,
        TSHA2FamilyMember::SHA_512_256}) {
    add(new TSHA2(member));
  }
  add(new TMD5);
}

void TCryptographicLibrary::RegisterStockChainModes() {
  const auto add = [this](IBlockChainingModel* Mode) { AddStock(*FChainModes, Mode); };
  add(new TECB);
  add(new TCBC);
  add(new TCFB_Block);
  add(new TOFB);
  add(new TCTR);
  add(new TCFB_8Bit);
  add(new TPCBC);
}

// --- lists and views ---------------------------------------------------------------------------

TCryptLibStrings& TCryptographicLibrary::View(TCryptoLibStringRef Reference) {
  // Lazy: a slot left empty is filled on first use and then reused.
  std::unique_ptr<TCryptLibStrings>& view = FViews[Reference];
  if (!view) {
    view = std::make_unique<TCryptLibStrings>(Reference, this);
  }
  return *view;
}

IInterfaceList& TCryptographicLibrary::ListOf(TCryptoLibStringRef Reference) const {
  // The same mapping as TCryptLibStrings::Get, so a kind's ProgId view and DisplayName view share
  // one list.
  switch (Reference / 2) {
    case 0:
      return *FStreamCiphers;
    case 1:
      return *FBlockCiphers;
    case 2:
      return *FChainModes;
    default:
      return *FHashes;
  }
}

// --- lookups -----------------------------------------------------------------------------------

template <class T>
IntfPtr<T> TCryptographicLibrary::Lookup(
    TCryptoLibStringRef IdView, const String& ProgIdx,
    IntfPtr<T> (TCryptographicLibrary::*ChildLookup)(const String&)) {
  // Searches this registry's view by identifier first, then each child depth-first in attach
  // order, and the first match wins. ChildLookup is the public per-kind lookup, so each child
  // applies its own FisDestroying check and, for stream ciphers, its own custom cipher.
  const int32_t index = View(IdView).IndexOf(ProgIdx);
  if (index >= 0) {
    return AsIntf<T>(ListOf(IdView).Get(index));
  }
  for (TCryptographicLibrary* child : FChildLibraries) {
    if (IntfPtr<T> found = (child->*ChildLookup)(ProgIdx)) {
      return found;
    }
  }
  return nullptr;
}

IntfPtr<IStreamCipher> TCryptographicLibrary::StreamCipherIntfc(const String& ProgIdx) {
  if (FisDestroying) {
    return nullptr;
  }
  // The custom cipher is found by its exact identifier only.
  if (!FCustomStreamCipher->ProgId().empty() && FCustomStreamCipher->ProgId() == ProgIdx) {
    return FCustomCipherIntf;
  }
  return Lookup<IStreamCipher>(cStreamId, ProgIdx, &TCryptographicLibrary::StreamCipherIntfc);
}

IntfPtr<IBlockCipher> TCryptographicLibrary::BlockCipherIntfc(const String& ProgIdx) {
  if (FisDestroying) {
    return nullptr;
  }
  return Lookup<IBlockCipher>(cBlockId, ProgIdx, &TCryptographicLibrary::BlockCipherIntfc);
}

IntfPtr<IBlockChainingModel> TCryptographicLibrary::BlockChainingModelIntfc(const String& ProgIdx) {
  if (FisDestroying) {
    return nullptr;
  }
  return Lookup<IBlockChainingModel>(cChainId, ProgIdx,
                                     &TCryptographicLibrary::BlockChainingModelIntfc);
}

IntfPtr<IHashDsc> TCryptographicLibrary::HashIntfc(const String& ProgIdx) {
  if (FisDestroying) {
    return nullptr;
  }
  return Lookup<IHashDsc>(cHashId, ProgIdx, &TCryptographicLibrary::HashIntfc);
}

// --- registration and watchers -----------------------------------------------------------------

void TCryptographicLibrary::Register(TCryptoLibStringRef IdView,
                                     ICryptoGraphicAlgorithm* Registrant) {
  // Registering an object already listed does nothing and reports nothing.
  IInterfaceList& list = ListOf(IdView);
  if (list.IndexOf(Registrant) >= 0) {
    return;
  }
  // An entry with the same ProgId is removed and the newcomer appended, so identifiers stay unique
  // within one registry. For example, registering a second cipher under an existing ProgId leaves
  // the count unchanged and moves that identifier to the end.
  const int32_t replaced = View(IdView).IndexOf(Registrant->ProgId());
  if (replaced >= 0) {
    list.Delete(replaced);
  }
  list.Add(Registrant);
  ProgIdsChanged(kProgIdsChangedLimit);
}

void TCryptographicLibrary::Deregister(TCryptoLibStringRef IdView,
                                       ICryptoGraphicAlgorithm* Registrant) {
  // Reports a change even when Registrant was not listed.
  ListOf(IdView).Remove(Registrant);
  ProgIdsChanged(kProgIdsChangedLimit);
}

void TCryptographicLibrary::RegisterStreamCipher(IStreamCipher* Registrant) {
  Register(cStreamId, Registrant);
}

void TCryptographicLibrary::RegisterBlockCipher(IBlockCipher* Registrant) {
  Register(cBlockId, Registrant);
}

void TCryptographicLibrary::RegisterBlockChainingModel(IBlockChainingModel* Registrant) {
  Register(cChainId, Registrant);
}

void TCryptographicLibrary::RegisterHash(IHashDsc* Registrant) {
  Register(cHashId, Registrant);
}

void TCryptographicLibrary::DeregisterStreamCipher(IStreamCipher* Registrant) {
  Deregister(cStreamId, Registrant);
}

void TCryptographicLibrary::DeregisterBlockCipher(IBlockCipher* Registrant) {
  Deregister(cBlockId, Registrant);
}

void TCryptographicLibrary::DeregisterBlockChainingModel(IBlockChainingModel* Registrant) {
  Deregister(cChainId, Registrant);
}

void TCryptographicLibrary::DeregisterHash(IHashDsc* Registrant) {
  Deregister(cHashId, Registrant);
}

void TCryptographicLibrary::RegisterWatcher(ICryptographicLibraryWatcher* Registrant) {
  FWatchers->Add(Registrant);
}

void TCryptographicLibrary::DegisterWatcher(ICryptographicLibraryWatcher* Registrant) {
  FWatchers->Remove(Registrant);
}

void TCryptographicLibrary::ProgIdsChanged(int32_t StackLimit) {
  // Each step up the parent chain lowers the limit by one. Starting from kProgIdsChangedLimit, at
  // most 100 registries are told, which bounds the recursion.
  if (StackLimit <= 0) {
    return;
  }
  // Over the count taken before the first: watchers must not join or leave while being told.
  const int32_t count = FWatchers->Count();
  for (int32_t i = 0; i < count; ++i) {
    // Entries that do not answer the watcher interface are skipped.
    if (const auto watcher = Query<ICryptographicLibraryWatcher>(FWatchers->Get(i))) {
      watcher->ProgIdsChanged();
    }
  }
  if (FParentLibrary != nullptr) {
    FParentLibrary->ProgIdsChanged(StackLimit - 1);
  }
}

// --- the tree of registries --------------------------------------------------------------------

int32_t TCryptographicLibrary::LinksToRoot() const {
  // Counts parent links. For a chain A ← B ← C, C gives 2 and A gives 0.
  int32_t links = 0;
  for (const TCryptographicLibrary* p = FParentLibrary; p != nullptr; p = p->FParentLibrary) {
    if (++links > kMaxChainDepth) {
      return kMaxChainDepth + 1;
    }
  }
  return links;
}

int32_t TCryptographicLibrary::LinksToDeepest(int32_t LinksAbove) const {
  // Height of the subtree below: 0 for a registry with no children, 1 + the highest child
  // otherwise. LinksAbove carries the depth reached so far, so the walk stops past kMaxChainDepth.
  int32_t deepest = 0;
  for (const TCryptographicLibrary* child : FChildLibraries) {
    if (LinksAbove + 1 > kMaxChainDepth) {
      return kMaxChainDepth + 1;
    }
    deepest = std::max(deepest, 1 + child->LinksToDeepest(LinksAbove + 1));
  }
  return std::min(deepest, kMaxChainDepth + 1);
}

void TCryptographicLibrary::SetParentLibrary(TCryptographicLibrary* Value) {
  // The same parent again changes nothing and reports nothing.
  if (Value == FParentLibrary) {
    return;
  }
  if (Value != nullptr) {
    // Depth of the resulting tree above and below the join point. For example, a new parent 3
    // links from its root with a subtree 2 deep, joined by a registry whose own subtree is 4 deep:
    // 3 + max(2, 5) = 8, which is allowed.
    const int32_t depth =
        Value->LinksToRoot() + std::max(Value->LinksToDeepest(0), LinksToDeepest(0) + 1);
    if (depth > kMaxChainDepth) {
      throw Exception(u"TCryptographicLibrarys cannot chain more than %d deep.",
                      {int64_t{kMaxChainDepth}});
    }
    const TCryptographicLibrary* p = Value;
    // Climbs from the new parent through at most kMaxCycleWalk registries. Finding this registry
    // means it would become its own ancestor. For example, when B's parent is A,
    // A.SetParentLibrary(B) meets A on the second step and raises.
    for (int32_t visited = 0; p != nullptr && visited < kMaxCycleWalk; ++visited) {
      if (p == this) {
        throw Exception(u"Circular TCryptographicLibrary chaining is prohibited.");
      }
      p = p->FParentLibrary;
    }
  }
  // Detaching from the old parent: stop hearing of its removal, leave its child list, and tell its
  // watchers that its subtree shrank.
  if (TCryptographicLibrary* const old = FParentLibrary) {
    RemoveFreeNotification(old);
    std::erase(old->FChildLibraries, this);
    old->ProgIdsChanged(kProgIdsChangedLimit);
    FParentLibrary = nullptr;
  }
  FParentLibrary = Value;
  if (Value != nullptr) {
    // The free notification lets Notification clear the link when the parent is removed. The find
    // keeps a second attach from listing this registry twice.
    Value->FreeNotification(this);
    if (std::find(Value->FChildLibraries.begin(), Value->FChildLibraries.end(), this) ==
        Value->FChildLibraries.end()) {
      Value->FChildLibraries.push_back(this);
    }
    // The new parent's lookups and choices now include this subtree, so its watchers and ancestors
    // are told.
    Value->ProgIdsChanged(kProgIdsChangedLimit);
  }
}

void TCryptographicLibrary::Notification(TComponent* AComponent, TOperation Operation) {
  TVessa_BaseNonVisualComponent::Notification(AComponent, Operation);
  // Only removals concern the tree.
  if (Operation != opRemove) {
    return;
  }
  if (AComponent == FParentLibrary) {
    SetParentLibrary(nullptr);
  }
  // A removed child unlinks itself, and that also takes it out of FChildLibraries.
  auto* const child = dynamic_cast<TCryptographicLibrary*>(AComponent);
  if (child != nullptr &&
      std::find(FChildLibraries.begin(), FChildLibraries.end(), child) != FChildLibraries.end()) {
    child->SetParentLibrary(nullptr);
  }
}

// --- display names -----------------------------------------------------------------------------

String TCryptographicLibrary::ComputeCipherDisplayName(IStreamCipher* SCipher,
                                                       IBlockCipher* BCipher) {
  // No stream cipher, or an empty name, gives an empty result with no marks.
  String name = SCipher != nullptr ? SCipher->DisplayName() : String();
  if (name.empty()) {
    return name;
  }
  // The block cipher's size and features are used, inside brackets, only for a block adapter with
  // a block cipher given. Otherwise the stream cipher's own features mark the name.
  const bool bracketed = SCipher->Features().Contains(afBlockAdapter) && BCipher != nullptr;
  TAlgorithmicFeatureSet features;
  if (bracketed) {
    features = BCipher->Features();
    // For a name such as "Block %d" and a block cipher with afDisplayNameOnKeySize and KeySize
    // 256, the name becomes "Block 256", then marks are added, then "[Block 256]". A size of 0, or
    // a name without the specifier, leaves the name unformatted.
    const int32_t size =
        features.Contains(afDisplayNameOnKeySize) ? BCipher->KeySize() : BCipher->BlockSize();
    if (size > 0 && HasSizeSpecifier(name)) {
      name = Format(name, {int64_t{size}});
    }
  } else {
    features = SCipher->Features();
  }
  name = WithFeatureMarks(std::move(name), features);
  return bracketed ? u"[" + name + u"]" : name;
}

String TCryptographicLibrary::ComputeChainDisplayName(IBlockChainingModel* Chain) {
  if (Chain == nullptr) {
    return {};
  }
  return WithFeatureMarks(Chain->DisplayName(), Chain->Features());
}

String TCryptographicLibrary::ComputeHashDisplayName(IHashDsc* Hash) {
  if (Hash == nullptr) {
    return {};
  }
  String name = Hash->DisplayName();
  // Hashes format their block size into the specifier.
  if (HasSizeSpecifier(name)) {
    name = Format(name, {int64_t{Hash->BlockSize()}});
  }
  return WithFeatureMarks(std::move(name), Hash->Features());
}

String TCryptographicLibrary::StreamCipherDisplayNames(const String& ProgIdx) {
  // The raw DisplayName of the found algorithm, not the marked form the Compute*DisplayName
  // methods give; empty when nothing is found.
  return RawDisplayName(StreamCipherIntfc(ProgIdx));
}

String TCryptographicLibrary::BlockCipherDisplayNames(const String& ProgIdx) {
  return RawDisplayName(BlockCipherIntfc(ProgIdx));
}

String TCryptographicLibrary::ChainModesDisplayNames(const String& ProgIdx) {
  return RawDisplayName(BlockChainingModelIntfc(ProgIdx));
}

String TCryptographicLibrary::HashDisplayNames(const String& ProgIdx) {
  return RawDisplayName(HashIntfc(ProgIdx));
}

// --- choices -----------------------------------------------------------------------------------

void TCryptographicLibrary::ForEachEntry(TCryptoLibStringRef IdView,
                                         const std::function<void(const IInterfaceRef&)>& Take) {
  // Pre-order: this registry's entries first, then each child's subtree in attach order.
  IInterfaceList& list = ListOf(IdView);
  for (int32_t i = 0; i < list.Count(); ++i) {
    Take(list.Get(i));
  }
  for (TCryptographicLibrary* child : FChildLibraries) {
    child->ForEachEntry(IdView, Take);
  }
}

IntfPtr<IInterfaceList> TCryptographicLibrary::GetCipherChoices() {
  if (FisDestroying) {
    return nullptr;
  }
  // The custom cipher is taken first, so it shadows any listed stream cipher with the same ProgId;
  // with an empty ProgId it is left out.
  TGathered streams;
  if (!FCustomStreamCipher->ProgId().empty()) {
    streams.Take(FCustomCipherIntf.get());
  }
  ForEachEntry(cStreamId, [&streams](const IInterfaceRef& entry) {
    if (const auto cipher = Query<IStreamCipher>(entry)) {
      streams.Take(cipher.get());
    }
  });
  TGathered blocks;
  ForEachEntry(cBlockId, [&blocks](const IInterfaceRef& entry) {
    if (const auto cipher = Query<IBlockCipher>(entry)) {
      blocks.Take(cipher.get());
    }
  });

  const IntfPtr<IInterfaceList> result(new TInterfaceList);
  TStringList offered;
  // Deduplicates by the choice's display name, and leaves out choices whose ParamStreamCipher
  // carries afForRunTimeOnly.
  const auto offer = [&result, &offered](IBlockCipher* BlockCipher, IStreamCipher* StreamCipher) {
    const IntfPtr<TCipherChoice> choice = TCipherChoice::Create(BlockCipher, StreamCipher);
    if (offered.IndexOf(choice->DisplayName()) >= 0 ||
        choice->ParamStreamCipher()->Features().Contains(afForRunTimeOnly)) {
      return;
    }
    offered.Add(choice->DisplayName());
    result->Add(static_cast<ICipherChoice*>(choice.get()));
  };
  // A plain stream cipher gives one choice with no block cipher. A block adapter gives one choice
  // per gathered block cipher. For example, three plain ciphers and one adapter over eight block
  // ciphers give at most 11 choices.
  for (int32_t s = 0; s < streams.Items->Count(); ++s) {
    const auto stream = Query<IStreamCipher>(streams.Items->Get(s));
    if (!stream->Features().Contains(afBlockAdapter)) {
      offer(nullptr, stream.get());
      continue;
    }
    for (int32_t b = 0; b < blocks.Items->Count(); ++b) {
      offer(Query<IBlockCipher>(blocks.Items->Get(b)).get(), stream.get());
    }
  }
  return result;
}

// An entry is dropped when its ProgId or its DisplayName was already taken, or when it carries
// afForRunTimeOnly. Nearer registries come first, so their entries win.
template <class T>
IntfPtr<IInterfaceList> TCryptographicLibrary::Choices(TCryptoLibStringRef IdView) {
  if (FisDestroying) {
    return nullptr;
  }
  const IntfPtr<IInterfaceList> result(new TInterfaceList);
  TStringList ids;
  TStringList names;
  ForEachEntry(IdView, [&](const IInterfaceRef& entry) {
    const IntfPtr<T> algorithm = Query<T>(entry);
    if (!algorithm) {
      return;
    }
    const String id = algorithm->ProgId();
    const String name = algorithm->DisplayName();
    if (ids.IndexOf(id) < 0 && names.IndexOf(name) < 0 &&
        !algorithm->Features().Contains(afForRunTimeOnly)) {
      result->Add(algorithm.get());
      ids.Add(id);
      names.Add(name);
    }
  });
  return result;
}

IntfPtr<IInterfaceList> TCryptographicLibrary::GetChainChoices() {
  return Choices<IBlockChainingModel>(cChainId);
}

IntfPtr<IInterfaceList> TCryptographicLibrary::GetHashChoices() {
  return Choices<IHashDsc>(cHashId);
}
