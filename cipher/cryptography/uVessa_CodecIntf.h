#pragma once
// The codec: one engine that holds a stream cipher (and, for a block-adapting one, a block cipher
// and a chaining mode), derives or takes a key, and runs one encryption or one decryption at a
// time through the stream cipher's encryptor or decryptor.
#include <cstdint>
#include <functional>
#include <memory>

#include "cipher/cryptography/uVessa_BlockCipher.h"
#include "cipher/cryptography/uVessa_StreamCipher.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

class TCryptographicLibrary;

// One byte.
enum TCodecMode : uint8_t {
  // No key.
  cmUnitialized = 0,
  // A key is present; no operation runs.
  cmIdle = 1,
  // Between Begin_EncryptMemory and End_EncryptMemory.
  cmEncrypting = 2,
  // Between Begin_DecryptMemory and End_DecryptMemory.
  cmDecrypting = 3,
};

// Progress of an encryption or decryption: True goes on, False aborts.
using TOnEncDecProgress = std::function<bool(TObject* Sender, int64_t CountBytesProcessed)>;
// Progress of generating an asymmetric key pair; setting doAbort stops it.
using TGenerateAsymetricKeyPairProgress =
    std::function<void(TObject* Sender, int32_t CountPrimalityTests, bool& doAbort)>;

class ICodec : public IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{48B3116A-5681-4E79-9013-8EC89BAC5B35}");
  using Parent = IInterface;

  virtual void SetStreamCipher(const IntfPtr<IStreamCipher>& Value) = 0;
  virtual void SetBlockCipher(const IntfPtr<IBlockCipher>& Value) = 0;
  virtual void SetChainMode(const IntfPtr<IBlockChainingModel>& Value) = 0;
  virtual TCodecMode GetMode() = 0;
  virtual IntfPtr<IStreamCipher> GetStreamCipher() = 0;
  virtual IntfPtr<IBlockCipher> GetBlockCipher() = 0;
  virtual IntfPtr<IBlockChainingModel> GetChainMode() = 0;
  virtual TOnEncDecProgress GetOnProgress() = 0;
  virtual void SetOnProgress(const TOnEncDecProgress& Value) = 0;
  virtual uint32_t GetAsymetricKeySizeInBits() = 0;
  virtual void SetAsymetricKeySizeInBits(uint32_t Value) = 0;
  virtual TGenerateAsymetricKeyPairProgress GetAsymGenProgressEvent() = 0;
  virtual void SetAsymGenProgressEvent(const TGenerateAsymetricKeyPairProgress& Value) = 0;
  // The engine keeps ownership; nil while there is no key.
  virtual TSymetricKey* GetKey() = 0;
  // Lib may be nil.
  virtual String GetCipherDisplayName(TCryptographicLibrary* Lib) = 0;
  // Derives the key from a password.
  virtual void Init(const String& Key, const TEncoding& AEncoding) = 0;
  // The store is the caller's and may act on the codec, as a progress handler may, from any of its
  // calls: the call raises once the store returns having burned the codec, given it a new key,
  // reset it or destroyed it.
  virtual void SaveKeyToStream(TStream* Store) = 0;
  virtual void InitFromStream(TStream* Store) = 0;
  // The engine owns the key from now on.
  virtual void InitFromKey(std::unique_ptr<TSymetricKey> Key) = 0;
  virtual void Reset() = 0;
  virtual void Burn(bool doIncludeBurnKey) = 0;
  virtual bool isAsymetric() = 0;
  virtual void InitFromGeneratedAsymetricKeyPair() = 0;
  virtual void Sign(TStream* Document, TStream* Signature, TObject* ProgressSender,
                    const TOnEncDecProgress& ProgressEvent, TObject* SigningKeys_PrivatePart,
                    bool& wasAborted) = 0;
  virtual bool VerifySignature(TStream* Document, TStream* Signature, TObject* ProgressSender,
                               const TOnEncDecProgress& ProgressEvent,
                               TObject* SigningKeys_PublicPart, bool& wasAborted) = 0;
  // One message: Begin, any number of data calls, End. An error inside a message leaves the mode
  // as it is, and the message's data calls and End raise until Reset, Burn or a new key. The
  // streams of a message, and the source of a stream operation, may act on the codec from any of
  // their calls, as a progress handler may: the call that waited for them raises once they return
  // having ended its operation or message or destroyed the codec. A data call or End of that
  // message made from inside such a call is refused, and touches nothing. At the last report,
  // made by End once the message is whole, a data call of that message is refused and an End of
  // it does nothing more.
  virtual void Begin_EncryptMemory(TStream* CipherText) = 0;
  virtual void EncryptMemory(const uint8_t* Plaintext, int32_t PlaintextLen) = 0;
  virtual void End_EncryptMemory() = 0;
  virtual void Begin_DecryptMemory(TStream* Plaintext) = 0;
  virtual void DecryptMemory(const uint8_t* CipherText, int32_t CiphertextLen) = 0;
  virtual void End_DecryptMemory() = 0;
  // Whole streams, files and strings, each one message.
  virtual void EncryptStream(TStream* Plaintext, TStream* CipherText) = 0;
  virtual void DecryptStream(TStream* Plaintext, TStream* CipherText) = 0;
  virtual void EncryptFile(const String& Plaintext_FileName, const String& CipherText_FileName) = 0;
  virtual void DecryptFile(const String& Plaintext_FileName, const String& CipherText_FileName) = 0;
  virtual void EncryptString(const String& Plaintext, String& CipherText_Base64,
                             const TEncoding& AEncoding) = 0;
  virtual void DecryptString(String& Plaintext, const String& CipherText_Base64,
                             const TEncoding& AEncoding) = 0;
  virtual void EncryptAnsiString(const String& Plaintext, String& CipherText_Base64) = 0;
  virtual void DecryptAnsiString(String& Plaintext, const String& CipherText_Base64) = 0;
  virtual bool GetAborted() = 0;
  virtual void SetAborted(bool Value) = 0;
  virtual TSymetricEncryptionOptionSet GetAdvancedOptions2() = 0;
  virtual void SetAdvancedOptions2(TSymetricEncryptionOptionSet Value) = 0;
  virtual TSetMemStreamProc GetOnSetIV() = 0;
  virtual void SetOnSetIV(const TSetMemStreamProc& Value) = 0;
};
