#pragma once
// Drives installations through the wizard form into a scratch icon-sets folder, with fixture
// payloads enciphered under the program's own password and a hook into the message pump.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/FormMain.h"
#include "cipher/Crypto.h"
#include "platform/rtl/Resources.h"
#include "tests/app/FormAccess.h"
#include "tests/app/TestFolders.h"
#include "tests/vcl/QtTestApplication.h"

// Runs a function once in every pass of the message pump: the hook's event posts the next one,
// and a pass handles only the events that were posted before it began.
class TPumpHook final : public QObject {
 public:
  explicit TPumpHook(std::function<void()> onPass) : FOnPass(std::move(onPass)) { Post(); }

 protected:
  void customEvent(QEvent*) override {
    Post();
    FOnPass();
  }

 private:
  void Post() { QCoreApplication::postEvent(this, new QEvent(QEvent::User)); }

  std::function<void()> FOnPass;
};

// The four files written into the icon set's folder, with the resource each comes from.
struct TShippedFile {
  const char* Name;
  const char* Source;
};
inline constexpr TShippedFile kSetFolderFiles[] = {
    {"license.txt", "LICENSE"},
    {"Dark.rep", "COLDARK"},
    {"MonochromeDark.rep", "COLMONODARK"},
    {"MonochromeLight.rep", "COLMONOLIGHT"},
};

class InstallTest : public GuiTest {
 protected:
  static constexpr const char* kIconSets = "user/pictavo3/Presets/IconSets/";

  void SetUp() override {
    GuiTest::SetUp();
    std::filesystem::create_directories(FFolders.Root / "user");
    FForm = std::make_unique<TForm2>();
    FPassword = TForm2Access::BuildPassword(*FForm);
  }
  void TearDown() override {
    FHook.reset();
    FForm.reset();
    GuiTest::TearDown();
  }

  template <class T = QWidget>
  T* Control(const char* name) const {
    return FForm->findChild<T*>(QString::fromLatin1(name));
  }
  bool Shown(const char* name) const { return Control(name)->isVisibleTo(FForm.get()); }
  std::string Caption(const char* name) const {
    return Control(name)->property("text").toString().toStdString();
  }

  // The Base64 line of a text enciphered under the install password.
  std::string Encipher(const std::string& plain) const {
    String line;
    TCrypto().Encrypt(FPassword, FromUtf8(plain), line);
    return ToUtf8(line);
  }
  // Puts a payload of these lines in place of the shipped one, each line ended by CR LF.
  void UsePayload(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
      text += line + "\r\n";
    }
    UsePayloadBytes(text);
  }
  void UsePayloadBytes(const std::string& bytes) {
    FPayloadSize = bytes.size();
    FPatch.Put(u"ICONSET", TBytes(bytes.begin(), bytes.end()));
  }
  // Calls onPass in every pass of the pump from the next one on.
  void HookPump(std::function<void()> onPass) {
    FHook = std::make_unique<TPumpHook>(std::move(onPass));
  }

  // Accepts the agreement, goes on and presses "Install", as a user does.
  void Install() {
    Control<QRadioButton>("rbAccept")->click();
    Control<QPushButton>("btnNext")->click();
    Control<QPushButton>("btnInstall")->click();
    FHook.reset();
  }

  // The state every installation ends in, whatever its result.
  void ExpectFinished(const std::string& result) {
    EXPECT_EQ(Caption("lblFinished"), result);
    EXPECT_EQ(Caption("btnCancel"), "Close");
    EXPECT_TRUE(Shown("pnlFinished"));
    EXPECT_FALSE(Shown("pnlProgress"));
    EXPECT_FALSE(Shown("btnInstall"));
    EXPECT_FALSE(TForm2Access::Started(*FForm));
  }
  // "Close" ends the program: the form closes.
  void ExpectCloseWorks() {
    FForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    Control<QPushButton>("btnCancel")->click();
    EXPECT_FALSE(FForm->isVisible());
  }

  // A file below the icon-sets folder by its payload path; nullopt when it does not exist.
  std::optional<std::string> Installed(const std::string& pathLine) const {
    std::string relative = pathLine;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const auto path = FFolders.Root / kIconSets / relative;
    if (!std::filesystem::is_regular_file(path)) {
      return std::nullopt;
    }
    return FFolders.Content(std::string(kIconSets) + relative);
  }
  // The four resource files are in the set folder, byte for byte.
  void ExpectSetFolderFiles(const std::string& setFolder) {
    for (const TShippedFile& file : kSetFolderFiles) {
      EXPECT_EQ(Installed(setFolder + "\\" + file.Name), ReadSourceFile(file.Source)) << file.Name;
    }
  }

  TTestFolders FFolders;
  TResourcePatch FPatch;
  std::unique_ptr<TForm2> FForm;
  String FPassword;
  size_t FPayloadSize = 0;
  std::unique_ptr<TPumpHook> FHook;
};
