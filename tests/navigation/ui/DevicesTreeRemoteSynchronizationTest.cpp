// End to end: a remote-instance device of the desktop program synchronises the stored rows of a
// running XMVService's device through "Синхронизировать данные измерений" of its control menu:
// the period is asked, the download runs behind the progress window, the rows are stored.
#include "DevicesTreeProgramTestSupport.h"

#include "comm/CommunicationTerminalXMVEthernetUnit.h"
#include "comm/DeviceXMVRemoteUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "navigation/ui/DevicesTreeNodePopupMenusUnit.h"
#include "shell/MainFormUnit.h"
#include "shell/PeriodImportShellsUnit.h"
#include "shell/ProgressFormUnit.h"
#include "platform/Clock.h"
#include "tests/comm/MQTTTestSupport.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/ExchangeScopes.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/FixedPort.h"
#include "tests/support/Sqlite3.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

namespace km {
namespace {

using namespace std::chrono_literals;

class DevicesTreeRemoteSynchronization : public test::DevicesTreeProgram {
 protected:
  void TearDown() override {
    DevicesTreeProgram::TearDown();
    SetXMVRemoteSynchronizationShell({});
  }
};

TEST_F(DevicesTreeRemoteSynchronization, TheControlMenuAsksThePeriodAndStoresTheOtherInstancesRows) {
  test::TFixedPort port(TCommunicationTerminalXMVEthernet::DefaultPort);
  ASSERT_TRUE(port.Held());
  ASSERT_TRUE(test::WaitUntil([] { return !test::PortAccepts(TCommunicationTerminalXMVEthernet::DefaultPort); },
                              "port 15445 to be free", 300s));
  const std::string desktopHome = FConfiguration.DataHome();

  // The other instance polls an emulated instrument and stores every reading.
  auto emulator = test::StartEmulator(test::KavexUDPLink(), {"--set", "R:0000=00009A41"});
  auto serving = std::make_unique<test::TConfigurationScope>();
  auto original = test::MakeKavexDevice("Котельная", test::TerminalFor(test::KavexUDPLink(), *emulator),
                                        {test::KavexDouble(0, 4, 2)});
  original->SetTechNumber("00000031");
  original->SetAutostart(true);
  original->SetPollPeriod(1000);
  original->SetWriteStatistic(true);
  original->SetWriteStatisticPattern(TDevice::TWriteStatisticPattern::wspAll);
  SaveDevice(*original);
  serving->Write("tcpserver.ini", "[TCPServer]\nActive=1\nFullAccess=1\n");
  const std::string originalDatabase = serving->File("databases/" + original->GUID().ToString() + ".sqlite3");
  test::TServiceRun service(serving->DataHome());
  // The desktop keeps its own folder.
  setenv("XDG_DATA_HOME", desktopHome.c_str(), 1);
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  auto rows = [](const std::string& aDatabase, const std::string& aWhere) {
    return std::filesystem::exists(aDatabase)
               ? std::atoi(test::Sqlite3Raw(aDatabase, "SELECT count(*) FROM STATISTIC WHERE " + aWhere).Output.c_str())
               : 0;
  };
  ASSERT_TRUE(test::WaitUntil([&] { return rows(originalDatabase, "1") >= 3; }, "rows of the other instance", 60s));

  // The mirror in the desktop's window, writing no live rows of its own.
  auto ethernet = std::make_shared<TCommunicationTerminalXMVEthernet>();
  ethernet->SetHost("127.0.0.1");
  ethernet->SetTechNumber("00000031");
  auto made = std::make_unique<TDeviceXMVRemote>();
  made->SetName("Зеркало");
  made->SetTechNumber("00000041");
  made->SetPollPeriod(1000);
  made->SetCommunicationTerminal(ethernet);
  TDeviceRef device = MakeDeviceRef(std::move(made));
  auto* mirror = static_cast<TDeviceXMVRemote*>(device.get());
  // As the add-remote-devices wizard builds it.
  mirror->BuildDevice({});
  TDevicesTreeFrameView& view = Start(device);
  auto run = [&](const char* aItem) { Run(view, device->GUID(), aItem); };
  // A first poll learns the structure.
  run("DeviceStartPollMenuItem");
  ASSERT_TRUE(Wait([&] { return mirror->Initialized(); }, "the mirror's structure"));
  run("DeviceStopPollMenuItem");
  ASSERT_TRUE(Wait([&] { return !device->IsExchangeUp(); }, "the poll to stop"));

  // The desktop's shell with the period answered: from the epoch to now.
  TPeriodImportShell shell = QtPeriodImportShell();
  std::vector<int64_t> asked;
  int progressWindows = 0;
  shell.InputDateTimePeriod = [&](const std::string&, const std::string&, int64_t& aStart, int64_t& aEnd) {
    asked = {aStart, aEnd};
    aStart = 0;
    aEnd = NowUnixMs();
    return true;
  };
  auto create = shell.CreateProgressForm;
  shell.CreateProgressForm = [&, create](const std::string& aCaption, const std::string& aLabel, int aMax) {
    auto form = create(aCaption, aLabel, aMax);
    progressWindows += dynamic_cast<TProgressForm*>(form.get()) != nullptr;
    return form;
  };
  SetXMVRemoteSynchronizationShell(shell);
  // The progress window has left the screen when the closing message is shown.
  std::vector<std::string> shownOver;
  FDialogs->OnMessage = [&](const std::string& aText) {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (dynamic_cast<TProgressForm*>(window) && window->isVisible()) shownOver.push_back(aText);
  };

  run("DeviceControlMenuItem");
  QAction* synchronize = CommandItem(view, "Синхронизировать данные измерений");
  ASSERT_TRUE(synchronize);
  synchronize->trigger();
  ASSERT_TRUE(Wait([&] { return !FDialogs->Messages.empty(); }, "the synchronisation to end"));
  EXPECT_EQ(FDialogs->Messages.size(), 1u) << testing::PrintToString(FDialogs->Messages);
  ASSERT_EQ(asked.size(), 2u);
  // Today, local midnight to 23:59:59, is proposed.
  EXPECT_EQ(asked[1] - asked[0], 86399000);
  EXPECT_EQ(progressWindows, 1);
  EXPECT_EQ(shownOver, std::vector<std::string>{}) << "a message over the progress window";
  FDialogs->OnMessage = nullptr;
  const std::string mirrorDatabase = FConfiguration.File("databases/" + device->GUID().ToString() + ".sqlite3");
  EXPECT_TRUE(std::filesystem::exists(mirrorDatabase)) << mirrorDatabase;
  EXPECT_GE(rows(mirrorDatabase, "DataSource = 1"), 3);
  EXPECT_EQ(rows(mirrorDatabase, "DataSource <> 1"), 0);
  EXPECT_EQ(service.Signal(SIGTERM), 0);
}

}  // namespace
}  // namespace km
