#pragma once
// What the data-export dialog edits, without widgets: the MQTT switch and QoS of one device or a
// group, and whether a device may export at all (not when it is read from the exporter's broker).
#include "base/ControlStateUnit.h"
#include "model/DevicesUnit.h"
#include "platform/ResourceString.h"

#include <cstdint>
#include <vector>

namespace km {

KM_RESOURCESTRING_EXTERN(SDeviceDataExportSettingsCaption);
KM_RESOURCESTRING_EXTERN(SDevicesDataExportSettingsCaption);

struct TDeviceDataExportSettings {
  bool MQTT = false;
  int32_t QoS = 0;
  bool MQTTEnabled = true;
  bool WarningVisible = false;
  // The switch, and the QoS caption and box (usable while the switch is usable and ticked), with
  // what enables them (aMQTTCaption: the switch's caption).
  TControlState MQTTState() const;
  TControlState QoSState(const std::string& aMQTTCaption) const;
};

// One device: its values; a device that may not export shows the switch off and disabled.
TDeviceDataExportSettings GetDeviceDataExportSettings(const TDevice& aDevice);
// A group: the designed defaults, the warning when any device may not export.
TDeviceDataExportSettings GetDevicesDataExportSettings(const std::vector<TDeviceRef>& aDevices);
// Both values, even for a device that may not export (so its switch goes off).
void SetDeviceDataExportSettings(const TDeviceDataExportSettings& aSettings, TDevice& aDevice);
// Only the devices that may export.
void SetDevicesDataExportSettings(const TDeviceDataExportSettings& aSettings, const std::vector<TDeviceRef>& aDevices);

}  // namespace km
