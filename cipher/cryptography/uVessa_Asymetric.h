#pragma once
// Hooks for asymmetric engines: a stream cipher that also generates key pairs, signs and verifies,
// and the codec that reaches such an engine. No stock cipher is an asymmetric engine; the codec
// only forwards to one.
#include <cstdint>
#include <memory>

#include "cipher/cryptography/uVessa_CodecIntf.h"
#include "cipher/cryptography/uVessa_StreamCipher.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Streams.h"

// One half of an asymmetric key pair, as an engine defines it.
class TAsymtricKeyPart : public TObject {};

// A generated key pair; the codec keeps it as its key.
class TAsymetricKeyPair : public TSymetricKey {};

class IAsymetric_Engine : public IStreamCipher {
 public:
  static constexpr TGUID IID = TGUID::Parse("{F6B035A8-2829-4F43-B95C-14C77A22B379}");
  using Parent = IStreamCipher;

  // KeyPair receives a new pair owned by the caller; wasAborted is set when the progress handler
  // asked to stop.
  virtual void GenerateAsymetricKeyPair(uint32_t KeySizeInBits, TObject* ProgressSender,
                                        const TGenerateAsymetricKeyPairProgress& ProgressEvent,
                                        std::unique_ptr<TAsymetricKeyPair>& KeyPair,
                                        bool& wasAborted) = 0;
  // Writes the signature of Document to Signature.
  virtual void Sign(TStream* Document, TStream* Signature, TAsymtricKeyPart* PrivatePart,
                    TObject* ProgressSender, const TOnEncDecProgress& ProgressEvent,
                    bool& wasAborted) = 0;
  // True when Signature matches Document.
  virtual bool VerifySignature(TStream* Document, TStream* Signature, TAsymtricKeyPart* PublicPart,
                               TObject* ProgressSender, const TOnEncDecProgress& ProgressEvent,
                               bool& wasAborted) = 0;
  // A key pair read from its stored form, owned by the caller.
  virtual std::unique_ptr<TAsymetricKeyPair> CreateFromStream(TStream* Store) = 0;
};

class ICodec_WithAsymetricSupport : public ICodec {
 public:
  static constexpr TGUID IID = TGUID::Parse("{76B67794-CB5A-41BA-B519-9250FDC592C6}");
  using Parent = ICodec;

  // The bound stream cipher as an asymmetric engine, or nil when it is not one.
  virtual IntfPtr<IAsymetric_Engine> Asymetric_Engine() = 0;
};
