/*
 * Builds a cipher choice held by a counted pointer and binds its stream cipher to the choice
 * acting as a selector. It falls back to the unbound stream cipher, then derives the display name
 * from the resulting stream cipher and the block cipher.
 */
#include "cipher/cryptography/uVessa_CipherChoice.h"

#include "cipher/cryptography/uVessa_CryptographicLibrary.h"

IntfPtr<TCipherChoice> TCipherChoice::Create(IBlockCipher* BlockCipher,
                                             IStreamCipher* StreamCipher) {
  // Held before the stream cipher queries it: a query on an unheld counted object frees it.
  const IntfPtr<TCipherChoice> choice(new TCipherChoice(BlockCipher, StreamCipher));
  if (StreamCipher != nullptr) {
    choice->FParamStreamCipher =
        StreamCipher->BindToSelection(static_cast<IBlockCipherSelector*>(choice.get()));
  }
  // BindToSelection may answer nil. With no stream cipher at all, FStreamCipher is nil too, so the
  // parameter stream cipher stays nil.
  if (!choice->FParamStreamCipher) {
    choice->FParamStreamCipher = choice->FStreamCipher;
  }
  choice->FDisplayName = TCryptographicLibrary::ComputeCipherDisplayName(
      choice->FParamStreamCipher.get(), BlockCipher);
  return choice;
}

void TCipherChoice::GetChoiceParams(String& CipherDisplayName, bool& isBlockCipher,
                                    String& StreamCipherId, String& BlockCipherId) {
  CipherDisplayName = FDisplayName;
  isBlockCipher = FisBlockCipher;
  // A missing cipher gives an empty id instead of a call through nil.
  StreamCipherId = FStreamCipher ? FStreamCipher->ProgId() : String();
  BlockCipherId = FBlockCipher ? FBlockCipher->ProgId() : String();
}
