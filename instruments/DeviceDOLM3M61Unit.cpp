/*
 * Polls a USB thermohygrometer and handles its statistic, clock and recording period, choosing
 * registers and data formats by firmware major version. Early groups versions 1 and 2 against 3,
 * and the methods that depend on the version refuse one outside both groups. ReadDevice turns a
 * single register block into error texts, warnings and live values. Statistic is fetched by one
 * call and parsed by another, and the two must settle on the same format for the bytes to make
 * sense. The channel is built by the function shared with the M 6.
 */
#include "instruments/DeviceDOLM3M61Unit.h"

#include "base/LanguageManagerUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/DeviceDOLM3M6Unit.h"
#include "instruments/DevicePortableBRUNUnit.h"
#include "instruments/FixedMapUnit.h"
#include "instruments/KavexStatisticFormatsUnit.h"
#include "model/KavexIntegerParameterUnit.h"

#include <array>

namespace km {

KM_RESOURCESTRING(SDOLM3M61Name, "ДОЛМ-3 М 6-1");
KM_RESOURCESTRING(SDOLM3M6D1Name, "ДОЛМ-3 М 6-Д-1");

void RegisterDeviceDOLM3M61Texts() {
  AddEnglishResourceStrings({{&SDOLM3M61Name, "DOLM-3 M 6-1"}, {&SDOLM3M6D1Name, "DOLM-3 M 6-D-1"}});
}

namespace {

// Firmware 1 and 2 against 3.
bool Early(int32_t aMajor) { return aMajor == 1 || aMajor == 2; }

// The statistic file of the card: the extension compared as the instrument writes it.
bool IsStatisticFile(const std::string& aPath) {
  // The last dot has to follow the last slash. In "archive.xls/data" the dot is at 7 and the slash
  // at 11, so the path counts as a card root; "card/log.xls" is a statistic file, but
  // "card/log.XLS" is not, because the comparison keeps case.
  const size_t slash = aPath.rfind('/');
  const size_t dot = aPath.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash) && aPath.substr(dot) == ".xls";
}

}  // namespace

TDeviceType TDeviceDOLM3M61::DeviceType() const {
  return MakeKavexDeviceType("{427152C3-73B3-4563-9E63-FD0FB265C759}", {"TCommunicationTerminalKavexUSB"}, {4108, 4379},
                             {1, 2, 3});
}

std::vector<TDeviceAlias> TDeviceDOLM3M61::DeviceAliases() const {
  // Only the second alias carries feature 0, which BuildDOLM3M6Channel tests before it adds the
  // pressure parameter.
  return {MakeDeviceAlias(2, LoadResString(SDOLM3M61Name), PortableDescription(2, SPortableTwoLineLCD, false)),
          MakeDeviceAlias(2, LoadResString(SDOLM3M6D1Name), PortableDescription(2, SPortableTwoLineLCD, true),
                          MakeDeviceFeatures({0}))};
}

void TDeviceDOLM3M61::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  CreateStatisticMenuItems();
}

void TDeviceDOLM3M61::CreateDeviceAdditionalPopupMenu() {
  TKavexDevice::CreateDeviceAdditionalPopupMenu();
  FReadStatisticFromSDCardMenuItem = CreateSDCardMenuItem();
}

void TDeviceDOLM3M61::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  TKavexDevice::BuildDevice(aDeviceFeatures);
  BuildDOLM3M6Channel(*this, aDeviceFeatures);
  InitializeDevice();
}

