/*
 * Moves the MQTT export switch and its QoS between devices and a value the dialog edits. Reading
 * takes one device's values, or plain defaults for a group, and asks MQTTDataExportAllowed whether
 * a warning is due. The state methods turn that value into enabled flags with reasons for the
 * controls. Writing goes through WriteSettings, which holds the device's monitor.
 */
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

KM_RESOURCESTRING(SOtherExportBrokerReason,
                  "Укажите для экспорта данных другой MQTT-брокер, чем тот, от которого прибор получает данные");

// QoS has the levels 0, 1 and 2, so a stored 7 is read as 2 and a -1 as 0.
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
  // Only the returned copy is switched off here; the device keeps its own value until the settings
  // are written back.
  if (!MQTTDataExportAllowed(aDevice)) {
    settings.MQTTEnabled = false;
    settings.MQTT = false;
  }
  settings.WarningVisible = !settings.MQTTEnabled;
  return settings;
}

TControlState TDeviceDataExportSettings::MQTTState() const {
  return ControlState(MQTTEnabled, SOtherExportBrokerReason);
}

TControlState TDeviceDataExportSettings::QoSState(const std::string& aMQTTCaption) const {
  return AllOf({MQTTState(), ControlState(MQTT, TickReason(aMQTTCaption))});
}

TDeviceDataExportSettings GetDevicesDataExportSettings(const std::vector<TDeviceRef>& aDevices) {
  TDeviceDataExportSettings settings;
  // MQTTEnabled stays true even with the warning, so the switch remains usable for the devices
  // that may export. An empty group gives no warning.
  settings.WarningVisible = std::any_of(aDevices.begin(), aDevices.end(),
                                        [](const TDeviceRef& aDevice) { return !MQTTDataExportAllowed(*aDevice); });
  return settings;
}

void SetDeviceDataExportSettings(const TDeviceDataExportSettings& aSettings, TDevice& aDevice) {
  WriteSettings(aSettings, aDevice);
}

void SetDevicesDataExportSettings(const TDeviceDataExportSettings& aSettings, const std::vector<TDeviceRef>& aDevices) {
  // The monitor is taken per device, so a poll may run between two devices of the group.
  for (const TDeviceRef& device : aDevices)
    if (MQTTDataExportAllowed(*device)) WriteSettings(aSettings, *device);
}

void RegisterDeviceDataExportSettingsModelTexts() {
  AddEnglishResourceStrings({
      {&SOtherExportBrokerReason,
       "Give the data export another MQTT broker than the one the device receives its data from"},
      {&SDeviceDataExportSettingsCaption, "Device data export settings"},
      {&SDevicesDataExportSettingsCaption, "Devices data export settings"},
  });
}

}  // namespace km
