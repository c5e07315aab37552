/*
 * Edits a command-line notification rule: the command, an extra argument and two switches. The
 * frame is created through the factory registered at the end, filled by GetSettings and read back
 * by SetSettings, and both ignore rules of another class. Validity depends on the command line
 * alone, and its textChanged signal reports to the host through Changed, whether the text was
 * typed, loaded or picked in the file chooser. The folder last used in the chooser is shared by
 * all frames for as long as the program runs.
 */
#include "dialogs/ui/CommandLineNotificationSettingsFrameUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "notify/CommandLineNotificationUnit.h"
#include "shell/AccessibleTextUnit.h"
#include "shell/AttachableFrameUnit.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace km {

namespace {

KM_RESOURCESTRING(SCommandLineLabel, "Коммандная строка");
KM_RESOURCESTRING(SCommandLineButtonHint, "Открыть окно выбора пути к файлу");
KM_RESOURCESTRING(SUserArgumentLabel, "Дополнительный аргумент");
KM_RESOURCESTRING(SHideWindowCheckBox, "Скрыть окно процесса");
KM_RESOURCESTRING(SHideWindowHint,
                  "Программа запускается в отдельном сеансе без терминала, её стандартные ввод, вывод и поток ошибок "
                  "направляются в /dev/null; без флажка она наследует их от программы");
KM_RESOURCESTRING(SJSONArgumentCheckBox, "JSON-данные о событиях в аргументах");
KM_RESOURCESTRING(SPathToFile, "Путь к файлу");
KM_RESOURCESTRING(SAllFiles, "Все файлы");

// The folder the next file chooser opens in: the desktop at first, then the folder of the last
// file chosen.
QString& LastFolder() {
  // Initialised on the first call and kept until the program ends. Callers get a reference, so
  // CommandLineButtonClick can store a new folder by assigning to the result.
  static QString folder = QString::fromStdString(DesktopFolder());
  return folder;
}

}  // namespace

TCommandLineNotificationSettingsFrame::TCommandLineNotificationSettingsFrame(QWidget* aParent)
    : TNotificationSettingsFrame(aParent) {
  setObjectName("TCommandLineNotificationSettingsFrame");
  auto* layout = new QGridLayout(this);
  CommandLineLabel = new QLabel(this);
  CommandLineEdit = new QLineEdit(this);
  CommandLineButton = new QToolButton(this);
  CommandLineButton->setText("...");
  UserArgumentLabel = new QLabel(this);
  UserArgumentEdit = new QLineEdit(this);
  HideWindowCheckBox = new QCheckBox(this);
  JSONArgumentCheckBox = new QCheckBox(this);
  layout->addWidget(CommandLineLabel, 0, 0, 1, 2);
  layout->addWidget(CommandLineEdit, 1, 0);
  layout->addWidget(CommandLineButton, 1, 1);
  layout->addWidget(UserArgumentLabel, 2, 0, 1, 2);
  layout->addWidget(UserArgumentEdit, 3, 0, 1, 2);
  layout->addWidget(HideWindowCheckBox, 4, 0, 1, 2);
  layout->addWidget(JSONArgumentCheckBox, 5, 0, 1, 2);
  // The empty row 6 takes the spare height, which keeps the controls together at the top.
  layout->setRowStretch(6, 1);
  TCommandLineNotificationSettingsFrame::RetranslateUi();

  // The other controls are not connected because SettingsState does not look at them; their values
  // are picked up when SetSettings runs.
  connect(CommandLineEdit, &QLineEdit::textChanged, this, [this] { Changed(); });
  connect(CommandLineButton, &QToolButton::clicked, this, [this] { RunGuarded([this] { CommandLineButtonClick(); }); });
}

