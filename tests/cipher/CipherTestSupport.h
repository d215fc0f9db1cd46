#pragma once
// Helpers for the cipher tests: byte arrays in and out of memory streams, and OpenSSL's raw AES
// block operation as the independent oracle.
#include <memory>

#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

std::unique_ptr<TMemoryStream> StreamOf(const TBytes& bytes);
TBytes ContentOf(TCustomMemoryStream& stream);

// One AES block (16 bytes) with a 16, 24 or 32-byte key, by OpenSSL.
TBytes OracleAesEncrypt(const TBytes& key, const TBytes& block);
TBytes OracleAesDecrypt(const TBytes& key, const TBytes& block);

// A whole message through an OpenSSL cipher by name ("aes-256-cbc", "aes-256-cfb8", ...), with
// the IV given (empty for none) and PKCS #7 padding on or off.
TBytes OracleCipher(const char* name, const TBytes& key, const TBytes& iv, const TBytes& data,
                    bool encrypt, bool padding);

TBytes Concat(const TBytes& a, const TBytes& b);
TBytes Slice(const TBytes& bytes, size_t from, size_t count);
TBytes Xor(const TBytes& a, const TBytes& b);
