#pragma once
// Stand-ins for the algorithms a codec drives, so that the engine's own rules show apart from any
// real cipher: a stream cipher whose key is its seed and whose encryptor holds the whole message
// until its end, a variant that declares a seed range, and an asymmetric engine.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "cipher/cryptography/uVessa_Asymetric.h"
#include "cipher/cryptography/uVessa_Codec.h"
#include "cipher/cryptography/uVessa_CodecIntf.h"
#include "cipher/cryptography/uVessa_Decorators.h"
#include "cipher/cryptography/uVessa_StreamCipher.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

namespace codectest {

// What the test cipher and its encryptors saw.
struct TCipherLog {
  std::vector<TBytes> Seeds;
  // The stream the last seed was read from.
  TStream* SeedStream = nullptr;
  int BindCount = 0;
  // Encryptors and decryptors made.
  int Starts = 0;
  // The size of every piece handed to an encryptor or decryptor, in order.
  std::vector<int64_t> Pieces;
  int Resets = 0;
};

// The seed bytes themselves.
class TTestKey final : public TSymetricKey {
 public:
  explicit TTestKey(TBytes Material) : FMaterial(std::move(Material)) {}
  void SaveToStream(TStream* Stream) override;
  void Burn() override;
  const TBytes& Material() const noexcept { return FMaterial; }

 private:
  TBytes FMaterial;
};

// A stream cipher whose message byte i is XORed with key byte i (cyclically) and with i itself.
// Its encryptor and decryptor write nothing before their End call, so a message that is
// abandoned leaves no output, unless they are made to write each piece at once.
class TTestStreamCipher : public Implements<TInterfacedObject, IStreamCipher> {
 public:
  TTestStreamCipher(TCipherLog& Log, TAlgorithmicFeatureSet Features, int32_t SeedByteSize)
      : FLog(Log), FFeatures(Features), FSeedByteSize(SeedByteSize) {}

  String DisplayName() override { return u"Test cipher"; }
  String ProgId() override { return u"test.Cipher"; }
  TAlgorithmicFeatureSet Features() override { return FFeatures; }
  String DefinitionURL() override { return String(); }
  String WikipediaReference() override { return String(); }
  std::unique_ptr<TSymetricKey> GenerateKey(TStream* Seed) override;
  std::unique_ptr<TSymetricKey> LoadKeyFromStream(TStream* Store) override;
  int32_t SeedByteSize() override { return FSeedByteSize; }
  IntfPtr<IStreamCipher> BindToSelection(IInterface* Params) override;
  IntfPtr<IStreamEncryptor> Start_Encrypt(TSymetricKey* Key, TStream* CipherText) override;
  IntfPtr<IStreamDecryptor> Start_Decrypt(TSymetricKey* Key, TStream* PlainText) override;

  // Start_Encrypt and Start_Decrypt give nil, as a cipher without its start events does.
  bool GivesNoEncryptor = false;
  // GenerateKey reads the seed, then raises the platform's stream read error, as a block cipher
  // does with a seed that is too short.
  bool RefusesSeed = false;
  // The encryptors and decryptors made from now on write each piece as they take it.
  bool WritesAtOnce = false;

 protected:
  TCipherLog& FLog;

 private:
  TAlgorithmicFeatureSet FFeatures;
  int32_t FSeedByteSize;
};

// Takes and gives text: the codec's string operations skip their Base64 step.
class TTestTextCipher final : public Implements<TTestStreamCipher, IisBase64Converter> {
 public:
  using Implements::Implements;
};

// Declares an IntegerRange on its SeedByteSize, found through its control object (itself).
class TRangedTestCipher final : public Implements<TTestStreamCipher, IControlObject> {
 public:
  using Implements::Implements;
  TObject* ControlObject() override { return this; }
  // Declares the range [Min, Max] for every object of this class.
  static void DeclareRange(int32_t Min, int32_t Max);
};

class TTestKeyPair final : public TAsymetricKeyPair {
 public:
  void SaveToStream(TStream* Stream) override;
  void Burn() override {}
};

class TTestKeyPart final : public TAsymtricKeyPart {};

// What the asymmetric engine was called with.
struct TAsymLog {
  uint32_t KeySizeInBits = 0;
  TObject* ProgressSender = nullptr;
  TAsymtricKeyPart* Part = nullptr;
  int Calls = 0;
};

// An asymmetric engine: a key pair generation that asks its handler once with 7 primality tests
// and obeys an abort; a signature that is the document reversed. As a stream cipher it takes no
// seed and makes no key, encryptor or decryptor.
class TTestAsymetricEngine final : public Implements<TInterfacedObject, IAsymetric_Engine> {
 public:
  explicit TTestAsymetricEngine(TAsymLog& AsymLog) : FAsymLog(AsymLog) {}

