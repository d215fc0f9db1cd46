/*
 * Test doubles for registry tests: a named stream cipher that, with afBlockAdapter, binds to a
 * selector's block cipher, and a helper that copies a string view's lines.
 */
#include "RegistryTestSupport.h"

namespace registrytest {

IntfPtr<IStreamCipher> TNamedStreamCipher::BindToSelection(IInterface* Params) {
  const auto selector = Query<IBlockCipherSelector>(Params);
  // Binding yields nothing without afBlockAdapter, when already bound, or when the selector or its
  // block cipher is missing.
  if (!FNames.Features.Contains(afBlockAdapter) || FBound || !selector ||
      !selector->GetBlockCipher()) {
    return nullptr;
  }
  return IntfPtr<IStreamCipher>(new TNamedStreamCipher(FNames, selector->GetBlockCipher().get()));
}

std::vector<String> Lines(TStrings& View) {
  std::vector<String> lines;
  for (int32_t i = 0; i < View.GetCount(); ++i) {
    lines.push_back(View.Get(i));
  }
  return lines;
}

}  // namespace registrytest
