#pragma once
// RSA as the registry lists it: an asymmetric stream cipher that takes no key material from a
// password. The system never runs it; making keys, encrypting and decrypting raise.
#include "cipher/cryptography/uVessa_UnimplementedCipher.h"

class TRSA_Engine final : public TUnimplementedStreamCipher {
 public:
  TRSA_Engine();
};
