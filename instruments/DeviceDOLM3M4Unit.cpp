#include "instruments/DeviceDOLM3M4Unit.h"

#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalXMVInternalUnit.h"
#include "instruments/ClientDataTOVK3LUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "model/ChannelUnit.h"

#include <cmath>

namespace km {

KM_RESOURCESTRING(SDOLM3M4Name, "ДОЛМ-3 М 4");
KM_RESOURCESTRING(SDOLM3M4DName, "ДОЛМ-3 М 4-Д");
KM_RESOURCESTRING(SDOLM3Family, "Термогигрометр ДОЛМ-3");
KM_RESOURCESTRING(SDOLM3M4Body, "представляющий собой портативный прибор в чёрном пластиковом корпусе.");
KM_RESOURCESTRING(SDOLM3M4Radio, "С возможностью передачи данных по радиоканалу.");
KM_RESOURCESTRING(SDOLM3M4Pressure, "С возможностью измерения атмосферного давления.");
KM_RESOURCESTRING(SDOLM3M4Channel, "Канал 1");

void RegisterDeviceDOLM3M4Texts() {
  AddEnglishResourceStrings(
      {{&SDOLM3M4Name, "DOLM-3 M 4"},
       {&SDOLM3M4DName, "DOLM-3 M 4-D"},
       {&SDOLM3Family, "Thermohygrometer DOLM-3"},
       {&SDOLM3M4Body, "which is a portable device in a black plastic case with a sinlge-line liquid crystal display."},
       {&SDOLM3M4Radio, "With the wireless data transfer feature."},
       {&SDOLM3M4Pressure, "With the pressure measurement feature."}});
}

namespace {

constexpr int32_t kTemperature = 0, kHumidity = 4, kPressure = 8, kBattery = 54;

bool IsDOLM3M4Record(const TClientData& aRecord) {
  return dynamic_cast<const TTOVK3LV1V2ClientDataDOLM3M4*>(&aRecord) != nullptr ||
         dynamic_cast<const TTOVK3LV3ClientDataDOLM3M4*>(&aRecord) != nullptr;
}

bool Transmitted(float aValue) { return !(std::isinf(aValue) && aValue < 0); }

}  // namespace

TDeviceType TDeviceDOLM3M4::DeviceType() const {
  TDeviceType type;
  type.Identifier = StringToGUID("{95A70DA6-7103-42E3-BFF4-D36F4CE8FED0}");
  type.CommunicationTerminals = {&TCommunicationTerminalKavexUSB::StaticClass(),
                                 &TCommunicationTerminalXMVInternal::StaticClass()};
  type.PIDs = {4133, 4389, 4134, 4390};
  type.MajorVersions = {1};
  return type;
}

std::vector<TDeviceAlias> TDeviceDOLM3M4::DeviceAliases() const {
  const std::string description = LoadResString(SDOLM3Family) + ", " + LoadResString(SDOLM3M4Body) + "\r\n" +
                                  LoadResString(SDOLM3M4Radio);
  return {MakeDeviceAlias(2, LoadResString(SDOLM3M4Name), description),
          MakeDeviceAlias(2, LoadResString(SDOLM3M4DName), description + "\r\n" + LoadResString(SDOLM3M4Pressure),
                          MakeDeviceFeatures({0}))};
}

int32_t TDeviceDOLM3M4::MinimalPollPeriod(const TCommunicationTerminalClass* aCommunicationTerminalClass) const {
  if (aCommunicationTerminalClass == &TCommunicationTerminalXMVInternal::StaticClass()) return 120000;
  return TKavexDevice::MinimalPollPeriod(aCommunicationTerminalClass);
}

bool TDeviceDOLM3M4::InitializeDevice() {
  auto terminal = std::dynamic_pointer_cast<TCommunicationTerminalXMVInternal>(CommunicationTerminal());
  if (!terminal) return false;
  TClientDataRef record;
  if (!terminal->PollSourcePeekData(PollPeriod(), record)) return false;
  if (!record) {
    SetErrorString(LoadResString(SNoDataReceived));
    return false;
  }
  if (!IsDOLM3M4Record(*record)) {
    SetErrorString(LoadResString(SDataOfOtherDeviceType));
    return false;
  }
  const auto& data = dynamic_cast<const TTOVK3LClientData&>(*record);
  TChannel* channel = AddChannel(std::make_unique<TChannel>(this));
  channel->SetName(LoadResString(SDOLM3M4Channel));
  auto addDouble = [&](TDoubleParameterType aType, int32_t aAddress) {
    auto parameter = TKavexDoubleParameter::CreateParameter(channel, aType);
    parameter->InitializeParameter('R', aAddress, 4, true);
    channel->AddParameter(std::move(parameter));
  };
  if (Transmitted(data.Temperature)) addDouble(TDoubleParameterType::dptTemperatureCelsiusOne, kTemperature);
  if (Transmitted(data.Humidity)) addDouble(TDoubleParameterType::dptHumidityPercentZero, kHumidity);
  if (Transmitted(data.Pressure)) addDouble(TDoubleParameterType::dptPressureMMHgZero, kPressure);
  auto battery = TKavexIntegerParameter::CreateParameter(channel, TIntegerParameterType::iptBatteryPercent);
  battery->InitializeParameter('R', kBattery, 2, true);
  channel->AddParameter(std::move(battery));
  auto signal = TKavexIntegerParameter::CreateParameter(channel, TIntegerParameterType::ipSignalDBM);
  signal->InitializeParameter('R', -1, 0, false);
  channel->AddParameter(std::move(signal));
  return TKavexDevice::InitializeDevice();
}

bool TDeviceDOLM3M4::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  auto terminal = std::dynamic_pointer_cast<TCommunicationTerminalXMVInternal>(CommunicationTerminal());
  if (!terminal) return false;
  std::vector<TClientDataRef> records = terminal->PollSourceExtractData(PollPeriod());
  if (records.empty()) {
    SetErrorString(LoadResString(SNoDataReceived));
    return false;
  }
  const TClientData& newest = *records.back();
  if (!IsDOLM3M4Record(newest)) {
    SetErrorString(LoadResString(SDataOfOtherDeviceType));
    return false;
  }
  const auto& data = dynamic_cast<const TTOVK3LClientData&>(newest);
  for (auto [address, value] : {std::pair{kTemperature, data.Temperature}, std::pair{kHumidity, data.Humidity},
                                std::pair{kPressure, data.Pressure}}) {
    auto* parameter = FindKavexParameter<TKavexDoubleParameter>(address);
    if (!parameter) continue;
    if (!Transmitted(value))
      parameter->SetError(LoadResString(SDataMissing));
    else if (std::isnan(value))
      parameter->SetError(LoadResString(SSensorFailure));
    else
      parameter->SetValue(static_cast<double>(value));
  }
  if (auto* battery = FindKavexParameter<TKavexIntegerParameter>(kBattery)) battery->SetValue(int64_t{newest.Battery});
  if (auto* signal = FindKavexParameter<TKavexIntegerParameter>(-1)) signal->SetValue(int64_t{newest.Signal});
  return true;
}

}  // namespace km
