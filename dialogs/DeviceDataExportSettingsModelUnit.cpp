#include "dialogs/DeviceDataExportSettingsModelUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/DevicePollUnit.h"
#include "model/DeviceUnit.h"
#include "platform/Monitor.h"

#include <algorithm>

namespace km {

KM_RESOURCESTRING(SDeviceDataExportSettingsCaption, "Настройки экспорта данных");
KM_RESOURCESTRING(SDevicesDataExportSettingsCaption, "Настройки экспорта данных группы приборов");

namespace {

int32_t ClampQoS(int32_t aQoS) { return std::clamp(aQoS, 0, 2); }

// The switch and QoS change together under the device's monitor, never in the middle of a poll.
void WriteSettings(const TDeviceDataExportSettings& aSettings, TDevice& aDevice) {
  TMonitorLock lock(aDevice.Monitor());
  aDevice.SetDataExportMQTT(aSettings.MQTT);
  aDevice.SetDataExportMQTTQoS(ClampQoS(aSettings.QoS));
}

}  // namespace

TDeviceDataExportSettings GetDeviceDataExportSettings(const TDevice& aDevice) {
  TDeviceDataExportSettings settings;
  settings.MQTT = aDevice.DataExportMQTT();
  settings.QoS = ClampQoS(aDevice.DataExportMQTTQoS());
  if (!MQTTDataExportAllowed(aDevice)) {
    settings.MQTTEnabled = false;
    settings.MQTT = false;
  }
  settings.WarningVisible = !settings.MQTTEnabled;
  return settings;
}

TDeviceDataExportSettings GetDevicesDataExportSettings(const std::vector<TDeviceRef>& aDevices) {
  TDeviceDataExportSettings settings;
  settings.WarningVisible = std::any_of(aDevices.begin(), aDevices.end(),
                                        [](const TDeviceRef& aDevice) { return !MQTTDataExportAllowed(*aDevice); });
  return settings;
}

void SetDeviceDataExportSettings(const TDeviceDataExportSettings& aSettings, TDevice& aDevice) {
  WriteSettings(aSettings, aDevice);
}

void SetDevicesDataExportSettings(const TDeviceDataExportSettings& aSettings, const std::vector<TDeviceRef>& aDevices) {
  for (const TDeviceRef& device : aDevices)
    if (MQTTDataExportAllowed(*device)) WriteSettings(aSettings, *device);
}

void RegisterDeviceDataExportSettingsModelTexts() {
  AddEnglishResourceStrings({
      {&SDeviceDataExportSettingsCaption, "Device data export settings"},
      {&SDevicesDataExportSettingsCaption, "Devices data export settings"},
  });
}

}  // namespace km