// SettingsState builds its reason from the text of CommandLineLabel, so the label set here also
// determines the language of that message.
void TCommandLineNotificationSettingsFrame::RetranslateUi() {
  SetAccessibleCaption(CommandLineLabel, CommandLineEdit, Q(SCommandLineLabel));
  SetAccessibleHint(CommandLineButton, Q(SCommandLineButtonHint));
  SetAccessibleCaption(UserArgumentLabel, UserArgumentEdit, Q(SUserArgumentLabel));
  SetAccessibleText(HideWindowCheckBox, Q(SHideWindowCheckBox));
  HideWindowCheckBox->setToolTip(Q(SHideWindowHint));
  SetAccessibleText(JSONArgumentCheckBox, Q(SJSONArgumentCheckBox));
}

// The pointer form of dynamic_cast yields null for a rule of another class, and the controls then
// keep what they show. Setting a different command line also notifies the host through
// textChanged.
void TCommandLineNotificationSettingsFrame::GetSettings(const TNotification& aNotification) {
  auto* rule = dynamic_cast<const TCommandLineNotification*>(&aNotification);
  if (!rule) return;
  CommandLineEdit->setText(QString::fromStdString(rule->CommandLine()));
  UserArgumentEdit->setText(QString::fromStdString(rule->UserArgument()));
  HideWindowCheckBox->setChecked(rule->HideWindow());
  JSONArgumentCheckBox->setChecked(rule->JSONArgument());
}

// Writes the texts as they stand, without trimming and without checking validity, so the caller
// should consult ValidateSettings first. A rule of another class is left unchanged.
void TCommandLineNotificationSettingsFrame::SetSettings(TNotification& aNotification) const {
  auto* rule = dynamic_cast<TCommandLineNotification*>(&aNotification);
  if (!rule) return;
  rule->SetCommandLine(CommandLineEdit->text().toStdString());
  rule->SetUserArgument(UserArgumentEdit->text().toStdString());
  rule->SetHideWindow(HideWindowCheckBox->isChecked());
  rule->SetJSONArgument(JSONArgumentCheckBox->isChecked());
}

bool TCommandLineNotificationSettingsFrame::ValidateSettings() const { return SettingsState().Enabled; }

// Only an empty command line is refused. A single space counts as filled in, and whether the file
// exists is not checked. The reason names the field by its visible label.
TControlState TCommandLineNotificationSettingsFrame::SettingsState() const {
  return ControlState(!CommandLineEdit->text().isEmpty(), FillInReason(CommandLineLabel->text().toStdString()));
}

// Focus returns to the edit before the result is examined, so this happens on cancel too, which
// the chooser reports as an empty string. Choosing /opt/tools/run.sh puts that full path in the
// edit and makes /opt/tools the next starting folder. The path replaces the whole text, including
// any arguments typed after the old command.
void TCommandLineNotificationSettingsFrame::CommandLineButtonClick() {
  const QString file = QFileDialog::getOpenFileName(this, Q(SPathToFile), LastFolder(), Q(SAllFiles) + " (*)");
  CommandLineEdit->setFocus();
  if (file.isEmpty()) return;
  LastFolder() = QFileInfo(file).absolutePath();
  CommandLineEdit->setText(QFileInfo(file).absoluteFilePath());
}

void RegisterCommandLineNotificationSettingsFrame() {
  AddEnglishResourceStrings({{&SCommandLineLabel, "Command line"},
                             {&SCommandLineButtonHint, "Open the file path selection window"},
                             {&SUserArgumentLabel, "Additional user arguments"},
                             {&SHideWindowCheckBox, "Hide proccess window"},
                             {&SHideWindowHint,
                              "The program runs in a session of its own without a terminal, its standard input, "
                              "output and error go to /dev/null; unticked, it inherits them from this program"},
                             {&SJSONArgumentCheckBox, "JSON-formatted event data argument"},
                             {&SPathToFile, "Path to file"},
                             {&SAllFiles, "All files"}});
  // Ties the frame to the rule class by its identifier, so this has to run before a frame for such
  // a rule is requested. The factory returns a raw pointer, and a non-null aParent owns the new
  // frame under Qt's parent rule.
  RegisterNotificationSettingsFrame(TCommandLineNotification::ClassIdentifier(), [](QWidget* aParent) {
    return new TCommandLineNotificationSettingsFrame(aParent);
  });
}

}  // namespace km
