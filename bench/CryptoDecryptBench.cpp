// One payload entry: TCrypto.Decrypt of a 1 KB icon line, the install's per-entry call, and its
// cost split into registry construction, key derivation, deciphering (with the Base64 step apart)
// and UTF-8 decoding; OpenSSL's AES-256-CBC decryption of as many bytes as the yardstick.
#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <memory>

#include "cipher/Crypto.h"
#include "cipher/cryptography/uVessa_Codec.h"
#include "cipher/cryptography/uVessa_CryptographicLibrary.h"
#include "cipher/utilities/uVessa_StreamUtils.h"
#include "platform/rtl/Encoding.h"

namespace {

const String kPassword = u"Kx7#pQ2!vR9@mW4$zT6%nY8^bH3&cJ5*";

// 760 bytes of SVG: with the 8-byte nonce its Base64 line is 1024 characters.
String IconText() {
  String text = u"<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">";
  while (text.size() < 754) {
    text += u"<path d=\"M12 2 2 7l10 5 10-5-10-5z\" fill=\"#3a7bd5\"/>";
  }
  text.resize(754);
  return text + u"</svg>";
}

const String& Line() {
  static const String line = [] {
    String encrypted;
    TCrypto().Encrypt(kPassword, IconText(), encrypted);
    return encrypted;
  }();
  return line;
}

TBytes CipherBytes() {
  TBytesStream bytes;
  DecodeBase64Bytes(TEncoding::UTF8().GetBytes(Line()), bytes);
  return bytes.Bytes();
}

// A codec as the facade sets it up, with its key.
std::unique_ptr<TCodec> ReadyCodec() {
  auto codec = std::make_unique<TCodec>(nullptr);
  codec->SetCryptoLibrary(new TCryptographicLibrary(codec.get()));
  codec->SetStreamCipherId(u"native.StreamToBlock");
  codec->SetBlockCipherId(u"native.AES-256");
  codec->SetChainModeId(u"native.CBC");
  codec->SetPassword(kPassword);
  return codec;
}

void Decrypt(benchmark::State& state) {
  String out;
  for (auto _ : state) {
    TCrypto().Decrypt(kPassword, Line(), out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Line().size()));
}

void RegistryConstruction(benchmark::State& state) {
  for (auto _ : state) {
    TCryptographicLibrary lib(nullptr);
    benchmark::DoNotOptimize(&lib);
  }
}

void KeyDerivation(benchmark::State& state) {
  const std::unique_ptr<TCodec> codec = ReadyCodec();
  const IntfPtr<ICodec> engine = codec->GetCodecIntf();
  for (auto _ : state) {
    engine->Init(kPassword, TEncoding::ANSI());
  }
}

void Base64Decoding(benchmark::State& state) {
  const TBytes text = TEncoding::UTF8().GetBytes(Line());
  for (auto _ : state) {
    TMemoryStream bytes;
    DecodeBase64Bytes(text, bytes);
    benchmark::DoNotOptimize(bytes.Memory());
  }
}

void Deciphering(benchmark::State& state) {
  const std::unique_ptr<TCodec> codec = ReadyCodec();
  const IntfPtr<ICodec> engine = codec->GetCodecIntf();
  const TBytes cipher = CipherBytes();
  for (auto _ : state) {
    TMemoryStream plain;
    engine->Begin_DecryptMemory(&plain);
    engine->DecryptMemory(cipher.data(), static_cast<int32_t>(cipher.size()));
    engine->End_DecryptMemory();
    benchmark::DoNotOptimize(plain.Memory());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(cipher.size() - 8));
}

void Utf8Decoding(benchmark::State& state) {
  const TBytes plain = TEncoding::UTF8().GetBytes(IconText());
  for (auto _ : state) {
    String text = TEncoding::UTF8().GetString(plain);
    benchmark::DoNotOptimize(text.data());
  }
}

// The body rounded up to whole blocks, under a fixed key and IV: the key schedule and the
// decryption, as one call would need them.
void OpenSslAes256CbcDecrypt(benchmark::State& state) {
  const TBytes cipher = CipherBytes();
  const TBytes body(cipher.begin() + 8, cipher.end());
  TBytes blocks(body);
  blocks.resize((blocks.size() + 15) / 16 * 16);
  const TBytes key(32, 0x5A);
  const TBytes iv(16, 0);
  TBytes plain(blocks.size() + 16);
  const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
  for (auto _ : state) {
    int written = 0;
    int last = 0;
    EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data());
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    EVP_DecryptUpdate(ctx.get(), plain.data(), &written, blocks.data(),
                      static_cast<int>(blocks.size()));
    EVP_DecryptFinal_ex(ctx.get(), plain.data() + written, &last);
    benchmark::DoNotOptimize(plain.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}

BENCHMARK(Decrypt);
BENCHMARK(RegistryConstruction);
BENCHMARK(KeyDerivation);
BENCHMARK(Base64Decoding);
BENCHMARK(Deciphering);
BENCHMARK(Utf8Decoding);
BENCHMARK(OpenSslAes256CbcDecrypt);

}  // namespace

BENCHMARK_MAIN();
