/*
 * Converts a schedule to and from the indices and milliseconds its dialog shows, and keeps the
 * working copies behind the schedule list. The conversions clamp what they read and write, and
 * writing ends by computing the next due moment, which also feeds the preview text. The list model
 * takes copies in GetSettings, changes them through an editor callback, and gives them away in
 * SetSettings. Since sorting moves entries, Add and Edit follow a schedule by its address and
 * report the index where it ended up.
 */
#include "dialogs/SchedulesSettingsModelUnit.h"

#include "dialogs/ListIndexUnit.h"
#include "model/UserDialogsInterfaceUnit.h"

#include <algorithm>
#include <cmath>

namespace km {

KM_RESOURCESTRING(SDeleteScheduleQuestion, "Удалить событие \"%s\"?");

namespace {

// Turns the time part of a date into milliseconds after midnight: 0.5 becomes 43200000. No value
// (NaN) becomes midnight, and must be caught first because NaN cannot be rounded to an integer.
int64_t TimeOfDayMs(TDateTime aValue) {
  if (std::isnan(aValue)) return 0;
  const auto ms = static_cast<int64_t>(std::llround(TimeOf(aValue) * static_cast<double>(MSecsPerDay)));
  // A time within half a millisecond of midnight rounds up to a full day, which is no time of day;
  // the clamp makes it the last millisecond instead.
  return std::clamp<int64_t>(ms, 0, MSecsPerDay - 1);
}

}  // namespace

TScheduleSettings GetScheduleSettings(const TSchedule& aSchedule) {
  TScheduleSettings settings;
  settings.Active = aSchedule.Active;
  settings.PeriodicityIndex = static_cast<int>(aSchedule.Periodicity);
  // Schedules count days from 1 and combo boxes from 0. The clamp comes before the subtraction, so
  // a stored 0 gives index 0 and not −1.
  settings.WeekDayIndex = std::clamp(aSchedule.WeekDay, 1, 7) - 1;
  settings.MonthDayIndex = std::clamp(aSchedule.MonthDay, 1, LastDayOfMonth) - 1;
  settings.TimeMs = TimeOfDayMs(aSchedule.DayTime);
  return settings;
}

// The reverse of GetScheduleSettings. An index of −1, as a combo box without a selection has,
// becomes the first item: week day −1 is clamped to 0 and stored as 1.
void SetScheduleSettings(const TScheduleSettings& aSettings, TSchedule& aSchedule) {
  aSchedule.Active = aSettings.Active;
  aSchedule.Periodicity = static_cast<TSchedulePeriodicity>(std::clamp(aSettings.PeriodicityIndex, 0, 4));
  aSchedule.WeekDay = std::clamp(aSettings.WeekDayIndex, 0, 6) + 1;
  aSchedule.MonthDay = std::clamp(aSettings.MonthDayIndex, 0, LastDayOfMonth - 1) + 1;
  aSchedule.DayTime =
      static_cast<double>(std::clamp<int64_t>(aSettings.TimeMs, 0, MSecsPerDay - 1)) / static_cast<double>(MSecsPerDay);
  // Has to come last, because the next moment follows from the fields set above.
  aSchedule.SetNextUpcoming();
}

// XX stands where a part of the time plays no role; the periodicities not named here show the full
// time.
std::string ScheduleTimeFormat(int aPeriodicityIndex) {
  switch (static_cast<TSchedulePeriodicity>(aPeriodicityIndex)) {
    case TSchedulePeriodicity::Minutely: return "XX:XX:ss";
    case TSchedulePeriodicity::Hourly: return "XX:nn:00";
    default: return "hh:nn:ss";
  }
}

std::string NextEventText(TDateTime aNext) {
  return std::isnan(aNext) ? std::string("---") : FormatDateTime("dd.mm.yyyy hh:nn:ss", aNext);
}

// Works on a temporary schedule, so the preview follows the same rules as the real one and the
// edited schedule stays untouched until it is written.
std::string ScheduleNextEventText(const TScheduleSettings& aSettings) {
  TSchedule schedule;
  SetScheduleSettings(aSettings, schedule);
  return NextEventText(schedule.Next());
}

// The week day needs both an active schedule and the weekly periodicity, the month day an active
// schedule and the monthly one. With Active set and weekly chosen, Periodicity and WeekDay are
// enabled and MonthDay is not.
TScheduleControlsEnabled ScheduleControlsEnabled(const TScheduleSettings& aSettings,
                                                 const std::string& aActiveCaption) {
  auto periodicity = [&](TSchedulePeriodicity aPeriodicity) {
    return ControlState(aSettings.PeriodicityIndex == static_cast<int>(aPeriodicity),
                        ChooseReason(PeriodicityName(aPeriodicity)));
  };
  TScheduleControlsEnabled enabled;
  enabled.Periodicity = ControlState(aSettings.Active, TickReason(aActiveCaption));
  enabled.WeekDay = AllOf({enabled.Periodicity, periodicity(TSchedulePeriodicity::Weekly)});
  enabled.MonthDay = AllOf({enabled.Periodicity, periodicity(TSchedulePeriodicity::Monthly)});
  return enabled;
}

// The position of an item is the ordinal of its periodicity, which is what PeriodicityIndex holds;
// the bound 4 matches the clamp in SetScheduleSettings.
std::vector<std::string> PeriodicityItems() {
  std::vector<std::string> items;
  for (int i = 0; i <= 4; ++i) items.push_back(PeriodicityName(static_cast<TSchedulePeriodicity>(i)));
  return items;
}

std::vector<std::string> WeekDayItems() {
  std::vector<std::string> items;
  for (int day = 1; day <= 7; ++day) items.push_back(LongDayName(day));
  return items;
}

// Days 1 to 31 take the indices 0 to 30, and the entry for the last day follows at 31, where
// MonthDayIndex expects it.
std::vector<std::string> MonthDayItems() {
  std::vector<std::string> items;
  for (int day = 1; day <= 31; ++day) items.push_back(std::to_string(day));
  items.push_back(LoadResString(SScheduleLastDayOfMonth));
  return items;
}

// Adds to what the model already holds, so a second call without SetSettings between them keeps
// the earlier copies too.
void TSchedulesSettingsModel::GetSettings(const TSchedules& aSchedules) {
  for (auto& copy : CopySchedules(aSchedules)) FSchedules.push_back(std::move(copy));
  Sort(nullptr);
}

void TSchedulesSettingsModel::SetSettings(TSchedules& aSchedules) {
  aSchedules.clear();
  while (!FSchedules.empty()) {
    std::unique_ptr<TSchedule> schedule = std::move(FSchedules.back());
    FSchedules.pop_back();
    // Time has passed since the copies were made or edited, so the next moment is computed afresh
    // at the handover.
    schedule->SetNextUpcoming();
    aSchedules.push_back(std::move(schedule));
  }
  SortSchedules(aSchedules);
}

std::vector<TSchedulesSettingsModel::TItem> TSchedulesSettingsModel::Items() const {
  std::vector<TItem> items;
  for (const auto& schedule : FSchedules) items.push_back({schedule->Active, schedule->Description()});
  return items;
}

std::string TSchedulesSettingsModel::NextText() const { return NextEventText(SchedulesNext(FSchedules)); }

// Sorts and returns the new index of aFollow, compared by address because two schedules may have
// equal values. Returns −1 when it is not in the list; GetSettings passes null and ignores the
// result.
int TSchedulesSettingsModel::Sort(const TSchedule* aFollow) {
  SortSchedules(FSchedules);
  for (size_t i = 0; i < FSchedules.size(); ++i)
    if (FSchedules[i].get() == aFollow) return static_cast<int>(i);
  return -1;
}

int TSchedulesSettingsModel::Add(const TEditSchedule& aEdit) {
  auto schedule = std::make_unique<TSchedule>();
  schedule->Active = true;
  // Done before the editor runs, so that it receives a schedule that already has its next moment.
  schedule->SetNextUpcoming();
  if (!aEdit(*schedule)) return -1;
  // Taken before the move: the vector receives the ownership, but the object keeps its address,
  // and Sort can find it.
  const TSchedule* added = schedule.get();
  FSchedules.push_back(std::move(schedule));
  return Sort(added);
}

// The editor works on the listed schedule itself, not on a copy, so one that returns false must
// leave it as it found it.
int TSchedulesSettingsModel::Edit(int aIndex, const TEditSchedule& aEdit) {
  if (!ValidListIndex(FSchedules, aIndex)) return aIndex;
  TSchedule* schedule = FSchedules[static_cast<size_t>(aIndex)].get();
  if (!aEdit(*schedule)) return aIndex;
  return Sort(schedule);
}

bool TSchedulesSettingsModel::Delete(int aIndex) {
  if (!ValidListIndex(FSchedules, aIndex)) return false;
  const TSchedule* schedule = FSchedules[static_cast<size_t>(aIndex)].get();
  if (!UserDialogs().AskYesNo(LoadResStringFormat(SDeleteScheduleQuestion, {schedule->Description()}))) return false;
  for (auto it = FSchedules.rbegin(); it != FSchedules.rend(); ++it)
    if (it->get() == schedule) {
      // A reverse iterator's base() points one element past it, so it is advanced first. For the
      // last of three, it.base() is the end and std::next(it).base() is index 2, the element to
      // erase.
      FSchedules.erase(std::next(it).base());
      return true;
    }
  return false;
}

// An index outside the list, such as −1 for no selection, is ignored.
void TSchedulesSettingsModel::SetChecked(int aIndex, bool aChecked) {
  if (!ValidListIndex(FSchedules, aIndex)) return;
  TSchedule& schedule = *FSchedules[static_cast<size_t>(aIndex)];
  schedule.Active = aChecked;
  schedule.SetNextUpcoming();
}

// The English text keeps the %s, which Delete fills with the schedule's description.
void RegisterSchedulesSettingsModelTexts() {
  AddEnglishResourceStrings({{&SDeleteScheduleQuestion, "Delete event \"%s\"?"}});
}

}  // namespace km
