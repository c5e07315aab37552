#pragma once
// The broker connection of the MQTT data export: OK hands the new settings to the exporter,
// which reconnects with them at once.
#include "shell/CommonFormsUnit.h"

namespace km {

class TMQTTBrokerSettingsFrame;
class TMQTTExporter;

class TMQTTExporterSettingsForm : public TOkCancelDialog {
 public:
  explicit TMQTTExporterSettingsForm(QWidget* aParent = nullptr);

  void GetSettings(const TMQTTExporter& aExporter);
  // The settings into the exporter, which then swaps its client for one with them.
  void SetSettings(TMQTTExporter& aExporter) const;

  TMQTTBrokerSettingsFrame* MQTTBrokerSettingsFrame;

 protected:
  void RetranslateUi() override;
};

bool ShowMQTTExporterSettingsForm(TMQTTExporter& aExporter);

}  // namespace km
