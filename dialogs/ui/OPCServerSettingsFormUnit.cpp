/*
 * Shows whether the OPC server is registered, starts registering and unregistering in the
 * background, and edits four interface switches. Two flags set by DetectStates, together with the
 * presence of the service, feed OPCServerSettingsState, and UpdateControls copies its answer to
 * the labels, buttons and switches. A button goes through EnvelopeExecute, which creates FThread;
 * its end arrives in ThreadTerminated, which drops the thread and detects the states again. The
 * switches take a separate path: GetSettings loads them before the dialog is shown, and
 * SetSettings writes them back only after OK.
 */
#include "dialogs/ui/OPCServerSettingsFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "platform/XMVServiceUtilityUnit.h"
#include "servers/OPCServerSettingsUnit.h"
#include "servers/XMVOPCCOMServerUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace km {

namespace {

// The Russian texts stand here; the English ones are tied to these constants by address in
// RegisterOPCServerSettingsFormTexts, so a new text needs an entry in both places.
KM_RESOURCESTRING(SOPCServerSettingsCaption, "Настройки OPC-сервера");
KM_RESOURCESTRING(SOPCStatusGroup, "Состояние");
KM_RESOURCESTRING(SOPCRedistributable, "Компоненты технологии OPC");
KM_RESOURCESTRING(SOPCServerRegistration, "Состояние регистрации OPC-сервера Kavex Merovia");
KM_RESOURCESTRING(SOPCRegisterApplication, "Зарегистрировать OPC-сервер программы KavexMerovia");
KM_RESOURCESTRING(SOPCRegisterService, "Зарегистрировать OPC-сервер службы XMVService");
KM_RESOURCESTRING(SOPCUnregister, "Отменить регистрацию OPC-сервера Kavex Merovia");
KM_RESOURCESTRING(SOPCInterfacesGroup, "Доступные интерфейсы");
KM_RESOURCESTRING(SOPCSPActive, "Private Security (интеграция с системой пользователей XMV)");

// Changes only the text role in a copy of the label's palette, so its other colours stay. The top
// byte of aColor is opacity: 0xFFFF0000 is solid red, while 0x00FF0000 would make the text
// invisible.
void SetLabelColor(QLabel* aLabel, uint32_t aColor) {
  QPalette palette = aLabel->palette();
  palette.setColor(QPalette::WindowText, QColor::fromRgba(aColor));
  aLabel->setPalette(palette);
}

}  // namespace

// Program is fixed when the dialog is built, and EnvelopeExecute reads it at each click, so a
// value assigned later still takes effect.
TOPCServerSettingsForm::TOPCServerSettingsForm(QWidget* aParent)
    : TOkCancelDialog(aParent), Program(CurrentOPCRegistrationProgram()) {
  setObjectName("TOPCServerSettingsForm");
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  OPCCOMControlGroupBox = new QGroupBox(Body());
  auto* status = new QGridLayout(OPCCOMControlGroupBox);
  OPCRedistributableInstalledLabel = new QLabel(OPCCOMControlGroupBox);
  OPCRedistributableStatusLabel = new QLabel(OPCCOMControlGroupBox);
  XMVOPCServerRegisteredLabel = new QLabel(OPCCOMControlGroupBox);
  XMVOPCServerStatusLabel = new QLabel(OPCCOMControlGroupBox);
  status->addWidget(OPCRedistributableInstalledLabel, 0, 0);
  status->addWidget(OPCRedistributableStatusLabel, 0, 1);
  status->addWidget(XMVOPCServerRegisteredLabel, 1, 0);
  status->addWidget(XMVOPCServerStatusLabel, 1, 1);
  RegisterApplicationXMVOPCServerButton = new QPushButton(OPCCOMControlGroupBox);
  RegisterServiceXMVOPCServerButton = new QPushButton(OPCCOMControlGroupBox);
  UnregisterXMVOPCServerButton = new QPushButton(OPCCOMControlGroupBox);
  // Rows 0 and 1 hold the two status lines, so the buttons land in rows 2, 3 and 4, each across
  // both columns.
  int row = 2;
  for (QPushButton* button :
       {RegisterApplicationXMVOPCServerButton, RegisterServiceXMVOPCServerButton, UnregisterXMVOPCServerButton}) {
    // Push buttons in a dialog are auto-default unless told otherwise; without this, Enter could
    // start a registration instead of confirming the dialog.
    button->setAutoDefault(false);
    status->addWidget(button, row++, 0, 1, 2);
  }
  status->setColumnStretch(1, 1);
  layout->addWidget(OPCCOMControlGroupBox);
  OPCCOMSettingsGroupBox = new QGroupBox(Body());
  auto* switches = new QVBoxLayout(OPCCOMSettingsGroupBox);
  DA2ActiveCheckBox = new QCheckBox(OPCCOMSettingsGroupBox);
  HDAActiveCheckBox = new QCheckBox(OPCCOMSettingsGroupBox);
  AEActiveCheckBox = new QCheckBox(OPCCOMSettingsGroupBox);
  SPActiveCheckBox = new QCheckBox(OPCCOMSettingsGroupBox);
  for (QCheckBox* box : {DA2ActiveCheckBox, HDAActiveCheckBox, AEActiveCheckBox, SPActiveCheckBox})
    switches->addWidget(box);
  layout->addWidget(OPCCOMSettingsGroupBox);
  layout->addStretch(1);
  // Named with its class because a virtual call in a constructor goes no further down than this
  // class anyway. It writes into all the controls, so it must follow their creation. Both flags
  // are still false at this point; DetectStates at the end brings the real state.
  TOPCServerSettingsForm::RetranslateUi();

  using enum TOPCRegistrationAction;
  connect(RegisterApplicationXMVOPCServerButton, &QPushButton::clicked, this,
          [this] { EnvelopeExecute(RegisterApplication); });
  connect(RegisterServiceXMVOPCServerButton, &QPushButton::clicked, this, [this] { EnvelopeExecute(RegisterService); });
  connect(UnregisterXMVOPCServerButton, &QPushButton::clicked, this, [this] { EnvelopeExecute(Unregister); });
  DetectStates();
}

