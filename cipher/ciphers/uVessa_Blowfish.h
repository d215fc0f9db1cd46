#pragma once
// Blowfish as the registry lists it: 64-bit blocks, keys of 8 to 448 bits. The class declares
// IntegerRange attributes on KeySize (8 to 448) and SeedByteSize (1 to 56). The system never
// enciphers with it; making keys and codecs raises.
#include "cipher/cryptography/uVessa_Decorators.h"
#include "cipher/cryptography/uVessa_UnimplementedCipher.h"
#include "platform/rtl/Interfaces.h"

class TBlowFish final : public Implements<TUnimplementedBlockCipher, IControlObject> {
 public:
  TBlowFish();
  // The cipher itself carries its attributes.
  TObject* ControlObject() override;
};
