#pragma once
// The codec component: chooses the engine's algorithms by id from an algorithm registry, keeps the
// password and has the key derived whenever the algorithms get bound, counts and times the
// operations it hands to the engine, and stores its ids in form files.
#include <cstdint>
#include <memory>
#include <optional>

#include "cipher/cryptography/uVessa_Asymetric.h"
#include "cipher/cryptography/uVessa_BaseNonVisualComponent.h"
#include "cipher/cryptography/uVessa_BlockCipher.h"
#include "cipher/cryptography/uVessa_CodecEngine.h"
#include "cipher/cryptography/uVessa_CodecIntf.h"
#include "cipher/cryptography/uVessa_CryptographicLibrary.h"
#include "cipher/hashes/uVessa_Hash.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

class ICodec_TestAccess : public IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{1DCED340-E6C0-4B97-BBAA-98305B5D4F5E}");
  using Parent = IInterface;

  // Binds, then the engine.
  virtual IntfPtr<ICodec> GetCodecIntf() = 0;
};

class TCodec : public Implements<TVessa_BaseNonVisualComponent, ICodec_TestAccess,
                                 ICryptographicLibraryWatcher> {
 public:
  explicit TCodec(TComponent* AOwner);
  ~TCodec() override;

  // Operations handed to the engine; see ICodec.
  void Begin_EncryptMemory(TStream* CipherText);
  void EncryptMemory(const uint8_t* Plaintext, int32_t PlaintextLen);
  void End_EncryptMemory();
  void Begin_DecryptMemory(TStream* Plaintext);
  void DecryptMemory(const uint8_t* CipherText, int32_t CiphertextLen);
  void End_DecryptMemory();
  void EncryptStream(TStream* Plaintext, TStream* CipherText);
  void DecryptStream(TStream* Plaintext, TStream* CipherText);
  void EncryptFile(const String& Plaintext_FileName, const String& CipherText_FileName);
  void DecryptFile(const String& Plaintext_FileName, const String& CipherText_FileName);
  void EncryptString(const String& Plaintext, String& CipherText_Base64,
                     const TEncoding& AEncoding);
  void DecryptString(String& Plaintext, const String& CipherText_Base64,
                     const TEncoding& AEncoding);
  void EncryptAnsiString(const String& Plaintext, String& CipherText_Base64);
  void DecryptAnsiString(String& Plaintext, const String& CipherText_Base64);
  void InitFromKey(std::unique_ptr<TSymetricKey> Key);
  // Also wipes the password: the key no longer comes from it.
  void InitFromStream(TStream* Store);
  void SaveKeyToStream(TStream* Store);
  void InitFromGeneratedAsymetricKeyPair();
  bool isAsymetric();
  IntfPtr<IAsymetric_Engine> Asymetric_Engine();
  bool GetAborted();
  void SetAborted(bool Value);
  // Abandons a running operation; the key stays.
  void Reset();
  // Burns the engine and ends the binding; the password stays, so the next operation binds and
  // derives the key again.
  void Burn();
  // Kibibytes per second of the last or running operation, or -1.
  int32_t Speed();

  // ICodec_TestAccess
  IntfPtr<ICodec> GetCodecIntf() override;
  // ICryptographicLibraryWatcher: ends the binding; a running message is abandoned first, and its
  // remaining data and End calls are refused.
  void ProgIdsChanged() override;

  // Published.
  String Cipher();
  void SetCipher(const String& Value);
  String ChainMode();
  void SetChainMode(const String& Value);
  uint32_t AsymetricKeySizeInBits();
  void SetAsymetricKeySizeInBits(uint32_t Value);
  TSymetricEncryptionOptionSet AdvancedOptions2();
  void SetAdvancedOptions2(TSymetricEncryptionOptionSet Value);
  TCryptographicLibrary* CryptoLibrary() const noexcept { return FLib; }
  void SetCryptoLibrary(TCryptographicLibrary* Value);
  // The encoding the password is turned into key material with; not owned.
  const TEncoding& Encoding() const noexcept { return *FEncoding; }
  void SetEncoding(const TEncoding& Value) noexcept { FEncoding = &Value; }
  TOnHashProgress OnProgress();
  void SetOnProgress(const TOnHashProgress& Value);
  TSetMemStreamProc OnSetIV();
  void SetOnSetIV(const TSetMemStreamProc& Value);

  // Public.
  // Binds, then the engine's key (owned by the engine).
  TSymetricKey* Key();
  const String& StreamCipherId() const noexcept { return FStreamCipherId; }
  void SetStreamCipherId(const String& Value);
  const String& BlockCipherId() const noexcept { return FBlockCipherId; }
  void SetBlockCipherId(const String& Value);
  const String& ChainModeId() const noexcept { return FChainId; }
  void SetChainModeId(const String& Value);
  const String& Password() const noexcept { return FPassword; }
  void SetPassword(const String& Value);
  TCodecMode Mode();
  bool isUserAborted() { return GetAborted(); }
  void SetisUserAborted(bool Value) { SetAborted(Value); }
  int64_t CountBytesProcessed() const noexcept { return FCountBytes; }
  void SetCountBytesProcessed(int64_t Value) noexcept { FCountBytes = Value; }
  int64_t EstimatedWorkLoad() const noexcept { return FWorkLoad; }
  void SetEstimatedWorkLoad(int64_t Value) noexcept { FWorkLoad = Value; }
  // In days.
  TDateTime Duration() const noexcept { return FDuration; }
  void SetDuration(TDateTime Value) noexcept { FDuration = Value; }

  void DefineProperties(TFiler* Filer) override;
  void Loaded() override;

  // The count of primality tests last reported while a key pair was being generated.
  int32_t FGenerateAsymetricKeyPairProgress_CountPrimalityTests = 0;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  virtual String ReadCipherDisplayName();
  virtual String ReadChainModeDisplayName();

 private:
  // The binding: the engine holds the algorithms looked up for the current ids in the current
  // registry, and the key derived from the password.
  void BindAlgorithms(bool Activate);
  // Runs the engine's key derivation when the bound stream cipher takes a password.
  void InitFromPassword();
  void SetId(String& Id, const String& Value);
  void BeginTiming();
  void EndTiming();
  // The start of every operation that begins a message, which leaves a message abandoned earlier
  // behind: binds and starts the timing. Answers the message's number.
  uint64_t BeginMessage();
  // The end of every operation whose message, the one numbered Message, is whole: ends the
  // timing.
  void EndWholeMessage(uint64_t Message);
  // Binds, then times one whole operation of the engine.
  template <class Call>
  void Timed(Call&& EngineCall);
  void WipePassword();
  void GenerateAsymetricKeyPairProgress(TObject* Sender, int32_t CountPrimalityTests,
                                        bool& doAbort);

  String FPassword;
  std::unique_ptr<TSimpleCodec> FCodecObj;
  ICodec* FCodec;
  TCryptographicLibrary* FLib = nullptr;
  String FStreamCipherId;
  String FBlockCipherId;
  String FChainId;
  bool FIntfCached = false;
  int64_t FCountBytes = 0;
  int64_t FWorkLoad = 0;
  TDateTime FDuration = 0;
  const TEncoding* FEncoding;
  TDateTime FStartTime = 0;
  // Numbers the messages begun through the component.
  uint64_t FMessage = 0;
  // The message that a change of the registry abandoned: its data calls raise, and its End call
  // raises and closes it, until a new message begins or the owner resets or burns. A handler may
  // begin a message of its own at the last report of another, so the mark names its message.
  std::optional<uint64_t> FAbandoned;
};
