// The algorithm registry: lookups, the live views, registration and watchers, the custom stream
// cipher, the tree of registries and how a registry leaves it.
#include "cipher/cryptography/uVessa_CryptographicLibrary.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "RegistryTestSupport.h"
#include "cipher/cryptography/uVessa_Base64Converter.h"
#include "cipher/cryptography/uVessa_SimpleBlockCipher.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormFile.h"
#include "tests/rtl/ExpectMessage.h"

namespace {

using registrytest::Lines;
using registrytest::TCountingWatcher;
using registrytest::TNamedChainMode;
using registrytest::TNamedHash;
using registrytest::TNamedStreamCipher;

// Exact messages that SetParentLibrary is expected to raise.
constexpr std::u16string_view kCircular = u"Circular TCryptographicLibrary chaining is prohibited.";
constexpr std::u16string_view kTooDeep = u"TCryptographicLibrarys cannot chain more than 10 deep.";

// Builds a block cipher with no features and a 16 passed to the constructor. Callers pass .get()
// of this temporary, and the entry is still found after the temporary is gone, so registering must
// keep its own reference.
IntfPtr<IBlockCipher> NamedBlockCipher(const String& ProgId, const String& DisplayName = u"Test") {
  return IntfPtr<IBlockCipher>(new TSimpleBlockCipher(ProgId, DisplayName, {}, 16));
}

TEST(RegistryLookup, FindsStockEntriesIgnoringAsciiLetterCase) {
  TCryptographicLibrary lib(nullptr);
  const IntfPtr<IBlockCipher> aes = lib.BlockCipherIntfc(u"native.AES-256");
  ASSERT_TRUE(aes);
  EXPECT_EQ(aes->KeySize(), 256);
  // The ProgId view matches case-insensitively too. The third stock AES entry sits at index 2.
  EXPECT_EQ(lib.BlockCiphers_ByProgId()->IndexOf(u"Native.Aes-256"), 2);
  // Repeated lookups return the very same object.
  EXPECT_EQ(lib.BlockCipherIntfc(u"NATIVE.aes-256").get(), aes.get());
  EXPECT_EQ(lib.BlockCipherIntfc(u"native.AES-257"), nullptr);
  EXPECT_EQ(lib.BlockCipherIntfc(u""), nullptr);

  const IntfPtr<IBlockChainingModel> cbc = lib.BlockChainingModelIntfc(u"native.cbc");
  ASSERT_TRUE(cbc);
  // Lookups answer with the identifier as stored, whatever case the query used.
  EXPECT_EQ(cbc->ProgId(), u"native.CBC");
  EXPECT_EQ(cbc->ChainTraits().Bits(), 0);
  const IntfPtr<IHashDsc> sha1 = lib.HashIntfc(u"NATIVE.HASH.SHA-1");
  ASSERT_TRUE(sha1);
  EXPECT_EQ(sha1->DigestSize(), 160);
  EXPECT_EQ(lib.StreamCipherIntfc(u"Native.Base64")->ProgId(), u"native.base64");
}

TEST(RegistryLookup, OnlyAsciiLettersFold) {
  TCryptographicLibrary lib(nullptr);
  lib.RegisterBlockCipher(NamedBlockCipher(u"test.\u00C4x").get());
  EXPECT_TRUE(lib.BlockCipherIntfc(u"TEST.\u00C4X"));
  // U+00E4 is not folded to U+00C4, so this lookup misses.
  EXPECT_FALSE(lib.BlockCipherIntfc(u"test.\u00E4x"));
}

TEST(RegistryViews, ShowTheListsAsTheyChange) {
  TCryptographicLibrary lib(nullptr);
  TStrings& names = *lib.BlockCiphers_ByDisplayName();
  EXPECT_EQ(Lines(names),
            (std::vector<String>{u"AES-%d", u"AES-%d", u"AES-%d", u"DES", u"3DES (Keying option 2)",
                                 u"3DES (Keying option 1)", u"Blowfish", u"Twofish"}));
  EXPECT_EQ(lib.ChainModes_ByProgId()->GetCount(), 7);
  EXPECT_EQ(lib.Hashs_ByDisplayName()->GetCount(), 8);

  lib.RegisterBlockCipher(NamedBlockCipher(u"test.new", u"New").get());
  // A new entry appears at the end of every view at once, here as index 8 after the eight stock
  // block ciphers.
  ASSERT_EQ(names.GetCount(), 9);
  EXPECT_EQ(names.Get(8), u"New");
  EXPECT_EQ(lib.BlockCiphers_ByProgId()->Get(8), u"test.new");
  EXPECT_EQ(lib.BlockCiphers_ByDisplayName(), &names);
  // Reading past the end or below zero raises EListError with the offending index in its message.
  ExpectMessage<EListError>([&] { names.Get(9); }, u"List index out of bounds (9)");
  ExpectMessage<EListError>([&] { lib.Hashs_ByProgId()->Get(-1); },
                            u"List index out of bounds (-1)");
}

TEST(RegistryViews, ChangeNothingThemselves) {
  TCryptographicLibrary lib(nullptr);
  for (TStrings* view :
       {lib.StreamCiphers_ByProgId(), lib.StreamCiphers_ByDisplayName(),
        lib.BlockCiphers_ByProgId(), lib.BlockCiphers_ByDisplayName(), lib.ChainModes_ByProgId(),
        lib.ChainModes_ByDisplayName(), lib.Hashs_ByProgId(), lib.Hashs_ByDisplayName()}) {
    const std::vector<String> before = Lines(*view);
    // Add still reports the index an append would have taken, yet the view is left as it was.
    // Insert, Delete and Clear are ignored in the same way.
    EXPECT_EQ(view->Add(u"added"), static_cast<int32_t>(before.size()));
    view->Insert(0, u"inserted");
    view->Delete(0);
    view->Clear();
    EXPECT_EQ(Lines(*view), before);
  }
}

TEST(RegistryRegistration, ReplacesTheEntryOfTheSameIdentifierAndTellsWatchersOnce) {
  TCryptographicLibrary lib(nullptr);
  const IntfPtr<TCountingWatcher> watcher(new TCountingWatcher);
  lib.RegisterWatcher(watcher.get());
  EXPECT_EQ(watcher->Count, 0);

  // Uses the stock identifier native.CBC, so registering it replaces the stock CBC entry.
  const IntfPtr<IBlockChainingModel> mine(new TNamedChainMode({u"native.CBC", u"My CBC", {}}));
  lib.RegisterBlockChainingModel(mine.get());
  EXPECT_EQ(watcher->Count, 1);
  // The replacement leaves the count at 7 and moves native.CBC from its stock place to the end of
  // the list.
  EXPECT_EQ(Lines(*lib.ChainModes_ByProgId()),
            (std::vector<String>{u"native.ECB", u"native.CFB", u"native.OFB", u"native.CTR",
                                 u"native.CFB-8bit", u"native.PCBC", u"native.CBC"}));
  EXPECT_EQ(lib.ChainModes_ByDisplayName()->Get(6), u"My CBC");
  EXPECT_EQ(lib.BlockChainingModelIntfc(u"native.cbc").get(), mine.get());

  // The very same reference again: nothing changes and nobody is told.
  lib.RegisterBlockChainingModel(mine.get());
  EXPECT_EQ(watcher->Count, 1);
  EXPECT_EQ(lib.ChainModes_ByProgId()->GetCount(), 7);

  // Deregistration goes by reference and tells the watchers even when it removes nothing.
  lib.DeregisterBlockChainingModel(mine.get());
  EXPECT_EQ(lib.ChainModes_ByProgId()->GetCount(), 6);
  EXPECT_EQ(lib.BlockChainingModelIntfc(u"native.CBC"), nullptr);
  lib.DeregisterBlockChainingModel(mine.get());
  EXPECT_EQ(lib.ChainModes_ByProgId()->GetCount(), 6);
  // Three notifications in all: the replacement, the first deregistration, and the deregistration
  // that removed nothing.
  EXPECT_EQ(watcher->Count, 3);
}

TEST(RegistryRegistration, EveryListAndTheSimpleBlockTransform) {
  TCryptographicLibrary lib(nullptr);
  const int32_t streams = lib.StreamCiphers_ByProgId()->GetCount();
  const IntfPtr<IStreamCipher> stream(new TNamedStreamCipher({u"test.stream", u"Stream", {}}));
  lib.RegisterStreamCipher(stream.get());
  EXPECT_EQ(lib.StreamCiphers_ByProgId()->GetCount(), streams + 1);
  EXPECT_EQ(lib.StreamCipherIntfc(u"test.STREAM").get(), stream.get());
  lib.DeregisterStreamCipher(stream.get());
  EXPECT_EQ(lib.StreamCipherIntfc(u"test.stream"), nullptr);

  const IntfPtr<IHashDsc> hash(new TNamedHash({u"native.hash.MD5", u"Other MD5", {}}, 512));
  lib.RegisterHash(hash.get());
  // The replaced stock MD5 is gone and the new entry is last, at index 7 of 8.
  EXPECT_EQ(lib.Hashs_ByDisplayName()->Get(7), u"Other MD5");
  lib.DeregisterHash(hash.get());
  // Deregistering the replacement does not bring back the stock entry it replaced, so no MD5
  // remains.
  EXPECT_EQ(lib.HashIntfc(u"native.hash.MD5"), nullptr);

  const IntfPtr<IBlockCipher> block = NamedBlockCipher(u"test.block");
  lib.RegisterBlockCipher(block.get());
  lib.DeregisterBlockCipher(block.get());
  EXPECT_EQ(lib.BlockCipherIntfc(u"test.block"), nullptr);

  // Builds a TSimpleBlockCipher from these arguments, registers it and returns its ProgId. The 8
  // comes back as a BlockSize of 64.
  EXPECT_EQ(lib.RegisterSimpleBlockTransform<TSimpleBlockCipher>(u"test.Simple", u"Simple-%d",
                                                                 {afStar, afForTestOnly}, 8),
            u"test.Simple");
  const IntfPtr<IBlockCipher> simple = lib.BlockCipherIntfc(u"test.simple");
  ASSERT_TRUE(simple);
  EXPECT_EQ(simple->DisplayName(), u"Simple-%d");
  EXPECT_EQ(simple->Features().Bits(), 0x0009);
  EXPECT_EQ(simple->BlockSize(), 64);
}

TEST(RegistryWatchers, ChangesReachTheWatchersOfEveryAncestor) {
  TCryptographicLibrary parent(nullptr);
  TCryptographicLibrary child(nullptr);
  child.SetParentLibrary(&parent);
  const IntfPtr<TCountingWatcher> own(new TCountingWatcher);
  const IntfPtr<TCountingWatcher> above(new TCountingWatcher);
  child.RegisterWatcher(own.get());
  // The watcher list keeps duplicates, so this watcher is told twice per change.
  child.RegisterWatcher(own.get());
  parent.RegisterWatcher(above.get());

  // With 100, the child's watchers and its parent's watchers are told. With 1, only the child's
  // own watchers are told, and with 0 nobody is. The argument thus counts how many levels,
  // starting at this registry, receive the change.
  child.ProgIdsChanged(100);
  EXPECT_EQ(own->Count, 2);
  EXPECT_EQ(above->Count, 1);
  child.ProgIdsChanged(1);
  EXPECT_EQ(own->Count, 4);
  EXPECT_EQ(above->Count, 1);
  child.ProgIdsChanged(0);
  EXPECT_EQ(own->Count, 4);

  // Removes one of the two registrations: own goes from 4 to 5 on the next change, not to 6.
  child.DegisterWatcher(own.get());
  child.ProgIdsChanged(100);
  EXPECT_EQ(own->Count, 5);
  EXPECT_EQ(above->Count, 2);
}

TEST(RegistryCustomCipher, FoundByItsExactIdentifierOnly) {
  TCryptographicLibrary lib(nullptr);
  TCustomStreamCipher& custom = *lib.CustomCipher();
  // A registry's custom cipher starts with an empty ProgId, and an empty identifier never matches
  // it.
  EXPECT_EQ(custom.ProgId(), u"");
  EXPECT_EQ(lib.StreamCipherIntfc(u""), nullptr);

  custom.SetProgId(u"my.Custom");
  custom.SetDisplayName(u"Mine");
  custom.SetFeatures({afStar, afDoesNotNeedSalt});
  custom.SetSeedByteSize(12);
  const IntfPtr<IStreamCipher> found = lib.StreamCipherIntfc(u"my.Custom");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->ProgId(), u"my.Custom");
  EXPECT_EQ(found->DisplayName(), u"Mine");
  // The lookup hands back the custom cipher as configured; its reference fields are empty and its
  // key and bind calls return null.
  EXPECT_EQ(found->Features().Bits(), 0x2001);
  EXPECT_EQ(found->SeedByteSize(), 12);
  EXPECT_EQ(found->DefinitionURL(), u"");
  EXPECT_EQ(found->WikipediaReference(), u"");
  TMemoryStream store;
  EXPECT_EQ(found->LoadKeyFromStream(&store), nullptr);
  EXPECT_EQ(found->BindToSelection(nullptr), nullptr);

