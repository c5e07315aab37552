/*
 * Puts the broker frame into an OK/Cancel dialog and carries the connection values between it and
 * the exporter. ShowMQTTExporterSettingsForm loads the frame, runs the dialog and writes back only
 * on OK, so a cancelled dialog leaves the exporter as it was.
 */
#include "dialogs/ui/MQTTExporterSettingsFormUnit.h"

#include "base/LanguageManagerUnit.h"
#include "dialogs/ui/MQTTBrokerSettingsFrameUnit.h"
#include "servers/MQTTExporterUnit.h"

#include <QApplication>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SMQTTExporterSettingsCaption, "Настройки подключения к MQTT-брокеру");

}  // namespace

TMQTTExporterSettingsForm::TMQTTExporterSettingsForm(QWidget* aParent) : TOkCancelDialog(aParent) {
  setObjectName("TMQTTExporterSettingsForm");
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  MQTTBrokerSettingsFrame = new TMQTTBrokerSettingsFrame(Body());
  layout->addWidget(MQTTBrokerSettingsFrame);
  layout->addStretch(1);
  // The base constructor cannot reach this override, so the caption is set here; the qualified
  // call spells out that no further override takes part during construction.
  TMQTTExporterSettingsForm::RetranslateUi();
  setMinimumWidth(360);
}

void TMQTTExporterSettingsForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  setWindowTitle(QString::fromStdString(LoadResString(SMQTTExporterSettingsCaption)));
}

void TMQTTExporterSettingsForm::GetSettings(const TMQTTExporter& aExporter) {
  // Designated initialisers must follow the order in which the credentials' fields are declared;
  // reordering those fields stops this from compiling.
  MQTTBrokerSettingsFrame->GetSettings({.Host = aExporter.Host(),
                                        .Port = aExporter.Port(),
                                        .SSL = aExporter.UseSSL(),
                                        .Username = aExporter.Username(),
                                        .Password = aExporter.Password()});
}

void TMQTTExporterSettingsForm::SetSettings(TMQTTExporter& aExporter) const {
  const TMQTTCredentials broker = MQTTBrokerSettingsFrame->SetSettings();
  aExporter.SetHost(broker.Host);
  aExporter.SetPort(broker.Port);
  aExporter.SetUseSSL(broker.SSL);
  aExporter.SetUsername(broker.Username);
  aExporter.SetPassword(broker.Password);
  // Stays last: the client is replaced with one built from the exporter's values, so an earlier
  // call would connect with a mixture of old and new ones.
  aExporter.Reacquire();
}

// True means that the operator pressed OK and the values were handed over, even if none of them
// differs; it says nothing about whether the broker could be reached.
bool ShowMQTTExporterSettingsForm(TMQTTExporter& aExporter) {
  TMQTTExporterSettingsForm form(QApplication::activeWindow());
  form.GetSettings(aExporter);
  if (form.exec() != QDialog::Accepted) return false;
  form.SetSettings(aExporter);
  return true;
}

void RegisterMQTTExporterSettingsFormTexts() {
  AddEnglishResourceStrings({{&SMQTTExporterSettingsCaption, "MQTT broker connection settings"}});
}

}  // namespace km
