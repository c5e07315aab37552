/*
 * Polls a USB thermohygrometer with a single fixed register map and handles its statistic, clock
 * and recording period; it also builds the channel used by related classes. BuildDevice creates
 * the parameters, and ReadDevice later fills them from one block, with device errors stopping the
 * poll before warnings and values. Statistic comes either from the instrument's memory or from a
 * text file on the card, and both routes share one text format. Fetching and parsing are separate
 * calls joined only by the byte buffer.
 */
#include "instruments/DeviceDOLM3M6Unit.h"

#include "base/LanguageManagerUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/DevicePortableBRUNUnit.h"
#include "instruments/FixedMapUnit.h"
#include "instruments/KavexStatisticFormatsUnit.h"
#include "model/ChannelUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "model/KavexIntegerParameterUnit.h"

#include <array>

namespace km {

KM_RESOURCESTRING(SDOLM3M6Name, "ДОЛМ-3 М 6");
KM_RESOURCESTRING(SDOLM3M6DName, "ДОЛМ-3 М 6-Д");

void RegisterDeviceDOLM3M6Texts() {
  AddEnglishResourceStrings({{&SDOLM3M6Name, "DOLM-3 M 6"}, {&SDOLM3M6DName, "DOLM-3 M 6-D"}});
}

namespace {

// Sizes both the buffer and the read, so the two cannot drift apart.
constexpr uint16_t kDOLM3M6LiveBlock = 64;

}  // namespace

// The device takes ownership of the channel, and the channel that of its parameters; the raw
// pointer is only used to fill it. Parameters are added in the order temperature, humidity,
// pressure, battery.
void BuildDOLM3M6Channel(TKavexDevice& aDevice, const TDeviceFeatures& aDeviceFeatures, bool aBattery) {
  TChannel* channel = aDevice.AddChannel(std::make_unique<TChannel>(&aDevice));
  channel->SetName(LoadResString(SChannel1));
  auto addDouble = [&](TDoubleParameterType aType, int32_t aAddress) {
    auto parameter = TKavexDoubleParameter::CreateParameter(channel, aType);
    // Initialization has to precede the move below, which hands the parameter over to the channel.
    // These values take four bytes each, the battery two.
    parameter->InitializeParameter('R', aAddress, 4, true);
    channel->AddParameter(std::move(parameter));
  };
  addDouble(TDoubleParameterType::dptTemperatureCelsiusOne, StatisticTemperatureAddress);
  addDouble(TDoubleParameterType::dptHumidityPercentZero, StatisticHumidityAddress);
  if (aDeviceFeatures.test(0)) addDouble(TDoubleParameterType::dptPressureMMHgZero, StatisticPressureAddress);
  if (!aBattery) return;
  auto battery = TKavexIntegerParameter::CreateParameter(channel, TIntegerParameterType::iptBatteryPercent);
  battery->InitializeParameter('R', StatisticBatteryAddress, 2, true);
  channel->AddParameter(std::move(battery));
}

TDeviceType TDeviceDOLM3M6::DeviceType() const {
  return MakeKavexDeviceType("{DC0C5423-1F45-4F49-BEC3-722227D49273}", {"TCommunicationTerminalKavexUSB"}, {4134, 4390},
                             {1});
}

std::vector<TDeviceAlias> TDeviceDOLM3M6::DeviceAliases() const {
  // The second alias differs in feature 0, which gives the channel its pressure parameter.
  return {MakeDeviceAlias(2, LoadResString(SDOLM3M6Name), PortableDescription(2, SPortableOneLineLCD, false)),
          MakeDeviceAlias(2, LoadResString(SDOLM3M6DName), PortableDescription(2, SPortableOneLineLCD, true),
                          MakeDeviceFeatures({0}))};
}

void TDeviceDOLM3M6::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  CreateStatisticMenuItems();
}