bool TDeviceDOLM3M61::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  // The version decides both the length of the read and the meaning of the status bits, so it must
  // be known before the block is requested.
  if (!EnsureVersion()) {
    AppendError(LoadResString(SFirmwareVersionUndetermined));
    SetErrorFlag(true);
    return false;
  }
  const int32_t major = MajorVersion();
  // Firmware 1 and 2 fill only the first 32 bytes and the rest stay zero. The status word occupies
  // bytes 28 to 31, so the short read just includes it.
  std::array<uint8_t, 56> block{};
  uint32_t status = 0;
  if (Early(major) || major == 3) {
    if (!CommunicationTerminalKavex()->Read('R', 0, Early(major) ? 32 : 56, block.data())) return false;
    status = LiveUnsigned32(block, 28);
  } else {
    // No block is read in this case: status stays 0, and the text added here makes
    // SetErrorFromText below end the poll before values are set.
    AppendError(LoadResString(SUnknownFirmwareVersion));
  }
  // Unlike its relatives the M 6-1 shows its warnings beside an error.
  if (Early(major)) {
    // Bit positions differ between the maps: status 0x0400 (bit 10) is a flash failure here but
    // matches nothing in the lists for firmware 3, which uses bit 15.
    AppendLiveErrors(*this, status, {{3, &SBatteryCritical}, {10, &SFlashMemoryFailure}});
    AppendLiveWarnings(*this, status, {{0, &SSDCardFailure}, {8, &SStatisticMemoryOverflowed}});
  } else if (major == 3) {
    AppendLiveErrors(*this, status, {{3, &SBatteryCritical}, {15, &SFlashMemoryFailure}});
    AppendLiveWarnings(*this, status,
                       {{12, &SClockOutOfSync},
                        {13, &SBatteryLow},
                        {16, &SSDCardMissing, true},
                        {0, &SSDCardFailure},
                        {8, &SStatisticMemoryOverflowed}});
  }
  if (SetErrorFromText(*this)) return false;
  SetLiveValues(*this, block, status,
                {{StatisticTemperatureAddress, 1}, {StatisticHumidityAddress, 2}, {StatisticPressureAddress, 9}});
  // BuildDevice creates the battery parameter whatever the firmware, so for versions 1 and 2 it is
  // made dormant here.
  if (major == 3)
    SetLiveBattery(*this, block);
  else if (auto* battery = FindKavexParameter<TKavexIntegerParameter>(StatisticBatteryAddress))
    battery->SetDormant(true);
  return true;
}

// The path alone picks the reader, and ParseSDCardStatistic repeats the same test, so both calls
// need the same path.
bool TDeviceDOLM3M61::ReadSDCardStatistic(const std::string& aPath, TBytes& aData, const TProgressProcedure&) {
  return IsStatisticFile(aPath) ? ReadSDCardFile(aPath, aData) : ReadSDCardDrive(aPath, aData);
}

bool TDeviceDOLM3M61::ParseSDCardStatistic(const std::string& aPath, const TBytes& aData,
                                           const TProgressProcedure& aProgress) {
  return IsStatisticFile(aPath) ? ParseTextStatistic(*this, aData, DOLM3M61Text, aProgress)
                                : ParseSDCardRecords(*this, aData, aProgress);
}

bool TDeviceDOLM3M61::DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) {
  if (!EnsureVersion()) return false;
  // The record download takes no aTreatAsOverflowed; the flag matters only to firmware 3.
  if (Early(MajorVersion())) return DownloadStatisticRecords(*this, aData, aProgress);
  if (MajorVersion() == 3) return DownloadStatisticByMode(*this, aData, aTreatAsOverflowed, aProgress);
  return false;
}

bool TDeviceDOLM3M61::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  // Records downloaded from the memory of firmware 1 and 2 go through the same parser as a card
  // read raw. The version is the one already held, as this method does not call EnsureVersion.
  if (Early(MajorVersion())) return ParseSDCardRecords(*this, aData, aProgress);
  if (MajorVersion() == 3)
    return ParseStatisticByContent(*this, aData, DOLM3M61Text, DOLM3M61Firmware3Binary, aProgress);
  return false;
}

bool TDeviceDOLM3M61::ReadStatisticPeriod(uint32_t& aPeriodMs) {
  return ReadStatisticPeriodSeconds('I', 6146, aPeriodMs);
}

bool TDeviceDOLM3M61::WriteStatisticPeriod(uint32_t aPeriodMs) {
  return WriteStatisticPeriodSeconds('I', 6146, aPeriodMs);
}

bool TDeviceDOLM3M61::SynchronizeDateTime() {
  if (!EnsureVersion()) return false;
  // The six bytes start at R 30, directly after the low half of the status at R 28.
  if (Early(MajorVersion())) return WriteSixByteClock('R', 30);
  if (MajorVersion() == 3) return WriteUnixClock('R', 32);
  return false;
}

// Zeroes R 24, clears the overflow bit and writes 1 to the version's own register last. A failed
// step returns at once and leaves the earlier writes in place.
bool TDeviceDOLM3M61::ResetStatistic() {
  if (!EnsureVersion()) return false;
  const int32_t major = MajorVersion();
  if (!Early(major) && major != 3) return false;
  uint32_t status = 0;
  if (!WriteUnsigned('R', 24, 4, 0)) return false;
  if (!ReadUnsigned('R', 28, 2, status)) return false;
  // Bit 8 is the overflow warning of ReadDevice; the other bits are written back as read, so
  // 0x0109 becomes 0x0009. Two bytes are enough for it and keep the write off R 30, where the
  // clock of firmware 1 and 2 begins.
  if (!WriteUnsigned('R', 28, 2, status & ~(1u << 8))) return false;
  return WriteUnsigned('R', Early(major) ? 50 : 56, 2, 1);
}

}  // namespace km
