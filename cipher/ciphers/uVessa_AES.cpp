#include "cipher/ciphers/uVessa_AES.h"

#include <array>
#include <cstring>
#include <typeinfo>
#include <utility>

#include "cipher/utilities/uVessa_AnsiBytes.h"
#include "platform/rtl/Attributes.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Memory.h"

namespace {

constexpr uint8_t kSBox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,
};

// Built at start-up from the S-box: InvS[S[i]] = i.
uint8_t InvSBox[256];

// Indexed from 1 by i / Nk; the constant sits in the word's first byte.
constexpr uint8_t kRcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

// Products in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1, one row per multiplier that occurs.
constexpr uint8_t kMultipliers[7] = {0x01, 0x02, 0x03, 0x09, 0x0b, 0x0d, 0x0e};

constexpr uint8_t GfMultiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  while (b != 0) {
    if ((b & 1) != 0) {
      product = static_cast<uint8_t>(product ^ a);
    }
    a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) != 0 ? 0x1b : 0x00));
    b = static_cast<uint8_t>(b >> 1);
  }
  return product;
}

constexpr std::array<std::array<uint8_t, 256>, 7> MakeProducts() {
  std::array<std::array<uint8_t, 256>, 7> table{};
  for (size_t row = 0; row < 7; ++row) {
    for (size_t x = 0; x < 256; ++x) {
      table[row][x] = GfMultiply(static_cast<uint8_t>(x), kMultipliers[row]);
    }
  }
  return table;
}

constexpr std::array<std::array<uint8_t, 256>, 7> kProducts = MakeProducts();

// The matrices as row numbers into kProducts.
constexpr uint8_t kMix[4][4] = {{1, 2, 0, 0}, {0, 1, 2, 0}, {0, 0, 1, 2}, {2, 0, 0, 1}};
constexpr uint8_t kInvMix[4][4] = {{6, 4, 5, 3}, {3, 6, 4, 5}, {5, 3, 6, 4}, {4, 5, 3, 6}};

// Module initialisation: before anything can encipher.
struct TAESModule {
  TAESModule() {
    for (int i = 0; i < 256; ++i) {
      InvSBox[kSBox[i]] = static_cast<uint8_t>(i);
    }
    DescribeClass(typeid(TAES))
        .AddAttribute(std::make_unique<DesignDescription>(
            u"AES, the Advanced Encryption Standard of FIPS 197: a 128-bit block cipher with keys "
            u"of 128, 192 or 256 bits and 10, 12 or 14 rounds. This implementation is "
            u"byte-oriented and table-driven."));
  }
} const kAESModule;

int32_t RoundsFor(int32_t keySize) {
  return keySize == 128 ? 10 : (keySize == 192 ? 12 : 14);
}

// Byte r + 4c of the state is s[r, c]; each group of four bytes is a column.
void AddRoundKey(uint8_t* state, const uint8_t* roundKey) {
  for (int i = 0; i < 16; ++i) {
    state[i] ^= roundKey[i];
  }
}

void Substitute(uint8_t* state, const uint8_t* box) {
  for (int i = 0; i < 16; ++i) {
    state[i] = box[state[i]];
  }
}

// Row r moves r places towards column 0.
void ShiftRows(uint8_t* s) {
  const uint8_t t1 = s[1];
  s[1] = s[5];
  s[5] = s[9];
  s[9] = s[13];
  s[13] = t1;
  std::swap(s[2], s[10]);
  std::swap(s[6], s[14]);
  const uint8_t t3 = s[15];
  s[15] = s[11];
  s[11] = s[7];
  s[7] = s[3];
  s[3] = t3;
}

void InvShiftRows(uint8_t* s) {
  const uint8_t t1 = s[13];
  s[13] = s[9];
  s[9] = s[5];
  s[5] = s[1];
  s[1] = t1;
  std::swap(s[2], s[10]);
  std::swap(s[6], s[14]);
  const uint8_t t3 = s[3];
  s[3] = s[7];
  s[7] = s[11];
  s[11] = s[15];
  s[15] = t3;
}

