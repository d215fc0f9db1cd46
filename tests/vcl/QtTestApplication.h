#pragma once
// One application object for a whole test program, made before the first test. Message boxes are
// recorded instead of shown; each GUI test checks that it leaves no top-level widget behind.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <vector>

#include "platform/vcl/Forms.h"

struct TRecordedMessage {
  String Caption;
  String Text;
};

inline std::vector<TRecordedMessage>& RecordedMessages() {
  static std::vector<TRecordedMessage> messages;
  return messages;
}

class TQtTestEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    FApplication = std::make_unique<TApplication>(FArgc, FArgv);
    FApplication->SetMessageBoxHook([](const String& caption, const String& text) {
      RecordedMessages().push_back({caption, text});
    });
  }
  void TearDown() override { FApplication.reset(); }

 private:
  int FArgc = 1;
  char FName[6] = "tests";
  char* FArgv[2] = {FName, nullptr};
  std::unique_ptr<TApplication> FApplication;
};

inline ::testing::Environment* const kQtTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtTestEnvironment);

// The base of GUI tests: starts with no recorded message and ends with no top-level widget.
class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override { RecordedMessages().clear(); }
  void TearDown() override {
    QApplication::processEvents();
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty())
        << QApplication::topLevelWidgets().size() << " top-level widgets left";
  }
};
