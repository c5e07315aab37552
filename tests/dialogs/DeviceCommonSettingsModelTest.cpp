/*
 * Checks the rules behind a device's common settings: how periods are rounded and tied together,
 * when a technological number is accepted, which controls are enabled and why, and what is written
 * back to one device or to a group. Most tests run a model through the same path: restrictions are
 * applied, settings are loaded or assigned, and the result is read from the model or saved to the
 * device. The fixture shares the global device list and the global user dialogs with the code
 * under test, so it installs them before a test and resets both afterwards. Devices placed in that
 * list are what the duplicate check compares against.
 */
#include "dialogs/DeviceCommonSettingsModelUnit.h"

#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalXMVInternalUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "tests/dialogs/AnsweringDialogs.h"
#include "tests/support/MeasurementDevice.h"

#include <gtest/gtest.h>

namespace km {
namespace {

using TPattern = TDevice::TWriteStatisticPattern;
// Returns milliseconds, the unit of the periods in these tests: Hms(0, 1, 0) is 60000.
constexpr int64_t Hms(int64_t aHours, int64_t aMinutes, int64_t aSeconds) {
  return ((aHours * 60 + aMinutes) * 60 + aSeconds) * 1000;
}

// A class polled at least every 5 s over USB and never faster than 1 s otherwise.
class TSlowOverUSBDevice : public test::TTestDevice {
 public:
  // The terminal class is recognised by the address of its class object, so a null class takes the
  // 1000 ms branch.
  int32_t MinimalPollPeriod(const TCommunicationTerminalClass* aClass) const override {
    return aClass == &TCommunicationTerminalKavexUSB::StaticClass() ? 5000 : 1000;
  }
};
// A class that is neither polled nor writes statistics.
class TPassiveDevice : public test::TTestDevice {
 public:
  bool Pollable() const override { return false; }
  bool Statisticable() const override { return false; }
};

using test::TAnsweringDialogs;

class DeviceCommonSettings : public ::testing::Test {
 protected:
  // FDialogs is declared last but is still initialised before this body runs, so a live object is
  // installed.
  DeviceCommonSettings() { SetUserDialogs(FDialogs); }
  ~DeviceCommonSettings() override {
    // The device list outlives the fixture. Without clearing it, a number registered by one test
    // would count as taken in the next.
    Devices().Clear();
    SetUserDialogs(nullptr);
  }
  // Names the device "D" plus its number, which the group test relies on to see that names are
  // left alone. With aInList false the device stays out of the global list, so its number is not
  // registered there.
  template <class T = test::TTestDevice>
  std::shared_ptr<TDevice> AddDevice(const std::string& aTechNumber, bool aInList = true) {
    auto device = MakeDeviceRef(std::make_unique<T>());
    device->SetName("D" + aTechNumber);
    device->SetTechNumber(aTechNumber);
    if (aInList) Devices().Add(device);
    return device;
  }
  std::shared_ptr<TAnsweringDialogs> FDialogs = std::make_shared<TAnsweringDialogs>();
};

TEST(DevicePeriods, RoundMinimumAndMultipleRules) {
  // Other plays two parts: the class minimum for the raised value and the poll period for the
  // write multiple. Seconds are rounded half to even, so 2500 gives 2000 and 3500 gives 4000. A
  // multiple comes from the rounded quotient: 20 s / 7 s is about 2.86, which becomes 3 and gives
  // 21 s. A quotient below a half would give zero, and none of these rows has one; 3 s / 5 s is
  // 0.6 and gives 5 s.
  struct TCase {
    int64_t Value, Other;
    int64_t Rounded, Raised, Multiple;
  } cases[] = {
      // value, poll period or class minimum (0 none) → rounded, raised to the minimum, write multiple
      {2500, 0, 2000, 2500, 2500},
      {3500, 0, 4000, 3500, 3500},
      {Hms(0, 0, 3), 5000, Hms(0, 0, 3), Hms(0, 0, 5), Hms(0, 0, 5)},
      {Hms(0, 0, 20), Hms(0, 0, 7), Hms(0, 0, 20), Hms(0, 0, 20), Hms(0, 0, 21)},
      {Hms(0, 0, 5), Hms(0, 0, 7), Hms(0, 0, 5), Hms(0, 0, 7), Hms(0, 0, 7)},
      // 3 / 2 = 1.5 and 5 / 2 = 2.5 both round to the even multiple 2
      {Hms(0, 0, 3), 2000, Hms(0, 0, 3), Hms(0, 0, 3), Hms(0, 0, 4)},
      {Hms(0, 0, 5), 2000, Hms(0, 0, 5), Hms(0, 0, 5), Hms(0, 0, 4)},
      // a day and more stays what it is
      {Hms(26, 0, 0), Hms(13, 0, 0), Hms(26, 0, 0), Hms(26, 0, 0), Hms(26, 0, 0)},
      {Hms(20, 0, 0), Hms(13, 0, 0), Hms(20, 0, 0), Hms(20, 0, 0), Hms(26, 0, 0)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Value) + " / " + std::to_string(c.Other));
    EXPECT_EQ(RoundPeriodToSeconds(c.Value), c.Rounded);
    // A minimum of 0 raises nothing, and as a poll period in the next check 0 leaves the value as
    // it is instead of dividing by it.
    EXPECT_EQ(ApplyMinimalPollPeriod(c.Value, static_cast<int32_t>(c.Other)), c.Raised);
    EXPECT_EQ(ApplyWriteMultiple(c.Value, c.Other), c.Multiple);
  }
}

TEST_F(DeviceCommonSettings, PeriodsOpenRoundedAndSaveWhatTheEditorsHold) {
  auto device = AddDevice("12345678");
  device->SetPollPeriod(2500);
  // The extra 400 ms must be dropped on loading while the 26 hours survive, so a period longer
  // than a day is not wrapped.
  device->SetWriteStatisticPeriod(Hms(26, 0, 0) + 400);
  TDeviceCommonSettingsModel model;
  model.ApplyRestrictions(*device);
  model.GetSettings(*device);
  EXPECT_EQ(model.Settings.PollPeriod, 2000);
  EXPECT_EQ(model.Settings.WriteStatisticPeriod, Hms(26, 0, 0));
  // Nothing is edited in between, yet the device changes: saving writes the rounded values and not
  // the ones it had before.
  model.SetSettings(*device);
  EXPECT_EQ(device->PollPeriod(), 2000);
  EXPECT_EQ(device->WriteStatisticPeriod(), Hms(26, 0, 0));
}

TEST_F(DeviceCommonSettings, EditorsKeepTheClassMinimumAndTheWriteMultiple) {
  TSlowOverUSBDevice classInstance;
  TDeviceCommonSettingsModel model;
  // The terminal class is passed explicitly because the instance has no terminal of its own here.
  // It selects the 5000 ms minimum; another class would give 1000.
  model.ApplyRestrictions(classInstance, &TCommunicationTerminalKavexUSB::StaticClass());
  EXPECT_EQ(model.MinimalPollPeriod(), 5000);
  model.SetPollPeriod(Hms(0, 0, 3));
  EXPECT_EQ(model.Settings.PollPeriod, Hms(0, 0, 5));
  // 7 s is above the 5 s minimum and is kept, and it becomes the base for the write period: 20 s
  // turns into 3 × 7 = 21 s, and 5 s into 1 × 7 = 7 s.
  model.SetPollPeriod(Hms(0, 0, 7));
  model.SetWritePeriod(Hms(0, 0, 20));
  EXPECT_EQ(model.Settings.WriteStatisticPeriod, Hms(0, 0, 21));
  model.SetWritePeriod(Hms(0, 0, 5));
  EXPECT_EQ(model.Settings.WriteStatisticPeriod, Hms(0, 0, 7));
  // A longer poll period pulls the write period along.
  model.SetPollPeriod(Hms(0, 0, 9));
  // The write period was 7 s; 7 / 9 is about 0.78, which rounds to one multiple of the new poll
  // period, 9 s.
  EXPECT_EQ(model.Settings.WriteStatisticPeriod, Hms(0, 0, 9));

  // Not polled: the poll period is 0 and the write period is kept without a division.
  TPassiveDevice passive;
  TDeviceCommonSettingsModel passiveModel;
  // Assigned directly to the settings, past the setter, so that the restrictions are applied to a
  // model that already holds a write period.
  passiveModel.Settings.WriteStatisticPeriod = Hms(0, 0, 13);
  passiveModel.ApplyRestrictions(passive, nullptr);
  EXPECT_FALSE(passiveModel.PollVisible());
  EXPECT_FALSE(passiveModel.WriteVisible());
  EXPECT_EQ(passiveModel.MinimalPollPeriod(), 0);
  passiveModel.SetWritePeriod(Hms(0, 0, 13));
  EXPECT_EQ(passiveModel.Settings.WriteStatisticPeriod, Hms(0, 0, 13));
}

TEST_F(DeviceCommonSettings, TechNumberMustBeEightDigitsAndFree) {
  auto own = AddDevice("11111111");
  AddDevice("22222222");
  const std::string taken = "Введите технологический номер, которого нет у других приборов";
  const std::string short_ = "Введите восьмизначный технологический номер";
  struct TCase {
    bool Exempt;
    std::string Number;
    // Warning marks a number that is taken, Valid tells whether OK is allowed. A seven-digit
    // number is invalid without a warning, so the two are checked separately.
    bool Warning, Valid;
    std::string Reason;  // what OK's hint says while it is disabled
  } cases[] = {
      {true, "11111111", false, true, ""},      // own number, exempt
      {false, "11111111", true, false, taken},  // own number of a device not yet in the system
      {true, "22222222", true, false, taken},   // another device's number
      {true, "33333333", false, true, ""},     {true, "3333333", false, false, short_},  // seven digits
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Number + (c.Exempt ? " exempt" : ""));
    TDeviceCommonSettingsModel model;
    model.ApplyRestrictions(*own);
    model.GetSettings(*own);
    // Loading the device leaves its own number excluded from the duplicate check. Clearing the
    // exclusion makes that number collide with the device's own entry in the list.
    if (!c.Exempt) model.SetExcludedTechNumber("");
    model.Settings.TechNumber = c.Number;
    EXPECT_EQ(model.TechNumberWarning(), c.Warning);
    EXPECT_EQ(model.ValidateSettings(), c.Valid);
    EXPECT_EQ(model.SettingsState(), (TControlState{c.Valid, c.Reason}));
  }
  // A group has no single number to edit, so even a number taken by another device neither warns
  // nor blocks OK.
  TDeviceCommonSettingsModel group;
  group.ApplyGroupRestrictions();
  group.Settings.TechNumber = "22222222";
  EXPECT_FALSE(group.TechNumberWarning());
  EXPECT_TRUE(group.ValidateSettings());
}

