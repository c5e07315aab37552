#pragma once
// The DOLM-3 M instruments' common side: the status word and its device errors and warnings,
// the chunked statistic download with the page register of the serial link, the record period,
// the clock and the clearing. Descendants read their values and parse their records.
#include "instruments/KavexDeviceUnit.h"

#include <cstdint>
#include <string>

namespace km {

class TDeviceDOLM3M : public TKavexDevice {
 public:
  // The registers of the family (R live memory, I configuration memory).
  static constexpr uint32_t PeriodAddress = 0x1802;           // I, 2 bytes, seconds
  static constexpr uint32_t StatisticLengthAddress = 24;      // R, 4 bytes
  static constexpr uint32_t StatusAddress = 28;               // R, 4 bytes
  static constexpr uint32_t ClockAddress = 32;                // R, 4 bytes, Unix form
  static constexpr uint32_t FullStatisticLengthAddress = 50;  // R, 4 bytes
  static constexpr uint32_t CommandAddress = 56;              // R, 4 bytes
  static constexpr uint32_t PageRegisterAddress = 60;         // R, 4 bytes, serial link only
  static constexpr uint32_t ClearedCommand = 5;               // written to the command register
  static constexpr int OverflowBit = 8;

  void CreateDeviceControlPopupMenu() override;
  // The status word: information memory and critical battery stop the poll; low battery, clock
  // and overflow are warned about. Values are the descendants' to read.
  bool ReadDevice() override;

  bool DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) override;
  bool ReadStatisticPeriod(uint32_t& aPeriodMs) override;
  bool WriteStatisticPeriod(uint32_t aPeriodMs) override;
  bool SynchronizeDateTime() override;
  bool ResetStatistic() override;

  // No SD card and no manual statistic.
  bool ReadSDCardStatistic(const std::string&, TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseSDCardStatistic(const std::string&, const TBytes&, const TProgressProcedure&) override { return false; }
  bool DownloadStore(TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseStore(const TBytes&, const TProgressProcedure&) override { return false; }
  bool ResetStore() override { return false; }
};

// A text the DOLM-3 classes share in their aliases (their channel is the channel unit's "Канал 1").
KM_RESOURCESTRING_EXTERN(SDOLM3PressureFeature);

}  // namespace km
