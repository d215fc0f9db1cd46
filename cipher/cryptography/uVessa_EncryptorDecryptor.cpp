/*
 * Splits a byte stream into block-sized pieces and runs each one through a chain link built on the
 * block cipher's codec, writing the results to the emission stream. Bytes enter FBuffer through
 * TakeIntoBuffer. EmitBlock runs a block through ProcessBlock into FEmitBuffer and writes it, and
 * FlushPartial emits whatever FBuffer holds. FLenBuffer counts the bytes now in FBuffer,
 * FDataCount counts those of the whole message, and Reset clears both between messages. Subclasses
 * must create FChainState before any block is emitted.
 */
#include "cipher/cryptography/uVessa_EncryptorDecryptor.h"

#include <algorithm>

#include "cipher/ciphers/uVessa_CFB_8Bit.h"
#include "cipher/utilities/uVessa_PointerUtils.h"
#include "cipher/utilities/uVessa_StreamUtils.h"

TEncryptorDecryptor::TEncryptorDecryptor(TSymetricKey* Key1, TStream* EmissionStream1,
                                         IBlockCipher* BlockCipher1, IBlockChainingModel* Chaining1,
                                         bool isEncrypting1)
    : FChaining(Chaining1),
      FEmitBuffer(std::make_unique<TMemoryStream>()),
      FBuffer(std::make_unique<TMemoryStream>()),
      FBlockLen(BlockCipher1->BlockSize() / 8),
      FCodec(BlockCipher1->MakeBlockCodec(Key1)),
      FBlockCipher(BlockCipher1),
      FIV(std::make_unique<TMemoryStream>()),
      FisEncrypting(isEncrypting1),
      FEmissionStream(EmissionStream1) {
  FBuffer->SetSize(FBlockLen);
  FEmitBuffer->SetSize(FBlockLen);
  TakeStrategyFromChaining();
}

TEncryptorDecryptor::~TEncryptorDecryptor() {
  WipeStream(FEmitBuffer.get());
  WipeStream(FBuffer.get());
  if (FCodec) {
    FCodec->Burn();
  }
  if (FChainState) {
    FChainState->Burn();
  }
  WipeStream(FIV.get());
}

void TEncryptorDecryptor::Reset() {
  ZeroStream(FEmitBuffer.get());
  ZeroStream(FBuffer.get());
  if (FCodec) {
    FCodec->Reset();
  }
  FLenBuffer = 0;
  FDataCount = 0;
  // A short message may have switched the emitter to the 8-bit mode; the next message starts
  // with the strategy of the chaining mode again.
  TakeStrategyFromChaining();
}

void TEncryptorDecryptor::TakeStrategyFromChaining() {
  // The protected default constructor leaves FChaining null, so there is no strategy to take.
  if (!FChaining) {
    return;
  }
  const TChainModeTraits traits = FChaining->ChainTraits();
  FisAutoXOR = traits.ContainsAll({ctStreamTail, ctOutputXor});
  // Byte-wise processing needs both byte-wise and stream-tail traits and an IV.
  Fis8bitMode = traits.ContainsAll({ctByteWise, ctStreamTail}) && !traits.Contains(ctNoIV);
}

void TEncryptorDecryptor::ProcessBlock(TMemoryStream* Block, int32_t Count) {
  if (Count < 0) {
    Count = FBlockLen;
  }
  if (Fis8bitMode) {
    uint8_t* const in = StreamOffset(*Block, 0);
    uint8_t* const out = StreamOffset(*FEmitBuffer, 0);
    for (int32_t i = 0; i < Count; ++i) {
      if (FisEncrypting) {
        FChainState->Encrypt_8bit(in[i], out[i]);
      } else {
        // The output comes first in the decrypt calls, so each ciphertext byte in in[i] yields
        // plaintext in out[i].
        FChainState->Decrypt_8bit(out[i], in[i]);
      }
    }
  } else {
    Block->SetPosition(0);
    FEmitBuffer->SetPosition(0);
    if (FisEncrypting) {
      FChainState->Encrypt_Block(Block, FEmitBuffer.get());
    } else {
      FChainState->Decrypt_Block(FEmitBuffer.get(), Block);
    }
  }
  // For modes reporting ctOutputXor, the link's output and the input block are combined by XOR.
  if (FisAutoXOR) {
    XorInto(FEmitBuffer.get(), Block);
  }
}

void TEncryptorDecryptor::EmitBlock(TMemoryStream* Block, int32_t Count) {
  if (Count < 0) {
    Count = FBlockLen;
  }
  ProcessBlock(Block, Count);
  FEmissionStream->WriteBuffer(FEmitBuffer->Memory(), Count);
}

void TEncryptorDecryptor::FlushPartial() {
  if (FLenBuffer > 0) {
    EmitBlock(FBuffer.get(), FLenBuffer);
    FLenBuffer = 0;
  }
}

IntfPtr<IBlockChainingModel> TEncryptorDecryptor::MakeShortMessageMode() {
  return IntfPtr<IBlockChainingModel>(new TCFB_8Bit);
}

void TEncryptorDecryptor::TakeIntoBuffer(TStream* Source, int64_t& remaining) {
  // The read is capped at the space left in the block: b = 16, FLenBuffer = 10 and remaining = 100
  // give n = 6.
  const auto n = static_cast<int32_t>(std::min<int64_t>(FBlockLen - FLenBuffer, remaining));
  if (n <= 0) {
    return;
  }
  const int32_t got = std::max(ReadIntoStream(*Source, *FBuffer, FLenBuffer, n), 0);
  // A read that yields nothing sets remaining to 0, so the callers' loops end instead of spinning
  // on a short source.
  remaining = got == 0 ? 0 : remaining - got;
  FLenBuffer += got;
  FDataCount += got;
}

void TEncryptorDecryptor::EmitEachBlock(TStream* Plaintext) {
  Plaintext->SetPosition(0);
  int64_t remaining = Plaintext->Size();
  // A partial block stays in FBuffer after the call, so the next call or the end step completes or
  // flushes it.
  while (remaining > 0) {
    TakeIntoBuffer(Plaintext, remaining);
    if (FLenBuffer == FBlockLen) {
      FlushPartial();
    }
  }
}
