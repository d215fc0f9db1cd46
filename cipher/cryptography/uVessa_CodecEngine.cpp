#include "cipher/cryptography/uVessa_CodecEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "cipher/cryptography/uVessa_Codec.h"
#include "cipher/cryptography/uVessa_CryptographicLibrary.h"
#include "cipher/cryptography/uVessa_Decorators.h"
#include "cipher/hashes/uVessa_SHA1.h"
#include "cipher/utilities/uVessa_Random.h"
#include "platform/rtl/Exceptions.h"

namespace {

constexpr int32_t kChunkSize = 1024;
constexpr int32_t kSaltSize = 8;

constexpr const char16_t* kProgressHandler = u"The progress handler";
constexpr const char16_t* kStreamCipher = u"The stream cipher";
constexpr const char16_t* kOutputStream = u"The output stream";
constexpr const char16_t* kSourceStream = u"The source stream";
constexpr const char16_t* kKeyStore = u"The key store";

constexpr const char16_t* kCannotSetCipher =
    u"TSimpleCodec.Init - Cannot set Cipher whilst enc/decrypting.";

// Runs its action when the scope is left, normally or by an exception.
template <class F>
class TFinally {
 public:
  explicit TFinally(F action) : FAction(std::move(action)) {}
  TFinally(const TFinally&) = delete;
  TFinally& operator=(const TFinally&) = delete;
  ~TFinally() { FAction(); }

 private:
  F FAction;
};

int32_t ClampInt(int64_t Value, int32_t Low, int32_t High) {
  if (Value > High) {
    return High;
  }
  if (Value < Low) {
    return Low;
  }
  return static_cast<int32_t>(Value);
}

// Stops the program at once, for a misuse after which neither going on nor unwinding is safe.
[[noreturn]] void StopOnMisuse(const char* Message) {
  std::fprintf(stderr, "%s\n", Message);
  std::abort();
}

// The refusal of a call whose operation a handler ended while the call waited for it.
Exception OperationEnded(const char16_t* Caller, const char16_t* Handler) {
  return Exception(String(u"TSimpleCodec.") + Caller + u" - " + Handler + u" ended the operation.");
}

// The refusal of a call whose message failed while the call waited for a handler or a stream.
Exception MessageFailed(const char16_t* Caller) {
  return Exception(String(u"TSimpleCodec.") + Caller +
                   u" - The message ended with an error; Reset is needed.");
}

bool InOperation(TCodecMode Mode) {
  return Mode == cmEncrypting || Mode == cmDecrypting;
}

bool Implemented(ICryptoGraphicAlgorithm* Algorithm) {
  return Algorithm != nullptr && !Algorithm->Features().Contains(afNotImplementedYet);
}

// An existing file is opened and cut to nothing, so that its links and rights stay; a missing
// one is created. The file being read is refused before anything is cut: this system does not
// enforce the share mode that would keep a second opening of it out, and cutting it would lose
// the very content about to be read. The file is opened as it is and only the opened file is
// compared and cut, since another process may put a link to the input at the name at any moment.
std::unique_ptr<TFileStream> OpenForOverwrite(const String& FileName, const TFileStream& Source) {
  auto stream = std::make_unique<TFileStream>(FileName, fmOpenOrCreate);
  if (stream->IsSameFileAs(Source)) {
    throw EFOpenError(u"Cannot open file \"%s\". It is the file being read.", {FileName});
  }
  stream->SetSize(0);
  return stream;
}

}  // namespace

TSimpleCodec::TSimpleCodec()
    : FSender(this),
      FPasswordHasherObject(std::make_unique<TSimpleHash>()),
      FBuffer(std::make_unique<TMemoryStream>()),
      FDesalination(std::make_unique<TDesalinationWriteStream>()) {
  FPasswordHasher = FPasswordHasherObject.get();
  const IntfPtr<IHashDsc> sha1(new TSHA1());
  FPasswordHasher->SetHashAlgorithm(sha1.get());
}

TSimpleCodec::~TSimpleCodec() {
  Burn(true);
  FPasswordHasher.reset();
  FPasswordHasherObject.reset();
}

void TSimpleCodec::InitA(const String& Key) {
  Init(Key, TEncoding::ANSI());
}

// ---- Choosing the algorithms

void TSimpleCodec::BeforeParameterChange(const char16_t* Refusal) {
  if (InOperation(FMode)) {
    throw Exception(Refusal);
  }
  if (FMode == cmIdle) {
    Burn(true);
  }
  // Without a key there may still be a binding (made by isAsymetric, or by an Init that failed);
  // it belongs to the old selection, and the next key and message must not run on it.
  FParameterizedStreamCipher.reset();
}

void TSimpleCodec::SetStreamCipher(const IntfPtr<IStreamCipher>& Value) {
  if (Value == FStreamCipher) {
    return;
  }
  BeforeParameterChange(kCannotSetCipher);
  FStreamCipher = Value;
}

void TSimpleCodec::SetBlockCipher(const IntfPtr<IBlockCipher>& Value) {
  if (Value == FBlockCipher) {
    return;
  }
  BeforeParameterChange(kCannotSetCipher);
  FBlockCipher = Value;
}

