/*
 * Writes and reads the nonce-free form. The encryptor starts its link once from an all-zero IV and
 * emits each full block as soon as it is collected. The decryptor holds each full block back until
 * a further byte arrives, so that End_Decrypt can strip the 0x80 fill from the final block. Both
 * ends finish with Reset, which sets the link back to the zero IV for the next message.
 */
#include "cipher/cryptography/uVessa_NoNonceEncryptor.h"

#include <utility>

#include "cipher/utilities/uVessa_PointerUtils.h"
#include "cipher/utilities/uVessa_StreamUtils.h"
#include "platform/rtl/Exceptions.h"

namespace {

constexpr uint8_t kPadMark = 0x80;

}  // namespace

// --- TNoNonceEncryptor --------------------------------------------------------------------------

TNoNonceEncryptor::TNoNonceEncryptor(TSymetricKey* Key1, TStream* CipherText1,
                                     IBlockCipher* BlockCipher1, IBlockChainingModel* Chaining1)
    : Implements(Key1, CipherText1, BlockCipher1, Chaining1, true) {
  FIV->SetSize(FBlockLen);
  ZeroStream(FIV.get());
  FChainState = FChaining->Start_Encrypt(Key1, FIV.get(), FCodec.get());
  if (!FChaining->ChainTraits().Contains(ctStreamTail)) {
    // Only modes that cannot encipher a partial block get a fill buffer, and End_Encrypt uses its
    // presence to choose the ending.
    FPad = std::make_unique<TMemoryStream>();
  }
}

TNoNonceEncryptor::~TNoNonceEncryptor() {
  WipeStream(FPad.get());
}

void TNoNonceEncryptor::Encrypt(TStream* Plaintext) {
  EmitEachBlock(Plaintext);
}

void TNoNonceEncryptor::End_Encrypt() {
  if (FPad) {
    // An empty message writes nothing, not even a fill block.
    if (FDataCount != 0) {
      // With b = 16 and FLenBuffer = 5, the fill is 11 bytes: 0x80 then ten zeros. With FLenBuffer
      // = 0 the fill is a whole block.
      FPad->SetSize(FBlockLen - FLenBuffer);
      ZeroStream(FPad.get());
      *StreamOffset(*FPad, 0) = kPadMark;
      // The fill goes through the normal path, so it completes the block in FBuffer and that block
      // is emitted.
      Encrypt(FPad.get());
    }
  } else {
    FlushPartial();
  }
  Reset();
}

void TNoNonceEncryptor::Reset() {
  TEncryptorDecryptor::Reset();
  FChainState->Reset(FIV.get());
  WipeStream(FPad.get());
}

// --- TNoNonceDecryptor --------------------------------------------------------------------------

TNoNonceDecryptor::TNoNonceDecryptor(TSymetricKey* Key1, TStream* PlainText1,
                                     IBlockCipher* BlockCipher1, IBlockChainingModel* Chaining1)
    : Implements(Key1, PlainText1, BlockCipher1, Chaining1, false),
      F2ndBuffer(std::make_unique<TMemoryStream>()) {
  FIV->SetSize(FBlockLen);
  ZeroStream(FIV.get());
  FChainState = FChaining->Start_Decrypt(Key1, FIV.get(), FCodec.get());
  F2ndBuffer->SetSize(FBlockLen);
}

TNoNonceDecryptor::~TNoNonceDecryptor() {
  WipeStream(F2ndBuffer.get());
}

void TNoNonceDecryptor::Decrypt(TStream* Ciphertext) {
  Ciphertext->SetPosition(0);
  int64_t remaining = Ciphertext->Size();
  // The second clause gives one extra pass after a held block was emitted, moving the full FBuffer
  // into F2ndBuffer.
  while (remaining > 0 || (FLenBuffer == FBlockLen && !FisSecondBufferFull)) {
    TakeIntoBuffer(Ciphertext, remaining);
    if (FLenBuffer == FBlockLen && !FisSecondBufferFull) {
      std::swap(FBuffer, F2ndBuffer);
      FisSecondBufferFull = true;
      FLenBuffer = 0;
    }
    // Trace for b = 16 and 32 bytes in one call: the first 16 are held; the next 16 fill FBuffer,
    // so the held block is emitted; the extra pass then holds the second block for End_Decrypt.
    if (FisSecondBufferFull && FLenBuffer >= 1) {
      EmitBlock(F2ndBuffer.get(), FBlockLen);
      FisSecondBufferFull = false;
    }
  }
}

void TNoNonceDecryptor::End_Decrypt() {
  if (FDataCount != 0) {
    if (FChaining->ChainTraits().Contains(ctStreamTail)) {
      if (FisSecondBufferFull) {
        EmitBlock(F2ndBuffer.get(), FBlockLen);
      }
      FlushPartial();
    } else {
      // Without stream tail the held block must be the last one, with no partial bytes after it.
      Assert(FisSecondBufferFull && FLenBuffer == 0,
             u"Invalid ciphertext - block padding is corrupted.");
      ProcessBlock(F2ndBuffer.get(), FBlockLen);
      // The plaintext ends before the last 0x80 of the block.
      const uint8_t* const block = FEmitBuffer->Memory();
      // The search runs backwards. For a block holding "ABC", 0x80 and zeros, mark is 3 and three
      // bytes are written. A mark of 0 means the plaintext ended on the previous block, so nothing
      // is written.
      int32_t mark = FBlockLen - 1;
      while (mark >= 0 && block[mark] != kPadMark) {
        --mark;
      }
      if (mark > 0) {
        FEmissionStream->WriteBuffer(block, mark);
      }
    }
  }
  Reset();
}

void TNoNonceDecryptor::Reset() {
  TEncryptorDecryptor::Reset();
  ZeroStream(F2ndBuffer.get());
  // The link goes back to the zero IV, so each message deciphers independently.
  FChainState->Reset(FIV.get());
  FisSecondBufferFull = false;
}
