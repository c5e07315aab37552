/*
 * Edits the automatic-backup settings in a modal OK/Cancel dialog that works on its own widgets
 * and leaves the caller's object alone until OK. ShowAutobackupSettingsForm loads the widgets with
 * GetSettings, runs the dialog and copies them back with SetSettings. The chosen folder has no
 * field of its own: it lives in the text of SaveToFolderButton, from which both UpdateState and
 * SetSettings read it. UpdateState has to run after a change of the active switch or the folder,
 * since it decides which controls and whether OK are enabled.
 */
#include "dialogs/ui/AutobackupSettingsFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "dialogs/AutobackupSettingsModelUnit.h"
#include "dialogs/ui/SchedulesSettingsFrameUnit.h"
#include "model/AutobackupUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

namespace km {

namespace {

KM_RESOURCESTRING(SAutobackupFormCaption, "Настройки автоматического резервного копирования");
KM_RESOURCESTRING(SAutobackupActive, "Автоматически создавать резервные копии");
KM_RESOURCESTRING(SAutobackupSaveToFolder, "Папка для сохранения резервных копий");
// The designed hint, spelling included; it has no English twin.
KM_RESOURCESTRING(SAutobackupSaveToFolderHint, "Рекомендуется хранить резерзвные копии на другом физическом носителе");
KM_RESOURCESTRING(SAutobackupCount, "Количество хранимых резервных копий в папке");
KM_RESOURCESTRING(SAutobackupCountHint,
                  "Программа будет следить удалять старые файлы резервных копий после создания новых");
KM_RESOURCESTRING(SAutobackupSelectFolder, "Выберите папку для сохранения резервных копий");

}  // namespace

TAutobackupSettingsForm::TAutobackupSettingsForm(QWidget* aParent) : TOkCancelDialog(aParent) {
  setObjectName("TAutobackupSettingsForm");
  // The width is the layout's least where the texts of the language need more than 360.
  setMinimumHeight(440);
  resize(360, 440);
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  ActiveCheckBox = new QCheckBox(Body());
  layout->addWidget(ActiveCheckBox);
  SchedulesSettingsFrame = new TSchedulesSettingsFrame(Body());
  layout->addWidget(SchedulesSettingsFrame, 1);
  SaveToFolderLabel = new QLabel(Body());
  SaveToFolderLabel->setWordWrap(true);
  layout->addWidget(SaveToFolderLabel);
  SaveToFolderButton = new QPushButton(Body());
  SaveToFolderButton->setAutoDefault(false);
  layout->addWidget(SaveToFolderButton);
  CountLabel = new QLabel(Body());
  CountLabel->setWordWrap(true);
  layout->addWidget(CountLabel);
  CountSpinBox = new QSpinBox(Body());
  // The range starts at 1, so a count of zero cannot be entered. QSpinBox also clamps values set
  // from code: a 0 passed to setValue would show as 1, and OK would then write 1 back.
  CountSpinBox->setRange(1, std::numeric_limits<int32_t>::max());
  CountSpinBox->setValue(1);
  layout->addWidget(CountSpinBox);
  // Comes before the first UpdateState, which passes the check box's caption on to
  // AutobackupSettingsState.
  TAutobackupSettingsForm::RetranslateUi();

  connect(ActiveCheckBox, &QCheckBox::toggled, this, [this] { UpdateState(); });
  connect(SaveToFolderButton, &QPushButton::clicked, this, [this] { SaveToFolderButtonClick(); });
  UpdateState();
}

void TAutobackupSettingsForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  setWindowTitle(Q(SAutobackupFormCaption));
  SetAccessibleText(ActiveCheckBox, Q(SAutobackupActive));
  // The button shows the folder; its caption names it.
  SetAccessibleCaption(SaveToFolderLabel, SaveToFolderButton, Q(SAutobackupSaveToFolder));
  SetControlHint(SaveToFolderButton, Q(SAutobackupSaveToFolderHint));
  SetAccessibleCaption(CountLabel, CountSpinBox, Q(SAutobackupCount));
  SetControlHint(CountSpinBox, Q(SAutobackupCountHint));
}

// Ticking the check box can fire toggled and so run UpdateState while the button still shows the
// previous folder. The call at the end settles the state once the folder is in place, and also
// covers an active flag that did not change and so sent no signal.
void TAutobackupSettingsForm::GetSettings(const TAutobackup& aAutobackup) {
  ActiveCheckBox->setChecked(aAutobackup.Active);
  SchedulesSettingsFrame->GetSettings(aAutobackup.Schedules);
  SetAccessibleText(SaveToFolderButton, AsWritten(aAutobackup.SaveFolder));
  CountSpinBox->setValue(AutobackupCountShown(aAutobackup.Count));
  UpdateState();
}

// Overwrites all four settings without checking them, so it belongs after an accepted dialog. The
// folder goes through ShownText, the same reading of the button that UpdateState judges.
void TAutobackupSettingsForm::SetSettings(TAutobackup& aAutobackup) {
  aAutobackup.Active = ActiveCheckBox->isChecked();
  SchedulesSettingsFrame->SetSettings(aAutobackup.Schedules);
  aAutobackup.SaveFolder = ShownText(SaveToFolderButton->text()).toStdString();
  aAutobackup.Count = CountSpinBox->value();
}

// Hands the switch, the folder and the switch's caption to the model function and applies its
// answer: one state for the five controls below the switch, a colour for the folder and a separate
// state for OK.
void TAutobackupSettingsForm::UpdateState() {
  const TAutobackupSettingsState state =
      AutobackupSettingsState(ActiveCheckBox->isChecked(), ShownText(SaveToFolderButton->text()).toStdString(),
                              ActiveCheckBox->text().toStdString());
  ApplyControlState({SchedulesSettingsFrame, SaveToFolderLabel, SaveToFolderButton, CountLabel, CountSpinBox},
                    state.Controls);
  SetButtonTextColor(SaveToFolderButton, state.FolderColor);
  ApplyControlState(OKButton, state.OK);
}

// A new folder sends no signal that this form listens to, so the state is refreshed here; when the
// chooser returns false nothing is touched.
void TAutobackupSettingsForm::SaveToFolderButtonClick() {
  if (ChooseButtonFolder(SaveToFolderButton, LoadResString(SAutobackupSelectFolder))) UpdateState();
}

// Anything but Accepted returns before SetSettings, so Cancel leaves aAutobackup as it was.
bool ShowAutobackupSettingsForm(TAutobackup& aAutobackup) {
  TAutobackupSettingsForm form(QApplication::activeWindow());
  form.GetSettings(aAutobackup);
  if (form.exec() != QDialog::Accepted) return false;
  form.SetSettings(aAutobackup);
  return true;
}

void RegisterAutobackupSettingsFormTexts() {
  AddEnglishResourceStrings(
      {{&SAutobackupFormCaption, "Automatic backup settings"},
       {&SAutobackupActive, "Automatically create backups"},
       {&SAutobackupSaveToFolder, "Save to folder"},
       {&SAutobackupCount, "Number of backups stored in the folder"},
       {&SAutobackupCountHint, "The program will monitor and delete old backup files after creating new ones"},
       {&SAutobackupSelectFolder, "Select a folder to save automatic backups"}});
}

}  // namespace km
