/*
 * Handles what the family's models share around their status word and statistic registers. A poll
 * reads the status word alone, so a descendant calls ReadDevice first and reads its values only
 * when that returns true. Period, clock and download pass the family's register addresses to
 * common helpers, while the clearing is done here step by step.
 */
#include "instruments/DeviceDOLM3MUnit.h"

#include "base/LanguageManagerUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/FixedMapUnit.h"
#include "instruments/KavexStatisticFormatsUnit.h"

#include <array>

namespace km {

KM_RESOURCESTRING(SDOLM3PressureFeature, "С возможностью измерения атмосферного давления.");

namespace {

// Bit 3 is critical battery here but low battery in TDeviceDOLM3MV, so the tables of the two
// classes are not interchangeable.
const std::array<TStatusBit, 2> kDOLM3MErrors = {{{15, &SFlashMemoryFailure}, {3, &SBatteryCritical}}};
const std::array<TStatusBit, 3> kDOLM3MWarnings = {
    {{13, &SBatteryLow}, {12, &SClockOutOfSync}, {TDeviceDOLM3M::OverflowBit, &SStatisticMemoryOverflowed}}};

}  // namespace

void TDeviceDOLM3M::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  CreateStatisticMenuItems();
}

bool TDeviceDOLM3M::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  std::array<uint8_t, 4> status{};
  if (!CommunicationTerminalKavex()->Read('R', StatusAddress, 4, status.data())) return false;
  AppendStatusErrors(*this, status, kDOLM3MErrors);
  // The flag follows the text: it is set whenever ErrorString holds anything, and the poll then
  // stops before the warnings.
  SetErrorFlag(!ErrorString().empty());
  if (Error()) return false;
  AppendStatusWarnings(*this, status, kDOLM3MWarnings);
  return true;
}

bool TDeviceDOLM3M::DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) {
  return DownloadStatisticChunks(*this, aData, aTreatAsOverflowed, PageRegisterAddress, aProgress);
}

bool TDeviceDOLM3M::ReadStatisticPeriod(uint32_t& aPeriodMs) {
  return ReadStatisticPeriodSeconds('I', PeriodAddress, aPeriodMs);
}

bool TDeviceDOLM3M::WriteStatisticPeriod(uint32_t aPeriodMs) {
  return WriteStatisticPeriodSeconds('I', PeriodAddress, aPeriodMs);
}

bool TDeviceDOLM3M::SynchronizeDateTime() { return WriteUnixClock('R', ClockAddress); }

// The length is zeroed first and the command goes last. A failed length write or status read
// returns false before the command is sent.
bool TDeviceDOLM3M::ResetStatistic() {
  if (!WriteUnsigned('R', StatisticLengthAddress, 4, 0)) return false;
  uint32_t status = 0;
  if (!ReadUnsigned('R', StatusAddress, 4, status)) return false;
  // The instrument takes the clearing from the command; the status write's result is not asked.
  (void)WriteUnsigned('R', StatusAddress, 4, status & ~(1u << OverflowBit));
  return WriteUnsigned('R', CommandAddress, 4, ClearedCommand);
}

void RegisterDeviceDOLM3MTexts() {
  AddEnglishResourceStrings({{&SDOLM3PressureFeature, "With the pressure measurement feature."}});
}

}  // namespace km
