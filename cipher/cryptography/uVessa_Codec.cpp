/*
 * Wraps a simple codec engine as a form component. It keeps the algorithm ids, the registry and
 * the options; BindAlgorithms looks the ids up and hands the results to the engine. Any change of
 * id, option or registry ends that binding, so the next operation binds again and derives the key
 * from the password once more. Each operation numbers its message, records its work load and times
 * it. A registry change during a running message marks that message abandoned, so its later data
 * and End calls raise.
 */
#include "cipher/cryptography/uVessa_Codec.h"

#include <cmath>
#include <limits>
#include <typeinfo>
#include <utility>

#include "cipher/utilities/uVessa_StreamUtils.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormFile.h"
#include "platform/rtl/Memory.h"

namespace {

// Now() and TDateTime count in days, so elapsed times are scaled to seconds with this.
constexpr double kSecondsPerDay = 86400.0;

// The refusal of a call that belongs to a message a change of the registry abandoned.
Exception AbandonedMessage(const char16_t* Caller) {
  return Exception(String(u"TCodec.") + Caller +
                   u" - The message was abandoned because the algorithm registry changed.");
}

TCodec& Self(TPersistent& p) {
  return static_cast<TCodec&>(p);
}

// Form names of the advanced options, by ordinal.
constexpr const char16_t* kOptionNames[] = {u"optUseGivenIV", u"optOpenSSL_CompatibilityMode"};

// The published properties as form files carry them. Cipher and ChainMode are never written;
// Encoding and the two handlers have no form text.
const bool kPublished = [] {
  // Runs at static initialisation through this constant, before any form is read. The Cipher and
  // ChainMode setters here do nothing, so form text for them is accepted and dropped.
  PublishComponentClass(typeid(TCodec), u"TCodec")
      .AddProperty({u"Cipher", [](TPersistent& p) { return TFormValue::OfText(Self(p).Cipher()); },
                    [](TPersistent&, const TFormValue&) {}, NeverStored})
      .AddProperty({u"ChainMode",
                    [](TPersistent& p) { return TFormValue::OfText(Self(p).ChainMode()); },
                    [](TPersistent&, const TFormValue&) {}, NeverStored})
      .AddProperty(
          {u"AsymetricKeySizeInBits",
           [](TPersistent& p) { return TFormValue::OfInteger(Self(p).AsymetricKeySizeInBits()); },
           [](TPersistent& p, const TFormValue& v) {
             // Rejects non-integers and values outside 0..4294967295 before narrowing, so a
             // negative value cannot wrap to a huge key size.
             if (v.Kind != TFormValue::TKind::Integer || v.Integer < 0 ||
                 v.Integer > std::numeric_limits<uint32_t>::max()) {
               InvalidPropertyValue();
             }
             Self(p).SetAsymetricKeySizeInBits(static_cast<uint32_t>(v.Integer));
           },
           nullptr})
      .AddProperty({u"AdvancedOptions2",
                    [](TPersistent& p) {
                      return SetToForm(Self(p).AdvancedOptions2().Bits(), kOptionNames);
                    },
                    [](TPersistent& p, const TFormValue& v) {
                      // The set fits in one byte: optUseGivenIV is bit 0 and
                      // optOpenSSL_CompatibilityMode is bit 1.
                      Self(p).SetAdvancedOptions2(TSymetricEncryptionOptionSet::FromBits(
                          static_cast<uint8_t>(SetFromForm(v, kOptionNames))));
                    },
                    nullptr})
      .AddProperty(
          {u"CryptoLibrary",
           [](TPersistent& p) { return TFormValue::OfIdentifier(Self(p).CryptoLibrary()->Name()); },
           [](TPersistent& p, const TFormValue& v) {
             // The identifier in form text is resolved to a library component; the stored
             // predicate decides whether the reference is written.
             Self(p).SetCryptoLibrary(&ReferencedComponent<TCryptographicLibrary>(Self(p), v));
           },
           [](TPersistent& p) { return ReferenceStored(Self(p).CryptoLibrary()); }});
  return true;
}();

}  // namespace

