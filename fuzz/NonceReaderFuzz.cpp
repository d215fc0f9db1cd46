// The nonce reader (AES-256, CBC) fed arbitrary bytes in arbitrary cuts: it must never fail, and
// a message of N bytes gives exactly max(0, N - 8) bytes, also for a second message through the
// same reader. The first two input bytes choose the cuts; the rest is the ciphertext.
#include <algorithm>
#include <cstdlib>

#include "cipher/ciphers/uVessa_AES.h"
#include "cipher/ciphers/uVessa_CBC.h"
#include "cipher/cryptography/uVessa_NoncibleEncryptor.h"

namespace {

void ReadMessage(IStreamDecryptor& reader, TMemoryStream& plain, const uint8_t* data, size_t size,
                 uint8_t largest, uint8_t seed) {
  plain.Clear();
  uint32_t state = seed;
  size_t at = 0;
  while (at < size) {
    state = state * 1103515245u + 12345u;
    // Empty pieces too, but never only those.
    const size_t cut = std::min<size_t>(size - at, (state >> 16) % (largest + 2u));
    TMemoryStream piece;
    if (cut > 0) {
      piece.WriteBuffer(data + at, static_cast<int64_t>(cut));
    }
    reader.Decrypt(&piece);
    at += cut;
  }
  reader.End_Decrypt();
  const auto expected = static_cast<int64_t>(size > 8 ? size - 8 : 0);
  if (plain.Size() != expected) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) {
    return 0;
  }
  static const IntfPtr<IBlockCipher> aes(new TAES(256));
  static const IntfPtr<IBlockChainingModel> cbc(new TCBC);
  static const std::unique_ptr<TSymetricKey> key = [] {
    TMemoryStream seed;
    const uint8_t bytes[32] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe};
    seed.WriteBuffer(bytes, sizeof bytes);
    seed.SetPosition(0);
    return aes->GenerateKey(&seed);
  }();
  const uint8_t largest = data[0];
  const uint8_t seed = data[1];
  TMemoryStream plain;
  const IntfPtr<IStreamDecryptor> reader(
      new TNoncibleDecryptor(key.get(), &plain, aes.get(), cbc.get()));
  ReadMessage(*reader, plain, data + 2, size - 2, largest, seed);
  ReadMessage(*reader, plain, data + 2, size - 2, largest, static_cast<uint8_t>(seed + 1));
  return 0;
}
