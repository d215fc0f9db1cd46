#pragma once
// The platform's exception family. Every failure of the system is one of these; the message is
// the UTF-16 text the user or caller sees, what() its UTF-8 form.
#include <exception>
#include <string>

#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

class Exception : public std::exception {
 public:
  explicit Exception(String message);
  Exception(std::u16string_view pattern, std::initializer_list<FormatArg> args);

  const String& Message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FUtf8.c_str(); }

 private:
  String FMessage;
  std::string FUtf8;
};

#define HALCYON_DECLARE_EXCEPTION(Name, Base) \
  class Name : public Base {                  \
   public:                                    \
    using Base::Base;                         \
  }

HALCYON_DECLARE_EXCEPTION(EConvertError, Exception);
HALCYON_DECLARE_EXCEPTION(EEncodingError, Exception);
HALCYON_DECLARE_EXCEPTION(EStreamError, Exception);
HALCYON_DECLARE_EXCEPTION(EReadError, EStreamError);
HALCYON_DECLARE_EXCEPTION(EWriteError, EStreamError);
HALCYON_DECLARE_EXCEPTION(EFCreateError, EStreamError);
HALCYON_DECLARE_EXCEPTION(EFOpenError, EStreamError);
HALCYON_DECLARE_EXCEPTION(EResNotFound, Exception);
HALCYON_DECLARE_EXCEPTION(EAssertionFailed, Exception);
HALCYON_DECLARE_EXCEPTION(EAbstractError, Exception);
HALCYON_DECLARE_EXCEPTION(EInvalidCast, Exception);
HALCYON_DECLARE_EXCEPTION(EIntfCastError, Exception);
HALCYON_DECLARE_EXCEPTION(EListError, Exception);
HALCYON_DECLARE_EXCEPTION(EInOutError, Exception);
HALCYON_DECLARE_EXCEPTION(ERegistryException, Exception);
HALCYON_DECLARE_EXCEPTION(EComponentError, Exception);

#undef HALCYON_DECLARE_EXCEPTION

// The platform's standard messages.
inline constexpr std::u16string_view kSReadError = u"Stream read error";
inline constexpr std::u16string_view kSWriteError = u"Stream write error";
inline constexpr std::u16string_view kSAbstractError = u"Abstract Error";
inline constexpr std::u16string_view kSInvalidCast = u"Invalid class typecast";
inline constexpr std::u16string_view kSNoMappingForUnicode =
    u"No mapping for the Unicode character exists in the target multi-byte code page";

// An internal consistency check: raises EAssertionFailed with the message followed by the
// source location in parentheses, "message (file, line N)".
// The location is the caller's: the builtins in default arguments are evaluated at the call site
// (std::source_location would do, but clang 14, which builds the fuzz targets, lacks it).
void Assert(bool condition, std::u16string_view message, const char* file = __builtin_FILE(),
            int line = __builtin_LINE());

// Calling an operation that a class leaves abstract.
[[noreturn]] void AbstractError();
