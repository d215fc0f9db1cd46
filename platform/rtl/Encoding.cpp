#include "platform/rtl/Encoding.h"

#include <array>

#include "platform/rtl/Exceptions.h"

namespace {

[[noreturn]] void RaiseNoMapping() {
  throw EEncodingError(String(kSNoMappingForUnicode));
}

class TUTF8Encoding final : public TEncoding {
 public:
  TBytes GetBytes(std::u16string_view text) const override {
    const std::string utf8 = ToUtf8(text);
    return TBytes(utf8.begin(), utf8.end());
  }

  String GetString(const uint8_t* bytes, size_t count) const override {
    String out;
    out.reserve(count);
    size_t i = 0;
    while (i < count) {
      const uint8_t lead = bytes[i];
      if (lead < 0x80) {
        out.push_back(lead);
        ++i;
        continue;
      }
      int extra = 0;
      char32_t cp = 0;
      char32_t minimum = 0;
      if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, cp = lead & 0x1F, minimum = 0x80;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, cp = lead & 0x0F, minimum = 0x800;
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, cp = lead & 0x07, minimum = 0x10000;
      } else {
        RaiseNoMapping();
      }
      if (count - i <= static_cast<size_t>(extra)) {
        RaiseNoMapping();
      }
      for (int j = 1; j <= extra; ++j) {
        const uint8_t next = bytes[i + j];
        if ((next & 0xC0) != 0x80) {
          RaiseNoMapping();
        }
        cp = (cp << 6) | (next & 0x3F);
      }
      if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        RaiseNoMapping();
      }
      if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
      } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
      }
      i += static_cast<size_t>(extra) + 1;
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
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      return static_cast<uint8_t>(c);
    }
    for (size_t k = 0; k < kWindows1252High.size(); ++k) {
      if (kWindows1252High[k] == c) {
        return static_cast<uint8_t>(0x80 + k);
      }
    }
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
