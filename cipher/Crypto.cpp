#include "cipher/Crypto.h"

#include "cipher/cryptography/uVessa_Codec.h"
#include "cipher/cryptography/uVessa_CryptographicLibrary.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Format.h"

std::unique_ptr<TCodec> TCrypto::CreateCodec(const String& Hash) {
  auto codec = std::make_unique<TCodec>(nullptr);
  // Owned by the codec, which frees it.
  auto* const lib = new TCryptographicLibrary(codec.get());
  codec->SetCryptoLibrary(lib);
  codec->SetStreamCipherId(u"native.StreamToBlock");
  {
    const String blockCipherId = Format(u"native.AES-%d", {int64_t{256}});
    codec->SetBlockCipherId(blockCipherId);
  }
  codec->SetChainModeId(u"native.CBC");
  // The binding is still inactive: setting the password looks the three ids up and derives the
  // key.
  codec->SetPassword(Hash);
  return codec;
}

void TCrypto::Encrypt(const String& Hash, const String& InStr, String& OutStr) {
  const std::unique_ptr<TCodec> codec = CreateCodec(Hash);
  codec->EncryptString(InStr, OutStr, TEncoding::UTF8());
}

void TCrypto::Decrypt(const String& Hash, const String& InStr, String& OutStr) {
  const std::unique_ptr<TCodec> codec = CreateCodec(Hash);
  codec->DecryptString(OutStr, InStr, TEncoding::UTF8());
}
