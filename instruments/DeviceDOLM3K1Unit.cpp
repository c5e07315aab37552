/*
 * Builds and feeds a portable thermohygrometer whose channel depends on the sensors it reports.
 * Initialization first reads two words from the instrument, then builds the channel from the two
 * flags found there, and finally hands over to the portable base class. Live blocks and both
 * archive forms are decoded by shared routines, which get this model's addresses or format. The
 * sensor reader and the channel builder are free functions so that another device class can use
 * them too.
 */
#include "instruments/DeviceDOLM3K1Unit.h"

#include "base/LanguageManagerUnit.h"
#include "instruments/FixedMapUnit.h"
#include "instruments/KavexStatisticFormatsUnit.h"
#include "model/CalculatedDoubleParameterUnit.h"
#include "model/ChannelUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "model/KavexIntegerParameterUnit.h"

namespace km {

KM_RESOURCESTRING(SDOLM3K1Name, "ДОЛМ-3 К-1");
KM_RESOURCESTRING(SDOLM3KD1Name, "ДОЛМ-3 К-Д-1");

void RegisterDeviceDOLM3K1Texts() {
  AddEnglishResourceStrings({{&SDOLM3K1Name, "DOLM-3 K-1"}, {&SDOLM3KD1Name, "DOLM-3 K-D-1"}});
}

namespace {

constexpr uint32_t kDOLM3K1Configuration = 6144;
constexpr int kPressureFittedBit = 11;
constexpr int kBlackSphereFittedBit = 17;

}  // namespace

// Both words are read before either flag is written, so on failure the caller's flags keep their
// values. A configuration of 0x0800 has bit 11 set and reports pressure; bit 17 needs the full
// four-byte status word.
bool ReadDOLM3KSensors(TKavexDevice& aDevice, bool& aBlackSphere, bool& aPressure) {
  uint32_t configuration = 0, status = 0;
  ICommunicationTerminalKavexRef terminal = aDevice.CommunicationTerminalKavex();
  if (!ReadFixedMapField(*terminal, {'I', kDOLM3K1Configuration, 2}, configuration)) return false;
  if (!ReadFixedMapField(*terminal, {'R', 28, 4}, status)) return false;
  aBlackSphere = ((status >> kBlackSphereFittedBit) & 1u) != 0;
  aPressure = ((configuration >> kPressureFittedBit) & 1u) != 0;
  return true;
}

void BuildDOLM3KChannel(TKavexDevice& aDevice, bool aBlackSphere, bool aPressure) {
  TChannel* channel = aDevice.AddChannel(std::make_unique<TChannel>(&aDevice));
  channel->SetName(LoadResString(SChannel1));
  // The returned pointer refers to the parameter now held by the channel; the index formulas below
  // use it as a variable.
  auto addDouble = [&](TDoubleParameterType aType, int32_t aAddress) {
    auto parameter = TKavexDoubleParameter::CreateParameter(channel, aType);
    parameter->InitializeParameter('R', aAddress, 4, true);
    return channel->AddParameter(std::move(parameter));
  };
  const TParameter* temperature =
      addDouble(aBlackSphere ? TDoubleParameterType::dptAirTemperature : TDoubleParameterType::dptTemperatureCelsiusOne,
                StatisticTemperatureAddress);
  const TParameter* blackSphere =
      aBlackSphere ? addDouble(TDoubleParameterType::dptBlackBallTemperature, StatisticBlackSphereAddress) : nullptr;
  const TParameter* humidity = addDouble(TDoubleParameterType::dptHumidityPercentZero, StatisticHumidityAddress);
  const TParameter* pressure =
      aPressure ? addDouble(TDoubleParameterType::dptPressureMMHgZero, StatisticPressureAddress) : nullptr;
  if (aBlackSphere) {
    // The indexes want hectopascals: the instrument's millimetres of mercury are converted, the
    // standard atmosphere stands in without a pressure sensor.
    const std::string pressureArgument = pressure ? "X3*1.3332" : "1013.25";
    // The order fixes the names in the formula: X0 is temperature, X1 black sphere, X2 humidity.
    // X3 exists only when pressure is added last, which is also the only case where the formula
    // mentions it; 760 mmHg then gives 760 * 1.3332 = 1013.232.
    std::vector<const TParameter*> variables = {temperature, blackSphere, humidity};
    if (pressure) variables.push_back(pressure);
    for (auto [type, function] :
         {std::pair{TDoubleParameterType::dptWBGT1, "TL1"}, std::pair{TDoubleParameterType::dptWBGT2, "TL2"}}) {
      auto index = std::make_unique<TCalculatedDoubleParameter>(channel);
      InitializeDoubleParameterType(*index, type);
      // The index moves into the channel first and gets its formula through the returned pointer,
      // since the local one is empty after the move. The cast holds because the object was created
      // as this type just above.
      auto* added = static_cast<TCalculatedDoubleParameter*>(channel->AddParameter(std::move(index)));
      added->InitializeParameter(variables, std::string(function) + "(X0, X1, X2, " + pressureArgument + ")");
    }
  }
  auto battery = TKavexIntegerParameter::CreateParameter(channel, TIntegerParameterType::iptBatteryPercent);
  battery->InitializeParameter('R', StatisticBatteryAddress, 2, true);
  channel->AddParameter(std::move(battery));
}

TDeviceType TDeviceDOLM3K1::DeviceType() const {
  return MakeKavexDeviceType("{D5D62382-3D68-44CE-B9E6-B5DDBF21A032}", {"TCommunicationTerminalKavexUSB"}, {4359}, {3});
}

// Both names lead to the same class and carry no feature flags; the sensors come from what
// InitializeDevice reads, not from the name chosen.
std::vector<TDeviceAlias> TDeviceDOLM3K1::DeviceAliases() const {
  return {MakeDeviceAlias(2, LoadResString(SDOLM3K1Name), PortableDescription(2, SPortableTwoLineLCD, false)),
          MakeDeviceAlias(2, LoadResString(SDOLM3KD1Name), PortableDescription(2, SPortableTwoLineLCD, true))};
}

// The sensors are read before anything is added, so a failed read leaves no partly built channel
// behind.
bool TDeviceDOLM3K1::InitializeDevice() {
  bool blackSphere = false, pressure = false;
  if (!ReadDOLM3KSensors(*this, blackSphere, pressure)) return false;
  BuildDOLM3KChannel(*this, blackSphere, pressure);
  return TDevicePortableBRUN::InitializeDevice();
}

bool TDeviceDOLM3K1::DecodeLiveData(const TLiveBlock& aBlock) {
  if (!TDevicePortableBRUN::DecodeLiveData(aBlock)) return false;
  SetLiveValues(*this, aBlock, LiveUnsigned32(aBlock, 28),
                {{StatisticTemperatureAddress, 1},
                 {StatisticBlackSphereAddress, 19},
                 {StatisticHumidityAddress, 2},
                 {StatisticPressureAddress, 9}});
  return true;
}

// The km:: prefix is needed: inside this method the plain name finds the member itself, which
// hides the free function. The same holds for the text form below.
bool TDeviceDOLM3K1::ParseBinaryStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  return km::ParseBinaryStatistic(*this, aData, DOLM3K1Binary, aProgress);
}

bool TDeviceDOLM3K1::ParseTextStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  return km::ParseTextStatistic(*this, aData, DOLM3K1Text, aProgress);
}

}  // namespace km
