#pragma once
// Declarative attributes and the run-time description that carries them: for each described
// class, the attributes attached to the class itself and the methods it declares (inherited
// methods are not part of a class's description) with the attributes attached to each.
#include <memory>
#include <typeindex>
#include <vector>

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Strings.h"

// The base of every attribute.
class TCustomAttribute : public TObject {};

using TAttributeList = std::vector<std::unique_ptr<TCustomAttribute>>;

class TRttiMethod {
 public:
  explicit TRttiMethod(String Name) : FName(std::move(Name)) {}

  const String& Name() const noexcept { return FName; }
  const TAttributeList& GetAttributes() const noexcept { return FAttributes; }
  TRttiMethod& AddAttribute(std::unique_ptr<TCustomAttribute> Attribute);

 private:
  String FName;
  TAttributeList FAttributes;
};

class TRttiType {
 public:
  const TAttributeList& GetAttributes() const noexcept { return FAttributes; }
  // In declaration order.
  const std::vector<TRttiMethod>& GetDeclaredMethods() const noexcept { return FMethods; }

  TRttiType& AddAttribute(std::unique_ptr<TCustomAttribute> Attribute);
  // Appends a declared method and returns it, to attach its attributes.
  TRttiMethod& AddMethod(String Name);

 private:
  TAttributeList FAttributes;
  std::vector<TRttiMethod> FMethods;
};

// The description of a class, created empty on first use. Classes describe themselves during
// module initialisation; afterwards the table is only read.
TRttiType& DescribeClass(std::type_index Class);

// The description of the class, or nil when it has none.
const TRttiType* FindClassRtti(std::type_index Class);

// The first attribute of class A in the list, or nil.
template <class A>
const A* FirstAttribute(const TAttributeList& Attributes) {
  for (const auto& attribute : Attributes) {
    if (const auto* found = dynamic_cast<const A*>(attribute.get())) {
      return found;
    }
  }
  return nullptr;
}
