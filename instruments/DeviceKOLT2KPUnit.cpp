/*
 * Polls a one-channel instrument over its terminal and imports its binary archive. BuildDevice
 * creates two measured values and a battery percentage at fixed addresses. Each poll runs the base
 * checks first, then reads one block and takes from it the status word, the two values and the
 * battery, stopping before the values if the status gives an error.
 */
#include "instruments/DeviceKOLT2KPUnit.h"

#include "base/LanguageManagerUnit.h"
#include "instruments/DevicePortableBRUNUnit.h"
#include "instruments/FixedMapUnit.h"
#include "instruments/KavexStatisticFormatsUnit.h"
#include "model/ChannelUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "model/KavexIntegerParameterUnit.h"

#include <array>

namespace km {

KM_RESOURCESTRING(SKOLT2KPName, "КОЛТ-2 К-П");
// The device error of this model, spelt correctly unlike the value-state text of the transducers.
KM_RESOURCESTRING(SKOLT2KPWrongTransducer, "Неверный тип преобразователя!");

void RegisterDeviceKOLT2KPTexts() {
  AddEnglishResourceStrings({{&SKOLT2KPName, "KOLT-2 K-P"}, {&SKOLT2KPWrongTransducer, "Invalid transducer type!"}});
}

namespace {

// Bit number within the 32-bit status word, so the mask is 1 << 18 = 0x40000.
constexpr int kWrongTransducerBit = 18;

}  // namespace

TDeviceType TDeviceKOLT2KP::DeviceType() const {
  return MakeKavexDeviceType("{34EA3F1D-4814-476B-8875-1979416310C2}", {"TCommunicationTerminalKavexUSB"}, {4391}, {1});
}

std::vector<TDeviceAlias> TDeviceKOLT2KP::DeviceAliases() const {
  return {MakeDeviceAlias(1, LoadResString(SKOLT2KPName), PortableDescription(1, SPortableOneLineLCD, false))};
}

void TDeviceKOLT2KP::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  TDeviceDOLM3M::BuildDevice(aDeviceFeatures);
  TChannel* channel = AddChannel(std::make_unique<TChannel>(this));
  channel->SetName(LoadResString(SChannel1));
  for (auto [type, address] : {std::pair{TDoubleParameterType::dptAirTemperature, StatisticTemperatureAddress},
                               std::pair{TDoubleParameterType::dptDewPointTemperature, StatisticDewPointAddress}}) {
    auto parameter = TKavexDoubleParameter::CreateParameter(channel, type);
    parameter->InitializeParameter('R', address, 4, true);
    channel->AddParameter(std::move(parameter));
  }
  auto battery = TKavexIntegerParameter::CreateParameter(channel, TIntegerParameterType::iptBatteryPercent);
  battery->InitializeParameter('R', StatisticBatteryAddress, 2, true);
  channel->AddParameter(std::move(battery));
  InitializeDevice();
}

bool TDeviceKOLT2KP::ReadDevice() {
  if (!TDeviceDOLM3M::ReadDevice()) return false;
  std::array<uint8_t, 64> block{};
  // A single 64-byte read from R[0] supplies everything below, so the status and the values it
  // qualifies belong to the same reading. The block starts at address 0, which lets StatusAddress
  // serve as an offset into it.
  if (!CommunicationTerminalKavex()->Read('R', 0, static_cast<uint16_t>(block.size()), block.data())) return false;
  const uint32_t status = LiveUnsigned32(block, StatusAddress);
  AppendLiveErrors(*this, status, {{kWrongTransducerBit, &SKOLT2KPWrongTransducer}});
  // Must follow AppendLiveErrors, whose text it turns into the error state. Returning here leaves
  // the parameters without new values from this poll.
  if (SetErrorFromText(*this)) return false;
  SetLiveValues(*this, block, status, {{StatisticTemperatureAddress, 1}, {StatisticDewPointAddress, 2}});
  SetLiveBattery(*this, block);
  return true;
}

bool TDeviceKOLT2KP::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  return ParseBinaryStatistic(*this, aData, KOLT2KPBinary, aProgress);
}

}  // namespace km
