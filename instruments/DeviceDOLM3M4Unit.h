#pragma once
// The DOLM-3 M 4 thermohygrometer, read over a USB cable with the maker's protocol or, without a
// cable, as a wireless client of the radio modem through the internal terminal. Its radio side
// (records applied as live values or written as downloaded rows) and its live memory block are
// shared with the DOLM-3 M 4-1 and RALK-9 classes, which differ from it in their records, bits
// and maps.
#include "instruments/KavexDeviceUnit.h"
#include "model/ClientDataUnit.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>
#include "platform/ResourceString.h"

namespace km {

// Parameter addresses of the radio-capable instruments.
constexpr int32_t RadioTemperatureAddress = 0, RadioHumidityAddress = 4, RadioPressureAddress = 8,
                  RadioBatteryAddress = 54, RadioSignalAddress = -1;

// The automatic statistic memory of these instruments is far smaller; a longer length in the
// register is a damaged register.
constexpr uint32_t RadioStatisticCapacity = 4u << 20;

// How one class reads the radio modem's records.
struct TRadioRecordFormat {
  // The record is of one of the class's own record classes.
  std::function<bool(const TClientData&)> IsOwn;
  // The single-precision values the record holds, by parameter address, in row order
  // (negative infinity: not carried; NaN: sensor fault).
  std::function<std::vector<std::pair<int32_t, float>>(const TClientData&)> Values;
  // The record flags a low battery (RALK-9); empty for classes that have no such flag.
  std::function<bool(const TClientData&)> LowBattery;
};

// The newest record of the device's radio address for building its structure; nullptr when the
// source gives none (the device's error text says why when the source answered).
TClientDataRef PeekRadioRecord(TKavexDevice& aDevice, const TRadioRecordFormat& aFormat);
// The records of a radio poll, oldest first: the newest becomes the live values, the others
// downloaded rows when the device writes statistics. False when there are none or the newest is
// another model's.
bool ReadRadioRecords(TKavexDevice& aDevice, const std::vector<TClientDataRef>& aRecords,
                      const TRadioRecordFormat& aFormat);

// "Канал 1" of the DOLM-3 M 4 and M 4-1: temperature, humidity and pressure as given, battery,
// radio signal.
void BuildDOLM3M4Channel(TKavexDevice& aDevice, bool aTemperature, bool aHumidity, bool aPressure);

// The status bits of the live block: the device error, the warnings in the order they are
// shown (bit -1: none).
struct TDOLM3M4StatusBits {
  int MemoryFault;
  std::pair<int, const TResourceString*> Warnings[4];
  bool Battery;  // R 54 carries the battery charge; otherwise the parameter is dormant
};
// Applies the live block (R 0, at least 56 bytes) read from the instrument: device errors stop
// the poll (false), then warnings, temperature, humidity, pressure, battery, dormant signal.
bool ApplyDOLM3M4Block(TKavexDevice& aDevice, const std::vector<uint8_t>& aBlock, const TDOLM3M4StatusBits& aBits);

class TCommunicationTerminalXMVInternal;
// The device's terminal as a radio client's; raises "Некорректный интерфейс связи!" when it is
// another kind.
std::shared_ptr<TCommunicationTerminalXMVInternal> CommunicationTerminalXMVInternalOf(const TDevice& aDevice);

// The statistic items of a radio-capable class: the set-period item names the radio period.
void CreateRadioStatisticMenuItems(TKavexDevice& aDevice);
// The statistic items work only over the cable.
void RadioStatisticMenuPopup(TKavexDevice& aDevice, TPopupMenu& aSender);

class TDeviceDOLM3M4 : public TKavexDevice {
 public:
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
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceDOLM3M4>(); }

  bool ReadSDCardStatistic(const std::string&, TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseSDCardStatistic(const std::string&, const TBytes&, const TProgressProcedure&) override { return false; }
  bool DownloadStore(TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseStore(const TBytes&, const TProgressProcedure&) override { return false; }
  bool ResetStore() override { return false; }

  std::shared_ptr<TCommunicationTerminalXMVInternal> CommunicationTerminalXMVInternal() const {
    return CommunicationTerminalXMVInternalOf(*this);
  }
  static const TRadioRecordFormat& RadioFormat();
};

KM_RESOURCESTRING_EXTERN(SDOLM3M4Radio);

}  // namespace km
