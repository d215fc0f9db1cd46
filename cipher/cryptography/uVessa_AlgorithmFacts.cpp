/*
 * Throws the Exception naming the class and the operation that the system does not run.
 */
#include "cipher/cryptography/uVessa_AlgorithmFacts.h"

#include "platform/rtl/Exceptions.h"

void RaiseNotImplemented(std::u16string_view ClassName, std::u16string_view Operation) {
  throw Exception(u"%s.%s - Not implemented.", {String(ClassName), String(Operation)});
}
