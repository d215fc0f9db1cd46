/*
 * Backs the forms' read-only text box with a QTextEdit. LoadFromStream reads a whole stream, picks
 * its encoding from the byte-order mark, turns every line break into LF and shows the text.
 * wheelEvent turns gathered wheel rotation into calls of OnMouseWheelDown and OnMouseWheelUp.
 * Perform maps two scroll messages onto the vertical scroll bar.
 */
#include "platform/vcl/ComCtrls.h"

#include <QScrollBar>
#include <QWheelEvent>

#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"
#include "platform/vcl/Fonts.h"

namespace {

// One notch of a common mouse wheel, in Qt's angleDelta units.
constexpr int kWheelDelta = 120;

String DecodeUtf16(const TBytes& bytes, bool bigEndian) {
  String text;
  text.reserve(bytes.size() / 2);
  // Starting at 2 skips the byte-order mark; a trailing odd byte is dropped, so 5 bytes give 1
  // character.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const unsigned high = bytes[bigEndian ? i : i + 1];
    const unsigned low = bytes[bigEndian ? i + 1 : i];
    text.push_back(static_cast<char16_t>(high << 8 | low));
  }
  return text;
}

String Decode(const TBytes& bytes) {
  // Only the mark decides: without one, even UTF-16 text is read as ANSI.
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    return DecodeUtf16(bytes, false);
  }
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    return DecodeUtf16(bytes, true);
  }
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    // The three mark bytes are left out of the text.
    return TEncoding::UTF8().GetString(bytes.data() + 3, bytes.size() - 3);
  }
  return TEncoding::ANSI().GetString(bytes);
}

// The box keeps paragraphs apart with LF alone.
String WithLfLineEnds(const String& text) {
  String out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A CR LF pair and a lone CR each become one LF: "a\r\nb\rc" gives "a\nb\nc".
    if (text[i] == u'\r') {
      out.push_back(u'\n');
      if (i + 1 < text.size() && text[i + 1] == u'\n') {
        ++i;
      }
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

TRichEdit::TRichEdit(QWidget* parent) : QTextEdit(parent) {
  setReadOnly(true);
  setAcceptRichText(false);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Any other message or wParam does nothing and still returns 0.
intptr_t TRichEdit::Perform(unsigned message, uintptr_t wParam, intptr_t) {
  if (message == WM_VSCROLL && wParam == SB_LINEDOWN) {
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  } else if (message == WM_VSCROLL && wParam == SB_LINEUP) {
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  }
  return 0;
}

void TRichEdit::LoadFromStream(TStream& stream) {
  // The stream is read from its start, whatever its position was.
  stream.SetPosition(0);
  TBytes bytes(static_cast<size_t>(stream.Size()));
  stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  String text;
  try {
    text = WithLfLineEnds(Decode(bytes));
  } catch (const EEncodingError&) {
    // Only decoding failures are turned into this message; a failed read propagates as it is.
    throw Exception(u"Failed to Load Stream");
  }
  setPlainText(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

void TRichEdit::SetFontHeight(int height, int dpi) {
  FFontHeight = height;
  setFont(FontOfHeight(font().family(), height, dpi, *this));
}

void TRichEdit::wheelEvent(QWheelEvent* event) {
  bool handled = false;
  FWheelAccumulator += event->angleDelta().y();
  // The remainder below 120 is kept for the next event: two events of 60 give one call, and -240
  // gives two down calls. The same handled flag goes to every call, so one handler setting it
  // keeps the box from scrolling by itself.
  while (FWheelAccumulator >= kWheelDelta || FWheelAccumulator <= -kWheelDelta) {
    const bool down = FWheelAccumulator < 0;
    FWheelAccumulator += down ? kWheelDelta : -kWheelDelta;
    const auto& handler = down ? OnMouseWheelDown : OnMouseWheelUp;
    if (handler) {
      handler(handled);
    }
  }
  if (handled) {
    event->accept();
    return;
  }
  QTextEdit::wheelEvent(event);
}
