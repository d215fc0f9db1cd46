/*
 * Checks WriteRegistryText and ParseRegistryText, which turn a TRegKeyNode tree into the UTF-16LE
 * export text of a .reg file and back. Utf16File and Utf16Text convert between that byte form and
 * a String, including the FF FE mark at the front. The tests pin the exact text written, the round
 * trip through the parser, and the parser's tolerance of comments, continued lines and other
 * spellings. They also check how key and value names compare without regard to case, the order in
 * which keys and values go out, and that damage is reported with the file name and line number.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
#include "platform/win/RegistryText.h"

namespace {

TBytes Utf16File(std::u16string_view text) {
  // The byte-order mark comes first, then each code unit with its low byte first.
  TBytes bytes{0xFF, 0xFE};
  for (const char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

String Utf16Text(const TBytes& bytes) {
  EXPECT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);
  String text;
  // The bound i + 1 < size drops a trailing odd byte instead of reading past the end.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return text;
}

// Covers escaping with a quote and a backslash in a name, little-endian DWORD bytes, binary data,
// an expandable string and a key with no values.
TRegKeyNode SampleTree() {
  TRegKeyNode root(u"HKEY_CURRENT_USER");
  // AddSubKey returns the child, so chained calls build the path one level at a time.
  TRegKeyNode& png = root.AddSubKey(u"Software").AddSubKey(u"Classes").AddSubKey(u".png");
  png.SetValue(u"", REG_SZ, StringData(u"pngfile"));
  png.SetValue(u"Quote\"and\\slash", REG_SZ, StringData(u"C:\\a \"b\""));
  png.SetValue(u"Count", REG_DWORD, {0x78, 0x56, 0x34, 0x12});
  png.SetValue(u"Blob", REG_BINARY, {0x00, 0xAB, 0xFF});
  png.SetValue(u"Path", REG_EXPAND_SZ, StringData(u"%A%"));
  png.AddSubKey(u"Empty");
  return root;
}

// Every key gets its own header, intermediate and empty ones included, followed by a blank line.
// The DWORD bytes 78 56 34 12 read little-endian as 12345678. The expandable string goes out as
// hex(2): its UTF-16 bytes and null.
TEST(RegistryTextTest, WritesTheExportFormWithEveryKey) {
  const String expected =
      u"Windows Registry Editor Version 5.00\r\n\r\n"
      u"[HKEY_CURRENT_USER]\r\n\r\n"
      u"[HKEY_CURRENT_USER\\Software]\r\n\r\n"
      u"[HKEY_CURRENT_USER\\Software\\Classes]\r\n\r\n"
      u"[HKEY_CURRENT_USER\\Software\\Classes\\.png]\r\n"
      u"@=\"pngfile\"\r\n"
      u"\"Quote\\\"and\\\\slash\"=\"C:\\\\a \\\"b\\\"\"\r\n"
      u"\"Count\"=dword:12345678\r\n"
      u"\"Blob\"=hex:00,ab,ff\r\n"
      u"\"Path\"=hex(2):25,00,41,00,25,00,00,00\r\n\r\n"
      u"[HKEY_CURRENT_USER\\Software\\Classes\\.png\\Empty]\r\n\r\n";
  EXPECT_EQ(Utf16Text(WriteRegistryText(SampleTree(), u"HKEY_CURRENT_USER")), expected);
}

TEST(RegistryTextTest, ReadsBackWhatItWrote) {
  const TRegKeyNode tree = SampleTree();
  // Comparing whole trees also checks that types, bytes, names and key structure all survive the
  // round trip.
  EXPECT_EQ(ParseRegistryText(WriteRegistryText(tree, u"HKEY_CURRENT_USER"), u"HKEY_CURRENT_USER",
                              u"x.reg"),
            tree);
}

TEST(RegistryTextTest, StringsTheQuotedFormCannotCarryGoOutAsHex) {
  struct Case {
    const char* what;
    TBytes data;
    std::u16string_view form;
  };
  // Each of these REG_SZ payloads could not be written between quotes without loss, so its raw
  // bytes go out as hex(1). The "no data" case writes hex(1): with nothing after it.
  const Case cases[] = {
      {"line break", StringData(u"a\nb"), u"hex(1):61,00,0a,00,62,00,00,00"},
      {"inner null", StringData(std::u16string_view(u"a\0b", 3)),
       u"hex(1):61,00,00,00,62,00,00,00"},
      {"no terminator", {0x61, 0x00}, u"hex(1):61,00"},
      {"odd length", {0x61, 0x00, 0x00}, u"hex(1):61,00,00"},
      {"no data", {}, u"hex(1):"},
  };
  for (const auto& c : cases) {
    TRegKeyNode root(u"HKEY_CURRENT_USER");
    root.SetValue(u"v", REG_SZ, c.data);
    const TBytes text = WriteRegistryText(root, u"HKEY_CURRENT_USER");
    EXPECT_NE(Utf16Text(text).find(String(u"\"v\"=") + String(c.form)), String::npos) << c.what;
    // The parser turns hex(1) back into REG_SZ with exactly those bytes.
    EXPECT_EQ(ParseRegistryText(text, u"HKEY_CURRENT_USER", u"x.reg"), root) << c.what;
  }
}

TEST(RegistryTextTest, ReadsContinuedLinesCommentsAndLineFeedsAlone) {
  // LF-only line ends, comments, blank lines and a lower-case root name are accepted. A trailing
  // backslash continues the line, and leading spaces or tabs on the next line are skipped. The
  // later key a\C merges into A, because key names match regardless of case.
  const TRegKeyNode tree = ParseRegistryText(Utf16File(u"Windows Registry Editor Version 5.00\n"
                                                       u"; a comment\n"
                                                       u"\n"
                                                       u"[hkey_current_user\\A\\B]\n"
                                                       u"\"bin\"=hex(7):41,00,\\\r\n"
                                                       u"  00,00,\\\n"
                                                       u"\t00,00\n"
                                                       u"\"d\"=dword:0000000A\n"
                                                       u"[HKEY_CURRENT_USER\\a\\C]\r\n"),
                                             u"HKEY_CURRENT_USER", u"x.reg");
  const TRegKeyNode* a = tree.FindSubKey(u"A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Name(), u"A");
  // A keeps the name it was first given and holds both B and C.
  ASSERT_EQ(a->SubKeys().size(), 2u);
  // Subkeys are kept in name order, so the first one is B, ahead of C.
  const TRegKeyNode& b = a->SubKeys().begin()->second;
  const TRegValue* bin = b.FindValue(u"BIN");
  ASSERT_NE(bin, nullptr);
  EXPECT_EQ(bin->Type, REG_MULTI_SZ);
  // The hex(7) bytes joined across three lines give REG_MULTI_SZ 41 00 00 00 00 00.
  EXPECT_EQ(bin->Data, (TBytes{0x41, 0, 0, 0, 0, 0}));
  const TRegValue* d = b.FindValue(u"d");
  ASSERT_NE(d, nullptr);
  // dword:0000000A becomes the little-endian bytes 0A 00 00 00.
  EXPECT_EQ(d->Data, (TBytes{0x0A, 0, 0, 0}));
}

TEST(RegistryTextTest, KeysGoOutInNameOrderAndValuesInTheOrderSetWhateverTheChanges) {
  TRegKeyNode tree = ParseRegistryText(Utf16File(u"Windows Registry Editor Version 5.00\r\n"
                                                 u"[HKEY_CURRENT_USER\\\u00E4]\r\n"
                                                 u"[HKEY_CURRENT_USER\\b]\r\n"
                                                 u"\"Z\"=dword:00000001\r\n"
                                                 u"\"\u00C4\"=dword:00000002\r\n"
                                                 u"\"a\"=dword:00000003\r\n"
                                                 u"\"z\"=dword:00000004\r\n"
                                                 u"[HKEY_CURRENT_USER\\A]\r\n"
                                                 u"[HKEY_CURRENT_USER\\B\\c]\r\n"),
                                       u"HKEY_CURRENT_USER", u"x.reg");
  TRegKeyNode* b = tree.FindSubKey(u"B");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Name(), u"b");
  EXPECT_EQ(b, tree.Find({u"b"}));
  // Case folding goes beyond ASCII, so the upper-case a-umlaut finds the lower-case one.
  ASSERT_NE(tree.FindSubKey(u"\u00C4"), nullptr);
  // "Z" was set again as "z": it keeps its place and its first name.
  ASSERT_NE(b->FindValue(u"\u00E4"), nullptr);
  EXPECT_EQ(b->FindValue(u"\u00E4")->Data, (TBytes{2, 0, 0, 0}));
  EXPECT_EQ(b->FindValue(u"Z")->Data, (TBytes{4, 0, 0, 0}));

  // Once the value is deleted under one case, the other case finds nothing.
  EXPECT_TRUE(b->DeleteValue(u"\u00E4"));
  EXPECT_FALSE(b->DeleteValue(u"\u00C4"));
  b->SetValue(u"New", REG_DWORD, {5, 0, 0, 0});
  // Setting a over the existing a replaces its data in place, so it keeps both its name and its
  // position.
  b->SetValue(u"A", REG_DWORD, {6, 0, 0, 0});
  // Removing a takes the key A; a second removal finds nothing.
  EXPECT_TRUE(tree.RemoveSubKey(u"a"));
  EXPECT_FALSE(tree.RemoveSubKey(u"A"));
  tree.AddSubKey(u"0");
  tree.AddSubKey(u"C");
  EXPECT_EQ(tree.FindSubKey(u"\u00E4")->Name(), u"\u00E4");
  EXPECT_EQ(b->FindValue(u"new")->Data, (TBytes{5, 0, 0, 0}));
  EXPECT_EQ(b->FindValue(u"a")->Data, (TBytes{6, 0, 0, 0}));
  // In b, the key c is the first subkey and is found as C.
  EXPECT_EQ(b->FindSubKey(u"C"), &b->SubKeys().begin()->second);

  // Keys go out depth-first in case-insensitive name order: 0, b with its child c, C, then the
  // umlaut. Values keep the order in which they were first set: Z, a, New.
  const String expected =
      u"Windows Registry Editor Version 5.00\r\n\r\n"
      u"[HKEY_CURRENT_USER]\r\n\r\n"
      u"[HKEY_CURRENT_USER\\0]\r\n\r\n"
      u"[HKEY_CURRENT_USER\\b]\r\n"
      u"\"Z\"=dword:00000004\r\n"
      u"\"a\"=dword:00000006\r\n"
      u"\"New\"=dword:00000005\r\n\r\n"
      u"[HKEY_CURRENT_USER\\b\\c]\r\n\r\n"
      u"[HKEY_CURRENT_USER\\C]\r\n\r\n"
      u"[HKEY_CURRENT_USER\\\u00E4]\r\n\r\n";
  EXPECT_EQ(Utf16Text(WriteRegistryText(tree, u"HKEY_CURRENT_USER")), expected);
}

TEST(RegistryTextTest, DamageIsReportedWithTheFileAndTheLine) {
  struct Case {
    TBytes text;
    size_t line;
  };
  const auto file = [](std::u16string_view body) {
    return Utf16File(String(u"Windows Registry Editor Version 5.00\r\n\r\n") + String(body));
  };
  // When a continuation backslash ends a line, the error points at the line after it; with no line
  // end at all, it points at the line holding the backslash.
  const Case cases[] = {
      {TBytes{'W', 'i', 'n'}, 1},
      {Utf16File(u"REGEDIT4\r\n"), 1},
      {TBytes{}, 1},
      {file(u"\"v\"=\"x\"\r\n"), 3},
      {file(u"[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"unclosed\r\n"), 4},
      {file(u"[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"bad \\n escape\"\r\n"), 4},
      {file(u"[HKEY_CURRENT_USER\\A]\r\n\"v\"=dword:123\r\n"), 4},
      {file(u"[HKEY_CURRENT_USER\\A]\r\n\"v\"=hex:1,2\r\n"), 4},
      {file(u"[HKEY_CURRENT_USER\\A]\r\n\"v\"=hex:01,\r\n"), 4},
      {file(u"[HKEY_CURRENT_USER\\A]\r\n\"v\"=hex(g):01\r\n"), 4},
      {file(u"[HKEY_CURRENT_USER\\A]\r\n\"v\"=hex:01,\\\r\n"), 5},
      {file(u"[HKEY_CURRENT_USER\\A]\r\n\"v\"=hex:01,\\"), 4},
      {file(u"[HKEY_CURRENT_USER\\A]\r\n\"v\"=-\r\n"), 4},
      {file(u"[HKEY_CURRENT_USER\\A]\r\n\"v\"=text\r\n"), 4},
      {file(u"[HKEY_CURRENT_USER\\A]\r\nv=\"x\"\r\n"), 4},
      {file(u"[-HKEY_CURRENT_USER\\A]\r\n"), 3},
      {file(u"[HKEY_LOCAL_MACHINE\\A]\r\n"), 3},
      {file(u"[HKEY_CURRENT_USER\\A\\\\B]\r\n"), 3},
      {file(u"[HKEY_CURRENT_USER\\A\r\n"), 3},
      {file(u"\r\n\r\n[HKEY_CURRENT_USER\\A\tB]\r\n"), 5},
  };
  for (const auto& c : cases) {
    try {
      ParseRegistryText(c.text, u"HKEY_CURRENT_USER", u"/tmp/hive.reg");
      // Reaching this line means the parser took damaged input without raising.
      ADD_FAILURE() << "accepted a damaged file, expected line " << c.line;
    } catch (const ERegistryException& e) {
      const std::string prefix =
          "Registry file \"/tmp/hive.reg\" is damaged at line " + std::to_string(c.line) + ": ";
      // Only the prefix is fixed, so the rest of the message may describe the damage freely.
      EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix) << e.what();
    }
  }
}

TEST(RegistryTextTest, KeysDeeperThanTheRegistryAllowsAreDamage) {
  String path = u"HKEY_CURRENT_USER";
  // Puts 513 levels of subkey under the root, which the parser rejects as damage.
  for (int i = 0; i < 513; ++i) {
    path += u"\\k";
  }
  const TBytes text =
      Utf16File(String(u"Windows Registry Editor Version 5.00\r\n[") + path + u"]\r\n");
  EXPECT_THROW(ParseRegistryText(text, u"HKEY_CURRENT_USER", u"x.reg"), ERegistryException);
}

}  // namespace
