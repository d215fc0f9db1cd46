/*
 * Default bodies of TSymetricKey's two virtual operations, each calling AbstractError.
 */
#include "cipher/cryptography/uVessa_StreamCipher.h"

#include "platform/rtl/Exceptions.h"

void TSymetricKey::SaveToStream(TStream*) {
  AbstractError();
}

void TSymetricKey::Burn() {
  AbstractError();
}
