/*
 * Lets the operator switch MQTT export on for a device or a group and choose its QoS. The two Show
 * functions build the form, load it through GetSettings with a settings value taken from the
 * devices, run it modally and write the value of Settings back after OK. In between, UpdateState
 * rederives the state of the QoS controls from the widgets whenever the switch is toggled or new
 * settings are loaded.
 */
#include "dialogs/ui/DeviceDataExportSettingsFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SDataExportFormCaption, "Настройки экспорта данных");
KM_RESOURCESTRING(SDataExportMQTT, "Отправлять данные на MQTT-брокер");
KM_RESOURCESTRING(SDataExportMQTTQoS, "QoS посылаемых сообщений");
KM_RESOURCESTRING(SDataExportNotAllowed, "Получение и экспорт данных на один и тот же MQTT-брокер невозможны!");

}  // namespace

TDeviceDataExportSettingsForm::TDeviceDataExportSettingsForm(QWidget* aParent) : TOkCancelDialog(aParent) {
  setObjectName("TDeviceDataExportSettingsForm");
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  MQTTCheckBox = new QCheckBox(Body());
  layout->addWidget(MQTTCheckBox);
  auto* qos = new QHBoxLayout;
  MQTTQoSLabel = new QLabel(Body());
  MQTTQoSSpinBox = new QSpinBox(Body());
  // MQTT defines exactly the levels 0, 1 and 2. QSpinBox clamps what it is given, so a stored
  // value of 3 would be shown, and returned by Settings, as 2.
  MQTTQoSSpinBox->setRange(0, 2);
  qos->addWidget(MQTTQoSLabel);
  qos->addWidget(MQTTQoSSpinBox);
  qos->addStretch(1);
  layout->addLayout(qos);
  MQTTDataExportNotAllowedHintLabel = new QLabel(Body());
  MQTTDataExportNotAllowedHintLabel->setWordWrap(true);
  MQTTDataExportNotAllowedHintLabel->setStyleSheet("color: #FF0000;");
  MQTTDataExportNotAllowedHintLabel->hide();
  layout->addWidget(MQTTDataExportNotAllowedHintLabel);
  layout->addStretch(1);
  setMinimumWidth(380);
  // The class-qualified call bypasses virtual dispatch inside the constructor. It runs before
  // UpdateState because that call passes the check box's text on to QoSState.
  TDeviceDataExportSettingsForm::RetranslateUi();
  connect(MQTTCheckBox, &QCheckBox::toggled, this, [this] { UpdateState(); });
  UpdateState();
}

void TDeviceDataExportSettingsForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  setWindowTitle(Q(SDataExportFormCaption));
  SetAccessibleText(MQTTCheckBox, Q(SDataExportMQTT));
  SetAccessibleCaption(MQTTQoSLabel, MQTTQoSSpinBox, Q(SDataExportMQTTQoS));
  MQTTDataExportNotAllowedHintLabel->setText(Q(SDataExportNotAllowed));
}

void TDeviceDataExportSettingsForm::GetSettings(const TDeviceDataExportSettings& aSettings) {
  MQTTCheckBox->setChecked(aSettings.MQTT);
  // The check box's enabled state must be set before the UpdateState call below, since Settings
  // reads it back from the widget.
  ApplyControlState(MQTTCheckBox, aSettings.MQTTState());
  MQTTQoSSpinBox->setValue(aSettings.QoS);
  MQTTDataExportNotAllowedHintLabel->setVisible(aSettings.WarningVisible);
  // Called explicitly because toggled is emitted when the tick changes, so loading the same value
  // into the check box would leave the QoS controls stale.
  UpdateState();
}

TDeviceDataExportSettings TDeviceDataExportSettingsForm::Settings() const {
  TDeviceDataExportSettings settings;
  settings.MQTT = MQTTCheckBox->isChecked();
  // Hands the enabled state given by GetSettings back to the model. The warning flag is not read
  // back.
  settings.MQTTEnabled = MQTTCheckBox->isEnabled();
  settings.QoS = MQTTQoSSpinBox->value();
  return settings;
}

void TDeviceDataExportSettingsForm::UpdateState() {
  ApplyControlState({MQTTQoSLabel, MQTTQoSSpinBox}, Settings().QoSState(MQTTCheckBox->text().toStdString()));
}

bool ShowDeviceDataExportSettingsForm(TDevice& aDevice) {
  TDeviceDataExportSettingsForm form(QApplication::activeWindow());
  form.setWindowTitle(QString::fromStdString(LoadResString(SDeviceDataExportSettingsCaption)));
  form.GetSettings(GetDeviceDataExportSettings(aDevice));
  // Leaving by anything but OK returns before the device is touched.
  if (form.exec() != QDialog::Accepted) return false;
  SetDeviceDataExportSettings(form.Settings(), aDevice);
  return true;
}

bool ShowDevicesDataExportSettingsForm(const std::vector<TDeviceRef>& aDevices) {
  TDeviceDataExportSettingsForm form(QApplication::activeWindow());
  form.setWindowTitle(QString::fromStdString(LoadResString(SDevicesDataExportSettingsCaption)));
  form.GetSettings(GetDevicesDataExportSettings(aDevices));
  if (form.exec() != QDialog::Accepted) return false;
  SetDevicesDataExportSettings(form.Settings(), aDevices);
  return true;
}

void RegisterDeviceDataExportSettingsFormTexts() {
  AddEnglishResourceStrings({
      {&SDataExportFormCaption, "Data export settings"},
      {&SDataExportMQTT, "Send data to MQTT broker"},
      {&SDataExportMQTTQoS, "Messages QoS"},
      {&SDataExportNotAllowed, "Receiving and exporting data to the same MQTT broker is not possible!"},
  });
}

}  // namespace km
