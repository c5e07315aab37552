// Any bytes as a downloaded statistic memory: every 8-byte stream variant, the three marked
// streams and the 16-byte records parse without crashing; only the marked stream of DOLM-3 M-S
// may refuse with its parse error.
#include "fuzz/StatisticParserFuzz.h"
#include "instruments/KavexStatisticFormatsUnit.h"

#include <stdexcept>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  km::RegisterInstrumentsClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const km::TStatisticBytes bytes(data, data + size);
  km::fuzz::TFuzzInstrument device;
  km::fuzz::TFuzzInstrument legacy(true);
  for (const auto* variant : {&km::DOLM3M61Firmware3Binary, &km::DOLM3M6Binary, &km::DOLM3M71Binary,
                              &km::DOLM3MVFirmware3Binary, &km::DOLM3KBinary, &km::DOLM3K1Binary, &km::KOLT2KPBinary,
                              &km::KOLT2KP1Binary, &km::DOLM3MFamilyBinary, &km::DOLM3R0203Binary})
    (void)km::ParseBinaryStatistic(device, bytes, *variant, km::fuzz::CheckPercent);
  (void)km::ParseMarkedStatistic(device, bytes, km::TMarkedStatisticKind::DOLM3MV, km::fuzz::CheckPercent);
  (void)km::ParseMarkedStatistic(legacy, bytes, km::TMarkedStatisticKind::DOLM3M3Legacy, km::fuzz::CheckPercent);
  try {
    (void)km::ParseMarkedStatistic(device, bytes, km::TMarkedStatisticKind::DOLM3MS, km::fuzz::CheckPercent);
  } catch (const std::runtime_error&) {
  }
  (void)km::ParseStatistic16(device, bytes, km::fuzz::CheckPercent);
  return 0;
}
