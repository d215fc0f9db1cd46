/*
 * Implements counter mode: each output block is the cipher of the counter held in FCV, after which
 * the counter is incremented.
 */
#include "cipher/ciphers/uVessa_CTR.h"

#include "cipher/utilities/uVessa_PointerUtils.h"

namespace {

const TChainModeFacts kCTR = {u"CTR",
                              u"native.CTR",
                              {afOpenSourceSoftware},
                              u"6.5",
                              u"Block_cipher_mode_of_operation#Counter_(CTR)",
                              {ctStreamTail, ctOutputXor}};

}  // namespace

TCTR::TCTR() : TSameLinkChainMode(kCTR) {}

std::unique_ptr<TBlockChainLink> TCTRLink::Clone() {
  return std::make_unique<TCTRLink>(FKey, FCV.get(), FCipher.get());
}

void TCTRLink::NextOutput(TMemoryStream* Output) {
  FCipher->Encrypt_Block(FCV.get(), Output);
  uint8_t* const counter = StreamOffset(*FCV, 0);
  // Adds one from the last byte backwards, stopping at the first byte that does not wrap to zero;
  // 00 FF FF becomes 01 00 00.
  for (int64_t i = FCV->Size() - 1; i >= 0; --i) {
    if (++counter[i] != 0) {
      break;
    }
  }
}
