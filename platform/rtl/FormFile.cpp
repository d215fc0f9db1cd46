/*
 * Turns a component into form text and back, using a table that describes each class by its
 * published properties and its parent. WriteComponentText writes an "object Name: Class" header,
 * then each stored property of the classes from the root ancestor down, then whatever
 * DefineProperties writes through TFormWriter, and finally "end". ReadComponentText parses those
 * lines with TLineParser. Each property is set through the first description in the chain that has
 * its name, or else handed to DefineProperties through a TFormReader, and Loaded runs once the
 * whole text is read. A class other than TComponent must be published before either call accepts
 * one of its instances.
 */
#include "platform/rtl/FormFile.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "platform/rtl/Exceptions.h"

namespace {

constexpr std::u16string_view kInvalidStreamFormat = u"Invalid stream format";
constexpr std::u16string_view kInvalidPropertyValue = u"Invalid property value";

std::map<std::type_index, TPublishedClass>& ClassTable() {
  // Built once, on the first call, and seeded with TComponent as a root class with no parent; its
  // Tag is stored only when it is nonzero.
  static std::map<std::type_index, TPublishedClass> table = [] {
    std::map<std::type_index, TPublishedClass> described;
    auto& component =
        described.emplace(typeid(TComponent), TPublishedClass(u"TComponent", std::nullopt))
            .first->second;
    component.AddProperty(
        {u"Tag",
         [](TPersistent& p) { return TFormValue::OfInteger(static_cast<TComponent&>(p).Tag()); },
         [](TPersistent& p, const TFormValue& v) {
           // A Tag given as text, an identifier or a set raises EReadError.
           if (v.Kind != TFormValue::TKind::Integer) {
             InvalidPropertyValue();
           }
           static_cast<TComponent&>(p).SetTag(static_cast<intptr_t>(v.Integer));
         },
         [](TPersistent& p) { return static_cast<TComponent&>(p).Tag() != 0; }});
    return described;
  }();
  return table;
}

// The descriptions from the root ancestor down to the instance's own class.
std::vector<const TPublishedClass*> DescriptionChain(TComponent& Instance) {
  std::vector<const TPublishedClass*> chain;
  // Each class found is inserted at the front, so for TFoo whose parent is TComponent the chain
  // becomes [TComponent, TFoo]. The walk stops at the first class that has no description.
  std::optional<std::type_index> current = std::type_index(typeid(Instance));
  while (current) {
    const auto found = ClassTable().find(*current);
    if (found == ClassTable().end()) {
      break;
    }
    chain.insert(chain.begin(), &found->second);
    current = found->second.Parent();
  }
  return chain;
}

// Property names and values may name a part of an object: CustomCipher.ProgId.
bool IsDottedIdentChar(char16_t c) {
  // Only characters after the first may be dots, since Identifier checks the first with
  // IsIdentStart.
  return IsIdentChar(c) || c == u'.';
}

bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// Printable ASCII goes inside quotes, with each quote doubled; every other code unit becomes
// #code. For example, "it's" followed by a line feed gives 'it''s'#10, and the empty text gives
// ''.
String QuoteString(std::u16string_view value) {
  if (value.empty()) {
    return u"''";
  }
  String out;
  bool quoted = false;
  for (const char16_t c : value) {
    if (c >= 32 && c <= 126) {
      if (!quoted) {
        out += u'\'';
        quoted = true;
      }
      out += c;
      if (c == u'\'') {
        out += c;
      }
    } else {
      if (quoted) {
        out += u'\'';
        quoted = false;
      }
      // Works on UTF-16 code units, so a surrogate pair becomes two #numbers.
      out += u'#' + IntToStr(c);
    }
  }
  if (quoted) {
    out += u'\'';
  }
  return out;
}

String FormatValue(const TFormValue& value) {
  switch (value.Kind) {
    case TFormValue::TKind::Integer:
      return IntToStr(value.Integer);
    case TFormValue::TKind::Text:
      return QuoteString(value.Text);
    case TFormValue::TKind::Identifier:
      return value.Text;
    case TFormValue::TKind::Set: {
      String out = u"[";
      for (size_t i = 0; i < value.Members.size(); ++i) {
        out += (i == 0 ? u"" : u", ") + value.Members[i];
      }
      return out + u"]";
    }
  }
  // Reached only for a Kind outside the four handled above.
  return String();
}

// A cursor over one line of form text.
class TLineParser {
 public:
  explicit TLineParser(std::u16string_view line) : FLine(line) {}

