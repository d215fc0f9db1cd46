/*
 * Writes and reads the nonce-prefixed ciphertext form. The shared base holds one full block back
 * in F2ndBuffer, so the last full block and any partial tail reach FinishMessage together. There,
 * a short message switches to 8-bit CFB and a partial tail goes to the side's StealCiphertext. The
 * encryptor draws the nonce on the first non-empty Encrypt and builds the IV from it; when the
 * block is under 8 bytes it sends the rest of the nonce through its own Encrypt as salt. The
 * decryptor gathers the clear nonce bytes into FIV before any body byte and routes its output
 * through a stream that drops the salt. End_Encrypt and End_Decrypt end with Reset, which burns
 * the link so that the next message starts a new one.
 */
#include "cipher/cryptography/uVessa_NoncibleEncryptor.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "cipher/utilities/uVessa_PointerUtils.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Blocks of 8 bytes or more take the whole nonce as IV seed; b = 4 gives FIVSeedLen 4 and FSaltLen
// 4.
constexpr int32_t kNonceLen = 8;

// Copies Source[r..b-1] over Dest[r..b-1].
void CopyTail(TMemoryStream& Source, TMemoryStream& Dest, int32_t r, int32_t b) {
  std::memcpy(StreamOffset(Dest, r), StreamOffset(Source, r), static_cast<size_t>(b - r));
}

// Burns the clone that finishes a stolen block, also when a step fails.
class TBurnOnExit {
 public:
  explicit TBurnOnExit(TBlockChainLink& link) : FLink(link) {}
  ~TBurnOnExit() { FLink.Burn(); }
  TBurnOnExit(const TBurnOnExit&) = delete;
  TBurnOnExit& operator=(const TBurnOnExit&) = delete;

 private:
  TBlockChainLink& FLink;
};

}  // namespace

// --- TNonceEncryptorDecryptor -------------------------------------------------------------------

TNonceEncryptorDecryptor::TNonceEncryptorDecryptor(TSymetricKey* Key1, TStream* EmissionStream1,
                                                   IBlockCipher* BlockCipher1,
                                                   IBlockChainingModel* Chaining1,
                                                   bool isEncrypting1)
    : TEncryptorDecryptor(Key1, EmissionStream1, BlockCipher1, Chaining1, isEncrypting1),
      FKey(Key1),
      F2ndBuffer(std::make_unique<TMemoryStream>()),
      FIVSeedLen(std::min(FBlockLen, kNonceLen)),
      FSaltLen(kNonceLen - FIVSeedLen) {
  F2ndBuffer->SetSize(FBlockLen);
}

TNonceEncryptorDecryptor::~TNonceEncryptorDecryptor() {
  WipeStream(F2ndBuffer.get());
  FDataCount = 0;
}

void TNonceEncryptorDecryptor::Reset() {
  TEncryptorDecryptor::Reset();
  ZeroStream(F2ndBuffer.get());
  Fis2ndBufferFull = false;
  // Every message counts as short until CollectBody sees a full block.
  FisShortMessage = true;
  if (FChainState) {
    // Dropping the link lets the next message start one from its own IV, with the mode chosen
    // again.
    FChainState->Burn();
    FChainState.reset();
  }
}

std::unique_ptr<TBlockChainLink> TNonceEncryptorDecryptor::StartLink(IBlockChainingModel* Mode) {
  // The link is started from FIV as it stands, so it must run only after the nonce has filled FIV.
  return FisEncrypting ? Mode->Start_Encrypt(FKey, FIV.get(), FCodec.get())
                       : Mode->Start_Decrypt(FKey, FIV.get(), FCodec.get());
}

void TNonceEncryptorDecryptor::CollectBody(TStream* Source, int64_t& remaining) {
  TakeIntoBuffer(Source, remaining);
  if (FLenBuffer >= FBlockLen) {
    FisShortMessage = false;
  }
  if (FLenBuffer == FBlockLen && !Fis2ndBufferFull) {
    std::swap(FBuffer, F2ndBuffer);
    Fis2ndBufferFull = true;
    FLenBuffer = 0;
  }
  // Two full blocks exist at this point, so the message is not short and the link can start in the
  // chaining mode. The held block is emitted, and the newer one stays in FBuffer with FLenBuffer
  // == b, which the callers' loops catch to move it on the next pass.
  if (FLenBuffer == FBlockLen && Fis2ndBufferFull) {
    if (!FChainState) {
      FChainState = StartLink(FChaining.get());
    }
    EmitBlock(F2ndBuffer.get(), FBlockLen);
    Fis2ndBufferFull = false;
  }
}