void TSimpleCodec::SetChainMode(const IntfPtr<IBlockChainingModel>& Value) {
  if (Value == FChainMode) {
    return;
  }
  BeforeParameterChange(kCannotSetCipher);
  FChainMode = Value;
}

void TSimpleCodec::SetAsymetricKeySizeInBits(uint32_t Value) {
  if (Value == FAsymetricKeySizeInBits) {
    return;
  }
  if (InOperation(FMode)) {
    throw Exception(
        u"TSimpleCodec.AsymetricKeySizeInBits - Cannot set parameter whilst enc/decrypting.");
  }
  FAsymetricKeySizeInBits = Value;
  if (FMode == cmIdle) {
    Burn(true);
  }
}

void TSimpleCodec::SetAdvancedOptions2(TSymetricEncryptionOptionSet Value) {
  if (Value == FAdvancedOptions2) {
    return;
  }
  if (InOperation(FMode)) {
    throw Exception(kCannotSetCipher);
  }
  if (!Value.Empty()) {
    throw Exception(u"TSimpleCodec.AdvancedOptions2 - Advanced options are not available.");
  }
  FAdvancedOptions2 = Value;
  FParameterizedStreamCipher.reset();
}

TCodecMode TSimpleCodec::GetMode() {
  return FMode;
}

IntfPtr<IStreamCipher> TSimpleCodec::GetStreamCipher() {
  return FStreamCipher;
}

IntfPtr<IBlockCipher> TSimpleCodec::GetBlockCipher() {
  return FBlockCipher;
}

IntfPtr<IBlockChainingModel> TSimpleCodec::GetChainMode() {
  return FChainMode;
}

TOnEncDecProgress TSimpleCodec::GetOnProgress() {
  return FOnProgress;
}

void TSimpleCodec::SetOnProgress(const TOnEncDecProgress& Value) {
  FOnProgress = Value;
}

uint32_t TSimpleCodec::GetAsymetricKeySizeInBits() {
  return FAsymetricKeySizeInBits;
}

TGenerateAsymetricKeyPairProgress TSimpleCodec::GetAsymGenProgressEvent() {
  return FAsymGenProgressEvent;
}

void TSimpleCodec::SetAsymGenProgressEvent(const TGenerateAsymetricKeyPairProgress& Value) {
  FAsymGenProgressEvent = Value;
}

TSymetricKey* TSimpleCodec::GetKey() {
  return FKey.get();
}

bool TSimpleCodec::GetAborted() {
  return FisUserAborted;
}

void TSimpleCodec::SetAborted(bool Value) {
  FisUserAborted = Value;
}

TSymetricEncryptionOptionSet TSimpleCodec::GetAdvancedOptions2() {
  return FAdvancedOptions2;
}

TSetMemStreamProc TSimpleCodec::GetOnSetIV() {
  return FOnSetIV;
}

void TSimpleCodec::SetOnSetIV(const TSetMemStreamProc& Value) {
  FOnSetIV = Value;
}

bool TSimpleCodec::hasOnSetIV(TSetMemStreamProc& Value) {
  if (!FOnSetIV) {
    Value = nullptr;
    return false;
  }
  // The hook runs inside the running encryptor, which borrows this engine's key. A hook that ends
  // the operation is refused once it returns; one that takes that encryptor or its key away (a
  // burn, a new key, a change of the registry, the engine's destruction) leaves it with freed
  // state and no safe way on or back.
  Value = [this, life = Life(), hook = FOnSetIV](TMemoryStream* IV) {
    // Copies first: the hook may free the encryptor that holds this very wrapper.
    const TLife watched = life;
    const TSetMemStreamProc call = hook;
    TSimpleCodec* const engine = this;
    const IntfPtr<IStreamEncryptor> running = FEnc;
    const uint64_t operation = FOperation;
    call(IV);
    if (watched.expired() || engine->FEnc != running) {
      StopOnMisuse(
          "TSimpleCodec.OnSetIV - The IV hook burned, re-keyed or destroyed the codec whose "
          "encryptor called it; that encryptor cannot go on.");
    }
    engine->CheckOperation(operation, u"OnSetIV", u"The IV hook");
  };
  return true;
}

void TSimpleCodec::SetEventSender(TObject* Sender) {
  FSender = Sender != nullptr ? Sender : this;
}

// ---- Binding

void TSimpleCodec::Bind() {
  if (FParameterizedStreamCipher || !FStreamCipher) {
    return;
  }
  FParameterizedStreamCipher = FStreamCipher->BindToSelection(AsSelector());
  if (!FParameterizedStreamCipher) {
    FParameterizedStreamCipher = FStreamCipher;
  }
}

template <class Call>
auto TSimpleCodec::CallOut(const char16_t* Caller, const char16_t* Party, Call&& call) {
  const TLife life = Life();
  const uint64_t operation = FOperation;
  // A message that had failed before is none of the call's: a stream operation calls its source
  // before its Begin refuses such a message.
  const bool failed = FMessageFailed;
  // Meanwhile the operation's message takes no data call or End: this call is in the middle of it,
  // and whatever makes one now runs inside the party. An engine that the party destroyed is not
  // touched on the way out.
  const TFinally restore([this, &life, outer = std::exchange(FCallingOut, operation)] {
    if (!life.expired()) {
      FCallingOut = outer;
    }
  });
  auto answer = call();
  if (life.expired()) {
    throw Exception(String(u"TSimpleCodec.") + Caller + u" - " + Party + u" destroyed the codec.");
  }
  if (operation != FOperation) {
    throw OperationEnded(Caller, Party);
  }
  if (FMessageFailed && !failed) {
    throw MessageFailed(Caller);
  }
  return answer;
}

