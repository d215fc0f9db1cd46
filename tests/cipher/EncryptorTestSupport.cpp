/*
 * Binds a stream-to-block adapter to AES and a chaining mode through a test selector, then drives
 * whole messages through it. A cut function sizes each call from the bytes still left. InCuts
 * slices the input into pieces and hands each one to the encryptor or decryptor, and the End call
 * closes the message. The constructor must bind before it can derive the key, and each byte-level
 * Encrypt or Decrypt starts a fresh encryptor or decryptor writing to an in-memory stream.
 */
#include "EncryptorTestSupport.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>

#include "CipherTestSupport.h"
#include "cipher/ciphers/uVessa_AES.h"
#include "cipher/cryptography/uVessa_StreamToBlock.h"

TCuts FixedCuts(size_t size) {
  return [size](size_t left) { return std::min(size, left); };
}

TCuts RandomCuts(unsigned seed) {
  auto engine = std::make_shared<std::mt19937>(seed);
  // The shared engine lets copies of this function continue one sequence. Each piece is 0 to 39
  // bytes, capped by left: with 5 left and a draw of 37, the piece is 5.
  return [engine](size_t left) { return std::min(left, static_cast<size_t>((*engine)() % 40)); };
}

TCuts Whole() {
  return [](size_t left) { return left; };
}

// The key length sets the AES size in bits: 16 key bytes give 128.
TBoundAdapter::TBoundAdapter(const TBytes& key, IBlockChainingModel* mode,
                             TSymetricEncryptionOptionSet options, TSetMemStreamProc hook)
    : Cipher(new TAES(static_cast<int32_t>(key.size() * 8))) {
  const IntfPtr<IStreamCipher> unbound(new TStreamToBlock_Adapter);
  const IntfPtr<IBlockCipherSelectorEx2> selector(
      new TTestSelector(Cipher.get(), mode, options, std::move(hook)));
  Adapter = unbound->BindToSelection(selector.get());
  // A null binding means the adapter refused the selection, so no key can be made.
  if (!Adapter) {
    throw std::runtime_error("nothing bound");
  }
  auto seed = StreamOf(key);
  Key = Adapter->GenerateKey(seed.get());
}

namespace {

// Hands the data to step in pieces as cuts sizes them (random cuts include empty pieces).
void InCuts(const TBytes& data, const TCuts& cuts, const std::function<void(TStream*)>& step) {
  size_t at = 0;
  while (at < data.size()) {
    const size_t n = cuts(data.size() - at);
    auto piece = StreamOf(Slice(data, at, n));
    step(piece.get());
    at += n;
  }
}

}  // namespace

void TBoundAdapter::Encrypt(IStreamEncryptor& encryptor, const TBytes& data, const TCuts& cuts) {
  InCuts(data, cuts, [&](TStream* piece) { encryptor.Encrypt(piece); });
  encryptor.End_Encrypt();
}

void TBoundAdapter::Decrypt(IStreamDecryptor& decryptor, const TBytes& data, const TCuts& cuts) {
  InCuts(data, cuts, [&](TStream* piece) { decryptor.Decrypt(piece); });
  decryptor.End_Decrypt();
}

TBytes TBoundAdapter::Encrypt(const TBytes& plain, const TCuts& cuts) {
  TMemoryStream out;
  const auto encryptor = Adapter->Start_Encrypt(Key.get(), &out);
  Encrypt(*encryptor, plain, cuts);
  return ContentOf(out);
}

TBytes TBoundAdapter::Decrypt(const TBytes& cipher, const TCuts& cuts) {
  TMemoryStream out;
  const auto decryptor = Adapter->Start_Decrypt(Key.get(), &out);
  Decrypt(*decryptor, cipher, cuts);
  return ContentOf(out);
}

TSetMemStreamProc NonceHook(const TBytes& nonce) {
  // Exactly 8 bytes are copied, so both the nonce and the IV need at least 8.
  return [nonce](TMemoryStream* iv) { std::memcpy(iv->Memory(), nonce.data(), 8); };
}