// A process still waited for is left running; only the wait ends.
TOPCServerSettingsForm::~TOPCServerSettingsForm() = default;

// Runs once from the constructor and must be able to run again later, so it only sets texts and
// creates nothing.
void TOPCServerSettingsForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  setWindowTitle(Q(SOPCServerSettingsCaption));
  OPCCOMControlGroupBox->setTitle(Q(SOPCStatusGroup));
  OPCRedistributableInstalledLabel->setText(Q(SOPCRedistributable));
  XMVOPCServerRegisteredLabel->setText(Q(SOPCServerRegistration));
  SetAccessibleText(RegisterApplicationXMVOPCServerButton, Q(SOPCRegisterApplication));
  SetAccessibleText(RegisterServiceXMVOPCServerButton, Q(SOPCRegisterService));
  SetAccessibleText(UnregisterXMVOPCServerButton, Q(SOPCUnregister));
  OPCCOMSettingsGroupBox->setTitle(Q(SOPCInterfacesGroup));
  SetAccessibleText(DA2ActiveCheckBox, QStringLiteral("Data Access 2.05a"));
  SetAccessibleText(HDAActiveCheckBox, QStringLiteral("Historical Data Access 1.20"));
  SetAccessibleText(AEActiveCheckBox, QStringLiteral("Alarms and Events 1.10"));
  // The English text holds "&", which a check box would take for a shortcut mark.
  SetAccessibleText(SPActiveCheckBox, AsWritten(LoadResString(SOPCSPActive)));
  // The status texts are not set above but come from UpdateControls; without this call they would
  // stay as they were after a change of language.
  UpdateControls();
}

void TOPCServerSettingsForm::DetectStates() {
  // The in-process object layer is the core the OPC objects need: always there.
  FOPCRedistributableInstalled = true;
  // The registration is asked for only when the first flag is true, so the second can never be
  // true alone.
  FXMVOPCServerRegistered = FOPCRedistributableInstalled && TXMVOPCCOMServer::XMVOPCCOMServerRegistered();
  UpdateControls();
}

// Derives every status text, colour and enabled state from the two stored flags. It does not look
// for the registration itself, so call DetectStates when that may have changed; the service is
// asked about anew on each call.
void TOPCServerSettingsForm::UpdateControls() {
  const TOPCServerSettingsState state =
      OPCServerSettingsState(FOPCRedistributableInstalled, FXMVOPCServerRegistered, ServiceDaemonInstalled());
  OPCRedistributableStatusLabel->setText(QString::fromStdString(state.RedistributableStatus));
  SetLabelColor(OPCRedistributableStatusLabel, state.RedistributableColor);
  ApplyControlState({XMVOPCServerRegisteredLabel, XMVOPCServerStatusLabel}, state.Registration);
  XMVOPCServerStatusLabel->setText(QString::fromStdString(state.RegistrationStatus));
  // The colour is optional; when there is none, the label's palette is left alone.
  if (state.RegistrationColor) SetLabelColor(XMVOPCServerStatusLabel, *state.RegistrationColor);
  ApplyControlState(RegisterApplicationXMVOPCServerButton, state.RegisterApplication);
  ApplyControlState(RegisterServiceXMVOPCServerButton, state.RegisterService);
  ApplyControlState(UnregisterXMVOPCServerButton, state.Unregister);
  ApplyControlState({DA2ActiveCheckBox, HDAActiveCheckBox, AEActiveCheckBox, SPActiveCheckBox}, state.Switches);
}