template <class Ask>
auto TSimpleCodec::AskCipher(const char16_t* Caller, const char16_t* Handler, Ask&& Question) {
  // Held for the question: a handler may make this engine let the cipher go.
  const IntfPtr<IStreamCipher> cipher = FParameterizedStreamCipher;
  auto answer = CallOut(Caller, Handler, [&] { return Question(cipher.get()); });
  if (cipher != FParameterizedStreamCipher) {
    throw OperationEnded(Caller, Handler);
  }
  return answer;
}

template <class Call>
auto TSimpleCodec::TWatchedOutput::Watch(Call&& call) {
  // The engine, and this with it, may be gone once call returns.
  TSimpleCodec& engine = FEngine;
  return engine.CallOut(u"Output", kOutputStream, [&] { return call(*engine.FOutput); });
}

int32_t TSimpleCodec::TWatchedOutput::Read(void* Buffer, int32_t Count) {
  return Watch([&](TStream& Output) { return Output.Read(Buffer, Count); });
}

int32_t TSimpleCodec::TWatchedOutput::Write(const void* Buffer, int32_t Count) {
  return Watch([&](TStream& Output) { return Output.Write(Buffer, Count); });
}

int64_t TSimpleCodec::TWatchedOutput::Seek(int64_t Offset, TSeekOrigin Origin) {
  return Watch([&](TStream& Output) { return Output.Seek(Offset, Origin); });
}

bool TSimpleCodec::AlgorithmsSet() {
  if (!Implemented(FStreamCipher.get())) {
    return false;
  }
  if (!FStreamCipher->Features().Contains(afBlockAdapter)) {
    return true;
  }
  return Implemented(FBlockCipher.get()) && Implemented(FChainMode.get());
}

bool TSimpleCodec::IsSalted() {
  const TAlgorithmicFeatureSet features = FParameterizedStreamCipher->Features();
  return !features.Contains(afCompressor) && !features.Contains(afConverter) &&
         !features.Contains(afDoesNotNeedSalt);
}

String TSimpleCodec::GetCipherDisplayName(TCryptographicLibrary*) {
  IntfPtr<IStreamCipher> cipher = FParameterizedStreamCipher;
  if (!cipher && FStreamCipher) {
    cipher = FStreamCipher->BindToSelection(AsSelector());
    if (!cipher) {
      cipher = FStreamCipher;
    }
  }
  if (!cipher) {
    return String();
  }
  return TCryptographicLibrary::ComputeCipherDisplayName(cipher.get(), FBlockCipher.get());
}

// ---- Keys

void TSimpleCodec::ClearForNewKey() {
  if (InOperation(FMode)) {
    Reset();
  }
  // The encryptor and decryptor borrow the key: they go first.
  FEnc.reset();
  FDec.reset();
  FMode = cmUnitialized;
  FXtextCount = 0;
  FKey.reset();
  FisUserAborted = false;
  // Whatever was made with the old key is done with.
  ++FOperation;
}

void TSimpleCodec::PrepareInit() {
  ClearForNewKey();
  if (isAsymetric()) {
    throw Exception(u"TSimpleCodec.Init - Asymetric codecs are not initialized by string.");
  }
  FisUserAborted = false;
}

void TSimpleCodec::Init(const String& Key, const TEncoding& AEncoding) {
  if (Key.empty()) {
    throw Exception(u"TSimpleCodec.Init - No password.");
  }
  {
    // An engine that a handler destroyed has wiped both on the way.
    const TFinally wipe([this, life = Life()] {
      if (!life.expired()) {
        FPasswordHasher->Burn();
        WipeStream(FBuffer.get());
      }
    });
    PrepareInit();
    if (!FParameterizedStreamCipher) {
      throw Exception(u"TSimpleCodec.Init - Algorithms not set.");
    }
    const int64_t wanted = 2 * static_cast<int64_t>(Key.size());
    int32_t min = 0;
    int32_t max = 0;
    const int32_t size = SeedSizeRange(FParameterizedStreamCipher.get(), wanted, min, max);
    if (size == -1) {
      FBuffer->Clear();
    } else if (size == wanted) {
      // The password's UTF-16 code units themselves, low byte first.
      FBuffer->SetSize(wanted);
      uint8_t* const seed = FBuffer->Memory();
      for (size_t i = 0; i < Key.size(); ++i) {
        seed[2 * i] = static_cast<uint8_t>(Key[i] & 0xFF);
        seed[2 * i + 1] = static_cast<uint8_t>(Key[i] >> 8);
      }
    } else {
      FPasswordHasher->DigestText(Key, AEncoding);
      StretchDigest(FBuffer.get(), FPasswordHasher.get(), min, max);
    }
    FBuffer->SetPosition(0);
    FKey = AskCipher(u"Init", kStreamCipher,
                     [this](IStreamCipher* Cipher) { return Cipher->GenerateKey(FBuffer.get()); });
  }
  FMode = FisUserAborted ? cmUnitialized : cmIdle;
  FisSalting = false;
}

