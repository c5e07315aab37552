/*
 * Edits one notification rule: the events that trigger it, how many in a row are needed, how often
 * it may notify, and a page of settings particular to its kind. Row i of the event list always
 * stands for FItems[i], and the reading and writing of ticks rests on this. Settings collects the
 * controls into a plain record; SetSettings writes them to whichever rule it is given, so OK and
 * the test share one path. ValidateSettings derives the state of the OK and test buttons, and
 * FFilling silences it while many ticks are set at once.
 */
#include "dialogs/ui/NotificationSettingsFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "dialogs/ui/NotificationSettingsFrameUnit.h"
#include "dialogs/ClientSettingsModelUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace km {

namespace {

KM_RESOURCESTRING(SCommonSettingsTab, "Общие настройки");
KM_RESOURCESTRING(SSpecialSettingsTab, "Дополнительные настройки");
KM_RESOURCESTRING(SEventsLabel, "События");
KM_RESOURCESTRING(SCheckAllHint, "Выставить все флаги");
KM_RESOURCESTRING(SUncheckAllHint, "Убрать все флаги");
KM_RESOURCESTRING(SAllMenuItem, "Все элементы");
KM_RESOURCESTRING(SAllErrorsMenuItem, "Все ошибки");
KM_RESOURCESTRING(SAllWarningsMenuItem, "Все предупреждения");
KM_RESOURCESTRING(SAllThresholdsMenuItem, "Все нарушения пороговых значений");
KM_RESOURCESTRING(SStrictCondition, "Правило \"И\"");
KM_RESOURCESTRING(SStrictConditionHint, "Необходимость наступления всех отмеченных событий единовременно");
KM_RESOURCESTRING(STolerance, "Порог срабатывания");
KM_RESOURCESTRING(SToleranceHint, "Количество идущих подряд событий до срабатывания оповещения");
KM_RESOURCESTRING(SCooldown, "Оповещать не чаще, чем раз в");
KM_RESOURCESTRING(SCooldownHint, "Минимальное время между оповещениями");
KM_RESOURCESTRING(SCooldownDays, "дн.");
KM_RESOURCESTRING(SCooldownDaysName, "Дни");
KM_RESOURCESTRING(SNormalization, "Оповещать о нормализации");
KM_RESOURCESTRING(SNormalizationHint,
                  "Программа будет оповещать пользователя о нормализации ситуации (возврате значения параметров к "
                  "допороговым значениям и устранении ошибок/предупреждений)");
KM_RESOURCESTRING(SNotificationTestButton, "Проверить оповещение");

// The 64-bit type matters in Settings: the largest entry, 999999 days, is 86399913600 seconds, far
// beyond 32 bits.
constexpr int64_t SecondsPerDay = 86400;

}  // namespace

// A null aDevice means that the rule belongs to a group, whose events then fill the list instead
// of a device's.
TNotificationSettingsForm::TNotificationSettingsForm(TDevice* aDevice, TNotification& aNotification, QWidget* aParent)
    : TOkCancelDialog(aParent), FDevice(aDevice), FNotification(aNotification) {
  setObjectName("TNotificationSettingsForm");
  setMinimumSize(680, 500);
  auto* body = new QVBoxLayout(Body());
  body->setContentsMargins(0, 0, 0, 0);
  TabControl = new QTabWidget(Body());
  body->addWidget(TabControl, 1);
  CreateCommonSettingsTab();
  CreateCheckUncheckMenu();
  TestButton = new QPushButton(Body());
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(TestButton);
  bottom->addStretch(1);
  body->addLayout(bottom);
  CancelButton->setShortcut(Qt::Key_Escape);
  // Comes after the OK and test buttons exist, because the page's OnChange leads to
  // ValidateSettings, which sets the state of both.
  CreateSpecialSettingsTab();

  // The order from here on matters. The rows must exist before GetSettings ticks them by index,
  // and the controls are connected only after they have been filled, so that loading does not look
  // like editing.
  FillEvents();
  TNotificationSettingsForm::RetranslateUi();
  ApplyRestrictions();
  GetSettings(FNotification);
  ConnectControls();
  ValidateSettings();
}

