/*
 * Holds an editor for a duration in days and time, and the frame that edits a device's name,
 * number, polling and statistics writing. The values live in FModel: ShowModel copies them to the
 * controls, ReadControls copies most of them back, and UpdateState reads the controls, refreshes
 * the warning and the enabled states, and then calls OnChange. FUpdating is set while ShowModel
 * writes, so that half-filled controls are not read back into the model. The two periods are the
 * exception: their editors' own handlers pass them to the model, and ReadControls leaves them
 * alone.
 */
#include "dialogs/ui/DeviceCommonSettingsFrameUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "dialogs/ui/SchedulesSettingsFormUnit.h"
#include "shell/AccessibleTextUnit.h"
#include "dialogs/ui/SharedDialogTextsUnit.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SDeviceName, "Название прибора");
KM_RESOURCESTRING(SPollPeriod, "Период опроса");
KM_RESOURCESTRING(SAutostart, "Запускать опрос прибора при старте программы");
KM_RESOURCESTRING(STechNumberTaken, "Этот технологический номер уже используется!");
KM_RESOURCESTRING(SDurationDays, "сут.");
KM_RESOURCESTRING(SDurationDaysOf, "%s, сутки");

// One day is 86,400,000 ms. The LL suffix keeps the arithmetic in 64 bits, as the 999 days the
// editor allows come to 86,313,600,000 ms, far beyond a 32-bit int.
constexpr int64_t kDay = 24LL * 60 * 60 * 1000;
using TPattern = TDevice::TWriteStatisticPattern;

}  // namespace

TDurationEdit::TDurationEdit(QWidget* aParent) : QWidget(aParent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  DaysSpinBox = new QSpinBox(this);
  DaysSpinBox->setRange(0, 999);
  TimeEdit = new QTimeEdit(this);
  TimeEdit->setDisplayFormat("hh:mm:ss");
  layout->addWidget(DaysSpinBox);
  layout->addWidget(TimeEdit, 1);
  auto changed = [this] {
    if (OnChange) OnChange();
  };
  connect(DaysSpinBox, &QSpinBox::valueChanged, this, changed);
  connect(TimeEdit, &QTimeEdit::timeChanged, this, changed);
}

// Adds the days and the time of day: 2 days and 01:30:00 give 172,800,000 + 5,400,000 =
// 178,200,000 ms.
int64_t TDurationEdit::Milliseconds() const {
  return DaysSpinBox->value() * kDay + static_cast<int64_t>(TimeEdit->time().msecsSinceStartOfDay());
}

void TDurationEdit::SetMilliseconds(int64_t aValue) {
  // Both editors are silenced while they are set. Otherwise OnChange would run between the two
  // steps and report the new days with the old time. It follows that setting a value from code
  // never calls OnChange.
  const QSignalBlocker daysBlocker(DaysSpinBox);
  const QSignalBlocker timeBlocker(TimeEdit);
  // A negative duration is shown as zero.
  aValue = std::max<int64_t>(aValue, 0);
  // Splits the value into whole days and the rest: 90,061,000 ms become 1 day and 3,661,000 ms,
  // shown as 01:01:01. Days above the spin box maximum are cut to it while the time part is kept,
  // so 1000 days and 1 hour show as 999 days and 1 hour.
  DaysSpinBox->setValue(static_cast<int>(std::min<int64_t>(aValue / kDay, DaysSpinBox->maximum())));
  TimeEdit->setTime(QTime::fromMSecsSinceStartOfDay(static_cast<int>(aValue % kDay)));
}

// The two editors have no labels of their own, so the caption is given to them as accessible
// names, with the unit added for the days.
void TDurationEdit::SetCaption(const QString& aCaption) {
  DaysSpinBox->setSuffix(" " + Q(SDurationDays));
  DaysSpinBox->setAccessibleName(
      QString::fromStdString(LoadResStringFormat(SDurationDaysOf, {aCaption.toStdString()})));
  TimeEdit->setAccessibleName(aCaption);
}

