#pragma once
// Simple graphic controls.
#include <QWidget>

// A lowered line along the control's top edge, the separator between a form's pages and its
// buttons.
class TBevel : public QWidget {
  Q_OBJECT

 public:
  explicit TBevel(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
