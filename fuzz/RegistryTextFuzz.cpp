// The hive file reader fed arbitrary bytes: either ERegistryException, or a tree that writes back
// to a file read as the same tree, and that file writes back byte for byte.
#include <cstdlib>

#include "platform/rtl/Exceptions.h"
#include "platform/win/RegistryText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr std::u16string_view kRoot = u"HKEY_CURRENT_USER";
  TRegKeyNode tree;
  try {
    tree = ParseRegistryText(TBytes(data, data + size), kRoot, u"fuzz.reg");
  } catch (const ERegistryException&) {
    return 0;
  }
  const TBytes written = WriteRegistryText(tree, kRoot);
  const TRegKeyNode again = ParseRegistryText(written, kRoot, u"fuzz.reg");
  if (!(again == tree) || WriteRegistryText(again, kRoot) != written) {
    std::abort();
  }
  return 0;
}
