// The registry's 27 stock algorithms: class, identifier, display name, features and chain traits
// of every entry, in list order, as the views show them and the lookups find them.
#include <gtest/gtest.h>

#include <typeinfo>
#include <utility>
#include <vector>

#include "RegistryTestSupport.h"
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
#include "cipher/cryptography/uVessa_CryptographicLibrary.h"
#include "cipher/cryptography/uVessa_RSA.h"
#include "cipher/cryptography/uVessa_StreamToBlock.h"
#include "cipher/cryptography/uVessa_XXTEA.h"
#include "cipher/hashes/uVessa_MD5.h"
#include "cipher/hashes/uVessa_SHA1.h"
#include "cipher/hashes/uVessa_SHA2.h"

namespace {

// Selects which of the library's four registries an entry belongs to; Find and Views switch on it
// to pick the matching lookup and the matching pair of views.
enum class TList { Stream, Block, Hash, Chain };

// One expected registry entry: the list it sits in, its position in that list's two views, the
// dynamic class the lookup must yield, and the identifier, display name and feature bits the found
// algorithm must report.
struct TStockEntry {
  TList List;
  int32_t Index;
  // Compared with the typeid of the found object's most-derived class, so a subclass of the
  // expected class would not match.
  const std::type_info& Class;
  const char16_t* ProgId;
  const char16_t* DisplayName;
  // Checked against Features().Bits() as one whole value.
  uint16_t Features;
  // The chain traits of a chaining mode, the key size of an AES cipher, the digest size of a
  // SHA-2 member; -1 where there is none.
  int32_t Detail;
};

// Rows are grouped by list, and Index counts from 0 within each list; the test reads both views at
// that Index, so the registry order must match this table. The three TAES rows share a class and
// differ only in Detail (128, 192, 256), and the six TSHA2 rows likewise by digest size; all three
// AES rows expect the unformatted display name "AES-%d".
const TStockEntry kStock[] = {
    {TList::Stream, 0, typeid(TStreamToBlock_Adapter), u"native.StreamToBlock", u"Block mode",
     0x2881, -1},
    {TList::Stream, 1, typeid(TBase64Converter), u"native.base64", u"Base64", 0x0480, -1},
    {TList::Stream, 2, typeid(TRSA_Engine), u"native.RSA", u"RSA public key encryption system",
     0x6081, -1},
    {TList::Stream, 3, typeid(TXXTEA_LargeBlock), u"native.XXTEA.Large.Littleend",
     u"XXTEA (large block; little-endien)", 0x2082, -1},
    {TList::Block, 0, typeid(TAES), u"native.AES-128", u"AES-%d", 0x1080, 128},
    {TList::Block, 1, typeid(TAES), u"native.AES-192", u"AES-%d", 0x1080, 192},
    {TList::Block, 2, typeid(TAES), u"native.AES-256", u"AES-%d", 0x1081, 256},
    {TList::Block, 3, typeid(TDES), u"native.DES", u"DES", 0x0082, -1},
    {TList::Block, 4, typeid(T3DES), u"native.3DES.2", u"3DES (Keying option 2)", 0x0080, -1},
    {TList::Block, 5, typeid(T3DES_KO1), u"native.3DES.1", u"3DES (Keying option 1)", 0x0080, -1},
    {TList::Block, 6, typeid(TBlowFish), u"native.Blowfish", u"Blowfish", 0x0080, -1},
    {TList::Block, 7, typeid(TTwoFish), u"native.Twofish", u"Twofish", 0x0080, -1},
    {TList::Hash, 0, typeid(TSHA1), u"native.hash.SHA-1", u"SHA-1", 0x0082, -1},
    {TList::Hash, 1, typeid(TSHA2), u"native.hash.SHA-224", u"SHA-224", 0x0080, 224},
    {TList::Hash, 2, typeid(TSHA2), u"native.hash.SHA-256", u"SHA-256", 0x0080, 256},
    {TList::Hash, 3, typeid(TSHA2), u"native.hash.SHA-384", u"SHA-384", 0x0080, 384},
    {TList::Hash, 4, typeid(TSHA2), u"native.hash.SHA-512", u"SHA-512", 0x0080, 512},
    {TList::Hash, 5, typeid(TSHA2), u"native.hash.SHA-512/224", u"SHA-512/224", 0x0081, 224},
    {TList::Hash, 6, typeid(TSHA2), u"native.hash.SHA-512/256", u"SHA-512/256", 0x0081, 256},
    {TList::Hash, 7, typeid(TMD5), u"native.hash.MD5", u"MD5", 0x0082, -1},
    {TList::Chain, 0, typeid(TECB), u"native.ECB", u"ECB (with block padding)", 0x0082, 1},
    {TList::Chain, 1, typeid(TCBC), u"native.CBC", u"CBC", 0x0081, 0},
    {TList::Chain, 2, typeid(TCFB_Block), u"native.CFB", u"CFB", 0x0080, 2},
    {TList::Chain, 3, typeid(TOFB), u"native.OFB", u"OFB", 0x0082, 6},
    {TList::Chain, 4, typeid(TCTR), u"native.CTR", u"CTR", 0x0080, 6},
    {TList::Chain, 5, typeid(TCFB_8Bit), u"native.CFB-8bit", u"CFB 8-bit", 0x0080, 10},
    {TList::Chain, 6, typeid(TPCBC), u"native.PCBC", u"PCBC", 0x0082, 0},
};

// What the lookup of the entry's identifier finds, and the entry's detail.
struct TFound {
  // Empty when the lookup found nothing; the test asserts on it before any dereference.
  IntfPtr<ICryptoGraphicAlgorithm> Algorithm;
  int32_t Detail = -1;
};

// Looks the entry's ProgId up in the registry of its list. Detail comes from the found object, but
// which detail to read is chosen from the table's Class: key size for TAES rows, digest size for
// TSHA2 rows, chain trait bits for every chaining mode, and -1 otherwise.
TFound Find(TCryptographicLibrary& Lib, const TStockEntry& Entry) {
  switch (Entry.List) {
    case TList::Stream:
      // The one-element brace initializer leaves Detail at its default of -1.
      return {Lib.StreamCipherIntfc(Entry.ProgId)};
    case TList::Block: {
      const auto cipher = Lib.BlockCipherIntfc(Entry.ProgId);
      // The null check comes first, so a failed lookup returns {null, -1} and the test's
      // ASSERT_TRUE reports it instead of KeySize being called on null.
      return {cipher, cipher && Entry.Class == typeid(TAES) ? cipher->KeySize() : -1};
    }
    case TList::Hash: {
      const auto hash = Lib.HashIntfc(Entry.ProgId);
      return {hash, hash && Entry.Class == typeid(TSHA2) ? hash->DigestSize() : -1};
    }
    case TList::Chain: {
      const auto mode = Lib.BlockChainingModelIntfc(Entry.ProgId);
      return {mode, mode ? mode->ChainTraits().Bits() : -1};
    }
  }
  // Reached only for a value outside the four enumerators; the empty result then fails the test's
  // ASSERT_TRUE.
  return {};
}

// The list's identifier view and display-name view.
std::pair<TStrings*, TStrings*> Views(TCryptographicLibrary& Lib, TList List) {
  // Both views are read at the same Index in the test, so for each list the identifier view and
  // the display-name view must list the algorithms in the same order.
  switch (List) {
    case TList::Stream:
      return {Lib.StreamCiphers_ByProgId(), Lib.StreamCiphers_ByDisplayName()};
    case TList::Block:
      return {Lib.BlockCiphers_ByProgId(), Lib.BlockCiphers_ByDisplayName()};
    case TList::Hash:
      return {Lib.Hashs_ByProgId(), Lib.Hashs_ByDisplayName()};
    case TList::Chain:
      return {Lib.ChainModes_ByProgId(), Lib.ChainModes_ByDisplayName()};
  }
  return {};
}

// One library, built with a null owner, serves all 27 rows; SCOPED_TRACE tags any failure with the
// row's ProgId, so a failing row can be found even though the loop runs on past it after an
// EXPECT.
TEST(StockAlgorithms, EveryEntryInListOrder) {
  TCryptographicLibrary lib(nullptr);
  for (const TStockEntry& entry : kStock) {
    SCOPED_TRACE(ToUtf8(entry.ProgId));
    const auto [ids, names] = Views(lib, entry.List);
    EXPECT_EQ(ids->Get(entry.Index), entry.ProgId);
    EXPECT_EQ(names->Get(entry.Index), entry.DisplayName);
    const TFound found = Find(lib, entry);
    ASSERT_TRUE(found.Algorithm);
    // dynamic_cast to TObject reaches the most-derived object behind the interface, so typeid
    // names the concrete class, for example TCFB_Block for "native.CFB".
    EXPECT_EQ(typeid(*dynamic_cast<TObject*>(found.Algorithm.get())), entry.Class);
    EXPECT_EQ(found.Algorithm->ProgId(), entry.ProgId);
    EXPECT_EQ(found.Algorithm->DisplayName(), entry.DisplayName);
    EXPECT_EQ(found.Algorithm->Features().Bits(), entry.Features);
    EXPECT_EQ(found.Detail, entry.Detail);
  }
}

// The stream list is compared in full and in order, while the other three lists are checked by
// count only; 8, 8 and 7 match the Block, Hash and Chain rows of kStock.
TEST(StockAlgorithms, ListSizesAndTheUnboundAdapter) {
  TCryptographicLibrary lib(nullptr);
  EXPECT_EQ(registrytest::Lines(*lib.StreamCiphers_ByProgId()),
            (std::vector<String>{u"native.StreamToBlock", u"native.base64", u"native.RSA",
                                 u"native.XXTEA.Large.Littleend"}));
  EXPECT_EQ(lib.BlockCiphers_ByProgId()->GetCount(), 8);
  EXPECT_EQ(lib.Hashs_ByProgId()->GetCount(), 8);
  EXPECT_EQ(lib.ChainModes_ByProgId()->GetCount(), 7);

  // The adapter taken from the registry is unbound, so it has no seed size (-1), and
  // ComputeCipherDisplayName, given no chaining mode, yields "Block mode *".
  const IntfPtr<IStreamCipher> adapter = lib.StreamCipherIntfc(u"native.StreamToBlock");
  ASSERT_TRUE(adapter);
  EXPECT_EQ(adapter->SeedByteSize(), -1);
  EXPECT_EQ(TCryptographicLibrary::ComputeCipherDisplayName(adapter.get(), nullptr),
            u"Block mode *");
}

}  // namespace
