#pragma once
// The codec engine behind the codec component: the selected algorithms, the key, one running
// encryption or decryption, the byte count and the progress reports.
#include <cstdint>
#include <memory>
#include <optional>

#include "cipher/cryptography/uVessa_Asymetric.h"
#include "cipher/cryptography/uVessa_BaseNonVisualComponent.h"
#include "cipher/cryptography/uVessa_BlockCipher.h"
#include "cipher/cryptography/uVessa_CodecIntf.h"
#include "cipher/cryptography/uVessa_StreamCipher.h"
#include "cipher/hashes/uVessa_Hash.h"
#include "cipher/utilities/uVessa_StreamUtils.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Life.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

class TCodec;

// Interface references to the engine count nothing: the component that creates it frees it.
class TSimpleCodec final : public Implements<TPersistent, ICodec_WithAsymetricSupport, IEventOrigin,
                                             IBlockCipherSelectorEx2> {
 public:
  TSimpleCodec();
  ~TSimpleCodec() override;

  // Init with the system ANSI code page.
  void InitA(const String& Key);

  // ICodec
  void SetStreamCipher(const IntfPtr<IStreamCipher>& Value) override;
  void SetBlockCipher(const IntfPtr<IBlockCipher>& Value) override;
  void SetChainMode(const IntfPtr<IBlockChainingModel>& Value) override;
  TCodecMode GetMode() override;
  IntfPtr<IStreamCipher> GetStreamCipher() override;
  IntfPtr<IBlockCipher> GetBlockCipher() override;
  IntfPtr<IBlockChainingModel> GetChainMode() override;
  TOnEncDecProgress GetOnProgress() override;
  void SetOnProgress(const TOnEncDecProgress& Value) override;
  uint32_t GetAsymetricKeySizeInBits() override;
  void SetAsymetricKeySizeInBits(uint32_t Value) override;
  TGenerateAsymetricKeyPairProgress GetAsymGenProgressEvent() override;
  void SetAsymGenProgressEvent(const TGenerateAsymetricKeyPairProgress& Value) override;
  TSymetricKey* GetKey() override;
  String GetCipherDisplayName(TCryptographicLibrary* Lib) override;
  void Init(const String& Key, const TEncoding& AEncoding) override;
  void SaveKeyToStream(TStream* Store) override;
  void InitFromStream(TStream* Store) override;
  void InitFromKey(std::unique_ptr<TSymetricKey> Key) override;
  void Reset() override;
  void Burn(bool doIncludeBurnKey) override;
  bool isAsymetric() override;
  void InitFromGeneratedAsymetricKeyPair() override;
  void Sign(TStream* Document, TStream* Signature, TObject* ProgressSender,
            const TOnEncDecProgress& ProgressEvent, TObject* SigningKeys_PrivatePart,
            bool& wasAborted) override;
  bool VerifySignature(TStream* Document, TStream* Signature, TObject* ProgressSender,
                       const TOnEncDecProgress& ProgressEvent, TObject* SigningKeys_PublicPart,
                       bool& wasAborted) override;
  void Begin_EncryptMemory(TStream* CipherText) override;
  void EncryptMemory(const uint8_t* Plaintext, int32_t PlaintextLen) override;
  void End_EncryptMemory() override;
  void Begin_DecryptMemory(TStream* Plaintext) override;
  void DecryptMemory(const uint8_t* CipherText, int32_t CiphertextLen) override;
  void End_DecryptMemory() override;
  void EncryptStream(TStream* Plaintext, TStream* CipherText) override;
  void DecryptStream(TStream* Plaintext, TStream* CipherText) override;
  void EncryptFile(const String& Plaintext_FileName, const String& CipherText_FileName) override;
  void DecryptFile(const String& Plaintext_FileName, const String& CipherText_FileName) override;
  void EncryptString(const String& Plaintext, String& CipherText_Base64,
                     const TEncoding& AEncoding) override;
  void DecryptString(String& Plaintext, const String& CipherText_Base64,
                     const TEncoding& AEncoding) override;
  void EncryptAnsiString(const String& Plaintext, String& CipherText_Base64) override;
  void DecryptAnsiString(String& Plaintext, const String& CipherText_Base64) override;
  bool GetAborted() override;
  void SetAborted(bool Value) override;
  TSymetricEncryptionOptionSet GetAdvancedOptions2() override;
  void SetAdvancedOptions2(TSymetricEncryptionOptionSet Value) override;
  TSetMemStreamProc GetOnSetIV() override;
  void SetOnSetIV(const TSetMemStreamProc& Value) override;

  // ICodec_WithAsymetricSupport
  IntfPtr<IAsymetric_Engine> Asymetric_Engine() override;

  // IEventOrigin: nil makes the engine itself the sender again.
  void SetEventSender(TObject* Sender) override;

  // IBlockCipherSelectorEx2 (GetBlockCipher, GetChainMode and GetAdvancedOptions2 above)
  bool hasOnSetIV(TSetMemStreamProc& Value) override;

 private:
  friend class TCodec;

  // A handler may destroy the engine (with the component that owns it) while the engine waits
  // for it.
  TLife Life() const noexcept { return FLife.View(); }

  // The engine as the parameter object of a binding.
  IInterface* AsSelector() noexcept { return static_cast<IBlockCipherSelector*>(this); }
  // Binds the selected stream cipher when it is not bound yet.
  void Bind();
  // The selected stream cipher and, for a block adapter, the block cipher and chaining mode are
  // set and implemented.
  bool AlgorithmsSet();
  // The bound cipher wants the engine's own salt in front of every message.
  bool IsSalted();
  // The common part of changing an algorithm: refused while a message runs; the key and any
  // binding go.
  void BeforeParameterChange(const char16_t* Refusal);
  void PrepareInit();
  // Leaves any operation and drops the key, ready for a new key.
  void ClearForNewKey();
  int32_t SeedSizeRange(IStreamCipher* Cipher, int64_t Wanted, int32_t& Min, int32_t& Max);
  bool FindSeedRangeAttribute(IStreamCipher* Cipher, int32_t& Low, int32_t& High);
  void StretchDigest(TMemoryStream* Seed, IHash* Hash, int32_t Min, int32_t Max);
  void AbortCleanup();
  // The mode and algorithm checks of both Begin operations.
  void CheckBegin(const char16_t* WrongMode, const char16_t* NotSet);
  // The last step of both Begin operations.
  void StartMessage(TCodecMode Running);
  // Raises WrongMode outside Running, Failed in a message that ended with an error, and Waiting
  // in one whose engine waits in CallOut, in the middle of it, for one of its streams.
  void CheckRunning(TCodecMode Running, const char16_t* WrongMode, const char16_t* Failed,
                    const char16_t* Waiting);
  // False when an abort makes the data calls return at once; raises as CheckRunning, and Complete
  // in a message at its last report.
  bool AcceptsData(TCodecMode Running, const char16_t* WrongMode, const char16_t* Failed,
                   const char16_t* Waiting, const char16_t* Complete);
  // Both End operations: Running is the mode of their own direction. An End from the message's
  // last report does nothing more.
  void EndMessage(TCodecMode Running, const char16_t* WrongMode, const char16_t* Failed,
                  const char16_t* Waiting);
  // Runs body, a part of the running message. An error that leaves body while that message still
  // runs fails the message.
  template <class Body>
  void WithinMessage(Body&& body);
  // The message has lost part of its data, or the operation that began it frees its streams on
  // the way out: nothing writes to them any more, and the message takes no further call but
  // Reset, Burn and a new key. The mode stays.
  void FailMessage();
  // Lets the output stream go; the salt filter drops the stream behind it.
  void ReleaseOutput();
  void NotifyProgress();
  // A handler or a stream of the caller's may end the running operation (Reset, Burn, a new key)
  // or fail its message; what waited for it must not go on with it.
  void CheckOperation(uint64_t Operation, const char16_t* Caller, const char16_t* Handler);
  // Runs Call, which runs code of the caller's (a handler, a stream) that may act on this engine:
  // Caller raises, naming that Party, when it destroyed the engine, or ended the operation or
  // failed its message; only locals are touched before that is known. Meanwhile the operation's
  // data calls and End are refused.
  template <class Call>
  auto CallOut(const char16_t* Caller, const char16_t* Party, Call&& call);
  // Asks the bound stream cipher for a key, an encryptor, a decryptor or a key pair. The cipher
  // runs handlers (the custom cipher's events, the key pair's progress handler) that may act on
  // this engine: Caller raises, naming the Handler, when they destroyed it, or ended the
  // operation, gave it a new key or made it let the cipher go.
  template <class Ask>
  auto AskCipher(const char16_t* Caller, const char16_t* Handler, Ask&& Question);
  // Runs a step of the running encryptor or decryptor, held for the step: the stream it writes to
  // may make this engine let it go meanwhile, and the step unwinds through it.
  template <class EncryptorStep, class DecryptorStep>
  void CipherStep(bool Encrypting, EncryptorStep&& OfEncryptor, DecryptorStep&& OfDecryptor);
  // The data loop of EncryptMemory and DecryptMemory.
  void Process(const uint8_t* Data, int32_t Length, bool Encrypting);
  // The size of the source of a stream operation, asked through CallOut; the component asks it too,
  // for the work load, before the engine's own operation runs.
  int64_t SourceSize(const char16_t* Caller, TStream* Source);
  // The loop of EncryptStream and DecryptStream.
  void ProcessStream(TStream* Source, TStream* Dest, bool Encrypting);
  IntfPtr<IAsymetric_Engine> RequireAsymetricEngine(const char16_t* Caller);
  // The selected stream cipher writes and reads text itself: the string operations add no Base64
  // step.
  bool TakesText();

  // What the encryptor and decryptor write to: FOutput, whose caller's stream may act on this
  // engine from any of its calls. A call that returns to a destroyed engine, an ended operation or
  // a failed message raises at once, so that they go no further with what the engine let go.
  class TWatchedOutput final : public TStream {
   public:
    explicit TWatchedOutput(TSimpleCodec& Engine) noexcept : FEngine(Engine) {}
    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

   private:
    template <class Call>
    auto Watch(Call&& call);

    TSimpleCodec& FEngine;
  };

  TCodecMode FMode = cmUnitialized;
  IntfPtr<IStreamCipher> FStreamCipher;
  IntfPtr<IStreamCipher> FParameterizedStreamCipher;
  IntfPtr<IBlockCipher> FBlockCipher;
  IntfPtr<IBlockChainingModel> FChainMode;
  TOnEncDecProgress FOnProgress;
  TObject* FSender;
  std::unique_ptr<TSymetricKey> FKey;
  IntfPtr<IStreamEncryptor> FEnc;
  IntfPtr<IStreamDecryptor> FDec;
  IntfPtr<IHash> FPasswordHasher;
  std::unique_ptr<TSimpleHash> FPasswordHasherObject;
  int64_t FXtextCount = 0;
  bool FisUserAborted = false;
  TStream* FOutput = nullptr;
  std::unique_ptr<TMemoryStream> FBuffer;
  std::unique_ptr<TDesalinationWriteStream> FDesalination;
  bool FisSalting = false;
  uint32_t FAsymetricKeySizeInBits = 1024;
  TGenerateAsymetricKeyPairProgress FAsymGenProgressEvent;
  // The owning component; written by TCodec.
  TComponent* FCompOwner = nullptr;
  TSymetricEncryptionOptionSet FAdvancedOptions2;
  TSetMemStreamProc FOnSetIV;
  // Changes whenever an operation begins, ends or is abandoned, and whenever the key goes.
  uint64_t FOperation = 0;
  // The running message ended with an error (FailMessage).
  bool FMessageFailed = false;
  // The operation whose engine waits in the innermost CallOut; none outside CallOut.
  std::optional<uint64_t> FCallingOut;
  // The operation whose message is whole, its encryptor or decryptor ended, and waits in its last
  // report.
  std::optional<uint64_t> FEnding;
  TWatchedOutput FWatchedOutput{*this};
  const TLifeAnchor FLife;
};
