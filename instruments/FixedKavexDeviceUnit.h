#pragma once
// The fixed-map base with the two steps the portable and panel instruments repeat: a channel of
// fixed parameters, and a value or its fault text from a block read in one transaction.
#include "instruments/FixedMapDeviceUnit.h"
#include "instruments/FixedMapUnit.h"
#include "model/ChannelUnit.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace km {

class TFixedKavexDevice : public TFixedMapDevice {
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
