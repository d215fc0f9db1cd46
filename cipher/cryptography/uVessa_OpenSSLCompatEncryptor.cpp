/*
 * Writes the form of the OpenSSL compatibility option. The link starts once at construction from a
 * zero or given IV, and full blocks are emitted as soon as they are collected. End_Encrypt adds
 * the PKCS #7 fill when the mode cannot take a partial block. The decryptor ignores its arguments
 * and produces no output.
 */
#include "cipher/cryptography/uVessa_OpenSSLCompatEncryptor.h"

#include <cstring>

#include "cipher/utilities/uVessa_PointerUtils.h"
#include "cipher/utilities/uVessa_StreamUtils.h"

// --- TOpenSSLCompatEncryptor --------------------------------------------------------------------

TOpenSSLCompatEncryptor::TOpenSSLCompatEncryptor(TSymetricKey* Key1, TStream* CipherText1,
                                                 IBlockCipher* BlockCipher1,
                                                 IBlockChainingModel* Chaining1)
    : Implements(Key1, CipherText1, BlockCipher1, Chaining1, true) {
  FIV->SetSize(FBlockLen);
  ZeroStream(FIV.get());
  FChainState = FChaining->Start_Encrypt(Key1, FIV.get(), FCodec.get());
}

TOpenSSLCompatEncryptor::TOpenSSLCompatEncryptor(TSymetricKey* Key1, TStream* CipherText1,
                                                 IBlockCipher* BlockCipher1,
                                                 IBlockChainingModel* Chaining1, TStream* IV1)
    : Implements(Key1, CipherText1, BlockCipher1, Chaining1, true) {
  // The copy follows IV1's length, so an IV that is not one block long reaches Start_Encrypt
  // unchanged.
  FIV->CopyFrom(*IV1, 0);
  FChainState = FChaining->Start_Encrypt(Key1, FIV.get(), FCodec.get());
}

void TOpenSSLCompatEncryptor::Encrypt(TStream* Plaintext) {
  EmitEachBlock(Plaintext);
}

void TOpenSSLCompatEncryptor::End_Encrypt() {
  if (!FChaining->ChainTraits().Contains(ctStreamTail)) {
    // EmitEachBlock flushes every full block at once, so FLenBuffer < b here and the fill is 1..b.
    // With b = 16 and 13 bytes collected it is three bytes of 0x03; with none collected it is a
    // whole block of sixteen 0x10 bytes.
    const int32_t fill = FBlockLen - FLenBuffer;
    std::memset(StreamOffset(*FBuffer, FLenBuffer), fill, static_cast<size_t>(fill));
    // Marking the buffer full makes FlushPartial emit exactly one whole block.
    FLenBuffer = FBlockLen;
  }
  // For a mode with stream tail, only the collected bytes are enciphered and written.
  FlushPartial();
}

void TOpenSSLCompatEncryptor::Reset() {
  TEncryptorDecryptor::Reset();
}

// --- TOpenSSLCompatDecryptor --------------------------------------------------------------------

TOpenSSLCompatDecryptor::TOpenSSLCompatDecryptor(TSymetricKey*, TStream*, IBlockCipher*,
                                                 IBlockChainingModel*, TStream*) {}

// No bytes are read and nothing is written to the plaintext stream.
void TOpenSSLCompatDecryptor::Decrypt(TStream*) {}

void TOpenSSLCompatDecryptor::End_Decrypt() {}

void TOpenSSLCompatDecryptor::Reset() {}
