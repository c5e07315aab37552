/*
 * Lets the user edit one automatic report in a modal dialog with two tabs, common settings and
 * recipients. ShowAutoreportSettingsForm drives it: GetSettings copies the report into the
 * widgets, and only after OK does SetSettings copy them back, so a cancelled dialog leaves the
 * report as it was. In between, the connected widgets call UpdateState, which gathers their
 * values, has AutoreportSettingsState judge them and applies the answer to the controls and the OK
 * button. The chosen folder has no field of its own: the folder button's text holds it.
 */
#include "statistics/ui/AutoreportSettingsFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "dialogs/ui/SchedulesSettingsFrameUnit.h"
#include "model/AutoreportUnit.h"
#include "notify/SMTPClientUnit.h"
#include "shell/AccessibleTextUnit.h"
#include "statistics/AutoreportSettingsModelUnit.h"
#include "statistics/ui/AutoreportFormatsFrameUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace km {

namespace {

// The text given here is the Russian one. RegisterAutoreportSettingsFormTexts adds the English
// twin by the string's address, so a new string needs an entry there too.
KM_RESOURCESTRING(SAutoreportFormCaption, "Настройки автоматического отчёта");
KM_RESOURCESTRING(SAutoreportCommonTab, "Общие настройки");
KM_RESOURCESTRING(SAutoreportActive, "Активен");
KM_RESOURCESTRING(SAutoreportDestinationTab, "Получатели");
KM_RESOURCESTRING(SAutoreportRecipients, "Списки получателей по электронной почте");
KM_RESOURCESTRING(SAutoreportSendViaEmail, "Отправить по электронной почте");
KM_RESOURCESTRING(SAutoreportSaveToFolder, "Сохранить в папку");
KM_RESOURCESTRING(SAutoreportSelectFolder, "Выберите папку для сохранения автоматических отчётов");

}  // namespace

TAutoreportSettingsForm::TAutoreportSettingsForm(QWidget* aParent) : TOkCancelDialog(aParent) {
  setObjectName("TAutoreportSettingsForm");
  setMinimumSize(380, 460);
  resize(400, 500);
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  TabControl = new QTabWidget(Body());
  layout->addWidget(TabControl);

  AutoreportTabItem = new QWidget(TabControl);
  auto* common = new QVBoxLayout(AutoreportTabItem);
  ActiveCheckBox = new QCheckBox(AutoreportTabItem);
  common->addWidget(ActiveCheckBox);
  SchedulesSettingsFrame = new TSchedulesSettingsFrame(AutoreportTabItem);
  common->addWidget(SchedulesSettingsFrame, 1);
  TabControl->addTab(AutoreportTabItem, QString());

  DestinationTabItem = new QWidget(TabControl);
  auto* destination = new QVBoxLayout(DestinationTabItem);
  EmailRecipientsLabel = new QLabel(DestinationTabItem);
  EmailRecipientsLabel->setWordWrap(true);
  destination->addWidget(EmailRecipientsLabel);
  EmailRecipientsListListBox = new QListWidget(DestinationTabItem);
  destination->addWidget(EmailRecipientsListListBox, 1);
  SendViaEmailCheckBox = new QCheckBox(DestinationTabItem);
  destination->addWidget(SendViaEmailCheckBox);
  SaveToFolderCheckBox = new QCheckBox(DestinationTabItem);
  destination->addWidget(SaveToFolderCheckBox);
  SaveToFolderButton = new QPushButton(DestinationTabItem);
  // Push buttons in a QDialog are auto-default, so without this Enter could open the folder
  // chooser instead of confirming the dialog.
  SaveToFolderButton->setAutoDefault(false);
  destination->addWidget(SaveToFolderButton);
  TabControl->addTab(DestinationTabItem, QString());
  // Runs after both addTab calls, because the tab titles are set by index: 0 is the common tab, 1
  // the recipients.
  TAutoreportSettingsForm::RetranslateUi();

  for (QCheckBox* box : {ActiveCheckBox, SendViaEmailCheckBox, SaveToFolderCheckBox})
    connect(box, &QCheckBox::toggled, this, [this] { UpdateState(); });
  connect(EmailRecipientsListListBox, &QListWidget::itemChanged, this, [this] { UpdateState(); });
  connect(SaveToFolderButton, &QPushButton::clicked, this, [this] { SaveToFolderButtonClick(); });
  UpdateState();
}

void TAutoreportSettingsForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  setWindowTitle(Q(SAutoreportFormCaption));
  TabControl->setTabText(0, Q(SAutoreportCommonTab));
  TabControl->setTabText(1, Q(SAutoreportDestinationTab));
  SetAccessibleText(ActiveCheckBox, Q(SAutoreportActive));
  SetAccessibleCaption(EmailRecipientsLabel, EmailRecipientsListListBox, Q(SAutoreportRecipients));
  SetAccessibleText(SendViaEmailCheckBox, Q(SAutoreportSendViaEmail));
  SetAccessibleText(SaveToFolderCheckBox, Q(SAutoreportSaveToFolder));
  // Reads the folder back from the button and shows it again, so that with no folder chosen the
  // accessible name follows the new language. It comes after the check box got its text, which
  // ShowSaveFolder borrows.
  ShowSaveFolder(ShownText(SaveToFolderButton->text()));
}

void TAutoreportSettingsForm::ShowSaveFolder(const QString& aFolder) {
  // AsWritten on the way in is matched by ShownText wherever the folder is read back; the raw
  // button text is not to be used as a path.
  SetAccessibleText(SaveToFolderButton, AsWritten(aFolder));
  // Until a folder is chosen the check box above the button names it.
  if (aFolder.isEmpty()) SaveToFolderButton->setAccessibleName(SaveToFolderCheckBox->text());
}

void TAutoreportSettingsForm::GetSettings(const TAutoreport& aAutoreport) {
  // The frame is made once per dialog, by the kind of the first report given; later calls reuse
  // it. With no frame for the kind the pointer stays nullptr, and each use below checks for that.
  if (!AutoreportSettingsFrame) {
    AutoreportSettingsFrame = CreateAutoreportSettingsFrame(aAutoreport, AutoreportTabItem);
    if (AutoreportSettingsFrame) {
      AutoreportTabItem->layout()->addWidget(AutoreportSettingsFrame);
      AutoreportSettingsFrame->OnChange = [this] { UpdateState(); };
    }
  }
  ActiveCheckBox->setChecked(aAutoreport.Active());
  SchedulesSettingsFrame->GetSettings(aAutoreport.Schedules());
  if (AutoreportSettingsFrame) AutoreportSettingsFrame->GetSettings(aAutoreport);
  SendViaEmailCheckBox->setChecked(aAutoreport.SendViaEmail());
  // Emptied first, so that a second call does not list the recipients twice.
  EmailRecipientsListListBox->clear();
  if (std::shared_ptr<TSMTPClient> client = GlobalSMTPClient()) {
    // Held while the client's lists are walked. The shared pointer is declared before the lock, so
    // the client outlives the lock on its monitor.
    TMonitorLock lock(client->Monitor());
    for (const auto& list : client->EmailRecipientsLists) {
      auto* item = new QListWidgetItem(QString::fromStdString(list->Description()), EmailRecipientsListListBox);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      // The GUID travels with the item as text, so SetSettings can rebuild the choice from the
      // items alone, without asking the mail client again.
      item->setData(Qt::UserRole, QString::fromStdString(list->GUID().ToString()));
      const auto& chosen = aAutoreport.EmailRecipients();
      item->setCheckState(std::ranges::find(chosen, list->GUID()) != chosen.end() ? Qt::Checked : Qt::Unchecked);
    }
  }
  SaveToFolderCheckBox->setChecked(aAutoreport.SaveToFolder());
  ShowSaveFolder(QString::fromStdString(aAutoreport.SaveFolder()));
  // Needed although the check boxes are connected: setChecked emits nothing when the value stays
  // the same, and neither clearing the list nor showing the folder reports a change.
  UpdateState();
}

