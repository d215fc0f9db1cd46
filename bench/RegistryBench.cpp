// One algorithm registry built with its stock list and destroyed again: the install pays this once
// per payload entry.
#include <benchmark/benchmark.h>

#include "cipher/cryptography/uVessa_CryptographicLibrary.h"

namespace {

void ConstructAndDestroy(benchmark::State& state) {
  for (auto _ : state) {
    TCryptographicLibrary lib(nullptr);
    benchmark::DoNotOptimize(&lib);
  }
}

}  // namespace

BENCHMARK(ConstructAndDestroy);

BENCHMARK_MAIN();