void TNonceEncryptorDecryptor::FinishMessage(std::u16string_view MarshallingError) {
  IntfPtr<IBlockChainingModel> mode = FChaining;
  // A mode with stream tail keeps its own chaining even for a short message.
  if (FisShortMessage && !FChaining->ChainTraits().Contains(ctStreamTail)) {
    mode = MakeShortMessageMode();
    Fis8bitMode = mode->ChainTraits().ContainsAll({ctByteWise, ctStreamTail});
  }
  const TChainModeTraits traits = mode->ChainTraits();
  FisAutoXOR = traits.ContainsAll({ctStreamTail, ctOutputXor});
  // The link is missing when fewer than two full blocks ever arrived.
  if (!FChainState) {
    FChainState = StartLink(mode.get());
  }
  // With b = 16: a 32-byte body ends here with its second block held; a 5-byte body ends in the
  // partial branch through 8-bit CFB; a 37-byte body is stolen with r = 5.
  if (FLenBuffer == 0) {
    Assert(Fis2ndBufferFull, MarshallingError);
    EmitBlock(F2ndBuffer.get(), FBlockLen);
  } else if (traits.Contains(ctStreamTail)) {
    if (Fis2ndBufferFull) {
      EmitBlock(F2ndBuffer.get(), FBlockLen);
    }
    FlushPartial();
  } else {
    Assert(Fis2ndBufferFull, MarshallingError);
    StealCiphertext();
  }
}

// --- TNoncibleEncryptor -------------------------------------------------------------------------

TNoncibleEncryptor::TNoncibleEncryptor(TSymetricKey* Key1, TStream* CipherText1,
                                       IBlockCipher* BlockCipher1, IBlockChainingModel* Chaining1,
                                       const TSetMemStreamProc& OnSetIV1)
    : Implements(Key1, CipherText1, BlockCipher1, Chaining1, true),
      FCipherText(CipherText1),
      FNonce(std::make_unique<TMemoryStream>()),
      FOnSetIV(OnSetIV1) {
  FIV->SetSize(FBlockLen);
}

TNoncibleEncryptor::~TNoncibleEncryptor() {
  WipeStream(FIV.get());
  WipeStream(FNonce.get());
}

void TNoncibleEncryptor::Encrypt(TStream* Plaintext) {
  Plaintext->SetPosition(0);
  int64_t remaining = Plaintext->Size();
  // FisAddingSalt stops the nested Encrypt of the salt from drawing a second nonce while
  // FDataCount is still 0.
  if (remaining > 0 && FDataCount == 0 && !FisAddingSalt) {
    WriteNonce();
  }
  // The loop keeps going while FBuffer is full, so CollectBody can move that block into
  // F2ndBuffer.
  while (remaining > 0 || FLenBuffer == FBlockLen) {
    CollectBody(Plaintext, remaining);
  }
}

void TNoncibleEncryptor::WriteNonce() {
  FNonce->SetSize(kNonceLen);
  FillRandom(FNonce.get());
  // The IV is the first FIVSeedLen nonce bytes, with the rest of the block wiped.
  std::memcpy(FIV->Memory(), FNonce->Memory(), static_cast<size_t>(FIVSeedLen));
  WipeMemory(StreamOffset(*FIV, FIVSeedLen), FBlockLen - FIVSeedLen);
  if (FOnSetIV) {
    FOnSetIV(FIV.get());
  }
  // The bytes written are taken from FIV after OnSetIV, so any change it makes is what the reader
  // receives.
  FCipherText->WriteBuffer(FIV->Memory(), FIVSeedLen);
  if (FSaltLen > 0) {
    // The rest of the nonce goes in front of the message, enciphered.
    std::memmove(FNonce->Memory(), StreamOffset(*FNonce, FIVSeedLen),
                 static_cast<size_t>(FSaltLen));
    FNonce->SetSize(FSaltLen);
    FisAddingSalt = true;
    try {
      // The salt is counted in FDataCount and FLenBuffer like message bytes, so it also decides
      // whether the message is short.
      Encrypt(FNonce.get());
    } catch (...) {
      FisAddingSalt = false;
      throw;
    }
    FisAddingSalt = false;
  }
  WipeStream(FNonce.get());
}

void TNoncibleEncryptor::End_Encrypt() {
  if (FDataCount != 0) {
    FinishMessage(u"TNoncibleEncryptor.End_Encrypt - Internal marshalling error.");
  }
  Reset();
}

