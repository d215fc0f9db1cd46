// The string cipher facade as the install depends on it, and its ciphertext checked against a
// line built independently from OpenSSL's SHA-1 and single AES block operations.
#include "cipher/Crypto.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <memory>
#include <string>

#include "CodecTestDoubles.h"
#include "cipher/utilities/uVessa_Random.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"

namespace {

using codectest::MessageOf;

constexpr size_t kBlock = 16;

// ---- The oracle: the ciphertext line by the format's rules, on OpenSSL primitives.

TBytes AesEncryptBlock(const TBytes& key, const uint8_t* in) {
  const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
  EXPECT_EQ(EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr), 1);
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  TBytes out(kBlock);
  int written = 0;
  EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), out.data(), &written, in, kBlock), 1);
  EXPECT_EQ(written, static_cast<int>(kBlock));
  return out;
}

// A password of 16 code units is the key itself (UTF-16LE); any other is hashed: the SHA-1 digest
// of its ANSI bytes, then the digest's first 12 bytes again.
TBytes OracleKey(const String& password) {
  TBytes key;
  if (password.size() == 16) {
    for (const char16_t c : password) {
      key.push_back(static_cast<uint8_t>(c & 0xFF));
      key.push_back(static_cast<uint8_t>(c >> 8));
    }
    return key;
  }
  const TBytes ansi = TEncoding::ANSI().GetBytes(password);
  key.resize(SHA_DIGEST_LENGTH);
  SHA1(ansi.data(), ansi.size(), key.data());
  key.insert(key.end(), key.begin(), key.begin() + 12);
  return key;
}

TBytes Xor(const uint8_t* a, const uint8_t* b) {
  TBytes out(kBlock);
  for (size_t i = 0; i < kBlock; ++i) {
    out[i] = a[i] ^ b[i];
  }
  return out;
}

// The body: CFB-8 below one block; CBC for whole blocks; otherwise CBC up to the last full
// block, whose E is stolen: X = E_K((tail || E[r..15]) xor C_(k-1)), then E[0..r-1].
TBytes OracleBody(const TBytes& key, const TBytes& iv, const TBytes& plain) {
  TBytes body;
  const size_t n = plain.size();
  if (n < kBlock) {
    TBytes shift = iv;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t c = plain[i] ^ AesEncryptBlock(key, shift.data())[0];
      body.push_back(c);
      shift.erase(shift.begin());
      shift.push_back(c);
    }
    return body;
  }
  const size_t k = n / kBlock;
  const size_t r = n % kBlock;
  TBytes cv = iv;
  const size_t chained = r == 0 ? k : k - 1;
  for (size_t i = 0; i < chained; ++i) {
    cv = AesEncryptBlock(key, Xor(&plain[i * kBlock], cv.data()).data());
    body.insert(body.end(), cv.begin(), cv.end());
  }
  if (r != 0) {
    const TBytes e = AesEncryptBlock(key, Xor(&plain[(k - 1) * kBlock], cv.data()).data());
    TBytes last(e);
    std::copy(plain.begin() + static_cast<std::ptrdiff_t>(k * kBlock), plain.end(), last.begin());
    const TBytes x = AesEncryptBlock(key, Xor(last.data(), cv.data()).data());
    body.insert(body.end(), x.begin(), x.end());
    body.insert(body.end(), e.begin(), e.begin() + static_cast<std::ptrdiff_t>(r));
  }
  return body;
}

