// Any bytes as a self-configuring instrument's tables and archive: a 32-entry attribute table,
// six display indices with their archive flags, then the archive memory. Every HALV, Block2014,
// Block2009 and BULM-5 TFT class builds its parameters from them (indices past the table included) and parses the
// archive without reading past a table or a record.
#include "fuzz/StatisticParserFuzz.h"
#include "instruments/DeviceBlock2009Unit.h"
#include "instruments/DeviceBlock2014Unit.h"
#include "instruments/DeviceBlockBULM516TUnit.h"
#include "instruments/DeviceHALVUnit.h"

#include <vector>

namespace {

constexpr size_t kAttributes = 32;
constexpr size_t kHead = kAttributes * km::MeasureAttributeSize + 12;

template <class TDeviceClass>
void Run(const std::vector<km::TMeasureAttribute>& aAttributes, const uint8_t* aDisplay,
         const km::TKavexDevice::TBytes& aArchive) {
  TDeviceClass device;
  km::TChannel* channel = device.AddChannel(std::make_unique<km::TChannel>(&device));
  int32_t maxAddress = 0;
  for (size_t p = 0; p < 6; ++p)
    if (aDisplay[p] != 255)
      km::AddConfiguredParameter(device, *channel, aAttributes, aDisplay[p], (aDisplay[6 + p] & 0x80) != 0, maxAddress);
  (void)device.ParseStatistic(aArchive, km::fuzz::CheckPercent);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  km::RegisterInstrumentsClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::vector<uint8_t> head(data, data + std::min(size, kHead));
  head.resize(kHead, 255);
  std::vector<km::TMeasureAttribute> attributes;
  for (size_t k = 0; k < kAttributes; ++k)
    attributes.push_back(km::ParseMeasureAttribute(head.data() + k * km::MeasureAttributeSize));
  const uint8_t* display = head.data() + kAttributes * km::MeasureAttributeSize;
  const km::TKavexDevice::TBytes archive(data + std::min(size, kHead), data + size);
  Run<km::TDeviceHALVVelocity>(attributes, display, archive);
  Run<km::TDeviceHALVHumidity>(attributes, display, archive);
  Run<km::TDeviceHALVGas>(attributes, display, archive);
  Run<km::TDeviceBlock357>(attributes, display, archive);
  Run<km::TDeviceBlockOLED>(attributes, display, archive);
  Run<km::TDeviceBlockDIN18>(attributes, display, archive);
  Run<km::TDeviceBlock2009>(attributes, display, archive);
  Run<km::TDeviceBlockBULM516T>(attributes, display, archive);
  return 0;
}
