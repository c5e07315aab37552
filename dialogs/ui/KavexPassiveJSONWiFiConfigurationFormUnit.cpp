/*
 * Runs a modal dialog that edits a copy of the Wi-Fi configuration and writes it back only on OK.
 * GetConfiguration unpacks the configuration into the controls, and SetConfiguration packs them up
 * again through the model's values structure. Meanwhile the change handlers colour the address,
 * set the state of the OK button and pass the two periods through the model's rules. These
 * handlers share FAdjusting, which marks changes made by the form itself so that they are not
 * taken for the operator's.
 */
#include "dialogs/ui/KavexPassiveJSONWiFiConfigurationFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "dialogs/CommunicationTerminalKavexSettingsModelUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SWiFiCaption, "Конфигурация Wi-Fi");
KM_RESOURCESTRING(SWiFiAccessPoint, "Точка доступа");
KM_RESOURCESTRING(SWiFiAccessPointHint, "Название точки доступа Wi-Fi, к которой будет подключаться прибор");
KM_RESOURCESTRING(SWiFiPassword, "Пароль");
KM_RESOURCESTRING(SWiFiPasswordHint, "Пароль для подключения к точке доступа");
KM_RESOURCESTRING(SWiFiServer, "IP-адрес сервера");
KM_RESOURCESTRING(SWiFiServerHint,
                  "IP-адрес компьютера с запущенной Kavex Merovia, на который прибор будет передавать данные");
KM_RESOURCESTRING(SWiFiPort, "Порт сервера");
KM_RESOURCESTRING(SWiFiStatisticPeriod, "Период фиксации данных");
KM_RESOURCESTRING(SWiFiStatisticPeriodHint,
                  "Периодичность, с которой прибор будет фиксировать данные измерений перед их отправкой");
KM_RESOURCESTRING(SWiFiSendPeriod, "Период отправки данных");
KM_RESOURCESTRING(SWiFiSendPeriodHint,
                  "Периодичность, с которой прибор будет осуществлять отправку зафиксированных ранее данных\n"
                  "Должна быть кратна периоду фиксации данных");
KM_RESOURCESTRING(SWiFiActive, "Передача включена");

// Whole seconds since midnight: 01:00:30 is 3630000 ms and gives 3630.
int Seconds(const QTimeEdit* aEdit) { return aEdit->time().msecsSinceStartOfDay() / 1000; }

// A time edit covers a single day, so the seconds wrap at 86400: 3600 shows as 01:00:00, and 90000
// shows as 01:00:00 too.
void SetSeconds(QTimeEdit* aEdit, int aSeconds) {
  aEdit->setTime(QTime::fromMSecsSinceStartOfDay((aSeconds % (24 * 3600)) * 1000));
}

QTimeEdit* NewPeriodEdit(QWidget* aParent) {
  auto* edit = new QTimeEdit(aParent);
  edit->setDisplayFormat("HH:mm:ss");
  return edit;
}

}  // namespace

