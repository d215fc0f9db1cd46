/*
 * Drives the wizard form as a user would, with Qt test clicks and key presses on controls found by
 * object name. It checks layout, focus order, page changes, closing rules, DPI font scaling, wheel
 * scrolling and how a missing or broken agreement is reported. Each test gets a form built after
 * the test folders and a "user" folder exist, and looping tests rebuild it per case. States such
 * as a running installation or the finished page are set directly through TForm2Access or the
 * controls.
 */
#include "app/FormMain.h"

#include <gtest/gtest.h>

#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Resources.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/SvgImage.h"
#include "tests/app/FormAccess.h"
#include "tests/app/TestFolders.h"
#include "tests/vcl/QtTestApplication.h"

namespace {

// The key's readable name, so a failure inside a loop over keys tells which key it was.
std::string KeyName(const Qt::Key key) {
  return QKeySequence(key).toString().toStdString();
}

class FormTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The folder exists before the form is built; the form's install folder is expected below it,
    // as StartsOnTheAgreementPage checks.
    std::filesystem::create_directories(FFolders.Root / "user");
    FForm = std::make_unique<TForm2>();
  }
  void TearDown() override {
    FForm.reset();
    GuiTest::TearDown();
  }

  template <class T = QWidget>
  T* Control(const char* name) const {
    // A control that is not found is reported with its name, and nullptr is answered.
    T* control = FForm->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  void Show() {
    FForm->show();
    // ASSERT leaves only this helper, not the calling test, when the window never shows.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
  }
  // Shown and active, so that keys go where a keyboard user's would.
  void Activate() {
    Show();
    FForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FForm.get()));
  }
  // Presses a key on the focused control; answers the name of the control focused afterwards.
  std::string Press(const Qt::Key key) {
    // Sends the key to whichever widget has focus, as a real keyboard would, and fails when none
    // has it.
    QWidget* focused = QApplication::focusWidget();
    EXPECT_NE(focused, nullptr);
    if (focused != nullptr) {
      // Backtab is sent with Shift held, the way Shift+Tab arrives.
      QTest::keyClick(focused, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    }
    focused = QApplication::focusWidget();
    return focused != nullptr ? focused->objectName().toStdString() : std::string();
  }
  // Near the left edge, where a radio button's indicator and caption take the click.
  void Click(const char* name) {
    QWidget* control = Control(name);
    // x = 8 and half the height, e.g. y = 8 for a 17-pixel button.
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(8, control->height() / 2));
  }
  // Visibility is judged relative to the form rather than on screen, so the answer is the same
  // before the form is shown.
  bool Shown(const char* name) const { return Control(name)->isVisibleTo(FForm.get()); }
  // Agreement, Ready or Finished, as the buttons and pages of the form show them.
  void EnterState(const std::string& state) {
    if (state == "Agreement") {
      return;
    }
    Click("rbAccept");
    Click("btnNext");
    // Finished is only imitated: the finished page shows, Cancel reads Close and Install hides,
    // without any installation running.
    if (state == "Finished") {
      Control("pnlFinished")->show();
      Control<QPushButton>("btnCancel")->setText(QStringLiteral("Close"));
      Control("btnInstall")->hide();
    }
  }

  TTestFolders FFolders;
  std::unique_ptr<TForm2> FForm;
};

TEST_F(FormTest, StartsOnTheAgreementPage) {
  EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Halcyon Arc Icon Set Setup"));
  EXPECT_EQ(FForm->objectName(), QStringLiteral("Form2"));
  EXPECT_TRUE(Shown("pnlLicense"));
  EXPECT_FALSE(Shown("pnlProgress"));
  EXPECT_FALSE(Shown("pnlFinished"));
  EXPECT_TRUE(Control<QRadioButton>("rbReject")->isChecked());
  EXPECT_FALSE(Control<QRadioButton>("rbAccept")->isChecked());
  EXPECT_TRUE(Shown("btnNext"));
  EXPECT_FALSE(Control("btnNext")->isEnabled());
  EXPECT_FALSE(Shown("btnInstall"));
  EXPECT_TRUE(Control("btnCancel")->isEnabled());
  EXPECT_FALSE(TForm2Access::Started(*FForm));
  EXPECT_FALSE(TForm2Access::Canceled(*FForm));
  EXPECT_EQ(TForm2Access::InstallFolder(*FForm), FFolders.Path("user/pictavo3/Presets/IconSets/"));
  EXPECT_TRUE(RecordedMessages().empty());
}

