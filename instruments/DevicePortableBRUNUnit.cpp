/*
 * Implements the common behaviour of the portable instruments and a set of free helpers for
 * decoding a live block. ReadDevice fetches 64 bytes from R[0] and passes them to the virtual
 * DecodeLiveData, which handles the status word and the battery; model classes can extend that
 * step with their own values. Archive images take one of two routes, text or binary, ending in
 * parsers that the model classes must supply. The helpers work on any byte span, and the decoding
 * order matters: errors first, then the error flag, and warnings and values only if there is no
 * error.
 */
#include "instruments/DevicePortableBRUNUnit.h"

#include "base/LanguageManagerUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/FixedMapUnit.h"
#include "instruments/KavexStatisticFormatsUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "model/KavexIntegerParameterUnit.h"

#include <bit>
#include <cctype>

namespace km {

KM_RESOURCESTRING(SPortableOneLineLCD,
                  "представляющий собой портативный прибор в чёрном пластиковом корпусе с однострочным "
                  "жидкокристаллическим сегментным индикатором.");
KM_RESOURCESTRING(SPortableTwoLineLCD,
                  "представляющий собой портативный прибор в чёрном пластиковом корпусе с двухстрочным "
                  "жидкокристаллическим сегментным индикатором.");

void RegisterDevicePortableBRUNTexts() {
  AddEnglishResourceStrings({
      {&SPortableOneLineLCD,
       "which is a portable device in a black plastic case with a one-line liquid crystal display."},
      {&SPortableTwoLineLCD,
       "which is a portable device in a black plastic case with a two-line liquid crystal display."},
  });
}

namespace {

constexpr uint32_t kStatisticLength = 24;
constexpr uint32_t kStatisticStatus = 28;
constexpr uint32_t kClock = 32;
constexpr uint32_t kBRUNPeriod = 6146;
constexpr int kBRUNOverflowBit = 8;
constexpr int32_t kBattery = 54;

// An entry speaks when its bit differs from WhenClear. With {16, &SSDCardMissing, true}, a status
// of 0x10000 adds nothing, while a status of 0 appends the text. Bit numbers must stay within 0 to
// 31, the width of the shifted word.
void AppendLive(TKavexDevice& aDevice, uint32_t aStatus, std::initializer_list<TLiveStatusText> aBits, bool aErrors) {
  for (const TLiveStatusText& bit : aBits) {
    const bool set = ((aStatus >> bit.Bit) & 1u) != 0;
    if (set == bit.WhenClear) continue;
    if (aErrors)
      aDevice.AppendError(LoadResString(*bit.Text));
    else
      aDevice.AppendWarning(LoadResString(*bit.Text));
  }
}

}  // namespace

// A field that does not fit entirely in the block reads as 0 instead of running past the end. In a
// 64-byte block the last valid offset is 60.
uint32_t LiveUnsigned32(std::span<const uint8_t> aBlock, size_t aOffset) {
  return aOffset + 4 <= aBlock.size() ? FixedMapUnsigned(aBlock.subspan(aOffset, 4)) : 0;
}

// The cast restores the sign of the 16-bit field, so 0xFFFF becomes -1 rather than 65535.
int16_t LiveSigned16(std::span<const uint8_t> aBlock, size_t aOffset) {
  return aOffset + 2 <= aBlock.size() ? static_cast<int16_t>(FixedMapUnsigned(aBlock.subspan(aOffset, 2))) : 0;
}

// Reinterprets the bits without converting them. An offset outside the block gives zero bits and
// therefore 0.0, which looks the same as a measured zero.
float LiveSingle(std::span<const uint8_t> aBlock, size_t aOffset) {
  return std::bit_cast<float>(LiveUnsigned32(aBlock, aOffset));
}

void AppendLiveErrors(TKavexDevice& aDevice, uint32_t aStatus, std::initializer_list<TLiveStatusText> aBits) {
  AppendLive(aDevice, aStatus, aBits, true);
}

void AppendLiveWarnings(TKavexDevice& aDevice, uint32_t aStatus, std::initializer_list<TLiveStatusText> aBits) {
  AppendLive(aDevice, aStatus, aBits, false);
}

// The flag is derived from the text in both directions: an empty error string clears it as well.
// Call this after the error texts have been appended.
bool SetErrorFromText(TKavexDevice& aDevice) {
  aDevice.SetErrorFlag(!aDevice.ErrorString().empty());
  return aDevice.Error();
}

void SetLiveValues(TKavexDevice& aDevice, std::span<const uint8_t> aBlock, uint32_t aStatus,
                   std::initializer_list<TLiveValue> aValues) {
  for (const TLiveValue& value : aValues) {
    auto* parameter = aDevice.FindKavexParameter<TKavexDoubleParameter>(value.Address);
    if (!parameter) continue;
    // The fault bit is tested before the float is decoded, so a failed sensor shows its error and
    // not whatever number the block holds.
    if (((aStatus >> value.FaultBit) & 1u) != 0)
      parameter->SetError(LoadResString(SSensorFailure));
    else
      parameter->SetValue(static_cast<double>(LiveSingle(aBlock, static_cast<size_t>(value.Address))));
  }
}

void SetLiveBattery(TKavexDevice& aDevice, std::span<const uint8_t> aBlock) {
  if (auto* battery = aDevice.FindKavexParameter<TKavexIntegerParameter>(kBattery))
    battery->SetValue(int64_t{LiveSigned16(aBlock, kBattery)});
}

std::string PortableDescription(int32_t aCategory, const TResourceString& aBody, bool aPressure) {
  std::string description = FamilyDescription(aCategory, aBody);
  if (aPressure) description += "\r\n" + LoadResString(SDOLM3PressureFeature);
  return description;
}

// ---------------------------------------------------------------------------------------------

void TDevicePortableBRUN::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  CreateStatisticMenuItems();
}