TKavexPassiveJSONWiFiConfigurationForm::TKavexPassiveJSONWiFiConfigurationForm(QWidget* aParent)
    : TOkCancelDialog(aParent) {
  setObjectName("TKavexPassiveJSONWiFiConfigurationForm");
  setMinimumSize(300, 380);
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  // Puts a new label above the control. The label pointer is taken by reference because it is
  // assigned here, and the control is returned with its own type so that a member can be set in
  // the same statement.
  auto add = [&](QLabel*& aLabel, auto* aControl) {
    aLabel = new QLabel(Body());
    layout->addWidget(aLabel);
    layout->addWidget(aControl);
    return aControl;
  };
  AccessPointEdit = add(AccessPointLabel, new QLineEdit(Body()));
  AccessPointEdit->setMaxLength(31);
  PasswordEdit = add(PasswordLabel, new QLineEdit(Body()));
  PasswordEdit->setMaxLength(31);
  PasswordEdit->setEchoMode(QLineEdit::Password);
  ServerEdit = add(ServerLabel, new QLineEdit(Body()));
  ServerEdit->setMaxLength(16);
  // Limits typing to digits and dots but accepts incomplete addresses such as "192.168."; whether
  // the text is a usable address is decided by WiFiServerState in ServerEditChangeTracking.
  ServerEdit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9.]{0,16}"), ServerEdit));
  PortSpinBox = add(PortLabel, new QSpinBox(Body()));
  PortSpinBox->setRange(1, 65535);
  PortSpinBox->setValue(WiFiServerPort);
  StatisticPeriodTimeEdit = add(StatisticPeriodLabel, NewPeriodEdit(Body()));
  SendPeriodTimeEdit = add(SendPeriodLabel, NewPeriodEdit(Body()));
  WiFiActiveCheckBox = new QCheckBox(Body());
  layout->addWidget(WiFiActiveCheckBox);
  layout->addStretch(1);
  // Virtual dispatch stops at this class during construction, and the qualified name makes that
  // plain. All the labels and edits must have been created by now.
  TKavexPassiveJSONWiFiConfigurationForm::RetranslateUi();
  connect(ServerEdit, &QLineEdit::textChanged, this, [this] { RunGuarded([this] { ServerEditChangeTracking(); }); });
  connect(StatisticPeriodTimeEdit, &QTimeEdit::timeChanged, this,
          [this] { RunGuarded([this] { StatisticPeriodTimeEditChange(); }); });
  connect(SendPeriodTimeEdit, &QTimeEdit::timeChanged, this,
          [this] { RunGuarded([this] { SendPeriodTimeEditChange(); }); });
  // Sets the colour and the OK button for the empty field at once. Loading an empty address later
  // does not change the text, so textChanged would not fire and the state would never be set.
  ServerEditChangeTracking();
}

void TKavexPassiveJSONWiFiConfigurationForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  setWindowTitle(Q(SWiFiCaption));
  SetAccessibleCaption(AccessPointLabel, AccessPointEdit, Q(SWiFiAccessPoint));
  AccessPointEdit->setToolTip(Q(SWiFiAccessPointHint));
  SetAccessibleCaption(PasswordLabel, PasswordEdit, Q(SWiFiPassword));
  PasswordEdit->setToolTip(Q(SWiFiPasswordHint));
  SetAccessibleCaption(ServerLabel, ServerEdit, Q(SWiFiServer));
  ServerEdit->setToolTip(Q(SWiFiServerHint));
  SetAccessibleCaption(PortLabel, PortSpinBox, Q(SWiFiPort));
  ApplyControlState(PortSpinBox, FixedPortState(TFixedPort::DevicesSend, static_cast<uint16_t>(WiFiServerPort)));
  SetAccessibleCaption(StatisticPeriodLabel, StatisticPeriodTimeEdit, Q(SWiFiStatisticPeriod));
  StatisticPeriodTimeEdit->setToolTip(Q(SWiFiStatisticPeriodHint));
  SetAccessibleCaption(SendPeriodLabel, SendPeriodTimeEdit, Q(SWiFiSendPeriod));
  SendPeriodTimeEdit->setToolTip(Q(SWiFiSendPeriodHint));
  SetAccessibleText(WiFiActiveCheckBox, Q(SWiFiActive));
}

// Setting the address text runs the address check through textChanged whenever the text differs,
// so OK matches the loaded address before the dialog is shown.
void TKavexPassiveJSONWiFiConfigurationForm::GetConfiguration(
    const TKavexPassiveJSONWiFiConfiguration& aConfiguration) {
  const TWiFiConfigurationValues values = WiFiConfigurationValues(aConfiguration);
  AccessPointEdit->setText(QString::fromStdString(values.AccessPoint));
  PasswordEdit->setText(QString::fromStdString(values.Password));
  ServerEdit->setText(QString::fromStdString(values.Server));
  PortSpinBox->setValue(values.Port);
  // Both shown as read; the rules run on the operator's changes.
  FAdjusting = true;
  // Without the flag, this change would run the period rules while the send edit still held its
  // old value, and the stored pair could be altered just by opening the dialog.
  SetSeconds(StatisticPeriodTimeEdit, values.RecordSeconds);
  SetSeconds(SendPeriodTimeEdit, values.SendSeconds);
  FAdjusting = false;
  WiFiActiveCheckBox->setChecked(values.Active);
}

