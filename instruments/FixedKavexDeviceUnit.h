#pragma once
// What the portable and panel instruments with a memory map fixed by the model share: no SD card,
// and every statistic operation a model lacks answers false (its menu never offers it). Each
// model overrides what it has.
#include "instruments/FixedMapUnit.h"
#include "instruments/KavexDeviceUnit.h"
#include "model/ChannelUnit.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace km {

class TFixedKavexDevice : public TKavexDevice {
 public:
  bool ReadSDCardStatistic(const std::string&, TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseSDCardStatistic(const std::string&, const TBytes&, const TProgressProcedure&) override { return false; }
  bool DownloadStatistic(TBytes&, bool, const TProgressProcedure&) override { return false; }
  bool ParseStatistic(const TBytes&, const TProgressProcedure&) override { return false; }
  bool ReadStatisticPeriod(uint32_t& aPeriodMs) override {
    aPeriodMs = 0;
    return false;
  }
  bool WriteStatisticPeriod(uint32_t) override { return false; }
  bool SynchronizeDateTime() override { return false; }
  bool ResetStatistic() override { return false; }
  bool DownloadStore(TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseStore(const TBytes&, const TProgressProcedure&) override { return false; }
  bool ResetStore() override { return false; }

 protected:
  // A channel named aName with a double parameter of each (type, R address), size 4, appended to
  // the device; returns the channel.
  TChannel* AddFixedChannel(const std::string& aName,
                            std::initializer_list<std::pair<TDoubleParameterType, int32_t>> aParameters,
                            bool aStatisticAvailable = true) {
    TChannel* channel = AddChannel(std::make_unique<TChannel>(this));
    channel->SetName(aName);
    for (const auto& [type, address] : aParameters) {
      auto parameter = TKavexDoubleParameter::CreateParameter(channel, type);
      parameter->InitializeParameter('R', address, 4, aStatisticAvailable);
      channel->AddParameter(std::move(parameter));
    }
    return channel;
  }
  // The double parameter at aAddress gets aFault's text when set, else the float at aValues +
  // aAddress; a parameter the device lacks is skipped.
  void SetFixedValue(int32_t aAddress, const uint8_t* aValue, const TResourceString* aFault) {
    auto* parameter = FindKavexParameter<TKavexDoubleParameter>(aAddress);
    if (parameter == nullptr) return;
    if (aFault != nullptr)
      parameter->SetError(LoadResString(*aFault));
    else
      parameter->SetValue(FixedMapFloat(aValue));
  }
};

}  // namespace km