int32_t TSimpleCodec::SeedSizeRange(IStreamCipher* Cipher, int64_t Wanted, int32_t& Min,
                                    int32_t& Max) {
  Min = 0;
  Max = 0;
  int32_t size = Cipher->SeedByteSize();
  if (size != -1) {
    int32_t low = 0;
    int32_t high = 0;
    if (FindSeedRangeAttribute(Cipher, low, high)) {
      Min = low;
      Max = high;
      size = ClampInt(Wanted, Min, Max);
    } else {
      Min = size;
      Max = size;
    }
  }
  return size;
}

bool TSimpleCodec::FindSeedRangeAttribute(IStreamCipher* Cipher, int32_t& Low, int32_t& High) {
  const IntegerRange* const range = SeedByteSizeRange(Cipher);
  if (range == nullptr) {
    return false;
  }
  Low = range->Min();
  High = range->Max();
  return true;
}

void TSimpleCodec::StretchDigest(TMemoryStream* Seed, IHash* Hash, int32_t Min, int32_t Max) {
  Seed->SetSize(0);
  Seed->CopyFrom(*Hash->OutputValue(), 0);
  Hash->Burn();
  const int64_t digestSize = Seed->Size();
  if (digestSize == 0) {
    throw Exception(u"TSimpleCodec.Init - Hash failed.");
  }
  const int32_t target = ClampInt(digestSize, Min, Max);
  if (digestSize >= target) {
    Seed->SetSize(target);
    return;
  }
  // The digest repeated and cut at the target length.
  Seed->SetSize(target);
  uint8_t* const seed = Seed->Memory();
  for (int64_t filled = digestSize; filled < target;) {
    const int64_t n = std::min<int64_t>(target - filled, digestSize);
    std::memcpy(seed + filled, seed, static_cast<size_t>(n));
    filled += n;
  }
}

void TSimpleCodec::InitFromKey(std::unique_ptr<TSymetricKey> Key) {
  ClearForNewKey();
  Bind();
  FKey = std::move(Key);
  FMode = cmIdle;
  FisSalting = false;
}

void TSimpleCodec::InitFromStream(TStream* Store) {
  ClearForNewKey();
  Bind();
  if (!FParameterizedStreamCipher) {
    throw Exception(u"TSimpleCodec.InitFromStream - Algorithms not set.");
  }
  // The store is the caller's, and may act on this engine from any of its calls.
  FKey = AskCipher(u"InitFromStream", kKeyStore,
                   [Store](IStreamCipher* Cipher) { return Cipher->LoadKeyFromStream(Store); });
  FMode = cmIdle;
  FisSalting = false;
}

void TSimpleCodec::SaveKeyToStream(TStream* Store) {
  if (!FKey || Store == nullptr) {
    return;
  }
  // The store is the caller's, and may burn or destroy this engine from inside a write: it is
  // handed a copy, so that no write of its reads a key that it wiped or freed.
  TMemoryStream key;
  const TFinally wipe([&key] { WipeStream(&key); });
  FKey->SaveToStream(&key);
  CallOut(u"SaveKeyToStream", kKeyStore, [&] { return Store->CopyFrom(key, 0); });
}

// ---- Reset and burn

void TSimpleCodec::AbortCleanup() {
  if (FEnc) {
    FEnc->Reset();
  }
  if (FDec) {
    FDec->Reset();
  }
  FMode = cmIdle;
  WipeStream(FBuffer.get());
  FisSalting = false;
  FParameterizedStreamCipher.reset();
  FMessageFailed = false;
  ++FOperation;
}

void TSimpleCodec::Reset() {
  if (FMode == cmUnitialized) {
    throw Exception(u"TSimpleCodec.Init - Reset when not intialized.");
  }
  AbortCleanup();
  FXtextCount = 0;
  FisUserAborted = false;
}

void TSimpleCodec::Burn(bool doIncludeBurnKey) {
  // The encryptor and decryptor borrow the key: they go before it.
  FParameterizedStreamCipher.reset();
  FEnc.reset();
  FDec.reset();
  if (FKey && !doIncludeBurnKey && FMode != cmUnitialized) {
    FMode = cmIdle;
  } else {
    FMode = cmUnitialized;
    if (FKey) {
      FKey->Burn();
      FKey.reset();
    }
  }
  FPasswordHasher->Burn();
  FXtextCount = 0;
  FisUserAborted = false;
  WipeStream(FBuffer.get());
  ReleaseOutput();
  FisSalting = false;
  FMessageFailed = false;
  ++FOperation;
}

void TSimpleCodec::ReleaseOutput() {
  if (FOutput == FDesalination.get()) {
    FDesalination->SetFreshwaterStream(nullptr);
    FDesalination->SetSaltVolume(kSaltSize);
  }
  FOutput = nullptr;
}

// ---- Progress