void TNoncibleEncryptor::StealCiphertext() {
  const int32_t r = FLenBuffer;
  // Chained with C_(k-1), as the penultimate block is.
  const std::unique_ptr<TBlockChainLink> link = FChainState->Clone();
  const TBurnOnExit burn(*link);
  // The main link enciphers the held P_k into FEmitBuffer, giving E.
  FChainState->Encrypt_Block(F2ndBuffer.get(), FEmitBuffer.get());
  CopyTail(*FEmitBuffer, *FBuffer, r, FBlockLen);
  FBuffer->SetPosition(0);
  F2ndBuffer->SetPosition(0);
  // The clone still has the chaining state from before P_k and enciphers P_(k+1) followed by
  // E[r..b-1] into F2ndBuffer, giving X.
  link->Encrypt_Block(FBuffer.get(), F2ndBuffer.get());
  FCipherText->WriteBuffer(F2ndBuffer->Memory(), FBlockLen);
  FCipherText->WriteBuffer(FEmitBuffer->Memory(), r);
}

void TNoncibleEncryptor::Reset() {
  TNonceEncryptorDecryptor::Reset();
  // The zeros leave the IV's tail cleared for the next nonce when FIVSeedLen < b.
  ZeroStream(FIV.get());
  WipeStream(FNonce.get());
}

// --- TNoncibleDecryptor -------------------------------------------------------------------------

TNoncibleDecryptor::TNoncibleDecryptor(TSymetricKey* Key1, TStream* PlainText1,
                                       IBlockCipher* BlockCipher1, IBlockChainingModel* Chaining1)
    : Implements(Key1, PlainText1, BlockCipher1, Chaining1, false) {
  // FIV starts empty and grows as nonce bytes arrive, so its size tracks how much of the nonce has
  // been read.
  FIV->SetSize(0);
  if (FSaltLen > 0) {
    FSaltAbsorber = std::make_unique<TDesalinationWriteStream>();
    FSaltAbsorber->SetFreshwaterStream(FEmissionStream);
    FSaltAbsorber->SetSaltVolume(FSaltLen);
    // From here on every write, including those of StealCiphertext, passes through the absorber,
    // which drops the first FSaltLen bytes.
    FEmissionStream = FSaltAbsorber.get();
  }
}

void TNoncibleDecryptor::Decrypt(TStream* Ciphertext) {
  Ciphertext->SetPosition(0);
  int64_t remaining = Ciphertext->Size();
  // One step per pass: nonce bytes while the nonce is incomplete, body bytes afterwards.
  while (remaining > 0 || FLenBuffer == FBlockLen) {
    // FIVSeedLen counts the nonce bytes still missing and falls to 0 as they are read.
    if (FIVSeedLen > 0) {
      const auto n = static_cast<int32_t>(std::min<int64_t>(FIVSeedLen, remaining));
      const auto held = static_cast<int32_t>(FIV->Size());
      FIV->SetSize(held + n);
      Ciphertext->ReadBuffer(StreamOffset(*FIV, held), n);
      remaining -= n;
      FIVSeedLen -= n;
      // With b = 16 the 8 nonce bytes are followed by SetSize(16), which brings the IV up to one
      // block.
      if (FIVSeedLen == 0 && FIV->Size() < FBlockLen) {
        FIV->SetSize(FBlockLen);
      }
    } else {
      CollectBody(Ciphertext, remaining);
    }
  }
}

void TNoncibleDecryptor::End_Decrypt() {
  if (FDataCount != 0) {
    FinishMessage(u"TNoncibleDecryptor.End_Encrypt - Internal marshalling error.");
  }
  Reset();
}

void TNoncibleDecryptor::StealCiphertext() {
  const int32_t r = FLenBuffer;
  const std::unique_ptr<TBlockChainLink> link = FChainState->Clone();
  const TBurnOnExit burn(*link);
  FEmitBuffer->SetPosition(0);
  F2ndBuffer->SetPosition(0);
  // The main link deciphers X into FEmitBuffer, giving P_(k+1) followed by E[r..b-1].
  FChainState->Decrypt_Block(FEmitBuffer.get(), F2ndBuffer.get());
  // This rebuilds the whole E in FBuffer from its received first r bytes and the recovered tail.
  CopyTail(*FEmitBuffer, *FBuffer, r, FBlockLen);
  F2ndBuffer->SetPosition(0);
  FBuffer->SetPosition(0);
  // The clone, which has the same chaining state as the main link, deciphers E into P_k in
  // F2ndBuffer.
  link->Decrypt_Block(F2ndBuffer.get(), FBuffer.get());
  FEmissionStream->WriteBuffer(F2ndBuffer->Memory(), FBlockLen);
  FEmissionStream->WriteBuffer(FEmitBuffer->Memory(), r);
}

void TNoncibleDecryptor::Reset() {
  TNonceEncryptorDecryptor::Reset();
  WipeStream(FIV.get());
  // Decrypt counted FIVSeedLen down to 0, so it is restored here for the next nonce.
  FIVSeedLen = std::min(FBlockLen, kNonceLen);
  FSaltLen = kNonceLen - FIVSeedLen;
  if (FSaltAbsorber) {
    FSaltAbsorber->SetSaltVolume(FSaltLen);
  }
}
