#pragma once
// Form files: a component's published properties and its extra entries (DefineProperties) as
// text, and back.
//
//   object Codec1: TCodec
//     AsymetricKeySizeInBits = 1024
//     AdvancedOptions2 = []
//     StreamCipherId = 'native.StreamToBlock'
//   end
//
// Strings are quoted, a quote inside doubled, and a character outside printable ASCII written as
// #N (its UTF-16 code unit) between quoted pieces: 'Line'#10'two'. Integers are decimal, sets are
// bracketed lists of member names, enumeration members and component references are bare names.
//
// A class takes part by describing its published properties once, during module initialisation,
// with PublishClass; the description names the nearest described ancestor, whose properties come
// first.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <typeindex>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/Strings.h"

// One property value as the form text holds it.
struct TFormValue {
  enum class TKind { Integer, Text, Identifier, Set };

  TKind Kind = TKind::Integer;
  int64_t Integer = 0;
  // The string of a Text value, the name of an Identifier.
  String Text;
  // The member names of a Set.
  std::vector<String> Members;

  static TFormValue OfInteger(int64_t Value);
  static TFormValue OfText(String Value);
  static TFormValue OfIdentifier(String Name);
  static TFormValue OfSet(std::vector<String> Members);
};

struct TPublishedProperty {
  String Name;
  std::function<TFormValue(TPersistent& Instance)> Get;
  // Raises EReadError "Invalid property value" for a value it cannot take.
  std::function<void(TPersistent& Instance, const TFormValue& Value)> Set;
  // Whether the writer writes the property; empty means always.
  std::function<bool(TPersistent& Instance)> Stored;
};

class TPublishedClass {
 public:
  TPublishedClass(String ClassName, std::optional<std::type_index> Parent)
      : FClassName(std::move(ClassName)), FParent(Parent) {}

  const String& ClassName() const noexcept { return FClassName; }
  const std::optional<std::type_index>& Parent() const noexcept { return FParent; }
  // In declaration order.
  const std::vector<TPublishedProperty>& Properties() const noexcept { return FProperties; }
  TPublishedClass& AddProperty(TPublishedProperty Property);

 private:
  String FClassName;
  std::optional<std::type_index> FParent;
  std::vector<TPublishedProperty> FProperties;
};

// Describes Class under its form name; Parent is the nearest described ancestor (TComponent is
// described here, with Tag). Describing a class again replaces its description.
TPublishedClass& PublishClass(std::type_index Class, String ClassName,
                              std::optional<std::type_index> Parent);

// A property that the writer never writes.
bool NeverStored(TPersistent& Instance);
// Whether the writer writes a reference property: only when it names a component, for a
// component without a name could not be found again when the text is read.
bool ReferenceStored(const TComponent* Referenced);

// A set value from bits (member of ordinal n is bit n), member n written as Names[n].
TFormValue SetToForm(uint64_t Bits, std::span<const char16_t* const> Names);
// The bits of a set value whose members are all among Names (ASCII letter case ignored); raises
// EReadError "Invalid property value" for any other value.
uint64_t SetFromForm(const TFormValue& Value, std::span<const char16_t* const> Names);

// The component named Name among the components of Instance's owner (the owner included), as a
// reference property names it; raises EReadError "Invalid property value" when there is none.
TComponent& FindReferencedComponent(TComponent& Instance, const String& Name);

// Raises EReadError "Invalid property value": a form value that does not fit its property.
[[noreturn]] void InvalidPropertyValue();
// The string of a Text value; any other value is an invalid property value.
const String& TextOf(const TFormValue& Value);

// The component of class T that a reference property's value names (see FindReferencedComponent);
// a value that is no name, or names a component of another class, is an invalid property value.
template <class T>
T& ReferencedComponent(TComponent& Instance, const TFormValue& Value) {
  if (Value.Kind != TFormValue::TKind::Identifier) {
    InvalidPropertyValue();
  }
  auto* const found = dynamic_cast<T*>(&FindReferencedComponent(Instance, Value.Text));
  if (found == nullptr) {
    InvalidPropertyValue();
  }
  return *found;
}

// The component's form text: its published properties, ancestors' first, then its extra entries.
// Raises EWriteError when its class is not described.
String WriteComponentText(TComponent& Instance);

// Reads the form text into the component, which must be of the class the text names: its name,
// then each property through its setter or its extra entry, then Loaded. Raises EReadError
// "Invalid stream format" for text that is not a form, "Property %s does not exist" for a name
// neither published nor an extra entry; a name that the component may not take raises
// EComponentError from SetName before anything is read into it.
void ReadComponentText(const String& Text, TComponent& Instance);
