// Any text as what another instance or a broker sends to fill a terminal frame: a LIST answer's
// device list, a retained document, a typed server address. Only checked names and eight-digit
// numbers come out, and an address that parses reads back as the very text.
#include "dialogs/CommunicationTerminalRemoteSettingsModelUnit.h"
#include "dialogs/KavexPassiveJSONWiFiConfigurationModelUnit.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const km::TRemoteDevicesList list = km::ParseRemoteDevicesList(text);
  for (const auto& window : list.Windows) {
    if (window.Caption.empty()) std::abort();
    for (const auto& device : window.Devices)
      if (!km::IsAcceptableRemoteName(device.Name) || !km::IsTechNumber(device.TechNumber)) std::abort();
  }
  for (const auto& row : km::MQTTDeviceRows({text}))
    if (row.size() != 3 || !km::IsAcceptableRemoteName(row[0]) || !km::IsTechNumber(row[1])) std::abort();
  if (const auto address = km::ParseDottedIPv4(text))
    if (km::DottedIPv4(*address) != text) std::abort();
  return 0;
}
