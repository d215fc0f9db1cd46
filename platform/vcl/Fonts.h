#pragma once
// Fonts as the forms give them: a face name and a height in the platform's sense.
#include <QFont>
#include <QString>

class QPaintDevice;

// The face the forms call "Tahoma": a metric-compatible Tahoma where one is installed (the
// system's fonts, or Wine's), else the default sans-serif face.
QString TahomaFamily();

// A font whose characters are -height pixels tall (height is negative, as the forms give it) on a
// screen of dpi pixels per inch. Qt scales what it draws to the screen by itself, so the size is
// handed to it in the device's own logical units.
QFont FontOfHeight(const QString& family, int height, int dpi, const QPaintDevice& device);
