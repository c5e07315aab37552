// Any bytes as a section of schedules, and any moment as "now": loading (with the old Frequency
// keys), Next, the period length, the texts, sorting and saving must not crash, and the saved
// list loads back to the same text.
#include "base/IniFilesClassHelperUnit.h"
#include "model/ScheduleUnit.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  double now = 0;
  if (size >= sizeof now) {
    std::memcpy(&now, data, sizeof now);
    data += sizeof now;
    size -= sizeof now;
  }
  km::TMemIniFile ini;
  ini.SetStrings(std::string_view(reinterpret_cast<const char*>(data), size));
  km::TSchedules schedules;
  for (const std::string& section : ini.ReadSections()) km::LoadSchedules(schedules, ini, section, "Schedule");
  for (const auto& schedule : schedules) {
    (void)schedule->Next(now);
    schedule->SetNextUpcoming();
    (void)schedule->Seconds();
    (void)schedule->Description();
    (void)schedule->BriefDescription();
  }
  (void)km::SchedulesNext(schedules);
  (void)km::SchedulesBriefDescription(schedules);
  (void)km::SchedulesEventCountText(schedules);
  km::SortSchedules(schedules);

  km::TMemIniFile saved;
  km::SaveSchedules(schedules, saved, "S", "Schedule");
  km::TSchedules again;
  km::LoadSchedules(again, saved, "S", "Schedule");
  km::TMemIniFile resaved;
  km::SaveSchedules(again, resaved, "S", "Schedule");
  if (resaved.GetStrings() != saved.GetStrings()) std::abort();
  return 0;
}