  // Only spaces and tabs count as blanks, so trailing blanks never make a line look unfinished.
  void SkipBlanks() {
    while (FPos < FLine.size() && (FLine[FPos] == u' ' || FLine[FPos] == u'\t')) {
      ++FPos;
    }
  }
  bool AtEnd() {
    SkipBlanks();
    return FPos == FLine.size();
  }
  bool Accept(char16_t c) {
    SkipBlanks();
    if (FPos < FLine.size() && FLine[FPos] == c) {
      ++FPos;
      return true;
    }
    return false;
  }
  void Expect(char16_t c) {
    if (!Accept(c)) {
      Fail();
    }
  }
  String Identifier() {
    SkipBlanks();
    // Fails rather than returning an empty name. Dots are taken as part of a name, so "Font.Name =
    // 3" yields "Font.Name".
    if (FPos == FLine.size() || !IsIdentStart(FLine[FPos])) {
      Fail();
    }
    const size_t start = FPos;
    while (FPos < FLine.size() && IsDottedIdentChar(FLine[FPos])) {
      ++FPos;
    }
    return String(FLine.substr(start, FPos - start));
  }
  TFormValue Value() {
    SkipBlanks();
    if (FPos == FLine.size()) {
      Fail();
    }
    const char16_t c = FLine[FPos];
    // The first character picks the kind: a quote or # starts text, a minus or digit starts an
    // integer, [ starts a set, and anything else is an identifier.
    if (c == u'\'' || c == u'#') {
      return TFormValue::OfText(Text());
    }
    if (c == u'-' || IsDigit(c)) {
      return TFormValue::OfInteger(Integer());
    }
    if (c == u'[') {
      ++FPos;
      std::vector<String> members;
      // "[]" is the empty set; otherwise members are identifiers separated by commas.
      if (!Accept(u']')) {
        do {
          members.push_back(Identifier());
        } while (Accept(u','));
        Expect(u']');
      }
      return TFormValue::OfSet(std::move(members));
    }
    return TFormValue::OfIdentifier(Identifier());
  }
  [[noreturn]] static void Fail() { throw EReadError(String(kInvalidStreamFormat)); }

 private:
  // Joins quoted runs and #code parts that follow one another, as in 'a'#10'b'. A doubled quote
  // inside a run gives one quote, and a run left open fails.
  String Text() {
    String out;
    while (FPos < FLine.size()) {
      if (FLine[FPos] == u'\'') {
        ++FPos;
        for (;;) {
          if (FPos == FLine.size()) {
            Fail();
          }
          const char16_t c = FLine[FPos++];
          if (c == u'\'') {
            if (FPos < FLine.size() && FLine[FPos] == u'\'') {
              ++FPos;
            } else {
              break;
            }
          }
          out += c;
        }
      } else if (FLine[FPos] == u'#') {
        ++FPos;
        // The limit keeps a code within one UTF-16 unit, so #65536 fails.
        out += static_cast<char16_t>(Digits(0xFFFF));
      } else {
        break;
      }
    }
    return out;
  }
  int64_t Integer() {
    constexpr uint64_t kMax = std::numeric_limits<int64_t>::max();
    // Positive values stop at the largest int64. A minus sign allows one more, so that the least
    // value parses.
    if (FLine[FPos] != u'-') {
      return static_cast<int64_t>(Digits(kMax));
    }
    ++FPos;
    // The least value has no positive counterpart: negated in unsigned arithmetic.
    return static_cast<int64_t>(uint64_t{0} - Digits(kMax + 1));
  }
  // Decimal digits of a value no greater than limit.
  uint64_t Digits(uint64_t limit) {
    // At least one digit is required, so a lone "-" or "#" fails.
    if (FPos == FLine.size() || !IsDigit(FLine[FPos])) {
      Fail();
    }
    uint64_t value = 0;
    while (FPos < FLine.size() && IsDigit(FLine[FPos])) {
      const uint64_t digit = FLine[FPos++] - u'0';
      // This holds exactly when value*10+digit stays within limit, without overflowing. With limit
      // 65535 and value 6553, digit 5 passes because 65530/10 is 6553, while digit 6 fails because
      // 65529/10 is 6552.
      if (value > (limit - digit) / 10) {
        Fail();
      }
      value = value * 10 + digit;
    }
    return value;
  }

  std::u16string_view FLine;
  size_t FPos = 0;
};

std::vector<std::u16string_view> SplitLines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  size_t start = 0;
  // Using <= makes a trailing newline yield a final empty line, and empty text yields one empty
  // line. For example, "a\r\nb\n" gives "a", "b" and "".
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string_view::npos) {
      end = text.size();
    }
    std::u16string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == u'\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

