// The key derivation's hash: SHA-1 of one 32-character install password through the hash driver,
// as the codec runs it once per payload entry; OpenSSL's SHA-1 of the same 32 bytes as yardstick.
#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include "cipher/hashes/uVessa_Hash.h"
#include "cipher/hashes/uVessa_SHA1.h"
#include "cipher/utilities/uVessa_AnsiBytes.h"
#include "platform/rtl/Encoding.h"

namespace {

const String kPassword = u"Vq7pL2xK9mZ4cR8tW1nB6yH3sD5fG0jA";

// One DigestText on a driver that is already set to SHA-1, then the copy and the burn.
void DigestTextOnce(benchmark::State& state) {
  TSimpleHash hash;
  hash.SetHashAlgorithm(new TSHA1);
  uint8_t digest[20];
  for (auto _ : state) {
    hash.DigestText(kPassword, TEncoding::ANSI());
    hash.CopyDigestToMemory(digest);
    hash.Burn();
    benchmark::DoNotOptimize(digest);
  }
}

// The same with the driver's whole life, as each payload entry's codec engine has it.
void DriverLifeOnce(benchmark::State& state) {
  uint8_t digest[20];
  for (auto _ : state) {
    TSimpleHash hash;
    hash.SetHashAlgorithm(new TSHA1);
    hash.DigestText(kPassword, TEncoding::ANSI());
    hash.CopyDigestToMemory(digest);
    hash.Burn();
    benchmark::DoNotOptimize(digest);
  }
}

void OpenSslSha1(benchmark::State& state) {
  const TBytes bytes = ToAnsiBytes(kPassword);
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  for (auto _ : state) {
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha1(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
}

}  // namespace

BENCHMARK(DigestTextOnce);
BENCHMARK(DriverLifeOnce);
BENCHMARK(OpenSslSha1);

BENCHMARK_MAIN();
