/*
 * Handles a thermohygrometer that reports through its configuration word whether pressure is
 * fitted. Initialization reads that word and builds the channel to match; polls then look up the
 * parameters by address and skip one that was not built. The same word also carries the archive
 * overflow flag and the clear command, so polling and clearing use it as well. Archive transfer,
 * period and clock go through shared routines.
 */
#include "instruments/DeviceDOLM3M3EUnit.h"

#include "base/LanguageManagerUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/DeviceDOLM3M3Unit.h"
#include "instruments/FixedMapUnit.h"
#include "instruments/KavexStatisticFormatsUnit.h"
#include "model/ChannelUnit.h"
#include "model/DevicesUnit.h"

#include <array>

namespace km {

KM_RESOURCESTRING(SDOLM3M3EName, "ДОЛМ-3 М 3-Е");
KM_RESOURCESTRING(SDOLM3M3DEName, "ДОЛМ-3 М 3-Д-Е");

namespace {

// Each number is both an R address and an offset in the 12-byte block ReadDevice takes from R 0,
// four bytes per value.
constexpr int32_t kDOLM3M3ETemperature = 0, kDOLM3M3EHumidity = 4, kDOLM3M3EPressure = 8;
const std::array<TStatusBit, 1> kDOLM3M3EErrors = {{{1, &SConfigurationMissing}}};
const std::array<TStatusBit, 2> kDOLM3M3EWarnings = {{{5, &SLSEGeneratorFailure}, {0, &SClockOutOfSync}}};
// This flag sits in the configuration word, not in the status word, so it needs its own table and
// is checked against the other buffer.
const std::array<TStatusBit, 1> kConfigurationWarnings = {
    {{TDeviceDOLM3M3E::OverflowedBit, &SStatisticMemoryOverflowed}}};

}  // namespace

void TDeviceDOLM3M3E::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  CreateStatisticMenuItems();
}

// The word is read before the channel is added, so a failed read leaves the device without a
// partial channel.
bool TDeviceDOLM3M3E::InitializeDevice() {
  uint32_t configuration = 0;
  if (!ReadUnsigned('I', ConfigurationAddress, 4, configuration)) return false;
  TChannel* channel = AddChannel(std::make_unique<TChannel>(this));
  channel->SetName(LoadResString(SChannel1));
  std::vector<std::pair<TDoubleParameterType, int32_t>> quantities = {
      {TDoubleParameterType::dptTemperatureCelsiusOne, kDOLM3M3ETemperature},
      {TDoubleParameterType::dptHumidityPercentZero, kDOLM3M3EHumidity}};
  // The sensors fitted, whatever model name the device was added under.
  if (StatusBit(configuration, PressureSensorBit))
    quantities.emplace_back(TDoubleParameterType::dptPressureMMHgZero, kDOLM3M3EPressure);
  // With bit 17 set the list holds three entries at 0, 4 and 8; without it the one at 8 is left
  // out.
  for (auto [type, address] : quantities) {
    auto parameter = TKavexDoubleParameter::CreateParameter(channel, type);
    parameter->InitializeParameter('R', address, 4, true);
    channel->AddParameter(std::move(parameter));
  }
  return TKavexDevice::InitializeDevice();
}

// All three reads must succeed before a status text is added or a value set. An error bit then
// ends the poll with false ahead of the values; warnings only add their texts.
bool TDeviceDOLM3M3E::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  std::array<uint8_t, 12> block{};
  std::array<uint8_t, 4> status{}, configuration{};
  if (!terminal->Read('R', 0, 12, block.data())) return false;
  if (!terminal->Read('R', StatusAddress, 4, status.data())) return false;
  if (!terminal->Read('I', ConfigurationAddress, 4, configuration.data())) return false;
  AppendStatusErrors(*this, status, kDOLM3M3EErrors);
  SetErrorFlag(!ErrorString().empty());
  if (Error()) return false;
  AppendStatusWarnings(*this, status, kDOLM3M3EWarnings);
  AppendStatusWarnings(*this, configuration, kConfigurationWarnings);
  for (auto [address, bit] :
       {std::pair{kDOLM3M3ETemperature, 2}, std::pair{kDOLM3M3EHumidity, 3}, std::pair{kDOLM3M3EPressure, 4}}) {
    // The pressure bytes are read in any case, but without that sensor there is no parameter at
    // address 8 and the entry is skipped.
    auto* parameter = FindKavexParameter<TKavexDoubleParameter>(address);
    if (parameter == nullptr) continue;
    // Status bits 2, 3 and 4 belong to temperature, humidity and pressure in that order; a set bit
    // puts an error text in place of that one value.
    if (FixedMapBit(status, bit))
      parameter->SetError(LoadResString(SSensorFailure));
    else
      parameter->SetValue(FixedMapFloat(block.data() + address));
  }
  return true;
}

bool TDeviceDOLM3M3E::DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) {
  return DownloadStatisticConfigured(*this, aData, aTreatAsOverflowed, aProgress);
}

bool TDeviceDOLM3M3E::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  return ParseStatistic16(*this, aData, aProgress);
}

bool TDeviceDOLM3M3E::ReadStatisticPeriod(uint32_t& aPeriodMs) {
  return ReadStatisticPeriodSeconds('I', PeriodAddress, aPeriodMs);
}

bool TDeviceDOLM3M3E::WriteStatisticPeriod(uint32_t aPeriodMs) {
  return WriteStatisticPeriodSeconds('I', PeriodAddress, aPeriodMs);
}

bool TDeviceDOLM3M3E::SynchronizeDateTime() { return Write2000Clock('R', ClockAddress); }

// The clear command is a bit in the configuration word, so the word is read first and written back
// with bit 26 added: 0x00020000 becomes 0x04020000 and the pressure flag survives. True means the
// write succeeded; completion is not waited for.
bool TDeviceDOLM3M3E::ResetStatistic() {
  uint32_t configuration = 0;
  if (!ReadUnsigned('I', ConfigurationAddress, 4, configuration)) return false;
  return WriteUnsigned('I', ConfigurationAddress, 4, configuration | 1u << ClearCommandBit);
}

// The names differ only in text and carry no feature flags, because the pressure parameter depends
// on the configuration word.
std::vector<TDeviceAlias> TDeviceDOLM3M3E::DeviceAliases() const {
  const std::string description = FamilyDescription(2, SDOLM3M3Body);
  return {
      MakeDeviceAlias(2, LoadResString(SDOLM3M3EName), description),
      MakeDeviceAlias(2, LoadResString(SDOLM3M3DEName), description + "\r\n" + LoadResString(SDOLM3PressureFeature))};
}

TDeviceType TDeviceDOLM3M3E::DeviceType() const {
  return MakeKavexDeviceType("{822DF450-1D39-43A4-AC49-170E53D5B31E}",
                             {"TCommunicationTerminalKavexUSB", "TCommunicationTerminalKavexUDP"}, {4131, 4387}, {1});
}

void RegisterDeviceDOLM3M3EClasses() {
  RegisterDeviceClass<TDeviceDOLM3M3E>("TDeviceDOLM3M3E");
  AddEnglishResourceStrings({{&SDOLM3M3EName, "DOLM-3 M 3-E"}, {&SDOLM3M3DEName, "DOLM-3 M 3-D-E"}});
}

}  // namespace km
