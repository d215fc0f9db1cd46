#include <gtest/gtest.h>

#include <QScreen>
#include <QtTest/QTest>

#include "app/FormMain.h"
#include "tests/app/TestFolders.h"
#include "tests/vcl/QtTestApplication.h"

namespace {

using FormScreenshot = GuiTest;

// Renders the form as the screen shows it into the build folder, named after the screen's
// resolution, for a person to look at; checks that the banner is drawn across the top.
TEST_F(FormScreenshot, RendersTheAgreementPage) {
  TTestFolders folders;
  auto form = std::make_unique<TForm2>();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  const QImage image = form->grab().toImage();
  const int ppi = ScreenPPI(*form);
  EXPECT_EQ(image.size(), QSize(484, 401) * image.devicePixelRatio());
  EXPECT_EQ(image.pixelColor(2, 2), QColor(0xF8, 0xF5, 0xEE));
  const QString file = QStringLiteral(HALCYON_SCREENSHOT_DIR "/wizard-%1dpi.png").arg(ppi);
  EXPECT_TRUE(image.save(file));
}

}  // namespace