// Matrix times each column, the matrix given as row numbers into kProducts.
template <const uint8_t (&Matrix)[4][4]>
void MultiplyColumns(uint8_t* state) {
  for (int c = 0; c < 16; c += 4) {
    const uint8_t column[4] = {state[c], state[c + 1], state[c + 2], state[c + 3]};
    for (int r = 0; r < 4; ++r) {
      state[c + r] = static_cast<uint8_t>(
          kProducts[Matrix[r][0]][column[0]] ^ kProducts[Matrix[r][1]][column[1]] ^
          kProducts[Matrix[r][2]][column[2]] ^ kProducts[Matrix[r][3]][column[3]]);
    }
  }
}

TBytes HexText(const char16_t* text) {
  return ToAnsiBytes(text);
}

}  // namespace

// --- TAES ---------------------------------------------------------------------------------------

TAES::TAES(int32_t KeySize1) : FKeySize(KeySize1) {
  if (KeySize1 != 128 && KeySize1 != 192 && KeySize1 != 256) {
    throw Exception(u"Invalid key size for AES.");
  }
}

TObject* TAES::ControlObject() {
  return this;
}

String TAES::DisplayName() {
  return u"AES-%d";
}

String TAES::ProgId() {
  return Format(u"native.AES-%d", {FKeySize});
}

TAlgorithmicFeatureSet TAES::Features() {
  TAlgorithmicFeatureSet features{afOpenSourceSoftware, afDisplayNameOnKeySize};
  if (FKeySize == 256) {
    features = features + TAlgorithmicFeatureSet{afStar};
  }
  return features;
}

String TAES::DefinitionURL() {
  return u"https://csrc.nist.gov/pubs/fips/197/final";
}

String TAES::WikipediaReference() {
  return u"Advanced_Encryption_Standard";
}

std::unique_ptr<TSymetricKey> TAES::GenerateKey(TStream* Seed) {
  return std::make_unique<TAESKey>(Seed, this);
}

std::unique_ptr<TSymetricKey> TAES::LoadKeyFromStream(TStream* Store) {
  return TAESKey::LoadFromStream(Store, this);
}

int32_t TAES::BlockSize() {
  return 128;
}

int32_t TAES::KeySize() {
  return FKeySize;
}

int32_t TAES::SeedByteSize() {
  return FKeySize / 8;
}

IntfPtr<IBlockCodec> TAES::MakeBlockCodec(TSymetricKey* Key) {
  auto* const key = dynamic_cast<TAESKey*>(Key);
  if (key == nullptr) {
    throw EInvalidCast(String(kSInvalidCast));
  }
  return IntfPtr<IBlockCodec>(new TAESBlockCodec(this, key));
}

