// Base64 of one payload-sized message (a few kilobytes), ours against OpenSSL's.
#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <string>

#include "cipher/utilities/uVessa_StreamUtils.h"

namespace {

TBytes Message(size_t size) {
  TBytes bytes(size);
  // Deterministic bytes, each the low eight bits of i*131+7.
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>(i * 131 + 7);
  }
  return bytes;
}

void EncodeOurs(benchmark::State& state) {
  TBytesStream source(Message(static_cast<size_t>(state.range(0))));
  TBytes text;
  for (auto _ : state) {
    EncodeBase64Stream(source, {}, text);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void EncodeOpenSsl(benchmark::State& state) {
  const TBytes plain = Message(static_cast<size_t>(state.range(0)));
  // EVP_EncodeBlock writes four characters per three input bytes, rounded up, plus a terminating
  // zero: 4096 bytes need 4*1366+1 = 5465.
  std::string text(4 * ((plain.size() + 2) / 3) + 1, '\0');
  for (auto _ : state) {
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), plain.data(),
                    static_cast<int>(plain.size()));
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void DecodeOurs(benchmark::State& state) {
  TBytesStream source(Message(static_cast<size_t>(state.range(0))));
  TBytes text;
  // The text is encoded once before timing, so only decoding is measured.
  EncodeBase64Stream(source, {}, text);
  for (auto _ : state) {
    // A fresh output stream per iteration keeps decoded results from accumulating.
    TBytesStream plain;
    DecodeBase64Bytes(text, plain);
    benchmark::DoNotOptimize(plain.Memory());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void DecodeOpenSsl(benchmark::State& state) {
  TBytesStream source(Message(static_cast<size_t>(state.range(0))));
  TBytes text;
  EncodeBase64Stream(source, {}, text);
  // Decoding never yields more bytes than there are characters, so text.size() is room enough.
  TBytes plain(text.size());
  for (auto _ : state) {
    EVP_DecodeBlock(plain.data(), text.data(), static_cast<int>(text.size()));
    benchmark::DoNotOptimize(plain.data());
  }
  // All four count the plain message's bytes, so their throughputs compare directly.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Each runs on one 4096-byte message.
BENCHMARK(EncodeOurs)->Arg(4096);
BENCHMARK(EncodeOpenSsl)->Arg(4096);
BENCHMARK(DecodeOurs)->Arg(4096);
BENCHMARK(DecodeOpenSsl)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
