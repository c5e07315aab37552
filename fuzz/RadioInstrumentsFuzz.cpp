// Any bytes as a RALK-9 archive (a device with every gas sensor) and as the documents a
// DOLM-3 M 4-1 pushes (live values and downloaded rows): parsed without crashing or raising.
#include "fuzz/StatisticParserFuzz.h"
#include "instruments/DeviceDOLM3M41Unit.h"
#include "instruments/DeviceRALK9Unit.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  km::RegisterInstrumentsClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const km::TKavexDevice::TBytes bytes(data, data + size);
  km::TDeviceRALK9 ralk;
  ralk.BuildChannel(0xFFFF);
  (void)ralk.ParseStatistic(bytes, km::fuzz::CheckPercent);

  km::TDeviceDOLM3M41 dolm;
  km::BuildDOLM3M4Channel(dolm, true, true, true);
  dolm.SetWriteStatistic(true);
  km::TKavexPassiveJSONDeviceData document;
  document.Timestamp = 1796100000;
  document.JSON.assign(reinterpret_cast<const char*>(data), size);
  (void)dolm.ReadPassiveJSONData({document, document});
  return 0;
}