  // The custom cipher is matched only by exact case, and the ProgId view lists only the four stock
  // stream ciphers, without it.
  EXPECT_EQ(lib.StreamCipherIntfc(u"MY.CUSTOM"), nullptr);
  EXPECT_EQ(lib.StreamCiphers_ByProgId()->GetCount(), 4);
  EXPECT_EQ(lib.StreamCiphers_ByProgId()->IndexOf(u"my.Custom"), -1);

  // It comes before a registered stream cipher of the same identifier.
  const IntfPtr<IStreamCipher> same(new TNamedStreamCipher({u"my.Custom", u"Same", {}}));
  lib.RegisterStreamCipher(same.get());
  EXPECT_EQ(lib.StreamCipherIntfc(u"my.Custom").get(), found.get());
  // The custom cipher is checked first with an exact match. A registered cipher with the same
  // identifier can be reached only through another letter case.
  EXPECT_EQ(lib.StreamCipherIntfc(u"MY.custom").get(), same.get());

  custom.SetProgId(u"");
  EXPECT_EQ(lib.StreamCipherIntfc(u""), nullptr);
}

TEST(RegistryCustomCipher, SettingsTellWatchersOnlyWhenTheyChange) {
  TCryptographicLibrary lib(nullptr);
  const IntfPtr<TCountingWatcher> watcher(new TCountingWatcher);
  lib.RegisterWatcher(watcher.get());
  TCustomStreamCipher& custom = *lib.CustomCipher();
  // Each setter notifies only when the value really changes. "a" to "A" counts as a change, and
  // setting the same value again does not notify.
  const std::vector<std::function<void()>> changes = {
      [&] { custom.SetProgId(u"a"); },       [&] { custom.SetProgId(u"A"); },
      [&] { custom.SetDisplayName(u"a"); },  [&] { custom.SetDisplayName(u"A"); },
      [&] { custom.SetFeatures({afStar}); }, [&] { custom.SetSeedByteSize(5); },
  };
  int expected = 0;
  for (const auto& change : changes) {
    change();
    EXPECT_EQ(watcher->Count, ++expected);
    change();
    EXPECT_EQ(watcher->Count, expected);
  }
  custom.SetSeedByteSize(5);
  // An equal feature set built another way is not a change either.
  custom.SetFeatures(TAlgorithmicFeatureSet{afStar});
  EXPECT_EQ(watcher->Count, expected);
}

