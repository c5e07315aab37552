// Any bytes as the archive of a BULM-5 two-channel block (tagged stream with or without its
// decimals trailer) and of a BULM-5 LED block (records before a trailer whose record size and
// mask may disagree with the data): both parses end without reading past the data.
#include "fuzz/StatisticParserFuzz.h"
#include "instruments/DeviceBlockBULM516Unit.h"
#include "instruments/DeviceBlockBULM52Unit.h"

namespace {

// aCount channels of one temperature at 4·i (the LED block's channel 5 with a second one).
void AddChannels(km::TKavexDevice& aDevice, int aCount, int32_t aBase) {
  for (int i = 0; i < aCount; ++i) {
    km::TChannel* channel = aDevice.AddChannel(std::make_unique<km::TChannel>(&aDevice));
    for (int k = 0; k < (i == 4 ? 2 : 1); ++k) {
      auto parameter =
          km::TKavexDoubleParameter::CreateParameter(channel, km::TDoubleParameterType::dptTemperatureCelsiusOne);
      parameter->InitializeParameter('R', aBase + 4 * i, 4, true);
      channel->AddParameter(std::move(parameter));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  km::RegisterInstrumentsClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const km::TKavexDevice::TBytes archive(data, data + size);
  km::TDeviceBlockBULM52 panel;
  AddChannels(panel, 2, 0);
  (void)panel.ParseStatistic(archive, km::fuzz::CheckPercent);
  km::TDeviceBlockBULM516 led;
  AddChannels(led, 16, 638);
  (void)led.ParseStatistic(archive, km::fuzz::CheckPercent);
  return 0;
}
