#include "platform/vcl/StdCtrls.h"

#include <QList>

TRadioButton::TRadioButton(QWidget* parent) : QRadioButton(parent) {
  UpdateTabStop();
  connect(this, &QAbstractButton::toggled, this, [this] { UpdateTabStop(); });
}

void TRadioButton::focusInEvent(QFocusEvent* event) {
  // Qt has just made this button the group's tab stop; the checked one takes it back.
  QRadioButton::focusInEvent(event);
  const QList<TRadioButton*> group =
      parentWidget() != nullptr
          ? parentWidget()->findChildren<TRadioButton*>(Qt::FindDirectChildrenOnly)
          : QList<TRadioButton*>{this};
  for (TRadioButton* button : group) {
    button->UpdateTabStop();
  }
}

void TRadioButton::UpdateTabStop() {
  setFocusPolicy(isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}
