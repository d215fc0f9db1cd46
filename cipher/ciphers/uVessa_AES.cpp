#include "cipher/ciphers/uVessa_AES.h"

#include <algorithm>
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

// Byte r + 4c of the state is s[r, c]; each group of four bytes is a column. The rounds hold the
// sixteen bytes as separate values (32-bit, under 256, so that they index tables without being
// narrowed again): ShiftRows and InvShiftRows then only choose which value a step reads.
using TStateBytes = uint32_t[16];

// Calls f(std::integral_constant<int, I>) for I = 0 to N - 1 as straight-line code, so that the
// state's values keep fixed places whatever the optimiser unrolls.
template <int N, class F>
inline void ForEach(F f) {
  [&f]<int... I>(std::integer_sequence<int, I...>) {
    (f(std::integral_constant<int, I>{}), ...);
  }
  (std::make_integer_sequence<int, N>{});
}

// f(i) for the sixteen state bytes, a column at a time: small enough pieces to be inlined.
template <class F>
inline void ForEachByte(F f) {
  ForEach<4>([&f](auto c) {
    f(4 * c);
    f(4 * c + 1);
    f(4 * c + 2);
    f(4 * c + 3);
  });
}

// Byte r of the matrix times the column (a0, a1, a2, a3): the matrix's row numbers are constants,
// so each product is one load at a fixed row of the table.
template <const uint8_t (&Matrix)[4][4]>
inline uint32_t MatrixRow(int r, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
  return (uint32_t{kProducts[Matrix[r][0]][a0]} ^ kProducts[Matrix[r][1]][a1]) ^
         (uint32_t{kProducts[Matrix[r][2]][a2]} ^ kProducts[Matrix[r][3]][a3]);
}

// Column C of a cipher round: SubBytes of byte r of column C + r (ShiftRows brings it here),
// MixColumns unless it is the last round, AddRoundKey.
template <bool Mix>
struct TCipherStep {
  template <int C>
  static void Column(const TStateBytes& in, TStateBytes& out, const uint8_t* key) {
    const uint32_t b0 = kSBox[in[4 * C]];
    const uint32_t b1 = kSBox[in[4 * ((C + 1) & 3) + 1]];
    const uint32_t b2 = kSBox[in[4 * ((C + 2) & 3) + 2]];
    const uint32_t b3 = kSBox[in[4 * ((C + 3) & 3) + 3]];
    if constexpr (Mix) {
      ForEach<4>(
          [&](auto r) { out[4 * C + r] = MatrixRow<kMix>(r, b0, b1, b2, b3) ^ key[4 * C + r]; });
    } else {
      out[4 * C] = b0 ^ key[4 * C];
      out[4 * C + 1] = b1 ^ key[4 * C + 1];
      out[4 * C + 2] = b2 ^ key[4 * C + 2];
      out[4 * C + 3] = b3 ^ key[4 * C + 3];
    }
  }
};

// Column C of an inverse-cipher pass: InvSubBytes of byte r of column C - r (InvShiftRows brings
// it here), AddRoundKey, then InvMixColumns unless the key was round 0's.
template <bool Mix>
struct TInvCipherStep {
  template <int C>
  static void Column(const TStateBytes& in, TStateBytes& out, const uint8_t* key) {
    const uint32_t a0 = InvSBox[in[4 * C]] ^ key[4 * C];
    const uint32_t a1 = InvSBox[in[4 * ((C + 3) & 3) + 1]] ^ key[4 * C + 1];
    const uint32_t a2 = InvSBox[in[4 * ((C + 2) & 3) + 2]] ^ key[4 * C + 2];
    const uint32_t a3 = InvSBox[in[4 * ((C + 1) & 3) + 3]] ^ key[4 * C + 3];
    if constexpr (Mix) {
      ForEach<4>([&](auto r) { out[4 * C + r] = MatrixRow<kInvMix>(r, a0, a1, a2, a3); });
    } else {
      out[4 * C] = a0;
      out[4 * C + 1] = a1;
      out[4 * C + 2] = a2;
      out[4 * C + 3] = a3;
    }
  }
};

// One round, or one pass of the inverse cipher, with round key number round: the four columns of
// the new state, each a fixed choice of bytes of the old one.
template <class TStep>
inline void Round(TStateBytes& s, const uint8_t* schedule, int32_t round) {
  const uint8_t* const key = schedule + 16 * round;
  TStateBytes out;
  ForEach<4>([&](auto c) { TStep::template Column<c>(s, out, key); });
  ForEachByte([&](int i) { s[i] = out[i]; });
}

inline void AddRoundKey(TStateBytes& s, const uint8_t* schedule, int32_t round) {
  ForEachByte([&](int i) { s[i] ^= schedule[16 * round + i]; });
}

inline void LoadState(TStateBytes& s, const uint8_t* state) {
  ForEachByte([&](int i) { s[i] = state[i]; });
}

inline void StoreState(uint8_t* state, const TStateBytes& s) {
  ForEachByte([&](int i) { state[i] = static_cast<uint8_t>(s[i]); });
}

// Up to one block from the start of the input into the state; missing bytes keep their values.
// The input's position ends after what was taken, as a read from its start leaves it.
void TakeBlock(TMemoryStream& input, uint8_t (&state)[16]) {
  const auto n = static_cast<int32_t>(std::clamp<int64_t>(input.MemorySize(), 0, sizeof state));
  if (n > 0) {
    std::memcpy(state, input.Memory(), static_cast<size_t>(n));
  }
  input.SetPosition(n);
}

// The state at the start of the output, which grows if shorter; its position ends at 16.
void GiveBlock(const uint8_t (&state)[16], TMemoryStream& output) {
  if (output.MemorySize() >= static_cast<int64_t>(sizeof state)) {
    std::memcpy(output.Memory(), state, sizeof state);
    output.SetPosition(sizeof state);
  } else {
    output.SetPosition(0);
    output.WriteBuffer(state, sizeof state);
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
  TakeBlock(*Plaintext, State);
  const uint8_t* const schedule = FKey->ScheduleBytes();
  TStateBytes s;
  LoadState(s, State);
  AddRoundKey(s, schedule, 0);
  for (int32_t round = 1; round < Nr; ++round) {
    Round<TCipherStep<true>>(s, schedule, round);
  }
  Round<TCipherStep<false>>(s, schedule, Nr);
  StoreState(State, s);
  GiveBlock(State, *Ciphertext);
}

void TAESBlockCodec::Decrypt_Block(TMemoryStream* Plaintext, TMemoryStream* Ciphertext) {
  TakeBlock(*Ciphertext, State);
  const uint8_t* const schedule = FKey->ScheduleBytes();
  TStateBytes s;
  LoadState(s, State);
  // Round Nr's AddRoundKey; each pass then ends a round (InvShiftRows, InvSubBytes) and begins
  // the next (AddRoundKey, InvMixColumns), so the steps keep the inverse cipher's order.
  AddRoundKey(s, schedule, Nr);
  for (int32_t round = Nr - 1; round >= 1; --round) {
    Round<TInvCipherStep<true>>(s, schedule, round);
  }
  Round<TInvCipherStep<false>>(s, schedule, 0);
  StoreState(State, s);
  GiveBlock(State, *Plaintext);
}

void TAESBlockCodec::Reset() {}

void TAESBlockCodec::Burn() {
  SecureZero(State, sizeof State);
}