void TNotificationSettingsForm::CreateCommonSettingsTab() {
  CommonSettingsTabItem = new QWidget(TabControl);
  auto* common = new QVBoxLayout(CommonSettingsTabItem);
  auto* top = new QHBoxLayout;
  EventsLabel = new QLabel(CommonSettingsTabItem);
  CheckAllSpeedButton = new QToolButton(CommonSettingsTabItem);
  UncheckAllSpeedButton = new QToolButton(CommonSettingsTabItem);
  CheckAllSpeedButton->setText(QString::fromUtf8("☑"));
  UncheckAllSpeedButton->setText(QString::fromUtf8("☐"));
  top->addWidget(EventsLabel, 1);
  top->addWidget(CheckAllSpeedButton);
  top->addWidget(UncheckAllSpeedButton);
  common->addLayout(top);
  EventsListBox = new QListWidget(CommonSettingsTabItem);
  common->addWidget(EventsListBox, 1);
  StrictConditionCheckBox = new QCheckBox(CommonSettingsTabItem);
  common->addWidget(StrictConditionCheckBox);
  auto* grid = new QGridLayout;
  ToleranceLabel = new QLabel(CommonSettingsTabItem);
  ToleranceSpinBox = new QSpinBox(CommonSettingsTabItem);
  // At least one event is always required; zero cannot be chosen.
  ToleranceSpinBox->setRange(1, std::numeric_limits<int32_t>::max());
  // A typed 0 becomes 1 when editing ends, instead of falling back to the number that stood there
  // before.
  ToleranceSpinBox->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  ToleranceSpinBox->setValue(1);
  grid->addWidget(ToleranceLabel, 0, 0);
  grid->addWidget(ToleranceSpinBox, 0, 1, 1, 2);
  CooldownLabel = new QLabel(CommonSettingsTabItem);
  CooldownDaysSpinBox = new QSpinBox(CommonSettingsTabItem);
  CooldownDaysSpinBox->setRange(0, 999999);
  CooldownTimeEdit = new QTimeEdit(CommonSettingsTabItem);
  CooldownTimeEdit->setDisplayFormat("HH:mm:ss");
  CooldownTimeEdit->setTime(QTime(0, 5, 0));
  grid->addWidget(CooldownLabel, 1, 0);
  grid->addWidget(CooldownDaysSpinBox, 1, 1);
  grid->addWidget(CooldownTimeEdit, 1, 2);
  // The empty fourth column takes the spare width, so the edits stay next to their labels.
  grid->setColumnStretch(3, 1);
  common->addLayout(grid);
  NormalizationNotificationCheckBox = new QCheckBox(CommonSettingsTabItem);
  common->addWidget(NormalizationNotificationCheckBox);
  // Added without a title; RetranslateUi names the pages by position, so this one has to remain
  // the first.
  TabControl->addTab(CommonSettingsTabItem, QString());
}

// One menu serves both the tick and the untick button; FCheck remembers which of them opened it.
void TNotificationSettingsForm::CreateCheckUncheckMenu() {
  CheckUncheckPopupMenu = new QMenu(this);
  AllMenuItem = CheckUncheckPopupMenu->addAction(QString());
  CheckUncheckPopupMenu->addSeparator();
  AllErrorsMenuItem = CheckUncheckPopupMenu->addAction(QString());
  AllWarningsMenuItem = CheckUncheckPopupMenu->addAction(QString());
  AllThresholdsMenuItem = CheckUncheckPopupMenu->addAction(QString());
}

// The kind's page, when the kind has one.
void TNotificationSettingsForm::CreateSpecialSettingsTab() {
  SpecialSettingsTabItem = new QWidget(TabControl);
  auto* special = new QVBoxLayout(SpecialSettingsTabItem);
  special->setContentsMargins(0, 0, 0, 0);
  // Gives null for a kind without settings of its own, so each later use of the frame is preceded
  // by a check.
  FSpecialSettingsFrame = CreateNotificationSettingsFrame(FNotification.Identifier(), SpecialSettingsTabItem);
  if (FSpecialSettingsFrame) {
    special->addWidget(FSpecialSettingsFrame);
    TabControl->addTab(SpecialSettingsTabItem, QString());
    FSpecialSettingsFrame->OnChange = [this] { ValidateSettings(); };
  } else {
    // The page was created as a child of the tab control but not added as a tab; left visible, it
    // would be drawn over the other page.
    SpecialSettingsTabItem->hide();
  }
}

