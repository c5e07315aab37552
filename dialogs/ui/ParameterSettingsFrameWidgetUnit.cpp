/*
 * Gives the parameter settings frames their common base: a single column of captions and controls,
 * helpers that build those controls, and the reaction to a language change. A derived frame
 * creates its controls, appends them in display order with AddRow and supplies the texts in
 * RetranslateUi.
 */
#include "dialogs/ui/ParameterSettingsFrameWidgetUnit.h"

#include "shell/ImageListIconsUnit.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace km {

// RetranslateUi cannot reach the derived class from here, so a derived constructor has to set its
// first texts itself.
TParameterSettingsFrameWidget::TParameterSettingsFrameWidget(QWidget* aParent) : QWidget(aParent) {
  FColumn = new QVBoxLayout(this);
  FColumn->setContentsMargins(0, 0, 0, 0);
  // Room for the longest example request and item identifiers.
  setMinimumWidth(340);
}

void TParameterSettingsFrameWidget::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::LanguageChange) RetranslateUi();
  QWidget::changeEvent(aEvent);
}

// Edits and spin boxes draw with Text, labels with WindowText. Setting both lets TextColor read
// Text for either sort.
void TParameterSettingsFrameWidget::SetTextColor(QWidget* aWidget, uint32_t aColor) {
  QPalette palette = aWidget->palette();
  palette.setColor(QPalette::Text, QColor::fromRgba(aColor));
  palette.setColor(QPalette::WindowText, QColor::fromRgba(aColor));
  aWidget->setPalette(palette);
}

uint32_t TParameterSettingsFrameWidget::TextColor(const QWidget* aWidget) {
  return aWidget->palette().color(QPalette::Text).rgba();
}

// The label comes back without text; the caller keeps it and captions it.
QLabel* TParameterSettingsFrameWidget::AddRow(QWidget* aControl) {
  auto* label = new QLabel(this);
  FColumn->addWidget(label);
  FColumn->addWidget(aControl);
  return label;
}

void TParameterSettingsFrameWidget::AddRow(QLayout* aLayout) { FColumn->addLayout(aLayout); }

QSpinBox* TParameterSettingsFrameWidget::NewSpinBox(int aMinimum, int aMaximum, int aValue) {
  auto* spin = new QSpinBox(this);
  spin->setRange(aMinimum, aMaximum);
  // Going to the opposite end first forces a real change. With range 1 to 10 and value 1, setRange
  // already leaves the box at 1, so it goes to 10 and back to 1; value 10 goes by way of 1.
  spin->setValue(aValue == aMaximum ? aMinimum : aMaximum);
  spin->setValue(aValue);
  return spin;
}

// textEdited is not emitted by setText, so the handler does not call itself and text set by the
// program keeps its case. The cursor is put back because setText moves it to the end.
void TParameterSettingsFrameWidget::ForceUpperCase(QLineEdit* aEdit) {
  connect(aEdit, &QLineEdit::textEdited, aEdit, [aEdit](const QString& aText) {
    if (aText == aText.toUpper()) return;
    const int at = aEdit->cursorPosition();
    aEdit->setText(aText.toUpper());
    aEdit->setCursorPosition(at);
  });
}

void TParameterSettingsFrameWidget::AddStretch() { FColumn->addStretch(1); }

QToolButton* TParameterSettingsFrameWidget::NewListToolButton(TListCommand aCommand) {
  auto* button = new QToolButton(this);
  // The pictures the windows' lists give these commands: a plus, a minus, the pencil of a rename,
  // the question mark of help.
  switch (aCommand) {
    case TListCommand::Add: button->setIcon(StatisticTableImage(2)); break;
    case TListCommand::Remove: button->setIcon(StatisticTableImage(14)); break;
    case TListCommand::Edit: button->setIcon(AttachableFramePopupMenuImage(0)); break;
    case TListCommand::Help: button->setIcon(CommonImage(8)); break;
  }
  button->setAutoRaise(true);
  return button;
}

}  // namespace km
