#pragma once
// The DOLM-3 M models with the fixed map of temperature, humidity, optional pressure and battery,
// built by the wizard from the model's features: their live values and their 8-byte archive.
#include "instruments/DeviceDOLM3MUnit.h"

namespace km {

class TDeviceDOLM3MK1235D7 : public TDeviceDOLM3M {
 public:
  // The parameters' addresses in R memory.
  static constexpr int32_t TemperatureAddress = 0;  // single
  static constexpr int32_t HumidityAddress = 4;     // single
  static constexpr int32_t PressureAddress = 36;    // signed 16 bit, mm Hg - 700
  static constexpr int32_t BatteryAddress = 54;     // signed 16 bit, %
  static constexpr uint16_t LiveBlockSize = 64;

  // R 0, 64 bytes: the values, judged by the sensor bits of the status word inside the block.
  bool ReadDevice() override;
  // "Канал 1": temperature, humidity, pressure with feature 0, battery; initialized at once.
  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
};

}  // namespace km
