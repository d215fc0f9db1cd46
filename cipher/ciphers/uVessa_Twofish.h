#pragma once
// Twofish as the registry lists it: 128-bit blocks, keys of 192 to 256 bits here. The class
// declares IntegerRange attributes on KeySize (192 to 256) and SeedByteSize (1 to 32) and carries
// a DesignDescription. The system never enciphers with it; making keys and codecs raises.
#include "cipher/cryptography/uVessa_Decorators.h"
#include "cipher/cryptography/uVessa_UnimplementedCipher.h"
#include "platform/rtl/Interfaces.h"

class TTwoFish final : public Implements<TUnimplementedBlockCipher, IControlObject> {
 public:
  TTwoFish();
  // The cipher itself carries its attributes.
  TObject* ControlObject() override;
};
