#pragma once
// XXTEA over large blocks of little-endian words, as the registry lists it: a stream cipher with
// a 128-bit key. The class carries a DesignDescription. The system never runs it; making keys,
// encrypting and decrypting raise.
#include "cipher/cryptography/uVessa_Decorators.h"
#include "cipher/cryptography/uVessa_UnimplementedCipher.h"
#include "platform/rtl/Interfaces.h"

class TXXTEA_LargeBlock final : public Implements<TUnimplementedStreamCipher, IControlObject> {
 public:
  TXXTEA_LargeBlock();
  // The cipher itself carries its attributes.
  TObject* ControlObject() override;
};
