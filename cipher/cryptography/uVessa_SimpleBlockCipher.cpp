#include "cipher/cryptography/uVessa_SimpleBlockCipher.h"

#include <utility>

namespace {

// Only the class name is read from here; the instance answers the rest.
const TAlgorithmFacts kSimpleBlockCipher = {u"TSimpleBlockCipher", u"", u"", {}, u"", u""};

}  // namespace

TSimpleBlockCipher::TSimpleBlockCipher(String ProgId1, String DisplayName1,
                                       TAlgorithmicFeatureSet Features1, int32_t BlockSizeInBytes1)
    : TUnimplementedBlockCipher(kSimpleBlockCipher, BlockSizeInBytes1 * 8, 0, 0),
      FProgId(std::move(ProgId1)),
      FDisplayName(std::move(DisplayName1)),
      FFeatures(Features1) {}
