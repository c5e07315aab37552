#pragma once
// The RALK-9 air quality analyser: temperature, humidity, optional pressure and up to eight gas
// concentrations, read over USB or through the radio modem like the DOLM-3 M 4. Its structure
// always comes from the instrument's configuration word (over the cable, or carried by its radio
// records); its archive has 16-byte records with three gas values.
#include "instruments/DeviceDOLM3M4Unit.h"
#include "platform/ResourceString.h"

namespace km {

class TDeviceRALK9 : public TKavexDevice {
 public:
  void CreateDeviceControlPopupMenu() override;
  bool ReadDevice() override;
  void DeviceControlPopupMenuPopup(TPopupMenu& aSender) override;
  int32_t MinimalPollPeriod(const TCommunicationTerminalClass* aCommunicationTerminalClass) const override;
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
  bool InitializeDevice() override;
  bool DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) override;
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  bool ReadStatisticPeriod(uint32_t& aPeriodMs) override;
  bool WriteStatisticPeriod(uint32_t aPeriodMs) override;
  bool SynchronizeDateTime() override;
  bool ResetStatistic() override;
  int64_t MinimalStatisticPeriod() const override { return 60000; }
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceRALK9>(); }

  bool ReadSDCardStatistic(const std::string&, TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseSDCardStatistic(const std::string&, const TBytes&, const TProgressProcedure&) override { return false; }
  bool DownloadStore(TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseStore(const TBytes&, const TProgressProcedure&) override { return false; }
  bool ResetStore() override { return false; }

  std::shared_ptr<TCommunicationTerminalXMVInternal> CommunicationTerminalXMVInternal() const {
    return CommunicationTerminalXMVInternalOf(*this);
  }
  // "Канал 1" as a configuration word gives it.
  void BuildChannel(uint32_t aConfigs);
  static const TRadioRecordFormat& RadioFormat();
};

KM_RESOURCESTRING_EXTERN(SRALK9PBody);

}  // namespace km