void TSimpleCodec::NotifyProgress() {
  if (FisUserAborted) {
    return;
  }
  if (auto* const component = dynamic_cast<TCodec*>(FCompOwner)) {
    component->SetCountBytesProcessed(FXtextCount);
  }
  // A copy: the handler may replace the engine's handler while it runs, or destroy the engine.
  const TOnEncDecProgress handler = FOnProgress;
  if (!handler) {
    return;
  }
  const TLife life = Life();
  const uint64_t operation = FOperation;
  const bool goOn = handler(FSender, FXtextCount);
  RaiseIfDestroyed(life,
                   u"TSimpleCodec.NotifyProgress - The progress handler destroyed the codec.");
  // The answer stops the operation the handler was told of. One that the handler ended itself
  // (Reset, Burn, a new key, a new message) left the flag as it wanted it, for whatever runs now.
  if (operation == FOperation) {
    FisUserAborted = !goOn;
  }
}

void TSimpleCodec::CheckOperation(uint64_t Operation, const char16_t* Caller,
                                  const char16_t* Handler) {
  if (Operation != FOperation) {
    throw OperationEnded(Caller, Handler);
  }
  if (FMessageFailed) {
    throw MessageFailed(Caller);
  }
}

// ---- Memory operations

template <class Body>
void TSimpleCodec::WithinMessage(Body&& body) {
  const TLife life = Life();
  const uint64_t message = FOperation;
  try {
    body();
  } catch (...) {
    // A handler may have ended the message, begun another or destroyed the engine: only the
    // message that still runs has failed.
    if (!life.expired() && message == FOperation) {
      FailMessage();
    }
    throw;
  }
}

void TSimpleCodec::FailMessage() {
  // The encryptor or decryptor holds the output stream too.
  FEnc.reset();
  FDec.reset();
  ReleaseOutput();
  FMessageFailed = true;
}

void TSimpleCodec::Begin_EncryptMemory(TStream* CipherText) {
  CheckBegin(u"TSimpleCodec.Begin_EncryptMemory - Wrong mode.",
             u"TSimpleCodec.Begin_EncryptMemory - Algorithms not set.");
  if (!FParameterizedStreamCipher) {
    Bind();
    FEnc.reset();
  }
  FDec.reset();
  if (FEnc && CipherText == FOutput) {
    FEnc->Reset();
  } else {
    FEnc.reset();
    FOutput = CipherText;
    FEnc = AskCipher(u"Begin_EncryptMemory", kStreamCipher, [this](IStreamCipher* Cipher) {
      return Cipher->Start_Encrypt(FKey.get(), &FWatchedOutput);
    });
    if (!FEnc) {
      throw Exception(u"TSimpleCodec.Begin_EncryptMemory - The cipher gave no encryptor.");
    }
  }
  StartMessage(cmEncrypting);
}

void TSimpleCodec::EncryptMemory(const uint8_t* Plaintext, int32_t PlaintextLen) {
  if (!AcceptsData(
          cmEncrypting, u"TSimpleCodec.EncryptMemory - Wrong mode.",
          u"TSimpleCodec.EncryptMemory - The message ended with an error; Reset is needed.",
          u"TSimpleCodec.EncryptMemory - The message is waiting for one of its streams.",
          u"TSimpleCodec.EncryptMemory - The message is complete.")) {
    return;
  }
  WithinMessage([&] {
    if (FXtextCount == 0 && PlaintextLen > 0 && !FisSalting && IsSalted()) {
      uint8_t salt[kSaltSize];
      // An engine that the output stream destroyed is not touched on the way out.
      const TFinally restore([this, life = Life(), &salt] {
        if (!life.expired()) {
          FisSalting = false;
        }
        WipeMemory(salt, sizeof salt);
      });
      FisSalting = true;
      TRandomStream::Instance().ReadBuffer(salt, sizeof salt);
      EncryptMemory(salt, sizeof salt);
    }
    Process(Plaintext, PlaintextLen, true);
  });
}

void TSimpleCodec::End_EncryptMemory() {
  EndMessage(cmEncrypting, u"TSimpleCodec.End_EncryptMemory - Wrong mode.",
             u"TSimpleCodec.End_EncryptMemory - The message ended with an error; Reset is needed.",
             u"TSimpleCodec.End_EncryptMemory - The message is waiting for one of its streams.");
}

void TSimpleCodec::Begin_DecryptMemory(TStream* Plaintext) {
  CheckBegin(u"TSimpleCodec.Begin_DecryptMemory - Wrong mode.",
             u"TSimpleCodec.Begin_DecryptMemory - Algorithms not set.");
  if (!FParameterizedStreamCipher) {
    Bind();
    FDec.reset();
  }
  const bool salted = IsSalted();
  TStream* const heldOutput = salted ? FDesalination->FreshwaterStream() : FOutput;
  FEnc.reset();
  if (FDec && heldOutput == Plaintext) {
    if (salted) {
      FDesalination->SetSaltVolume(kSaltSize);
    }
    FDec->Reset();
  } else {
    FDec.reset();
    FOutput = Plaintext;
    if (salted) {
      FDesalination->SetFreshwaterStream(Plaintext);
      FDesalination->SetSaltVolume(kSaltSize);
      FOutput = FDesalination.get();
    }
    FDec = AskCipher(u"Begin_DecryptMemory", kStreamCipher, [this](IStreamCipher* Cipher) {
      return Cipher->Start_Decrypt(FKey.get(), &FWatchedOutput);
    });
    if (!FDec) {
      throw Exception(u"TSimpleCodec.Begin_DecryptMemory - The cipher gave no decryptor.");
    }
  }
  StartMessage(cmDecrypting);
}

