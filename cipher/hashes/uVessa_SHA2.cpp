/*
 * Defines the SHA-2 descriptors: one TSHA2 for each family member, built from the facts row that
 * the member's enum value indexes. A class-level design description is registered when the module
 * loads. Each descriptor reports names and digest and block sizes in bits, and serves as its own
 * control object. Asking it for a hasher raises.
 */
#include "cipher/hashes/uVessa_SHA2.h"

#include <memory>
#include <typeinfo>

#include "platform/rtl/Attributes.h"

namespace {

constexpr const char16_t* kDefinitionURL =
    u"https://csrc.nist.gov/publications/detail/fips/180/4/final";

// In the order of TSHA2FamilyMember.
constexpr THashFacts kMembers[] = {
    {{u"TSHA2",
      u"SHA-224",
      u"native.hash.SHA-224",
      {afOpenSourceSoftware},
      kDefinitionURL,
      u"SHA-2"},
     224,
     512},
    {{u"TSHA2",
      u"SHA-256",
      u"native.hash.SHA-256",
      {afOpenSourceSoftware},
      kDefinitionURL,
      u"SHA-2"},
     256,
     512},
    {{u"TSHA2",
      u"SHA-384",
      u"native.hash.SHA-384",
      {afOpenSourceSoftware},
      kDefinitionURL,
      u"SHA-2"},
     384,
     1024},
    {{u"TSHA2",
      u"SHA-512",
      u"native.hash.SHA-512",
      {afOpenSourceSoftware},
      kDefinitionURL,
      u"SHA-2"},
     512,
     1024},
    {{u"TSHA2",
      u"SHA-512/224",
      u"native.hash.SHA-512/224",
      {afStar, afOpenSourceSoftware},
      kDefinitionURL,
      u"SHA-2"},
     224,
     1024},
    {{u"TSHA2",
      u"SHA-512/256",
      u"native.hash.SHA-512/256",
      {afStar, afOpenSourceSoftware},
      kDefinitionURL,
      u"SHA-2"},
     256,
     1024},
};

// Module initialisation: before any design tool can ask.
struct TSHA2Module {
  // Runs during static initialisation, as the constructor of the file-scope kSHA2Module, and
  // attaches the description to TSHA2's type.
  TSHA2Module() {
    DescribeClass(typeid(TSHA2))
        .AddAttribute(std::make_unique<DesignDescription>(
            u"SHA-2, the Secure Hash Algorithm family of FIPS 180-4. SHA-224 and SHA-256 work on "
            u"32-bit words in 512-bit blocks; SHA-384, SHA-512, SHA-512/224 and SHA-512/256 on "
            u"64-bit words in 1024-bit blocks. The members of one word size differ in their "
            u"initial values and in how much of the final state forms the digest."));
  }
} const kSHA2Module;

}  // namespace

// The enum value is the row index, so kMembers must list the six members in enum order. For
// example, SHA_512_256, value 5, takes the last row.
TSHA2::TSHA2(TSHA2FamilyMember Member)
    : Implements(kMembers[static_cast<int>(Member)]), FMember(Member) {}

TObject* TSHA2::ControlObject() {
  return this;
}

IntfPtr<IHasher> TSHA2::MakeHasher(IInterface*) {
  NotImplemented(u"MakeHasher");
}
