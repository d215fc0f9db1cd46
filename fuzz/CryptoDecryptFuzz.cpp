// The facade's decryption of arbitrary text under a fixed password: it gives text, leaves the
// output as it was, or raises the strict UTF-8 decoder's EEncodingError with the output
// untouched. Any other exception escapes and is reported.
#include <cstdlib>
#include <string_view>

#include "cipher/Crypto.h"
#include "platform/rtl/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const String kPassword = u"Kx7#pQ2!vR9@mW4$zT6%nY8^bH3&cJ5*";
  static const String kBefore = u"\u00abbefore\u00bb";
  const String line = FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  String out = kBefore;
  try {
    TCrypto().Decrypt(kPassword, line, out);
  } catch (const EEncodingError&) {
    if (out != kBefore) {
      std::abort();
    }
  }
  return 0;
}
