/*
 * Edits one schedule through a set of controls and previews its next event. A change of a control
 * ends in ValueChanged, which reads the settings anew, rewrites the time edit and refreshes the
 * preview and the enabled states. The time of day lives in FTimeMs rather than in the edit, which
 * may show only a part of it; TimeEdited merges the shown part in. FLoading keeps the handlers
 * from answering the form's own writes. The schedule itself is written only by SetSettings, after
 * OK.
 */
#include "dialogs/ui/ScheduleSettingsFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SScheduleFormCaption, "Расписание");
KM_RESOURCESTRING(SScheduleActive, "Активен");
KM_RESOURCESTRING(SSchedulePeriodicity, "Частота");
KM_RESOURCESTRING(SScheduleWeekDay, "День");
KM_RESOURCESTRING(SScheduleMonthDayLabel, "Число");
KM_RESOURCESTRING(SScheduleTime, "Время");
KM_RESOURCESTRING(SScheduleNext, "Ближайшее событие");
// Hints without English twins.
KM_RESOURCESTRING(SScheduleWeekDayHint, "День недели");
KM_RESOURCESTRING(SScheduleMonthDayHint, "День месяца");

// Refills a combo box and keeps the selection by index, so a change of language does not alter the
// choice. Signals are blocked because clear() drops the index to -1, which would run ValueChanged
// on a half-filled form. A box without a selection (-1) gets item 0, and the earlier blocking
// state is restored at the end.
void Fill(QComboBox* aComboBox, const std::vector<std::string>& aItems) {
  const int index = aComboBox->currentIndex();
  const bool blocked = aComboBox->blockSignals(true);
  aComboBox->clear();
  for (const std::string& item : aItems) aComboBox->addItem(Q(item));
  aComboBox->setCurrentIndex(std::max(index, 0));
  aComboBox->blockSignals(blocked);
}

}  // namespace

// Text in single quotes is shown literally by Qt. For 14:25:36 the minutely format gives
// "XX:XX:36", the hourly one "XX:25:00" and the others "14:25:36". The hourly ":00" is fixed text:
// the 36 seconds are still in the value.
QString ScheduleQtTimeFormat(int aPeriodicityIndex) {
  switch (static_cast<TSchedulePeriodicity>(aPeriodicityIndex)) {
    case TSchedulePeriodicity::Minutely: return "'XX:XX:'ss";
    case TSchedulePeriodicity::Hourly: return "'XX:'mm':00'";
    default: return "HH:mm:ss";
  }
}

TScheduleSettingsForm::TScheduleSettingsForm(QWidget* aParent) : TOkCancelDialog(aParent) {
  setObjectName("TScheduleSettingsForm");
  setMinimumWidth(360);
  auto* layout = new QFormLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  ActiveCheckBox = new QCheckBox(Body());
  layout->addRow(ActiveCheckBox);
  PeriodicityLabel = new QLabel(Body());
  PeriodicityComboBox = new QComboBox(Body());
  layout->addRow(PeriodicityLabel, PeriodicityComboBox);
  WeekDayLabel = new QLabel(Body());
  WeekDayComboBox = new QComboBox(Body());
  layout->addRow(WeekDayLabel, WeekDayComboBox);
  MonthDayLabel = new QLabel(Body());
  MonthDayComboBox = new QComboBox(Body());
  layout->addRow(MonthDayLabel, MonthDayComboBox);
  TimeLabel = new QLabel(Body());
  TimeEdit = new QTimeEdit(Body());
  layout->addRow(TimeLabel, TimeEdit);
  NextLabel = new QLabel(Body());
  NextEdit = new QLineEdit(Body());
  NextEdit->setReadOnly(true);
  layout->addRow(NextLabel, NextEdit);
  CancelButton->setShortcut(Qt::Key_Escape);
  // Fills the combo boxes before the signals are connected, so that ValueChanged finds an item
  // selected in each.
  TScheduleSettingsForm::RetranslateUi();

  connect(ActiveCheckBox, &QCheckBox::toggled, this, [this] { ValueChanged(); });
  for (QComboBox* combo : {PeriodicityComboBox, WeekDayComboBox, MonthDayComboBox})
    connect(combo, &QComboBox::currentIndexChanged, this, [this] { ValueChanged(); });
  connect(TimeEdit, &QTimeEdit::timeChanged, this, [this] { TimeEdited(); });
  // No handler has run yet, so the time format, the preview and the enabled states get their first
  // values here.
  ValueChanged();
}

void TScheduleSettingsForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  setWindowTitle(Q(SScheduleFormCaption));
  SetAccessibleText(ActiveCheckBox, Q(SScheduleActive));
  SetAccessibleCaption(PeriodicityLabel, PeriodicityComboBox, Q(SSchedulePeriodicity));
  SetAccessibleCaption(WeekDayLabel, WeekDayComboBox, Q(SScheduleWeekDay));
  SetAccessibleCaption(MonthDayLabel, MonthDayComboBox, Q(SScheduleMonthDayLabel));
  SetAccessibleCaption(TimeLabel, TimeEdit, Q(SScheduleTime));
  SetAccessibleCaption(NextLabel, NextEdit, Q(SScheduleNext));
  SetControlHint(WeekDayComboBox, Q(SScheduleWeekDayHint));
  SetControlHint(MonthDayComboBox, Q(SScheduleMonthDayHint));
  Fill(PeriodicityComboBox, PeriodicityItems());
  Fill(WeekDayComboBox, WeekDayItems());
  Fill(MonthDayComboBox, MonthDayItems());
}

