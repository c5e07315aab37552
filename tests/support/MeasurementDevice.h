/*
 * Supplies an in-memory device whose values are set by the caller instead of being read from an
 * instrument. MakeTestDevice builds the tree from the top down: the device, then its channels,
 * then one double and one integer parameter in each. A test stores a number with SetValue, and
 * GetValue and the string methods read that same field back. The device's own read step touches
 * none of these values, so they stay as last set across polls.
 */
#pragma once
// A device of plain measured parameters of both value kinds, for the tests and benchmarks of
// storage, polls and journal that need no instrument behind it.
#include "base/NumberFormat.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/DoubleThresholdUnit.h"
#include "model/IntegerThresholdUnit.h"
#include "model/MeasuredParameterUnit.h"
#include "model/NumericParameterInterfaceUnit.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace km::test {

// Reads nothing and always succeeds.
class TTestDevice : public TDevice {
 public:
  bool ReadDevice() override { return true; }
  // Gives a bare device: no channels, name or tech number are carried over from this one.
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TTestDevice>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override { return {}; }
  TDeviceType DeviceType() const override { return {}; }
};

class TTestDoubleParameter : public TMeasuredParameter, public IDoubleParameter {
 public:
  using TMeasuredParameter::TMeasuredParameter;
  // The text is rounded to FDecimal places while GetValue returns the full double, so the two can
  // differ: at the default of one decimal, a value of 0.25 cannot show both of its digits.
  std::string InvariantValueString() const override { return FloatToStrFixed(FValue, FDecimal); }
  std::string ValueString() const override { return InvariantValueString(); }
  std::unique_ptr<TThreshold> CreateThreshold() override { return std::make_unique<TDoubleThreshold>(this); }
  // The new parameter belongs to aOwner and starts from the field defaults (value 0, one decimal,
  // "°C"); nothing is copied from this object.
  std::unique_ptr<TParameter> NewInstance(TChannel* aOwner) const override {
    return std::make_unique<TTestDoubleParameter>(aOwner);
  }
  // Must differ from the integer parameter's identifier, which ends in D1, so that the two kinds
  // can be told apart.
  TGUID ParameterIdentifier() const override { return StringToGUID("{00000000-0000-0000-0000-0000000000D0}"); }
  std::string GetUnits() const override { return FUnits; }
  void SetUnits(const std::string& aUnits) override { FUnits = aUnits; }
  // Null whatever the direction or significance, even when thresholds made by CreateThreshold
  // exist, so callers must handle null.
  TDoubleThreshold* TightestThreshold(TNumericThreshold::TDirection, TThreshold::TSignificance) const override {
    return nullptr;
  }
  int32_t GetDecimal() const override { return FDecimal; }
  void SetDecimal(int32_t aDecimal) override { FDecimal = aDecimal; }
  double GetValue() const override { return FValue; }
  void SetValue(double aValue) override { FValue = aValue; }

 private:
  std::string FUnits = "°C";
  // Atomic, as is the value, so one thread may set it while another formats it; the two are still
  // loaded separately, not as one snapshot.
  std::atomic<int32_t> FDecimal{1};
  std::atomic<double> FValue{0};
};

class TTestIntegerParameter : public TMeasuredParameter, public IIntegerParameter {
 public:
  using TMeasuredParameter::TMeasuredParameter;
  // The explicit load picks the plain int64_t for the std::to_string overload, which the atomic
  // itself would leave ambiguous.
  std::string InvariantValueString() const override { return std::to_string(FValue.load()); }
  std::string ValueString() const override { return InvariantValueString(); }
  std::unique_ptr<TThreshold> CreateThreshold() override { return std::make_unique<TIntegerThreshold>(this); }
  std::unique_ptr<TParameter> NewInstance(TChannel* aOwner) const override {
    return std::make_unique<TTestIntegerParameter>(aOwner);
  }
  TGUID ParameterIdentifier() const override { return StringToGUID("{00000000-0000-0000-0000-0000000000D1}"); }
  std::string GetUnits() const override { return FUnits; }
  void SetUnits(const std::string& aUnits) override { FUnits = aUnits; }
  TIntegerThreshold* TightestThreshold(TNumericThreshold::TDirection, TThreshold::TSignificance) const override {
    return nullptr;
  }
  int64_t GetValue() const override { return FValue; }
  void SetValue(int64_t aValue) override { FValue = aValue; }

 private:
  std::string FUnits;
  std::atomic<int64_t> FValue{0};
};

// A device with channels named "Канал 1", "Канал 2" ..., each holding one double ("t", one
// decimal) and one integer ("n") parameter.
inline std::unique_ptr<TTestDevice> MakeTestDevice(int aChannels = 2, const std::string& aName = "Прибор",
                                                   const std::string& aTechNumber = "123") {
  auto device = std::make_unique<TTestDevice>();
  device->SetName(aName);
  device->SetTechNumber(aTechNumber);
  // With aChannels at 0 or below the loop is skipped and the device has no channels.
  for (int c = 0; c < aChannels; ++c) {
    // The device owns the channel from here on; the returned raw pointer serves only to fill it.
    auto* channel = device->AddChannel(std::make_unique<TChannel>(device.get()));
    channel->SetName("Канал " + std::to_string(c + 1));
    // The double goes in before the integer; helpers that address parameters by position, such as
    // StoreRows, depend on this order.
    auto* t = channel->AddParameter(std::make_unique<TTestDoubleParameter>(channel));
    t->InitializeParameter("Температура", "t", "");
    auto* n = channel->AddParameter(std::make_unique<TTestIntegerParameter>(channel));
    n->InitializeParameter("Счётчик", "n", "");
  }
  return device;
}

}  // namespace km::test