void TNotificationSettingsForm::ConnectControls() {
  connect(CheckAllSpeedButton, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { PopupMenuButtonClick(CheckAllSpeedButton); }); });
  connect(UncheckAllSpeedButton, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { PopupMenuButtonClick(UncheckAllSpeedButton); }); });
  const std::pair<QAction*, TEventItemGroup> entries[] = {{AllMenuItem, TEventItemGroup::All},
                                                          {AllErrorsMenuItem, TEventItemGroup::Errors},
                                                          {AllWarningsMenuItem, TEventItemGroup::Warnings},
                                                          {AllThresholdsMenuItem, TEventItemGroup::Thresholds}};
  // The group is copied into each handler, since the loop and its array are long gone when a menu
  // entry is chosen.
  for (const auto& [action, group] : entries)
    connect(action, &QAction::triggered, this, [this, group = group] { RunGuarded([&] { CheckUncheck(group); }); });
  // The signal comes for each row altered, by the operator or by code; during bulk filling it is
  // ignored and the filling method validates once at its end.
  connect(EventsListBox, &QListWidget::itemChanged, this, [this] {
    if (!FFilling) ValidateSettings();
  });
  connect(TestButton, &QPushButton::clicked, this, [this] { RunGuarded([this] { TestButtonClick(); }); });
}

TNotificationSettingsForm::~TNotificationSettingsForm() = default;

void TNotificationSettingsForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  setWindowTitle(QString::fromStdString(NotificationSettingsCaption(FNotification)));
  TabControl->setTabText(0, Q(SCommonSettingsTab));
  // Position 1 exists only if the kind supplied a page.
  if (FSpecialSettingsFrame) TabControl->setTabText(1, Q(SSpecialSettingsTab));
  SetAccessibleCaption(EventsLabel, EventsListBox, Q(SEventsLabel));
  SetAccessibleHint(CheckAllSpeedButton, Q(SCheckAllHint));
  SetAccessibleHint(UncheckAllSpeedButton, Q(SUncheckAllHint));
  AllMenuItem->setText(Q(SAllMenuItem));
  AllErrorsMenuItem->setText(Q(SAllErrorsMenuItem));
  AllWarningsMenuItem->setText(Q(SAllWarningsMenuItem));
  AllThresholdsMenuItem->setText(Q(SAllThresholdsMenuItem));
  SetAccessibleText(StrictConditionCheckBox, Q(SStrictCondition));
  StrictConditionCheckBox->setToolTip(Q(SStrictConditionHint));
  SetAccessibleCaption(ToleranceLabel, ToleranceSpinBox, Q(STolerance));
  ToleranceSpinBox->setToolTip(Q(SToleranceHint));
  SetAccessibleCaption(CooldownLabel, CooldownTimeEdit, Q(SCooldown));
  CooldownTimeEdit->setToolTip(Q(SCooldownHint));
  CooldownDaysSpinBox->setSuffix(" " + Q(SCooldownDays));
  // CooldownLabel is tied to the time edit, so the days box needs a name of its own for screen
  // readers.
  CooldownDaysSpinBox->setAccessibleName(Q(SCooldownDaysName));
  CooldownDaysSpinBox->setToolTip(Q(SCooldownHint));
  SetAccessibleText(NormalizationNotificationCheckBox, Q(SNormalization));
  SetControlHint(NormalizationNotificationCheckBox, Q(SNormalizationHint));
  SetAccessibleText(TestButton, Q(SNotificationTestButton));
  // The item texts are the labels of the current language; the ticks stay.
  const auto items = FDevice ? DeviceEventItems(*FDevice) : GroupEventItems();
  // Only texts are replaced, by position, so the ticks survive a language change. The double bound
  // keeps the loop inside both lists should the new one differ in length; surplus rows keep their
  // old text.
  for (int i = 0; i < EventsListBox->count() && i < static_cast<int>(items.size()); ++i)
    EventsListBox->item(i)->setText(QString::fromStdString(items[i].Text));
}