TEST_F(DeviceCommonSettings, PushedDataWithoutKeepOnlyLastBarsPeriodicAndScheduledWrites) {
  for (bool keepOnlyLast : {false, true}) {
    SCOPED_TRACE(keepOnlyLast);
    // The flag prints as 0 or 1, which completes an eight-digit number: 44444440 or 44444441.
    auto device = AddDevice("4444444" + std::to_string(keepOnlyLast), false);
    auto terminal = std::make_shared<TCommunicationTerminalXMVInternal>();
    terminal->SetKeepOnlyLastData(keepOnlyLast);
    device->SetCommunicationTerminal(terminal);
    TDeviceCommonSettingsModel model;
    model.ApplyRestrictions(*device);
    model.Settings.WriteStatistic = true;
    model.Settings.WriteStatisticPattern = TPattern::wspEveryX;
    // Each disabled control's hint names what enables it.
    const std::string keep =
        keepOnlyLast ? "" : "Отметьте \"Обрабатывать только последние данные прибора\" в настройках интерфейса связи";
    // An empty reason means enabled, so a control is described here by its hint alone.
    auto state = [](const std::string& aReason) { return TControlState{aReason.empty(), aReason}; };
    TDeviceCommonSettingsEnabled enabled = model.ControlsEnabled();
    EXPECT_EQ(enabled.WriteEvery1, state(""));
    EXPECT_EQ(enabled.WriteEveryX, state(keep));
    EXPECT_EQ(enabled.WritePeriod, state(keep));
    EXPECT_EQ(enabled.WriteBySchedule, state(keep));
    EXPECT_EQ(enabled.WriteScheduleButton, state("Выберите \"По расписанию\""));
    model.Settings.WriteStatisticPattern = TPattern::wspBySchedule;
    // Two reasons can disable the period at once. The terminal's reason wins, and the advice to
    // choose the other pattern appears only when the terminal allows periodic writes.
    EXPECT_EQ(model.ControlsEnabled().WritePeriod, state(keep.empty() ? "Выберите \"С периодом\"" : keep));
    EXPECT_EQ(model.ControlsEnabled().WriteScheduleButton, state(""));
    // With writing switched off, its own hint replaces the pattern and terminal reasons on all
    // five controls.
    model.Settings.WriteStatistic = false;
    enabled = model.ControlsEnabled();
    const std::string tick = "Отметьте \"Записывать результат опроса в базу данных\"";
    for (const TControlState& control : {enabled.WriteEvery1, enabled.WriteEveryX, enabled.WritePeriod,
                                         enabled.WriteBySchedule, enabled.WriteScheduleButton})
      EXPECT_EQ(control, state(tick));
  }
  // The language manager is shared by the whole program, so Russian is set again below; other
  // tests compare Russian texts.
  TLanguageManager::GetInstance().SetLanguage(TLanguageManager::TLanguage::English);
  TDeviceCommonSettingsModel model;
  model.Settings.WriteStatistic = false;
  EXPECT_EQ(model.ControlsEnabled().WriteEveryX.Reason, "Tick \"Write poll data in database\"");
  TLanguageManager::GetInstance().SetLanguage(TLanguageManager::TLanguage::Russian);
}