void TKavexPassiveJSONWiFiConfigurationForm::SetConfiguration(
    TKavexPassiveJSONWiFiConfiguration& aConfiguration) const {
  // The port is not taken from its control, so values.Port keeps the default of the structure.
  TWiFiConfigurationValues values;
  values.AccessPoint = AccessPointEdit->text().toStdString();
  values.Password = PasswordEdit->text().toStdString();
  values.Server = ServerEdit->text().toStdString();
  values.RecordSeconds = Seconds(StatisticPeriodTimeEdit);
  values.SendSeconds = Seconds(SendPeriodTimeEdit);
  values.Active = WiFiActiveCheckBox->isChecked();
  ApplyWiFiConfigurationValues(values, aConfiguration);
}

// One state drives both signs: when it is enabled the address is black and OK is available,
// otherwise the address is red and OK takes the disabled state.
void TKavexPassiveJSONWiFiConfigurationForm::ServerEditChangeTracking() {
  const TControlState state = WiFiServerState(ServerEdit->text().toStdString());
  QPalette palette = ServerEdit->palette();
  palette.setColor(QPalette::Text, QColor::fromRgba(state.Enabled ? MarkBlack : MarkRed));
  ServerEdit->setPalette(palette);
  ApplyControlState(OKButton, state);
}

// Corrects the record period first, then lets the send period follow it, since the send rule takes
// the record period as an input.
void TKavexPassiveJSONWiFiConfigurationForm::StatisticPeriodTimeEditChange() {
  if (FAdjusting) return;
  // setTime emits timeChanged again when the rule alters the value; the flag makes that nested
  // call return at once.
  FAdjusting = true;
  SetSeconds(StatisticPeriodTimeEdit, WiFiRecordPeriodRule(Seconds(StatisticPeriodTimeEdit)));
  // Must be cleared before the next call, which would otherwise return without touching the send
  // period.
  FAdjusting = false;
  SendPeriodTimeEditChange();
}

// Runs for the operator's own edits and also after each record period change, so the send period
// is checked against the current record period in both cases.
void TKavexPassiveJSONWiFiConfigurationForm::SendPeriodTimeEditChange() {
  if (FAdjusting) return;
  FAdjusting = true;
  SetSeconds(SendPeriodTimeEdit, WiFiSendPeriodRule(Seconds(StatisticPeriodTimeEdit), Seconds(SendPeriodTimeEdit)));
  FAdjusting = false;
}

// On Cancel the function returns before SetConfiguration, so aConfiguration stays as it was. An
// exception from SetConfiguration passes on to the caller, after the dialog has already closed.
bool ExecutePassiveJSONWiFiConfigurationForm(TKavexPassiveJSONWiFiConfiguration& aConfiguration) {
  TKavexPassiveJSONWiFiConfigurationForm form(QApplication::activeWindow());
  form.GetConfiguration(aConfiguration);
  if (form.exec() != QDialog::Accepted) return false;
  form.SetConfiguration(aConfiguration);
  return true;
}

void RegisterKavexPassiveJSONWiFiConfigurationFormTexts() {
  // Each English text is paired with the address of its resource string, so a string added above
  // needs its own entry here to have an English text.
  AddEnglishResourceStrings(
      {{&SWiFiCaption, "Wi-Fi configuration"},
       {&SWiFiAccessPoint, "Access point"},
       {&SWiFiAccessPointHint, "The name of the Wi-Fi access point to which the device will connect"},
       {&SWiFiPassword, "Password"},
       {&SWiFiPasswordHint, "Password to connect to the access point"},
       {&SWiFiServer, "Server IP-address"},
       {&SWiFiServerHint, "IP-address of the computer with Kavex Merovia to which the device will send data"},
       {&SWiFiPort, "Server port"},
       {&SWiFiStatisticPeriod, "Data record period"},
       {&SWiFiStatisticPeriodHint, "How often the device will record measurement data"},
       {&SWiFiSendPeriod, "Data send period"},
       {&SWiFiSendPeriodHint, "How often the device will send recorded measurement data"},
       {&SWiFiActive, "Active"}});
}

}  // namespace km
