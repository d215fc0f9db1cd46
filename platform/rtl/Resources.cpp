/*
 * A single process-wide table maps upper-cased names to resource bytes. RegisterResource fills its
 * linked part. TResourcePatch copies the patched part when it is constructed, lets a test edit it,
 * and puts the copy back when it ends. Lookup checks patches before linked entries, so a patch
 * wins and a null patch hides the name. TResourceStream keeps the shared owner, so patched bytes
 * stay alive after the patch is undone.
 */
#include "platform/rtl/Resources.h"

#include "platform/rtl/Exceptions.h"

namespace {

struct TResourceTable {
  std::map<String, std::span<const uint8_t>> Linked;
  // What tests put in place; a null entry hides the linked resource of that name.
  std::map<String, std::shared_ptr<const TBytes>> Patched;
};

// The function-local static is built on its first use, so RegisterResource calls made during
// start-up always find the table constructed.
TResourceTable& Table() {
  static TResourceTable table;
  return table;
}

struct TFound {
  std::span<const uint8_t> Bytes;
  std::shared_ptr<const TBytes> Owner;
};

std::optional<TFound> Lookup(const String& name) {
  // Keys are stored upper-cased, so "logo.png" and "LOGO.PNG" reach the same entry.
  const String key = UpperCaseAscii(name);
  const TResourceTable& table = Table();
  if (const auto patched = table.Patched.find(key); patched != table.Patched.end()) {
    if (!patched->second) {
      return std::nullopt;
    }
    return TFound{std::span<const uint8_t>(*patched->second), patched->second};
  }
  if (const auto linked = table.Linked.find(key); linked != table.Linked.end()) {
    // Linked bytes get no owner; the span is used exactly as it was registered.
    return TFound{linked->second, nullptr};
  }
  return std::nullopt;
}

}  // namespace

void RegisterResource(std::u16string_view name, const uint8_t* begin, const uint8_t* end) {
  Table().Linked[UpperCaseAscii(name)] = std::span<const uint8_t>(begin, end);
}

std::optional<std::span<const uint8_t>> FindResource(const String& name) {
  const auto found = Lookup(name);
  if (!found) {
    return std::nullopt;
  }
  return found->Bytes;
}

TResourceStream::TResourceStream(const String& name) {
  auto found = Lookup(name);
  if (!found) {
    throw EResNotFound(u"Resource %s not found", {name});
  }
  FOwner = std::move(found->Owner);
  // The bytes are never written: this stream's Write takes nothing.
  SetPointer(const_cast<uint8_t*>(found->Bytes.data()), static_cast<int64_t>(found->Bytes.size()));
}

TResourcePatch::TResourcePatch() : FSaved(Table().Patched) {}

TResourcePatch::~TResourcePatch() {
  // The whole patched map is replaced by the copy taken at construction, which drops every Put and
  // Remove made since.
  Table().Patched = std::move(FSaved);
}

void TResourcePatch::Put(const String& name, TBytes bytes) {
  Table().Patched[UpperCaseAscii(name)] = std::make_shared<const TBytes>(std::move(bytes));
}

void TResourcePatch::Remove(const String& name) {
  Table().Patched[UpperCaseAscii(name)] = nullptr;
}
