/*
 * Sets a widget's visible text and accessible name in one step, and builds hints from two
 * properties stored on the control itself. SetControlHint and ApplyControlState each change their
 * part and then have ShowHint rebuild the tooltip from both.
 */
#include "shell/AccessibleTextUnit.h"

#include "shell/text/QtTextUnit.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QVariant>

namespace km {

namespace {

// Where a control keeps its own hint and its present reason, so either can change alone.
constexpr const char* kOwnHint = "kmOwnHint";
constexpr const char* kReason = "kmDisabledReason";

void ShowHint(QWidget* aControl) {
  const QString own = aControl->property(kOwnHint).toString();
  const QString reason = aControl->property(kReason).toString();
  // Own hint "Save" and reason "No file" give two lines; when one is empty, the other stands alone
  // without a line break.
  aControl->setToolTip(own.isEmpty() ? reason : reason.isEmpty() ? own : own + "\n" + reason);
  aControl->setAccessibleDescription(reason);
}

}  // namespace

void SetAccessibleText(QAbstractButton* aButton, const QString& aText) {
  aButton->setText(aText);
  aButton->setAccessibleName(ShownText(aText));
}

void SetAccessibleHint(QWidget* aControl, const QString& aHint) {
  SetControlHint(aControl, aHint);
  aControl->setAccessibleName(aHint);
}

void SetAccessibleCaption(QLabel* aLabel, QWidget* aControl, const QString& aText) {
  aLabel->setText(aText);
  aLabel->setBuddy(aControl);
  aControl->setAccessibleName(ShownText(aText));
}

void SetControlHint(QWidget* aControl, const QString& aHint) {
  aControl->setProperty(kOwnHint, aHint);
  ShowHint(aControl);
}

// The tooltip is adopted as the own hint only while that property is unset: on later calls it may
// already contain a reason, which would then stay after enabling.
void ApplyControlState(QWidget* aControl, const TControlState& aState) {
  aControl->setEnabled(aState.Enabled);
  // A hint set before without SetControlHint is the control's own.
  if (!aControl->property(kOwnHint).isValid()) aControl->setProperty(kOwnHint, aControl->toolTip());
  const QString reason = aState.Enabled ? QString() : QString::fromStdString(aState.Reason);
  aControl->setProperty(kReason, reason);
  ShowHint(aControl);
}

void ApplyControlState(std::initializer_list<QWidget*> aControls, const TControlState& aState) {
  for (QWidget* control : aControls) ApplyControlState(control, aState);
}

void ApplyControlState(QAction* aAction, const TControlState& aState) {
  aAction->setEnabled(aState.Enabled);
  const QString reason = aState.Enabled ? QString() : QString::fromStdString(aState.Reason);
  // An action keeps no own hint: whatever tooltip it had is replaced, and Qt falls back to the
  // action's text when this is empty.
  aAction->setToolTip(reason);
  aAction->setStatusTip(reason);
}

}  // namespace km
