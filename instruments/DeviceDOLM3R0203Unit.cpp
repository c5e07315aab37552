/*
 * Sets up its parameters from what the instrument reports about itself and not from the features
 * of the chosen alias. InitializeDevice reads the configuration word, which decides whether there
 * is a pressure parameter and how the battery is shown, so it needs a working link. ReadDevice
 * then takes one block, checks the status word and fills the parameters it finds by address.
 * Download and clearing both work from the same StatisticBlock description, and the records go to
 * the shared binary parser.
 */
#include "instruments/DeviceDOLM3R0203Unit.h"

#include "base/LanguageManagerUnit.h"
#include "instruments/DeviceThermohygrometerNUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/DeviceDOLM3MUnit.h"
#include "instruments/FixedMapUnit.h"
#include "instruments/KavexStatisticFormatsUnit.h"
#include "model/ChannelUnit.h"
#include "model/DevicesUnit.h"

#include <array>
#include <span>

namespace km {

KM_RESOURCESTRING(SDOLM3R02IName, "ДОЛМ-3 Р-02-И");
KM_RESOURCESTRING(SDOLM3R02IDName, "ДОЛМ-3 Р-02-И-Д");
KM_RESOURCESTRING(SDOLM3R03IName, "ДОЛМ-3 Р-03-И");
KM_RESOURCESTRING(SDOLM3R03IDName, "ДОЛМ-3 Р-03-И-Д");
KM_RESOURCESTRING(SDOLM3R0203Body,
                  "представляющий собой портативный прибор со встроенными сенсорами, предназначенный для автономной "
                  "регистрации данных.");

namespace {

// This is a bit of the configuration word and tells that the sensor is fitted; its failure is bit
// 2 of the status word.
constexpr int kPressureSensorBit = 12;
// The status bits are laid out differently from TDeviceDOLM3M: overflow is bit 4 here and not bit
// 8, so the tables cannot be shared.
const std::array<TStatusBit, 1> kDOLM3R0203Errors = {{{0, &SFlashMemoryFailure}}};
const std::array<TStatusBit, 2> kDOLM3R0203Warnings = {{{1, &SClockOutOfSync}, {4, &SStatisticMemoryOverflowed}}};

// The battery parameter's type and polynomial by the battery kind (configuration bits 0 to 3):
// the instrument reports volts, the percent types turn them into percent.
std::pair<TDoubleParameterType, std::vector<double>> BatteryKind(uint32_t aConfiguration) {
  // The mask drops the other configuration bits: 0x1002 gives kind 2, while its bit 12 separately
  // announces the pressure sensor.
  switch (aConfiguration & 0x0F) {
    // The constant term comes first: 2.2 V gives -220 + 220 = 0 % and 3.2 V gives 100 %.
    case 2: return {TDoubleParameterType::dptBatteryPercentZero, {-220.0, 100.0}};
    case 1:
    case 3:
    // Here 3.3 V gives about 0 % and 4.2 V about 100 %, since 111.111 * 4.2 is 466.666.
    case 4: return {TDoubleParameterType::dptBatteryPercentZero, {-366.666, 111.111}};
    // An unlisted kind has no percent scale, so the voltage is shown unchanged through the
    // polynomial 0 + 1 * x.
    default: return {TDoubleParameterType::dptBatteryVoltageTwo, {0.0, 1.0}};
  }
}

}  // namespace

void TDeviceDOLM3R0203::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  CreateStatisticMenuItems();
  // The whole ring memory can be read back after a clearing.
  RestoreStatisticMenuItem()->Visible = true;
}

bool TDeviceDOLM3R0203::InitializeDevice() {
  uint32_t configuration = 0;
  // A failed read returns before the channel is added, so no half-built channel is left behind by
  // this method.
  if (!ReadUnsigned('I', ConfigurationAddress, 2, configuration)) return false;
  TChannel* channel = AddChannel(std::make_unique<TChannel>(this));
  channel->SetName(LoadResString(SChannel1));
  for (auto [type, address] : {std::pair{TDoubleParameterType::dptTemperatureCelsiusOne, TemperatureAddress},
                               std::pair{TDoubleParameterType::dptHumidityPercentZero, HumidityAddress}}) {
    auto parameter = TKavexDoubleParameter::CreateParameter(channel, type);
    parameter->InitializeParameter('R', address, 4, true);
    channel->AddParameter(std::move(parameter));
  }
  if (StatusBit(configuration, kPressureSensorBit)) {
    auto pressure = TKavexIntegerParameter::CreateParameter(channel, TIntegerParameterType::iptPressureMMHg);
    pressure->InitializeParameter('R', PressureAddress, 2, true);
    // The raw value is an offset from 700 mm Hg: 46 is shown as 746.
    pressure->SetPolynomialCoefficients({700, 1});
    channel->AddParameter(std::move(pressure));
  }
  const auto [batteryType, polynomial] = BatteryKind(configuration);
  auto battery = TKavexDoubleParameter::CreateParameter(channel, batteryType);
  battery->InitializeParameter('R', BatteryAddress, 4, true);
  // The type and the polynomial come from the same BatteryKind result and must stay paired, or
  // volts would appear under a percent type.
  battery->SetPolynomialCoefficients(polynomial);
  channel->AddParameter(std::move(battery));
  // The base initialization comes last, when the channel already holds all its parameters, and its
  // result is returned to the caller.
  return TKavexDevice::InitializeDevice();
}