void TAutoreportSettingsForm::SetSettings(TAutoreport& aAutoreport) {
  aAutoreport.SetActive(ActiveCheckBox->isChecked());
  SchedulesSettingsFrame->SetSettings(aAutoreport.Schedules());
  if (AutoreportSettingsFrame) AutoreportSettingsFrame->SetSettings(aAutoreport);
  aAutoreport.SetSendViaEmail(SendViaEmailCheckBox->isChecked());
  // Rebuilt from the checked items, in the order of the list on screen.
  aAutoreport.EmailRecipients().clear();
  for (int i = 0; i < EmailRecipientsListListBox->count(); ++i) {
    const QListWidgetItem* item = EmailRecipientsListListBox->item(i);
    if (item->checkState() == Qt::Checked)
      aAutoreport.EmailRecipients().push_back(StringToGUID(item->data(Qt::UserRole).toString().toStdString()));
  }
  aAutoreport.SetSaveToFolder(SaveToFolderCheckBox->isChecked());
  aAutoreport.SetSaveFolder(ShownText(SaveToFolderButton->text()).toStdString());
}

void TAutoreportSettingsForm::UpdateState() {
  TAutoreportSettingsInput input;
  input.Active = ActiveCheckBox->isChecked();
  // A report kind without a formats frame has nothing to validate and counts as valid.
  input.FormatsValid = !AutoreportSettingsFrame || AutoreportSettingsFrame->ValidateSettings();
  input.SendViaEmail = SendViaEmailCheckBox->isChecked();
  for (int i = 0; i < EmailRecipientsListListBox->count(); ++i)
    input.RecipientsListChecked |= EmailRecipientsListListBox->item(i)->checkState() == Qt::Checked;
  input.SaveToFolder = SaveToFolderCheckBox->isChecked();
  input.SaveFolder = ShownText(SaveToFolderButton->text()).toStdString();
  // The rules for what is enabled live in AutoreportSettingsState; the form only passes values in
  // and applies the result.
  const TAutoreportSettingsState state = AutoreportSettingsState(input);
  SchedulesSettingsFrame->setEnabled(state.ControlsEnabled);
  if (AutoreportSettingsFrame) AutoreportSettingsFrame->setEnabled(state.ControlsEnabled);
  // A disabled parent disables its children in Qt, so the list's and button's own states below
  // show only while this tab is enabled. ActiveCheckBox is left out, or an inactive report could
  // not be switched on again.
  DestinationTabItem->setEnabled(state.ControlsEnabled);
  EmailRecipientsListListBox->setEnabled(state.RecipientsListEnabled);
  SaveToFolderButton->setEnabled(state.SaveFolderEnabled);
  SetButtonTextColor(SaveToFolderButton, state.FolderColor);
  OKButton->setEnabled(state.OKEnabled);
}

void TAutoreportSettingsForm::SaveToFolderButtonClick() {
  // A new button text emits no signal that UpdateState is connected to, so the folder's colour and
  // the OK button are refreshed by hand.
  if (ChooseButtonFolder(SaveToFolderButton, LoadResString(SAutoreportSelectFolder))) UpdateState();
}

bool ShowAutoreportSettingsForm(TAutoreport& aAutoreport) {
  TAutoreportSettingsForm form(QApplication::activeWindow());
  form.GetSettings(aAutoreport);
  if (form.exec() != QDialog::Accepted) return false;
  form.SetSettings(aAutoreport);
  return true;
}

void RegisterAutoreportSettingsFormTexts() {
  AddEnglishResourceStrings({{&SAutoreportFormCaption, "Automatic report settings"},
                             {&SAutoreportCommonTab, "Common settings"},
                             {&SAutoreportActive, "Active"},
                             {&SAutoreportDestinationTab, "Recipients"},
                             {&SAutoreportRecipients, "Recipient list"},
                             {&SAutoreportSendViaEmail, "Send by email"},
                             {&SAutoreportSaveToFolder, "Save to folder"},
                             {&SAutoreportSelectFolder, "Select a folder to save automatic reports"}});
}

}  // namespace km
