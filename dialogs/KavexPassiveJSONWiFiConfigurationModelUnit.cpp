/*
 * Converts between the instrument's Wi-Fi record and the values the dialog shows, and holds the
 * rules for the address and the two periods. The record keeps the send period as a factor of the
 * record period, while the dialog shows both in seconds, so the factor is multiplied out on
 * reading and divided back on writing.
 */
#include "dialogs/KavexPassiveJSONWiFiConfigurationModelUnit.h"

#include "base/LanguageManagerUnit.h"

#include <cmath>
#include <stdexcept>

namespace km {

KM_RESOURCESTRING(SInvalidIPAddress, "Введённое значение не является IP-адресом!");
KM_RESOURCESTRING(SEnterServerAddressReason, "Введите IP-адрес сервера: четыре числа через точку");

std::optional<uint32_t> ParseDottedIPv4(const std::string& aText) {
  uint32_t address = 0;
  size_t pos = 0;
  for (int octet = 0; octet < 4; ++octet) {
    if (octet > 0) {
      if (pos >= aText.size() || aText[pos] != '.') return std::nullopt;
      ++pos;
    }
    const size_t start = pos;
    uint32_t value = 0;
    // At most three digits are taken, so value stays below 1000 and cannot overflow. A fourth
    // digit is left at pos and fails the check for a dot or for the end of the text.
    while (pos < aText.size() && aText[pos] >= '0' && aText[pos] <= '9' && pos - start < 3)
      value = value * 10 + static_cast<uint32_t>(aText[pos++] - '0');
    const size_t digits = pos - start;
    // A lone "0" passes, while "01" and "256" do not.
    if (digits == 0 || value > 255 || (digits > 1 && aText[start] == '0')) return std::nullopt;
    address = address << 8 | value;
  }
  if (pos != aText.size()) return std::nullopt;
  return address;
}

std::string DottedIPv4(uint32_t aAddress) {
  return std::to_string(aAddress >> 24) + "." + std::to_string(aAddress >> 16 & 0xFF) + "." +
         std::to_string(aAddress >> 8 & 0xFF) + "." + std::to_string(aAddress & 0xFF);
}

int WiFiRecordPeriodRule(int aRecordSeconds) {
  return aRecordSeconds < WiFiMinimalRecordPeriod ? WiFiMinimalRecordPeriod : aRecordSeconds;
}

int WiFiSendPeriodRule(int aRecordSeconds, int aSendSeconds) {
  // Without a positive record period there is nothing to divide by, so the send period is returned
  // unchanged.
  if (aRecordSeconds <= 0) return aSendSeconds;
  if (aSendSeconds < aRecordSeconds) aSendSeconds = aRecordSeconds;
  // With a record period of 60, a send period of 150 is 2.5 periods and becomes 120, while 210 is
  // 3.5 periods and becomes 240.
  const double factor = std::nearbyint(static_cast<double>(aSendSeconds) / aRecordSeconds);
  // Rounding up can pass the end of the day: 50000 and 86399 give 100000, which the loop brings
  // back to 50000. The loop stops at one record period at the lowest.
  int send = aRecordSeconds * static_cast<int>(factor);
  // A time edit holds one day: the multiple below stands in for one past midnight.
  while (send > WiFiLastTimeOfDay && send - aRecordSeconds >= aRecordSeconds) send -= aRecordSeconds;
  return send;
}

TWiFiConfigurationValues WiFiConfigurationValues(const TKavexPassiveJSONWiFiConfiguration& aConfiguration) {
  TWiFiConfigurationValues values;
  values.AccessPoint = KavexPassiveJSONWiFiText(aConfiguration.AccessPoint);
  values.Password = KavexPassiveJSONWiFiText(aConfiguration.Password);
  values.Server = DottedIPv4(aConfiguration.ServerAddress);
  values.Port = aConfiguration.ServerPort;
  values.RecordSeconds = aConfiguration.RecordPeriod;
  values.SendSeconds = aConfiguration.RecordPeriod * aConfiguration.SendPeriodFactor;
  values.Active = aConfiguration.Active;
  return values;
}

void ApplyWiFiConfigurationValues(const TWiFiConfigurationValues& aValues,
                                  TKavexPassiveJSONWiFiConfiguration& aConfiguration) {
  SetKavexPassiveJSONWiFiText(aConfiguration.AccessPoint, aValues.AccessPoint);
  SetKavexPassiveJSONWiFiText(aConfiguration.Password, aValues.Password);
  const auto address = ParseDottedIPv4(aValues.Server);
  if (!address) throw std::runtime_error(LoadResString(SInvalidIPAddress));
  aConfiguration.ServerAddress = *address;
  aConfiguration.ServerPort = WiFiServerPort;
  aConfiguration.RecordPeriod = static_cast<uint16_t>(aValues.RecordSeconds);
  // 300 seconds over a record period of 60 gives the factor 5, which WiFiConfigurationValues shows
  // as 300 again. A record period of zero gives the factor 0 instead of a division by zero.
  aConfiguration.SendPeriodFactor =
      aValues.RecordSeconds > 0
          ? static_cast<uint16_t>(std::nearbyint(static_cast<double>(aValues.SendSeconds) / aValues.RecordSeconds))
          : 0;
  aConfiguration.Active = aValues.Active;
}

TControlState WiFiServerState(const std::string& aServer) {
  return ControlState(ParseDottedIPv4(aServer).has_value(), SEnterServerAddressReason);
}

void RegisterKavexPassiveJSONWiFiConfigurationModelTexts() {
  AddEnglishResourceStrings({{&SInvalidIPAddress, "Invalid IP-address!"},
                             {&SEnterServerAddressReason, "Enter the server's IP address: four numbers with dots"}});
}

}  // namespace km
