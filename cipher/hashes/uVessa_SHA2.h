#pragma once
// The SHA-2 family (FIPS 180-4) as the registry lists it. The system never hashes with it: its
// descriptors tell what each member is, and making a hasher raises.
#include "cipher/cryptography/uVessa_Decorators.h"
#include "cipher/hashes/uVessa_StockHash.h"
#include "platform/rtl/Interfaces.h"

enum class TSHA2FamilyMember { SHA_224, SHA_256, SHA_384, SHA_512, SHA_512_224, SHA_512_256 };

// The class carries a DesignDescription attribute; a descriptor is its own control object.
class TSHA2 final : public Implements<TStockHash, IControlObject> {
 public:
  explicit TSHA2(TSHA2FamilyMember Member);

  TObject* ControlObject() override;
  // Raises "TSHA2.MakeHasher - Not implemented.".
  IntfPtr<IHasher> MakeHasher(IInterface* Params) override;

  TSHA2FamilyMember Member() const noexcept { return FMember; }

 private:
  TSHA2FamilyMember FMember;
};
