#pragma once
// The base of the instrument classes whose memory map is fixed by the model and which keep no SD
// card and no manual statistic. A class without an archive leaves the automatic statistic slots
// as they are here too: its menu never offers them.
#include "instruments/KavexDeviceUnit.h"

#include <string>

namespace km {

class TFixedMapDevice : public TKavexDevice {
 public:
  bool ReadSDCardStatistic(const std::string&, TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseSDCardStatistic(const std::string&, const TBytes&, const TProgressProcedure&) override { return false; }
  bool DownloadStatistic(TBytes&, bool, const TProgressProcedure&) override { return false; }
  bool ParseStatistic(const TBytes&, const TProgressProcedure&) override { return false; }
  bool ReadStatisticPeriod(uint32_t& aPeriodMs) override {
    aPeriodMs = 0;
    return false;
  }
  bool WriteStatisticPeriod(uint32_t) override { return false; }
  bool SynchronizeDateTime() override { return false; }
  bool ResetStatistic() override { return false; }
  bool DownloadStore(TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseStore(const TBytes&, const TProgressProcedure&) override { return false; }
  bool ResetStore() override { return false; }
};

}  // namespace km