TDeviceCommonSettingsFrame::TDeviceCommonSettingsFrame(QWidget* aParent) : QWidget(aParent) {
  setObjectName("TDeviceCommonSettingsFrame");
  auto* layout = new QVBoxLayout(this);
  NameLabel = new QLabel(this);
  NameEdit = new QLineEdit(this);
  TechNumberLabel = new QLabel(this);
  TechNumberEdit = new QLineEdit(this);
  TechNumberEdit->setMaxLength(8);
  // Allows fewer than eight digits so that the number can be typed; the length itself is tested
  // later, in UpdateState and by the model.
  TechNumberEdit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,8}"), TechNumberEdit));
  TechNumberWarningLabel = new QLabel(this);
  TechNumberWarningLabel->setStyleSheet("color: #FF0000;");
  TechNumberWarningLabel->setVisible(false);
  PollPeriodLabel = new QLabel(this);
  PollPeriodTimeEdit = new TDurationEdit(this);
  AutostartCheckBox = new QCheckBox(this);
  WriteStatisticCheckBox = new QCheckBox(this);
  WriteEvery1RadioButton = new QRadioButton(this);
  WriteEveryXRadioButton = new QRadioButton(this);
  WritePeriodTimeEdit = new TDurationEdit(this);
  WriteByScheduleRadioButton = new QRadioButton(this);
  WriteScheduleButton = new QPushButton(this);
  WriteScheduleButton->setAutoDefault(false);
  for (QWidget* widget : {static_cast<QWidget*>(NameLabel), static_cast<QWidget*>(NameEdit),
                          static_cast<QWidget*>(TechNumberLabel), static_cast<QWidget*>(TechNumberEdit),
                          static_cast<QWidget*>(TechNumberWarningLabel), static_cast<QWidget*>(PollPeriodLabel),
                          static_cast<QWidget*>(PollPeriodTimeEdit), static_cast<QWidget*>(AutostartCheckBox),
                          static_cast<QWidget*>(WriteStatisticCheckBox), static_cast<QWidget*>(WriteEvery1RadioButton)})
    layout->addWidget(widget);
  auto* everyX = new QHBoxLayout;
  everyX->addWidget(WriteEveryXRadioButton);
  everyX->addWidget(WritePeriodTimeEdit, 1);
  layout->addLayout(everyX);
  auto* bySchedule = new QHBoxLayout;
  bySchedule->addWidget(WriteByScheduleRadioButton);
  bySchedule->addWidget(WriteScheduleButton, 1);
  layout->addLayout(bySchedule);
  layout->addStretch(1);
  RetranslateUi();
  // Runs before the handlers below are connected, so the first fill from the model's defaults sets
  // off none of them.
  ShowModel();

  // Hands the period to the model but does not rewrite the editor; what the model holds is shown
  // when the operator leaves the field.
  PollPeriodTimeEdit->OnChange = [this] {
    if (FUpdating) return;
    FModel.SetPollPeriod(PollPeriodTimeEdit->Milliseconds());
    UpdateState();
  };
  WritePeriodTimeEdit->OnChange = [this] {
    if (FUpdating) return;
    FModel.SetWritePeriod(WritePeriodTimeEdit->Milliseconds());
    UpdateState();
  };
  // Periods are checked once the operator leaves an editor, so typing a digit is not undone at once.
  for (TDurationEdit* edit : {PollPeriodTimeEdit, WritePeriodTimeEdit}) {
    // Showing the whole model here does not lose other edits, because UpdateState has already
    // copied them to the model as they were made.
    connect(edit->TimeEdit, &QTimeEdit::editingFinished, this, [this] { ShowModel(); });
    connect(edit->DaysSpinBox, &QSpinBox::editingFinished, this, [this] { ShowModel(); });
  }
  for (QLineEdit* edit : {NameEdit, TechNumberEdit})
    connect(edit, &QLineEdit::textChanged, this, [this] { UpdateState(); });
  for (QAbstractButton* button :
       std::initializer_list<QAbstractButton*>{AutostartCheckBox, WriteStatisticCheckBox, WriteEvery1RadioButton,
                                               WriteEveryXRadioButton, WriteByScheduleRadioButton})
    connect(button, &QAbstractButton::toggled, this, [this] { UpdateState(); });
  connect(WriteScheduleButton, &QPushButton::clicked, this, [this] { WriteScheduleButtonClick(); });
}

void TDeviceCommonSettingsFrame::RetranslateUi() {
  SetAccessibleCaption(NameLabel, NameEdit, Q(SDeviceName));
  SetAccessibleCaption(TechNumberLabel, TechNumberEdit, Q(STechNumberLabel));
  TechNumberWarningLabel->setText(Q(STechNumberTaken));
  PollPeriodLabel->setText(Q(SPollPeriod));
  PollPeriodTimeEdit->SetCaption(Q(SPollPeriod));
  SetAccessibleText(AutostartCheckBox, Q(SAutostart));
  SetAccessibleText(WriteStatisticCheckBox, Q(SWriteStatistic));
  SetAccessibleText(WriteEvery1RadioButton, Q(SWriteEvery1));
  SetAccessibleText(WriteEveryXRadioButton, Q(SWriteEveryX));
  WritePeriodTimeEdit->SetCaption(Q(SWriteEveryX));
  SetAccessibleText(WriteByScheduleRadioButton, Q(SWriteBySchedule));
  // The schedule texts come from the model, so they are fetched again for the new language.
  ShowScheduleSummary();
}

