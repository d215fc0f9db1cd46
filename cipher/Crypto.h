#pragma once
// The string cipher facade: a password and a text in, a text out. Every call builds its own codec
// and registry, runs one string operation and destroys both, so nothing passes between calls.
#include <memory>

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Strings.h"

class TCodec;

class TCrypto : public TObject {
 public:
  // OutStr receives the Base64 text of InStr's UTF-8 bytes enciphered under the password Hash;
  // an empty InStr gives an empty OutStr.
  void Encrypt(const String& Hash, const String& InStr, String& OutStr);
  // OutStr receives the plain text of the Base64 line InStr, decoded as strict UTF-8 (raising
  // EEncodingError otherwise); an empty deciphered body leaves OutStr as it was.
  void Decrypt(const String& Hash, const String& InStr, String& OutStr);

 private:
  // A codec owning its registry, set up for AES-256 in CBC behind the stream-to-block adapter,
  // with its key derived from Hash.
  std::unique_ptr<TCodec> CreateCodec(const String& Hash);
};
