#pragma once
// A virtual device without a link: it only holds calculated parameters over other devices'
// parameters, and its values come from their formulas at each of its polls.
#include "model/DeviceUnit.h"

namespace km {

class TDeviceCalculator : public TDevice {
 public:
  static TGUID ClassIdentifier();

  // Nothing to read.
  bool ReadDevice() override { return true; }
  // The inherited build, then the database with its table.
  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceCalculator>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

KM_RESOURCESTRING_EXTERN(SDeviceCalculatorName);
KM_RESOURCESTRING_EXTERN(SDeviceCalculatorDescription);

}  // namespace km
