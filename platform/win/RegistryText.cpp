/*
 * Reads and writes one hive as registry export text. ParseRegistryText builds a TParser, which
 * turns the byte-order-marked bytes into UTF-16 units and splits them into lines. It then walks
 * the lines once: each "[...]" section finds or creates a key under a fresh root node, and each
 * value line after it sets a value on that key. WriteRegistryText walks a tree depth first and
 * writes each value in a form the parser reads back. Every parse failure goes through Damaged,
 * which raises ERegistryException with the file name and a line counted from one.
 */
#include "platform/win/RegistryText.h"

#include <optional>

#include "platform/rtl/Exceptions.h"

namespace {

using Line = std::u16string_view;

// Raises instead of returning, so each check in the parser can stop at the first fault; the
// message names the file, the line and the reason.
[[noreturn]] void Damaged(const String& fileName, size_t line, std::u16string_view reason) {
  throw ERegistryException(u"Registry file \"%s\" is damaged at line %d: %s",
                           {fileName, static_cast<int64_t>(line), String(reason)});
}

// Returns -1 for any unit that is not a hex digit; callers treat that as a malformed number or
// byte.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') {
    return c - u'0';
  }
  if (c >= u'a' && c <= u'f') {
    return c - u'a' + 10;
  }
  if (c >= u'A' && c <= u'F') {
    return c - u'A' + 10;
  }
  return -1;
}

// True for an empty line too, since no unit then differs from a space or tab.
bool IsBlank(Line line) {
  return line.find_first_not_of(u" \t") == Line::npos;
}

// Reads the text between double quotes from pos (at the opening quote) on; "\\" and "\"" are the
// only escapes. pos ends after the closing quote.
std::optional<String> ReadQuoted(Line line, size_t& pos) {
  String text;
  // pos moves only on success. Example: reading the line "a\"b"=x from 0 gives a"b and sets pos to
  // 6, on the "=".
  for (size_t i = pos + 1; i < line.size(); ++i) {
    const char16_t c = line[i];
    if (c == u'"') {
      pos = i + 1;
      return text;
    }
    if (c == u'\\') {
      // A backslash at the end, or before anything but a backslash or quote, makes the whole text
      // unreadable; it is never kept literally.
      if (i + 1 == line.size() || (line[i + 1] != u'\\' && line[i + 1] != u'"')) {
        return std::nullopt;
      }
      ++i;
    }
    text.push_back(line[i]);
  }
  // The line ran out before a closing quote; a quoted text never spans lines.
  return std::nullopt;
}

// Holds the whole file as UTF-16 units, line views into them and the tree being built; FIndex is
// the current zero-based line, and HexList moves it past continuation lines.
class TParser {
 public:
  TParser(const TBytes& text, std::u16string_view rootName, const String& fileName)
      : FRootName(rootName), FFileName(fileName), FRoot(String(rootName)) {
    // Only the UTF-16LE mark FF FE is accepted; its absence is reported at the first line.
    if (text.size() < 2 || text[0] != 0xFF || text[1] != 0xFE) {
      Fail(1, u"it does not begin as UTF-16LE text with a byte-order mark");
    }
    FUnits.reserve(text.size() / 2);
    // Each unit is read low byte first: bytes 41 00 give u'A'. A trailing odd byte is dropped here
    // and reported below.
    for (size_t i = 2; i + 1 < text.size(); i += 2) {
      FUnits.push_back(static_cast<char16_t>(text[i] | (text[i + 1] << 8)));
    }
    // The lines are views into FUnits, so FUnits must be complete before this runs; growing it
    // later would leave the views dangling.
    SplitLines();
    // This runs after splitting so that the failure names the last line, where the stray byte
    // lies.
    if (text.size() % 2 != 0) {
      Fail(FLines.size(), u"the text ends in the middle of a character");
    }
  }