TEST(RegistryCustomCipher, EventsMakeKeysEncryptorsAndDecryptors) {
  TCryptographicLibrary lib(nullptr);
  lib.CustomCipher()->SetProgId(u"my.cipher");
  const IntfPtr<IStreamCipher> cipher = lib.StreamCipherIntfc(u"my.cipher");
  TMemoryStream stream;
  TSymetricKey key;
  // With no event handlers set, the custom cipher returns null from key generation and from both
  // starts.
  EXPECT_EQ(cipher->GenerateKey(&stream), nullptr);
  EXPECT_EQ(cipher->Start_Encrypt(&key, &stream), nullptr);
  EXPECT_EQ(cipher->Start_Decrypt(&key, &stream), nullptr);

  std::vector<const void*> seen;
  // Each handler receives the owning registry followed by the caller's own arguments. seen records
  // them so the forwarding can be checked pointer by pointer.
  lib.SetOnCustomCipherGenerateKey([&](TCryptographicLibrary* Lib, TStream* Seed) {
    seen = {Lib, Seed};
    return std::make_unique<TSymetricKey>();
  });
  lib.SetOnCustomCipherStart_Encrypt(
      [&](TCryptographicLibrary* Lib, TSymetricKey* Key, TStream* CipherText) {
        seen = {Lib, Key, CipherText};
        return IntfPtr<IStreamEncryptor>(new TBase64Encryptor(CipherText));
      });
  lib.SetOnCustomCipherStart_Decrypt(
      [&](TCryptographicLibrary* Lib, TSymetricKey* Key, TStream* PlainText) {
        seen = {Lib, Key, PlainText};
        return IntfPtr<IStreamDecryptor>(new TBase64Decryptor(PlainText));
      });
  EXPECT_NE(cipher->GenerateKey(&stream), nullptr);
  EXPECT_EQ(seen, (std::vector<const void*>{&lib, &stream}));
  EXPECT_NE(cipher->Start_Encrypt(&key, &stream), nullptr);
  EXPECT_EQ(seen, (std::vector<const void*>{&lib, &key, &stream}));
  EXPECT_NE(cipher->Start_Decrypt(&key, &stream), nullptr);
  EXPECT_EQ(seen, (std::vector<const void*>{&lib, &key, &stream}));
}