String OracleLine(const String& password, uint64_t nonce, const String& text) {
  TBytes message;
  for (int i = 0; i < 8; ++i) {
    message.push_back(static_cast<uint8_t>(nonce >> (8 * i)));
  }
  TBytes iv = message;
  iv.resize(kBlock, 0);
  const TBytes body = OracleBody(OracleKey(password), iv, TEncoding::UTF8().GetBytes(text));
  message.insert(message.end(), body.begin(), body.end());
  std::string base64(4 * ((message.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                     message.data(), static_cast<int>(message.size()));
  base64.resize(static_cast<size_t>(length));
  return FromUtf8(base64);
}

// ---- Helpers

const String kPassword = u"Kx7#pQ2!vR9@mW4$zT6%nY8^bH3&cJ5*";  // 32 characters, as the install's

String Text(size_t utf8Bytes) {
  String text;
  for (size_t i = 0; i < utf8Bytes; ++i) {
    text += static_cast<char16_t>(u'!' + (i * 7) % 90);
  }
  return text;
}

String Encrypted(const String& password, const String& text) {
  String line;
  TCrypto().Encrypt(password, text, line);
  return line;
}

String Decrypted(const String& password, const String& line) {
  String text = u"untouched";
  TCrypto().Decrypt(password, line, text);
  return text;
}

// ---- Known answers

TEST(CryptoKnownAnswer, EncryptsAndDecryptsTheLineTheFormatRulesGive) {
  struct TCase {
    String Password;
    String Text;
  };
  const TCase cases[] = {
      {kPassword, u"<svg/>"},  // CFB-8
      {kPassword, Text(32)},   // CBC, two blocks
      {kPassword, Text(17)},   // stealing from the IV's block
      {kPassword, u"<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">\u00e9</svg>"},
      {u"0123456789abcdef", Text(45)},   // 16 code units: the raw key
      {u"0123456789abcde", Text(45)},    // 15: hashed
      {u"0123456789abcdefg", Text(45)},  // 17: hashed
      {u"caf\u00e9 \u20ac", Text(100)},  // ANSI bytes of the password
  };
  uint64_t nonce = 0x0123456789ABCDEFull;
  for (const TCase& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Password) + " / " + std::to_string(c.Text.size()));
    const String expected = OracleLine(c.Password, nonce, c.Text);
    TRandomStream::Instance().SetSeed(static_cast<int64_t>(nonce));
    EXPECT_EQ(Encrypted(c.Password, c.Text), expected);
    EXPECT_EQ(Decrypted(c.Password, expected), c.Text);
    nonce = nonce * 3 + 0x9E3779B97F4A7C15ull;
  }
}

// ---- What the install relies on

TEST(CryptoFacade, EveryLengthComesBack) {
  std::vector<String> texts;
  for (size_t n = 1; n <= 100; ++n) {
    texts.push_back(Text(n));
  }
  for (size_t n = 16; n <= 256; n += 16) {
    texts.push_back(Text(n));
  }
  texts.push_back(Text(1000));
  texts.push_back(u"\u00e9t\u00e9 \u2014 \u65e5\u672c\u8a9e \U0001F600 \u00a9 <path d=\"M0 0\"/>");
  for (const String& text : texts) {
    const String line = Encrypted(kPassword, text);
    const size_t n = TEncoding::UTF8().GetBytes(text).size();
    EXPECT_EQ(line.size(), 4 * ((8 + n + 2) / 3)) << n;
    EXPECT_EQ(Decrypted(kPassword, line), text) << n;
  }
}

TEST(CryptoFacade, EmptyTextsLeaveTheOutputAsItWas) {
  EXPECT_EQ(Decrypted(kPassword, u""), u"untouched");
  // Eight bytes or fewer are a nonce without body.
  for (const String& line : {String(u"AAAAAAAAAAA="), String(u"QUJD"), String(u"QUJDREU=")}) {
    EXPECT_EQ(Decrypted(kPassword, line), u"untouched") << ToUtf8(line);
  }
  String line = u"previous";
  TCrypto().Encrypt(kPassword, u"", line);
  EXPECT_EQ(line, u"");
}

TEST(CryptoFacade, AnEmptyPasswordFailsAtTheStartOfItsDirection) {
  for (const String& in : {String(), String(u"some text")}) {
    String out = u"kept";
    EXPECT_EQ(MessageOf([&] { TCrypto().Decrypt(u"", in, out); }),
              u"TSimpleCodec.Begin_DecryptMemory - Wrong mode.");
    EXPECT_EQ(out, u"kept");
    EXPECT_EQ(MessageOf([&] { TCrypto().Encrypt(u"", in, out); }),
              u"TSimpleCodec.Begin_EncryptMemory - Wrong mode.");
    EXPECT_EQ(out, u"kept");
  }
}

TEST(CryptoFacade, AWrongPasswordOrADamagedLineRaisesAnEncodingError) {
  String svg = u"<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">";
  for (int i = 0; i < 12; ++i) {
    svg += u"<path d=\"M12 2L2 7l10 5 10-5-10-5z\" fill=\"#" + String(6, u'0' + i % 10) + u"\"/>";
  }
  svg += u"</svg>";
  TRandomStream::Instance().SetSeed(42);
  const String line = Encrypted(kPassword, svg);
  ASSERT_GT(line.size(), 600u);
  String wrong = kPassword;
  wrong[5] = u'Z';
  String out = u"kept";
  EXPECT_THROW(TCrypto().Decrypt(wrong, line, out), EEncodingError);
  EXPECT_EQ(out, u"kept");
  EXPECT_EQ(MessageOf([&] { TCrypto().Decrypt(wrong, line, out); }), kSNoMappingForUnicode);
  // Characters outside the Base64 alphabet are no error of their own.
  String damaged = line;
  damaged[40] = u'!';
  EXPECT_THROW(TCrypto().Decrypt(kPassword, damaged, out), EEncodingError);
  EXPECT_EQ(out, u"kept");
}

TEST(CryptoFacade, EveryEncryptionHasItsOwnNonce) {
  const String text = Text(50);
  const String first = Encrypted(kPassword, text);
  const String second = Encrypted(kPassword, text);
  EXPECT_NE(first, second);
  EXPECT_EQ(Decrypted(kPassword, first), text);
  EXPECT_EQ(Decrypted(kPassword, second), text);
  // The same line always gives the same text.
  EXPECT_EQ(Decrypted(kPassword, first), Decrypted(kPassword, first));
}

}  // namespace
