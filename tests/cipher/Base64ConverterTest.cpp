// The Base64 converter as a stream cipher: RFC 4648 vectors whatever the pieces the message comes
// in, OpenSSL's encoder as the oracle for longer messages, the tolerant decoding, and the answers
// the registry and the codec read.
#include "cipher/cryptography/uVessa_Base64Converter.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "KnownAnswers.h"
#include "cipher/cryptography/uVessa_Codec.h"
#include "cipher/cryptography/uVessa_CryptographicLibrary.h"
#include "cipher/cryptography/uVessa_Decorators.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Streams.h"

namespace {

IntfPtr<IStreamCipher> Converter() {
  return IntfPtr<IStreamCipher>(new TBase64Converter);
}

// The message cut after every Step bytes, with an empty piece first and last. Each piece stream
// stands at its end: the converter reads a piece from its start.
std::vector<std::unique_ptr<TBytesStream>> Pieces(const TBytes& Message, size_t Step) {
  std::vector<std::unique_ptr<TBytesStream>> pieces;
  pieces.push_back(std::make_unique<TBytesStream>());
  for (size_t at = 0; at < Message.size(); at += Step) {
    const auto from = Message.begin() + static_cast<std::ptrdiff_t>(at);
    pieces.push_back(std::make_unique<TBytesStream>(
        TBytes(from, from + static_cast<std::ptrdiff_t>(std::min(Step, Message.size() - at)))));
    pieces.back()->SetPosition(pieces.back()->Size());
  }
  pieces.push_back(std::make_unique<TBytesStream>());
  return pieces;
}

TBytes Encode(const TBytes& Message, size_t Step) {
  TBytesStream output;
  const auto encryptor = Converter()->Start_Encrypt(nullptr, &output);
  for (const auto& piece : Pieces(Message, Step)) {
    encryptor->Encrypt(piece.get());
  }
  encryptor->End_Encrypt();
  return output.Bytes();
}

TBytes Decode(const TBytes& Text, size_t Step) {
  TBytesStream output;
  const auto decryptor = Converter()->Start_Decrypt(nullptr, &output);
  for (const auto& piece : Pieces(Text, Step)) {
    decryptor->Decrypt(piece.get());
  }
  decryptor->End_Decrypt();
  return output.Bytes();
}

TBytes OracleBase64(const TBytes& data) {
  std::string text(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data.data(),
                                static_cast<int>(data.size()));
  return TBytes(text.begin(), text.begin() + n);
}

TEST(Base64Converter, Rfc4648VectorsInAnyPieces) {
  const auto vectors = ReadKnownAnswers("base64_rfc4648.txt");
  ASSERT_EQ(vectors.size(), 7u);
  for (const auto& v : vectors) {
    for (const size_t step : {1, 2, 3, 4, 100}) {
      EXPECT_EQ(Encode(v["In"], step), v["Out"]) << "step " << step;
      EXPECT_EQ(Decode(v["Out"], step), v["In"]) << "step " << step;
    }
  }
}

TEST(Base64Converter, LongMessagesAgainstOpenSsl) {
  std::mt19937 rng(20240601);
  for (const size_t length : {0, 1, 2, 3, 47, 48, 1000, 4097}) {
    TBytes message(length);
    for (auto& b : message) {
      b = static_cast<uint8_t>(rng());
    }
    const TBytes expected = OracleBase64(message);
    for (const size_t step : {1, 5, 1024}) {
      EXPECT_EQ(Encode(message, step), expected) << length << " / " << step;
      EXPECT_EQ(Decode(expected, step), message) << length << " / " << step;
    }
  }
}

TEST(Base64Converter, DecodesTolerantly) {
  // 1 to 3 characters after the last whole group are ignored; "=" ends only its own group.
  const std::string text = "Zm9vYg==Zm9vYmFyZg";
  const TBytes plain = Decode(TBytes(text.begin(), text.end()), 3);
  EXPECT_EQ(std::string(plain.begin(), plain.end()), "foobfoobar");
}

TEST(Base64Converter, EndAndResetStartANewMessage) {
  TBytesStream output;
  const auto encryptor = Converter()->Start_Encrypt(nullptr, &output);
  TBytesStream piece(TBytes{'f', 'o'});
  encryptor->Encrypt(&piece);
  encryptor->Reset();
  encryptor->End_Encrypt();
  EXPECT_EQ(output.Size(), 0);
  encryptor->Encrypt(&piece);
  encryptor->End_Encrypt();
  encryptor->Encrypt(&piece);
  encryptor->End_Encrypt();
  const TBytes text = output.Bytes();
  EXPECT_EQ(std::string(text.begin(), text.end()), "Zm8=Zm8=");
}

TEST(Base64Converter, AnswersOfAKeylessConverter) {
  const auto cipher = Converter();
  EXPECT_EQ(cipher->ProgId(), u"native.base64");
  EXPECT_EQ(cipher->DisplayName(), u"Base64");
  EXPECT_EQ(cipher->Features().Bits(), 0x0480);
  EXPECT_TRUE(Supports<IisBase64Converter>(cipher.get()));
  EXPECT_FALSE(Supports<IControlObject>(cipher.get()));
  EXPECT_EQ(cipher->SeedByteSize(), -1);
  TBytesStream seed(TBytes{1, 2, 3});
  EXPECT_EQ(cipher->GenerateKey(&seed), nullptr);
  EXPECT_EQ(cipher->LoadKeyFromStream(&seed), nullptr);
  EXPECT_EQ(cipher->BindToSelection(cipher.get()), nullptr);
}

// The codec's string operations leave the text to a converter: no Base64 step of their own and,
// for a converter, no salt.
TEST(Base64Converter, ACodecPassesItsTextThrough) {
  TCodec codec(nullptr);
  auto* const lib = new TCryptographicLibrary(&codec);
  codec.SetCryptoLibrary(lib);
  codec.SetStreamCipherId(u"native.base64");
  codec.SetPassword(u"any password");
  String text;
  codec.EncryptString(u"foobar", text, TEncoding::UTF8());
  EXPECT_EQ(text, u"Zm9vYmFy");
  String plain;
  codec.DecryptString(plain, u"Zm9vYg==", TEncoding::UTF8());
  EXPECT_EQ(plain, u"foob");
}

}  // namespace
