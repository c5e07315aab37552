#pragma once
// The modal dialog that edits one schedule in place and shows when it is next due.
#include "dialogs/SchedulesSettingsModelUnit.h"
#include "shell/CommonFormsUnit.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimeEdit;

namespace km {

class TScheduleSettingsForm : public TOkCancelDialog {
 public:
  explicit TScheduleSettingsForm(QWidget* aParent = nullptr);

  // The controls from the schedule, and back (with its next due moment).
  void GetSettings(const TSchedule& aSchedule);
  void SetSettings(TSchedule& aSchedule) const;
  TScheduleSettings Settings() const;

  QCheckBox* ActiveCheckBox;
  QLabel* PeriodicityLabel;
  QComboBox* PeriodicityComboBox;
  QLabel* WeekDayLabel;
  QComboBox* WeekDayComboBox;
  QLabel* MonthDayLabel;
  QComboBox* MonthDayComboBox;
  QLabel* TimeLabel;
  QTimeEdit* TimeEdit;
  QLabel* NextLabel;
  QLineEdit* NextEdit;

 protected:
  void RetranslateUi() override;

 private:
  // Any control changed: the time's format, the next event and which controls are enabled.
  void ValueChanged();
  void TimeEdited();
  // The time of day: the edit shows only part of it for minutely and hourly schedules, the rest
  // is kept from before.
  int64_t FTimeMs = 0;
  bool FLoading = false;
};

// Edits the schedule in place; true on OK (the schedule is then changed), else it is untouched.
bool ShowScheduleSettingsForm(TSchedule& aSchedule);

// The Qt display format of a schedule's time format ("XX:XX:ss" shows "XX:XX:" literally).
QString ScheduleQtTimeFormat(int aPeriodicityIndex);

}  // namespace km
