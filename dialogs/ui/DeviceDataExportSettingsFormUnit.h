#pragma once
// The data-export dialog of a device or a group: the MQTT switch and the QoS of its messages.
#include "dialogs/DeviceDataExportSettingsModelUnit.h"
#include "shell/CommonFormsUnit.h"

class QCheckBox;
class QLabel;
class QSpinBox;

namespace km {

class TDeviceDataExportSettingsForm : public TOkCancelDialog {
 public:
  explicit TDeviceDataExportSettingsForm(QWidget* aParent = nullptr);
  void GetSettings(const TDeviceDataExportSettings& aSettings);
  TDeviceDataExportSettings Settings() const;
  void UpdateState();

  QCheckBox* MQTTCheckBox;
  QLabel* MQTTQoSLabel;
  QSpinBox* MQTTQoSSpinBox;
  QLabel* MQTTDataExportNotAllowedHintLabel;

 protected:
  void RetranslateUi() override;
};

// True on OK, after the fields were written; the caller saves and journals.
bool ShowDeviceDataExportSettingsForm(TDevice& aDevice);
bool ShowDevicesDataExportSettingsForm(const std::vector<TDeviceRef>& aDevices);

}  // namespace km
