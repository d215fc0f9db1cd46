// Strict UTF-8 decoding of arbitrary bytes: either EEncodingError, or text that encodes back to
// exactly the same bytes in no more UTF-16 units than there were bytes. The system boundary's
// decoding never fails and its text, too, writes back as exactly the same bytes, as a path from
// the system does.
#include <cstdlib>

#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/OsPath.h"
#include "platform/rtl/Strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const String name = FromUtf8(bytes);
  if (name.size() > size || ToUtf8(name) != bytes || ToOsPath(FromOsPath(bytes)) != bytes) {
    std::abort();
  }
  String text;
  try {
    text = TEncoding::UTF8().GetString(data, size);
  } catch (const EEncodingError&) {
    return 0;
  }
  if (text.size() > size || TEncoding::UTF8().GetBytes(text) != TBytes(data, data + size)) {
    std::abort();
  }
  return 0;
}
