/*
 * Checks that a form moved between two screens of different resolution calls its DPI handler once
 * for each move, with the new resolution. It needs the two-screen offscreen setup and skips
 * otherwise.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QtTest/QTest>
#include <vector>

#include "platform/vcl/Forms.h"
#include "tests/vcl/QtTestApplication.h"

namespace {

using TwoScreensTest = GuiTest;

// Runs as the ctest entry vcl_two_screens, whose offscreen platform has a screen of 96 and one
// of 144 pixels per inch side by side.
TEST_F(TwoScreensTest, MovingToAScreenOfAnotherResolutionCallsTheDpiHandler) {
  const auto screens = QGuiApplication::screens();
  if (screens.size() < 2) {
    GTEST_SKIP() << "needs the two-screen configuration of the ctest entry vcl_two_screens";
  }
  TForm form;
  form.resize(200, 100);
  std::vector<int> seen;
  form.OnDpiChanged = [&](TWMDpi& message) {
    EXPECT_EQ(message.XDpi, message.YDpi);
    seen.push_back(message.XDpi);
  };
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const int first = form.CurrentPPI();
  QScreen* home = form.screen();
  QScreen* other = screens[0] == home ? screens[1] : screens[0];
  // The form may start on either screen; the other resolution is whichever of 96 and 144 the first
  // one is not.
  const int second = first == 96 ? 144 : 96;

  form.move(other->geometry().topLeft() + QPoint(50, 50));
  QCoreApplication::processEvents();
  // Exactly one call, with equal horizontal and vertical dpi, follows the first move.
  EXPECT_EQ(seen, std::vector<int>{second});
  EXPECT_EQ(form.CurrentPPI(), second);

  form.move(home->geometry().topLeft() + QPoint(50, 50));
  QCoreApplication::processEvents();
  EXPECT_EQ(seen, (std::vector<int>{second, first}));
  form.close();
}

}  // namespace
