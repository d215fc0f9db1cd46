/*
 * Supplies the hash tests with an independent SHA-1 from OpenSSL's one-shot EVP_Digest, seeded
 * random messages, ASCII messages and a copy of a driver's output stream. None of these helpers
 * keeps state, and DigestOf reads whatever OutputValue holds at the moment it is called.
 */
#include "HashTestSupport.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace hashtest {

TBytes OracleSha1(const TBytes& message) {
  // Sized for the largest digest OpenSSL produces, then cut down to the length EVP_Digest reports
  // in size.
  TBytes digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (EVP_Digest(message.data(), message.size(), digest.data(), &size, EVP_sha1(), nullptr) != 1) {
    throw std::runtime_error("OpenSSL SHA-1 failed");
  }
  digest.resize(size);
  return digest;
}

TBytes RandomBytes(std::mt19937& rng, size_t count) {
  // The distribution is drawn as int because std::uniform_int_distribution does not accept uint8_t
  // as its type; each draw is then narrowed to one byte.
  std::uniform_int_distribution<int> byte(0, 255);
  TBytes bytes(count);
  for (auto& b : bytes) {
    b = static_cast<uint8_t>(byte(rng));
  }
  return bytes;
}

TBytes DigestOf(IHash& hash) {
  TMemoryStream* const output = hash.OutputValue();
  return TBytes(output->Memory(), output->Memory() + output->MemorySize());
}

TBytes AsciiBytes(std::string_view text) {
  return TBytes(text.begin(), text.end());
}

}  // namespace hashtest
