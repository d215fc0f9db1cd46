/*
 * Gives the unimplemented block and stream ciphers their bodies. Each operation that would make a
 * key, a codec, self-test data, an encryptor or a decryptor passes its own name to NotImplemented,
 * which raises.
 */
#include "cipher/cryptography/uVessa_UnimplementedCipher.h"

std::unique_ptr<TSymetricKey> TUnimplementedBlockCipher::GenerateKey(TStream*) {
  NotImplemented(u"GenerateKey");
}

std::unique_ptr<TSymetricKey> TUnimplementedBlockCipher::LoadKeyFromStream(TStream*) {
  NotImplemented(u"LoadKeyFromStream");
}

IntfPtr<IBlockCodec> TUnimplementedBlockCipher::MakeBlockCodec(TSymetricKey*) {
  NotImplemented(u"MakeBlockCodec");
}

TBytes TUnimplementedBlockCipher::SelfTest_Key() {
  NotImplemented(u"SelfTest_Key");
}

TBytes TUnimplementedBlockCipher::SelfTest_Plaintext() {
  NotImplemented(u"SelfTest_Plaintext");
}

TBytes TUnimplementedBlockCipher::SelfTest_Ciphertext() {
  NotImplemented(u"SelfTest_Ciphertext");
}

// The stream cipher's operations raise in the same way as the block cipher's above.
std::unique_ptr<TSymetricKey> TUnimplementedStreamCipher::GenerateKey(TStream*) {
  NotImplemented(u"GenerateKey");
}

std::unique_ptr<TSymetricKey> TUnimplementedStreamCipher::LoadKeyFromStream(TStream*) {
  NotImplemented(u"LoadKeyFromStream");
}

// This is the only operation here that returns normally; nil tells the caller there is nothing to
// bind.
IntfPtr<IStreamCipher> TUnimplementedStreamCipher::BindToSelection(IInterface*) {
  return nullptr;
}

IntfPtr<IStreamEncryptor> TUnimplementedStreamCipher::Start_Encrypt(TSymetricKey*, TStream*) {
  NotImplemented(u"Start_Encrypt");
}

IntfPtr<IStreamDecryptor> TUnimplementedStreamCipher::Start_Decrypt(TSymetricKey*, TStream*) {
  NotImplemented(u"Start_Decrypt");
}