void TSimpleCodec::DecryptMemory(const uint8_t* CipherText, int32_t CiphertextLen) {
  if (!AcceptsData(
          cmDecrypting, u"TSimpleCodec.DecryptMemory - Wrong mode.",
          u"TSimpleCodec.DecryptMemory - The message ended with an error; Reset is needed.",
          u"TSimpleCodec.DecryptMemory - The message is waiting for one of its streams.",
          u"TSimpleCodec.DecryptMemory - The message is complete.")) {
    return;
  }
  WithinMessage([&] { Process(CipherText, CiphertextLen, false); });
}

void TSimpleCodec::End_DecryptMemory() {
  EndMessage(cmDecrypting, u"TSimpleCodec.End_DecryptMemory - Wrong mode.",
             u"TSimpleCodec.End_DecryptMemory - The message ended with an error; Reset is needed.",
             u"TSimpleCodec.End_DecryptMemory - The message is waiting for one of its streams.");
}

void TSimpleCodec::CheckBegin(const char16_t* WrongMode, const char16_t* NotSet) {
  if (FMode != cmIdle) {
    throw Exception(WrongMode);
  }
  if (!AlgorithmsSet()) {
    throw Exception(NotSet);
  }
}

void TSimpleCodec::StartMessage(TCodecMode Running) {
  FMode = Running;
  FXtextCount = 0;
  FisSalting = false;
  FisUserAborted = false;
  ++FOperation;
}

void TSimpleCodec::CheckRunning(TCodecMode Running, const char16_t* WrongMode,
                                const char16_t* Failed, const char16_t* Waiting) {
  if (FMode != Running) {
    throw Exception(WrongMode);
  }
  if (FMessageFailed) {
    throw Exception(Failed);
  }
  // The encryptor or decryptor may be in the middle of a step, and the engine's buffer hold the
  // rest of a chunk: taken now, the call would run them again from inside themselves.
  if (FCallingOut == FOperation) {
    throw Exception(Waiting);
  }
}

bool TSimpleCodec::AcceptsData(TCodecMode Running, const char16_t* WrongMode,
                               const char16_t* Failed, const char16_t* Waiting,
                               const char16_t* Complete) {
  // After an abort data is ignored, whatever the mode.
  if (FisUserAborted) {
    return false;
  }
  CheckRunning(Running, WrongMode, Failed, Waiting);
  // The encryptor or decryptor has ended the message: data now would begin another one behind it,
  // which the Reset after the last report would then cut short.
  if (FEnding == FOperation) {
    throw Exception(Complete);
  }
  return true;
}

void TSimpleCodec::EndMessage(TCodecMode Running, const char16_t* WrongMode, const char16_t* Failed,
                              const char16_t* Waiting) {
  if (FMode == cmIdle) {
    return;
  }
  CheckRunning(Running, WrongMode, Failed, Waiting);
  // Called from the last report, this End finds the message ending already.
  if (FEnding == FOperation) {
    return;
  }
  if (FisUserAborted) {
    AbortCleanup();
    return;
  }
  WithinMessage([&] {
    const uint64_t operation = FOperation;
    CipherStep(
        Running == cmEncrypting, [](IStreamEncryptor& Encryptor) { Encryptor.End_Encrypt(); },
        [](IStreamDecryptor& Decryptor) { Decryptor.End_Decrypt(); });
    // Lapses with the operation: at the Reset below, or at whatever ending the handler makes.
    FEnding = operation;
    NotifyProgress();
    // The message is complete: the answer to this last report undoes nothing, and a handler that
    // ended the operation here (Reset, Burn, a new key, even a new message) has already left it.
    FisUserAborted = false;
    if (operation == FOperation) {
      Reset();
    }
  });
}

template <class EncryptorStep, class DecryptorStep>
void TSimpleCodec::CipherStep(bool Encrypting, EncryptorStep&& OfEncryptor,
                              DecryptorStep&& OfDecryptor) {
  if (Encrypting) {
    const IntfPtr<IStreamEncryptor> encryptor = FEnc;
    OfEncryptor(*encryptor);
  } else {
    const IntfPtr<IStreamDecryptor> decryptor = FDec;
    OfDecryptor(*decryptor);
  }
}