bool TDeviceDOLM3R0203::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  std::array<uint8_t, LiveBlockSize> block{};
  if (!CommunicationTerminalKavex()->Read('R', 0, LiveBlockSize, block.data())) return false;
  // The status word is two bytes here, so only bits 0 to 15 exist; the highest one tested below is
  // bit 7.
  const std::span<const uint8_t> status(block.data() + 28, 2);
  AppendStatusErrors(*this, status, kDOLM3R0203Errors);
  SetErrorFlag(!ErrorString().empty());
  if (Error()) return false;
  AppendStatusWarnings(*this, status, kDOLM3R0203Warnings);
  // A failed sensor marks only its own parameter: with status 0x0040 humidity shows a sensor
  // failure and temperature still gets its value.
  for (auto [address, bit] : {std::pair{TemperatureAddress, 7}, std::pair{HumidityAddress, 6}}) {
    if (auto* parameter = FindKavexParameter<TKavexDoubleParameter>(address)) {
      if (FixedMapBit(status, bit))
        parameter->SetError(LoadResString(SSensorFailure));
      else
        parameter->SetValue(FixedMapFloat(block.data() + address));
    }
  }
  // The parameter exists only if configuration bit 12 was set during initialization; otherwise the
  // pressure bytes and status bit 2 are left unread.
  if (auto* pressure = FindKavexParameter<TKavexIntegerParameter>(PressureAddress)) {
    if (FixedMapBit(status, 2))
      pressure->SetError(LoadResString(SSensorFailure));
    else
      pressure->SetValue(int64_t{static_cast<int16_t>(block[PressureAddress] | block[PressureAddress + 1] << 8)});
  }
  // No status bit judges the battery, so its reading is set on each poll that gets this far.
  if (auto* battery = FindKavexParameter<TKavexDoubleParameter>(BatteryAddress))
    battery->SetValue(FixedMapFloat(block.data() + BatteryAddress));
  return true;
}

bool TDeviceDOLM3R0203::DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) {
  return DownloadStatusBlockStatistic(StatisticBlock(), aData, aTreatAsOverflowed, aProgress);
}

bool TDeviceDOLM3R0203::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  return ParseBinaryStatistic(*this, aData, DOLM3R0203Binary, aProgress);
}

bool TDeviceDOLM3R0203::ReadStatisticPeriod(uint32_t& aPeriodMs) {
  return ReadStatisticPeriodSeconds('I', PeriodAddress, aPeriodMs);
}

bool TDeviceDOLM3R0203::WriteStatisticPeriod(uint32_t aPeriodMs) {
  return WriteStatisticPeriodSeconds('I', PeriodAddress, aPeriodMs);
}

bool TDeviceDOLM3R0203::SynchronizeDateTime() { return WriteUnixClock('R', ClockAddress); }

bool TDeviceDOLM3R0203::ResetStatistic() { return ResetStatusBlockStatistic(StatisticBlock()); }

std::vector<TDeviceAlias> TDeviceDOLM3R0203::DeviceAliases() const {
  const std::string body = FamilyDescription(2, SDOLM3R0203Body) + "\r\n";
  const std::string metal = body + LoadResString(SThermohygrometerLightMetal) + "\r\n";
  const std::string plastic = body + LoadResString(SThermohygrometerBlackPlastic) + "\r\n";
  const std::string pressure = LoadResString(SDOLM3PressureFeature);
  // No alias carries a feature: the pressure texts only describe the model, and the parameter
  // itself depends on the configuration word.
  return {MakeDeviceAlias(2, LoadResString(SDOLM3R02IName), metal),
          MakeDeviceAlias(2, LoadResString(SDOLM3R02IDName), metal + pressure),
          MakeDeviceAlias(2, LoadResString(SDOLM3R03IName), plastic),
          MakeDeviceAlias(2, LoadResString(SDOLM3R03IDName), plastic + pressure)};
}

TDeviceType TDeviceDOLM3R0203::DeviceType() const {
  return MakeKavexDeviceType("{F970CD7B-361A-4138-84C5-777DDDF25B2F}", {"TCommunicationTerminalKavexUSB"}, {4099, 4355},
                             {4});
}

void RegisterDeviceDOLM3R0203Classes() {
  RegisterDeviceClass<TDeviceDOLM3R0203>("TDeviceDOLM3R0203");
  AddEnglishResourceStrings({
      {&SDOLM3R02IName, "DOLM-3 R-02-I"},
      {&SDOLM3R02IDName, "DOLM-3 R-02-I-D"},
      {&SDOLM3R03IName, "DOLM-3 R-03-I"},
      {&SDOLM3R03IDName, "DOLM-3 R-03-I-D"},
      {&SDOLM3R0203Body, "which is a portable device with built-in sensors, designed for autonomous data recording."},
  });
}

}  // namespace km