  TRegKeyNode Parse() {
    // SplitLines always pushes at least one line. The header must match exactly, case included.
    if (FLines.empty() || FLines[0] != kRegistryTextHeader) {
      Fail(1, Format(u"the first line is not \"%s\"", {String(kRegistryTextHeader)}));
    }
    TRegKeyNode* key = nullptr;
    for (FIndex = 1; FIndex < FLines.size(); ++FIndex) {
      const Line line = FLines[FIndex];
      // Only a ';' as the first unit marks a comment; leading blanks before a key or value make
      // the line fail below.
      if (IsBlank(line) || line[0] == u';') {
        continue;
      }
      if (line[0] == u'[') {
        // The value lines that follow go to this key until the next section; a repeated section
        // returns the same node, so its values merge.
        key = &Section(line);
      } else if (line[0] != u'@' && line[0] != u'"') {
        Fail(u"a line is neither a key nor a value");
      } else if (key == nullptr) {
        Fail(u"a value stands before the first key");
      } else {
        Value(*key, line);
      }
    }
    return std::move(FRoot);
  }

 private:
  // Splits at line feeds only and drops one carriage return before each, so both CRLF and LF text
  // read; text ending in a line feed yields a final empty line.
  void SplitLines() {
    const Line all(FUnits.data(), FUnits.size());
    size_t start = 0;
    for (;;) {
      const size_t end = all.find(u'\n', start);
      Line line = all.substr(start, end == Line::npos ? Line::npos : end - start);
      if (!line.empty() && line.back() == u'\r') {
        line.remove_suffix(1);
      }
      FLines.push_back(line);
      if (end == Line::npos) {
        return;
      }
      start = end + 1;
    }
  }

  [[noreturn]] void Fail(size_t line, std::u16string_view reason) const {
    Damaged(FFileName, line, reason);
  }
  // FIndex is zero-based, while messages count lines from one.
  [[noreturn]] void Fail(std::u16string_view reason) const { Fail(FIndex + 1, reason); }

  // Example: with FRootName HKEY_CURRENT_USER, [HKEY_CURRENT_USER\Software\Foo] finds or creates
  // Software and Foo below it; [HKEY_CURRENT_USER] alone returns the root node.
  TRegKeyNode& Section(Line line) {
    // Parse passes only lines that begin with '[', so back() has a unit to read; a lone '[' fails
    // because its last unit is not ']'.
    if (line.back() != u']' || line.size() < 2) {
      Fail(u"a key line does not end with \"]\"");
    }
    const Line path = line.substr(1, line.size() - 2);
    if (!path.empty() && path[0] == u'-') {
      Fail(u"a key is deleted, which a hive file cannot state");
    }
    const size_t first = path.find(u'\\');
    // The first segment must name this hive's root, compared as registry names; when there is no
    // backslash, first is npos and the whole path is that segment.
    if (!SameRegName(path.substr(0, first), FRootName)) {
      Fail(Format(u"a key lies outside %s", {String(FRootName)}));
    }
    TRegKeyNode* key = &FRoot;
    size_t depth = 0;
    size_t start = first;
    while (start != Line::npos) {
      // Depth counts keys below the root, so a path of kMaxKeyDepth names is the deepest accepted.
      if (++depth > kMaxKeyDepth) {
        Fail(Format(u"a key lies deeper than %d levels", {static_cast<int64_t>(kMaxKeyDepth)}));
      }
      const size_t end = path.find(u'\\', start + 1);
      const Line name = path.substr(start + 1, end == Line::npos ? Line::npos : end - start - 1);
      // An empty segment, as from a doubled or trailing backslash, fails here.
      if (!IsValidKeyName(name)) {
        Fail(Format(u"\"%s\" is not a valid key name", {String(name)}));
      }
      // Keys missing on the way are created, so a section implies every key above it even when
      // they have no section of their own.
      key = &key->AddSubKey(name);
      start = end;
    }
    return *key;
  }