void TDevicePortableBRUN::CreateDeviceAdditionalPopupMenu() {
  TKavexDevice::CreateDeviceAdditionalPopupMenu();
  FReadStatisticFromSDCardMenuItem = CreateSDCardMenuItem();
}

// The block is zeroed and filled locally, and nothing is decoded unless the whole read succeeds.
// Overrides of DecodeLiveData can therefore rely on all 64 bytes being present.
bool TDevicePortableBRUN::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  TLiveBlock block{};
  if (!CommunicationTerminalKavex()->Read('R', 0, LiveBlockSize, block.data())) return false;
  return DecodeLiveData(block);
}

bool TDevicePortableBRUN::DecodeLiveData(const TLiveBlock& aBlock) {
  const uint32_t status = LiveUnsigned32(aBlock, 28);
  AppendLiveErrors(*this, status, {{15, &SFlashMemoryFailure}, {3, &SBatteryCritical}});
  // Leaving here skips the warnings and the battery, so an override that calls this base method
  // should stop as well when it returns false.
  if (SetErrorFromText(*this)) return false;
  AppendLiveWarnings(*this, status,
                     {{13, &SBatteryLow},
                      {12, &SClockOutOfSync},
                      {8, &SStatisticMemoryOverflowed},
                      {16, &SSDCardMissing, true},
                      {0, &SSDCardFailure}});
  SetLiveBattery(*this, aBlock);
  return true;
}

bool TDevicePortableBRUN::ReadSDCardStatistic(const std::string& aPath, TBytes& aData, const TProgressProcedure&) {
  return ReadSDCardFile(aPath, aData);
}

bool TDevicePortableBRUN::ParseSDCardStatistic(const std::string&, const TBytes& aData,
                                               const TProgressProcedure& aProgress) {
  // Card files go directly to the text parser, without the digit test that ParseStatistic applies
  // to downloaded images.
  return ParseTextStatistic(aData, aProgress);
}

bool TDevicePortableBRUN::DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed,
                                            const TProgressProcedure& aProgress) {
  return DownloadStatisticByMode(*this, aData, aTreatAsOverflowed, aProgress);
}

bool TDevicePortableBRUN::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  // The test below looks at eight bytes, and an image must hold at least one more to have any
  // content after them. Shorter data is rejected before any byte is indexed.
  if (aData.size() < 9) return false;
  // One non-digit among the first eight bytes is enough to choose the binary parser. An image
  // starting "12345678" goes to the text parser; one with a zero byte in that range goes to the
  // binary one.
  for (size_t i = 0; i < 8; ++i)
    if (std::isdigit(aData[i]) == 0) return ParseBinaryStatistic(aData, aProgress);
  return ParseTextStatistic(aData, aProgress);
}

bool TDevicePortableBRUN::ReadStatisticPeriod(uint32_t& aPeriodMs) {
  return ReadStatisticPeriodSeconds('I', kBRUNPeriod, aPeriodMs);
}

bool TDevicePortableBRUN::WriteStatisticPeriod(uint32_t aPeriodMs) {
  return WriteStatisticPeriodSeconds('I', kBRUNPeriod, aPeriodMs);
}

bool TDevicePortableBRUN::SynchronizeDateTime() { return WriteUnixClock('R', kClock); }

// Zeroes the stored length, then clears only the overflow bit by reading the status and writing it
// back. A status of 0x2100 becomes 0x2000, so the low-battery bit 13 survives. The steps are not
// undone on failure: if the status read fails, the length is already zero.
bool TDevicePortableBRUN::ResetStatistic() {
  uint32_t status = 0;
  if (!WriteUnsigned('R', kStatisticLength, 4, 0)) return false;
  if (!ReadUnsigned('R', kStatisticStatus, 4, status)) return false;
  return WriteUnsigned('R', kStatisticStatus, 4, status & ~(1u << kBRUNOverflowBit));
}

}  // namespace km