class TFormWriter final : public TWriter {
 public:
  explicit TFormWriter(String& Out) : FOut(Out) {}

  void WriteProperty(const String& Name, const TFormValue& Value) {
    // Lines take the same shape that ReadComponentText parses: a two-space indent, then "Name =
    // value".
    FOut += u"  " + Name + u" = " + FormatValue(Value) + u"\n";
  }
  void DefineProperty(const String& Name, const TReaderProc&, const TWriterProc& WriteData,
                      bool HasData) override {
    // An extra entry is written only when it has data and a writer; its value comes from the
    // WriteData callback, through WriteString.
    if (HasData && WriteData) {
      FOut += u"  " + Name + u" = ";
      WriteData(*this);
      FOut += u"\n";
    }
  }
  void WriteString(const String& Value) override { FOut += QuoteString(Value); }

 private:
  String& FOut;
};

// Hands one pending value to the extra entry of its name.
class TFormReader final : public TReader {
 public:
  // Holds references, so it must not outlive the name and value that ReadComponentText keeps for
  // one line.
  TFormReader(const String& Name, const TFormValue& Value) : FName(Name), FValue(Value) {}

  bool Handled() const noexcept { return FHandled; }
  void DefineProperty(const String& Name, const TReaderProc& ReadData, const TWriterProc&,
                      bool) override {
    // Only the first entry whose name matches, ignoring ASCII case, reads the value; later entries
    // of the same name are passed over.
    if (!FHandled && ReadData && SameTextAscii(Name, FName)) {
      FHandled = true;
      ReadData(*this);
    }
  }
  String ReadString() override {
    if (FValue.Kind != TFormValue::TKind::Text) {
      // An extra entry read as a string rejects any value that is not text.
      InvalidPropertyValue();
    }
    return FValue.Text;
  }

 private:
  const String& FName;
  const TFormValue& FValue;
  bool FHandled = false;
};

const TPublishedProperty* FindProperty(const std::vector<const TPublishedClass*>& chain,
                                       const String& name) {
  // Ancestors are searched first, so an ancestor's property shadows a descendant's property of the
  // same name.
  for (const TPublishedClass* described : chain) {
    for (const TPublishedProperty& property : described->Properties()) {
      if (SameTextAscii(property.Name, name)) {
        return &property;
      }
    }
  }
  return nullptr;
}

}  // namespace

TFormValue TFormValue::OfInteger(int64_t Value) {
  TFormValue v;
  v.Kind = TKind::Integer;
  v.Integer = Value;
  return v;
}

TFormValue TFormValue::OfText(String Value) {
  TFormValue v;
  v.Kind = TKind::Text;
  v.Text = std::move(Value);
  return v;
}

TFormValue TFormValue::OfIdentifier(String Name) {
  TFormValue v;
  v.Kind = TKind::Identifier;
  v.Text = std::move(Name);
  return v;
}

TFormValue TFormValue::OfSet(std::vector<String> Members) {
  TFormValue v;
  v.Kind = TKind::Set;
  v.Members = std::move(Members);
  return v;
}

TPublishedClass& TPublishedClass::AddProperty(TPublishedProperty Property) {
  FProperties.push_back(std::move(Property));
  return *this;
}

TPublishedClass& PublishClass(std::type_index Class, String ClassName,
                              std::optional<std::type_index> Parent) {
  auto& table = ClassTable();
  // Erasing first makes publishing a class again replace its description, including the seeded one
  // for TComponent.
  table.erase(Class);
  return table.emplace(Class, TPublishedClass(std::move(ClassName), Parent)).first->second;
}

bool NeverStored(TPersistent&) {
  return false;
}

bool ReferenceStored(const TComponent* Referenced) {
  // The text refers to a component by name, so an unnamed or missing reference is not written.
  return Referenced != nullptr && !Referenced->Name().empty();
}

TFormValue SetToForm(uint64_t Bits, std::span<const char16_t* const> Names) {
  std::vector<String> members;
  for (size_t i = 0; i < Names.size(); ++i) {
    // Bit i selects Names[i], and bits at or beyond Names.size() are ignored. For example, bits
    // 101 with names a, b, c give [a, c].
    if ((Bits >> i & 1) != 0) {
      members.emplace_back(Names[i]);
    }
  }
  return TFormValue::OfSet(std::move(members));
}