TEST(RegistryCustomCipher, OutlivingItsRegistryItAnswersAsAnEmptyOne) {
  IntfPtr<IStreamCipher> kept;
  {
    TCryptographicLibrary lib(nullptr);
    lib.CustomCipher()->SetProgId(u"my.cipher");
    lib.CustomCipher()->SetSeedByteSize(3);
    lib.SetOnCustomCipherGenerateKey(
        [](TCryptographicLibrary*, TStream*) { return std::make_unique<TSymetricKey>(); });
    kept = lib.StreamCipherIntfc(u"my.cipher");
    ASSERT_TRUE(kept);
  }
  TMemoryStream stream;
  // Once its registry is gone, the kept interface reports empty settings and no longer calls the
  // handler set earlier.
  EXPECT_EQ(kept->ProgId(), u"");
  EXPECT_EQ(kept->DisplayName(), u"");
  EXPECT_EQ(kept->SeedByteSize(), 0);
  EXPECT_EQ(kept->GenerateKey(&stream), nullptr);
  EXPECT_EQ(kept->Start_Encrypt(nullptr, &stream), nullptr);
}

TEST(RegistryTree, AParentFindsWhatItsDescendantsHoldAndItsOwnEntryWins) {
  registrytest::TThreeGenerations tree;
  TCryptographicLibrary& parent = tree.Root;
  TCryptographicLibrary& child = tree.Child;
  TCryptographicLibrary& grandchild = tree.Grandchild;
  EXPECT_EQ(grandchild.ParentLibrary(), &child);

  const IntfPtr<IBlockCipher> childOnly = NamedBlockCipher(u"test.child");
  child.RegisterBlockCipher(childOnly.get());
  const IntfPtr<IBlockChainingModel> deep(new TNamedChainMode({u"test.deep", u"Deep", {}}));
  grandchild.RegisterBlockChainingModel(deep.get());
  grandchild.CustomCipher()->SetProgId(u"test.custom");

  // A registry searches its descendants as well as itself, ignoring letter case, down to the
  // grandchild's chain modes and custom cipher.
  EXPECT_EQ(parent.BlockCipherIntfc(u"TEST.CHILD").get(), childOnly.get());
  EXPECT_EQ(parent.BlockChainingModelIntfc(u"test.deep").get(), deep.get());
  EXPECT_EQ(parent.StreamCipherIntfc(u"test.custom"), grandchild.StreamCipherIntfc(u"test.custom"));
  EXPECT_TRUE(parent.StreamCipherIntfc(u"test.custom"));
  // Lookups never go upward, so the grandchild cannot see its parent's entries.
  EXPECT_EQ(grandchild.BlockCipherIntfc(u"test.child"), nullptr);

  // Both hold "native.DES": the parent answers with its own.
  child.RegisterBlockCipher(NamedBlockCipher(u"native.DES", u"Child's DES").get());
  EXPECT_EQ(child.BlockCipherIntfc(u"native.DES")->DisplayName(), u"Child's DES");
  EXPECT_EQ(parent.BlockCipherIntfc(u"native.DES")->DisplayName(), u"DES");

  // Unlinking removes the child's whole branch from the root's lookups. The child still reaches
  // its own grandchild.
  child.SetParentLibrary(nullptr);
  EXPECT_EQ(parent.BlockCipherIntfc(u"test.child"), nullptr);
  EXPECT_EQ(child.BlockChainingModelIntfc(u"test.deep").get(), deep.get());
}

