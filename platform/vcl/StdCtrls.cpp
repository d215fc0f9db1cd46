#include "platform/vcl/StdCtrls.h"

#include <QButtonGroup>
#include <vector>

TRadioButton::TRadioButton(QWidget* parent) : QRadioButton(parent) {
  UpdateTabStop(focusPolicy());
}

// Every change of the checked state comes through one of these two, whether signals are blocked
// or not: setChecked through checkStateSet, a click, a key or an exclusive group through
// nextCheckState.
void TRadioButton::checkStateSet() {
  QRadioButton::checkStateSet();
  UpdateTabStop(focusPolicy());
}

void TRadioButton::nextCheckState() {
  QRadioButton::nextCheckState();
  UpdateTabStop(focusPolicy());
}

void TRadioButton::focusInEvent(QFocusEvent* event) {
  // Qt has just made this button the group's tab stop, even where it takes no focus; each
  // button takes back the policy its checked state gives it.
  const QList<TRadioButton*> group = Group();
  std::vector<Qt::FocusPolicy> had;
  for (const TRadioButton* button : group) {
    had.push_back(button->focusPolicy());
  }
  QRadioButton::focusInEvent(event);
  for (qsizetype i = 0; i < group.size(); ++i) {
    group[i]->UpdateTabStop(had[static_cast<size_t>(i)]);
  }
}

QList<TRadioButton*> TRadioButton::Group() {
  QList<TRadioButton*> buttons;
  if (group() != nullptr) {
    for (QAbstractButton* button : group()->buttons()) {
      if (auto* radio = qobject_cast<TRadioButton*>(button)) {
        buttons.push_back(radio);
      }
    }
    return buttons;
  }
  // Without a group Qt takes the buttons anywhere below the parent, those on inner panels too.
  return parentWidget() != nullptr ? parentWidget()->findChildren<TRadioButton*>()
                                   : QList<TRadioButton*>{this};
}

void TRadioButton::UpdateTabStop(Qt::FocusPolicy had) {
  if (had == Qt::NoFocus) {
    setFocusPolicy(Qt::NoFocus);
    return;
  }
  setFocusPolicy(isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}
