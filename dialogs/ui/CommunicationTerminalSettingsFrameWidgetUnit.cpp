/*
 * Gives the terminal settings frames their common widget behaviour: colouring, hint labels, the
 * tech number edit, Enter handling and retranslation. A frame creates its hint label hidden, works
 * out a mark when its values change, and hands the mark to ShowMark, which recolours the controls
 * and shows or hides that label.
 */
#include "dialogs/ui/CommunicationTerminalSettingsFrameWidgetUnit.h"

#include "model/UserDialogsInterfaceUnit.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QPalette>

namespace km {

namespace {

// Watches the key presses of one edit. It refers to the procedure and does not copy it, so a
// procedure assigned after the filter was installed is the one that runs.
class TEnterFilter : public QObject {
 public:
  TEnterFilter(QObject* aParent, const std::function<void()>& aProcedure) : QObject(aParent), FProcedure(aProcedure) {}

 protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override {
    if (aEvent->type() == QEvent::KeyPress && FProcedure) {
      const int key = static_cast<QKeyEvent*>(aEvent)->key();
      // Key_Return is the main Enter key and Key_Enter the one on the numeric keypad.
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        RunGuarded(FProcedure);
        return true;
      }
    }
    return QObject::eventFilter(aWatched, aEvent);
  }

 private:
  // The std::function must outlive the use of the filter. A lambda passed straight to RunOnEnter
  // would become a temporary and leave this reference dangling; pass a member of the frame.
  const std::function<void()>& FProcedure;
};

}  // namespace

void TCommunicationTerminalSettingsFrameWidget::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::LanguageChange) RetranslateUi();
  QWidget::changeEvent(aEvent);
}

void TCommunicationTerminalSettingsFrameWidget::SetTextColor(QWidget* aWidget, QColor aColor) {
  // Works on a copy of the palette so that the other roles stay as they are. Edits and spin boxes
  // draw with Text, labels with WindowText, hence both.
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
  // Zero to eight digits are acceptable, so a half-typed "0012" stays in the edit; whether the
  // number is complete is not decided here.
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,8}"), edit));
  edit->setInputMethodHints(Qt::ImhDigitsOnly);
  return edit;
}

void TCommunicationTerminalSettingsFrameWidget::RunOnEnter(QLineEdit* aEdit, const std::function<void()>& aProcedure) {
  // The edit is the filter's parent and deletes it; installEventFilter alone takes no ownership.
  aEdit->installEventFilter(new TEnterFilter(aEdit, aProcedure));
}

void TCommunicationTerminalSettingsFrameWidget::ShowMark(const TValueMark& aMark,
                                                         std::initializer_list<QWidget*> aControls, QLabel* aHint) {
  // Colour and hint are both set on each call, so the next mark also undoes what the previous one
  // showed.
  for (QWidget* control : aControls) SetTextColor(control, QColor::fromRgba(aMark.Color));
  aHint->setVisible(aMark.HintVisible);
}

}  // namespace km