TEST(RegistryTree, JoiningAndLeavingTellTheParentsWatchers) {
  TCryptographicLibrary first(nullptr);
  TCryptographicLibrary second(nullptr);
  TCryptographicLibrary child(nullptr);
  const IntfPtr<TCountingWatcher> firstWatcher(new TCountingWatcher);
  const IntfPtr<TCountingWatcher> secondWatcher(new TCountingWatcher);
  first.RegisterWatcher(firstWatcher.get());
  second.RegisterWatcher(secondWatcher.get());

  child.SetParentLibrary(&first);
  // Setting the same parent again notifies nobody.
  child.SetParentLibrary(&first);
  EXPECT_EQ(firstWatcher->Count, 1);
  // Moving to another parent tells the watchers of both the old and the new parent; leaving tells
  // the old parent's watchers.
  child.SetParentLibrary(&second);
  EXPECT_EQ(firstWatcher->Count, 2);
  EXPECT_EQ(secondWatcher->Count, 1);
  EXPECT_EQ(first.BlockCipherIntfc(u"test.none"), nullptr);
  child.SetParentLibrary(nullptr);
  EXPECT_EQ(secondWatcher->Count, 2);
}

TEST(RegistryTree, RefusesCycles) {
  TCryptographicLibrary a(nullptr);
  TCryptographicLibrary b(nullptr);
  TCryptographicLibrary c(nullptr);
  // Linking to itself, to a descendant (c lies under b under a) or to a direct child is refused.
  ExpectMessage<Exception>([&] { a.SetParentLibrary(&a); }, kCircular);
  b.SetParentLibrary(&a);
  c.SetParentLibrary(&b);
  ExpectMessage<Exception>([&] { a.SetParentLibrary(&c); }, kCircular);
  ExpectMessage<Exception>([&] { a.SetParentLibrary(&b); }, kCircular);
  // A refused link changes nothing.
  EXPECT_EQ(a.ParentLibrary(), nullptr);
  EXPECT_EQ(c.ParentLibrary(), &b);
  c.RegisterBlockCipher(NamedBlockCipher(u"test.c").get());
  // The earlier links remain intact, so a still finds c's entry two levels down.
  EXPECT_TRUE(a.BlockCipherIntfc(u"test.c"));
}

