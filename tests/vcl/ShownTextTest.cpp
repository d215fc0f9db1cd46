// What a person reads of the program's strings: the characters that the system boundary keeps in
// place of a name's bytes read as those bytes do.
#include "platform/vcl/ShownText.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

TEST(ShownTextTest, KeptBytesReadAsTheNameDoes) {
  struct Case {
    const char* Why;
    String Text;
    String Shown;
  };
  const Case cases[] = {
      {"a backslash of a name from the system",
       u"Cannot create file \"/home/a\xDC5C"
       u"b/x\".",
       u"Cannot create file \"/home/a\\b/x\"."},
      {"the program's own backslash", u"Halcyon Arc\\general", u"Halcyon Arc\\general"},
      {"a byte that is not UTF-8", u"caf\xDCE9.svg", u"caf\uFFFD.svg"},
      {"two such bytes", u"\xDCC3\xDC28", u"\uFFFD\uFFFD"},
      {"a lone high surrogate", u"a\xD800z", u"a\uFFFDz"},
      {"a lone low surrogate that keeps no byte", u"a\xDC2Fz", u"a\uFFFDz"},
      {"a pair of surrogates", u"\xD83D\xDE00 caf\u00E9", u"\U0001F600 caf\u00E9"},
      {"nothing", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    EXPECT_EQ(ToQString(c.Text).toStdU16String(), c.Shown);
  }
}

}  // namespace
