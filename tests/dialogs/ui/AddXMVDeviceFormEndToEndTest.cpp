// End to end: the add-remote-devices dialog lists the windows and devices of a running
// XMVService over TCP JSON and adds them to a window of this instance.
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalXMVEthernetUnit.h"
#include "comm/DeviceXMVRemoteUnit.h"
#include "dialogs/ui/AddXMVDeviceFormUnit.h"
#include "dialogs/ui/CommunicationTerminalSettingsFrameUnit.h"
#include "dialogs/ui/CommunicationTerminalXMVEthernetSettingsFrameUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesTreeFrameUnit.h"

#include "DialogTestSupport.h"
#include "ShellTestSupport.h"
#include "tests/comm/MQTTTestSupport.h"
#include "tests/dialogs/TerminalFramesTestSupport.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/PortLock.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace km {
namespace {

TEST(AddXMVDeviceFormEndToEnd, ListsTheServicesWindowsAndAddAllSkipsNumbersOfTheSystem) {
  test::TPortLock port(TCommunicationTerminalXMVEthernet::DefaultPort);
  ASSERT_TRUE(port.Held());
  test::TConfigurationScope configuration;
  for (const auto& [name, number] : {std::pair<std::string, std::string>{"Склад", "00000001"}, {"Цех", "00000002"}}) {
    auto device = test::MakeKavexDevice(name, std::make_shared<TCommunicationTerminalKavexUDP>(), {});
    device->SetTechNumber(number);
    SaveDevice(*device);
  }
  configuration.Write("tcpserver.ini", "[TCPServer]\nActive=1\nFullAccess=1\n");
  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  ASSERT_TRUE(test::WaitUntil([] { return test::PortAccepts(TCommunicationTerminalXMVEthernet::DefaultPort); },
                              "the service's TCP JSON server"));

  test::TMainThreadScope main;
  // "Склад" is already in the system, in another window.
  auto elsewhere = MakeDeviceRef(std::make_unique<test::TTestDevice>());
  elsewhere->SetTechNumber("00000001");
  Devices().Add(elsewhere);
  TDevicesTreeFrame window(false);
  TAddXMVDeviceForm form(&window, nullptr);
  auto* ethernet = dynamic_cast<TCommunicationTerminalXMVEthernetSettingsFrame*>(
      form.CommunicationTerminalSettingsFrame->VisibleCommunicationTerminalSettingsFrame());
  ASSERT_NE(ethernet, nullptr);
  ethernet->HostEdit->setText("127.0.0.1");
  form.RefreshButton->click();
  EXPECT_EQ(main.Dialogs->Messages, std::vector<std::string>{});
  ASSERT_EQ(form.DevicesTreesComboBox->count(), 1);
  EXPECT_EQ(form.DevicesTreesComboBox->itemText(0).toStdString(), "Потерянные и найденные приборы");
  ASSERT_EQ(form.StringGrid->rowCount(), 2);
  // The service lists its devices in the order of their files' names, which are random GUIDs.
  const int taken = form.StringGrid->item(0, 1)->text() == "00000001" ? 0 : 1;
  const int free = 1 - taken;
  EXPECT_EQ(form.StringGrid->item(taken, 0)->text().toStdString(), "Склад");
  EXPECT_EQ(form.StringGrid->item(free, 0)->text().toStdString(), "Цех");
  EXPECT_EQ(form.StringGrid->item(free, 1)->text().toStdString(), "00000002");
  EXPECT_EQ(form.StringGrid->item(taken, 1)->foreground().color(), QColor(0xB8, 0x86, 0x0B));
  EXPECT_NE(form.StringGrid->item(free, 1)->foreground().color(), QColor(0xB8, 0x86, 0x0B));
  form.StringGrid->selectRow(taken);
  EXPECT_FALSE(form.AddOneButton->isEnabled());
  form.StringGrid->selectRow(free);
  EXPECT_TRUE(form.AddOneButton->isEnabled());
  EXPECT_TRUE(form.AddAllButton->isEnabled());

  form.AddAllButton->click();
  EXPECT_EQ(main.Dialogs->Messages, std::vector<std::string>{});
  const auto attached = window.AttachedDevices();
  ASSERT_EQ(attached.size(), 1u);
  EXPECT_NE(dynamic_cast<TDeviceXMVRemote*>(attached[0].get()), nullptr);
  EXPECT_EQ(attached[0]->TechNumber(), "00000002");
  EXPECT_EQ(attached[0]->Name(), "Цех");
  EXPECT_EQ(attached[0]->PollPeriod(), 10000);
  EXPECT_FALSE(form.AddAllButton->isEnabled());
  EXPECT_FALSE(form.AddOneButton->isEnabled());

  EXPECT_EQ(test::UnnamedControls(form), std::vector<std::string>{});
  test::SavePicturesInBothLanguages("AddXMVDeviceForm", [&](const std::string& aName) {
    TAddXMVDeviceForm shown(&window, nullptr);
    shown.StoreList(&TCommunicationTerminalXMVEthernet::StaticClass(),
                    TAddXMVDeviceModel::ParseDevicesList(
                        R"([{"caption":"Котельная","devices":[{"name":"Склад","techNumber":"00000001","inactive":true},)"
                        R"({"name":"Котёл","techNumber":"00000003","communicationTerminal":"USB"}]}])"));
    EXPECT_EQ(test::UnnamedControls(shown), std::vector<std::string>{});
    test::SavePicture(shown, aName);
  });
  Devices().Clear();
}

}  // namespace
}  // namespace km
