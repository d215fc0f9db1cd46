/*
 * Keeps one process-wide table from a class's type_index to its description. DescribeClass creates
 * a description on first use, and FindClassRtti looks one up without creating it. Types and
 * methods keep their attributes in the order they were added.
 */
#include "platform/rtl/Attributes.h"

#include <unordered_map>

namespace {

std::unordered_map<std::type_index, TRttiType>& Table() {
  static std::unordered_map<std::type_index, TRttiType> table;
  return table;
}

}  // namespace

TRttiMethod& TRttiMethod::AddAttribute(std::unique_ptr<TCustomAttribute> Attribute) {
  FAttributes.push_back(std::move(Attribute));
  return *this;
}

TRttiType& TRttiType::AddAttribute(std::unique_ptr<TCustomAttribute> Attribute) {
  FAttributes.push_back(std::move(Attribute));
  return *this;
}

TRttiMethod& TRttiType::AddMethod(String Name) {
  return FMethods.emplace_back(std::move(Name));
}

TRttiType& DescribeClass(std::type_index Class) {
  // operator[] inserts an empty description for a new class, so repeated calls add to the same
  // one.
  return Table()[Class];
}

const TRttiType* FindClassRtti(std::type_index Class) {
  const auto& table = Table();
  const auto found = table.find(Class);
  return found == table.end() ? nullptr : &found->second;
}
