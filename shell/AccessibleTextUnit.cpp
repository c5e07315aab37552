#include "shell/AccessibleTextUnit.h"

#include <QAbstractButton>
#include <QLabel>

namespace km {

void SetAccessibleText(QAbstractButton* aButton, const QString& aText) {
  aButton->setText(aText);
  aButton->setAccessibleName(aText);
}

void SetAccessibleCaption(QLabel* aLabel, QWidget* aControl, const QString& aText) {
  aLabel->setText(aText);
  aLabel->setBuddy(aControl);
  aControl->setAccessibleName(aText);
}

}  // namespace km