TEST_F(FormTest, EveryControlHasItsPlaceSizeAndSettings) {
  struct Case {
    const char* Name;
    const char* Class;
    const char* Parent;
    QRect Geometry;
    const char* Caption;
    bool Visible;
  };
  // One entry per control in creation order, giving its class, its parent by object name, its
  // geometry, its caption where it has one, and its visibility within its parent.
  const Case cases[] = {
      {"Bevel1", "TBevel", "Form2", {0, 357, 484, 9}, nullptr, true},
      {"SVG2Image1", "TSVG2Image", "Form2", {0, 0, 484, 82}, nullptr, true},
      {"btnInstall", "QPushButton", "Form2", {320, 368, 75, 25}, "Install", false},
      {"btnCancel", "QPushButton", "Form2", {401, 368, 75, 25}, "Cancel", true},
      {"pnlFinished", "QWidget", "Form2", {8, 88, 468, 263}, nullptr, false},
      {"lblFinished", "QLabel", "pnlFinished", {8, 56, 452, 13}, "", true},
      {"btnNext", "QPushButton", "Form2", {320, 368, 75, 25}, "Next", true},
      {"pnlProgress", "QWidget", "Form2", {8, 88, 468, 263}, nullptr, false},
      {"lblProgress",
       "QLabel",
       "pnlProgress",
       {8, 56, 452, 13},
       "Installation in progress...",
       true},
      {"ProgressBar", "QProgressBar", "pnlProgress", {8, 137, 452, 17}, nullptr, true},
      {"pnlLicense", "QWidget", "Form2", {8, 88, 468, 265}, nullptr, true},
      {"rbAccept", "TRadioButton", "pnlLicense", {8, 218, 452, 17}, "I accept the agreement", true},
      {"rbReject",
       "TRadioButton",
       "pnlLicense",
       {8, 241, 452, 17},
       "I do not accept the agreement",
       true},
      {"memoLicense", "TRichEdit", "pnlLicense", {8, 12, 452, 200}, nullptr, true},
  };
  EXPECT_EQ(FForm->size(), QSize(484, 401));
  // Equal minimum and maximum sizes fix the window at 484 by 401.
  EXPECT_EQ(FForm->minimumSize(), FForm->maximumSize());
  EXPECT_FALSE(FForm->windowFlags() &
               (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(FForm->windowFlags() & Qt::WindowCloseButtonHint);
  QWidget* previous = nullptr;
  for (const Case& c : cases) {
    QWidget* control = Control(c.Name);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->inherits(c.Class)) << c.Name;
    EXPECT_EQ(control->parentWidget()->objectName(), QString::fromLatin1(c.Parent)) << c.Name;
    EXPECT_EQ(control->geometry(), c.Geometry) << c.Name;
    // Visibility is checked against the control's own parent, so the children of hidden pages
    // still count as shown.
    EXPECT_EQ(control->isVisibleTo(control->parentWidget()), c.Visible) << c.Name;
    if (c.Caption != nullptr) {
      EXPECT_EQ(control->property("text").toString(), QString::fromLatin1(c.Caption)) << c.Name;
    }
    // Created in the order of the list, so later controls lie above earlier ones.
    if (previous != nullptr && previous->parentWidget() == control->parentWidget()) {
      const auto siblings = control->parentWidget()->children();
      EXPECT_LT(siblings.indexOf(previous), siblings.indexOf(control)) << c.Name;
    }
    previous = control;
  }
  const auto* bar = Control<QProgressBar>("ProgressBar");
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->value(), 0);
  const auto* box = Control<TRichEdit>("memoLicense");
  EXPECT_TRUE(box->isReadOnly());
  EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  // -11 is the height at 96 DPI, the same one the DPI test expects.
  EXPECT_EQ(box->FontHeight(), -11);
  EXPECT_EQ(Control<QLabel>("lblFinished")->alignment(), Qt::AlignCenter);
  EXPECT_EQ(Control<QLabel>("lblProgress")->alignment(), Qt::AlignCenter);
  // No button is default, which is why Enter acts only on a focused button.
  for (const char* name : {"btnNext", "btnInstall", "btnCancel"}) {
    EXPECT_FALSE(Control<QPushButton>(name)->isDefault()) << name;
  }
}

