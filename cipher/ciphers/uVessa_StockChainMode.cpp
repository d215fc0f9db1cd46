/*
 * Answers the descriptor methods of a stock chaining mode from its constant facts. It routes both
 * directions of an output-XOR link to NextOutput, and sizes, zeroes and wipes the scratch block of
 * scratch links.
 */
#include "cipher/ciphers/uVessa_StockChainMode.h"

#include "cipher/utilities/uVessa_StreamUtils.h"

void WriteAtStart(TMemoryStream& Source, TMemoryStream& Dest) {
  // Only the position is reset, so any bytes past Source's length remain in Dest.
  Dest.SetPosition(0);
  Dest.WriteBuffer(Source.Memory(), Source.Size());
}

String TStockChainMode::DisplayName() {
  return FFacts.DisplayName;
}

String TStockChainMode::ProgId() {
  return FFacts.ProgId;
}

TAlgorithmicFeatureSet TStockChainMode::Features() {
  return FFacts.Features;
}

String TStockChainMode::DefinitionURL() {
  // A mode with no section, such as PCBC, answers an empty string rather than a bare address.
  if (FFacts.SP800_38A_Section == nullptr) {
    return {};
  }
  return String(u"https://nvlpubs.nist.gov/nistpubs/Legacy/SP/nistspecialpublication800-38a.pdf") +
         u"|section " + FFacts.SP800_38A_Section;
}

String TStockChainMode::WikipediaReference() {
  return FFacts.WikipediaReference;
}

TChainModeTraits TStockChainMode::ChainTraits() {
  return FFacts.Traits;
}

void TOutputBlockLink::Encrypt_Block(TMemoryStream*, TMemoryStream* Ciphertext) {
  NextOutput(Ciphertext);
}

void TOutputBlockLink::Decrypt_Block(TMemoryStream* Plaintext, TMemoryStream*) {
  NextOutput(Plaintext);
}

TScratchBlockLink::TScratchBlockLink(TSymetricKey* Key, TMemoryStream* IV, IBlockCodec* Codec)
    : TBlockChainLink(Key, IV, Codec), FTemp(std::make_unique<TMemoryStream>()) {
  // FTemp takes the chaining value's length, so a link started with an empty IV gets an empty
  // scratch block.
  FTemp->SetSize(FCV->Size());
}

TScratchBlockLink::~TScratchBlockLink() {
  WipeStream(FTemp.get());
}

void TScratchBlockLink::Burn() {
  TBlockChainLink::Burn();
  ZeroStream(FTemp.get());
}
