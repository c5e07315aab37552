#pragma once
// A terminal, a device whose read a test scripts and a small way to build channels and
// parameters with fixed ids, for the tests of the device documents and of the poll cycle.
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"

#include "ModelTestSupport.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace km::polltest {

using TDoubleTestParameter = test::TTestDoubleParameter;
using TIntegerTestParameter = test::TTestIntegerParameter;

// A terminal known only by its description.
class TDescribedTerminal : public ICommunicationTerminal {
 public:
  explicit TDescribedTerminal(std::string aDescription) : FDescription(std::move(aDescription)) {}
  void Save(TMemIniFile&, const std::string&) const override {}
  void Load(const TMemIniFile&, const std::string&) override {}
  void Save(const std::string&, const std::string&) const override {}
  void Load(const std::string&, const std::string&) override {}
  std::string Description() const override { return FDescription; }

 private:
  std::string FDescription;
};

// A device whose read runs what the test gives it (a successful empty read by default).
class TScriptedDevice : public TDevice {
 public:
  std::function<bool(TScriptedDevice&)> OnRead;
  int Reads = 0;

  bool ReadDevice() override {
    ++Reads;
    return OnRead ? OnRead(*this) : true;
  }
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TScriptedDevice>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override { return {}; }
  TDeviceType DeviceType() const override { return {}; }
};

inline TGUID GUIDWithId(uint32_t aId) {
  TGUID result = StringToGUID("{00000000-0000-4000-8000-00000000C0DE}");
  result.D1 = aId;
  return result;
}

inline TChannel* AddTestChannel(TDevice& aDevice, uint32_t aId, const std::string& aName) {
  TChannel* channel = aDevice.AddChannel(std::make_unique<TChannel>(&aDevice));
  channel->SetGUID(GUIDWithId(aId));
  channel->SetName(aName);
  return channel;
}

inline TDoubleTestParameter* AddDoubleParameter(TChannel& aChannel, uint32_t aId, const std::string& aName,
                                                const std::string& aSymbol, const std::string& aUnits, int32_t aDecimal,
                                                double aValue) {
  auto* parameter =
      static_cast<TDoubleTestParameter*>(aChannel.AddParameter(std::make_unique<TDoubleTestParameter>(&aChannel)));
  parameter->SetGUID(GUIDWithId(aId));
  parameter->SetName(aName);
  parameter->SetSymbol(aSymbol);
  parameter->SetUnits(aUnits);
  parameter->SetDecimal(aDecimal);
  parameter->SetValue(aValue);
  return parameter;
}

inline TIntegerTestParameter* AddIntegerParameter(TChannel& aChannel, uint32_t aId, const std::string& aName,
                                                  const std::string& aSymbol, int64_t aValue) {
  auto* parameter =
      static_cast<TIntegerTestParameter*>(aChannel.AddParameter(std::make_unique<TIntegerTestParameter>(&aChannel)));
  parameter->SetGUID(GUIDWithId(aId));
  parameter->SetName(aName);
  parameter->SetSymbol(aSymbol);
  parameter->SetValue(aValue);
  return parameter;
}

}  // namespace km::polltest
