#pragma once
// The Wi-Fi block of an instrument that pushes its documents: where it sends them (access point,
// password, server address and port), how often it records and sends, and whether sending is on.
// The block is 96 bytes at I 0x1800 and opens with the configuration word; the record below is
// what the Wi-Fi dialog edits. Decoding and encoding touch only the bytes the record holds, so
// the rest of the block goes back to the instrument as it was read.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace km {

struct TKavexPassiveJSONWiFiConfiguration {
  // Single-byte text in the instruments' code page, zero-padded.
  std::array<uint8_t, 32> AccessPoint{};
  std::array<uint8_t, 32> Password{};
  // IPv4 address of the receiving computer, first octet in the most significant byte.
  uint32_t ServerAddress = 0;
  uint16_t ServerPort = 0;
  // Seconds between two recorded measurements.
  uint16_t RecordPeriod = 0;
  // The sending period as a number of record periods.
  uint16_t SendPeriodFactor = 0;
  bool Active = false;

  bool operator==(const TKavexPassiveJSONWiFiConfiguration&) const = default;
};

inline constexpr uint32_t KavexPassiveJSONWiFiBlockAddress = 0x1800;
inline constexpr size_t KavexPassiveJSONWiFiBlockSize = 96;
// Bit of the configuration word (the block's first two bytes) that switches sending on.
inline constexpr int KavexPassiveJSONWiFiActiveBit = 9;

// The record of a block; false (record untouched) when aBlock is not 96 bytes. The sending
// period becomes a factor rounded to the nearest whole number, halves to even (0 when the record
// period is 0).
bool DecodeKavexPassiveJSONWiFiConfiguration(std::span<const uint8_t> aBlock,
                                             TKavexPassiveJSONWiFiConfiguration& aConfiguration);
// Writes the record into a block read from the instrument, leaving every other byte and every
// other bit of the configuration word as it was; a sending period that the record leaves as it
// decoded is not rewritten. False (block untouched) when aBlock is not 96 bytes.
bool EncodeKavexPassiveJSONWiFiConfiguration(const TKavexPassiveJSONWiFiConfiguration& aConfiguration,
                                             std::span<uint8_t> aBlock);

// A 32-byte text field as UTF-8, up to its first zero byte.
std::string KavexPassiveJSONWiFiText(const std::array<uint8_t, 32>& aField);
// The field zeroed, then aText in the instruments' code page, at most 31 bytes so that a zero
// always ends it.
void SetKavexPassiveJSONWiFiText(std::array<uint8_t, 32>& aField, const std::string& aText);

}  // namespace km
