// Any bytes as autobackup.ini: loading must not crash, every schedule read must answer Next and
// its texts, and the settings save and load back to the same file text.
#include "FuzzConfigurationFolder.h"
#include "model/AutobackupUnit.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file =
      km::fuzz::WriteSettingsFile("autobackup.ini", std::string_view(reinterpret_cast<const char*>(data), size));
  km::TAutobackup autobackup;
  autobackup.LoadAutobackup();
  for (const auto& schedule : autobackup.Schedules) {
    (void)schedule->Next();
    (void)schedule->Seconds();
    (void)schedule->Description();
  }
  (void)km::SchedulesBriefDescription(autobackup.Schedules);
  autobackup.SaveAutobackup();
  const std::string once = km::ReadFileToString(file);
  km::TAutobackup again;
  again.LoadAutobackup();
  again.SaveAutobackup();
  if (km::ReadFileToString(file) != once) std::abort();
  return 0;
}
