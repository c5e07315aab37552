/*
 * Drives the single-schedule form, the frame that lists schedules and the form hosting that frame,
 * and checks what they show and what they write back. The fixture puts in a fake clock before a
 * test builds schedules, so the expected next events are exact dates. Some tests fill a form with
 * GetSettings, work its controls and read the result with SetSettings. Others go through the Show
 * functions, which return once the dialog is closed, so the WhenShown callback that edits and
 * closes it must be registered first.
 */
#include "dialogs/ui/ScheduleSettingsFormUnit.h"
#include "dialogs/ui/SchedulesSettingsFormUnit.h"
#include "dialogs/ui/SchedulesSettingsFrameUnit.h"
#include "platform/Clock.h"

#include "DialogTestSupport.h"
#include "ShellTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace km {
namespace {

// The date is fixed at 10 March 2026, and the time is converted as local time, so the expected
// texts hold in whichever time zone the tests run.
int64_t LocalMs(int aHour, int aMinute, int aSecond) {
  return LocalDateTimeToUnixMs(EncodeDateTime({2026, 3, 10, aHour, aMinute, aSecond, 0}));
}

// SetNextUpcoming comes last because it works from the fields set above and from the current
// clock. At 12:00:30 a daily schedule for 12:05 is next due the same day, one for 10:20:30 the day
// after. Week day and month day keep their defaults; a test that needs others sets them
// afterwards.
std::unique_ptr<TSchedule> MakeSchedule(bool aActive, TSchedulePeriodicity aPeriodicity, int aHour, int aMinute,
                                        int aSecond = 0) {
  auto schedule = std::make_unique<TSchedule>();
  schedule->Active = aActive;
  schedule->Periodicity = aPeriodicity;
  schedule->DayTime = EncodeTime(aHour, aMinute, aSecond, 0);
  schedule->SetNextUpcoming();
  return schedule;
}

using test::WhenShown;

// A fake clock at 12:00:30 local time; deletion questions answered as told.
class ScheduleDialogs : public ::testing::Test {
 protected:
  // FClock and FDialogs have initializers at their declarations, so both exist before this body
  // hands them out.
  ScheduleDialogs() {
    SetClock(FClock);
    SetUserDialogs(FDialogs);
  }
  // Both replacements are taken out again, in reverse order, so they do not reach into the next
  // test.
  ~ScheduleDialogs() override {
    SetUserDialogs(nullptr);
    SetClock(nullptr);
  }
  std::shared_ptr<TFakeClock> FClock = std::make_shared<TFakeClock>(LocalMs(12, 0, 30));
  std::shared_ptr<test::TRecordingDialogs> FDialogs = std::make_shared<test::TRecordingDialogs>();
};

TEST_F(ScheduleDialogs, MonthDayAndTimeAreStoredAsChosenAndTheFormatFollowsThePeriodicity) {
  TScheduleSettingsForm form;
  auto schedule = MakeSchedule(true, TSchedulePeriodicity::Daily, 10, 20, 30);
  form.GetSettings(*schedule);
  EXPECT_EQ(form.TimeEdit->text().toStdString(), "10:20:30");
  // 10:20:30 has already passed on the fake clock, hence the 11th and not the 10th.
  EXPECT_EQ(form.NextEdit->text().toStdString(), "11.03.2026 10:20:30");

  form.PeriodicityComboBox->setCurrentIndex(0);  // minutely: only the seconds are digits
  EXPECT_EQ(form.TimeEdit->text().toStdString(), "XX:XX:30");
  // The zero hour and minute passed here must not be taken over: they are masked in this mode, and
  // 10:20 has to come back with the next full format.
  form.TimeEdit->setTime(QTime(0, 0, 45));
  form.PeriodicityComboBox->setCurrentIndex(4);
  EXPECT_EQ(form.TimeEdit->text().toStdString(), "10:20:45") << "hours and minutes stayed";
  // The hourly format shows the seconds as 00, but the 45 entered before is kept: the monthly
  // schedule saved below is due at 10:20:45.
  form.PeriodicityComboBox->setCurrentIndex(1);
  EXPECT_EQ(form.TimeEdit->text().toStdString(), "XX:20:00");

  form.PeriodicityComboBox->setCurrentIndex(4);
  // The last entry is stored as 32, one past the longest month. Entry 30 is stored as 31, so the
  // stored day is the index plus one.
  form.MonthDayComboBox->setCurrentIndex(form.MonthDayComboBox->count() - 1);
  EXPECT_EQ(form.MonthDayComboBox->currentText().toStdString(), "Последний день месяца");
  form.SetSettings(*schedule);
  EXPECT_EQ(schedule->MonthDay, 32);
  EXPECT_EQ(schedule->Periodicity, TSchedulePeriodicity::Monthly);
  // Day 32 resolves to the last day of the current month, which for March is the 31st.
  EXPECT_DOUBLE_EQ(schedule->Upcoming, EncodeDateTime({2026, 3, 31, 10, 20, 45, 0}));
  form.MonthDayComboBox->setCurrentIndex(30);
  form.SetSettings(*schedule);
  // In March days 31 and 32 fall on the same date, so the stored number is checked instead of the
  // next event.
  EXPECT_EQ(schedule->MonthDay, 31);
}

TEST_F(ScheduleDialogs, UntickedScheduleShowsNoEventAndDisablesAllButTheActiveBox) {
  TScheduleSettingsForm form;
  form.GetSettings(*MakeSchedule(true, TSchedulePeriodicity::Weekly, 9, 0));
  EXPECT_TRUE(form.WeekDayComboBox->isEnabled());
  EXPECT_FALSE(form.MonthDayComboBox->isEnabled());
  form.ActiveCheckBox->setChecked(false);
  EXPECT_EQ(form.NextEdit->text().toStdString(), "---");
  for (QWidget* control : std::initializer_list<QWidget*>{form.PeriodicityComboBox, form.WeekDayComboBox,
                                                          form.MonthDayComboBox, form.TimeEdit, form.NextEdit})
    EXPECT_FALSE(control->isEnabled()) << control->accessibleName().toStdString();
  // The active box must stay usable to tick the schedule again, and OK to save it as inactive.
  EXPECT_TRUE(form.ActiveCheckBox->isEnabled());
  EXPECT_TRUE(form.OKButton->isEnabled());
}

TEST_F(ScheduleDialogs, SingleScheduleChangesOnlyOnOK) {
  auto schedule = MakeSchedule(true, TSchedulePeriodicity::Daily, 9, 0);
  WhenShown<TScheduleSettingsForm>([](TScheduleSettingsForm& aForm) {
    aForm.TimeEdit->setTime(QTime(18, 0, 0));
    aForm.reject();
  });
  // The time was changed to 18:00 before the reject, so an unchanged 09:00 shows that the form
  // edits its own values until OK.
  EXPECT_FALSE(ShowScheduleSettingsForm(*schedule));
  EXPECT_EQ(schedule->Description(), "Ежедневно, 09:00");
  WhenShown<TScheduleSettingsForm>([](TScheduleSettingsForm& aForm) {
    aForm.TimeEdit->setTime(QTime(18, 0, 0));
    aForm.accept();
  });
  EXPECT_TRUE(ShowScheduleSettingsForm(*schedule));
  EXPECT_EQ(schedule->Description(), "Ежедневно, 18:00");
}

TEST_F(ScheduleDialogs, FrameAddsThroughTheDialogAndTickingKeepsTheNextEventRight) {
  TSchedulesSettingsFrame frame;
  EXPECT_EQ(frame.NextEdit->text().toStdString(), "---");
  // These are the defaults of a new schedule: active, daily, at midnight.
  WhenShown<TScheduleSettingsForm>([](TScheduleSettingsForm& aForm) {
    EXPECT_TRUE(aForm.ActiveCheckBox->isChecked());
    EXPECT_EQ(aForm.PeriodicityComboBox->currentIndex(), 2);
    EXPECT_EQ(aForm.TimeEdit->time(), QTime(0, 0, 0));
    aForm.reject();
  });
  frame.AddScheduleSpeedButton->click();
  EXPECT_EQ(frame.SchedulesListBox->count(), 0) << "cancelled: nothing added";

  TSchedules schedules;
  // Added with the later one first, so that 12:05 in row 0 shows the list is ordered and does not
  // just repeat the input.
  schedules.push_back(MakeSchedule(true, TSchedulePeriodicity::Daily, 13, 0));
  schedules.push_back(MakeSchedule(true, TSchedulePeriodicity::Daily, 12, 5));
  frame.GetSettings(schedules);
  ASSERT_EQ(frame.SchedulesListBox->count(), 2);
  EXPECT_EQ(frame.SchedulesListBox->item(0)->text().toStdString(), "Ежедневно, 12:05");
  EXPECT_EQ(frame.NextEdit->text().toStdString(), "10.03.2026 12:05:00");

  // The next event is the earliest among the ticked rows, so without 12:05 it moves on to 13:00.
  frame.SchedulesListBox->item(0)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(frame.NextEdit->text().toStdString(), "10.03.2026 13:00:00");
  frame.SchedulesListBox->item(0)->setCheckState(Qt::Checked);
  EXPECT_EQ(frame.NextEdit->text().toStdString(), "10.03.2026 12:05:00");

  frame.SchedulesListBox->setCurrentRow(1);
  // Row 1 is the 13:00 schedule. The answer is No, so the question is asked but both rows stay.
  FDialogs->Yes = false;
  frame.DeleteScheduleSpeedButton->click();
  EXPECT_EQ(FDialogs->Questions.back(), "Удалить событие \"Ежедневно, 13:00\"?");
  EXPECT_EQ(frame.SchedulesListBox->count(), 2);

  TSchedules target;
  // SetSettings hands the schedules over to the target and leaves the frame's list empty, as the
  // last check confirms.
  frame.SetSettings(target);
  ASSERT_EQ(target.size(), 2u);
  EXPECT_TRUE(target[0]->Active);
  EXPECT_FALSE(std::isnan(target[0]->Upcoming)) << "a schedule ticked again is due again";
  EXPECT_EQ(frame.SchedulesListBox->count(), 0);
}

TEST_F(ScheduleDialogs, HostingFormReplacesTheListOnlyOnOK) {
  TSchedules schedules;
  schedules.push_back(MakeSchedule(true, TSchedulePeriodicity::Hourly, 0, 15));
  WhenShown<TSchedulesSettingsForm>([](TSchedulesSettingsForm& aForm) {
    EXPECT_EQ(aForm.windowTitle().toStdString(), "Запись в базу данных");
    // The frame holds its own state until OK, so a rejected untick must not reach the caller's
    // schedule.
    aForm.SchedulesSettingsFrame->SchedulesListBox->item(0)->setCheckState(Qt::Unchecked);
    aForm.reject();
  });
  EXPECT_FALSE(ShowSchedulesSettingsForm("Запись в базу данных", schedules));
  EXPECT_TRUE(schedules[0]->Active);
  WhenShown<TSchedulesSettingsForm>([](TSchedulesSettingsForm& aForm) {
    aForm.SchedulesSettingsFrame->SchedulesListBox->item(0)->setCheckState(Qt::Unchecked);
    aForm.accept();
  });
  EXPECT_TRUE(ShowSchedulesSettingsForm("Запись в базу данных", schedules));
  ASSERT_EQ(schedules.size(), 1u);
  EXPECT_FALSE(schedules[0]->Active);
}

TEST_F(ScheduleDialogs, PicturesInBothLanguagesWithEveryControlNamed) {
  // The form is built inside the callback, so each call makes its controls anew under the language
  // set at that moment.
  test::SavePicturesInBothLanguages("ScheduleSettingsForm", [](const std::string& aName) {
    TScheduleSettingsForm form;
    auto schedule = MakeSchedule(true, TSchedulePeriodicity::Weekly, 8, 30);
    schedule->WeekDay = 3;
    form.GetSettings(*schedule);
    EXPECT_EQ(test::UnnamedControls(form), std::vector<std::string>{});
    test::SavePicture(form, aName);
  });
  test::SavePicturesInBothLanguages("SchedulesSettingsForm", [](const std::string& aName) {
    TSchedulesSettingsForm form;
    TSchedules schedules;
    schedules.push_back(MakeSchedule(true, TSchedulePeriodicity::Daily, 8, 0));
    // The inactive minutely schedule and the last-day monthly one put an unticked row and the
    // special day 32 into the picture.
    schedules.push_back(MakeSchedule(false, TSchedulePeriodicity::Minutely, 0, 0, 30));
    schedules.push_back(MakeSchedule(true, TSchedulePeriodicity::Monthly, 23, 0));
    schedules.back()->MonthDay = 32;
    form.SchedulesSettingsFrame->GetSettings(schedules);
    EXPECT_EQ(test::UnnamedControls(form), std::vector<std::string>{});
    test::SavePicture(form, aName);
  });
}

}  // namespace
}  // namespace km
