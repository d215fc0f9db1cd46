/*
 * Turns a block cipher and a chaining mode into a stream cipher. The unbound adapter answers its
 * fixed facts and gives nil keys. BindToSelection reads a codec's selection and returns a fresh
 * adapter holding the chosen block cipher, chaining mode, advanced options and IV hook. On a bound
 * adapter, Start_Encrypt and Start_Decrypt let FormToStart pick one of three encryptor or
 * decryptor forms, each built on the key, the output stream and raw pointers to the two
 * algorithms. The explicit-IV starts work only when the OpenSSL compatibility option is set.
 */
#include "cipher/cryptography/uVessa_StreamToBlock.h"

#include "cipher/cryptography/uVessa_NoNonceEncryptor.h"
#include "cipher/cryptography/uVessa_NoncibleEncryptor.h"
#include "cipher/cryptography/uVessa_OpenSSLCompatEncryptor.h"
#include "platform/rtl/Exceptions.h"

String TStreamToBlock_Adapter::DisplayName() {
  return FBlockCipher ? FBlockCipher->DisplayName() : u"Block mode";
}

String TStreamToBlock_Adapter::ProgId() {
  return u"native.StreamToBlock";
}

TAlgorithmicFeatureSet TStreamToBlock_Adapter::Features() {
  return {afStar, afOpenSourceSoftware, afBlockAdapter, afDoesNotNeedSalt};
}

String TStreamToBlock_Adapter::DefinitionURL() {
  return {};
}

String TStreamToBlock_Adapter::WikipediaReference() {
  return {};
}

std::unique_ptr<TSymetricKey> TStreamToBlock_Adapter::GenerateKey(TStream* Seed) {
  return FBlockCipher ? FBlockCipher->GenerateKey(Seed) : nullptr;
}

std::unique_ptr<TSymetricKey> TStreamToBlock_Adapter::LoadKeyFromStream(TStream* Store) {
  // A nil Store gives nil without reaching the block cipher.
  return FBlockCipher && Store != nullptr ? FBlockCipher->LoadKeyFromStream(Store) : nullptr;
}

int32_t TStreamToBlock_Adapter::SeedByteSize() {
  return FBlockCipher ? FBlockCipher->SeedByteSize() : -1;
}

IntfPtr<IStreamCipher> TStreamToBlock_Adapter::BindToSelection(IInterface* Params) {
  // Only an adapter holding both parts refuses to bind, so an adapter bound to just one of them
  // can bind again.
  if (FBlockCipher && FChaining) {
    return nullptr;
  }
  IntfPtr<IBlockCipher> blockCipher;
  IntfPtr<IBlockChainingModel> chaining;
  TSymetricEncryptionOptionSet options;
  TSetMemStreamProc onSetIV;
  // The two selector interfaces are queried separately. Params may offer either, both or neither,
  // and whatever it does not offer stays empty.
  if (const auto selector = Query<IBlockCipherSelector>(Params)) {
    blockCipher = selector->GetBlockCipher();
    chaining = selector->GetChainMode();
  }
  if (const auto selectorEx2 = Query<IBlockCipherSelectorEx2>(Params)) {
    options = selectorEx2->GetAdvancedOptions2();
    TSetMemStreamProc hook;
    // The hook is copied only when hasOnSetIV reports one.
    if (selectorEx2->hasOnSetIV(hook)) {
      onSetIV = hook;
    }
  }
  // One of the two algorithms is enough to make a bound adapter. Starting that adapter still
  // raises in RequireBothAlgorithms unless both are present.
  if (!blockCipher && !chaining) {
    return nullptr;
  }
  const IntfPtr<TStreamToBlock_Adapter> bound(new TStreamToBlock_Adapter);
  bound->FBlockCipher = blockCipher;
  bound->FChaining = chaining;
  bound->FAdvancedOptions = options;
  bound->FOnSetIV = onSetIV;
  return IntfPtr<IStreamCipher>(bound.get());
}

void TStreamToBlock_Adapter::RequireBothAlgorithms(const char16_t* Operation) {
  if (!FBlockCipher || !FChaining) {
    throw Exception(String(u"TStreamToBlock_Adapter.") + Operation +
                    u" - No block cipher or chaining mode.");
  }
}

