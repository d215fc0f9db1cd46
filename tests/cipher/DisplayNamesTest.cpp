// The names people see: the three display-name rules, the raw names looked up by identifier, and
// the choices of ciphers, chaining modes and hashes across a tree of registries.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "RegistryTestSupport.h"
#include "cipher/ciphers/uVessa_AES.h"
#include "cipher/ciphers/uVessa_CBC.h"
#include "cipher/ciphers/uVessa_ECB.h"
#include "cipher/cryptography/uVessa_CipherChoice.h"
#include "cipher/cryptography/uVessa_CryptographicLibrary.h"
#include "cipher/cryptography/uVessa_RSA.h"
#include "cipher/cryptography/uVessa_SimpleBlockCipher.h"
#include "cipher/cryptography/uVessa_XXTEA.h"
#include "cipher/hashes/uVessa_SHA1.h"
#include "platform/rtl/Exceptions.h"

namespace {

using registrytest::TNamedChainMode;
using registrytest::TNamedHash;
using registrytest::TNamedStreamCipher;

// Adapter names with the star feature, so the unbracketed name is "Adapter *" and the bracketed
// one gains " *" inside the brackets.
const registrytest::TNames kAdapter = {u"test.adapter", u"Adapter", {afBlockAdapter, afStar}};

// Bound is handed to the test stream cipher as the block cipher it binds; nullptr binds nothing,
// which is what lets the cases below tell a bound adapter from an unbound one.
IntfPtr<IStreamCipher> Stream(const registrytest::TNames& Names, IBlockCipher* Bound = nullptr) {
  return IntfPtr<IStreamCipher>(new TNamedStreamCipher(Names, Bound));
}

// Every cipher made here shares the identifier "test.block", so these ciphers serve name
// formatting only and are never registered.
IntfPtr<IBlockCipher> Block(const String& DisplayName, TAlgorithmicFeatureSet Features,
                            int32_t BlockSizeInBytes) {
  return IntfPtr<IBlockCipher>(
      new TSimpleBlockCipher(u"test.block", DisplayName, Features, BlockSizeInBytes));
}

// Three display-name rules are shown here. A stream cipher with the block-adapter feature, given a
// block cipher, is bracketed and named after the block cipher it binds, or after itself if it
// binds none. %d becomes the block size in bits (16 bytes → 128) and stays literal at size 0. The
// star feature appends " *", and afNotImplementedYet appends " (not implemented yet!)" in place of
// the star.
TEST(CipherDisplayName, FollowsItsRules) {
  const IntfPtr<IBlockCipher> aes256(new TAES(256));
  const IntfPtr<IBlockCipher> aes128(new TAES(128));
  const IntfPtr<IBlockCipher> notYet = Block(u"Blk-%d", {afNotImplementedYet}, 16);
  const IntfPtr<IBlockCipher> sizeless = Block(u"Zero-%d", {afStar}, 0);
  // SCipher owns its stream cipher, while BCipher borrows from the IntfPtr locals above, which
  // outlive the loop.
  struct TCase {
    IntfPtr<IStreamCipher> SCipher;
    IBlockCipher* BCipher;
    const char16_t* Expected;
  };
  // A null stream cipher gives an empty name even with a block cipher. A non-adapter stream keeps
  // "%d" unfilled whatever block cipher is passed. An empty base name stays empty despite its
  // features.
  const TCase cases[] = {
      {nullptr, aes256.get(), u""},
      {Stream(kAdapter, aes256.get()), aes256.get(), u"[AES-256 *]"},
      {Stream(kAdapter, aes128.get()), aes128.get(), u"[AES-128]"},
      {Stream(kAdapter), nullptr, u"Adapter *"},
      {Stream(kAdapter), aes256.get(), u"[Adapter *]"},
      {Stream(kAdapter, notYet.get()), notYet.get(), u"[Blk-128 (not implemented yet!)]"},
      {Stream(kAdapter, sizeless.get()), sizeless.get(), u"[Zero-%d *]"},
      {Stream({u"test.plain", u"Plain-%d", {afStar}}), aes256.get(), u"Plain-%d *"},
      {Stream({u"test.empty", u"", {afStar, afNotImplementedYet}}), nullptr, u""},
      {IntfPtr<IStreamCipher>(new TXXTEA_LargeBlock), nullptr,
       u"XXTEA (large block; little-endien)"},
      {IntfPtr<IStreamCipher>(new TRSA_Engine), nullptr, u"RSA public key encryption system *"},
  };
  // ComputeCipherDisplayName is static, so no registry is involved; the name depends only on the
  // two arguments.
  for (const TCase& c : cases) {
    EXPECT_EQ(TCryptographicLibrary::ComputeCipherDisplayName(c.SCipher.get(), c.BCipher),
              c.Expected);
  }
}

// The block cipher's name is used as a format string. Here "%s" is met by the integer block size
// and raises EConvertError rather than yielding a name.
TEST(CipherDisplayName, AFormatSpecifierAnIntegerCannotFillRaises) {
  const IntfPtr<IBlockCipher> odd = Block(u"%s-%d", {}, 16);
  EXPECT_THROW(
      TCryptographicLibrary::ComputeCipherDisplayName(Stream(kAdapter, odd.get()).get(), odd.get()),
      EConvertError);
}

// Chain modes take the same marks as ciphers and never fill %d. A mode with both star and
// not-implemented-yet shows both, star first. Hashes fill %d with their size even when it is 0
// ("Z-0"), unlike a sizeless cipher. A null descriptor gives "".
TEST(ChainAndHashDisplayNames, MarksAndSizes) {
  const IntfPtr<IBlockChainingModel> cbc(new TCBC);
  const IntfPtr<IBlockChainingModel> ecb(new TECB);
  const IntfPtr<IBlockChainingModel> slow(
      new TNamedChainMode({u"test.slow", u"Slow-%d", {afNotImplementedYet, afStar}}));
  EXPECT_EQ(TCryptographicLibrary::ComputeChainDisplayName(cbc.get()), u"CBC *");
  EXPECT_EQ(TCryptographicLibrary::ComputeChainDisplayName(ecb.get()), u"ECB (with block padding)");
  EXPECT_EQ(TCryptographicLibrary::ComputeChainDisplayName(slow.get()),
            u"Slow-%d * (not implemented yet!)");
  EXPECT_EQ(TCryptographicLibrary::ComputeChainDisplayName(nullptr), u"");

  const IntfPtr<IHashDsc> sha1(new TSHA1);
  const IntfPtr<IHashDsc> sized(new TNamedHash({u"test.h", u"H-%d", {afStar}}, 512));
  const IntfPtr<IHashDsc> zero(new TNamedHash({u"test.z", u"Z-%d", {}}, 0));
  EXPECT_EQ(TCryptographicLibrary::ComputeHashDisplayName(sha1.get()), u"SHA-1");
  EXPECT_EQ(TCryptographicLibrary::ComputeHashDisplayName(sized.get()), u"H-512 *");
  EXPECT_EQ(TCryptographicLibrary::ComputeHashDisplayName(zero.get()), u"Z-0");
  EXPECT_EQ(TCryptographicLibrary::ComputeHashDisplayName(nullptr), u"");
}

// The raw names keep their format specifiers ("AES-%d" for AES-192), and identifiers match
// regardless of case. An unknown identifier yields "". The root's lookup also reaches the custom
// cipher and algorithms registered in a descendant library.
TEST(RawDisplayNames, AsTheLookupFindsThem) {
  TCryptographicLibrary lib(nullptr);
  TCryptographicLibrary child(nullptr);
  // The child is linked to lib, so registrations on the child become visible to lookups made on
  // lib.
  child.SetParentLibrary(&lib);
  EXPECT_EQ(lib.BlockCipherDisplayNames(u"native.AES-192"), u"AES-%d");
  EXPECT_EQ(lib.BlockCipherDisplayNames(u"native.AES-999"), u"");
  EXPECT_EQ(lib.ChainModesDisplayNames(u"NATIVE.CFB-8BIT"), u"CFB 8-bit");
  EXPECT_EQ(lib.HashDisplayNames(u"native.hash.SHA-512/224"), u"SHA-512/224");
  EXPECT_EQ(lib.StreamCipherDisplayNames(u"native.XXTEA.Large.Littleend"),
            u"XXTEA (large block; little-endien)");
  lib.CustomCipher()->SetProgId(u"my.cipher");
  lib.CustomCipher()->SetDisplayName(u"Mine-%d");
  EXPECT_EQ(lib.StreamCipherDisplayNames(u"my.cipher"), u"Mine-%d");
  const IntfPtr<IHashDsc> childHash(new TNamedHash({u"test.hash", u"Child hash", {}}, 512));
  child.RegisterHash(childHash.get());
  EXPECT_EQ(lib.HashDisplayNames(u"test.hash"), u"Child hash");
}

// This assumes every list entry supports ICryptoGraphicAlgorithm; the Query result is dereferenced
// unchecked.
std::vector<String> Ids(IInterfaceList& List) {
  std::vector<String> ids;
  for (int32_t i = 0; i < List.Count(); ++i) {
    ids.push_back(Query<ICryptoGraphicAlgorithm>(List.Get(i))->ProgId());
  }
  return ids;
}

// These fields mirror the four out-parameters of GetChoiceParams. A default instance is the
// all-empty result expected from a choice built with nothing.
struct TChoiceParams {
  String CipherDisplayName;
  bool isBlockCipher = false;
  String StreamCipherId;
  String BlockCipherId;