  // name stays empty for '@', the default value; pos ends on the unit after the name.
  void Value(TRegKeyNode& key, Line line) {
    size_t pos = 0;
    String name;
    if (line[0] == u'@') {
      pos = 1;
    } else if (line[0] == u'"') {
      const auto quoted = ReadQuoted(line, pos);
      if (!quoted) {
        Fail(u"a value name is not closed or holds an unknown escape");
      }
      name = *quoted;
    }
    // A quoted name may still hold a null or exceed the length limit, which this refuses.
    if (!IsValidValueName(name)) {
      Fail(u"a value name is too long or holds a control character");
    }
    if (pos == line.size() || line[pos] != u'=') {
      Fail(u"\"=\" is missing after a value name");
    }
    const Line data = line.substr(pos + 1);
    if (data.starts_with(u'"')) {
      size_t end = 0;
      const auto text = ReadQuoted(data, end);
      // end must reach the end of the data, so no text may follow the closing quote.
      if (!text || end != data.size()) {
        Fail(u"a string value is not closed, holds an unknown escape or is followed by text");
      }
      // StringData adds the terminating null that the text form leaves out.
      key.SetValue(name, REG_SZ, StringData(*text));
    } else if (data.starts_with(u"dword:")) {
      // dword:0000002a stores the bytes 2a 00 00 00, least significant first.
      key.SetValue(name, REG_DWORD, DWord(data.substr(6)));
    } else if (data.starts_with(u"hex:")) {
      key.SetValue(name, REG_BINARY, HexList(data, 4));
    } else if (data.starts_with(u"hex(")) {
      const size_t close = data.find(u"):");
      if (close == Line::npos) {
        Fail(u"\"hex(\" is not closed by \"):\"");
      }
      // The type is the hex number in the parentheses: hex(7):00,00 gives type 7 with the bytes 00
      // 00.
      const uint32_t type = Number(data.substr(4, close - 4));
      key.SetValue(name, type, HexList(data, close + 2));
    } else if (data == u"-") {
      Fail(u"a value is deleted, which a hive file cannot state");
    } else {
      Fail(u"a value's data has no known form");
    }
  }

  // 1 to 8 hex digits.
  uint32_t Number(Line digits) const {
    // Eight digits at most, so the value always fits 32 bits; ffffffff is the largest.
    if (digits.empty() || digits.size() > 8) {
      Fail(u"a number does not have 1 to 8 hex digits");
    }
    uint32_t value = 0;
    for (const char16_t c : digits) {
      const int d = HexDigit(c);
      if (d < 0) {
        Fail(u"a number holds a character that is no hex digit");
      }
      value = value * 16 + static_cast<uint32_t>(d);
    }
    return value;
  }