// The order of the focus chain; where Tab stops in it is tested with key presses below.
TEST_F(FormTest, TabsRunThroughTheAgreementPageThenTheButtons) {
  const char* order[] = {"rbAccept", "rbReject",   "memoLicense",
                         "btnNext",  "btnInstall", "btnCancel"};
  for (size_t i = 0; i + 1 < std::size(order); ++i) {
    QWidget* next = Control(order[i])->nextInFocusChain();
    // Widgets without Tab focus are skipped, so each listed control must be the next tab-focusable
    // one after the one before it.
    while (next != nullptr && !(next->focusPolicy() & Qt::TabFocus)) {
      next = next->nextInFocusChain();
    }
    EXPECT_EQ(next, Control(order[i + 1])) << order[i];
  }
}

TEST_F(FormTest, EnterActsOnlyOnTheFocusedButtonAndEscDoesNothing) {
  Activate();
  Click("rbAccept");
  ASSERT_EQ(QApplication::focusWidget(), Control("rbAccept"));
  // Return, Enter and Escape on the focused choice neither leave the agreement page nor close the
  // form.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    Press(key);
    EXPECT_TRUE(Shown("pnlLicense")) << key;
    EXPECT_TRUE(FForm->isVisible()) << key;
  }
  Control("btnNext")->setFocus();
  // Return on the focused Next acts as a click on it.
  Press(Qt::Key_Return);
  EXPECT_FALSE(Shown("pnlLicense"));
  EXPECT_TRUE(Shown("btnInstall"));
  // Escape on the Ready page closes nothing and starts no installation.
  Press(Qt::Key_Escape);
  EXPECT_TRUE(FForm->isVisible());
  EXPECT_FALSE(Shown("pnlProgress"));
}