void TDeviceDOLM3M6::CreateDeviceAdditionalPopupMenu() {
  TKavexDevice::CreateDeviceAdditionalPopupMenu();
  FReadStatisticFromSDCardMenuItem = CreateSDCardMenuItem();
}

void TDeviceDOLM3M6::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  TKavexDevice::BuildDevice(aDeviceFeatures);
  BuildDOLM3M6Channel(*this, aDeviceFeatures);
  // Runs last, when the channel and its parameters already exist.
  InitializeDevice();
}

bool TDeviceDOLM3M6::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  std::array<uint8_t, kDOLM3M6LiveBlock> block{};
  if (!CommunicationTerminalKavex()->Read('R', 0, kDOLM3M6LiveBlock, block.data())) return false;
  const uint32_t status = LiveUnsigned32(block, 28);
  AppendLiveErrors(*this, status, {{15, &SFlashMemoryFailure}, {3, &SBatteryCritical}});
  // A device error ends the poll here, so its warnings are not added. With status 0x2008 (bits 13
  // and 3) only the critical battery is reported, not the low battery; the M 6-1 with firmware 3
  // would list both.
  if (SetErrorFromText(*this)) return false;
  AppendLiveWarnings(*this, status,
                     {{13, &SBatteryLow},
                      {12, &SClockOutOfSync},
                      {8, &SStatisticMemoryOverflowed},
                      {16, &SSDCardMissing, true},
                      {0, &SSDCardFailure}});
  // The pressure address is passed even when the device was built without feature 0 and has no
  // such parameter.
  SetLiveValues(*this, block, status,
                {{StatisticTemperatureAddress, 1}, {StatisticHumidityAddress, 2}, {StatisticPressureAddress, 9}});
  SetLiveBattery(*this, block);
  return true;
}

bool TDeviceDOLM3M6::ReadSDCardStatistic(const std::string& aPath, TBytes& aData, const TProgressProcedure&) {
  // The path is always taken as the text file; unlike the M 6-1 there is no raw reading of a card,
  // so the parser below can ignore the path.
  return ReadSDCardFile(aPath, aData);
}

bool TDeviceDOLM3M6::ParseSDCardStatistic(const std::string&, const TBytes& aData,
                                          const TProgressProcedure& aProgress) {
  return ParseTextStatistic(*this, aData, DOLM3M6Text, aProgress);
}

bool TDeviceDOLM3M6::DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) {
  return DownloadStatisticByMode(*this, aData, aTreatAsOverflowed, aProgress);
}

bool TDeviceDOLM3M6::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  // The buffer does not say which mode DownloadStatisticByMode used, so both formats are offered
  // and the content decides between them.
  return ParseStatisticByContent(*this, aData, DOLM3M6Text, DOLM3M6Binary, aProgress);
}

bool TDeviceDOLM3M6::ReadStatisticPeriod(uint32_t& aPeriodMs) {
  return ReadStatisticPeriodSeconds('I', 6146, aPeriodMs);
}

bool TDeviceDOLM3M6::WriteStatisticPeriod(uint32_t aPeriodMs) {
  return WriteStatisticPeriodSeconds('I', 6146, aPeriodMs);
}

bool TDeviceDOLM3M6::SynchronizeDateTime() { return WriteUnixClock('R', 32); }

// The order is R 24 to zero, the overflow bit off, then 5 to R 56. Each step runs only if the one
// before succeeded, and nothing is rolled back on failure, so a repeat starts again from R 24.
bool TDeviceDOLM3M6::ResetStatistic() {
  uint32_t status = 0;
  if (!WriteUnsigned('R', 24, 4, 0)) return false;
  if (!ReadUnsigned('R', 28, 4, status)) return false;
  // Only bit 8, the overflow warning, is dropped: 0x0001A108 is written back as 0x0001A008,
  // keeping the flags that ReadDevice tests in the upper half too.
  if (!WriteUnsigned('R', 28, 4, status & ~(1u << 8))) return false;
  return WriteUnsigned('R', 56, 4, 5);
}

}  // namespace km
