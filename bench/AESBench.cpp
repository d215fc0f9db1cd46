// AES-256 on single blocks in both directions, and the nonce reader (AES-256, CBC) over a 1 MiB
// message in 1024-byte pieces as the codec hands them, beside OpenSSL's AES-256-CBC decryption of
// the same bytes.
#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "cipher/ciphers/uVessa_AES.h"
#include "cipher/ciphers/uVessa_CBC.h"
#include "cipher/cryptography/uVessa_NoncibleEncryptor.h"

namespace {

constexpr int64_t kMessageSize = 1 << 20;
constexpr int64_t kPiece = 1024;

// Rewinds after writing, so that ciphers and readers given the stream start at its first byte.
std::unique_ptr<TMemoryStream> StreamOf(const uint8_t* bytes, int64_t count) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteBuffer(bytes, count);
  stream->SetPosition(0);
  return stream;
}

struct TAES256 {
  // A fixed key seed, bytes i*7+1 for i from 0 to 31, so every run keys the cipher the same way;
  // KeyBytes keeps the same 32 bytes for the OpenSSL comparison.
  TAES256() : Cipher(new TAES(256)) {
    uint8_t bytes[32];
    for (int i = 0; i < 32; ++i) {
      bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    auto seed = StreamOf(bytes, sizeof bytes);
    Key = Cipher->GenerateKey(seed.get());
    KeyBytes.assign(bytes, bytes + sizeof bytes);
  }
  IntfPtr<IBlockCipher> Cipher;
  std::unique_ptr<TSymetricKey> Key;
  std::vector<uint8_t> KeyBytes;
};

// One 16-byte block through the codec, enciphered or deciphered in place.
template <void (IBlockCodec::*Operation)(TMemoryStream*, TMemoryStream*)>
void AES256_Block(benchmark::State& state) {
  TAES256 aes;
  const auto codec = aes.Cipher->MakeBlockCodec(aes.Key.get());
  TMemoryStream block;
  block.SetSize(16);
  // Each iteration feeds the previous output back in, so one block buffer serves the whole run and
  // no allocation is timed.
  for (auto _ : state) {
    (codec.get()->*Operation)(&block, &block);
    benchmark::DoNotOptimize(block.Memory());
  }
  state.SetBytesProcessed(state.iterations() * 16);
}

// One enciphered 1 MiB message: 8 nonce bytes, then the body.
struct TMessage {
  TMessage() {
    // A deterministic plaintext, byte i being the low eight bits of i*131+7.
    std::vector<uint8_t> plain(kMessageSize);
    for (int64_t i = 0; i < kMessageSize; ++i) {
      plain[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 131 + 7);
    }
    const IntfPtr<IBlockChainingModel> cbc(new TCBC);
    TMemoryStream out;
    const IntfPtr<IStreamEncryptor> writer(
        new TNoncibleEncryptor(Aes.Key.get(), &out, Aes.Cipher.get(), cbc.get(), nullptr));
    auto source = StreamOf(plain.data(), kMessageSize);
    writer->Encrypt(source.get());
    writer->End_Encrypt();
    // Bytes holds the whole encrypted output, nonce included, as the decryption benchmarks read
    // it.
    Bytes.assign(out.Memory(), out.Memory() + out.Size());
  }
  TAES256 Aes;
  std::vector<uint8_t> Bytes;
};

void NonceReader_1MiB(benchmark::State& state) {
  const TMessage message;
  const IntfPtr<IBlockChainingModel> cbc(new TCBC);
  std::vector<std::unique_ptr<TMemoryStream>> pieces;
  // Pieces are cut before timing, so only decryption is measured; the last piece holds whatever
  // remains under 1024 bytes.
  for (size_t at = 0; at < message.Bytes.size(); at += kPiece) {
    const auto count = std::min<int64_t>(kPiece, static_cast<int64_t>(message.Bytes.size() - at));
    pieces.push_back(StreamOf(message.Bytes.data() + at, count));
  }
  TMemoryStream plain;
  // Sized once, so that the decryptor's writes from position 0 overwrite the stream rather than
  // grow it in each iteration.
  plain.SetSize(kMessageSize);
  const IntfPtr<IStreamDecryptor> reader(
      new TNoncibleDecryptor(message.Aes.Key.get(), &plain, message.Aes.Cipher.get(), cbc.get()));
  for (auto _ : state) {
    // Each iteration decrypts the whole message again from the stream's start and closes it with
    // End_Decrypt, reusing one reader across iterations.
    plain.SetPosition(0);
    for (const auto& piece : pieces) {
      reader->Decrypt(piece.get());
    }
    reader->End_Decrypt();
    benchmark::DoNotOptimize(plain.Memory());
  }
  state.SetBytesProcessed(state.iterations() * kMessageSize);
}

void OpenSSL_AES256CBC_Decrypt_1MiB(benchmark::State& state) {
  const TMessage message;
  // The IV is the 8 message bytes before the body, padded with zeros to a 16-byte block.
  std::vector<uint8_t> iv(message.Bytes.begin(), message.Bytes.begin() + 8);
  iv.resize(16, 0);
  // EVP_DecryptUpdate may write up to one block more than its input, hence the 16 extra bytes.
  std::vector<uint8_t> plain(kMessageSize + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (auto _ : state) {
    int len = 0;
    // Initialising in every iteration puts the key schedule inside the timed loop; padding is off
    // and no final call is made, so exactly kMessageSize body bytes are deciphered.
    EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, message.Aes.KeyBytes.data(), iv.data());
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_DecryptUpdate(ctx, plain.data(), &len, message.Bytes.data() + 8,
                      static_cast<int>(kMessageSize));
    benchmark::DoNotOptimize(plain.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(state.iterations() * kMessageSize);
}

}  // namespace

BENCHMARK(AES256_Block<&IBlockCodec::Encrypt_Block>)->Name("AES256_EncryptBlock");
BENCHMARK(AES256_Block<&IBlockCodec::Decrypt_Block>)->Name("AES256_DecryptBlock");
BENCHMARK(NonceReader_1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSSL_AES256CBC_Decrypt_1MiB)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