// Of the two choices only the checked one is a tab stop, whichever way it came to be checked.
TEST_F(FormTest, TabAndShiftTabEnterTheChoicesAtTheCheckedOne) {
  struct Case {
    const char* Name;
    std::function<void()> Arrange;
    std::vector<const char*> Tabs;
    std::vector<const char*> ShiftTabs;
  };
  // Walks of focused controls, starting from Cancel. When the agreement is rejected, Next is
  // disabled and Install hidden, so Tab goes from the checked choice to the box and then to
  // Cancel. Every walk ends back at Cancel after the wrap.
  const std::vector<const char*> rejected = {"rbReject", "memoLicense", "btnCancel"};
  const std::vector<const char*> rejectedBack = {"memoLicense", "rbReject", "btnCancel"};
  const std::vector<const char*> accepted = {"rbAccept", "memoLicense", "btnNext", "btnCancel"};
  const std::vector<const char*> acceptedBack = {"btnNext", "memoLicense", "rbAccept", "btnCancel"};
  const Case cases[] = {
      {"at start", [] {}, rejected, rejectedBack},
      {"accepted with the mouse", [this] { Click("rbAccept"); }, accepted, acceptedBack},
      {"accepted with the keyboard",
       [this] {
         // Tab from Cancel lands on the checked Reject, and Up moves to Accept and checks it.
         Control("btnCancel")->setFocus();
         Press(Qt::Key_Tab);
         Press(Qt::Key_Up);
       },
       accepted, acceptedBack},
      {"accepted, then rejected",
       [this] {
         Click("rbAccept");
         Click("rbReject");
       },
       rejected, rejectedBack},
      // The unchecked choice holds the focus but is still no tab stop.
      {"pressed on accept and released elsewhere",
       [this] {
         // The release lands 40 pixels above the button, so no click happens and Reject stays
         // checked.
         QWidget* accept = Control("rbAccept");
         QTest::mousePress(accept, Qt::LeftButton, {}, QPoint(8, accept->height() / 2));
         QTest::mouseRelease(accept, Qt::LeftButton, {}, QPoint(8, -40));
         ASSERT_EQ(QApplication::focusWidget(), accept);
       },
       rejected, rejectedBack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh form per case, so one case's choice and focus cannot carry over.
    FForm = std::make_unique<TForm2>();
    Activate();
    c.Arrange();
    for (const auto& [key, walk] :
         {std::pair{Qt::Key_Tab, c.Tabs}, std::pair{Qt::Key_Backtab, c.ShiftTabs}}) {
      Control("btnCancel")->setFocus();
      // Twice round, so that the wrap from "Cancel" back to the page counts too.
      for (int round = 0; round < 2; ++round) {
        for (const char* expected : walk) {
          EXPECT_EQ(Press(key), expected) << KeyName(key) << " round " << round;
        }
      }
    }
  }
}

// The arrow keys move between the choices and check them, through the click handler; Space on
// the checked one changes nothing.
TEST_F(FormTest, KeysOnTheChoicesCheckThemAsAClickDoes) {
  struct Step {
    Qt::Key Key;
    const char* Focused;
    bool Accepted;
  };
  // Tab enters at Reject and Space keeps it. Up and Down move and check, stopping at either end
  // without wrapping. Tab then leaves through the box to the now enabled Next.
  const Step steps[] = {
      {Qt::Key_Tab, "rbReject", false},   {Qt::Key_Space, "rbReject", false},
      {Qt::Key_Up, "rbAccept", true},     {Qt::Key_Space, "rbAccept", true},
      {Qt::Key_Up, "rbAccept", true},     {Qt::Key_Down, "rbReject", false},
      {Qt::Key_Down, "rbReject", false},  {Qt::Key_Up, "rbAccept", true},
      {Qt::Key_Tab, "memoLicense", true}, {Qt::Key_Tab, "btnNext", true},
  };
  Activate();
  Control("btnCancel")->setFocus();
  for (const Step& step : steps) {
    EXPECT_EQ(Press(step.Key), step.Focused) << KeyName(step.Key);
    EXPECT_EQ(Control<QRadioButton>("rbAccept")->isChecked(), step.Accepted) << KeyName(step.Key);
    EXPECT_EQ(Control<QRadioButton>("rbReject")->isChecked(), !step.Accepted) << KeyName(step.Key);
    EXPECT_EQ(Control("btnNext")->isEnabled(), step.Accepted) << KeyName(step.Key);
  }
}

TEST_F(FormTest, NextIsEnabledExactlyWhileTheAgreementIsAccepted) {
  Show();
  Click("rbAccept");
  EXPECT_TRUE(Control("btnNext")->isEnabled());
  Click("rbReject");
  EXPECT_FALSE(Control("btnNext")->isEnabled());
  Click("rbAccept");
  EXPECT_TRUE(Control("btnNext")->isEnabled());
}

TEST_F(FormTest, NextLeavesAnEmptyPageAreaAndAnEnabledInstallInItsPlace) {
  Show();
  Click("rbAccept");
  Click("btnNext");
  EXPECT_FALSE(Shown("pnlLicense"));
  EXPECT_FALSE(Shown("pnlProgress"));
  EXPECT_FALSE(Shown("pnlFinished"));
  EXPECT_FALSE(Shown("btnNext"));
  EXPECT_TRUE(Shown("btnInstall"));
  EXPECT_TRUE(Control("btnInstall")->isEnabled());
  EXPECT_EQ(Control("btnInstall")->geometry(), Control("btnNext")->geometry());
  EXPECT_TRUE(Shown("btnCancel"));
}

TEST_F(FormTest, CancelClosesOutsideAnInstallationAndWritesNothing) {
  // Each state gets a fresh form. The files are listed after showing it but before entering the
  // state, so neither entering it nor Cancel may write a file.
  for (const std::string state : {"Agreement", "Ready", "Finished"}) {
    FForm = std::make_unique<TForm2>();
    Show();
    const auto before = FFolders.Files();
    EnterState(state);
    Click("btnCancel");
    EXPECT_FALSE(FForm->isVisible()) << state;
    EXPECT_EQ(FFolders.Files(), before) << state;
  }
}

TEST_F(FormTest, ClosingIsRefusedWhileAnInstallationRuns) {
  Show();
  EnterState("Ready");
  // With Started set, close() answers false and Cancel only marks the form canceled; once Started
  // is cleared, close succeeds.
  TForm2Access::Started(*FForm) = true;
  EXPECT_FALSE(FForm->close());
  Click("btnCancel");
  EXPECT_TRUE(FForm->isVisible());
  EXPECT_TRUE(TForm2Access::Canceled(*FForm));
  TForm2Access::Started(*FForm) = false;
  EXPECT_TRUE(FForm->close());
  EXPECT_FALSE(FForm->isVisible());
}

TEST_F(FormTest, TheAgreementBoxFontFollowsTheScreenResolution) {
  auto* box = Control<TRichEdit>("memoLicense");
  // The expected heights are the 96 DPI height of -11 scaled by dpi/96 and rounded: 144 gives
  // -16.5, which becomes -17, and 120 gives -13.75, which becomes -14.
  for (const auto& [dpi, height] : {std::pair{144, -17}, std::pair{96, -11}, std::pair{120, -14}}) {
    TWMDpi message;
    message.XDpi = dpi;
    message.YDpi = dpi;
    // Preset to 99 so that the check shows the handler sets Result to 0.
    message.Result = 99;
    FForm->DpiChangedHandler(message);
    EXPECT_EQ(box->FontHeight(), height) << dpi;
    EXPECT_EQ(message.Result, 0);
  }
}

TEST_F(FormTest, OneWheelNotchScrollsOneLineMoreThanTheBoxsOwnStep) {
  Show();
  auto* box = Control<TRichEdit>("memoLicense");
  // A plain TRichEdit with the same font, text and size gives the step one notch scrolls without
  // the form's handling.
  TRichEdit plain;
  plain.setFont(box->font());
  plain.setPlainText(box->toPlainText());
  plain.resize(box->size());
  plain.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
  const auto notch = [](TRichEdit& target, int delta) {
    const QPointF at(20, 20);
    // An angle delta of -120 is one notch downward and 120 one notch upward, sent to the viewport
    // where wheel events arrive.
    QWheelEvent event(at, target.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target.viewport(), &event);
    return target.verticalScrollBar()->value();
  };
  const int ownStep = notch(plain, -120);
  // Zero would mean the text does not overflow, and then the comparison below would prove nothing.
  ASSERT_GT(ownStep, 0);
  const int line = box->verticalScrollBar()->singleStep();
  // One notch down scrolls the plain step plus one line; one notch up from there returns to the
  // top.
  EXPECT_EQ(notch(*box, -120), ownStep + line);
  EXPECT_EQ(notch(*box, 120), 0);
}

TEST_F(FormTest, AnAgreementThatCannotBeShownIsReportedAndTheInstallFolderIsStillFixed) {
  struct Case {
    const char* Name;
    std::function<void(TResourcePatch&)> Arrange;
    String Message;
  };
  const Case cases[] = {
      {"missing", [](TResourcePatch& patch) { patch.Remove(u"LICENSE"); },
       u"Resource LICENSE not found"},
      {"not UTF-8 after a UTF-8 mark",
       [](TResourcePatch& patch) {
         // The three-byte UTF-8 mark, followed by bytes that do not form valid UTF-8.
         patch.Put(u"LICENSE", {0xEF, 0xBB, 0xBF, 'a', 0xC0, 0xAF});
       },
       u"Failed to Load Stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The previous form is gone before the messages are cleared and the patch is made, so only the
    // new form's construction can record the one message checked.
    FForm.reset();
    RecordedMessages().clear();
    TResourcePatch patch;
    c.Arrange(patch);
    FForm = std::make_unique<TForm2>();
    ASSERT_EQ(RecordedMessages().size(), 1u);
    EXPECT_EQ(RecordedMessages()[0].Text, c.Message);
    // Nothing of the agreement is shown, and the install folder is fixed just as on a normal
    // start.
    EXPECT_TRUE(Control<TRichEdit>("memoLicense")->toPlainText().isEmpty());
    EXPECT_EQ(TForm2Access::InstallFolder(*FForm),
              FFolders.Path("user/pictavo3/Presets/IconSets/"));
  }
}

}  // namespace