TBytes TAES::SelfTest_Key() {
  switch (FKeySize) {
    case 128:
      return HexText(u"000102030405060708090a0b0c0d0e0f");
    case 192:
      return HexText(u"000102030405060708090a0b0c0d0e0f1011121314151617");
    default:
      return HexText(u"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  }
}

TBytes TAES::SelfTest_Plaintext() {
  return HexText(u"00112233445566778899aabbccddeeff");
}

TBytes TAES::SelfTest_Ciphertext() {
  switch (FKeySize) {
    case 128:
      return HexText(u"69c4e0d86a7b0430d8cdb78070b4c55a");
    case 192:
      return HexText(u"dda97ca4864cdfe06eaf70a0ec0d7191");
    default:
      return HexText(u"8ea2b7ca516745bfeafc49904b496089");
  }
}

// --- TAESKey ------------------------------------------------------------------------------------

TAESKey::TAESKey(TStream* GenSeed, TAES* AES1)
    : FKeySize(AES1->KeySize()), Nk(FKeySize / 32), Nr(RoundsFor(FKeySize)), FCols(4 * (Nr + 1)) {
  try {
    GenSeed->ReadBuffer(w, FKeySize / 8);
  } catch (...) {
    Burn();
    throw;
  }
  ExpandKey();
}

std::unique_ptr<TAESKey> TAESKey::LoadFromStream(TStream* Store, TAES* AES1) {
  return std::make_unique<TAESKey>(Store, AES1);
}

TAESKey::~TAESKey() {
  Burn();
}

void TAESKey::SaveToStream(TStream* Stream) {
  Stream->WriteBuffer(w, FKeySize / 8);
}

void TAESKey::Burn() {
  SecureZero(w, sizeof w);
}

void TAESKey::ExpandKey() {
  uint8_t* const bytes = ScheduleBytes();
  // For 256-bit keys SubWord also applies at i mod 8 = 4.
  const int32_t step = Nk == 8 ? 4 : Nk;
  uint8_t t[4];
  for (int32_t i = Nk; i < FCols; ++i) {
    for (int j = 0; j < 4; ++j) {
      t[j] = bytes[4 * (i - 1) + j];
    }
    if (i % Nk == 0) {
      const uint8_t first = t[0];
      t[0] = t[1];
      t[1] = t[2];
      t[2] = t[3];
      t[3] = first;
    }
    if (i % step == 0) {
      for (uint8_t& b : t) {
        b = kSBox[b];
      }
    }
    if (i % Nk == 0) {
      t[0] ^= kRcon[i / Nk - 1];
    }
    for (int j = 0; j < 4; ++j) {
      bytes[4 * i + j] = static_cast<uint8_t>(bytes[4 * (i - Nk) + j] ^ t[j]);
    }
  }
  SecureZero(t, sizeof t);
}

// --- TAESBlockCodec -----------------------------------------------------------------------------

TAESBlockCodec::TAESBlockCodec(TAES* Cipher, TAESKey* Key)
    : FCipher(Cipher), FKey(Key), Nr(RoundsFor(Key->FKeySize)) {}

TAESBlockCodec::~TAESBlockCodec() {
  Burn();
}

void TAESBlockCodec::Encrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) {
  Plaintext->SetPosition(0);
  Plaintext->Read(State, sizeof State);
  // Worked on in a local copy, which the compiler knows no other pointer reaches.
  uint8_t state[16];
  std::memcpy(state, State, sizeof state);
  const uint8_t* const schedule = FKey->ScheduleBytes();
  AddRoundKey(state, schedule);
  for (int32_t round = 1; round <= Nr; ++round) {
    Substitute(state, kSBox);
    ShiftRows(state);
    if (round != Nr) {
      MultiplyColumns<kMix>(state);
    }
    AddRoundKey(state, schedule + 16 * round);
  }
  std::memcpy(State, state, sizeof state);
  SecureZero(state, sizeof state);
  Ciphertext->SetPosition(0);
  Ciphertext->WriteBuffer(State, sizeof State);
}

void TAESBlockCodec::Decrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) {
  Ciphertext->SetPosition(0);
  Ciphertext->Read(State, sizeof State);
  uint8_t state[16];
  std::memcpy(state, State, sizeof state);
  const uint8_t* const schedule = FKey->ScheduleBytes();
  for (int32_t round = Nr; round >= 1; --round) {
    AddRoundKey(state, schedule + 16 * round);
    if (round != Nr) {
      MultiplyColumns<kInvMix>(state);
    }
    InvShiftRows(state);
    Substitute(state, InvSBox);
  }
  AddRoundKey(state, schedule);
  std::memcpy(State, state, sizeof state);
  SecureZero(state, sizeof state);
  Plaintext->SetPosition(0);
  Plaintext->WriteBuffer(State, sizeof State);
}

void TAESBlockCodec::Reset() {}

void TAESBlockCodec::Burn() {
  SecureZero(State, sizeof State);
}
