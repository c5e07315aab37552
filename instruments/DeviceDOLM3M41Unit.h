#pragma once
// The DOLM-3 M 4-1 thermohygrometer, the successor of the DOLM-3 M 4 with a LoRa or Wi-Fi radio:
// read over USB (firmware majors 2 and 3 place their configuration and status bits differently),
// through the radio modem, or from the documents its Wi-Fi variant pushes.
#include "comm/CommunicationTerminalKavexPassiveJSONInterfaceUnit.h"
#include "instruments/DeviceDOLM3M4Unit.h"

#include <atomic>

namespace km {

class TDeviceDOLM3M41 : public TKavexDevice {
 public:
  TDeviceDOLM3M41();

  void CreateDeviceControlPopupMenu() override;
  bool ReadDevice() override;
  void DeviceControlPopupMenuPopup(TPopupMenu& aSender) override;
  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;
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
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceDOLM3M41>(); }

  bool ReadSDCardStatistic(const std::string&, TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseSDCardStatistic(const std::string&, const TBytes&, const TProgressProcedure&) override { return false; }
  bool DownloadStore(TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseStore(const TBytes&, const TProgressProcedure&) override { return false; }
  bool ResetStore() override { return false; }

  std::shared_ptr<TCommunicationTerminalXMVInternal> CommunicationTerminalXMVInternal() const {
    return CommunicationTerminalXMVInternalOf(*this);
  }
  ICommunicationTerminalKavexPassiveJSONRef CommunicationTerminalKavexPassiveJSON() const {
    return RequireCommunicationTerminalKavexPassiveJSON(CommunicationTerminal());
  }
  // The configuration word as last read from the instrument; -1 = not read yet (not saved).
  int32_t ConfigWord() const { return FConfigWord.load(); }

  // The Wi-Fi item of the control menu (right after the clock item), its handler and the flow
  // behind it (main thread), which raises its failures.
  TMenuItem* ConfigureWiFiMenuItem() const { return FConfigureWiFiMenuItem; }
  void ConfigureWiFiMenuItemOnClick();
  void ConfigureWiFi();

  // The pushed documents of one poll, oldest first: the newest becomes the live values (and the
  // poll's time), the others downloaded rows when the device writes statistics.
  bool ReadPassiveJSONData(const std::vector<TKavexPassiveJSONDeviceData>& aData);
  static const TRadioRecordFormat& RadioFormat();

 private:
  std::atomic<int32_t> FConfigWord{-1};
  TMenuItem* FConfigureWiFiMenuItem = nullptr;
};

}  // namespace km
