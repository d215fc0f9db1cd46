#include "platform/vcl/Fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QPaintDevice>
#include <cstdlib>

namespace {

// Where Debian's fonts-wine puts its Tahoma; the system's font configuration does not list it.
constexpr const char* kWineTahoma[] = {"/usr/share/wine/fonts/tahoma.ttf",
                                       "/usr/share/wine/fonts/tahomabd.ttf"};

QString FindTahoma() {
  const QString tahoma = QStringLiteral("Tahoma");
  if (QFontDatabase::hasFamily(tahoma)) {
    return tahoma;
  }
  bool loaded = false;
  for (const char* path : kWineTahoma) {
    if (QFile::exists(QString::fromUtf8(path)) &&
        QFontDatabase::addApplicationFont(QString::fromUtf8(path)) >= 0) {
      loaded = true;
    }
  }
  if (loaded && QFontDatabase::hasFamily(tahoma)) {
    return tahoma;
  }
  return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

}  // namespace

QString TahomaFamily() {
  static const QString family = FindTahoma();
  return family;
}

QFont FontOfHeight(const QString& family, int height, int dpi, const QPaintDevice& device) {
  QFont font(family);
  font.setStyleHint(QFont::SansSerif);
  // Pixels at dpi, then Qt's logical pixels (96 per inch before its own scaling), then points
  // at the device's logical resolution.
  const double logicalPixels = std::abs(height) * 96.0 / dpi;
  font.setPointSizeF(logicalPixels * 72.0 / device.logicalDpiY());
  return font;
}
