// End to end: the TCP JSON client frame fetches the device list of a running XMVService and
// offers its devices-tree windows in the remote-device picker; the pick fills the frame.
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalXMVEthernetUnit.h"
#include "dialogs/ui/CommunicationTerminalXMVEthernetSettingsFrameUnit.h"
#include "dialogs/ui/SelectRemoteDeviceFormUnit.h"
#include "model/DeviceConfigFileUnit.h"

#include "DialogTestSupport.h"
#include "tests/comm/MQTTTestSupport.h"
#include "tests/dialogs/TerminalFramesTestSupport.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/FixedPort.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace km {
namespace {

TEST(XMVEthernetFrameEndToEnd, TheListOfARunningServiceShowsItsWindowsAndOnlyDevicesWithANumber) {
  // The service is awaited on the default port below, so the test stops at once if that port could
  // not be had.
  test::TFixedPort port(TCommunicationTerminalXMVEthernet::DefaultPort);
  ASSERT_TRUE(port.Held());
  test::TConfigurationScope configuration;
  // Two devices no tree file holds: the service serves them under its lost-and-found window.
  for (const auto& [name, number] : {std::pair<std::string, std::string>{"Склад", "00000001"}, {"Без номера", ""}}) {
    // The second device has an empty number, so the picker has one it must leave out: the visible
    // list below holds the first alone.
    auto device = test::MakeKavexDevice(name, std::make_shared<TCommunicationTerminalKavexUDP>(), {});
    device->SetTechNumber(number);
    SaveDevice(*device);
  }
  // Written before the service starts, since the wait for its TCP port below depends on the server
  // being active.
  configuration.Write("tcpserver.ini", "[TCPServer]\nActive=1\nFullAccess=1\n");
  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  // The click further down fetches the list straight away, so the port itself must accept first.
  ASSERT_TRUE(test::WaitUntil([] { return test::PortAccepts(TCommunicationTerminalXMVEthernet::DefaultPort); },
                              "the service's TCP JSON server"));

  test::TMainThreadScope main;
  TCommunicationTerminalXMVEthernetSettingsFrame frame;
  frame.HostEdit->setText("127.0.0.1");
  std::vector<std::string> windows, devices;
  // Set up before the click, because the click is what opens the picker. The handler gathers texts
  // into the outer vectors, which are checked once the click has returned.
  test::WhenShown<TSelectRemoteDeviceForm>([&](TSelectRemoteDeviceForm& aForm) {
    for (int i = 0; i < aForm.DevicesTreesComboBox->count(); ++i)
      windows.push_back(aForm.DevicesTreesComboBox->itemText(i).toStdString());
    for (int i = 0; i < aForm.TreeView->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = aForm.TreeView->topLevelItem(i);
      // Hidden rows are skipped, so the comparison is with what an operator would see.
      if (!item->isHidden()) devices.push_back(item->text(0).toStdString());
    }
    // With an empty tree nothing is selected, yet OK is still pressed, and the expectations below
    // tell what was lacking.
    if (aForm.TreeView->topLevelItemCount() > 0) aForm.TreeView->topLevelItem(0)->setSelected(true);
    aForm.OKButton->click();
  });
  frame.DevicesListSpeedButton->click();
  EXPECT_EQ(main.Dialogs->Messages, std::vector<std::string>{});
  EXPECT_EQ(windows, std::vector<std::string>{"Потерянные и найденные приборы"});
  EXPECT_EQ(devices, std::vector<std::string>{"Склад {00000001}"});
  EXPECT_EQ(frame.RemoteTechNumberEdit->text().toStdString(), "00000001");
  EXPECT_EQ(LastXMVEthernetHost(), "127.0.0.1");

  // Nobody listening: the frame's click reports the connection error and changes nothing.
  frame.HostEdit->setText("127.0.0.2");
  frame.PortSpinBox->setValue(1);
  frame.DevicesListSpeedButton->click();
  // The list was empty after the first click, so its one entry comes from this one.
  EXPECT_EQ(main.Dialogs->Messages, std::vector<std::string>{"Ошибка связи с удалённым компьютером!"});
  EXPECT_EQ(frame.RemoteTechNumberEdit->text().toStdString(), "00000001");
}

}  // namespace
}  // namespace km