TEST(RegistryTree, ElevenLevelsAndNoMore) {
  std::vector<std::unique_ptr<TCryptographicLibrary>> chain;
  for (int i = 0; i < 12; ++i) {
    chain.push_back(std::make_unique<TCryptographicLibrary>(nullptr));
  }
  // Links chain[0] through chain[10], eleven levels with chain[i] at level i + 1, and leaves
  // chain[11] unlinked.
  for (size_t i = 1; i <= 10; ++i) {
    chain[i]->SetParentLibrary(chain[i - 1].get());
  }
  chain[10]->RegisterBlockCipher(NamedBlockCipher(u"test.deepest").get());
  EXPECT_TRUE(chain[0]->BlockCipherIntfc(u"test.deepest"));

  // Putting chain[11] under level 11 would make a twelfth level.
  ExpectMessage<Exception>([&] { chain[11]->SetParentLibrary(chain[10].get()); }, kTooDeep);
  EXPECT_EQ(chain[11]->ParentLibrary(), nullptr);

  // A registry brings its own descendants: with one child it fits no lower than level 9.
  TCryptographicLibrary branch(nullptr);
  TCryptographicLibrary leaf(nullptr);
  leaf.SetParentLibrary(&branch);
  // Under chain[9], the branch would sit at level 11 and its leaf at level 12. Under chain[8],
  // they sit at levels 10 and 11, which fits.
  ExpectMessage<Exception>([&] { branch.SetParentLibrary(chain[9].get()); }, kTooDeep);
  branch.SetParentLibrary(chain[8].get());
  EXPECT_EQ(branch.ParentLibrary(), chain[8].get());

  // Too deep and circular at once: the depth is reported.
  ExpectMessage<Exception>([&] { chain[0]->SetParentLibrary(chain[10].get()); }, kTooDeep);
}

TEST(RegistryLifecycle, LookupsAnswerNilOnceDestructionBegins) {
  auto owned = std::make_unique<TCryptographicLibrary>(nullptr);
  TCryptographicLibrary* const lib = owned.get();
  lib->CustomCipher()->SetProgId(u"my.cipher");
  const IntfPtr<TCountingWatcher> watcher(new TCountingWatcher);
  lib->RegisterWatcher(watcher.get());
  std::vector<bool> found;
  // Runs the seven lookups on every notification, so found records what the registry answered at
  // the moment it notified.
  watcher->OnChange = [&] {
    found = {static_cast<bool>(lib->StreamCipherIntfc(u"my.cipher")),
             static_cast<bool>(lib->BlockCipherIntfc(u"native.AES-256")),
             static_cast<bool>(lib->BlockChainingModelIntfc(u"native.CBC")),
             static_cast<bool>(lib->HashIntfc(u"native.hash.SHA-1")),
             static_cast<bool>(lib->GetCipherChoices()),
             static_cast<bool>(lib->GetChainChoices()),
             static_cast<bool>(lib->GetHashChoices())};
  };
  lib->ProgIdsChanged(100);
  EXPECT_EQ(found, std::vector<bool>(7, true));
  // Destruction sends one more notification, making 2 in all, and by then every lookup and every
  // choice getter already answers empty.
  owned.reset();
  EXPECT_EQ(watcher->Count, 2);
  EXPECT_EQ(found, std::vector<bool>(7, false));
}

