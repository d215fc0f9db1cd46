// The tolerant Base64 decoder on arbitrary text: it must never fail, and whole groups of four
// bytes give at most three bytes each.
#include <cstdlib>

#include "cipher/utilities/uVessa_StreamUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TBytes text(data, data + size);
  TBytesStream plain;
  DecodeBase64Bytes(text, plain);
  if (plain.Size() * 4 > static_cast<int64_t>(size) * 3) {
    std::abort();
  }
  return 0;
}
