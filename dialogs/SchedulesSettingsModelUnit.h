#pragma once
// What the schedule dialogs edit, without widgets: the values of the single-schedule dialog and
// what they show, and the working copies of the schedule-list frame (add, edit, delete, switch
// on and off, the list's order and its nearest event). Times come from the process clock, which
// tests replace.
#include "base/ControlStateUnit.h"
#include "model/ScheduleUnit.h"

#include <functional>
#include <string>
#include <vector>

namespace km {

KM_RESOURCESTRING_EXTERN(SDeleteScheduleQuestion);

// The controls of the single-schedule dialog: combo indices and the time of day.
struct TScheduleSettings {
  bool Active = false;
  int PeriodicityIndex = 2;  // ordinal of TSchedulePeriodicity
  int WeekDayIndex = 0;      // week day − 1 (0 Monday … 6 Sunday)
  int MonthDayIndex = 0;     // month day − 1; 31 is the last day of the month
  int64_t TimeMs = 0;        // after midnight
};

TScheduleSettings GetScheduleSettings(const TSchedule& aSchedule);
// Writes the controls into the schedule and computes its next due moment.
void SetScheduleSettings(const TScheduleSettings& aSettings, TSchedule& aSchedule);

// The time edit's display format for a periodicity: only the seconds of a minutely schedule and
// only the minutes of an hourly one are digits.
std::string ScheduleTimeFormat(int aPeriodicityIndex);
// "---" without a moment (NaN), else "dd.mm.yyyy hh:nn:ss".
std::string NextEventText(TDateTime aNext);
// The next event of a schedule made of the controls' values.
std::string ScheduleNextEventText(const TScheduleSettings& aSettings);

// Which of the dialog's controls are enabled (the active box always is, and OK).
// Each disabled with what enables it (aActiveCaption: the caption of the box that switches the
// schedule on).
struct TScheduleControlsEnabled {
  TControlState Periodicity;  // with the time and the next event
  TControlState WeekDay;
  TControlState MonthDay;
};
TScheduleControlsEnabled ScheduleControlsEnabled(const TScheduleSettings& aSettings, const std::string& aActiveCaption);

// The texts of the periodicity, week-day and month-day combo boxes in the current language.
std::vector<std::string> PeriodicityItems();
std::vector<std::string> WeekDayItems();
std::vector<std::string> MonthDayItems();

// The schedule-list frame's working copies. Every change keeps them sorted by the schedule
// comparer, the order the list shows.
class TSchedulesSettingsModel {
 public:
  // Edits a schedule in place; true on OK.
  using TEditSchedule = std::function<bool(TSchedule& aSchedule)>;

  struct TItem {
    bool Checked;
    std::string Text;
  };

  // Appends copies of the schedules.
  void GetSettings(const TSchedules& aSchedules);
  // Hands the copies over: aSchedules is emptied, takes them and is sorted; each comes with its
  // next due moment recomputed. The model is empty afterwards.
  void SetSettings(TSchedules& aSchedules);

  const TSchedules& Schedules() const { return FSchedules; }
  std::vector<TItem> Items() const;
  // The earliest next event of the active schedules, as NextEventText shows it.
  std::string NextText() const;

  // A new schedule, active, daily at 00:00, through aEdit; kept only on OK. Returns its index
  // in the list, or −1.
  int Add(const TEditSchedule& aEdit);
  // The schedule at aIndex through aEdit; returns its index after the list is sorted again, or
  // aIndex when nothing changed (also without a selection).
  int Edit(int aIndex, const TEditSchedule& aEdit);
  // Asks "Удалить событие "…"?" (Yes/No, No the default) and on Yes removes the schedule.
  bool Delete(int aIndex);
  // The item's check box: the schedule is switched on or off and its next due moment computed
  // at once, so a schedule switched on again is due as soon as its time comes.
  void SetChecked(int aIndex, bool aChecked);

 private:
  int Sort(const TSchedule* aFollow);
  TSchedules FSchedules;
};

}  // namespace km
