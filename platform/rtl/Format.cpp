/*
 * Expands a pattern left to right, consuming one argument for each %d or %s. The argument must
 * hold the matching type: int64_t for %d, String for %s. Any mismatch raises EConvertError quoting
 * the whole pattern.
 */
#include "platform/rtl/Format.h"

#include "platform/rtl/Exceptions.h"

namespace {

[[noreturn]] void RaiseInvalidFormat(std::u16string_view pattern) {
  throw EConvertError(u"Format '" + String(pattern) + u"' invalid or incompatible with argument");
}

}  // namespace

String Format(std::u16string_view pattern, std::initializer_list<FormatArg> args) {
  String out;
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != u'%') {
      out.push_back(pattern[i]);
      continue;
    }
    // A lone % at the end has no directive, so the pattern is invalid.
    if (++i == pattern.size()) {
      RaiseInvalidFormat(pattern);
    }
    const char16_t directive = pattern[i];
    if (directive == u'%') {
      out.push_back(u'%');
      continue;
    }
    // A missing argument is invalid, but arguments left over after the pattern ends are ignored.
    if (next == args.end()) {
      RaiseInvalidFormat(pattern);
    }
    if (directive == u'd' && std::holds_alternative<int64_t>(*next)) {
      out += IntToStr(std::get<int64_t>(*next));
    } else if (directive == u's' && std::holds_alternative<String>(*next)) {
      out += std::get<String>(*next);
    } else {
      RaiseInvalidFormat(pattern);
    }
    ++next;
  }
  return out;
}
