#pragma once
// The block buffering shared by the encryptors and decryptors of the stream-to-block adapter:
// bytes are collected into blocks and run through a chain link over the block cipher's codec.
#include <cstdint>
#include <memory>

#include "cipher/cryptography/uVessa_BlockCipher.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Streams.h"

class TEncryptorDecryptor : public TInterfacedObject {
 public:
  // Holds the block cipher and chaining mode, makes the codec for Key and one-block buffers, and
  // takes the emitter's strategy from the mode's traits. No link yet, an empty IV.
  TEncryptorDecryptor(TSymetricKey* Key1, TStream* EmissionStream1, IBlockCipher* BlockCipher1,
                      IBlockChainingModel* Chaining1, bool isEncrypting1);
  // Wipes and frees whatever was built.
  ~TEncryptorDecryptor() override;

  // Zeroes the buffers, resets the codec, forgets the collected bytes and restores the emitter's
  // strategy to the one the chaining mode gives.
  virtual void Reset();

 protected:
  // Builds nothing: for a decryptor that never runs.
  TEncryptorDecryptor() = default;

  // Runs the first block of Block through the link (byte by byte in 8-bit mode, XORing the output
  // with the input when the mode asks for it) into FEmitBuffer, and writes the first Count bytes
  // of the result to the emission stream; Count -1 stands for one block.
  void EmitBlock(TMemoryStream* Block, int32_t Count);
  // The same, without writing.
  void ProcessBlock(TMemoryStream* Block, int32_t Count);
  // Emits the partial block collected in FBuffer, if any.
  void FlushPartial();
  // The mode for messages shorter than one block: CFB with 8-bit segments.
  static IntfPtr<IBlockChainingModel> MakeShortMessageMode();
  // Reads up to the rest of a block from Source into FBuffer and counts it; remaining drops by
  // what was read, to 0 when the source gives nothing.
  void TakeIntoBuffer(TStream* Source, int64_t& remaining);
  // Collects the whole content of Plaintext into FBuffer and emits every block as soon as it is
  // full, without look-ahead; a read that returns nothing ends the call.
  void EmitEachBlock(TStream* Plaintext);

  IntfPtr<IBlockChainingModel> FChaining;
  std::unique_ptr<TMemoryStream> FEmitBuffer;
  std::unique_ptr<TMemoryStream> FBuffer;
  int32_t FBlockLen = 0;
  IntfPtr<IBlockCodec> FCodec;
  IntfPtr<IBlockCipher> FBlockCipher;
  int32_t FLenBuffer = 0;
  std::unique_ptr<TBlockChainLink> FChainState;
  std::unique_ptr<TMemoryStream> FIV;
  int64_t FDataCount = 0;
  bool FisAutoXOR = false;
  bool Fis8bitMode = false;
  bool FisEncrypting = false;
  TStream* FEmissionStream = nullptr;

 private:
  void TakeStrategyFromChaining();
};