void TSimpleCodec::Process(const uint8_t* Data, int32_t Length, bool Encrypting) {
  // An engine that a handler destroyed has wiped its buffer on the way.
  const TFinally wipe([this, life = Life()] {
    if (!life.expired()) {
      WipeStream(FBuffer.get());
    }
  });
  const uint64_t operation = FOperation;
  while (Length > 0 && !FisUserAborted) {
    const int32_t n = std::min(Length, kChunkSize);
    if (FBuffer->Size() > n) {
      WipeStream(FBuffer.get());
    }
    FBuffer->SetSize(n);
    std::memcpy(FBuffer->Memory(), Data, static_cast<size_t>(n));
    FBuffer->SetPosition(0);
    TMemoryStream* const chunk = FBuffer.get();
    CipherStep(
        Encrypting, [chunk](IStreamEncryptor& Encryptor) { Encryptor.Encrypt(chunk); },
        [chunk](IStreamDecryptor& Decryptor) { Decryptor.Decrypt(chunk); });
    FXtextCount += n;
    Length -= n;
    Data += n;
    if (Length > 0 && !FisSalting) {
      NotifyProgress();
      CheckOperation(operation, Encrypting ? u"EncryptMemory" : u"DecryptMemory", kProgressHandler);
    }
  }
}

// ---- Streams and files

int64_t TSimpleCodec::SourceSize(const char16_t* Caller, TStream* Source) {
  return CallOut(Caller, kSourceStream, [Source] { return Source->Size(); });
}

void TSimpleCodec::ProcessStream(TStream* Source, TStream* Dest, bool Encrypting) {
  const char16_t* const caller = Encrypting ? u"EncryptStream" : u"DecryptStream";
  // The source is the caller's, and may act on this engine as a handler may, at any of its calls.
  const int32_t chunk =
      static_cast<int32_t>(std::clamp<int64_t>(SourceSize(caller, Source), 1, kChunkSize));
  TBytes buffer(static_cast<size_t>(chunk));
  const TFinally wipe(
      [&buffer] { WipeMemory(buffer.data(), static_cast<int64_t>(buffer.size())); });
  CallOut(caller, kSourceStream, [Source] { return Source->Seek(0, TSeekOrigin::soBeginning); });
  if (Encrypting) {
    Begin_EncryptMemory(Dest);
  } else {
    Begin_DecryptMemory(Dest);
  }
  WithinMessage([&] {
    const uint64_t operation = FOperation;
    for (;;) {
      const int32_t got =
          CallOut(caller, kSourceStream, [&] { return Source->Read(buffer.data(), chunk); });
      if (got <= 0) {
        break;
      }
      if (Encrypting) {
        EncryptMemory(buffer.data(), got);
      } else {
        DecryptMemory(buffer.data(), got);
      }
      NotifyProgress();
      CheckOperation(operation, caller, kProgressHandler);
      if (got < chunk || FisUserAborted) {
        break;
      }
    }
    if (Encrypting) {
      End_EncryptMemory();
    } else {
      End_DecryptMemory();
    }
  });
}

void TSimpleCodec::EncryptStream(TStream* Plaintext, TStream* CipherText) {
  ProcessStream(Plaintext, CipherText, true);
}

void TSimpleCodec::DecryptStream(TStream* Plaintext, TStream* CipherText) {
  ProcessStream(CipherText, Plaintext, false);
}

void TSimpleCodec::EncryptFile(const String& Plaintext_FileName,
                               const String& CipherText_FileName) {
  if (Plaintext_FileName.empty()) {
    throw Exception(u"TSimpleCodec.EncryptFile - plaintext filename parameter was empty.");
  }
  if (CipherText_FileName.empty()) {
    throw Exception(u"TSimpleCodec.EncryptFile - ciphertext filename parameter was empty.");
  }
  TFileStream plaintext(Plaintext_FileName, fmOpenRead | fmShareDenyWrite);
  const std::unique_ptr<TFileStream> ciphertext = OpenForOverwrite(CipherText_FileName, plaintext);
  EncryptStream(&plaintext, ciphertext.get());
  ciphertext->Close();
}

void TSimpleCodec::DecryptFile(const String& Plaintext_FileName,
                               const String& CipherText_FileName) {
  // The ciphertext first: a missing one must leave the plaintext file as it is.
  TFileStream ciphertext(CipherText_FileName, fmOpenRead | fmShareDenyWrite);
  const std::unique_ptr<TFileStream> plaintext = OpenForOverwrite(Plaintext_FileName, ciphertext);
  DecryptStream(plaintext.get(), &ciphertext);
  plaintext->Close();
}

// ---- Strings

bool TSimpleCodec::TakesText() {
  return Supports<IisBase64Converter>(FStreamCipher.get());
}

void TSimpleCodec::EncryptString(const String& Plaintext, String& CipherText_Base64,
                                 const TEncoding& AEncoding) {
  // Asked before the message: a handler may let the cipher go at the report that ends it.
  const bool takesText = TakesText();
  TMemoryStream ciphertext;
  Begin_EncryptMemory(&ciphertext);
  WithinMessage([&] {
    TBytes plain = AEncoding.GetBytes(Plaintext);
    const TFinally wipe([&plain] { WipeMemory(plain.data(), static_cast<int64_t>(plain.size())); });
    if (!plain.empty()) {
      EncryptMemory(plain.data(), static_cast<int32_t>(plain.size()));
    }
    End_EncryptMemory();
  });
  if (FisUserAborted) {
    CipherText_Base64.clear();
    return;
  }
  if (takesText) {
    CipherText_Base64 =
        AEncoding.GetString(ciphertext.Memory(), static_cast<size_t>(ciphertext.Size()));
    return;
  }
  TBytes text;
  EncodeBase64Stream(ciphertext, TBytes(), text);
  CipherText_Base64 = AEncoding.GetString(text);
}

