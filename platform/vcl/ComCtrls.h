#pragma once
// The read-only rich-text box of the forms.
#include <QTextEdit>
#include <cstdint>
#include <functional>

#include "platform/rtl/Streams.h"

// The window messages a control takes through Perform.
inline constexpr unsigned WM_VSCROLL = 0x0115;
inline constexpr uintptr_t SB_LINEUP = 0;
inline constexpr uintptr_t SB_LINEDOWN = 1;

class TRichEdit : public QTextEdit {
  Q_OBJECT

 public:
  explicit TRichEdit(QWidget* parent = nullptr);

  // Called once for every 120 units of wheel rotation the box has gathered: down for rotation
  // towards the user, up for rotation away. A handler that leaves handled false lets the box
  // scroll by its own wheel step afterwards.
  std::function<void(bool& handled)> OnMouseWheelDown;
  std::function<void(bool& handled)> OnMouseWheelUp;

  // Hands a window message to the box's own handling: WM_VSCROLL with SB_LINEUP or SB_LINEDOWN
  // scrolls by one line. The result is 0.
  intptr_t Perform(unsigned message, uintptr_t wParam, intptr_t lParam);

  // Replaces the text with the whole stream, read from its start. The encoding comes from the
  // byte-order mark (UTF-16 little- or big-endian, UTF-8), else the system ANSI code page.
  // Raises "Failed to Load Stream" for text that does not decode.
  void LoadFromStream(TStream& stream);

  // The font's height in the forms' sense at dpi pixels per inch (see FontOfHeight).
  int FontHeight() const noexcept { return FFontHeight; }
  void SetFontHeight(int height, int dpi);

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  int FFontHeight = 0;
  int FWheelAccumulator = 0;
};