// Rebuilds the list with all rows unticked; the rule's own ticks are applied later by GetSettings.
void TNotificationSettingsForm::FillEvents() {
  FItems = FDevice ? DeviceEventItems(*FDevice) : GroupEventItems();
  FFilling = true;
  EventsListBox->clear();
  for (const auto& item : FItems) {
    // Passing the list to the constructor appends the row and gives the list ownership, which
    // keeps the rows in the order of FItems.
    auto* row = new QListWidgetItem(QString::fromStdString(item.Text), EventsListBox);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    // A list item shows a check box only once it has a check state, so setting it to unchecked is
    // not redundant.
    row->setCheckState(Qt::Unchecked);
  }
  FFilling = false;
}

// Applies the limits that depend on the rule's kind, both to the normalization box and to the
// special page.
void TNotificationSettingsForm::ApplyRestrictions() {
  ApplyControlState(NormalizationNotificationCheckBox, NormalizationNotificationState(FNotification));
  if (FSpecialSettingsFrame) FSpecialSettingsFrame->ApplyRestrictions(FNotification);
}

void TNotificationSettingsForm::GetSettings(const TNotification& aNotification) {
  const TNotificationCommonSettings settings = GetNotificationSettings(FItems, aNotification);
  FFilling = true;
  // Checked is indexed by row, so it must hold a value for each item of FItems.
  for (int i = 0; i < EventsListBox->count(); ++i)
    EventsListBox->item(i)->setCheckState(settings.Checked[i] ? Qt::Checked : Qt::Unchecked);
  FFilling = false;
  StrictConditionCheckBox->setChecked(settings.StrictCondition);
  ToleranceSpinBox->setValue(settings.ToleranceValue);
  // The stored seconds are split into whole days and a time of day: 93784 seconds give 1 day and a
  // remainder of 7384, shown as 02:03:04. The days are limited to the box's maximum while still
  // 64-bit, so a huge value cannot overflow the cast.
  CooldownDaysSpinBox->setValue(
      static_cast<int>(std::min<int64_t>(settings.CooldownSeconds / SecondsPerDay, CooldownDaysSpinBox->maximum())));
  // The remainder is below 86400, so it never wraps past midnight.
  CooldownTimeEdit->setTime(QTime(0, 0).addSecs(static_cast<int>(settings.CooldownSeconds % SecondsPerDay)));
  NormalizationNotificationCheckBox->setChecked(settings.NormalizationNotification);
  if (FSpecialSettingsFrame) FSpecialSettingsFrame->GetSettings(aNotification);
  // The ticks were set silently, so the buttons are brought up to date here.
  ValidateSettings();
}

// Takes a snapshot of the common page only; the special page is read separately by its own frame.
TNotificationCommonSettings TNotificationSettingsForm::Settings() const {
  TNotificationCommonSettings settings;
  for (int i = 0; i < EventsListBox->count(); ++i)
    settings.Checked.push_back(EventsListBox->item(i)->checkState() == Qt::Checked);
  settings.StrictCondition = StrictConditionCheckBox->isChecked();
  settings.ToleranceValue = ToleranceSpinBox->value();
  // The reverse of the split in GetSettings: 1 day and 02:03:04 give 86400 + 7384 = 93784. The
  // days are widened before the multiplication, which would otherwise overflow for long periods.
  settings.CooldownSeconds =
      static_cast<int64_t>(CooldownDaysSpinBox->value()) * SecondsPerDay + QTime(0, 0).secsTo(CooldownTimeEdit->time());
  settings.NormalizationNotification = NormalizationNotificationCheckBox->isChecked();
  return settings;
}

// Does no checking of its own; the disabled OK and test buttons are what keep invalid settings
// from getting here.
void TNotificationSettingsForm::SetSettings(TNotification& aNotification) const {
  SetNotificationSettings(FItems, Settings(), aNotification);
  if (FSpecialSettingsFrame) FSpecialSettingsFrame->SetSettings(aNotification);
}