// Get and Set are meant from the dialog's side: this one fills the boxes from the settings, and
// SetSettings carries the boxes back.
void TOPCServerSettingsForm::GetSettings(const TOPCServerSettings& aSettings) {
  DA2ActiveCheckBox->setChecked(aSettings.DA2Active);
  HDAActiveCheckBox->setChecked(aSettings.HDAActive);
  AEActiveCheckBox->setChecked(aSettings.AEActive);
  SPActiveCheckBox->setChecked(aSettings.SPActive);
}

// Reads the boxes even while they are disabled. A disabled box still holds what GetSettings
// loaded, so without a registration the stored switches come back unchanged.
void TOPCServerSettingsForm::SetSettings(TOPCServerSettings& aSettings) const {
  aSettings.DA2Active = DA2ActiveCheckBox->isChecked();
  aSettings.HDAActive = HDAActiveCheckBox->isChecked();
  aSettings.AEActive = AEActiveCheckBox->isChecked();
  aSettings.SPActive = SPActiveCheckBox->isChecked();
}

// FThread doubles as the busy mark: a click while it exists does nothing, so two registrations
// never run at once from this form. If building the command, the window or the thread throws,
// FThread stays null and a later click can try again.
void TOPCServerSettingsForm::EnvelopeExecute(TOPCRegistrationAction aAction) {
  RunGuarded([&] {
    if (FThread) return;
    TOPCRegistrationCommand command = OPCRegistrationCommand(aAction, Program);
    // The window must be made before the thread, because it reads ProgressText and the command is
    // moved away in the next statement.
    std::shared_ptr<IProgressForm> progress = UserDialogs().CreateProgressForm(command.ProgressText, "", -1, true);
    // The callback holds a bare pointer to the form, so it may run only while the form lives; the
    // form owns the thread for that reason.
    FThread = std::make_unique<TOPCRegistrationThread>(
        std::move(command), std::move(progress), [this](std::exception_ptr aFailure) { ThreadTerminated(aFailure); });
  });
}

// Touches widgets, so it has to run on the GUI thread. The failure is passed by value and
// therefore outlives the thread object dropped in the first line.
void TOPCServerSettingsForm::ThreadTerminated(std::exception_ptr aFailure) {
  FThread.reset();
  // Detected after a failure as well as a success, and before the message, so the dialog behind
  // the message already shows the actual state and Executing() is false.
  DetectStates();
  if (aFailure) UserDialogs().ShowException(aFailure);
}

// Runs the dialog modally over the active window, or without a parent if there is none. On Cancel
// it returns before SetSettings, so aSettings keeps its values.
bool ShowOPCServerSettingsForm(TOPCServerSettings& aSettings) {
  TOPCServerSettingsForm form(QApplication::activeWindow());
  form.GetSettings(aSettings);
  if (form.exec() != QDialog::Accepted) return false;
  form.SetSettings(aSettings);
  return true;
}

// Must run before the dialog is shown in English; the keys are the addresses of the constants
// above, not their texts.
void RegisterOPCServerSettingsFormTexts() {
  AddEnglishResourceStrings(
      {{&SOPCServerSettingsCaption, "OPC server settings"},
       {&SOPCStatusGroup, "Status"},
       {&SOPCRedistributable, "OPC redistributable components"},
       {&SOPCServerRegistration, "Kavex Merovia OPC server registration status"},
       {&SOPCRegisterApplication, "Register OPC server of the program (KavexMerovia)"},
       {&SOPCRegisterService, "Register OPC server of the service (XMVService)"},
       {&SOPCUnregister, "Unregister the Kavex Merovia OPC server"},
       {&SOPCInterfacesGroup, "Available OPC interfaces"},
       {&SOPCSPActive, "Private Security (integrated with XMV internal users & permissions system)"}});
}

}  // namespace km
