// Any bytes as an SD-card statistic file: read into its text image and parsed by every text
// variant without crashing; the image is whole 128-byte slots.
#include "fuzz/StatisticParserFuzz.h"
#include "instruments/KavexStatisticFormatsUnit.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  km::RegisterInstrumentsClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  char path[] = "/tmp/km-sd-text-XXXXXX.xls";
  const int fd = mkstemps(path, 4);
  if (fd < 0) return 0;
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    unlink(path);
    return 0;
  }
  close(fd);
  km::TStatisticBytes image;
  const bool read = km::ReadSDCardFile(path, image);
  unlink(path);
  if (image.size() % 128 != 0 || (!read && !image.empty())) std::abort();
  km::fuzz::TFuzzInstrument device;
  for (const auto* variant : {&km::DOLM3M61Text, &km::DOLM3M6Text, &km::DOLM3K1Text, &km::KOLT2KP1Text})
    (void)km::ParseTextStatistic(device, image, *variant, km::fuzz::CheckPercent);
  // Page mode hands the parser whatever the memory held.
  const km::TStatisticBytes raw(data, data + size);
  (void)km::ParseStatisticByContent(device, raw, km::DOLM3M6Text, km::DOLM3M6Binary, km::fuzz::CheckPercent);
  return 0;
}