  friend bool operator==(const TChoiceParams&, const TChoiceParams&) = default;
};

std::vector<TChoiceParams> Params(IInterfaceList& List) {
  std::vector<TChoiceParams> params;
  for (int32_t i = 0; i < List.Count(); ++i) {
    TChoiceParams p;
    Query<ICipherChoice>(List.Get(i))
        ->GetChoiceParams(p.CipherDisplayName, p.isBlockCipher, p.StreamCipherId, p.BlockCipherId);
    params.push_back(p);
  }
  return params;
}

// Only the display names are kept, so the test can compare what a user would see in order.
std::vector<String> Names(IInterfaceList& List) {
  std::vector<String> names;
  for (const TChoiceParams& p : Params(List)) {
    names.push_back(p.CipherDisplayName);
  }
  return names;
}

// The seven stock chain modes and eight stock hashes come back in a fixed registration order, each
// as its identifier.
TEST(ChainAndHashChoices, StockListsInOrder) {
  TCryptographicLibrary lib(nullptr);
  EXPECT_EQ(Ids(*lib.GetChainChoices()),
            (std::vector<String>{u"native.ECB", u"native.CBC", u"native.CFB", u"native.OFB",
                                 u"native.CTR", u"native.CFB-8bit", u"native.PCBC"}));
  EXPECT_EQ(Ids(*lib.GetHashChoices()),
            (std::vector<String>{u"native.hash.SHA-1", u"native.hash.SHA-224",
                                 u"native.hash.SHA-256", u"native.hash.SHA-384",
                                 u"native.hash.SHA-512", u"native.hash.SHA-512/224",
                                 u"native.hash.SHA-512/256", u"native.hash.MD5"}));
  const IntfPtr<IInterfaceList> chains = lib.GetChainChoices();
  EXPECT_TRUE(Supports<IBlockChainingModel>(chains->Get(0).get()));
  // Each call builds a fresh list, so holding one list does not pin or share later results.
  EXPECT_NE(lib.GetChainChoices().get(), chains.get());
}

// The nine chain modes are seven stock ones, then the child's mode, then the grandchild's.
// "NATIVE.cbc" is dropped as a duplicate identifier, "cbc" as a duplicate name ignoring case, and
// the run-time-only mode is excluded.
TEST(ChainAndHashChoices, DescendantsAfterTheirAncestorsEachIdentifierAndNameOnce) {
  registrytest::TThreeGenerations tree;
  TCryptographicLibrary& lib = tree.Root;
  TCryptographicLibrary& child = tree.Child;
  TCryptographicLibrary& grandchild = tree.Grandchild;
  const auto chain = [](const char16_t* Id, const char16_t* Name,
                        TAlgorithmicFeatureSet Features = {}) {
    return IntfPtr<IBlockChainingModel>(new TNamedChainMode({Id, Name, Features}));
  };
  const auto childMode = chain(u"test.child", u"Child mode");
  const auto grandMode = chain(u"test.grand", u"Grand mode");
  const auto sameId = chain(u"NATIVE.cbc", u"Another CBC");
  const auto sameName = chain(u"test.cbc", u"cbc");
  const auto runTimeOnly = chain(u"test.rt", u"Run time", {afForRunTimeOnly});
  child.RegisterBlockChainingModel(childMode.get());
  child.RegisterBlockChainingModel(runTimeOnly.get());
  grandchild.RegisterBlockChainingModel(sameId.get());
  grandchild.RegisterBlockChainingModel(sameName.get());
  grandchild.RegisterBlockChainingModel(grandMode.get());
  const std::vector<String> ids = Ids(*lib.GetChainChoices());
  ASSERT_EQ(ids.size(), 9u);
  EXPECT_EQ(ids[7], u"test.child");
  EXPECT_EQ(ids[8], u"test.grand");
  // A list asked of the child also begins with the stock modes.
  EXPECT_EQ(Ids(*child.GetChainChoices()).front(), u"native.ECB");

  const IntfPtr<IHashDsc> twin(new TNamedHash({u"test.twin", u"SHA-1", {}}, 512));
  grandchild.RegisterHash(twin.get());
  // A hash named "SHA-1" duplicates a stock name, so the root's hash list stays at eight.
  EXPECT_EQ(Ids(*lib.GetHashChoices()).size(), 8u);
}

// Block ciphers come first, each wrapped through the native.StreamToBlock adapter and bracketed.
// The stream ciphers follow with an empty block identifier.
TEST(CipherChoices, StockRegistryElevenInOrder) {
  TCryptographicLibrary lib(nullptr);
  const IntfPtr<IInterfaceList> choices = lib.GetCipherChoices();
  EXPECT_EQ(Names(*choices),
            (std::vector<String>{
                u"[AES-128]", u"[AES-192]", u"[AES-256 *]", u"[DES]", u"[3DES (Keying option 2)]",
                u"[3DES (Keying option 1)]", u"[Blowfish]", u"[Twofish]", u"Base64",
                u"RSA public key encryption system *", u"XXTEA (large block; little-endien)"}));
  const std::vector<TChoiceParams> params = Params(*choices);
  const char16_t* const blockIds[] = {u"native.AES-128",  u"native.AES-192", u"native.AES-256",
                                      u"native.DES",      u"native.3DES.2",  u"native.3DES.1",
                                      u"native.Blowfish", u"native.Twofish"};
  for (size_t i = 0; i < std::size(blockIds); ++i) {
    EXPECT_TRUE(params[i].isBlockCipher);
    EXPECT_EQ(params[i].StreamCipherId, u"native.StreamToBlock");
    EXPECT_EQ(params[i].BlockCipherId, blockIds[i]);
  }
  // Index 9 is the first stream cipher after the eight block ciphers and Base64.
  EXPECT_EQ(params[9],
            (TChoiceParams{u"RSA public key encryption system *", false, u"native.RSA", u""}));
  EXPECT_NE(lib.GetCipherChoices().get(), choices.get());
}

// The custom cipher leads as "Mine *". The registered "my.cipher" duplicates its identifier, and
// "base64" duplicates Base64's name, so both are left out. A grandchild's block cipher follows the
// stock blocks as "[Grand-64]" (8 bytes), and its stream cipher comes last.
TEST(CipherChoices, CustomFirstDescendantsIncludedEachNameOnce) {
  registrytest::TThreeGenerations tree;
  TCryptographicLibrary& lib = tree.Root;
  lib.CustomCipher()->SetProgId(u"my.cipher");
  lib.CustomCipher()->SetDisplayName(u"Mine");
  lib.CustomCipher()->SetFeatures({afStar});
  const auto registered = Stream({u"my.cipher", u"Registered", {}});
  const auto runTimeOnly = Stream({u"test.rt", u"Run time", {afForRunTimeOnly}});
  const auto twinName = Stream({u"test.twin", u"base64", {}});
  const auto grandStream = Stream({u"test.grandstream", u"Grand stream", {}});
  lib.RegisterStreamCipher(registered.get());
  lib.RegisterStreamCipher(runTimeOnly.get());
  tree.Child.RegisterStreamCipher(twinName.get());
  tree.Grandchild.RegisterStreamCipher(grandStream.get());
  const IntfPtr<IBlockCipher> grandBlock(new TSimpleBlockCipher(u"test.grand", u"Grand-%d", {}, 8));
  tree.Grandchild.RegisterBlockCipher(grandBlock.get());

  const IntfPtr<IInterfaceList> choices = lib.GetCipherChoices();
  EXPECT_EQ(Names(*choices),
            (std::vector<String>{u"Mine *", u"[AES-128]", u"[AES-192]", u"[AES-256 *]", u"[DES]",
                                 u"[3DES (Keying option 2)]", u"[3DES (Keying option 1)]",
                                 u"[Blowfish]", u"[Twofish]", u"[Grand-64]", u"Base64",
                                 u"RSA public key encryption system *",
                                 u"XXTEA (large block; little-endien)", u"Grand stream"}));
  const std::vector<TChoiceParams> params = Params(*choices);
  EXPECT_EQ(params[0], (TChoiceParams{u"Mine *", false, u"my.cipher", u""}));
  EXPECT_EQ(params[9],
            (TChoiceParams{u"[Grand-64]", true, u"native.StreamToBlock", u"test.grand"}));

  // A choice selects its block cipher and no chaining mode.
  const auto selector = Query<IBlockCipherSelector>(choices->Get(9));
  ASSERT_TRUE(selector);
  // The selector hands back the very block cipher registered on the grandchild.
  EXPECT_EQ(selector->GetBlockCipher().get(), grandBlock.get());
  EXPECT_EQ(selector->GetChainMode(), nullptr);
}

// Without a block cipher the choice keeps the stream cipher as its parameter and its raw name with
// "%d" unfilled. With neither cipher every parameter comes back empty.
TEST(CipherChoices, AStreamCipherThatBindsToNothingKeepsItself) {
  const auto alone = Stream({u"test.alone", u"Alone-%d", {}});
  const IntfPtr<TCipherChoice> choice = TCipherChoice::Create(nullptr, alone.get());
  EXPECT_EQ(choice->ParamStreamCipher(), alone.get());
  EXPECT_EQ(choice->DisplayName(), u"Alone-%d");
  const IntfPtr<TCipherChoice> empty = TCipherChoice::Create(nullptr, nullptr);
  TChoiceParams p;
  empty->GetChoiceParams(p.CipherDisplayName, p.isBlockCipher, p.StreamCipherId, p.BlockCipherId);
  EXPECT_EQ(p, TChoiceParams{});
}

}  // namespace