void TSimpleCodec::DecryptString(String& Plaintext, const String& CipherText_Base64,
                                 const TEncoding& AEncoding) {
  TMemoryStream plain;
  TMemoryStream ciphertext;
  const TFinally wipe([&plain, &ciphertext] {
    WipeStream(&plain);
    WipeStream(&ciphertext);
  });
  const TBytes text = AEncoding.GetBytes(CipherText_Base64);
  if (TakesText()) {
    BytesToStream(text, ciphertext);
  } else {
    DecodeBase64Bytes(text, ciphertext);
  }
  Begin_DecryptMemory(&plain);
  WithinMessage([&] {
    if (ciphertext.Size() > 0) {
      DecryptMemory(ciphertext.Memory(), static_cast<int32_t>(ciphertext.Size()));
    }
    End_DecryptMemory();
  });
  if (FisUserAborted) {
    Plaintext.clear();
  } else if (plain.Size() > 0) {
    Plaintext = AEncoding.GetString(plain.Memory(), static_cast<size_t>(plain.Size()));
  }
}

void TSimpleCodec::EncryptAnsiString(const String& Plaintext, String& CipherText_Base64) {
  EncryptString(Plaintext, CipherText_Base64, TEncoding::ANSI());
}

void TSimpleCodec::DecryptAnsiString(String& Plaintext, const String& CipherText_Base64) {
  DecryptString(Plaintext, CipherText_Base64, TEncoding::ANSI());
}

// ---- Asymmetric engines

bool TSimpleCodec::isAsymetric() {
  Bind();
  return FParameterizedStreamCipher &&
         FParameterizedStreamCipher->Features().Contains(afAsymetric) &&
         Supports<IAsymetric_Engine>(FParameterizedStreamCipher.get());
}

IntfPtr<IAsymetric_Engine> TSimpleCodec::Asymetric_Engine() {
  if (!isAsymetric()) {
    return nullptr;
  }
  return Query<IAsymetric_Engine>(FParameterizedStreamCipher);
}

IntfPtr<IAsymetric_Engine> TSimpleCodec::RequireAsymetricEngine(const char16_t* Caller) {
  IntfPtr<IAsymetric_Engine> engine = Asymetric_Engine();
  if (!engine) {
    throw Exception(String(u"TSimpleCodec.") + Caller + u" - The cipher is not asymmetric.");
  }
  return engine;
}

void TSimpleCodec::InitFromGeneratedAsymetricKeyPair() {
  ClearForNewKey();
  FisSalting = false;
  const IntfPtr<IAsymetric_Engine> engine =
      RequireAsymetricEngine(u"InitFromGeneratedAsymetricKeyPair");
  std::unique_ptr<TAsymetricKeyPair> keyPair;
  bool aborted = FisUserAborted;
  // A copy: the progress handler may destroy the engine, and the engine's handler with it.
  const TGenerateAsymetricKeyPairProgress progress = FAsymGenProgressEvent;
  // A handler that ended the generation (a burn, a key of its own, a change of the selection) left
  // the key, the mode and the flag as it wanted them: neither its answer nor the pair counts.
  AskCipher(u"InitFromGeneratedAsymetricKeyPair", kProgressHandler, [&](IStreamCipher*) {
    engine->GenerateAsymetricKeyPair(FAsymetricKeySizeInBits, FSender, progress, keyPair, aborted);
    return aborted;
  });
  FisUserAborted = aborted;
  if (aborted) {
    FMode = cmUnitialized;
    return;
  }
  FKey = std::move(keyPair);
  FMode = cmIdle;
}

namespace {

// A key part given as a plain object: nil passes as nil, anything but a key part is refused.
TAsymtricKeyPart* AsKeyPart(TObject* Part) {
  if (Part == nullptr) {
    return nullptr;
  }
  auto* const keyPart = dynamic_cast<TAsymtricKeyPart*>(Part);
  if (keyPart == nullptr) {
    throw EInvalidCast(String(kSInvalidCast));
  }
  return keyPart;
}

}  // namespace

void TSimpleCodec::Sign(TStream* Document, TStream* Signature, TObject* ProgressSender,
                        const TOnEncDecProgress& ProgressEvent, TObject* SigningKeys_PrivatePart,
                        bool& wasAborted) {
  wasAborted = false;
  RequireAsymetricEngine(u"Sign")->Sign(Document, Signature, AsKeyPart(SigningKeys_PrivatePart),
                                        ProgressSender, ProgressEvent, wasAborted);
}

bool TSimpleCodec::VerifySignature(TStream* Document, TStream* Signature, TObject* ProgressSender,
                                   const TOnEncDecProgress& ProgressEvent,
                                   TObject* SigningKeys_PublicPart, bool& wasAborted) {
  wasAborted = false;
  return RequireAsymetricEngine(u"VerifySignature")
      ->VerifySignature(Document, Signature, AsKeyPart(SigningKeys_PublicPart), ProgressSender,
                        ProgressEvent, wasAborted);
}
