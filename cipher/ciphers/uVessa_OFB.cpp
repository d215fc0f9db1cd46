/*
 * Implements output feedback: the link enciphers its chaining value in place and hands a copy out
 * as the next output block.
 */
#include "cipher/ciphers/uVessa_OFB.h"

namespace {

const TChainModeFacts kOFB = {u"OFB",
                              u"native.OFB",
                              {afCryptographicallyWeak, afOpenSourceSoftware},
                              u"6.4",
                              u"Block_cipher_mode_of_operation#Output_feedback_(OFB)",
                              {ctStreamTail, ctOutputXor}};

}  // namespace

TOFB::TOFB() : TSameLinkChainMode(kOFB) {}

std::unique_ptr<TBlockChainLink> TOFBLink::Clone() {
  return std::make_unique<TOFBLink>(FKey, FCV.get(), FCipher.get());
}

void TOFBLink::NextOutput(TMemoryStream* Output) {
  // Enciphering FCV into itself makes it O_j, which is both this step's output and the next step's
  // input.
  FCipher->Encrypt_Block(FCV.get(), FCV.get());
  WriteAtStart(*FCV, *Output);
}
