// Any bytes as the live block of a portable instrument (the first 64, zeros after a short input)
// and as its downloaded statistic memory: the status words, sensor faults and values decode, and
// the dispatch between the text image and the binary records parses, without crashing.
#include "instruments/DeviceDOLM3K1Unit.h"
#include "instruments/DeviceKOLT2KP1Unit.h"
#include "instruments/InstrumentsRegistrationUnit.h"

#include <algorithm>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  km::RegisterInstrumentsClasses();
  return 0;
}

namespace {

void CheckPercent(int aPercent) {
  if (aPercent < 0 || aPercent > 100) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  km::TDevicePortableBRUN::TLiveBlock block{};
  std::copy_n(data, std::min(size, block.size()), block.begin());
  const km::TKavexDevice::TBytes bytes(data, data + size);

  km::TDeviceDOLM3K1 dolm;
  km::BuildDOLM3KChannel(dolm, true, true);
  (void)dolm.DecodeLiveData(block);
  (void)dolm.ParseStatistic(bytes, CheckPercent);

  km::TDeviceKOLT2KP1 kolt;
  (void)kolt.DecodeLiveData(block);
  (void)kolt.ParseStatistic(bytes, CheckPercent);
  return 0;
}
