/*
 * A plain object answers no interface query; Implements overrides this through QueryInterface.
 */
#include "platform/rtl/Interfaces.h"

bool TObject::GetInterface(const TGUID&, void**) {
  return false;
}
