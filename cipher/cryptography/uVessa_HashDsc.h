#pragma once
// Hash algorithm descriptors and running hashes.
#include <cstdint>

#include "cipher/cryptography/uVessa_StreamCipher.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

class IHasher : public IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{D755A372-0F5F-4545-9DD8-45E3489C17EB}");
  using Parent = IInterface;

  // Absorbs exactly one block: the stream's whole content.
  virtual void Update(TMemoryStream* Source) = 0;
  // Absorbs the first PartBlock->Position() bytes (less than one block) as the message's end,
  // pads, and writes the digest into Digest, whose size the caller has set to DigestSize / 8.
  virtual void End_Hash(TMemoryStream* PartBlock, TStream* Digest) = 0;
  virtual void Burn() = 0;
  // A known-answer input text, in the system ANSI code page.
  virtual TBytes SelfTest_Source() = 0;
  // That input's digest in hexadecimal, in the system ANSI code page.
  virtual TBytes SelfTest_ReferenceHashValue() = 0;
};

class IHashDsc : public ICryptoGraphicAlgorithm {
 public:
  static constexpr TGUID IID = TGUID::Parse("{A3922AFC-C917-4364-9FD1-FD84A3E37558}");
  using Parent = ICryptoGraphicAlgorithm;

  // In bits.
  virtual int32_t DigestSize() = 0;
  virtual int32_t BlockSize() = 0;
  // A new hasher in its initial state.
  virtual IntfPtr<IHasher> MakeHasher(IInterface* Params) = 0;
};
