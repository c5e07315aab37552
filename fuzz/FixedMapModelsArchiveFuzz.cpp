// Any bytes as the archive of a MARN-4 П-К-В or П-Д-В (gas slots chosen by the first byte, none
// included: the parse must still end), of a MARN-4 П-У and of a portable LED gas analyser.
// Only the time headers of the П-К-В and П-Д-В may refuse, with the parse error.
#include "fuzz/StatisticParserFuzz.h"
#include "instruments/DeviceMARN4Unit.h"
#include "instruments/DevicePortableGasanalyzerLEDUnit.h"

#include <stdexcept>

namespace {

const km::TDoubleParameterType kSlotTypes[] = {
    km::TDoubleParameterType::dptCH4PercentTwo, km::TDoubleParameterType::dptO2PercentOne,
    km::TDoubleParameterType::dptCO2PPMZero,    km::TDoubleParameterType::dptCOMGM3Zero,
    km::TDoubleParameterType::dptNH3MGM3One,    km::TDoubleParameterType::dptH2SMGM3One,
    km::TDoubleParameterType::dptNO2MGM3One,    km::TDoubleParameterType::dptSO2MGM3One};

// Parameters of aDevice at 4·i for each set bit i of aMask.
void AddSlots(km::TKavexDevice& aDevice, uint8_t aMask) {
  km::TChannel* channel = aDevice.AddChannel(std::make_unique<km::TChannel>(&aDevice));
  for (int i = 0; i < 8; ++i) {
    if ((aMask >> i & 1) == 0) continue;
    auto parameter = km::TKavexDoubleParameter::CreateParameter(channel, kSlotTypes[i]);
    parameter->InitializeParameter('R', 4 * i, 4, true);
    channel->AddParameter(std::move(parameter));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  km::RegisterInstrumentsClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 16) return 0;
  const uint8_t mask = data[0];
  const km::TKavexDevice::TBytes archive(data + 1, data + size);
  km::TDeviceMARN4PKV portable;
  AddSlots(portable, mask);
  try {
    (void)portable.ParseStatistic(archive, km::fuzz::CheckPercent);
  } catch (const std::runtime_error&) {
  }
  km::TDeviceMARN4PU stationary;
  AddSlots(stationary, 0);
  km::TChannel& channel = *stationary.Channels()[0];
  for (int32_t address : {32, 36, 40}) {
    auto parameter = km::TKavexDoubleParameter::CreateParameter(&channel, km::TDoubleParameterType::dptO2PercentOne);
    parameter->InitializeParameter('R', address, 4, (mask & 1) != 0);
    channel.AddParameter(std::move(parameter));
  }
  (void)stationary.ParseStatistic(archive, km::fuzz::CheckPercent);
  // Built by hand: the wizard's build would save a device file.
  km::TDevicePortableGasanalyzerLED gas;
  AddSlots(gas, static_cast<uint8_t>(mask & 0x0E));
  (void)gas.ParseStatistic(archive, km::fuzz::CheckPercent);
  return 0;
}
