#pragma once
// A graphic control that draws an SVG document over its whole area, through the document's own
// view box.
#include <QByteArray>
#include <QSvgRenderer>
#include <QWidget>
#include <cstdint>
#include <span>

class TSVG2Image : public QWidget {
  Q_OBJECT

 public:
  explicit TSVG2Image(QWidget* parent = nullptr);

  // The document as it is stored with a form: a zlib stream of the SVG text. Raises EReadError
  // when the stream does not inflate or the text is no SVG document.
  void LoadCompressed(std::span<const uint8_t> zlibStream);

  const QSvgRenderer& Renderer() const noexcept { return FRenderer; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSvgRenderer FRenderer;
};

// The bytes a zlib stream holds; raises EReadError when it is damaged or incomplete.
QByteArray Inflate(std::span<const uint8_t> zlibStream);
