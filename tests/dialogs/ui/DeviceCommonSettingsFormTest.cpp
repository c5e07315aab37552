/*
 * Opens the common settings dialog for one device or a group and checks what it shows, when OK is
 * enabled and what reaches the devices. Each test first arms a WhenShown handler, then calls a
 * Show function that returns only once the handler has closed the dialog, so the handler plays the
 * user and the device checks follow the call. Devices sit in the global list, where the dialog
 * looks for taken numbers, and questions go to the fixture's answering dialogs. The last test
 * builds the form directly and only draws it.
 */
#include "dialogs/ui/DeviceCommonSettingsFormUnit.h"

#include "comm/CommunicationTerminalKavexUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "tests/dialogs/AnsweringDialogs.h"

#include "DialogTestSupport.h"
#include "ShellTestSupport.h"
#include "tests/support/MeasurementDevice.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>

#include <gtest/gtest.h>

namespace km {
namespace {

// Milliseconds, the unit in which a device keeps its poll and write periods.
constexpr int64_t kHour = 3600 * 1000;

using test::TAnsweringDialogs;

class DeviceCommonSettingsForm : public ::testing::Test {
 protected:
  DeviceCommonSettingsForm() { SetUserDialogs(FDialogs); }
  ~DeviceCommonSettingsForm() override {
    // The device list is global: a device left here would make its number count as taken in the
    // next test.
    Devices().Clear();
    SetUserDialogs(nullptr);
  }
  // Every device gets the same name and periods and differs only in its number. 2500 ms is not a
  // whole number of seconds and 26 hours is more than a day, so both conversions of the period
  // editors are exercised.
  std::shared_ptr<TDevice> AddDevice(const std::string& aTechNumber) {
    auto device = MakeDeviceRef(std::make_unique<test::TTestDevice>());
    device->SetName("Котёл");
    device->SetTechNumber(aTechNumber);
    device->SetPollPeriod(2500);
    device->SetWriteStatistic(true);
    device->SetWriteStatisticPattern(TDevice::TWriteStatisticPattern::wspEveryX);
    device->SetWriteStatisticPeriod(26 * kHour);
    Devices().Add(device);
    return device;
  }
  std::shared_ptr<TAnsweringDialogs> FDialogs = std::make_shared<TAnsweringDialogs>();
};

TEST_F(DeviceCommonSettingsForm, OpensRoundedAndKeepsPeriodsOfADayAndMore) {
  auto device = AddDevice("12345678");
  bool shown = false;
  test::WhenShown<TDeviceCommonSettingsForm>([&](TDeviceCommonSettingsForm& aForm) {
    shown = true;
    TDeviceCommonSettingsFrame& frame = *aForm.DeviceCommonSettingsFrame;
    EXPECT_EQ(aForm.windowTitle().toStdString(), "Общие настройки прибора \"Котёл\"");
    // The editor shows whole seconds, so 2500 ms is cut to 2 s.
    EXPECT_EQ(frame.PollPeriodTimeEdit->TimeEdit->time(), QTime(0, 0, 2));
    EXPECT_EQ(frame.PollPeriodTimeEdit->DaysSpinBox->value(), 0);
    // 26 hours are split into 1 day in the spin box and 02:00 in the time edit.
    EXPECT_EQ(frame.WritePeriodTimeEdit->DaysSpinBox->value(), 1);
    EXPECT_EQ(frame.WritePeriodTimeEdit->TimeEdit->time(), QTime(2, 0, 0));
    EXPECT_TRUE(frame.WriteEveryXRadioButton->isChecked());
    EXPECT_TRUE(frame.WritePeriodTimeEdit->isEnabled());
    EXPECT_FALSE(frame.WriteScheduleButton->isEnabled());
    EXPECT_TRUE(frame.TechNumberWarningLabel->isHidden());
    EXPECT_TRUE(aForm.OKButton->isEnabled());
    aForm.OKButton->click();
  });
  EXPECT_TRUE(ShowDeviceCommonSettingsForm(*device, true));
  EXPECT_TRUE(shown);
  // OK writes what the screen shows, so even an untouched dialog turns 2500 ms into 2000, while
  // the 26 hours come back exactly from 1 day and 2 hours.
  EXPECT_EQ(device->PollPeriod(), 2000);
  EXPECT_EQ(device->WriteStatisticPeriod(), 26 * kHour);
}

TEST_F(DeviceCommonSettingsForm, TakenNumbersWarnAndBlockOK) {
  auto device = AddDevice("12345678");
  AddDevice("87654321");
  // Not exempt: the device's own number counts as taken.
  test::WhenShown<TDeviceCommonSettingsForm>([&](TDeviceCommonSettingsForm& aForm) {
    TDeviceCommonSettingsFrame& frame = *aForm.DeviceCommonSettingsFrame;
    EXPECT_FALSE(frame.TechNumberWarningLabel->isHidden());
    EXPECT_FALSE(aForm.OKButton->isEnabled());
    // Seven digits match no other device, so the warning goes, yet OK stays disabled: a free
    // number must also be a complete one.
    frame.TechNumberEdit->setText("1234567");
    EXPECT_TRUE(frame.TechNumberWarningLabel->isHidden());
    EXPECT_FALSE(aForm.OKButton->isEnabled());
    frame.TechNumberEdit->setText("12345670");
    EXPECT_TRUE(aForm.OKButton->isEnabled());
    aForm.CancelButton->click();
  });
  EXPECT_FALSE(ShowDeviceCommonSettingsForm(*device, false));
  EXPECT_EQ(device->TechNumber(), "12345678");

  // With true passed, the device's own number is exempt and opens without a warning; the second
  // device's number still blocks OK.
  test::WhenShown<TDeviceCommonSettingsForm>([&](TDeviceCommonSettingsForm& aForm) {
    TDeviceCommonSettingsFrame& frame = *aForm.DeviceCommonSettingsFrame;
    EXPECT_TRUE(frame.TechNumberWarningLabel->isHidden());
    frame.TechNumberEdit->setText("87654321");
    EXPECT_FALSE(frame.TechNumberWarningLabel->isHidden());
    EXPECT_FALSE(aForm.OKButton->isEnabled());
    frame.TechNumberEdit->setText("11112222");
    aForm.OKButton->click();
  });
  EXPECT_TRUE(ShowDeviceCommonSettingsForm(*device, true));
  EXPECT_EQ(device->TechNumber(), "11112222");
}

TEST_F(DeviceCommonSettingsForm, USBNumberDifferenceAnsweredNoKeepsTheDialogOpen) {
  auto device = AddDevice("12345678");
  auto terminal = std::make_shared<TCommunicationTerminalKavexUSB>();
  // The terminal starts with the same number as the device, so only the edit below makes the two
  // differ.
  terminal->SetTechNumber("12345678");
  device->SetCommunicationTerminal(terminal);
  test::WhenShown<TDeviceCommonSettingsForm>([&](TDeviceCommonSettingsForm& aForm) {
    aForm.DeviceCommonSettingsFrame->TechNumberEdit->setText("12345679");
    aForm.OKButton->click();
    // The question is answered inside click(), so the No has already taken effect here and the
    // dialog must still be visible.
    EXPECT_EQ(FDialogs->Questions.size(), 1u);
    EXPECT_TRUE(aForm.isVisible());
    // The second press asks again instead of remembering the No, which makes two questions in all.
    FDialogs->Yes = true;
    aForm.OKButton->click();
  });
  EXPECT_TRUE(ShowDeviceCommonSettingsForm(*device, true));
  EXPECT_EQ(FDialogs->Questions.size(), 2u);
  EXPECT_EQ(device->TechNumber(), "12345679");
}

TEST_F(DeviceCommonSettingsForm, GroupHidesNameAndNumber) {
  auto first = AddDevice("11111111");
  auto second = AddDevice("22222222");
  test::WhenShown<TDeviceCommonSettingsForm>([&](TDeviceCommonSettingsForm& aForm) {
    TDeviceCommonSettingsFrame& frame = *aForm.DeviceCommonSettingsFrame;
    EXPECT_EQ(aForm.windowTitle().toStdString(), "Общие настройки группы приборов");
    EXPECT_TRUE(frame.NameEdit->isHidden());
    EXPECT_TRUE(frame.TechNumberEdit->isHidden());
    EXPECT_TRUE(aForm.OKButton->isEnabled());
    frame.AutostartCheckBox->setChecked(true);
    aForm.OKButton->click();
  });
  EXPECT_TRUE(ShowDevicesCommonSettingsForm({first, second}));
  for (const auto& device : {first, second}) {
    EXPECT_TRUE(device->Autostart());
    // The group form does not start from the devices' own 2500 ms: OK writes its 10000 ms to both,
    // while the hidden name is left alone.
    EXPECT_EQ(device->PollPeriod(), 10000);
    EXPECT_EQ(device->Name(), "Котёл");
  }
}

TEST_F(DeviceCommonSettingsForm, PicturesInBothLanguagesWithEveryControlNamed) {
  auto device = AddDevice("12345678");
  test::SavePicturesInBothLanguages("DeviceCommonSettingsForm", [&](const std::string& aName) {
    TDeviceCommonSettingsForm form;
    form.DeviceCommonSettingsFrame->ApplyRestrictions(*device);
    form.DeviceCommonSettingsFrame->GetSettings(*device);
    form.DeviceCommonSettingsFrame->Model().SetExcludedTechNumber("");
    form.DeviceCommonSettingsFrame->UpdateState();
    EXPECT_EQ(test::UnnamedControls(form), std::vector<std::string>{});
    test::SavePicture(form, aName);
  });
}

}  // namespace
}  // namespace km
