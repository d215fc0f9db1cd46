#pragma once
// The standard controls that need more than their Qt widget gives.
#include <QRadioButton>

class QFocusEvent;

// A radio button of a group of them, of which only the checked one is a tab stop: Tab enters
// the group at its checked button, and the arrow keys move within the group. Qt would make the
// button that last had the focus the tab stop instead, checked or not.
class TRadioButton : public QRadioButton {
  Q_OBJECT

 public:
  explicit TRadioButton(QWidget* parent = nullptr);

 protected:
  void focusInEvent(QFocusEvent* event) override;

 private:
  void UpdateTabStop();
};