TCodec::TCodec(TComponent* AOwner)
    : Implements(AOwner),
      FCodecObj(std::make_unique<TSimpleCodec>()),
      FCodec(FCodecObj.get()),
      FEncoding(&TEncoding::ANSI()) {
  // Only an engine that answers IEventOrigin gets this component as the sender of its progress
  // events.
  if (const IntfPtr<IEventOrigin> origin = Query<IEventOrigin>(FCodec)) {
    origin->SetEventSender(this);
  }
  FCodecObj->FCompOwner = this;
  // Key-pair generation progress is routed through this component, so the user's progress handler
  // sees it with -1 as the byte count.
  FCodec->SetAsymGenProgressEvent(
      [this](TObject* Sender, int32_t CountPrimalityTests, bool& doAbort) {
        GenerateAsymetricKeyPairProgress(Sender, CountPrimalityTests, doAbort);
      });
  FStartTime = Now();
}

TCodec::~TCodec() {
  // The engine is burned and the library watcher unregistered before the engine is freed. FCodec
  // is cleared before the owning pointer releases the object it points into.
  FCodec->Burn(true);
  SetCryptoLibrary(nullptr);
  FCodec = nullptr;
  FCodecObj.reset();
  WipePassword();
}

// ---- The binding

void TCodec::BindAlgorithms(bool Activate) {
  // The flag records whether the engine holds the current binding, so repeated activations cost
  // nothing.
  if (Activate == FIntfCached) {
    return;
  }
  FIntfCached = Activate;
  // Every change of state starts from an engine with no algorithms. Activating with no library
  // leaves it empty, yet still counts as bound.
  FCodec->SetStreamCipher(nullptr);
  FCodec->SetBlockCipher(nullptr);
  FCodec->SetChainMode(nullptr);
  if (Activate && FLib != nullptr) {
    FCodec->SetStreamCipher(FLib->StreamCipherIntfc(FStreamCipherId));
    FCodec->SetBlockCipher(FLib->BlockCipherIntfc(FBlockCipherId));
    FCodec->SetChainMode(FLib->BlockChainingModelIntfc(FChainId));
    // Each new binding gets its key from the password again.
    InitFromPassword();
  }
}

void TCodec::InitFromPassword() {
  // Only a bound stream cipher with a non-empty password and a symmetric engine takes a password.
  // Otherwise the key comes from InitFromKey, InitFromStream or a generated key pair.
  if (FCodec->GetStreamCipher() && !FPassword.empty() && !FCodec->isAsymetric()) {
    FCodec->Init(FPassword, *FEncoding);
  }
}

void TCodec::SetPassword(const String& Value) {
  // Value may be the component's own copy, which the wipe would take with it.
  String fresh = Value;
  WipePassword();
  FPassword = std::move(fresh);
  // When unbound, the bind derives the key. When already bound, the key is derived anew, except
  // that an empty password leaves the existing key in place.
  if (!FIntfCached) {
    BindAlgorithms(true);
  } else if (!FPassword.empty()) {
    InitFromPassword();
  }
}

void TCodec::SetId(String& Id, const String& Value) {
  // An unchanged id keeps the binding; a new id unbinds before it is stored, so the next operation
  // looks it up.
  if (Value == Id) {
    return;
  }
  BindAlgorithms(false);
  Id = Value;
}

void TCodec::SetStreamCipherId(const String& Value) {
  SetId(FStreamCipherId, Value);
}

void TCodec::SetBlockCipherId(const String& Value) {
  SetId(FBlockCipherId, Value);
}

void TCodec::SetChainModeId(const String& Value) {
  SetId(FChainId, Value);
}

void TCodec::SetCryptoLibrary(TCryptographicLibrary* Value) {
  if (Value == FLib) {
    return;
  }
  if (TCryptographicLibrary* const old = FLib) {
    // FLib is cleared before unregistering, so a reentrant SetCryptoLibrary(nullptr) from the
    // library finds Value == FLib and returns at once.
    FLib = nullptr;
    old->DegisterWatcher(this);
    RemoveFreeNotification(old);
  }
  // Unbinds even when Value is nil, because the bound algorithms came from the old registry.
  BindAlgorithms(false);
  FLib = Value;
  if (FLib != nullptr) {
    // FreeNotification makes the library's destruction reach Notification, which drops the
    // reference.
    FreeNotification(FLib);
    FLib->RegisterWatcher(this);
  }
}

TSymetricEncryptionOptionSet TCodec::AdvancedOptions2() {
  return FCodec->GetAdvancedOptions2();
}

void TCodec::SetAdvancedOptions2(TSymetricEncryptionOptionSet Value) {
  // Setting the same options keeps the binding and the derived key.
  if (Value == FCodec->GetAdvancedOptions2()) {
    return;
  }
  BindAlgorithms(false);
  FCodec->SetAdvancedOptions2(Value);
}

uint32_t TCodec::AsymetricKeySizeInBits() {
  return FCodec->GetAsymetricKeySizeInBits();
}

