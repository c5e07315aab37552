#pragma once
// The members of a pushed document that the instrument classes read, taken without raising: a
// member that is missing or does not convert to its type counts as missing.
#include "comm/CommunicationTerminalKavexPassiveJSONInterfaceUnit.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace km {

struct TKavexPassiveJSONDocument {
  // Configuration word: bit 8 set = no humidity sensor, bit 11 set = pressure sensor present.
  std::optional<uint64_t> Configs;
  // Measurement time in the instrument's local time as Unix-form seconds; 0 = none.
  std::optional<int64_t> Timestamp;
  // Status bits: 1 temperature, 2 humidity, 9 pressure sensor fault; 0 when missing.
  uint64_t Errors = 0;
  std::optional<double> Temperature, Humidity, Pressure;
  // Battery %, radio signal dBm.
  std::optional<int64_t> Battery, Signal;
};

// False when aJSON is not a JSON object (aDocument then stays as it was).
bool ParseKavexPassiveJSONDocument(std::string_view aJSON, TKavexPassiveJSONDocument& aDocument);

// The time of a received document's row, Unix milliseconds UTC: its "timestamp" (not 0) read as
// this computer's local time, else the moment it was received.
int64_t KavexPassiveJSONRecordTime(const TKavexPassiveJSONDeviceData& aData,
                                   const TKavexPassiveJSONDocument& aDocument);

}  // namespace km
