/*
 * Builds a one-channel instrument with two four-byte measured values and a two-byte battery
 * percentage, and fills it from live blocks or imported archives. BuildDevice gives each parameter
 * an address, and DecodeLiveData names the same address constants, so the two have to change
 * together. Both archive parsers hand their data to shared routines and differ in the format
 * description they pass.
 */
#include "instruments/DeviceKOLT2KP1Unit.h"

#include "base/LanguageManagerUnit.h"
#include "instruments/FixedMapUnit.h"
#include "instruments/KavexStatisticFormatsUnit.h"
#include "model/ChannelUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "model/KavexIntegerParameterUnit.h"

namespace km {

KM_RESOURCESTRING(SKOLT2KP1Name, "КОЛТ-2 К-П-1");

void RegisterDeviceKOLT2KP1Texts() { AddEnglishResourceStrings({{&SKOLT2KP1Name, "KOLT-2 K-P-1"}}); }

TDeviceType TDeviceKOLT2KP1::DeviceType() const {
  return MakeKavexDeviceType("{C8520037-FF37-4437-8BC2-F3D85261A95D}", {"TCommunicationTerminalKavexUSB"}, {4359}, {3});
}

std::vector<TDeviceAlias> TDeviceKOLT2KP1::DeviceAliases() const {
  return {MakeDeviceAlias(1, LoadResString(SKOLT2KP1Name), PortableDescription(1, SPortableTwoLineLCD, false))};
}

void TDeviceKOLT2KP1::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  TDevicePortableBRUN::BuildDevice(aDeviceFeatures);
  TChannel* channel = AddChannel(std::make_unique<TChannel>(this));
  channel->SetName(LoadResString(SChannel1));
  for (auto [type, address] : {std::pair{TDoubleParameterType::dptTemperatureCelsiusOne, StatisticTemperatureAddress},
                               std::pair{TDoubleParameterType::dptDewPointTemperature, StatisticDewPointAddress}}) {
    auto parameter = TKavexDoubleParameter::CreateParameter(channel, type);
    parameter->InitializeParameter('R', address, 4, true);
    channel->AddParameter(std::move(parameter));
  }
  auto battery = TKavexIntegerParameter::CreateParameter(channel, TIntegerParameterType::iptBatteryPercent);
  battery->InitializeParameter('R', StatisticBatteryAddress, 2, true);
  channel->AddParameter(std::move(battery));
  // Called last, when the channel already holds all three parameters.
  InitializeDevice();
}

bool TDeviceKOLT2KP1::DecodeLiveData(const TLiveBlock& aBlock) {
  if (!TDevicePortableBRUN::DecodeLiveData(aBlock)) return false;
  // Reached only after the base has accepted the block. The 32-bit word at offset 28 is handed
  // over together with the address pairs.
  SetLiveValues(*this, aBlock, LiveUnsigned32(aBlock, 28),
                {{StatisticTemperatureAddress, 1}, {StatisticDewPointAddress, 2}});
  return true;
}

bool TDeviceKOLT2KP1::ParseBinaryStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  // The km:: prefix is required: inside the class the bare name finds this two-argument member,
  // which hides the shared function.
  return km::ParseBinaryStatistic(*this, aData, KOLT2KP1Binary, aProgress);
}

bool TDeviceKOLT2KP1::ParseTextStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  return km::ParseTextStatistic(*this, aData, KOLT2KP1Text, aProgress);
}

}  // namespace km
