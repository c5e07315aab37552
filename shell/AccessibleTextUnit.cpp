#include "shell/AccessibleTextUnit.h"

#include <QAbstractButton>
#include <QLabel>

namespace km {

void SetAccessibleText(QAbstractButton* aButton, const QString& aText) {
  aButton->setText(aText);
  aButton->setAccessibleName(aText);
}

void SetAccessibleHint(QWidget* aControl, const QString& aHint) {
  aControl->setToolTip(aHint);
  aControl->setAccessibleName(aHint);
}

void SetAccessibleCaption(QLabel* aLabel, QWidget* aControl, const QString& aText) {
  aLabel->setText(aText);
  aLabel->setBuddy(aControl);
  aControl->setAccessibleName(aText);
}

}  // namespace km
