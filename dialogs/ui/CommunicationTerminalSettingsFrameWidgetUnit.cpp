#include "dialogs/ui/CommunicationTerminalSettingsFrameWidgetUnit.h"

#include <QEvent>
#include <QLabel>
#include <QPalette>

namespace km {

void TCommunicationTerminalSettingsFrameWidget::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::LanguageChange) RetranslateUi();
  QWidget::changeEvent(aEvent);
}

void TCommunicationTerminalSettingsFrameWidget::SetTextColor(QWidget* aWidget, QColor aColor) {
  QPalette palette = aWidget->palette();
  palette.setColor(QPalette::Text, aColor);
  palette.setColor(QPalette::WindowText, aColor);
  aWidget->setPalette(palette);
}

QLabel* TCommunicationTerminalSettingsFrameWidget::NewHintLabel(QWidget* aParent, QColor aColor) {
  auto* label = new QLabel(aParent);
  label->setWordWrap(true);
  SetTextColor(label, aColor);
  label->hide();
  return label;
}

}  // namespace km