  TBytes DWord(Line digits) const {
    if (digits.size() != 8) {
      Fail(u"a dword does not have 8 hex digits");
    }
    const uint32_t value = Number(digits);
    return TBytes{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                  static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  }

  // Two-digit bytes separated by commas; a line that ends with ",\" goes on in the next line
  // after its leading blanks.
  TBytes HexList(Line line, size_t pos) {
    TBytes bytes;
    // Nothing after the prefix means no bytes; the writer produces this form for empty data.
    if (pos == line.size()) {
      return bytes;
    }
    for (;;) {
      // Both digits must be present; low is read only when high is a digit.
      const int high = pos + 1 < line.size() ? HexDigit(line[pos]) : -1;
      const int low = high >= 0 ? HexDigit(line[pos + 1]) : -1;
      if (low < 0) {
        Fail(u"a byte is not two hex digits");
      }
      bytes.push_back(static_cast<uint8_t>(high * 16 + low));
      pos += 2;
      if (pos == line.size()) {
        return bytes;
      }
      // A comma must follow each byte but the last, and may not end the line.
      if (line[pos] != u',' || pos + 1 == line.size()) {
        Fail(u"bytes are not separated by single commas");
      }
      ++pos;
      if (line[pos] == u'\\' && pos + 1 == line.size()) {
        if (++FIndex == FLines.size()) {
          Fail(FLines.size(), u"the text ends inside a continued line");
        }
        line = FLines[FIndex];
        pos = line.find_first_not_of(u" \t");
        if (pos == Line::npos) {
          Fail(u"a continued line is empty");
        }
      }
    }
  }

  std::u16string_view FRootName;
  // A reference, which holds because the parser lives only inside ParseRegistryText while the
  // caller's fileName exists.
  const String& FFileName;
  TRegKeyNode FRoot;
  // The text without its byte-order mark; every entry of FLines points into it.
  std::u16string FUnits;
  std::vector<Line> FLines;
  size_t FIndex = 0;
};

void Append(String& out, std::u16string_view text) {
  out.append(text);
}

// Escapes exactly the two units ReadQuoted unescapes, so reading it back gives the same text.
void AppendQuoted(String& out, std::u16string_view text) {
  out.push_back(u'"');
  for (const char16_t c : text) {
    if (c == u'\\' || c == u'"') {
      out.push_back(u'\\');
    }
    out.push_back(c);
  }
  out.push_back(u'"');
}

// Lower-case digits padded with zeros to minDigits: 0x2a with 8 gives 0000002a, and 0 with 1 gives
// 0.
void AppendHex(String& out, uint32_t value, int minDigits) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  String digits;
  do {
    digits.insert(digits.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  while (digits.size() < static_cast<size_t>(minDigits)) {
    digits.insert(digits.begin(), u'0');
  }
  out.append(digits);
}

// REG_SZ data that the quoted form carries: whole UTF-16 units ending in the one null, and no
// other null or line break inside.
std::optional<String> QuotableText(const TBytes& data) {
  // Example: 41 00 00 00 gives A, and 00 00 gives the empty text; an odd length or a missing final
  // null keeps the hex form.
  if (data.size() < 2 || data.size() % 2 != 0) {
    return std::nullopt;
  }
  String text;
  for (size_t i = 0; i + 2 < data.size(); i += 2) {
    const auto c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    // A line feed would split the value's line on reading; a null or carriage return is refused
    // too, so such text goes out as hex(1).
    if (c == 0 || c == u'\r' || c == u'\n') {
      return std::nullopt;
    }
    text.push_back(c);
  }
  if (data[data.size() - 2] != 0 || data[data.size() - 1] != 0) {
    return std::nullopt;
  }
  return text;
}

void AppendData(String& out, const TRegValue& value) {
  if (value.Type == REG_SZ) {
    if (const auto text = QuotableText(value.Data)) {
      AppendQuoted(out, *text);
      return;
    }
  }
  // A dword whose data is not 4 bytes goes out as hex(4), which reads back byte for byte.
  if (value.Type == REG_DWORD && value.Data.size() == 4) {
    Append(out, u"dword:");
    AppendHex(out,
              value.Data[0] | (value.Data[1] << 8) | (value.Data[2] << 16) |
                  (static_cast<uint32_t>(value.Data[3]) << 24),
              8);
    return;
  }
  // Every other type, including a REG_SZ that cannot be quoted, states its type in hex:
  // REG_MULTI_SZ writes hex(7):.
  if (value.Type == REG_BINARY) {
    Append(out, u"hex:");
  } else {
    Append(out, u"hex(");
    AppendHex(out, value.Type, 1);
    Append(out, u"):");
  }
  // All bytes stay on one line, since the writer never uses continuation lines.
  for (size_t i = 0; i < value.Data.size(); ++i) {
    if (i != 0) {
      out.push_back(u',');
    }
    AppendHex(out, value.Data[i], 2);
  }
}

// Writes a section for every key, empty ones too, followed by a blank line. Subkeys follow depth
// first in SubKeys order, each path built from its parent's path and the subkey's own spelling.
void AppendKey(String& out, const TRegKeyNode& key, const String& path) {
  out.push_back(u'[');
  Append(out, path);
  Append(out, u"]\r\n");
  for (const auto& value : key.Values()) {
    if (value.Name.empty()) {
      out.push_back(u'@');
    } else {
      AppendQuoted(out, value.Name);
    }
    out.push_back(u'=');
    AppendData(out, value);
    Append(out, u"\r\n");
  }
  Append(out, u"\r\n");
  for (const auto& [folded, sub] : key.SubKeys()) {
    AppendKey(out, sub, path + u"\\" + sub.Name());
  }
}

}  // namespace

TRegKeyNode ParseRegistryText(const TBytes& text, std::u16string_view rootName,
                              const String& fileName) {
  // The temporary parser lasts for the whole call, which its line views and its file name
  // reference rely on.
  return TParser(text, rootName, fileName).Parse();
}

TBytes WriteRegistryText(const TRegKeyNode& root, std::u16string_view rootName) {
  String out(kRegistryTextHeader);
  // The header line and one blank line come before the root's section.
  Append(out, u"\r\n\r\n");
  AppendKey(out, root, String(rootName));
  // Byte-order mark FF FE, then each unit low byte first, as TParser requires.
  TBytes bytes{0xFF, 0xFE};
  bytes.reserve(2 + out.size() * 2);
  for (const char16_t c : out) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}
