/*
 * Shows a zlib-compressed SVG picture. LoadCompressed inflates the bytes, loads them into the
 * renderer and repaints; paintEvent scales the picture to the whole widget and draws nothing until
 * a load succeeds.
 */
#include "platform/vcl/SvgImage.h"

#include <zlib.h>

#include <QPainter>

#include "platform/rtl/Exceptions.h"

TSVG2Image::TSVG2Image(QWidget* parent) : QWidget(parent) {}

void TSVG2Image::LoadCompressed(std::span<const uint8_t> zlibStream) {
  if (!FRenderer.load(Inflate(zlibStream))) {
    throw EReadError(u"The image is no SVG document");
  }
  update();
}

void TSVG2Image::paintEvent(QPaintEvent*) {
  if (FRenderer.isValid()) {
    QPainter painter(this);
    FRenderer.render(&painter, QRectF(rect()));
  }
}

QByteArray Inflate(std::span<const uint8_t> zlibStream) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    throw EReadError(u"The image data cannot be inflated");
  }
  QByteArray out;
  char chunk[16384];
  z.next_in = const_cast<Bytef*>(zlibStream.data());
  z.avail_in = static_cast<uInt>(zlibStream.size());
  int status = Z_OK;
  // Each pass gives up to 16384 bytes. The loop stops at the stream's end or at any other status,
  // such as input running out first.
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, static_cast<qsizetype>(sizeof chunk - z.avail_out));
  }
  inflateEnd(&z);
  // Anything short of a complete stream raises, so a truncated picture is never loaded.
  if (status != Z_STREAM_END) {
    throw EReadError(u"The image data is damaged");
  }
  return out;
}