// Has to be called after a change in the settings and also when a test starts or ends, since the
// test button depends on both.
void TNotificationSettingsForm::ValidateSettings() {
  const TControlState settings = NotificationSettingsState(Settings(), FSpecialSettingsFrame);
  ApplyControlState(OKButton, settings);
  ApplyControlState(TestButton, ClientTestState(settings, FTest.Running()));
}

void TNotificationSettingsForm::PopupMenuButtonClick(QToolButton* aButton) {
  // Stored in a member because popup() returns at once; the choice arrives later in CheckUncheck,
  // which does not know the button.
  FCheck = aButton != UncheckAllSpeedButton;
  CheckUncheckPopupMenu->popup(QCursor::pos());
}

void TNotificationSettingsForm::CheckUncheck(TEventItemGroup aGroup) {
  // Starts from the current ticks, so that items outside the chosen group can keep theirs.
  TNotificationCommonSettings settings = Settings();
  CheckEventItems(FItems, settings.Checked, aGroup, FCheck);
  // Without the guard each altered row would validate the whole form; now this happens once, after
  // the last row.
  FFilling = true;
  for (int i = 0; i < EventsListBox->count(); ++i)
    EventsListBox->item(i)->setCheckState(settings.Checked[i] ? Qt::Checked : Qt::Unchecked);
  FFilling = false;
  ValidateSettings();
}

void TNotificationSettingsForm::TestButtonClick() {
  // The test works on a fresh rule of the same kind and owner, so the edited one stays untouched
  // even if the dialog is cancelled afterwards. If the new object is not a notification, the click
  // does nothing.
  auto rule = std::dynamic_pointer_cast<TNotification>(FNotification.NewInstance(FNotification.Owner()));
  if (!rule) return;
  SetSettings(*rule);
  // The test takes over the rule. Its callback validates again so that the test button follows the
  // change in FTest.Running().
  FTest.Start(std::move(rule), [this] { ValidateSettings(); });
  // Updates the button right after the start, without waiting for the callback.
  ValidateSettings();
}

// Edits live in the controls until OK, so Cancel leaves the rule as it was. A true result means
// that the settings were written, whether or not they differ.
bool ShowNotificationSettingsForm(TDevice* aDevice, TNotification& aNotification) {
  TNotificationSettingsForm form(aDevice, aNotification, QApplication::activeWindow());
  if (form.exec() != QDialog::Accepted) return false;
  form.SetSettings(aNotification);
  return true;
}

void RegisterNotificationSettingsFormTexts() {
  // The day suffix and the spoken name of the days box are separate strings, because the
  // abbreviation alone would be unclear when read aloud.
  AddEnglishResourceStrings(
      {{&SCommonSettingsTab, "Common settings"},
       {&SSpecialSettingsTab, "Special settings"},
       {&SEventsLabel, "Events"},
       {&SCheckAllHint, "Check all"},
       {&SUncheckAllHint, "Uncheck all"},
       {&SAllMenuItem, "All elements"},
       {&SAllErrorsMenuItem, "All errors"},
       {&SAllWarningsMenuItem, "All warnings"},
       {&SAllThresholdsMenuItem, "All threshold violations"},
       {&SStrictCondition, "\"AND\" condition"},
       {&SStrictConditionHint, "The necessity of the occurrence of all the flagged events at the same time"},
       {&STolerance, "Tolerance"},
       {&SToleranceHint, "The number of consecutive events before the alert is triggered"},
       {&SCooldown, "Notify not often than once in"},
       {&SCooldownHint, "Minimum time between notifications"},
       {&SCooldownDays, "d."},
       {&SCooldownDaysName, "Days"},
       {&SNormalization, "Notify about normalization"},
       {&SNormalizationHint,
        "The program will notify the user about the normalization of the situation (return of parameter values to "
        "pre-threshold values and elimination of errors/warnings)"},
       {&SNotificationTestButton, "Test notification"}});
}

}  // namespace km
