/*
 * Tests the rich edit box, the radio buttons, the font helpers, zlib inflation and the compressed
 * SVG image, each under the GUI test base, which must find no top-level widget left afterwards.
 * The loading tests feed bytes through a stream into a new box and compare its plain text. The
 * scrolling tests show a 300-line box and drive it with wheel events or Perform messages. The
 * radio-button tests build a window of two choices and a push button, change the checked state in
 * many ways, with and without blocked signals, and find the tab stop by pressing Tab from the
 * button.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <QApplication>
#include <QButtonGroup>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Fonts.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/SvgImage.h"
#include "tests/vcl/QtTestApplication.h"

namespace {

using ControlsTest = GuiTest;

// Copies the string byte for byte, so a string built with an explicit length keeps its zero bytes.
TBytes Bytes(const std::string& text) {
  return TBytes(text.begin(), text.end());
}

// Loads the bytes into a new box through a stream and returns what the box then holds;
// LoadFromStream raises Exception when it cannot decode them.
QString Loaded(const std::string& bytes) {
  TRichEdit box;
  TBytesStream stream(Bytes(bytes));
  box.LoadFromStream(stream);
  return box.toPlainText();
}

TEST_F(ControlsTest, TheBoxPicksTheEncodingByItsByteOrderMark) {
  // Without a mark, byte 0xE9 comes out as é, and both CR LF and a lone CR become one line break.
  EXPECT_EQ(Loaded("caf\xE9\r\nline\rend"), QString::fromUtf8("café\nline\nend"));
  // After the UTF-8 mark, the two bytes C3 A9 make one é.
  EXPECT_EQ(Loaded("\xEF\xBB\xBF"
                   "caf\xC3\xA9"),
            QString::fromUtf8("café"));
  // The FF FE mark reads the rest as UTF-16 little-endian, two bytes to a character; the length 6
  // keeps the zero bytes at which a C string would end.
  EXPECT_EQ(Loaded(std::string("\xFF\xFE"
                               "c\0\xE9\0",
                               6)),
            QString::fromUtf8("cé"));
  // FE FF reads big-endian, with the high byte first in each pair.
  EXPECT_EQ(Loaded(std::string("\xFE\xFF\0c\0\xE9", 6)), QString::fromUtf8("cé"));
}

TEST_F(ControlsTest, TextThatDoesNotDecodeFailsToLoad) {
  try {
    // The UTF-8 mark promises UTF-8, and a lone 0xFF byte never occurs in UTF-8, so decoding
    // fails.
    Loaded("\xEF\xBB\xBF\xFF");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Failed to Load Stream");
  }
}

// A box with enough lines to scroll, shown so that it has its real size.
struct TScrollingBox {
  // Three hundred lines are far more than a 300 by 200 box can show, so the vertical bar has range
  // to scroll down.
  TScrollingBox() {
    QString text;
    for (int i = 0; i < 300; ++i) {
      text += QStringLiteral("line %1\n").arg(i);
    }
    Box.setPlainText(text);
    Box.resize(300, 200);
    Box.show();
    // Waiting for the window to be exposed gives the viewport its real size and the bar its range
    // before any event is sent.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&Box));
  }
  // Sends one wheel event to the viewport at (50, 50) with delta as the vertical angle; a negative
  // delta turns the wheel toward the user, which scrolls down.
  void Wheel(int delta) {
    const QPointF at(50, 50);
    QWheelEvent event(at, Box.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Box.viewport(), &event);
  }
  int Value() const { return Box.verticalScrollBar()->value(); }
  TRichEdit Box;
};

TEST_F(ControlsTest, WheelHandlersRunOncePer120UnitsThenTheBoxScrollsByItself) {
  TScrollingBox plain;
  // One notch scrolls a box that has no handlers, so the unchanged value of the handled box at the
  // end shows that its handler stopped the scroll.
  plain.Wheel(-120);
  const int ownStep = plain.Value();
  ASSERT_GT(ownStep, 0);

  TScrollingBox box;
  int downs = 0;
  int ups = 0;
  box.Box.OnMouseWheelDown = [&](bool&) { ++downs; };
  box.Box.OnMouseWheelUp = [&](bool&) { ++ups; };
  // Deltas add up: -60 and -60 make one full 120 step and one call of the down handler; -240 then
  // adds two more, 3 in all.
  box.Wheel(-60);
  EXPECT_EQ(downs, 0);
  box.Wheel(-60);
  EXPECT_EQ(downs, 1);
  box.Wheel(-240);
  EXPECT_EQ(downs, 3);
  box.Wheel(120);
  EXPECT_EQ(ups, 1);

  TScrollingBox handled;
  // Setting the handled flag keeps the box from scrolling by itself.
  handled.Box.OnMouseWheelDown = [](bool& h) { h = true; };
  handled.Wheel(-120);
  EXPECT_EQ(handled.Value(), 0);
}

TEST_F(ControlsTest, PerformScrollsByOneLine) {
  TScrollingBox box;
  const int line = box.Box.verticalScrollBar()->singleStep();
  // SB_LINEDOWN moves the bar by one single step and Perform answers 0; SB_LINEUP brings the bar
  // back to the top.
  EXPECT_EQ(box.Box.Perform(WM_VSCROLL, SB_LINEDOWN, 0), 0);
  EXPECT_EQ(box.Value(), line);
  box.Box.Perform(WM_VSCROLL, SB_LINEUP, 0);
  EXPECT_EQ(box.Value(), 0);
}

TEST_F(ControlsTest, FontHeightsComeOutInDevicePixelsUnderQtsScaling) {
  TRichEdit box;
  for (const int dpi : {96, 120, 144, 192}) {
    // The height -11 at 96 dpi is scaled by dpi / 96 and truncated toward zero: 96 gives -11, 120
    // gives -13, 144 gives -16 and 192 gives -22.
    const int height = -11 * dpi / 96;
    box.SetFontHeight(height, dpi);
    EXPECT_EQ(box.FontHeight(), height);
    // Qt draws at dpi / 96 device pixels per logical pixel.
    const double devicePixels = box.font().pointSizeF() * box.logicalDpiY() / 72.0 * dpi / 96.0;
    // Points times the logical dpi over 72 give logical pixels, and the scale turns them into
    // device pixels, which must equal the size of the negative height.
    EXPECT_NEAR(devicePixels, -height, 1e-6) << dpi;
  }
}

TEST_F(ControlsTest, TahomaIsUsedWhereOneIsInstalled) {
  const QString family = TahomaFamily();
  // A family is always found; Tahoma is required only where the tahoma.ttf file at that path
  // exists.
  EXPECT_FALSE(family.isEmpty());
  if (QFile::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"))) {
    EXPECT_EQ(family, QStringLiteral("Tahoma"));
  }
}

// Names a control and puts it at the left of its parent, top pixels down.
void Place(QWidget& control, const char* name, int top) {
  control.setObjectName(QLatin1String(name));
  control.setGeometry(0, top, 100, 20);
}

// Two choices above a button, shown in an active window.
struct TChoices {
  // The controls are children of Window and are declared after it, so they are destroyed before
  // it; checking Second makes it the starting tab stop.
  TChoices() : First(&Window), Second(&Window), Button(&Window) {
    Place(First, "First", 0);
    Place(Second, "Second", 30);
    Place(Button, "Button", 60);
    Second.setChecked(true);
    Window.show();
    Window.activateWindow();
    // Keyboard focus and Tab need an active window, so this waits for activation, not just for
    // exposure.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Window));
  }
  // The name of the control that Tab from the button focuses.
  std::string TabFromButton() {
    // Focusing the button first makes each Tab start from the same place; an empty name means that
    // no widget had the focus.
    Button.setFocus();
    QTest::keyClick(&Button, Qt::Key_Tab);
    const QWidget* focused = QApplication::focusWidget();
    return focused != nullptr ? focused->objectName().toStdString() : std::string();
  }
  QWidget Window;
  TRadioButton First;
  TRadioButton Second;
  QPushButton Button;
};

TEST_F(ControlsTest, OnlyTheCheckedRadioButtonIsATabStop) {
  TChoices choices;
  EXPECT_EQ(choices.TabFromButton(), "Second");
  choices.First.setChecked(true);
  EXPECT_EQ(choices.TabFromButton(), "First");
  // Focus on the unchecked one moves no tab stop.
  choices.Second.setFocus();
  EXPECT_EQ(choices.TabFromButton(), "First");
  // Only the checked button keeps Tab in its focus policy.
  EXPECT_TRUE(choices.First.focusPolicy() & Qt::TabFocus);
  EXPECT_FALSE(choices.Second.focusPolicy() & Qt::TabFocus);
}

// The choices' tab stops and checked states agree.
void ExpectTabStopOn(TChoices& choices, const char* checked) {
  // For each button, being checked and taking Tab must agree, and Tab from the button must land on
  // the checked one.
  for (const TRadioButton* button : {&choices.First, &choices.Second}) {
    const bool isChecked = button->objectName() == QLatin1String(checked);
    EXPECT_EQ(button->isChecked(), isChecked) << button->objectName().toStdString();
    EXPECT_EQ((button->focusPolicy() & Qt::TabFocus) != 0, isChecked)
        << button->objectName().toStdString();
  }
  EXPECT_EQ(choices.TabFromButton(), checked);
}

TEST_F(ControlsTest, TheTabStopFollowsTheCheckedStateHoweverItChanges) {
  struct TCase {
    const char* Name;
    std::function<void(TChoices&)> Change;
    const char* Checked;
  };
  // Blocks the signals of every listed object while change runs; the blockers live in the vector
  // and unblock when the lambda returns.
  const auto blocked = [](std::initializer_list<QObject*> objects, const auto& change) {
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QObject* object : objects) {
      blockers.push_back(std::make_unique<QSignalBlocker>(object));
    }
    change();
  };
  const TCase cases[] = {
      {"checked from code with the signals of both blocked",
       [&](TChoices& c) {
         blocked({&c.First, &c.Second}, [&] { c.First.setChecked(true); });
       },
       "First"},
      {"checked from code with its own signals blocked",
       [&](TChoices& c) { blocked({&c.First}, [&] { c.First.setChecked(true); }); }, "First"},
      {"checked from code with the other's signals blocked",
       [&](TChoices& c) { blocked({&c.Second}, [&] { c.First.setChecked(true); }); }, "First"},
      {"checked there and back with the signals blocked",
       [&](TChoices& c) {
         blocked({&c.First, &c.Second}, [&] {
           c.First.setChecked(true);
           c.Second.setChecked(true);
         });
       },
       "Second"},
      {"checked there and back after its focus was taken and given back",
       [](TChoices& c) {
         // Taking First's focus away and giving it back must not leave it as a tab stop once
         // Second is checked again.
         c.First.setFocusPolicy(Qt::NoFocus);
         c.First.setFocusPolicy(Qt::StrongFocus);
         c.First.setChecked(true);
         c.Second.setChecked(true);
       },
       "Second"},
      {"clicked from code", [](TChoices& c) { c.First.click(); }, "First"},
      {"toggled from code", [](TChoices& c) { c.First.toggle(); }, "First"},
      {"clicked with the mouse",
       [](TChoices& c) { QTest::mouseClick(&c.First, Qt::LeftButton, {}, QPoint(8, 10)); },
       "First"},
      {"moved to with an arrow key",
       [](TChoices& c) {
         c.Second.setFocus();
         QTest::keyClick(&c.Second, Qt::Key_Up);
       },
       "First"},
      {"checked in an exclusive group with the signals blocked",
       [&](TChoices& c) {
         // The exclusive group lives only inside this lambda and is blocked together with both
         // buttons.
         QButtonGroup group;
         group.addButton(&c.First);
         group.addButton(&c.Second);
         blocked({&c.First, &c.Second, &group}, [&] { c.First.setChecked(true); });
       },
       "First"},
  };
  // Each case starts from a new window in which Second is checked.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TChoices choices;
    c.Change(choices);
    ExpectTabStopOn(choices, c.Checked);
  }
}

TEST_F(ControlsTest, AButtonThatTakesNoFocusKeepsTakingNone) {
  struct TCase {
    const char* Name;
    std::function<void(TChoices&)> Change;
    const char* Checked;
  };
  // First takes no focus in every case.
  const TCase cases[] = {
      {"checked from code", [](TChoices& c) { c.First.setChecked(true); }, "First"},
      {"checked there and back",
       [](TChoices& c) {
         c.First.setChecked(true);
         c.Second.setChecked(true);
       },
       "Second"},
      {"while the other takes the focus",
       [](TChoices& c) {
         c.Button.setFocus();
         c.Second.setFocus();
       },
       "Second"},
      {"given the focus from code", [](TChoices& c) { c.First.setFocus(); }, "Second"},
      {"clicked with the mouse",
       [](TChoices& c) { QTest::mouseClick(&c.First, Qt::LeftButton, {}, QPoint(8, 10)); },
       "First"},
      // Qt moves between auto-exclusive buttons whatever their policy, and checks the one it
      // moves to; that one still takes no focus from Tab.
      {"reached with an arrow key from the other",
       [](TChoices& c) {
         c.Second.setFocus();
         QTest::keyClick(&c.Second, Qt::Key_Up);
       },
       "First"},
  };
  // Each case runs twice: once on a new window, and once after First and then Second were checked,
  // so that the policy is set after the tab stop has already moved there and back.
  for (const bool setFirst : {true, false}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) +
                   (setFirst ? ", no focus set first" : ", set after a toggle"));
      TChoices choices;
      if (!setFirst) {
        choices.First.setChecked(true);
        choices.Second.setChecked(true);
      }
      // From here on First must stay at NoFocus, whatever the change does.
      choices.First.setFocusPolicy(Qt::NoFocus);
      c.Change(choices);
      EXPECT_EQ(choices.First.focusPolicy(), Qt::NoFocus);
      EXPECT_EQ(choices.Second.isChecked(), std::string(c.Checked) == "Second");
      EXPECT_EQ((choices.Second.focusPolicy() & Qt::TabFocus) != 0, choices.Second.isChecked());
      // While First is checked it takes no Tab, so Tab from the button finds no other stop and
      // stays on the button.
      EXPECT_EQ(choices.TabFromButton(), choices.Second.isChecked() ? "Second" : "Button");
    }
  }
}

// Two more choices on a panel of the choices' window, after the button in the focus chain.
struct TInnerChoices {
  // The panel is made after the outer controls, so it follows the button in the focus chain;
  // Fourth starts checked.
  explicit TInnerChoices(TChoices& outer) : Panel(&outer.Window), Third(&Panel), Fourth(&Panel) {
    Panel.setGeometry(0, 90, 100, 50);
    Place(Third, "Third", 0);
    Place(Fourth, "Fourth", 30);
    Fourth.setChecked(true);
    // The window was shown before the panel was added, so the panel has to be shown on its own.
    Panel.show();
  }
  QWidget Panel;
  TRadioButton Third;
  TRadioButton Fourth;
};

// The choices on the panel are a group of their own: however a button of the outer group takes
// the focus, Tab from the button still enters the panel's group at its checked button.
TEST_F(ControlsTest, AnInnerGroupKeepsItsTabStopWhileAnOuterButtonTakesTheFocus) {
  struct TCase {
    const char* Name;
    std::function<void(TChoices&)> Focus;
  };
  const TCase cases[] = {
      {"the checked one given the focus", [](TChoices& c) { c.Second.setFocus(); }},
      {"the unchecked one given the focus", [](TChoices& c) { c.First.setFocus(); }},
      {"clicked with the mouse",
       [](TChoices& c) { QTest::mouseClick(&c.First, Qt::LeftButton, {}, QPoint(8, 10)); }},
      {"moved to with an arrow key",
       [](TChoices& c) {
         c.Second.setFocus();
         QTest::keyClick(&c.Second, Qt::Key_Up);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TChoices choices;
    // Fourth must stay the panel's only tab stop, however the focus moves in the outer group.
    const TInnerChoices inner(choices);
    c.Focus(choices);
    EXPECT_TRUE(inner.Fourth.focusPolicy() & Qt::TabFocus);
    EXPECT_FALSE(inner.Third.focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(choices.TabFromButton(), "Fourth");
  }
}

TEST(InflateTest, RestoresAZlibStreamAndRejectsDamage) {
  const std::string text(20000, 's');
  // compressBound gives room for any input; compress2 then sets size to the bytes it wrote, and
  // the buffer is cut to that.
  uLongf size = compressBound(text.size());
  TBytes packed(size);
  ASSERT_EQ(
      compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(), 9),
      Z_OK);
  packed.resize(size);
  EXPECT_EQ(Inflate(packed), QByteArray::fromStdString(text));
  // Dropping the last 5 bytes cuts the end off the stream, and flipping every bit of the first
  // byte spoils its header; both must raise EReadError.
  TBytes truncated(packed.begin(), packed.end() - 5);
  EXPECT_THROW(Inflate(truncated), EReadError);
  TBytes damaged = packed;
  damaged[0] ^= 0xFF;
  EXPECT_THROW(Inflate(damaged), EReadError);
}

TEST_F(ControlsTest, TheImageDrawsItsDocumentThroughItsOwnViewBox) {
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='10' viewBox='0 0 4 1'>"
      "<rect x='0' y='0' width='2' height='1' fill='#ff0000'/>"
      "<rect x='2' y='0' width='2' height='1' fill='#0000ff'/></svg>";
  uLongf size = compressBound(svg.size());
  TBytes packed(size);
  ASSERT_EQ(compress(packed.data(), &size, reinterpret_cast<const Bytef*>(svg.data()), svg.size()),
            Z_OK);
  packed.resize(size);
  TSVG2Image image;
  image.resize(400, 100);
  image.LoadCompressed(packed);
  // The renderer reports the document's own view box, not the widget's size.
  EXPECT_EQ(image.Renderer().viewBoxF(), QRectF(0, 0, 4, 1));
  const QImage drawn = image.grab().toImage();
  // At 400 by 100 pixels, the 4 by 1 view box makes each unit 100 pixels, so x = 100 lies in the
  // red half and x = 300 in the blue one.
  EXPECT_EQ(drawn.pixelColor(100, 50), QColor(255, 0, 0));
  EXPECT_EQ(drawn.pixelColor(300, 50), QColor(0, 0, 255));
  // Bytes that are not a zlib stream are refused with EReadError as well.
  EXPECT_THROW(image.LoadCompressed(Bytes("not a zlib stream")), EReadError);
}

}  // namespace
