#pragma once
// The DOLM-3 M 4 thermohygrometer as a wireless client of the radio modem: its structure is built
// from the newest radio record and each poll takes the records the modem gathered for its radio
// address through the internal terminal. The cable side (live memory, statistic memory, clock,
// record period over USB) is not built yet: over a cable the class reads nothing.
#include "instruments/KavexDeviceUnit.h"

#include <memory>
#include <vector>

namespace km {

class TDeviceDOLM3M4 : public TKavexDevice {
 public:
  bool InitializeDevice() override;
  bool ReadDevice() override;
  int32_t MinimalPollPeriod(const TCommunicationTerminalClass* aCommunicationTerminalClass) const override;
  int64_t MinimalStatisticPeriod() const override { return 60000; }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceDOLM3M4>(); }

  bool ReadSDCardStatistic(const std::string&, TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseSDCardStatistic(const std::string&, const TBytes&, const TProgressProcedure&) override { return false; }
  bool DownloadStatistic(TBytes&, bool, const TProgressProcedure&) override { return false; }
  bool ParseStatistic(const TBytes&, const TProgressProcedure&) override { return false; }
  bool ReadStatisticPeriod(uint32_t&) override { return false; }
  bool WriteStatisticPeriod(uint32_t) override { return false; }
  bool SynchronizeDateTime() override { return false; }
  bool ResetStatistic() override { return false; }
  bool DownloadStore(TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseStore(const TBytes&, const TProgressProcedure&) override { return false; }
  bool ResetStore() override { return false; }
};

}  // namespace km