void TDeviceCommonSettingsFrame::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::LanguageChange) RetranslateUi();
  QWidget::changeEvent(aEvent);
}

void TDeviceCommonSettingsFrame::ShowScheduleSummary() {
  SetAccessibleText(WriteScheduleButton, QString::fromStdString(FModel.ScheduleSummary()));
  SetControlHint(WriteScheduleButton, QString::fromStdString(FModel.ScheduleHint()));
}

void TDeviceCommonSettingsFrame::ShowModel() {
  // Without this flag the first setText below would fire textChanged, and UpdateState would read
  // all the controls back. With a new name and number in the model, setting the name would then
  // overwrite the new number with the old text still in its field.
  FUpdating = true;
  const TDeviceCommonSettings& settings = FModel.Settings;
  // The text is set only if it differs, because setText moves the cursor and clears the undo
  // history, and this method also runs each time a period editor is left.
  if (NameEdit->text().toStdString() != settings.Name) NameEdit->setText(QString::fromStdString(settings.Name));
  if (TechNumberEdit->text().toStdString() != settings.TechNumber)
    TechNumberEdit->setText(QString::fromStdString(settings.TechNumber));
  PollPeriodTimeEdit->SetMilliseconds(settings.PollPeriod);
  AutostartCheckBox->setChecked(settings.Autostart);
  WriteStatisticCheckBox->setChecked(settings.WriteStatistic);
  // The radio buttons share a parent and are auto-exclusive. Qt ignores setChecked(false) on the
  // checked button of such a group, so it is the call with true that moves the mark and unchecks
  // the previous one.
  WriteEvery1RadioButton->setChecked(settings.WriteStatisticPattern == TPattern::wspAll);
  WriteEveryXRadioButton->setChecked(settings.WriteStatisticPattern == TPattern::wspEveryX);
  WriteByScheduleRadioButton->setChecked(settings.WriteStatisticPattern == TPattern::wspBySchedule);
  WritePeriodTimeEdit->SetMilliseconds(settings.WriteStatisticPeriod);
  const bool poll = FModel.PollVisible(), write = FModel.WriteVisible(), number = FModel.TechNumberVisible();
  for (QWidget* widget : {static_cast<QWidget*>(PollPeriodLabel), static_cast<QWidget*>(PollPeriodTimeEdit),
                          static_cast<QWidget*>(AutostartCheckBox)})
    widget->setVisible(poll);
  for (QWidget* widget :
       {static_cast<QWidget*>(WriteStatisticCheckBox), static_cast<QWidget*>(WriteEvery1RadioButton),
        static_cast<QWidget*>(WriteEveryXRadioButton), static_cast<QWidget*>(WritePeriodTimeEdit),
        static_cast<QWidget*>(WriteByScheduleRadioButton), static_cast<QWidget*>(WriteScheduleButton)})
    widget->setVisible(write);
  // The name and the number are shown or hidden together by the one flag. The number's warning
  // label is not handled here, since UpdateState decides on it.
  for (QWidget* widget : {static_cast<QWidget*>(NameLabel), static_cast<QWidget*>(NameEdit),
                          static_cast<QWidget*>(TechNumberLabel), static_cast<QWidget*>(TechNumberEdit)})
    widget->setVisible(number);
  ShowScheduleSummary();
  // Must be cleared before UpdateState, which returns at once while it is set, leaving the warning
  // and the enabled states out of date.
  FUpdating = false;
  UpdateState();
}

// Leaves out the periods and schedules on purpose of keeping them whole: an editor cannot show
// 1000 days, and reading back its 999 would change a period nobody touched.
void TDeviceCommonSettingsFrame::ReadControls() {
  TDeviceCommonSettings& settings = FModel.Settings;
  settings.Name = NameEdit->text().toStdString();
  settings.TechNumber = TechNumberEdit->text().toStdString();
  settings.Autostart = AutostartCheckBox->isChecked();
  settings.WriteStatistic = WriteStatisticCheckBox->isChecked();
  // With neither the schedule nor the period button checked, the pattern falls back to wspAll.
  settings.WriteStatisticPattern = WriteByScheduleRadioButton->isChecked() ? TPattern::wspBySchedule
                                   : WriteEveryXRadioButton->isChecked()   ? TPattern::wspEveryX
                                                                           : TPattern::wspAll;
}