TStreamToBlock_Adapter::TForm TStreamToBlock_Adapter::FormToStart(const char16_t* Operation) {
  RequireBothAlgorithms(Operation);
  const bool noIV = FChaining->ChainTraits().Contains(ctNoIV);
  // Example: a mode with ctNoIV and no option gives NoNonce, and a mode without ctNoIV gives
  // Nonce. With the option, a ctNoIV mode gives OpenSSLCompat and any other mode raises.
  if (FAdvancedOptions.Contains(optOpenSSL_CompatibilityMode)) {
    if (!noIV) {
      throw Exception(u"OpenSSL Compability mode requires an explicit IV (except ECB mode).");
    }
    return TForm::OpenSSLCompat;
  }
  return noIV ? TForm::NoNonce : TForm::Nonce;
}

IntfPtr<IStreamEncryptor> TStreamToBlock_Adapter::Start_Encrypt(TSymetricKey* Key,
                                                                TStream* CipherText) {
  switch (FormToStart(u"Start_Encrypt")) {
    case TForm::OpenSSLCompat:
      return IntfPtr<IStreamEncryptor>(
          new TOpenSSLCompatEncryptor(Key, CipherText, FBlockCipher.get(), FChaining.get()));
    case TForm::NoNonce:
      return IntfPtr<IStreamEncryptor>(
          new TNoNonceEncryptor(Key, CipherText, FBlockCipher.get(), FChaining.get()));
    case TForm::Nonce:
      break;
  }
  // The nonce form is built after the switch, and it is the only form that gets the IV hook
  // FOnSetIV.
  return IntfPtr<IStreamEncryptor>(
      new TNoncibleEncryptor(Key, CipherText, FBlockCipher.get(), FChaining.get(), FOnSetIV));
}

IntfPtr<IStreamDecryptor> TStreamToBlock_Adapter::Start_Decrypt(TSymetricKey* Key,
                                                                TStream* PlainText) {
  switch (FormToStart(u"Start_Decrypt")) {
    case TForm::OpenSSLCompat:
      return IntfPtr<IStreamDecryptor>(
          new TOpenSSLCompatDecryptor(Key, PlainText, FBlockCipher.get(), FChaining.get()));
    case TForm::NoNonce:
      return IntfPtr<IStreamDecryptor>(
          new TNoNonceDecryptor(Key, PlainText, FBlockCipher.get(), FChaining.get()));
    case TForm::Nonce:
      break;
  }
  // The nonce decryptor takes no IV hook; the IV travels with the ciphertext it reads.
  return IntfPtr<IStreamDecryptor>(
      new TNoncibleDecryptor(Key, PlainText, FBlockCipher.get(), FChaining.get()));
}

void TStreamToBlock_Adapter::RequireCompatibilityOption() {
  if (!FAdvancedOptions.Contains(optOpenSSL_CompatibilityMode)) {
    throw Exception(u"Cipher %s does not support OpenSSL Compatibility mode.",
                    {FBlockCipher ? FBlockCipher->DisplayName() : String(u"(no block cipher)")});
  }
}

IntfPtr<IStreamEncryptor> TStreamToBlock_Adapter::Start_Encrypt_WithIV(TSymetricKey* Key,
                                                                       TStream* CipherText,
                                                                       TStream* IV) {
  // The option is checked before the algorithms, so a missing option raises its own message even
  // on an unbound adapter.
  RequireCompatibilityOption();
  // The writer starts its chain link at once.
  RequireBothAlgorithms(u"Start_Encrypt_WithIV");
  return IntfPtr<IStreamEncryptor>(
      new TOpenSSLCompatEncryptor(Key, CipherText, FBlockCipher.get(), FChaining.get(), IV));
}

IntfPtr<IStreamDecryptor> TStreamToBlock_Adapter::Start_Decrypt_WithIV(TSymetricKey* Key,
                                                                       TStream* PlainText,
                                                                       TStream* IV) {
  RequireCompatibilityOption();
  return IntfPtr<IStreamDecryptor>(
      new TOpenSSLCompatDecryptor(Key, PlainText, FBlockCipher.get(), FChaining.get(), IV));
}

TObject* TStreamToBlock_Adapter::ControlObject() {
  // When the block cipher exposes IControlObject, its answer is passed through, so attributes are
  // looked up on the cipher rather than on the adapter.
  if (const auto control = Query<IControlObject>(FBlockCipher)) {
    return control->ControlObject();
  }
  return this;
}