void TCodec::SetAsymetricKeySizeInBits(uint32_t Value) {
  FCodec->SetAsymetricKeySizeInBits(Value);
}

void TCodec::ProgIdsChanged() {
  // A registry also tells its watchers from its destructor (and from a child's), where nothing may
  // be raised: a running message is abandoned, as Burn does, rather than refused with the binding.
  const TCodecMode mode = FCodec->GetMode();
  if (mode == cmEncrypting || mode == cmDecrypting) {
    FCodec->Burn(false);
    // The mark takes the running message's number. For example, if message 7 is running, calls for
    // it raise until a new message begins.
    FAbandoned = FMessage;
  }
  BindAlgorithms(false);
}

void TCodec::Notification(TComponent* AComponent, TOperation Operation) {
  Implements::Notification(AComponent, Operation);
  // Only the removal of the current library matters; SetCryptoLibrary(nullptr) then unregisters
  // the watcher and unbinds.
  if (Operation == opRemove && AComponent != nullptr && AComponent == FLib) {
    SetCryptoLibrary(nullptr);
  }
}

void TCodec::Loaded() {
  Implements::Loaded();
  // The binding waits until loading ends, because each id property unbinds again as it is read.
  BindAlgorithms(true);
}

void TCodec::DefineProperties(TFiler* Filer) {
  Implements::DefineProperties(Filer);
  // The last argument is true, so the id is always written, even when empty.
  Filer->DefineProperty(
      u"StreamCipherId", [this](TReader& Reader) { SetStreamCipherId(Reader.ReadString()); },
      [this](TWriter& Writer) { Writer.WriteString(FStreamCipherId); }, true);
  Filer->DefineProperty(
      u"BlockCipherId", [this](TReader& Reader) { SetBlockCipherId(Reader.ReadString()); },
      [this](TWriter& Writer) { Writer.WriteString(FBlockCipherId); }, true);
  Filer->DefineProperty(
      u"ChainId", [this](TReader& Reader) { SetChainModeId(Reader.ReadString()); },
      [this](TWriter& Writer) { Writer.WriteString(FChainId); }, true);
}

IntfPtr<ICodec> TCodec::GetCodecIntf() {
  BindAlgorithms(true);
  return FCodec;
}

// ---- Display names and state

String TCodec::Cipher() {
  return ReadCipherDisplayName();
}

// The display name is derived from the ids, so writing it does nothing.
void TCodec::SetCipher(const String&) {}

String TCodec::ChainMode() {
  return ReadChainModeDisplayName();
}

void TCodec::SetChainMode(const String&) {}

String TCodec::ReadCipherDisplayName() {
  // Binds first, so the name reflects the algorithms of the current ids.
  BindAlgorithms(true);
  return FCodec->GetCipherDisplayName(FLib);
}

String TCodec::ReadChainModeDisplayName() {
  BindAlgorithms(true);
  const IntfPtr<IBlockChainingModel> chain = FCodec->GetChainMode();
  // With no chain mode bound, the name is empty.
  if (!chain) {
    return String();
  }
  return TCryptographicLibrary::ComputeChainDisplayName(chain.get());
}

TSymetricKey* TCodec::Key() {
  BindAlgorithms(true);
  return FCodec->GetKey();
}

TCodecMode TCodec::Mode() {
  return FCodec->GetMode();
}

TOnHashProgress TCodec::OnProgress() {
  return FCodec->GetOnProgress();
}

void TCodec::SetOnProgress(const TOnHashProgress& Value) {
  FCodec->SetOnProgress(Value);
}

TSetMemStreamProc TCodec::OnSetIV() {
  return FCodec->GetOnSetIV();
}

void TCodec::SetOnSetIV(const TSetMemStreamProc& Value) {
  FCodec->SetOnSetIV(Value);
}

bool TCodec::GetAborted() {
  return FCodec->GetAborted();
}

void TCodec::SetAborted(bool Value) {
  FCodec->SetAborted(Value);
}

void TCodec::WipePassword() {
  if (!FPassword.empty()) {
    // Overwrites two bytes per character before clear, so the buffer does not keep the old text.
    SecureZero(FPassword.data(), FPassword.size() * sizeof(char16_t));
    FPassword.clear();
  }
}

void TCodec::Burn() {
  FAbandoned.reset();
  // The engine is burned before unbinding. The start time goes to 0, which EndTiming reads as
  // nothing to measure.
  FCodec->Burn(false);
  BindAlgorithms(false);
  FCountBytes = 0;
  FWorkLoad = 0;
  FDuration = 0;
  FStartTime = 0;
}

