/*
 * Implements the two process-wide encodings as function-local statics returned by reference. The
 * UTF-8 decoder copies ASCII bytes straight through, decodes longer sequences with NextUtf8Scalar
 * and raises EEncodingError at the first sequence it rejects. The UTF-8 encoder writes lone
 * surrogates in replaced form. Windows-1252 maps each byte to one unit through the 32-entry table
 * for 0x80 to 0x9F, and maps back by searching that table.
 */
#include "platform/rtl/Encoding.h"

#include <array>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Utf8.h"

namespace {

[[noreturn]] void RaiseNoMapping() {
  throw EEncodingError(String(kSNoMappingForUnicode));
}

class TUTF8Encoding final : public TEncoding {
 public:
  TBytes GetBytes(std::u16string_view text) const override {
    TBytes out;
    AppendUtf8(out, text, TLoneSurrogate::Replaced);
    return out;
  }

  String GetString(const uint8_t* bytes, size_t count) const override {
    String out;
    // Reserving count units is enough, because each byte gives at most one UTF-16 unit: a
    // four-byte sequence gives a surrogate pair.
    out.reserve(count);
    size_t i = 0;
    while (i < count) {
      if (bytes[i] < 0x80) {
        out.push_back(bytes[i++]);
        continue;
      }
      char32_t scalar = 0;
      if (!NextUtf8Scalar(bytes, count, i, scalar)) {
        RaiseNoMapping();
      }
      AppendUtf16(out, scalar);
    }
    return out;
  }

  TBytes GetPreamble() const override { return {0xEF, 0xBB, 0xBF}; }
};

// Bytes 0x80 to 0x9F of Windows-1252; the five the code page leaves undefined map to the C1
// control of the same value, as the system's conversion does, so every byte round-trips.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

class TWindows1252Encoding final : public TEncoding {
 public:
  TBytes GetBytes(std::u16string_view text) const override {
    TBytes out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      const char16_t c = text[i];
      const bool pairedHigh = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() &&
                              text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
      if (pairedHigh) {
        // For example, U+1F600, stored as D83D DE00, gives one "?" rather than two.
        ++i;  // one character outside the code page: one "?"
      }
      out.push_back(pairedHigh ? uint8_t('?') : Encode(c));
    }
    return out;
  }

  String GetString(const uint8_t* bytes, size_t count) const override {
    String out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t b = bytes[i];
      out.push_back((b >= 0x80 && b <= 0x9F) ? kWindows1252High[b - 0x80] : char16_t(b));
    }
    return out;
  }

  TBytes GetPreamble() const override { return {}; }

 private:
  static uint8_t Encode(char16_t c) {
    // The Latin-1 range maps to itself. Bytes 0x80 to 0x9F are left out here, because the table
    // decides which characters take them.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      return static_cast<uint8_t>(c);
    }
    for (size_t k = 0; k < kWindows1252High.size(); ++k) {
      if (kWindows1252High[k] == c) {
        return static_cast<uint8_t>(0x80 + k);
      }
    }
    // A lone surrogate, or any character the table lacks, becomes one "?".
    return '?';
  }
};

}  // namespace

TEncoding& TEncoding::UTF8() {
  static TUTF8Encoding encoding;
  return encoding;
}

TEncoding& TEncoding::ANSI() {
  static TWindows1252Encoding encoding;
  return encoding;
}
