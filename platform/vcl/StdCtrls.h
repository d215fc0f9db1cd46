#pragma once
// The standard controls that need more than their Qt widget gives.
#include <QList>
#include <QRadioButton>

class QFocusEvent;

// A radio button of a group of them, of which only the checked one is a tab stop: Tab enters
// the group at its checked button, and the arrow keys move within the group. Qt would make the
// button that last had the focus the tab stop instead, checked or not. A button given no focus
// policy keeps it, checked or not.
class TRadioButton : public QRadioButton {
  Q_OBJECT

 public:
  explicit TRadioButton(QWidget* parent = nullptr);

 protected:
  void checkStateSet() override;
  void nextCheckState() override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  // The buttons whose tab stops Qt moves when one of them takes the focus.
  QList<TRadioButton*> Group();
  // The policy for the checked state, from the policy the button had.
  void UpdateTabStop(Qt::FocusPolicy had);
};