TEST_F(DeviceCommonSettings, USBNumberDifferingFromTheTerminalAsks) {
  auto device = AddDevice("55555555");
  auto terminal = std::make_shared<TCommunicationTerminalKavexUSB>();
  terminal->SetTechNumber("55555555");
  device->SetCommunicationTerminal(terminal);
  // Equal numbers must pass without a question. The dialogs decline until Yes is set, so the
  // differing number is refused first and accepted later.
  EXPECT_TRUE(ConfirmDeviceCommonSettings(*device, "55555555"));
  EXPECT_TRUE(FDialogs->Questions.empty());
  EXPECT_FALSE(ConfirmDeviceCommonSettings(*device, "55555556"));
  ASSERT_EQ(FDialogs->Questions.size(), 1u);
  EXPECT_EQ(FDialogs->Questions[0], LoadResString(STechNumberDiffersFromTerminalQuestion));
  FDialogs->Yes = true;
  EXPECT_TRUE(ConfirmDeviceCommonSettings(*device, "55555556"));
  // Without a USB terminal nothing is asked.
  auto plain = AddDevice("66666666");
  EXPECT_TRUE(ConfirmDeviceCommonSettings(*plain, "66666667"));
  // Both questions come from the two attempts with the USB terminal; the plain device added none.
  EXPECT_EQ(FDialogs->Questions.size(), 2u);
}

