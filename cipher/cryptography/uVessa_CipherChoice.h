#pragma once
// One selectable cipher for design tools: a stream cipher alone, or a stream cipher that adapts
// block ciphers together with one block cipher.
#include "cipher/cryptography/uVessa_BlockCipher.h"
#include "cipher/cryptography/uVessa_StreamCipher.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Strings.h"

class ICipherChoice : public IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{C33A014A-DB63-4937-8691-89FBA1C76EB1}");
  using Parent = IInterface;

  // The identifiers are empty where the choice has no such cipher; a design tool sets a codec's
  // StreamCipherId and BlockCipherId from them.
  virtual void GetChoiceParams(String& CipherDisplayName, bool& isBlockCipher,
                               String& StreamCipherId, String& BlockCipherId) = 0;
};

// As IBlockCipherSelector it selects its block cipher and no chaining mode.
class TCipherChoice final
    : public Implements<TInterfacedObject, IBlockCipherSelector, ICipherChoice> {
 public:
  // The stream cipher is bound to the new choice (BindToSelection with the choice as parameter);
  // when that gives nil the choice keeps the stream cipher itself. Either may be nil.
  static IntfPtr<TCipherChoice> Create(IBlockCipher* BlockCipher, IStreamCipher* StreamCipher);

  IntfPtr<IBlockCipher> GetBlockCipher() override { return FBlockCipher; }
  IntfPtr<IBlockChainingModel> GetChainMode() override { return nullptr; }
  void GetChoiceParams(String& CipherDisplayName, bool& isBlockCipher, String& StreamCipherId,
                       String& BlockCipherId) override;

  // The cipher display name of the bound stream cipher with the block cipher.
  const String& DisplayName() const noexcept { return FDisplayName; }
  IStreamCipher* ParamStreamCipher() const noexcept { return FParamStreamCipher.get(); }

 private:
  TCipherChoice(IBlockCipher* BlockCipher, IStreamCipher* StreamCipher)
      : FBlockCipher(BlockCipher),
        FStreamCipher(StreamCipher),
        FisBlockCipher(BlockCipher != nullptr) {}

  IntfPtr<IBlockCipher> FBlockCipher;
  IntfPtr<IStreamCipher> FStreamCipher;
  IntfPtr<IStreamCipher> FParamStreamCipher;
  String FDisplayName;
  bool FisBlockCipher;
};
