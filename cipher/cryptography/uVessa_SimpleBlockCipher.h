#pragma once
// A block cipher described at run time, the class a registry instantiates for
// RegisterSimpleBlockTransform: it answers the identifier, display name, features and block size
// it was made with. It brings no transform of its own: making keys and codecs raises.
#include <cstdint>

#include "cipher/cryptography/uVessa_UnimplementedCipher.h"
#include "platform/rtl/Strings.h"

class TSimpleBlockCipher : public TUnimplementedBlockCipher {
 public:
  // The block size in bits is BlockSizeInBytes1 * 8; it takes no key material.
  TSimpleBlockCipher(String ProgId1, String DisplayName1, TAlgorithmicFeatureSet Features1,
                     int32_t BlockSizeInBytes1);

  String DisplayName() override { return FDisplayName; }
  String ProgId() override { return FProgId; }
  TAlgorithmicFeatureSet Features() override { return FFeatures; }

 private:
  String FProgId;
  String FDisplayName;
  TAlgorithmicFeatureSet FFeatures;
};