void TCodec::Reset() {
  FAbandoned.reset();
  FGenerateAsymetricKeyPairProgress_CountPrimalityTests = 0;
  // An uninitialised engine has nothing to reset, so the call is skipped.
  if (FCodec->GetMode() != cmUnitialized) {
    FCodec->Reset();
  }
  FCountBytes = 0;
  FWorkLoad = 0;
}

// ---- Timing

void TCodec::BeginTiming() {
  FCountBytes = 0;
  FStartTime = Now();
}

void TCodec::EndTiming() {
  // Burn clears the start to 0, a moment the clock never shows: a timing it ended (a handler may
  // burn at the last report) has nothing left to measure.
  if (FStartTime == 0) {
    return;
  }
  // Duration is in days, like every TDateTime difference here.
  FDuration = Now() - FStartTime;
}

int32_t TCodec::Speed() {
  const TCodecMode mode = FCodec->GetMode();
  // A running operation is measured up to now; a finished one uses its recorded duration.
  const TDateTime elapsed =
      mode == cmEncrypting || mode == cmDecrypting ? Now() - FStartTime : FDuration;
  // Written as a negation, so zero, negative and NaN elapsed times all answer -1.
  if (!(elapsed > 0)) {
    return -1;
  }
  // Halves go to the even neighbour under the default rounding mode.
  const double speed =
      std::nearbyint(static_cast<double>(FWorkLoad) / (elapsed * kSecondsPerDay * 1024));
  // An infinite or out-of-range quotient, such as one from a tiny elapsed time, answers -1 instead
  // of overflowing the cast.
  if (!std::isfinite(speed) || speed < std::numeric_limits<int32_t>::min() ||
      speed > std::numeric_limits<int32_t>::max()) {
    return -1;
  }
  return static_cast<int32_t>(speed);
}

// ---- Operations

uint64_t TCodec::BeginMessage() {
  FAbandoned.reset();
  BindAlgorithms(true);
  BeginTiming();
  // Pre-increment makes the first message 1, so 0 never names a message.
  return ++FMessage;
}

void TCodec::EndWholeMessage(uint64_t Message) {
  // A change of the registry at the last report comes when the message is already whole. The
  // handler may have begun a message of its own there, which that change abandoned: its mark
  // stays.
  if (FAbandoned == Message) {
    FAbandoned.reset();
  }
  EndTiming();
}

void TCodec::Begin_EncryptMemory(TStream* CipherText) {
  BeginMessage();
  FCodec->Begin_EncryptMemory(CipherText);
}

void TCodec::EncryptMemory(const uint8_t* Plaintext, int32_t PlaintextLen) {
  // A data call refuses an abandoned message but leaves the mark, so the End call still raises.
  if (FAbandoned) {
    throw AbandonedMessage(u"EncryptMemory");
  }
  BindAlgorithms(true);
  FCodec->EncryptMemory(Plaintext, PlaintextLen);
}

void TCodec::End_EncryptMemory() {
  // std::exchange tests and clears the mark in one step, so the End call raises once and the
  // message is closed.
  if (std::exchange(FAbandoned, std::nullopt)) {
    throw AbandonedMessage(u"End_EncryptMemory");
  }
  // The number is taken before the engine runs, because a handler inside End may begin another
  // message and advance FMessage.
  const uint64_t message = FMessage;
  BindAlgorithms(true);
  FCodec->End_EncryptMemory();
  EndWholeMessage(message);
}

void TCodec::Begin_DecryptMemory(TStream* Plaintext) {
  BeginMessage();
  FCodec->Begin_DecryptMemory(Plaintext);
}

void TCodec::DecryptMemory(const uint8_t* CipherText, int32_t CiphertextLen) {
  if (FAbandoned) {
    throw AbandonedMessage(u"DecryptMemory");
  }
  BindAlgorithms(true);
  FCodec->DecryptMemory(CipherText, CiphertextLen);
}

void TCodec::End_DecryptMemory() {
  if (std::exchange(FAbandoned, std::nullopt)) {
    throw AbandonedMessage(u"End_DecryptMemory");
  }
  const uint64_t message = FMessage;
  BindAlgorithms(true);
  FCodec->End_DecryptMemory();
  EndWholeMessage(message);
}

template <class Call>
void TCodec::Timed(Call&& EngineCall) {
  // BeginMessage binds, so the engine call runs against the current algorithms, and the number
  // taken here is the one EndWholeMessage checks.
  const uint64_t message = BeginMessage();
  EngineCall();
  EndWholeMessage(message);
}

