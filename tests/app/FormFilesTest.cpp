/*
 * Tests the wizard form's private file helpers and its password through TForm2Access, on a fresh
 * form with its own test folders. Writing text makes folders, encodes UTF-8 and answers false
 * instead of raising. Saving a resource copies its bytes exactly or raises. The password must
 * match the setting file as parsed here.
 */
#include <gtest/gtest.h>

#include "app/FormMain.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Resources.h"
#include "tests/app/FormAccess.h"
#include "tests/app/TestFolders.h"
#include "tests/vcl/QtTestApplication.h"

namespace {

namespace fs = std::filesystem;

class FormFilesTest : public GuiTest {
 protected:
  // The form is destroyed before GuiTest::TearDown, where member destruction alone would come only
  // afterwards.
  void TearDown() override {
    FForm.reset();
    GuiTest::TearDown();
  }
  TTestFolders FFolders;
  std::unique_ptr<TForm2> FForm = std::make_unique<TForm2>();
};

TEST_F(FormFilesTest, WriteTextFileCreatesFoldersAndReplacesTheContent) {
  // Payload paths use backslashes; they name folders here too.
  const String target = FFolders.Path("sets") + u"\\Halcyon Arc\\general\\x.svg";
  EXPECT_TRUE(TForm2Access::WriteTextFile(*FForm, target, u"<svg>\u00E9</svg>"));
  // U+00E9 arrives as its UTF-8 bytes C3 A9, and the shorter second content replaces the first
  // whole.
  EXPECT_EQ(FFolders.Content("sets/Halcyon Arc/general/x.svg"), "<svg>\xC3\xA9</svg>");
  EXPECT_TRUE(TForm2Access::WriteTextFile(*FForm, target, u"<s/>"));
  EXPECT_EQ(FFolders.Content("sets/Halcyon Arc/general/x.svg"), "<s/>");
}

TEST_F(FormFilesTest, WriteTextFileAnswersFalseInsteadOfRaising) {
  const String base = FFolders.Path("");
  // A path of 259 characters in all is written and one of 260 is refused, as are a path below a
  // regular file, one under /proc and a relative one.
  EXPECT_TRUE(TForm2Access::WriteTextFile(*FForm, base + String(259 - base.size(), u'a'), u"x"));
  EXPECT_FALSE(TForm2Access::WriteTextFile(*FForm, base + String(260 - base.size(), u'b'), u"x"));
  std::ofstream(FFolders.Root / "file");
  EXPECT_FALSE(TForm2Access::WriteTextFile(*FForm, FFolders.Path("file/below/x.svg"), u"x"));
  EXPECT_FALSE(TForm2Access::WriteTextFile(*FForm, u"/proc/halcyon-arc/x.svg", u"x"));
  EXPECT_FALSE(TForm2Access::WriteTextFile(*FForm, u"x.svg", u"x"));
}

TEST_F(FormFilesTest, SaveResourceToFileCopiesTheBytesIntoAnExistingFolder) {
  TResourcePatch patch;
  const TBytes bytes = {0, 1, 2, 0xFF, '\r', '\n'};
  patch.Put(u"SAMPLE", bytes);
  // The missing folder is not made: the write raises EFCreateError and leaves nothing behind.
  EXPECT_THROW(TForm2Access::SaveResourceToFile(*FForm, u"SAMPLE", FFolders.Path("missing/s.rep")),
               EFCreateError);
  EXPECT_FALSE(fs::exists(FFolders.Root / "missing"));
  // A 100-byte file is replaced by the six bytes alone, with the zero, 0xFF and CR LF bytes
  // unchanged.
  std::ofstream(FFolders.Root / "s.rep") << std::string(100, 'o');
  TForm2Access::SaveResourceToFile(*FForm, u"SAMPLE", FFolders.Path("s.rep"));
  EXPECT_EQ(FFolders.Content("s.rep"), std::string(bytes.begin(), bytes.end()));
  EXPECT_THROW(TForm2Access::SaveResourceToFile(*FForm, u"NOSUCH", FFolders.Path("n.rep")),
               EResNotFound);
}

// The password as the setting file gives it, read independently of the build.
String PasswordFromSetting() {
  // The last "offset " and "table " lines count. Each two hex digits of the table plus the offset
  // make one character, so "41" with offset 1 gives 0x42, and an odd trailing digit is dropped.
  std::istringstream lines(ReadSourceFile("INSTALLKEY"));
  int offset = -1;
  std::string table;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("offset ", 0) == 0) {
      offset = std::stoi(line.substr(7));
    } else if (line.rfind("table ", 0) == 0) {
      table = line.substr(6);
    }
  }
  String password;
  for (size_t i = 0; i + 1 < table.size(); i += 2) {
    password.push_back(static_cast<char16_t>(std::stoi(table.substr(i, 2), nullptr, 16) + offset));
  }
  return password;
}

TEST_F(FormFilesTest, ThePasswordIs32PrintableCharactersAndTheSameEveryTime) {
  const String password = TForm2Access::BuildPassword(*FForm);
  EXPECT_EQ(password.size(), 32u);
  for (const char16_t c : password) {
    EXPECT_TRUE(c >= 0x21 && c <= 0x7E);
  }
  EXPECT_EQ(TForm2Access::BuildPassword(*FForm), password);
  EXPECT_EQ(password, PasswordFromSetting());
}

}  // namespace
