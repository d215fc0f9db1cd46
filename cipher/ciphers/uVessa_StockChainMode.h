#pragma once
// The common parts of the stock chaining modes: descriptors whose answers are constants, links
// that hand out an output block for the encryptor to XOR with the data, links with a scratch
// block.
#include <memory>

#include "cipher/cryptography/uVessa_BlockCipher.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Strings.h"

// The constant answers of one chaining mode.
struct TChainModeFacts {
  const char16_t* DisplayName;
  const char16_t* ProgId;
  TAlgorithmicFeatureSet Features;
  // The section of NIST SP 800-38A that defines the mode; nil when it defines none.
  const char16_t* SP800_38A_Section;
  const char16_t* WikipediaReference;
  TChainModeTraits Traits;
};

// Writes Source's content at the start of Dest, which grows if shorter and otherwise keeps its
// size, as a block codec writes its output block.
void WriteAtStart(TMemoryStream& Source, TMemoryStream& Dest);

class TStockChainMode : public Implements<TInterfacedObject, IBlockChainingModel> {
 public:
  String DisplayName() override;
  String ProgId() override;
  TAlgorithmicFeatureSet Features() override;
  // The address of NIST SP 800-38A, then "|section " and the section; empty when none.
  String DefinitionURL() override;
  String WikipediaReference() override;
  TChainModeTraits ChainTraits() override;

 protected:
  explicit TStockChainMode(const TChainModeFacts& Facts) : FFacts(Facts) {}

 private:
  const TChainModeFacts& FFacts;
};

// A mode whose links are of one kind in both directions.
template <class TLink>
class TSameLinkChainMode : public TStockChainMode {
 public:
  std::unique_ptr<TBlockChainLink> Start_Encrypt(TSymetricKey* Key, TMemoryStream* IV,
                                                 IBlockCodec* Codec) override {
    return std::make_unique<TLink>(Key, IV, Codec);
  }
  std::unique_ptr<TBlockChainLink> Start_Decrypt(TSymetricKey* Key, TMemoryStream* IV,
                                                 IBlockCodec* Codec) override {
    return std::make_unique<TLink>(Key, IV, Codec);
  }

 protected:
  using TStockChainMode::TStockChainMode;
};

// A link of an output-XOR mode: each step writes the next output block, and the data block is
// not read.
class TOutputBlockLink : public TBlockChainLink {
 public:
  using TBlockChainLink::TBlockChainLink;

  // The output block into Ciphertext.
  void Encrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) final;
  // The output block into Plaintext.
  void Decrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) final;

 protected:
  virtual void NextOutput(TMemoryStream* Output) = 0;
};

// A link with a scratch stream as long as its chaining value: Burn zeroes it, destruction wipes
// it.
class TScratchBlockLink : public TBlockChainLink {
 public:
  TScratchBlockLink(TSymetricKey* Key, TMemoryStream* IV, IBlockCodec* Codec);
  ~TScratchBlockLink() override;

  void Burn() override;

 protected:
  std::unique_ptr<TMemoryStream> FTemp;
};
