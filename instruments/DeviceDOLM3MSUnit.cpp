/*
 * Drives the serial-port model on a memory map of its own, apart from the TDeviceDOLM3M registers.
 * A poll takes one short block, turns the status word into errors and warnings, and only then sets
 * temperature and humidity. The statistic is downloaded and parsed by shared helpers, and the
 * clearing is a chain of register writes that ends with the overflow bit.
 */
#include "instruments/DeviceDOLM3MSUnit.h"

#include "base/LanguageManagerUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/DeviceDOLM3M6Unit.h"
#include "instruments/DevicePortableBRUNUnit.h"
#include "instruments/FixedMapUnit.h"
#include "instruments/KavexStatisticFormatsUnit.h"

#include <array>

namespace km {

KM_RESOURCESTRING(SDOLM3MSName, "ДОЛМ-3 М-С");
KM_RESOURCESTRING(SDOLM3MSBody,
                  "представляющий собой портативный прибор в чёрном пластиковом корпусе с сегментный светодиодным "
                  "индикатором.");

void RegisterDeviceDOLM3MSTexts() {
  AddEnglishResourceStrings(
      {{&SDOLM3MSName, "DOLM-3 M-S"},
       {&SDOLM3MSBody, "which is a portable device in a black plastic case with a segment LED indicator."}});
}

namespace {

constexpr uint16_t kDOLM3MSLiveBlock = 16;
// The two status bytes at 14 and 15 close the 16-byte block, so a single read brings the values
// together with the status that judges them.
constexpr uint32_t kDOLM3MSStatus = 14;

}  // namespace

TDeviceType TDeviceDOLM3MS::DeviceType() const {
  return MakeKavexDeviceType("{61B64CEC-1F76-41A8-9726-EEE0255F81F2}", {"TCommunicationTerminalKavexCOM"}, {}, {1});
}

std::vector<TDeviceAlias> TDeviceDOLM3MS::DeviceAliases() const {
  return {MakeDeviceAlias(2, LoadResString(SDOLM3MSName), PortableDescription(2, SDOLM3MSBody, false))};
}

void TDeviceDOLM3MS::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  CreateStatisticMenuItems();
}

void TDeviceDOLM3MS::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  TKavexDevice::BuildDevice(aDeviceFeatures);
  // Temperature and humidity only: no pressure sensor and no battery reading.
  BuildDOLM3M6Channel(*this, TDeviceFeatures{}, false);
  InitializeDevice();
}

bool TDeviceDOLM3MS::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  std::array<uint8_t, kDOLM3MSLiveBlock> block{};
  if (!CommunicationTerminalKavex()->Read('R', 0, kDOLM3MSLiveBlock, block.data())) return false;
  const uint32_t status = FixedMapUnsigned(std::span<const uint8_t>(block).subspan(kDOLM3MSStatus, 2));
  AppendLiveErrors(*this, status, {{0, &SROMFailure}, {4, &SBatteryCritical}, {10, &SFlashMemoryFailure}});
  // An error text ends the poll before the warnings and the values are handled.
  if (SetErrorFromText(*this)) return false;
  // A status of 0x0108 has bits 8 and 3 set, so it gives both warnings here and none of the errors
  // above.
  AppendLiveWarnings(*this, status, {{3, &SBatteryLow}, {8, &SStatisticMemoryOverflowed}});
  SetLiveValues(*this, block, status, {{StatisticTemperatureAddress, 1}, {StatisticHumidityAddress, 2}});
  return true;
}

bool TDeviceDOLM3MS::DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) {
  return DownloadStatistic16(*this, aData, aTreatAsOverflowed, DOLM3MSFullLength, aProgress);
}

bool TDeviceDOLM3MS::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  return ParseMarkedStatistic(*this, aData, TMarkedStatisticKind::DOLM3MS, aProgress);
}

bool TDeviceDOLM3MS::ReadStatisticPeriod(uint32_t& aPeriodMs) { return ReadStatisticPeriodSeconds('I', 16, aPeriodMs); }

bool TDeviceDOLM3MS::WriteStatisticPeriod(uint32_t aPeriodMs) {
  return WriteStatisticPeriodSeconds('I', 16, aPeriodMs);
}

bool TDeviceDOLM3MS::SynchronizeDateTime() { return WriteSixByteClock('R', 20); }

// Each step runs only if the one before it succeeded; a failure returns false and leaves the
// earlier writes in place.
bool TDeviceDOLM3MS::ResetStatistic() {
  uint32_t control = 0, status = 0;
  if (!WriteUnsigned('R', 16, 2, 0)) return false;
  if (!WriteUnsigned('R', 18, 2, 10)) return false;
  if (!ReadUnsigned('I', 0, 2, control)) return false;
  // Only bit 15 is added and the rest of the word goes back as it was read: 0x0003 becomes 0x8003.
  if (!WriteUnsigned('I', 0, 2, control | 0x8000u)) return false;
  if (!ReadUnsigned('R', 14, 2, status)) return false;
  // Bit 8 is the overflow flag that ReadDevice warns about; 0x0108 becomes 0x0008, so low battery
  // stays reported.
  return WriteUnsigned('R', 14, 2, status & ~(1u << 8));
}

}  // namespace km