  String DisplayName() override { return u"Test engine"; }
  String ProgId() override { return u"test.Engine"; }
  TAlgorithmicFeatureSet Features() override { return {afAsymetric, afDoesNotNeedSalt}; }
  String DefinitionURL() override { return String(); }
  String WikipediaReference() override { return String(); }
  std::unique_ptr<TSymetricKey> GenerateKey(TStream*) override { return nullptr; }
  std::unique_ptr<TSymetricKey> LoadKeyFromStream(TStream*) override { return nullptr; }
  int32_t SeedByteSize() override { return -1; }
  IntfPtr<IStreamCipher> BindToSelection(IInterface*) override { return nullptr; }
  IntfPtr<IStreamEncryptor> Start_Encrypt(TSymetricKey*, TStream*) override { return nullptr; }
  IntfPtr<IStreamDecryptor> Start_Decrypt(TSymetricKey*, TStream*) override { return nullptr; }

  void GenerateAsymetricKeyPair(uint32_t KeySizeInBits, TObject* ProgressSender,
                                const TGenerateAsymetricKeyPairProgress& ProgressEvent,
                                std::unique_ptr<TAsymetricKeyPair>& KeyPair,
                                bool& wasAborted) override;
  void Sign(TStream* Document, TStream* Signature, TAsymtricKeyPart* PrivatePart,
            TObject* ProgressSender, const TOnEncDecProgress& ProgressEvent,
            bool& wasAborted) override;
  bool VerifySignature(TStream* Document, TStream* Signature, TAsymtricKeyPart* PublicPart,
                       TObject* ProgressSender, const TOnEncDecProgress& ProgressEvent,
                       bool& wasAborted) override;
  std::unique_ptr<TAsymetricKeyPair> CreateFromStream(TStream* Store) override;

 private:
  TAsymLog& FAsymLog;
};

// Runs the call and gives the message of the Exception it raised, or "" when it raised none.
std::u16string MessageOf(const std::function<void()>& Call);

// A progress handler that runs Act at its Report-th report (counted from 1) and answers that
// report with Answer; it answers True to every other report.
TOnEncDecProgress ActOnReport(int Report, std::function<void()> Act, bool Answer = true);
TOnEncDecProgress ActOnFirstReport(std::function<void()> Act);

// One direction of a memory message through the codec component, and how the component refuses
// the rest of a message that a change of the registry abandoned.
struct TDirection {
  const char* Name;
  bool Encrypting;
  void (TCodec::*Begin)(TStream*);
  void (TCodec::*Data)(const uint8_t*, int32_t);
  void (TCodec::*End)();
  const char16_t* DataRefusal;
  const char16_t* EndRefusal;
};

// Encrypting, then decrypting.
inline const TDirection kDirections[] = {
    {"encrypting", true, &TCodec::Begin_EncryptMemory, &TCodec::EncryptMemory,
     &TCodec::End_EncryptMemory,
     u"TCodec.EncryptMemory - The message was abandoned because the algorithm registry changed.",
     u"TCodec.End_EncryptMemory - The message was abandoned because the algorithm registry "
     u"changed."},
    {"decrypting", false, &TCodec::Begin_DecryptMemory, &TCodec::DecryptMemory,
     &TCodec::End_DecryptMemory,
     u"TCodec.DecryptMemory - The message was abandoned because the algorithm registry changed.",
     u"TCodec.End_DecryptMemory - The message was abandoned because the algorithm registry "
     u"changed."},
};

// One whole message of the input in one data call, written to Output; gives what the message
// wrote.
TBytes RunMessage(TCodec& Codec, const TDirection& Direction, const TBytes& Input,
                  std::unique_ptr<TMemoryStream> Output = std::make_unique<TMemoryStream>());

// The payload's selection from Lib, with the password set.
void SelectPayload(TCodec& Codec, TCryptographicLibrary* Lib);

// The whole content of a memory stream.
TBytes ContentOf(TMemoryStream& Stream);
TBytes Pattern(size_t Count, uint8_t Salt = 0);

}  // namespace codectest
