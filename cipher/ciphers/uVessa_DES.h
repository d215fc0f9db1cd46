#pragma once
// DES and two-key and three-key triple DES as the registry lists them: 64-bit blocks. The system
// never enciphers with them; making keys and codecs raises.
#include "cipher/cryptography/uVessa_UnimplementedCipher.h"

// Single DES: a 56-bit key in 8 bytes with parity bits.
class TDES final : public TUnimplementedBlockCipher {
 public:
  TDES();
};

// Triple DES, keying option 2: two independent keys, 112 bits in 16 bytes.
class T3DES final : public TUnimplementedBlockCipher {
 public:
  T3DES();
};

// Triple DES, keying option 1: three independent keys, 168 bits in 24 bytes.
class T3DES_KO1 final : public TUnimplementedBlockCipher {
 public:
  T3DES_KO1();
};