void TCodec::EncryptStream(TStream* Plaintext, TStream* CipherText) {
  Timed([&] {
    // The work load is the size of the source stream, read before the engine consumes it.
    FWorkLoad = FCodecObj->SourceSize(u"EncryptStream", Plaintext);
    FCodec->EncryptStream(Plaintext, CipherText);
  });
}

void TCodec::DecryptStream(TStream* Plaintext, TStream* CipherText) {
  Timed([&] {
    FWorkLoad = FCodecObj->SourceSize(u"DecryptStream", CipherText);
    FCodec->DecryptStream(Plaintext, CipherText);
  });
}

void TCodec::EncryptFile(const String& Plaintext_FileName, const String& CipherText_FileName) {
  Timed([&] {
    // For files, the work load is the size of the source file.
    FWorkLoad = FileSizeOf(Plaintext_FileName);
    FCodec->EncryptFile(Plaintext_FileName, CipherText_FileName);
  });
}

void TCodec::DecryptFile(const String& Plaintext_FileName, const String& CipherText_FileName) {
  Timed([&] {
    FWorkLoad = FileSizeOf(CipherText_FileName);
    FCodec->DecryptFile(Plaintext_FileName, CipherText_FileName);
  });
}

void TCodec::EncryptString(const String& Plaintext, String& CipherText_Base64,
                           const TEncoding& AEncoding) {
  Timed([&] { FCodec->EncryptString(Plaintext, CipherText_Base64, AEncoding); });
}

void TCodec::DecryptString(String& Plaintext, const String& CipherText_Base64,
                           const TEncoding& AEncoding) {
  Timed([&] {
    // The work load counts the characters of the Base64 text, not the decoded bytes.
    FWorkLoad = static_cast<int64_t>(CipherText_Base64.size());
    FCodec->DecryptString(Plaintext, CipherText_Base64, AEncoding);
  });
}

void TCodec::EncryptAnsiString(const String& Plaintext, String& CipherText_Base64) {
  EncryptString(Plaintext, CipherText_Base64, TEncoding::ANSI());
}

void TCodec::DecryptAnsiString(String& Plaintext, const String& CipherText_Base64) {
  DecryptString(Plaintext, CipherText_Base64, TEncoding::ANSI());
}

void TCodec::InitFromKey(std::unique_ptr<TSymetricKey> Key) {
  BindAlgorithms(true);
  FCodec->InitFromKey(std::move(Key));
}

void TCodec::InitFromStream(TStream* Store) {
  BindAlgorithms(true);
  FCodec->InitFromStream(Store);
  WipePassword();
}

void TCodec::SaveKeyToStream(TStream* Store) {
  BindAlgorithms(true);
  FCodec->SaveKeyToStream(Store);
}

void TCodec::InitFromGeneratedAsymetricKeyPair() {
  BindAlgorithms(true);
  FCodec->InitFromGeneratedAsymetricKeyPair();
}

bool TCodec::isAsymetric() {
  BindAlgorithms(true);
  return FCodec->isAsymetric();
}

IntfPtr<IAsymetric_Engine> TCodec::Asymetric_Engine() {
  BindAlgorithms(true);
  // An engine without asymmetric support answers nil instead of raising.
  const IntfPtr<ICodec_WithAsymetricSupport> codec = Query<ICodec_WithAsymetricSupport>(FCodec);
  if (!codec) {
    return nullptr;
  }
  return codec->Asymetric_Engine();
}

void TCodec::GenerateAsymetricKeyPairProgress(TObject*, int32_t CountPrimalityTests,
                                              bool& doAbort) {
  const TOnEncDecProgress handler = FCodec->GetOnProgress();
  // Without a handler, the count is not recorded and doAbort keeps the value it was given.
  if (!handler) {
    return;
  }
  FGenerateAsymetricKeyPairProgress_CountPrimalityTests = CountPrimalityTests;
  // The life is captured before the handler runs, so afterwards the code can tell whether the
  // handler destroyed the codec.
  const TLife life = FCodecObj->Life();
  const bool goOn = handler(this, -1);
  // The running generation holds the asymmetric engine that reports here, so an error can unwind
  // through it.
  RaiseIfDestroyed(
      life, u"TCodec.GenerateAsymetricKeyPairProgress - The progress handler destroyed the codec.");
  // A handler answering false asks the generation to stop.
  doAbort = !goOn;
}
