/*
 * Finds the declared seed-length range of a stream cipher: it reaches the cipher's control object
 * through IControlObject, looks up run-time type data for that object's dynamic class, and returns
 * the IntegerRange on its SeedByteSize method. A failure at any step gives nullptr.
 */
#include "cipher/cryptography/uVessa_Decorators.h"

#include <typeinfo>

const IntegerRange* SeedByteSizeRange(IInterface* StreamCipher) {
  const IntfPtr<IControlObject> control = Query<IControlObject>(StreamCipher);
  if (!control) {
    return nullptr;
  }
  TObject* const object = control->ControlObject();
  if (object == nullptr) {
    return nullptr;
  }
  const TRttiType* const type = FindClassRtti(typeid(*object));
  if (type == nullptr) {
    return nullptr;
  }
  for (const TRttiMethod& method : type->GetDeclaredMethods()) {
    if (SameTextAscii(method.Name(), u"SeedByteSize")) {
      return FirstAttribute<IntegerRange>(method.GetAttributes());
    }
  }
  return nullptr;
}
