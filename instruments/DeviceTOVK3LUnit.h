#pragma once
// The TOVK-3 radio modem: a receiver of the wireless instruments' packets, reached with the
// maker's memory protocol. It has no parameters of its own; each poll moves the packets waiting
// in the modem into a buffer of client records, from which the devices standing for the wireless
// instruments take theirs through the internal terminal.
#include "instruments/KavexDeviceUnit.h"
#include "model/DataSourceInterfaceUnit.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace km {

class TDeviceTOVK3L : public TKavexDevice, public IDataSource {
 public:
  // At most this many records of one address wait in the buffer; later ones are dropped until
  // the address is drained.
  static constexpr size_t MaxBufferedPerAddress = 1024;
  // The current buffer holds one record per client heard: 2048 or 4096 bytes of records.
  static constexpr uint32_t MaxClientsOnAir = 128;
  // The most accumulated records one poll takes; the modem offers the rest at the next one.
  static constexpr uint32_t MaxAccumulatedPerPoll = 1024;
  // The clock is set when it differs from the computer's by more than this.
  static constexpr int64_t ClockToleranceSeconds = 30;

  TDeviceTOVK3L();

  bool CurrentBufferMode() const { return FCurrentBufferMode; }
  void SetCurrentBufferMode(bool aValue) { FCurrentBufferMode = aValue; }

  // The inherited control menu with "Приборы на связи" last; its click asks the operator's
  // dialogs for the devices-on-air dialog of this modem.
  void CreateDeviceControlPopupMenu() override;
  TMenuItem* DevicesOnAirMenuItem() const { return FDevicesOnAirMenuItem; }
  void DevicesOnAirMenuItemOnClick();

  bool ReadDevice() override;
  void SaveDevice(TMemIniFile& aMemIniFile) const override;
  void LoadDevice(const TMemIniFile& aMemIniFile) override;
  void Assign(const TDevice& aSource) override;
  bool Pollable() const override { return false; }
  bool Statisticable() const override { return false; }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceTOVK3L>(); }

  // The modem has no statistic memory: these answer false.
  bool ReadSDCardStatistic(const std::string&, TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseSDCardStatistic(const std::string&, const TBytes&, const TProgressProcedure&) override { return false; }
  bool DownloadStatistic(TBytes&, bool, const TProgressProcedure&) override { return false; }
  bool ParseStatistic(const TBytes&, const TProgressProcedure&) override { return false; }
  bool ReadStatisticPeriod(uint32_t&) override { return false; }
  bool WriteStatisticPeriod(uint32_t) override { return false; }
  bool ResetStatistic() override { return false; }
  bool DownloadStore(TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseStore(const TBytes&, const TProgressProcedure&) override { return false; }
  bool ResetStore() override { return false; }
  // The computer's local time into the modem's clock (Unix form; 2000 form for firmware 1, 2).
  bool SynchronizeDateTime() override;

  int32_t ClientDataCount(int32_t aClientAddress) override;
  std::vector<TClientDataRef> ExtractClientData(int32_t aClientAddress) override;
  bool PeekClientData(int32_t aClientAddress, TClientDataRef& aClientData) override;
  bool ReadDevicesOnAir(std::vector<TClientDataRef>& aClientDatas) override;

 private:
  void AddToBuffer(const TClientDataRef& aClientData, bool aReplace);

  TMenuItem* FDevicesOnAirMenuItem = nullptr;
  std::atomic<bool> FCurrentBufferMode{false};
  std::mutex FBufferLock;
  std::vector<TClientDataRef> FBuffer;
};

KM_RESOURCESTRING_EXTERN(SDevicesOnAir);
KM_RESOURCESTRING_EXTERN(SWiFiModuleFailure);
KM_RESOURCESTRING_EXTERN(STooManyDevicesOnAir);
KM_RESOURCESTRING_EXTERN(SModemMemoryFull);
KM_RESOURCESTRING_EXTERN(SGSMModuleFailure);

}  // namespace km
