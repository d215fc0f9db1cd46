/*
 * Converts byte arrays to and from memory streams, gives reference results from OpenSSL for one
 * raw AES block or a whole message through a named cipher, and offers small byte helpers for
 * building expected data. Both OpenSSL paths make a cipher context, run the init, padding and
 * update steps (plus final for named ciphers) as one short-circuited chain, free the context, and
 * only then throw if any step failed, so the context is released before an exception leaves.
 */
#include "CipherTestSupport.h"

#include <openssl/evp.h>

#include <stdexcept>
#include <string>

namespace {

TBytes OracleAes(const TBytes& key, const TBytes& block, bool encrypt) {
  // The key length picks the AES variant: 16 bytes gives AES-128, 24 gives AES-192, and any other
  // length falls through to AES-256.
  const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_ecb()
                             : key.size() == 24 ? EVP_aes_192_ecb()
                                                : EVP_aes_256_ecb();
  if (block.size() != 16) {
    throw std::runtime_error("the oracle takes whole blocks");
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // Two blocks of room, because EVP_CipherUpdate may write more than the input length; the buffer
  // is cut to the one real block after success.
  TBytes out(32);
  int len = 0;
  // Padding is switched off so that one 16-byte update yields exactly one raw block in either
  // direction; the len == 16 check confirms it, and the chain stops at the first step that fails.
  const bool ok =
      EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), nullptr, encrypt ? 1 : 0) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
      EVP_CipherUpdate(ctx, out.data(), &len, block.data(), 16) == 1 && len == 16;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) {
    throw std::runtime_error("OpenSSL AES failed");
  }
  out.resize(16);
  return out;
}

}  // namespace

std::unique_ptr<TMemoryStream> StreamOf(const TBytes& bytes) {
  auto stream = std::make_unique<TMemoryStream>();
  // An empty vector is not written, so the stream stays empty; the rewind lets a reader start at
  // the first byte.
  if (!bytes.empty()) {
    stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  stream->SetPosition(0);
  return stream;
}

TBytes ContentOf(TCustomMemoryStream& stream) {
  // Copies all MemorySize bytes, whatever the stream's current position is.
  return TBytes(stream.Memory(), stream.Memory() + stream.MemorySize());
}

TBytes OracleAesEncrypt(const TBytes& key, const TBytes& block) {
  return OracleAes(key, block, true);
}

TBytes OracleAesDecrypt(const TBytes& key, const TBytes& block) {
  return OracleAes(key, block, false);
}

TBytes OracleCipher(const char* name, const TBytes& key, const TBytes& iv, const TBytes& data,
                    bool encrypt, bool padding) {
  // An unknown name throws here, before any context is allocated.
  const EVP_CIPHER* cipher = EVP_get_cipherbyname(name);
  if (cipher == nullptr) {
    throw std::runtime_error(std::string("no OpenSSL cipher ") + name);
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // The data length plus 32 covers the extra padded block that EVP_CipherFinal_ex may add; len +
  // tail is the real length, e.g. 20 bytes under aes-256-cbc with padding on give 16 + 16 = 32.
  TBytes out(data.size() + 32);
  int len = 0;
  int tail = 0;
  const bool ok =
      EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(),
                        encrypt ? 1 : 0) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0) == 1 &&
      EVP_CipherUpdate(ctx, out.data(), &len, data.data(), static_cast<int>(data.size())) == 1 &&
      EVP_CipherFinal_ex(ctx, out.data() + len, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) {
    throw std::runtime_error(std::string("OpenSSL failed: ") + name);
  }
  out.resize(static_cast<size_t>(len + tail));
  return out;
}

TBytes Concat(const TBytes& a, const TBytes& b) {
  TBytes result = a;
  result.insert(result.end(), b.begin(), b.end());
  return result;
}

TBytes Slice(const TBytes& bytes, size_t from, size_t count) {
  // The caller keeps from + count within the vector's size.
  return TBytes(bytes.begin() + static_cast<ptrdiff_t>(from),
                bytes.begin() + static_cast<ptrdiff_t>(from + count));
}

TBytes Xor(const TBytes& a, const TBytes& b) {
  // The result is as long as the shorter input: 20 and 16 bytes give 16.
  TBytes result(std::min(a.size(), b.size()));
  for (size_t i = 0; i < result.size(); ++i) {
    result[i] = static_cast<uint8_t>(a[i] ^ b[i]);
  }
  return result;
}
