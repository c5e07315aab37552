// Any bytes as a card read raw (an image file standing in for the drive): read sector by sector
// into the header and "STATISTIC" records, and the records parsed, without crashing.
#include "fuzz/StatisticParserFuzz.h"
#include "instruments/KavexStatisticFormatsUnit.h"
#include "platform/RemovableDrive.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

class TImage : public km::IRemovableDrives {
 public:
  std::string Path;
  std::vector<km::TRemovableDrive> List() override { return {{"card/", ""}}; }
  std::string RawPath(const std::string&) override { return Path; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  km::RegisterInstrumentsClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  auto image = std::make_shared<TImage>();
  char path[] = "/tmp/km-sd-raw-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  image->Path = path;
  km::SetRemovableDrives(image);
  km::TStatisticBytes raw;
  const bool read = written && km::ReadSDCardDrive("card/", raw);
  km::SetRemovableDrives(nullptr);
  unlink(path);
  if (read && (raw.size() < 36 || raw.size() % 36 != 0)) std::abort();
  km::fuzz::TFuzzInstrument device;
  (void)km::ParseSDCardRecords(device, raw, km::fuzz::CheckPercent);
  const km::TStatisticBytes bytes(data, data + size);
  (void)km::ParseSDCardRecords(device, bytes, km::fuzz::CheckPercent);
  return 0;
}
