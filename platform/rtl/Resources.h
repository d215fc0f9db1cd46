#pragma once
// Resources: files that the build links into the executable, found by name at run time. Names
// compare without regard to the case of ASCII letters.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>

#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

// Called by the build's generated code at start-up, once per linked file.
void RegisterResource(std::u16string_view name, const uint8_t* begin, const uint8_t* end);

// The bytes of a resource, or nothing when there is no resource of that name.
std::optional<std::span<const uint8_t>> FindResource(const String& name);

// A read-only stream over the bytes of a resource. Raises EResNotFound "Resource %s not found".
class TResourceStream : public TCustomMemoryStream {
 public:
  explicit TResourceStream(const String& name);

 private:
  // Keeps bytes that a test put in place alive while the stream reads them.
  std::shared_ptr<const TBytes> FOwner;
};

// Lets a test put its own resources in place of the linked ones, or take one away, for the
// lifetime of this object; what it changed is undone when it ends.
class TResourcePatch {
 public:
  TResourcePatch();
  ~TResourcePatch();
  TResourcePatch(const TResourcePatch&) = delete;
  TResourcePatch& operator=(const TResourcePatch&) = delete;

  void Put(const String& name, TBytes bytes);
  void Remove(const String& name);

 private:
  // A null entry hides the linked resource of that name.
  std::map<String, std::shared_ptr<const TBytes>> FSaved;
};
