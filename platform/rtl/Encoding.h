#pragma once
// Text encodings. UTF-8 decodes strictly (EEncodingError "No mapping for the Unicode character
// exists in the target multi-byte code page") and encodes without failing; the system ANSI code
// page is Windows-1252 here and is lenient both ways: a character it lacks becomes "?".
#include <cstddef>
#include <cstdint>

#include "platform/rtl/Strings.h"

class TEncoding {
 public:
  TEncoding(const TEncoding&) = delete;
  TEncoding& operator=(const TEncoding&) = delete;
  virtual ~TEncoding() = default;

  // The process-wide objects; never freed by callers.
  static TEncoding& UTF8();
  static TEncoding& ANSI();

  virtual TBytes GetBytes(std::u16string_view text) const = 0;
  virtual String GetString(const uint8_t* bytes, size_t count) const = 0;
  String GetString(const TBytes& bytes) const { return GetString(bytes.data(), bytes.size()); }
  // The byte-order mark this encoding writes when asked to (empty for ANSI).
  virtual TBytes GetPreamble() const = 0;

 protected:
  TEncoding() = default;
};
