#pragma once
// Helpers for the hash tests: OpenSSL's SHA-1 as the independent oracle, random messages, and
// the digest a driver holds.
#include <cstddef>
#include <random>

#include "cipher/hashes/uVessa_Hash.h"
#include "platform/rtl/Strings.h"

namespace hashtest {

TBytes OracleSha1(const TBytes& message);
TBytes RandomBytes(std::mt19937& rng, size_t count);
// The content of the driver's OutputValue.
TBytes DigestOf(IHash& hash);
TBytes AsciiBytes(std::string_view text);

}  // namespace hashtest