TEST_F(DeviceCommonSettings, GroupWritesEachClassOnlyWhatItUsesWithOwnScheduleCopies) {
  auto polled = AddDevice("77777771");
  auto passive = AddDevice<TPassiveDevice>("77777772");
  auto other = AddDevice("77777773");
  // Values that differ from the model's show that the class which does not poll or write
  // statistics keeps its own.
  passive->SetPollPeriod(1234);
  passive->SetWriteStatisticPeriod(4321);
  TDeviceCommonSettingsModel model;
  model.ApplyGroupRestrictions();
  model.Settings.PollPeriod = Hms(0, 1, 0);
  model.Settings.Autostart = true;
  model.Settings.WriteStatisticPattern = TPattern::wspBySchedule;
  model.Settings.WriteStatisticPeriod = Hms(0, 2, 0);
  model.Schedules().push_back(std::make_unique<TSchedule>());
  model.SetSettings({polled, passive, other});
  for (const auto& device : {polled, other}) {
    EXPECT_EQ(device->PollPeriod(), Hms(0, 1, 0));
    EXPECT_TRUE(device->Autostart());
    EXPECT_EQ(device->WriteStatisticPattern(), TPattern::wspBySchedule);
    EXPECT_EQ(device->WriteStatisticPeriod(), Hms(0, 2, 0));
    ASSERT_EQ(device->WriteStatisticSchedule().size(), 1u);
    // Schedules are held by unique pointers, so each device needs a separate copy: different from
    // the model's and, as checked below, from the other device's.
    EXPECT_NE(device->WriteStatisticSchedule()[0].get(), model.Schedules()[0].get());
    EXPECT_EQ(device->Name(), "D" + device->TechNumber());
  }
  EXPECT_NE(polled->WriteStatisticSchedule()[0].get(), other->WriteStatisticSchedule()[0].get());
  EXPECT_EQ(passive->PollPeriod(), 1234);
  EXPECT_FALSE(passive->Autostart());
  EXPECT_EQ(passive->WriteStatisticPeriod(), 4321);
  EXPECT_TRUE(passive->WriteStatisticSchedule().empty());
}

TEST_F(DeviceCommonSettings, SingleDeviceTakesTheModelsSchedulesSorted) {
  auto device = AddDevice("88888888");
  device->WriteStatisticSchedule().push_back(std::make_unique<TSchedule>());
  TDeviceCommonSettingsModel model;
  model.GetSettings(*device);
  ASSERT_EQ(model.Schedules().size(), 1u);
  // Loading copies the schedule, so edits in the model do not touch the device before saving.
  EXPECT_NE(model.Schedules()[0].get(), device->WriteStatisticSchedule()[0].get());
  model.Schedules().push_back(std::make_unique<TSchedule>());
  model.Settings.Name = "Котёл";
  model.SetSettings(*device);
  EXPECT_EQ(device->Name(), "Котёл");
  EXPECT_EQ(device->WriteStatisticSchedule().size(), 2u);
  // Saving to a single device moves the schedules out, unlike the group save, which leaves the
  // model's own in place. The model has none left to save a second time.
  EXPECT_TRUE(model.Schedules().empty());
}

}  // namespace
}  // namespace km
