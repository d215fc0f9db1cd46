/*
 * Checks Format's %d, %s and %% directives, the single message it raises for any mismatch, and how
 * exception classes format their messages and name the source location of a failed Assert.
 */
#include "platform/rtl/Format.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/rtl/Exceptions.h"

namespace {

TEST(Format, Directives) {
  EXPECT_EQ(Format(u"AES-%d", {int64_t{256}}), u"AES-256");
  // The smallest 64-bit value prints in full.
  EXPECT_EQ(Format(u"%d|%d", {int64_t{-42}, std::numeric_limits<int64_t>::min()}),
            u"-42|-9223372036854775808");
  EXPECT_EQ(Format(u"[%s] %s!", {String(u"\u00E9t\u00E9"), String()}), u"[\u00E9t\u00E9] !");
  EXPECT_EQ(Format(u"100%% of %d", {int64_t{7}}), u"100% of 7");
  EXPECT_EQ(Format(u"no directive", {}), u"no directive");
  EXPECT_EQ(Format(u"%s", {String(u"%d")}), u"%d");  // arguments are not formatted again
}

TEST(Format, MismatchRaisesEConvertError) {
  struct Case {
    std::u16string_view pattern;
    String (*format)();
  };
  // Each case keeps its pattern because the message quotes the pattern itself.
  const Case cases[] = {
      {u"%d", [] { return Format(u"%d", {String(u"x")}); }},  // wrong kind
      {u"%s", [] { return Format(u"%s", {int64_t{1}}); }},
      {u"%d and %d", [] { return Format(u"%d and %d", {int64_t{1}}); }},  // missing argument
      {u"%x", [] { return Format(u"%x", {int64_t{1}}); }},                // unknown directive
      {u"50%", [] { return Format(u"50%", {}); }},                        // lone % at the end
  };
  for (const auto& c : cases) {
    try {
      c.format();
      ADD_FAILURE() << "no EConvertError";
    } catch (const EConvertError& e) {
      // Wrong kind, missing argument, unknown directive and a trailing % all give this same text.
      EXPECT_EQ(e.Message(),
                u"Format '" + String(c.pattern) + u"' invalid or incompatible with argument");
    }
  }
}

TEST(Exception, FormatsItsMessage) {
  const EFOpenError e(u"Cannot open file \"%s\". %s", {String(u"a.txt"), String(u"Gone")});
  EXPECT_EQ(e.Message(), u"Cannot open file \"a.txt\". Gone");
  EXPECT_STREQ(e.what(), "Cannot open file \"a.txt\". Gone");
}

TEST(Exception, AssertNamesTheSourceLocation) {
  EXPECT_NO_THROW(Assert(true, u"never"));
  try {
    Assert(false, u"TThing.Run - Broken.");
    FAIL() << "no EAssertionFailed";
  } catch (const EAssertionFailed& e) {
    const String message = e.Message();
    // rfind from position 0 checks that the message starts with the given text, followed by the
    // location in parentheses.
    EXPECT_EQ(message.rfind(u"TThing.Run - Broken. (", 0), 0u);
    EXPECT_NE(message.find(u"FormatTest.cpp, line "), String::npos);
    EXPECT_EQ(message.back(), u')');
  }
}

}  // namespace
