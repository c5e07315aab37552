#pragma once
// The Wi-Fi dialog's rules without its widgets: the strict dotted address, the two periods
// (recording at least a minute, sending a whole multiple of it) and the values the dialog shows
// and writes back into the instrument's record.
#include "base/ControlStateUnit.h"
#include "comm/KavexPassiveJSONWiFiConfigurationUnit.h"
#include "platform/ResourceString.h"

#include <cstdint>
#include <optional>
#include <string>

namespace km {

// Four decimal numbers 0..255 joined by dots, without leading zeros or any other notation.
std::optional<uint32_t> ParseDottedIPv4(const std::string& aText);
// OK answers once the server is a dotted IPv4 address.
TControlState WiFiServerState(const std::string& aServer);
std::string DottedIPv4(uint32_t aAddress);

inline constexpr int WiFiMinimalRecordPeriod = 60;
inline constexpr uint16_t WiFiServerPort = 16445;
// Seconds of the day a time edit can show.
inline constexpr int WiFiLastTimeOfDay = 24 * 3600 - 1;
// A record period below a minute becomes a minute.
int WiFiRecordPeriodRule(int aRecordSeconds);
// A send period below the record period becomes it; then the nearest whole multiple of the record
// period (halves to even), kept within one day.
int WiFiSendPeriodRule(int aRecordSeconds, int aSendSeconds);

// What the dialog's controls hold.
struct TWiFiConfigurationValues {
  std::string AccessPoint;
  std::string Password;
  std::string Server;
  uint16_t Port = WiFiServerPort;
  int RecordSeconds = WiFiMinimalRecordPeriod;
  int SendSeconds = WiFiMinimalRecordPeriod;
  bool Active = false;
};

TWiFiConfigurationValues WiFiConfigurationValues(const TKavexPassiveJSONWiFiConfiguration& aConfiguration);
// The values into the record; the port is always 16445. Raises "Введённое значение не является
// IP-адресом!" for an address that is not in the strict form, after the two texts were written.
void ApplyWiFiConfigurationValues(const TWiFiConfigurationValues& aValues,
                                  TKavexPassiveJSONWiFiConfiguration& aConfiguration);

KM_RESOURCESTRING_EXTERN(SInvalidIPAddress);

}  // namespace km
