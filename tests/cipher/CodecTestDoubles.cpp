#include "CodecTestDoubles.h"

#include <algorithm>
#include <memory>
#include <typeinfo>

#include "platform/rtl/Attributes.h"
#include "platform/rtl/Exceptions.h"

namespace codectest {

namespace {

// Collects a whole message and writes its transform at the end, or writes each piece as it takes
// it.
class TTestCrypter final
    : public Implements<TInterfacedObject, IStreamEncryptor, IStreamDecryptor> {
 public:
  // A null Key, or one that is not a TTestKey (the dynamic_cast in Start_* gives null), leaves
  // FKey empty, so only the index XOR applies.
  TTestCrypter(TCipherLog& Log, const TTestKey* Key, TStream* Output, bool WritesAtOnce)
      : FLog(Log),
        FKey(Key == nullptr ? TBytes() : Key->Material()),
        FOutput(Output),
        FWritesAtOnce(WritesAtOnce) {}

  void Encrypt(TStream* Plaintext) override { Take(Plaintext); }
  void End_Encrypt() override { EndMessage(); }
  void Decrypt(TStream* Ciphertext) override { Take(Ciphertext); }
  void End_Decrypt() override { EndMessage(); }
  void Reset() override {
    ++FLog.Resets;
    FHeld.clear();
    FEmitted = 0;
  }

 private:
  // Logs the piece's full size, then reads it from position 0 whatever its current position.
  void Take(TStream* Piece) {
    FLog.Pieces.push_back(Piece->Size());
    Piece->SetPosition(0);
    TBytes bytes(static_cast<size_t>(Piece->Size()));
    Piece->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    FHeld.insert(FHeld.end(), bytes.begin(), bytes.end());
    if (FWritesAtOnce) {
      Emit();
    }
  }
  // Clearing FEmitted after the write makes the next message count its bytes from 0 again.
  void EndMessage() {
    Emit();
    FEmitted = 0;
  }
  // Byte i of the message, counted over all its pieces.
  void Emit() {
    for (uint8_t& byte : FHeld) {
      // Because FEmitted runs across pieces, how a message is split doesn't change the output, and
      // XORing twice with the same key restores the input. For example, with key {0x10,0x20}, byte
      // 2 with value 0x05 becomes 0x05^0x02^0x10 = 0x17.
      byte ^= static_cast<uint8_t>(FEmitted) ^ (FKey.empty() ? 0 : FKey[FEmitted % FKey.size()]);
      ++FEmitted;
    }
    FOutput->WriteBuffer(FHeld.data(), static_cast<int64_t>(FHeld.size()));
    FHeld.clear();
  }

  TCipherLog& FLog;
  TBytes FKey;
  TStream* FOutput;
  const bool FWritesAtOnce;
  TBytes FHeld;
  size_t FEmitted = 0;
};

TBytes ReadRest(TStream* Stream) {
  // Reads from the current position to the end, so callers that need the whole stream rewind it
  // first.
  TBytes bytes(static_cast<size_t>(Stream->Size() - Stream->Position()));
  Stream->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

}  // namespace

void TTestKey::SaveToStream(TStream* Stream) {
  Stream->WriteBuffer(FMaterial.data(), static_cast<int64_t>(FMaterial.size()));
}

void TTestKey::Burn() {
  std::fill(FMaterial.begin(), FMaterial.end(), uint8_t{0});
}

std::unique_ptr<TSymetricKey> TTestStreamCipher::GenerateKey(TStream* Seed) {
  FLog.SeedStream = Seed;
  // The seed is logged before the refusal check, so a refused seed still appears in Seeds.
  FLog.Seeds.push_back(ReadRest(Seed));
  if (RefusesSeed) {
    throw EReadError(u"Stream read error");
  }
  return std::make_unique<TTestKey>(FLog.Seeds.back());
}

std::unique_ptr<TSymetricKey> TTestStreamCipher::LoadKeyFromStream(TStream* Store) {
  return std::make_unique<TTestKey>(ReadRest(Store));
}

// Counts the call and never gives a bound cipher.
IntfPtr<IStreamCipher> TTestStreamCipher::BindToSelection(IInterface*) {
  ++FLog.BindCount;
  return nullptr;
}

IntfPtr<IStreamEncryptor> TTestStreamCipher::Start_Encrypt(TSymetricKey* Key, TStream* CipherText) {
  ++FLog.Starts;
  if (GivesNoEncryptor) {
    return nullptr;
  }
  // One class serves both directions because its transform is its own inverse.
  return IntfPtr<IStreamEncryptor>(
      new TTestCrypter(FLog, dynamic_cast<TTestKey*>(Key), CipherText, WritesAtOnce));
}

IntfPtr<IStreamDecryptor> TTestStreamCipher::Start_Decrypt(TSymetricKey* Key, TStream* PlainText) {
  ++FLog.Starts;
  if (GivesNoEncryptor) {
    return nullptr;
  }
  return IntfPtr<IStreamDecryptor>(
      new TTestCrypter(FLog, dynamic_cast<TTestKey*>(Key), PlainText, WritesAtOnce));
}

void TRangedTestCipher::DeclareRange(int32_t Min, int32_t Max) {
  TRttiType& type = DescribeClass(typeid(TRangedTestCipher));
  // Clearing the shared type description keeps a second DeclareRange from adding to the first.
  type = TRttiType();
  type.AddMethod(u"DisplayName");
  type.AddMethod(u"seedbytesize").AddAttribute(std::make_unique<IntegerRange>(Min, Max));
  // A later declaration of the same name is not looked at.
  type.AddMethod(u"SeedByteSize").AddAttribute(std::make_unique<IntegerRange>(0, 0));
}

void TTestKeyPair::SaveToStream(TStream* Stream) {
  // The same four bytes whatever the pair.
  Stream->WriteBuffer("pair", 4);
}

void TTestAsymetricEngine::GenerateAsymetricKeyPair(
    uint32_t KeySizeInBits, TObject* ProgressSender,
    const TGenerateAsymetricKeyPairProgress& ProgressEvent,
    std::unique_ptr<TAsymetricKeyPair>& KeyPair, bool& wasAborted) {
  ++FAsymLog.Calls;
  FAsymLog.KeySizeInBits = KeySizeInBits;
  FAsymLog.ProgressSender = ProgressSender;
  if (ProgressEvent) {
    // The handler may set wasAborted. When it does, KeyPair is left as the caller passed it.
    ProgressEvent(ProgressSender, 7, wasAborted);
  }
  if (!wasAborted) {
    KeyPair = std::make_unique<TTestKeyPair>();
  }
}

void TTestAsymetricEngine::Sign(TStream* Document, TStream* Signature,
                                TAsymtricKeyPart* PrivatePart, TObject* ProgressSender,
                                const TOnEncDecProgress& ProgressEvent, bool& wasAborted) {
  ++FAsymLog.Calls;
  FAsymLog.Part = PrivatePart;
  FAsymLog.ProgressSender = ProgressSender;
  Document->SetPosition(0);
  TBytes bytes = ReadRest(Document);
  std::reverse(bytes.begin(), bytes.end());
  Signature->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Reports once, with the document size, only after the signature is fully written, so a False
  // answer marks the call aborted but leaves the signature in place.
  wasAborted = ProgressEvent && !ProgressEvent(ProgressSender, Document->Size());
}

bool TTestAsymetricEngine::VerifySignature(TStream* Document, TStream* Signature,
                                           TAsymtricKeyPart* PublicPart, TObject* ProgressSender,
                                           const TOnEncDecProgress&, bool&) {
  ++FAsymLog.Calls;
  FAsymLog.Part = PublicPart;
  FAsymLog.ProgressSender = ProgressSender;
  // Both streams are rewound. The progress handler and abort flag are ignored.
  Document->SetPosition(0);
  Signature->SetPosition(0);
  TBytes document = ReadRest(Document);
  std::reverse(document.begin(), document.end());
  return document == ReadRest(Signature);
}

std::unique_ptr<TAsymetricKeyPair> TTestAsymetricEngine::CreateFromStream(TStream*) {
  return std::make_unique<TTestKeyPair>();
}

// Only Exception-derived throws are caught, and other throws propagate. An exception whose message
// is empty reads the same as no exception.
std::u16string MessageOf(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const Exception& e) {
    return e.Message();
  }
  return u"";
}

TOnEncDecProgress ActOnReport(int Report, std::function<void()> Act, bool Answer) {
  // Shared so that every copy of the handler advances one count. With Report 2: call 1 gives True,
  // call 2 runs Act and gives Answer, and call 3 gives True again.
  auto reports = std::make_shared<int>(0);
  return [reports, Report, Act = std::move(Act), Answer](TObject*, int64_t) {
    if (++*reports != Report) {
      return true;
    }
    Act();
    return Answer;
  };
}

TOnEncDecProgress ActOnFirstReport(std::function<void()> Act) {
  return ActOnReport(1, std::move(Act));
}

TBytes RunMessage(TCodec& Codec, const TDirection& Direction, const TBytes& Input,
                  std::unique_ptr<TMemoryStream> Output) {
  (Codec.*Direction.Begin)(Output.get());
  (Codec.*Direction.Data)(Input.data(), static_cast<int32_t>(Input.size()));
  (Codec.*Direction.End)();
  // Output is destroyed on return, after its content has been copied.
  return ContentOf(*Output);
}

void SelectPayload(TCodec& Codec, TCryptographicLibrary* Lib) {
  Codec.SetCryptoLibrary(Lib);
  Codec.SetStreamCipherId(u"native.StreamToBlock");
  Codec.SetBlockCipherId(u"native.AES-256");
  Codec.SetChainModeId(u"native.CBC");
  Codec.SetPassword(u"password");
}

TBytes ContentOf(TMemoryStream& Stream) {
  // Copies from offset 0 for Size bytes, whatever the stream's position.
  return TBytes(Stream.Memory(), Stream.Memory() + Stream.Size());
}

TBytes Pattern(size_t Count, uint8_t Salt) {
  TBytes bytes(Count);
  for (size_t i = 0; i < Count; ++i) {
    // Wraps modulo 256. For example, i = 40 with Salt 0 gives 280, stored as 24.
    bytes[i] = static_cast<uint8_t>(i * 7 + Salt);
  }
  return bytes;
}

}  // namespace codectest