TEST(RegistryLifecycle, ADestroyedParentOrChildLeavesTheTree) {
  // Linked by free notification.
  auto parent = std::make_unique<TCryptographicLibrary>(nullptr);
  TCryptographicLibrary child(nullptr);
  child.SetParentLibrary(parent.get());
  parent.reset();
  // The child hears that the parent is freed and drops the link. The later notification therefore
  // does not reach the freed parent.
  EXPECT_EQ(child.ParentLibrary(), nullptr);
  child.ProgIdsChanged(100);

  auto grown = std::make_unique<TCryptographicLibrary>(nullptr);
  TCryptographicLibrary elder(nullptr);
  grown->SetParentLibrary(&elder);
  grown->RegisterBlockCipher(NamedBlockCipher(u"test.grown").get());
  grown.reset();
  // A destroyed child leaves its parent's lookups.
  EXPECT_EQ(elder.BlockCipherIntfc(u"test.grown"), nullptr);

  // Siblings of one owner hear through the owner, also when one is only removed from it.
  TComponent owner(nullptr);
  auto* up = new TCryptographicLibrary(&owner);
  auto* down = new TCryptographicLibrary(&owner);
  down->SetParentLibrary(up);
  down->RegisterBlockCipher(NamedBlockCipher(u"test.down").get());
  // Removing a component from the shared owner unlinks the pair, whether the child or the parent
  // is the one removed. Each removal is followed by reinsertion and relinking so the next step
  // starts linked.
  owner.RemoveComponent(down);
  EXPECT_EQ(down->ParentLibrary(), nullptr);
  EXPECT_EQ(up->BlockCipherIntfc(u"test.down"), nullptr);
  owner.InsertComponent(down);
  down->SetParentLibrary(up);
  owner.RemoveComponent(up);
  EXPECT_EQ(down->ParentLibrary(), nullptr);
  owner.InsertComponent(up);
  down->SetParentLibrary(up);
  delete up;
  EXPECT_EQ(down->ParentLibrary(), nullptr);

  // A parent that owns its child takes it along.
  auto* holder = new TCryptographicLibrary(nullptr);
  auto* held = new TCryptographicLibrary(holder);
  // The holder is both the owner and the parent of held; deleting it destroys held as well, and
  // the test expects this to finish normally.
  held->SetParentLibrary(holder);
  delete holder;
}

// Watches a registry the way a codec does: as a watcher, linked by free notification, and leaving
// the watcher list when it hears that the registry goes.
class TWatchingComponent final : public Implements<TComponent, ICryptographicLibraryWatcher> {
 public:
  using Implements::Implements;

  // Asks for free notification before registering as a watcher, so the registry's removal always
  // reaches Notification while this object is still on its list.
  void Watch(TCryptographicLibrary* Lib) {
    FLib = Lib;
    Lib->FreeNotification(this);
    Lib->RegisterWatcher(this);
  }
  void ProgIdsChanged() override { ++Changes; }
  TCryptographicLibrary* Lib() const { return FLib; }

  int Changes = 0;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override {
    Implements::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FLib) {
      // Clears FLib first, so Lib() is already null while the watcher leaves the registry's lists.
      TCryptographicLibrary* const lib = std::exchange(FLib, nullptr);
      lib->DegisterWatcher(this);
      lib->RemoveFreeNotification(this);
    }
  }

 private:
  TCryptographicLibrary* FLib = nullptr;
};

TEST(RegistryLifecycle, AWatchingComponentLeavesWhileTheRegistryIsStillWhole) {
  TComponent owner(nullptr);
  // Runs once with an unowned registry, and once with the registry and the watcher sharing an
  // owner.
  for (TComponent* registryOwner : {static_cast<TComponent*>(nullptr), &owner}) {
    TWatchingComponent watcher(registryOwner == nullptr ? nullptr : &owner);
    auto* lib = new TCryptographicLibrary(registryOwner);
    watcher.Watch(lib);
    delete lib;
    EXPECT_EQ(watcher.Lib(), nullptr);
    // Exactly one change is heard: the registry's destruction notice arrives before the removal
    // notification takes the watcher off the list.
    EXPECT_EQ(watcher.Changes, 1);
  }
}

