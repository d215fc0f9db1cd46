/*
 * Builds the messages of the exception family. The UTF-8 copy for what() is made once, at
 * construction, which relies on FMessage being declared before FUtf8. The pattern form formats
 * first and then delegates.
 */
#include "platform/rtl/Exceptions.h"

Exception::Exception(String message) : FMessage(std::move(message)), FUtf8(ToUtf8(FMessage)) {}

Exception::Exception(std::u16string_view pattern, std::initializer_list<FormatArg> args)
    : Exception(Format(pattern, args)) {}

void Assert(bool condition, std::u16string_view message, const char* file, int line) {
  if (condition) {
    return;
  }
  throw EAssertionFailed(String(message) + u" (" + FromUtf8(file) + u", line " + IntToStr(line) +
                         u")");
}

void AbstractError() {
  throw EAbstractError(String(kSAbstractError));
}
