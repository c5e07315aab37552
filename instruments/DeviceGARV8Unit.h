#pragma once
// The GARV-8 thermoanemometers: air velocity and temperature in one channel. GARV-8-01 (serial)
// keeps velocity points the operator stores, read out as a list of lines; GARV-8-02 (USB) keeps
// an archive and a store of timed points; GARV-8-04 (serial) has live values only.
#include "instruments/FixedKavexDeviceUnit.h"

#include <memory>
#include <string>
#include <vector>

namespace km {

class IProgressForm;

// Velocity at R[0] and temperature at R[4]; the sensor bits of the status byte.
class TDeviceGARV8 : public TFixedKavexDevice {
 public:
  static constexpr int32_t VelocityAddress = 0;
  static constexpr int32_t TemperatureAddress = 4;
  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;

 protected:
  // Bit 0: temperature faulty, bit 1: velocity faulty, bit 2: both.
  void SetSensorValues(const uint8_t* aValues, uint8_t aSensorBits);
  // The GARV-8-01 and GARV-8-04 poll: values, then the status byte.
  bool ReadSerialDevice();
};

class TDeviceGARV801 final : public TDeviceGARV8 {
 public:
  static constexpr uint32_t PointCountAddress = 26;  // R
  static constexpr uint32_t PointsAddress = 0x107E;  // I

  void CreateDeviceControlPopupMenu() override;
  bool ReadDevice() override { return ReadSerialDevice(); }
  bool HasClock() const override { return false; }
  bool ResetStore() override;

  // The store read-out: asks, then downloads and lists the points on the device's worker behind
  // a progress window; the list is shown in the text window, a failure or cancel as an exception.
  void ExtractStoreMenuItemOnClick();
  TMenuItem* ExtractStoreMenuItem() const { return FExtractStoreMenuItem; }
  // The points' bytes: their count, a probe read, then 4 bytes each in 128-byte chunks.
  bool DownloadStorePoints(TBytes& aData, const TProgressProcedure& aProgress);
  // "Точка №k v м/с", one line per whole float.
  static std::vector<std::string> StorePointLines(const TBytes& aData, int aDecimals);

  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceGARV801>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;

 private:
  void ExtractStore(int aDecimals, std::shared_ptr<IProgressForm> aForm);
  TMenuItem* FExtractStoreMenuItem = nullptr;
};

class TDeviceGARV802 final : public TDeviceGARV8 {
 public:
  void CreateDeviceControlPopupMenu() override;
  bool ReadDevice() override;
  bool DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) override;
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  bool ReadStatisticPeriod(uint32_t& aPeriodMs) override;
  bool WriteStatisticPeriod(uint32_t aPeriodMs) override;
  bool SynchronizeDateTime() override;
  bool ResetStatistic() override;
  bool DownloadStore(TBytes& aData, const TProgressProcedure& aProgress) override;
  bool ParseStore(const TBytes& aData, const TProgressProcedure& aProgress) override;
  bool ResetStore() override;

  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceGARV802>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

class TDeviceGARV804 final : public TDeviceGARV8 {
 public:
  bool ReadDevice() override { return ReadSerialDevice(); }
  bool HasClock() const override { return false; }

  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceGARV804>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

KM_RESOURCESTRING_EXTERN(SExtractStoreCancelled);
KM_RESOURCESTRING_EXTERN(SExtractStoreFailed);
KM_RESOURCESTRING_EXTERN(SExtractStoreEmpty);

}  // namespace km
