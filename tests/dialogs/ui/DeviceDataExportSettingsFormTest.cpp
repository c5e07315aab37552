/*
 * Checks the data export dialog for one device and for a group, where a device that is itself read
 * through the exporter's broker may not export. The fixture installs a global exporter on a test
 * broker, and MakeDevice builds devices with or without an MQTT terminal whose host decides
 * whether export is allowed. Handlers armed with WhenShown operate the dialog while the Show call
 * waits, and the devices are compared after it returns.
 */
#include "dialogs/ui/DeviceDataExportSettingsFormUnit.h"

#include "comm/CommunicationTerminalXMVMQTTUnit.h"
#include "model/MQTTDataExportUnit.h"

#include "DialogTestSupport.h"
#include "ShellTestSupport.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/BrokerExporter.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace km {
namespace {

class DeviceDataExportSettingsForm : public ::testing::Test {
 protected:
  // The exporter must be in place before a dialog opens, since the terminal's host is compared
  // with its broker; it is global, so the destructor takes it away again.
  DeviceDataExportSettingsForm() { SetGlobalMQTTExporter(std::make_shared<test::TBrokerExporter>()); }
  ~DeviceDataExportSettingsForm() override { SetGlobalMQTTExporter(nullptr); }
  // A device exporting with QoS 1; over MQTT from aHost when given.
  static TDeviceRef MakeDevice(const std::string& aHost = {}) {
    auto device = MakeDeviceRef(std::make_unique<test::TTestDevice>());
    device->SetDataExportMQTT(true);
    device->SetDataExportMQTTQoS(1);
    if (!aHost.empty()) {
      auto terminal = std::make_shared<TCommunicationTerminalXMVMQTT>();
      terminal->SetHost(aHost);
      terminal->SetPort(1883);
      device->SetCommunicationTerminal(terminal);
    }
    return device;
  }
};

TEST_F(DeviceDataExportSettingsForm, DeviceReadFromTheExportersBrokerCannotExport) {
  struct TCase {
    std::string Host;
    bool Allowed;
  } cases[] = {{"", true}, {"other.local", true}, {"broker.local", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Host);
    TDeviceRef device = MakeDevice(c.Host);
    test::WhenShown<TDeviceDataExportSettingsForm>([&](TDeviceDataExportSettingsForm& aForm) {
      EXPECT_EQ(aForm.windowTitle().toStdString(), "Настройки экспорта данных");
      // MakeDevice turned export on for every case, so for broker.local the unchecked box comes
      // from the restriction and not from the device.
      EXPECT_EQ(aForm.MQTTCheckBox->isChecked(), c.Allowed);
      EXPECT_EQ(aForm.MQTTCheckBox->isEnabled(), c.Allowed);
      EXPECT_EQ(aForm.MQTTDataExportNotAllowedHintLabel->isHidden(), c.Allowed);
      EXPECT_EQ(aForm.MQTTQoSSpinBox->isEnabled(), c.Allowed);
      EXPECT_EQ(aForm.MQTTQoSSpinBox->value(), 1);
      if (c.Allowed) {
        aForm.MQTTCheckBox->setChecked(false);
        EXPECT_FALSE(aForm.MQTTQoSSpinBox->isEnabled());
        aForm.MQTTQoSSpinBox->setValue(2);
      }
      aForm.OKButton->click();
    });
    EXPECT_TRUE(ShowDeviceDataExportSettingsForm(*device));
    // Export ends up off in every case, but for two reasons: the handler unchecked the box where
    // it was allowed, and OK stored the forced unchecked state where it was not. The QoS of the
    // blocked device stays 1, as its spin box was disabled.
    EXPECT_FALSE(device->DataExportMQTT());
    EXPECT_EQ(device->DataExportMQTTQoS(), c.Allowed ? 2 : 1);
  }
}

TEST_F(DeviceDataExportSettingsForm, GroupKeepsTheBoxUsableAndChangesOnlyDevicesThatMayExport) {
  // One device of each sort: the blocked one has export on with QoS 1, the free one has it off
  // with QoS 0, so a write to either would show.
  TDeviceRef blocked = MakeDevice("broker.local");
  TDeviceRef free = MakeDevice();
  free->SetDataExportMQTT(false);
  free->SetDataExportMQTTQoS(0);
  test::WhenShown<TDeviceDataExportSettingsForm>([&](TDeviceDataExportSettingsForm& aForm) {
    EXPECT_FALSE(aForm.MQTTDataExportNotAllowedHintLabel->isHidden());
    // For a single blocked device the box is disabled; in a group it stays usable as long as some
    // device may export, and the hint is shown beside it.
    EXPECT_TRUE(aForm.MQTTCheckBox->isEnabled());
    EXPECT_FALSE(aForm.MQTTCheckBox->isChecked());
    EXPECT_EQ(aForm.MQTTQoSSpinBox->maximum(), 2);
    aForm.MQTTCheckBox->setChecked(true);
    aForm.MQTTQoSSpinBox->setValue(2);
    aForm.OKButton->click();
  });
  EXPECT_TRUE(ShowDevicesDataExportSettingsForm({blocked, free}));
  EXPECT_TRUE(free->DataExportMQTT());
  EXPECT_EQ(free->DataExportMQTTQoS(), 2);
  // The blocked device keeps its own earlier values: the QoS of 1 instead of the chosen 2 proves
  // that OK passed it over.
  EXPECT_TRUE(blocked->DataExportMQTT());
  EXPECT_EQ(blocked->DataExportMQTTQoS(), 1);

  test::WhenShown<TDeviceDataExportSettingsForm>([](TDeviceDataExportSettingsForm& aForm) {
    aForm.MQTTCheckBox->setChecked(false);
    aForm.CancelButton->click();
  });
  EXPECT_FALSE(ShowDevicesDataExportSettingsForm({free}));
  EXPECT_TRUE(free->DataExportMQTT());
}

TEST_F(DeviceDataExportSettingsForm, PicturesInBothLanguagesWithEveryControlNamed) {
  // A blocked device is drawn so that the picture includes the hint, which is hidden when export
  // is allowed.
  TDeviceRef blocked = MakeDevice("broker.local");
  test::SavePicturesInBothLanguages("DeviceDataExportSettingsForm", [&](const std::string& aName) {
    TDeviceDataExportSettingsForm form;
    form.GetSettings(GetDeviceDataExportSettings(*blocked));
    EXPECT_EQ(test::UnnamedControls(form), std::vector<std::string>{});
    test::SavePicture(form, aName);
  });
}

}  // namespace
}  // namespace km
