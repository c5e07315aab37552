#include "dialogs/ui/CommunicationTerminalSettingsFrameWidgetUnit.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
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

QLineEdit* TCommunicationTerminalSettingsFrameWidget::NewTechNumberEdit(QWidget* aParent) {
  auto* edit = new QLineEdit(DefaultTechNumber, aParent);
  edit->setMaxLength(static_cast<int>(TechNumberLength));
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,8}"), edit));
  edit->setInputMethodHints(Qt::ImhDigitsOnly);
  return edit;
}

void TCommunicationTerminalSettingsFrameWidget::ShowMark(const TValueMark& aMark,
                                                         std::initializer_list<QWidget*> aControls, QLabel* aHint) {
  for (QWidget* control : aControls) SetTextColor(control, QColor::fromRgba(aMark.Color));
  aHint->setVisible(aMark.HintVisible);
}

}  // namespace km