uint64_t SetFromForm(const TFormValue& Value, std::span<const char16_t* const> Names) {
  if (Value.Kind != TFormValue::TKind::Set) {
    InvalidPropertyValue();
  }
  uint64_t bits = 0;
  for (const String& member : Value.Members) {
    const auto found = std::find_if(Names.begin(), Names.end(), [&](const char16_t* name) {
      return SameTextAscii(member, name);
    });
    // Members match names ignoring ASCII case; an unknown member raises, while a repeated one just
    // sets its bit again.
    if (found == Names.end()) {
      InvalidPropertyValue();
    }
    bits |= uint64_t{1} << (found - Names.begin());
  }
  return bits;
}

void InvalidPropertyValue() {
  throw EReadError(String(kInvalidPropertyValue));
}

const String& TextOf(const TFormValue& Value) {
  if (Value.Kind != TFormValue::TKind::Text) {
    InvalidPropertyValue();
  }
  return Value.Text;
}

TComponent& FindReferencedComponent(TComponent& Instance, const String& Name) {
  // The owner itself is matched by name first, then the owner's components. A component without an
  // owner, or a name that matches nothing, raises.
  if (TComponent* const owner = Instance.Owner()) {
    if (SameTextAscii(owner->Name(), Name)) {
      return *owner;
    }
    if (TComponent* const found = owner->FindComponent(Name)) {
      return *found;
    }
  }
  InvalidPropertyValue();
}

String WriteComponentText(TComponent& Instance) {
  // The instance's own class must be described; described ancestors alone are not enough.
  const auto own = ClassTable().find(typeid(Instance));
  if (own == ClassTable().end()) {
    throw EWriteError(u"Class %s is not described for form files",
                      {FromUtf8(typeid(Instance).name())});
  }
  const std::vector<const TPublishedClass*> chain = DescriptionChain(Instance);
  String out = u"object ";
  if (!Instance.Name().empty()) {
    out += Instance.Name() + u": ";
  }
  out += own->second.ClassName() + u"\n";
  TFormWriter writer(out);
  for (const TPublishedClass* described : chain) {
    for (const TPublishedProperty& property : described->Properties()) {
      // A property without a Stored test is always written.
      if (!property.Stored || property.Stored(Instance)) {
        writer.WriteProperty(property.Name, property.Get(Instance));
      }
    }
  }
  Instance.DefineProperties(&writer);
  return out + u"end\n";
}

void ReadComponentText(const String& Text, TComponent& Instance) {
  const auto own = ClassTable().find(typeid(Instance));
  if (own == ClassTable().end()) {
    TLineParser::Fail();
  }
  const std::vector<const TPublishedClass*> chain = DescriptionChain(Instance);
  const std::vector<std::u16string_view> lines = SplitLines(Text);
  size_t index = 0;
  // Blank lines are skipped, and running out of lines fails, so text without "end" raises.
  const auto nextLine = [&]() -> std::u16string_view {
    while (index < lines.size()) {
      const std::u16string_view line = lines[index++];
      if (!TLineParser(line).AtEnd()) {
        return line;
      }
    }
    TLineParser::Fail();
  };

  TLineParser header(nextLine());
  // The keyword "object" must match exactly, while "end" below is matched ignoring ASCII case.
  if (header.Identifier() != u"object") {
    TLineParser::Fail();
  }
  String name;
  String className = header.Identifier();
  // "object Form1: TForm1" gives the name Form1; "object TForm1" leaves the name empty.
  if (header.Accept(u':')) {
    name = std::move(className);
    className = header.Identifier();
  }
  if (!header.AtEnd() || !SameTextAscii(className, own->second.ClassName())) {
    TLineParser::Fail();
  }
  Instance.SetName(name);

  for (;;) {
    TLineParser line(nextLine());
    const String propertyName = line.Identifier();
    // "end" closes the object only when it stands alone, so "End = 1" is still read as a property.
    if (line.AtEnd() && SameTextAscii(propertyName, u"end")) {
      break;
    }
    line.Expect(u'=');
    const TFormValue value = line.Value();
    if (!line.AtEnd()) {
      TLineParser::Fail();
    }
    if (const TPublishedProperty* property = FindProperty(chain, propertyName)) {
      property->Set(Instance, value);
      continue;
    }
    TFormReader reader(propertyName, value);
    Instance.DefineProperties(&reader);
    // A name that neither a published property nor an extra entry takes raises EReadError.
    if (!reader.Handled()) {
      throw EReadError(u"Property %s does not exist", {propertyName});
    }
  }
  // Only blank lines may follow "end".
  while (index < lines.size()) {
    if (!TLineParser(lines[index++]).AtEnd()) {
      TLineParser::Fail();
    }
  }
  // Runs only after every line has been read. A failure before this point leaves the properties
  // already set in place and never calls Loaded.
  Instance.Loaded();
}
