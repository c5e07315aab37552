/*
 * Polls a thermohygrometer over Bluetooth Low Energy or USB and handles its statistic, clock and
 * recording period with one fixed register map. BuildDevice takes its channel from the M 6, and
 * ReadDevice fills it from a single block unless a device error stops the poll. Statistic is
 * downloaded as bytes and parsed in one binary format, so neither step has to choose between
 * formats as the M 6 does.
 */
#include "instruments/DeviceDOLM3M71Unit.h"

#include "base/LanguageManagerUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/DeviceDOLM3M6Unit.h"
#include "instruments/DevicePortableBRUNUnit.h"
#include "instruments/FixedMapUnit.h"
#include "instruments/KavexStatisticFormatsUnit.h"

#include <array>

namespace km {

KM_RESOURCESTRING(SDOLM3M71Name, "ДОЛМ-3 М 7-1");
KM_RESOURCESTRING(SDOLM3M7D1Name, "ДОЛМ-3 М 7-Д-1");
KM_RESOURCESTRING(SDOLM3M71Body,
                  "представляющий собой портативный прибор в чёрном пластиковом корпусе с двухстрочным "
                  "жидкокристаллическим индикатором.");

void RegisterDeviceDOLM3M71Texts() {
  // In English the M 7-1 is offered under the names of the M 7.
  AddEnglishResourceStrings(
      {{&SDOLM3M71Name, "DOLM-3 M 7"},
       {&SDOLM3M7D1Name, "DOLM-3 M 7-D"},
       {&SDOLM3M71Body, "which is a portable device in a black plastic case with a two-line liquid crystal display."}});
}

namespace {

// Used for the buffer and the read alike; the status word at bytes 28 to 31 lies well inside.
constexpr uint16_t kDOLM3M71LiveBlock = 64;

}  // namespace

TDeviceType TDeviceDOLM3M71::DeviceType() const {
  // Both terminal kinds are reached through the same CommunicationTerminalKavex calls, so the
  // methods below do not branch on the link.
  return MakeKavexDeviceType("{F3098AE1-AB08-476C-B077-64D5847DA851}",
                             {"TCommunicationTerminalKavexBLE", "TCommunicationTerminalKavexUSB"}, {4379}, {3});
}

std::vector<TDeviceAlias> TDeviceDOLM3M71::DeviceAliases() const {
  // Feature 0 of the second alias is what adds pressure to the channel.
  return {MakeDeviceAlias(2, LoadResString(SDOLM3M71Name), PortableDescription(2, SDOLM3M71Body, false)),
          MakeDeviceAlias(2, LoadResString(SDOLM3M7D1Name), PortableDescription(2, SDOLM3M71Body, true),
                          MakeDeviceFeatures({0}))};
}

void TDeviceDOLM3M71::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  CreateStatisticMenuItems();
}

void TDeviceDOLM3M71::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  TKavexDevice::BuildDevice(aDeviceFeatures);
  BuildDOLM3M6Channel(*this, aDeviceFeatures);
  InitializeDevice();
}

bool TDeviceDOLM3M71::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  std::array<uint8_t, kDOLM3M71LiveBlock> block{};
  if (!CommunicationTerminalKavex()->Read('R', 0, kDOLM3M71LiveBlock, block.data())) return false;
  const uint32_t status = LiveUnsigned32(block, 28);
  AppendLiveErrors(*this, status, {{15, &SFlashMemoryFailure}, {3, &SBatteryCritical}});
  // Must stay ahead of the warnings and values: after a device error neither is updated in this
  // poll.
  if (SetErrorFromText(*this)) return false;
  // The bits are those of the M 6 without its two card warnings. Status 0x3000 (bits 12 and 13)
  // gives the low battery and the unsynchronized clock together.
  AppendLiveWarnings(*this, status, {{13, &SBatteryLow}, {12, &SClockOutOfSync}, {8, &SStatisticMemoryOverflowed}});
  SetLiveValues(*this, block, status,
                {{StatisticTemperatureAddress, 1}, {StatisticHumidityAddress, 2}, {StatisticPressureAddress, 9}});
  SetLiveBattery(*this, block);
  return true;
}

bool TDeviceDOLM3M71::DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) {
  // Goes straight to the byte download, with no mode to ask for; ParseStatistic relies on this by
  // accepting only DOLM3M71Binary.
  return DownloadStatisticBytes(*this, aData, aTreatAsOverflowed, aProgress);
}

bool TDeviceDOLM3M71::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  return ParseBinaryStatistic(*this, aData, DOLM3M71Binary, aProgress);
}

bool TDeviceDOLM3M71::ReadStatisticPeriod(uint32_t& aPeriodMs) {
  return ReadStatisticPeriodSeconds('I', 6146, aPeriodMs);
}

bool TDeviceDOLM3M71::WriteStatisticPeriod(uint32_t aPeriodMs) {
  return WriteStatisticPeriodSeconds('I', 6146, aPeriodMs);
}

bool TDeviceDOLM3M71::SynchronizeDateTime() { return WriteUnixClock('R', 32); }

// Success means that R 24 was zeroed, the status was read and R 56 accepted the 5. The status must
// be read before it is written, since its other bits are returned unchanged.
bool TDeviceDOLM3M71::ResetStatistic() {
  uint32_t status = 0;
  if (!WriteUnsigned('R', 24, 4, 0)) return false;
  if (!ReadUnsigned('R', 28, 4, status)) return false;
  WriteUnsigned('R', 28, 4, status & ~(1u << 8));  // its result is not what the clear reports
  // Reached even when the write of the status failed, so the overflow warning can outlast a clear
  // that returned true.
  return WriteUnsigned('R', 56, 4, 5);
}

}  // namespace km
