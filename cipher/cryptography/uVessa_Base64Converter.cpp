/*
 * Implements Base64 as a keyless stream cipher: the converter starts an encryptor or decryptor
 * around an output stream. Each keeps the unfinished tail of the pieces in FHeld, so only whole
 * groups are coded, and pieces must arrive in order. The encryptor codes 3-byte groups and writes
 * the padded remainder at End_Encrypt; the decryptor decodes 4-character groups and drops its
 * remainder at End_Decrypt.
 */
#include "cipher/cryptography/uVessa_Base64Converter.h"

#include "cipher/utilities/uVessa_StreamUtils.h"

namespace {

const TAlgorithmFacts kBase64Converter = {u"TBase64Converter",
                                          u"Base64",
                                          u"native.base64",
                                          {afOpenSourceSoftware, afConverter},
                                          u"https://www.rfc-editor.org/rfc/rfc4648|section 4",
                                          u"Base64"};

// Held holds the bytes kept from the last piece; the new piece (its whole content) is appended,
// and then everything from the last whole group of GroupSize on is moved back into Held. Answers
// the whole groups.
TBytes TakeWholeGroups(TBytes& Held, TStream& Piece, size_t GroupSize) {
  TBytes piece;
  // Each piece is read from its start, whatever its current position.
  Piece.SetPosition(0);
  StreamToBytes(Piece, piece);
  TBytes data = std::move(Held);
  data.insert(data.end(), piece.begin(), piece.end());
  // With 2 held bytes and a 5-byte piece, data is 7 bytes, whole is 6, and the 1 byte left over
  // goes back to Held.
  const size_t whole = data.size() / GroupSize * GroupSize;
  Held.assign(data.begin() + static_cast<std::ptrdiff_t>(whole), data.end());
  data.resize(whole);
  return data;
}

}  // namespace

TBase64Converter::TBase64Converter() : TFactsAlgorithm(kBase64Converter) {}

std::unique_ptr<TSymetricKey> TBase64Converter::GenerateKey(TStream*) {
  return nullptr;
}

std::unique_ptr<TSymetricKey> TBase64Converter::LoadKeyFromStream(TStream*) {
  return nullptr;
}

int32_t TBase64Converter::SeedByteSize() {
  return -1;
}

IntfPtr<IStreamCipher> TBase64Converter::BindToSelection(IInterface*) {
  return nullptr;
}

IntfPtr<IStreamEncryptor> TBase64Converter::Start_Encrypt(TSymetricKey*, TStream* CipherText) {
  return IntfPtr<IStreamEncryptor>(new TBase64Encryptor(CipherText));
}

IntfPtr<IStreamDecryptor> TBase64Converter::Start_Decrypt(TSymetricKey*, TStream* PlainText) {
  return IntfPtr<IStreamDecryptor>(new TBase64Decryptor(PlainText));
}

void TBase64Encryptor::Encrypt(TStream* Plaintext) {
  WriteText(TakeWholeGroups(FHeld, *Plaintext, 3));
}

void TBase64Encryptor::End_Encrypt() {
  // The held 0 to 2 bytes become the final padded group; Reset then empties FHeld for another
  // message.
  WriteText(FHeld);
  Reset();
}

void TBase64Encryptor::Reset() {
  FHeld.clear();
}

void TBase64Encryptor::WriteText(const TBytes& Bytes) {
  // A piece too short to complete a group writes nothing.
  if (Bytes.empty()) {
    return;
  }
  TBytesStream source(Bytes);
  TBytes text;
  EncodeBase64Stream(source, {}, text);
  BytesToStream(text, *FCipherText);
}

void TBase64Decryptor::Decrypt(TStream* Ciphertext) {
  DecodeBase64Bytes(TakeWholeGroups(FHeld, *Ciphertext, 4), *FPlainText);
}

void TBase64Decryptor::End_Decrypt() {
  // Leftover characters that never formed a group of four are discarded here.
  Reset();
}

void TBase64Decryptor::Reset() {
  FHeld.clear();
}