TEST(RegistryFormFile, WritesTheParentAndTheCustomCipherAndReadsThemBack) {
  TComponent owner(nullptr);
  auto* root = new TCryptographicLibrary(&owner);
  root->SetName(u"Root");
  auto* source = new TCryptographicLibrary(&owner);
  source->SetName(u"Lib1");
  source->SetParentLibrary(root);
  TCustomStreamCipher& custom = *source->CustomCipher();
  custom.SetDisplayName(u"Mine");
  custom.SetProgId(u"my.cipher");
  custom.SetFeatures({afStar, afConverter});
  custom.SetSeedByteSize(16);
  // ParentLibrary is written by the parent's name. Custom cipher settings are written under
  // CustomCipher, and an empty DisplayName or ProgId is left out, as the plain registry shows;
  // Features and SeedByteSize are always written.
  const String text = WriteComponentText(*source);
  EXPECT_EQ(text,
            u"object Lib1: TCryptographicLibrary\n"
            u"  ParentLibrary = Root\n"
            u"  CustomCipher.DisplayName = 'Mine'\n"
            u"  CustomCipher.ProgId = 'my.cipher'\n"
            u"  CustomCipher.Features = [afStar, afConverter]\n"
            u"  CustomCipher.SeedByteSize = 16\n"
            u"end\n");

  // Deleting the source frees the name "Lib1" in the owner, so the target can take it when
  // reading.
  delete source;
  auto* target = new TCryptographicLibrary(&owner);
  ReadComponentText(text, *target);
  EXPECT_EQ(target->Name(), u"Lib1");
  // Reading resolves "Root" among the owner's components.
  EXPECT_EQ(target->ParentLibrary(), root);
  EXPECT_EQ(target->CustomCipher()->DisplayName(), u"Mine");
  EXPECT_EQ(target->CustomCipher()->Features().Bits(), 0x0401);
  EXPECT_EQ(target->CustomCipher()->SeedByteSize(), 16);
  // The root sees the target's custom cipher through the tree and reports its display name.
  EXPECT_EQ(root->StreamCipherDisplayNames(u"my.cipher"), u"Mine");

  TCryptographicLibrary plain(nullptr);
  EXPECT_EQ(WriteComponentText(plain),
            u"object TCryptographicLibrary\n"
            u"  CustomCipher.Features = []\n"
            u"  CustomCipher.SeedByteSize = 0\n"
            u"end\n");
}

TEST(RegistryFormFile, AParentWithoutANameIsNotStoredAndTheRestReadsBack) {
  TComponent owner(nullptr);
  auto* parent = new TCryptographicLibrary(&owner);
  auto* source = new TCryptographicLibrary(&owner);
  source->SetName(u"Lib1");
  source->SetParentLibrary(parent);
  source->CustomCipher()->SetProgId(u"my.cipher");
  const String text = WriteComponentText(*source);
  EXPECT_EQ(text,
            u"object Lib1: TCryptographicLibrary\n"
            u"  CustomCipher.ProgId = 'my.cipher'\n"
            u"  CustomCipher.Features = []\n"
            u"  CustomCipher.SeedByteSize = 0\n"
            u"end\n");

  // The name is the source's, which its owner holds once.
  delete source;
  auto* target = new TCryptographicLibrary(&owner);
  ReadComponentText(text, *target);
  EXPECT_EQ(target->Name(), u"Lib1");
  EXPECT_EQ(target->ParentLibrary(), nullptr);
  EXPECT_EQ(target->CustomCipher()->ProgId(), u"my.cipher");
}

TEST(RegistryFormFile, RefusesValuesItCannotTake) {
  TComponent owner(nullptr);
  (new TComponent(&owner))->SetName(u"Plain");
  auto* lib = new TCryptographicLibrary(&owner);
  // Rejected in turn: an unknown set member, a set written as a number, a ProgId written as a
  // number, a SeedByteSize of 2^32, which does not fit 32 bits, a ParentLibrary naming a component
  // that is not a registry, and a ParentLibrary written as a string.
  for (const char16_t* line :
       {u"CustomCipher.Features = [afStar, afNothing]", u"CustomCipher.Features = 3",
        u"CustomCipher.ProgId = 5", u"CustomCipher.SeedByteSize = 4294967296",
        u"ParentLibrary = Plain", u"ParentLibrary = 'Plain'"}) {
    ExpectMessage<EReadError>(
        [&] {
          ReadComponentText(u"object TCryptographicLibrary\n  " + String(line) + u"\nend\n", *lib);
        },
        u"Invalid property value");
  }
  // None of the refused lines leaves a parent set.
  EXPECT_EQ(lib->ParentLibrary(), nullptr);
}

}  // namespace