void TDeviceCommonSettingsFrame::UpdateState() {
  if (FUpdating) return;
  // Comes first, because the warning, the number's colour and the enabled states below are all
  // worked out from the model.
  ReadControls();
  TechNumberWarningLabel->setVisible(FModel.TechNumberWarning());
  // The number is black at exactly eight characters and red otherwise, so "1234567" is red until
  // one more digit is typed. An empty number counts as too short as well.
  TechNumberEdit->setStyleSheet(FModel.Settings.TechNumber.size() == 8 ? "color: #000000;" : "color: #FF0000;");
  const TDeviceCommonSettingsEnabled enabled = FModel.ControlsEnabled();
  ApplyControlState(WriteEvery1RadioButton, enabled.WriteEvery1);
  ApplyControlState(WriteEveryXRadioButton, enabled.WriteEveryX);
  ApplyControlState(WritePeriodTimeEdit, enabled.WritePeriod);
  ApplyControlState(WriteByScheduleRadioButton, enabled.WriteBySchedule);
  ApplyControlState(WriteScheduleButton, enabled.WriteScheduleButton);
  // Called last, so the owner finds the model and the controls up to date when it asks for
  // SettingsState from its handler.
  if (OnChange) OnChange();
}

bool TDeviceCommonSettingsFrame::ValidateSettings() { return SettingsState().Enabled; }

TControlState TDeviceCommonSettingsFrame::SettingsState() {
  // Reads the controls again, so the answer fits what is on screen even if no change signal came
  // before the call.
  ReadControls();
  return FModel.SettingsState();
}

void TDeviceCommonSettingsFrame::ApplyRestrictions(const TDevice& aDeviceClass,
                                                   const TCommunicationTerminalClass* aTerminalClass) {
  // What the operator has entered is saved to the model first; ShowModel below would otherwise put
  // the older model values over it. The other two overloads do the same.
  ReadControls();
  FModel.ApplyRestrictions(aDeviceClass, aTerminalClass);
  ShowModel();
}

void TDeviceCommonSettingsFrame::ApplyRestrictions(const TDevice& aDevice) {
  ReadControls();
  FModel.ApplyRestrictions(aDevice);
  ShowModel();
}

// The list is not used: the group restrictions do not depend on which devices are in it.
void TDeviceCommonSettingsFrame::ApplyRestrictions(const std::vector<TDeviceRef>&) {
  ReadControls();
  FModel.ApplyGroupRestrictions();
  ShowModel();
}

void TDeviceCommonSettingsFrame::GetSettings(const TDevice& aDevice) {
  // Unlike ApplyRestrictions, this does not read the controls first, as the device's values are
  // meant to replace them.
  FModel.GetSettings(aDevice);
  ShowModel();
}

void TDeviceCommonSettingsFrame::SetSettings(TDevice& aDevice) {
  // Makes sure the last edits of the name, the number and the check boxes are in the model before
  // it writes to the device.
  ReadControls();
  FModel.SetSettings(aDevice);
  ShowScheduleSummary();
}

void TDeviceCommonSettingsFrame::SetSettings(const std::vector<TDeviceRef>& aDevices) {
  ReadControls();
  FModel.SetSettings(aDevices);
}

void TDeviceCommonSettingsFrame::WriteScheduleButtonClick() {
  // The form is given the model's own schedules, and the button's summary is redrawn only if the
  // form reports true.
  if (ShowSchedulesSettingsForm(LoadResString(SDatabaseWriteSchedulesCaption), FModel.Schedules()))
    ShowScheduleSummary();
}

// The strings shared with other dialogs, such as the one for the number's label, are not declared
// in this unit and so are not registered here.
void RegisterDeviceCommonSettingsFrameTexts() {
  AddEnglishResourceStrings({
      {&SDeviceName, "Device name"},
      {&SPollPeriod, "Poll period"},
      {&SAutostart, "Start poll on program startup"},
      {&STechNumberTaken, "This technology number is already in use!"},
      {&SDurationDays, "d"},
      {&SDurationDaysOf, "%s, days"},
  });
}

}  // namespace km