TScheduleSettings TScheduleSettingsForm::Settings() const {
  TScheduleSettings settings;
  settings.Active = ActiveCheckBox->isChecked();
  settings.PeriodicityIndex = PeriodicityComboBox->currentIndex();
  settings.WeekDayIndex = WeekDayComboBox->currentIndex();
  settings.MonthDayIndex = MonthDayComboBox->currentIndex();
  // Not read from TimeEdit, whose format may hide the hours, minutes or seconds.
  settings.TimeMs = FTimeMs;
  return settings;
}

// FLoading holds ValueChanged back until all the values are in; otherwise the first changed
// control would update the form from a mix of old and new settings. The time edit is not set here:
// the closing ValueChanged fills it from FTimeMs.
void TScheduleSettingsForm::GetSettings(const TSchedule& aSchedule) {
  const TScheduleSettings settings = GetScheduleSettings(aSchedule);
  FLoading = true;
  ActiveCheckBox->setChecked(settings.Active);
  PeriodicityComboBox->setCurrentIndex(settings.PeriodicityIndex);
  WeekDayComboBox->setCurrentIndex(settings.WeekDayIndex);
  MonthDayComboBox->setCurrentIndex(settings.MonthDayIndex);
  FTimeMs = settings.TimeMs;
  FLoading = false;
  ValueChanged();
}

void TScheduleSettingsForm::SetSettings(TSchedule& aSchedule) const { SetScheduleSettings(Settings(), aSchedule); }

// Takes over only the part of the time that the current format lets the operator edit, and keeps
// the rest of FTimeMs. The guard skips the timeChanged signals raised by ValueChanged itself.
void TScheduleSettingsForm::TimeEdited() {
  if (FLoading) return;
  const int64_t shown = TimeEdit->time().msecsSinceStartOfDay();
  const int64_t hour = 3600000, minute = 60000;
  switch (static_cast<TSchedulePeriodicity>(PeriodicityComboBox->currentIndex())) {
    // Whole minutes stay, seconds come from the edit: 14:25:36 is 51936000, and with 40 entered
    // the result is 51900000 + 40000 = 51940000, or 14:25:40.
    case TSchedulePeriodicity::Minutely: FTimeMs = FTimeMs / minute * minute + shown % minute; break;
    case TSchedulePeriodicity::Hourly:
      // Hour and seconds stay, minutes come from the edit: 14:25:36 with 50 entered gives 50400000
      // + 3000000 + 36000 = 53436000, or 14:50:36.
      FTimeMs = FTimeMs / hour * hour + shown % hour / minute * minute + FTimeMs % minute;
      break;
    default: FTimeMs = shown; break;
  }
  ValueChanged();
}

// The settings are taken before the time edit is touched. FLoading is raised around the two writes
// because setTime emits timeChanged, which would lead back here through TimeEdited.
void TScheduleSettingsForm::ValueChanged() {
  if (FLoading) return;
  const TScheduleSettings settings = Settings();
  FLoading = true;
  TimeEdit->setDisplayFormat(ScheduleQtTimeFormat(settings.PeriodicityIndex));
  // A day has 86400000 ms, so a time of day fits in an int.
  TimeEdit->setTime(QTime::fromMSecsSinceStartOfDay(static_cast<int>(settings.TimeMs)));
  FLoading = false;
  NextEdit->setText(Q(ScheduleNextEventText(settings)));
  const TScheduleControlsEnabled enabled = ScheduleControlsEnabled(settings, ActiveCheckBox->text().toStdString());
  // The time and the next event share the periodicity's state; only the week day and the month day
  // have their own.
  ApplyControlState({PeriodicityLabel, PeriodicityComboBox, TimeLabel, TimeEdit, NextLabel, NextEdit},
                    enabled.Periodicity);
  ApplyControlState({WeekDayLabel, WeekDayComboBox}, enabled.WeekDay);
  ApplyControlState({MonthDayLabel, MonthDayComboBox}, enabled.MonthDay);
}

// The form holds its own copy of the values, so Cancel has nothing to undo.
bool ShowScheduleSettingsForm(TSchedule& aSchedule) {
  TScheduleSettingsForm form(QApplication::activeWindow());
  form.GetSettings(aSchedule);
  if (form.exec() != QDialog::Accepted) return false;
  form.SetSettings(aSchedule);
  return true;
}

void RegisterScheduleSettingsFormTexts() {
  AddEnglishResourceStrings({{&SScheduleFormCaption, "Schedule"},
                             {&SScheduleActive, "Active"},
                             {&SSchedulePeriodicity, "Periodicity"},
                             {&SScheduleWeekDay, "Week day"},
                             {&SScheduleMonthDayLabel, "Month day"},
                             {&SScheduleTime, "Time"},
                             {&SScheduleNext, "Upcoming event"}});
}

}  // namespace km
