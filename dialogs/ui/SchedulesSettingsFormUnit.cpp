/*
 * Wraps the schedule-list frame in a modal OK/Cancel dialog: the list is loaded into the frame
 * before the dialog runs and written back only if it was accepted.
 */
#include "dialogs/ui/SchedulesSettingsFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SSchedulesFormCaption, "Расписание");

}  // namespace

TSchedulesSettingsForm::TSchedulesSettingsForm(QWidget* aParent) : TOkCancelDialog(aParent) {
  setObjectName("TSchedulesSettingsForm");
  setMinimumSize(360, 300);
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  SchedulesSettingsFrame = new TSchedulesSettingsFrame(Body());
  layout->addWidget(SchedulesSettingsFrame);
  CancelButton->setShortcut(Qt::Key_Escape);
  TSchedulesSettingsForm::RetranslateUi();
}

void TSchedulesSettingsForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  setWindowTitle(Q(SSchedulesFormCaption));
}

bool ShowSchedulesSettingsForm(const std::string& aCaption, TSchedules& aSchedules) {
  TSchedulesSettingsForm form(QApplication::activeWindow());
  // Must follow the construction, where RetranslateUi sets the general caption.
  form.setWindowTitle(Q(aCaption));
  form.SchedulesSettingsFrame->GetSettings(aSchedules);
  if (form.exec() != QDialog::Accepted) return false;
  // Moves the edited schedules out and leaves the frame empty, so it is called once, just before
  // the form is destroyed.
  form.SchedulesSettingsFrame->SetSettings(aSchedules);
  return true;
}

void RegisterSchedulesSettingsFormTexts() { AddEnglishResourceStrings({{&SSchedulesFormCaption, "Schedule"}}); }

}  // namespace km
