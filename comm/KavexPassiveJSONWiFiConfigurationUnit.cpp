/*
 * Converts between the raw Wi-Fi block of an instrument and the record that is edited. Both
 * directions share one table of offsets and the little-endian helpers Get and Put. Encoding needs
 * the block as it was read, because it changes that block in place and compares the record with
 * what the block held before.
 */
#include "comm/KavexPassiveJSONWiFiConfigurationUnit.h"

#include "base/StringUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace km {

namespace {

// Offsets in the block; multi-byte values are little-endian as all instrument memory.
constexpr size_t kConfigWord = 0;
constexpr size_t kRecordPeriod = 2;
constexpr size_t kSendPeriod = 24;
// From here the fields adjoin: 26 + 32 = 58, 58 + 32 = 90, 90 + 4 = 94, and the two port bytes end
// the block at 96. Bytes 4 to 23 belong to no field here and are carried through unchanged.
constexpr size_t kAccessPoint = 26;
constexpr size_t kPassword = 58;
constexpr size_t kServerAddress = 90;
constexpr size_t kServerPort = 94;

uint32_t Get(std::span<const uint8_t> aBlock, size_t aOffset, int aCount) {
  uint32_t value = 0;
  // Goes from the highest byte down, so the bytes 34 12 give 0x1234.
  for (int i = aCount - 1; i >= 0; --i) value = (value << 8) | aBlock[aOffset + static_cast<size_t>(i)];
  return value;
}

void Put(std::span<uint8_t> aBlock, size_t aOffset, int aCount, uint32_t aValue) {
  for (int i = 0; i < aCount; ++i) aBlock[aOffset + static_cast<size_t>(i)] = static_cast<uint8_t>(aValue >> (8 * i));
}

// A send period of 90 s over a record period of 60 s is 1.5 and gives 2; 150 over 60 is 2.5 and
// also gives 2. A record period of 0 is answered before the division.
uint16_t Factor(uint16_t aSendPeriod, uint16_t aRecordPeriod) {
  if (aRecordPeriod == 0) return 0;
  // The default rounding mode rounds halves to even.
  return static_cast<uint16_t>(std::nearbyint(static_cast<double>(aSendPeriod) / aRecordPeriod));
}

}  // namespace

bool DecodeKavexPassiveJSONWiFiConfiguration(std::span<const uint8_t> aBlock,
                                             TKavexPassiveJSONWiFiConfiguration& aConfiguration) {
  if (aBlock.size() != KavexPassiveJSONWiFiBlockSize) return false;
  TKavexPassiveJSONWiFiConfiguration result;
  std::copy_n(aBlock.begin() + kAccessPoint, result.AccessPoint.size(), result.AccessPoint.begin());
  std::copy_n(aBlock.begin() + kPassword, result.Password.size(), result.Password.begin());
  result.ServerAddress = Get(aBlock, kServerAddress, 4);
  result.ServerPort = static_cast<uint16_t>(Get(aBlock, kServerPort, 2));
  result.RecordPeriod = static_cast<uint16_t>(Get(aBlock, kRecordPeriod, 2));
  result.SendPeriodFactor = Factor(static_cast<uint16_t>(Get(aBlock, kSendPeriod, 2)), result.RecordPeriod);
  result.Active = (Get(aBlock, kConfigWord, 2) >> KavexPassiveJSONWiFiActiveBit) & 1;
  aConfiguration = result;
  return true;
}

bool EncodeKavexPassiveJSONWiFiConfiguration(const TKavexPassiveJSONWiFiConfiguration& aConfiguration,
                                             std::span<uint8_t> aBlock) {
  if (aBlock.size() != KavexPassiveJSONWiFiBlockSize) return false;
  // Decoded before the first write, since the writes below overwrite the old periods. With 60 s
  // and 90 s in the block the factor reads 2; an unedited record leaves the 90, while a factor of
  // 3 writes 180. Products beyond 16 bits are capped: 3600 times 20 is 72000 and is stored as
  // 65535.
  TKavexPassiveJSONWiFiConfiguration before;
  DecodeKavexPassiveJSONWiFiConfiguration(aBlock, before);
  std::copy(aConfiguration.AccessPoint.begin(), aConfiguration.AccessPoint.end(), aBlock.begin() + kAccessPoint);
  std::copy(aConfiguration.Password.begin(), aConfiguration.Password.end(), aBlock.begin() + kPassword);
  Put(aBlock, kServerAddress, 4, aConfiguration.ServerAddress);
  Put(aBlock, kServerPort, 2, aConfiguration.ServerPort);
  Put(aBlock, kRecordPeriod, 2, aConfiguration.RecordPeriod);
  // A sending period that is no whole multiple of the record period decodes to a rounded factor;
  // written back unedited it stays what the instrument had.
  if (aConfiguration.RecordPeriod != before.RecordPeriod || aConfiguration.SendPeriodFactor != before.SendPeriodFactor)
    Put(aBlock, kSendPeriod, 2,
        std::min<uint32_t>(uint32_t(aConfiguration.RecordPeriod) * aConfiguration.SendPeriodFactor, 0xFFFF));
  // Read, changed in one bit and written back, so the other settings in the word survive.
  uint32_t word = Get(aBlock, kConfigWord, 2);
  const uint32_t activeBit = 1u << KavexPassiveJSONWiFiActiveBit;
  word = aConfiguration.Active ? word | activeBit : word & ~activeBit;
  Put(aBlock, kConfigWord, 2, word);
  return true;
}

std::string KavexPassiveJSONWiFiText(const std::array<uint8_t, 32>& aField) {
  // A field without a zero byte is taken whole, all 32 bytes.
  const auto end = std::find(aField.begin(), aField.end(), uint8_t{0});
  return CP1251ToUTF8(std::string(aField.begin(), end));
}

void SetKavexPassiveJSONWiFiText(std::array<uint8_t, 32>& aField, const std::string& aText) {
  aField.fill(0);
  // Converted before it is cut, so the 31-byte limit counts code page characters and cannot split
  // one.
  const std::string bytes = UTF8ToCP1251(aText);
  std::copy_n(bytes.begin(), std::min(bytes.size(), aField.size() - 1), aField.begin());
}

}  // namespace km
