/*
 * Builds the channel of the fixed-map models and fills its parameters from one 64-byte block of R
 * memory. BuildDevice creates each parameter at its map address and ReadDevice finds it again by
 * that same address, so the address constants tie the two together. The base class checks the
 * device errors first; the status word inside the block then decides which sensor values are
 * shown. Statistic records go to the shared binary parser with the family's record format.
 */
#include "instruments/DeviceDOLM3MK1235D7Unit.h"

#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/FixedMapUnit.h"
#include "instruments/KavexStatisticFormatsUnit.h"
#include "model/ChannelUnit.h"

#include <array>
#include <span>

namespace km {

bool TDeviceDOLM3MK1235D7::ReadDevice() {
  // A device error ends the poll here, before the block is read, so no parameter is updated below.
  if (!TDeviceDOLM3M::ReadDevice()) return false;
  std::array<uint8_t, LiveBlockSize> block{};
  if (!CommunicationTerminalKavex()->Read('R', 0, LiveBlockSize, block.data())) return false;
  const std::span<const uint8_t> status(block.data() + StatusAddress, 4);
  // A null parameter returns before aSetValue can dereference it; this is the normal case for
  // pressure when feature 0 is off.
  auto judge = [&](TKavexParameter* aParameter, int aBit, auto aSetValue) {
    if (aParameter == nullptr) return;
    if (FixedMapBit(status, aBit))
      aParameter->SetError(LoadResString(SSensorFailure));
    else
      aSetValue();
  };
  auto* temperature = FindKavexParameter<TKavexDoubleParameter>(TemperatureAddress);
  judge(temperature, 1, [&] { temperature->SetValue(FixedMapFloat(block.data() + TemperatureAddress)); });
  auto* humidity = FindKavexParameter<TKavexDoubleParameter>(HumidityAddress);
  judge(humidity, 2, [&] { humidity->SetValue(FixedMapFloat(block.data() + HumidityAddress)); });
  auto signed16 = [&](int32_t aAddress) {
    // The low byte comes first, and the cast restores the sign: bytes F6 FF give 65526, then -10.
    return int64_t{static_cast<int16_t>(block[aAddress] | block[aAddress + 1] << 8)};
  };
  auto* pressure = FindKavexParameter<TKavexIntegerParameter>(PressureAddress);
  judge(pressure, 9, [&] { pressure->SetValue(signed16(PressureAddress)); });
  if (auto* battery = FindKavexParameter<TKavexIntegerParameter>(BatteryAddress))
    battery->SetValue(signed16(BatteryAddress));
  return true;
}

void TDeviceDOLM3MK1235D7::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  TDeviceDOLM3M::BuildDevice(aDeviceFeatures);
  // The channel belongs to the device before its parameters are made, so that it stays even
  // when one of them cannot be.
  TChannel* channel = AddChannel(std::make_unique<TChannel>(this));
  channel->SetName(LoadResString(SChannel1));
  for (auto [type, address] : {std::pair{TDoubleParameterType::dptTemperatureCelsiusOne, TemperatureAddress},
                               std::pair{TDoubleParameterType::dptHumidityPercentZero, HumidityAddress}}) {
    auto parameter = TKavexDoubleParameter::CreateParameter(channel, type);
    parameter->InitializeParameter('R', address, 4, true);
    channel->AddParameter(std::move(parameter));
  }
  if (aDeviceFeatures.test(0)) {
    auto pressure = TKavexIntegerParameter::CreateParameter(channel, TIntegerParameterType::iptPressureMMHg);
    pressure->InitializeParameter('R', PressureAddress, 2, true);
    // The constant term comes first, so a raw -10 becomes 700 - 10 = 690 mm Hg.
    pressure->SetPolynomialCoefficients({700, 1});
    channel->AddParameter(std::move(pressure));
  }
  auto battery = TKavexIntegerParameter::CreateParameter(channel, TIntegerParameterType::iptBatteryPercent);
  battery->InitializeParameter('R', BatteryAddress, 2, true);
  channel->AddParameter(std::move(battery));
  TKavexDevice::InitializeDevice();
}

bool TDeviceDOLM3MK1235D7::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  return ParseBinaryStatistic(*this, aData, DOLM3MFamilyBinary, aProgress);
}

}  // namespace km
