// The radio modem end to end: XMVService polls kavex-emu's TOVK-3-L modem with two clients on air
// and two DOLM-3 M 4 devices that read it through the internal terminal; each device builds its
// structure from its client's first record and stores rows with that client's values.
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"
#include "comm/CommunicationTerminalXMVInternalUnit.h"
#include "instruments/DeviceDOLM3M4Unit.h"
#include "instruments/DeviceTOVK3LUnit.h"
#include "model/DeviceConfigFileUnit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace km {
namespace {

namespace fs = std::filesystem;
using test::Sqlite3Raw;
using test::WaitUntil;

class ServiceRadioModem : public ::testing::Test {
 protected:
  void SetUp() override {
    FEmulator = test::StartEmulator(test::KavexUDPLink(), {"--profile", "tovk3-l"});
    TDeviceTOVK3L modem;
    modem.SetName("Модем");
    modem.SetTechNumber("10000001");
    modem.SetCommunicationTerminal(test::TerminalFor(test::KavexUDPLink(), *FEmulator));
    modem.SetCurrentBufferMode(true);
    modem.SetActive(true);
    modem.SetAutostart(true);
    SaveDevice(modem);
    for (int32_t address : {5, 7}) {
      TDeviceDOLM3M4 client;
      client.SetName("Клиент " + std::to_string(address));
      client.SetTechNumber("2000000" + std::to_string(address));
      auto terminal = std::make_shared<TCommunicationTerminalXMVInternal>();
      terminal->SetDataSource(modem.GUID());
      terminal->SetClientAddress(address);
      client.SetCommunicationTerminal(terminal);
      client.SetActive(true);
      client.SetAutostart(true);
      client.SetPollPeriod(1000);
      client.SetWriteStatistic(true);
      client.SetWriteStatisticPattern(TDevice::TWriteStatisticPattern::wspAll);
      SaveDevice(client);
      FDatabases.push_back(FConfiguration.File("databases/" + client.GUID().ToString() + ".sqlite3"));
    }
    FJournal = FConfiguration.File("databases/journal.sqlite3");
  }
  int RowCount(const std::string& aDatabase) {
    if (!fs::exists(aDatabase)) return 0;
    return std::atoi(Sqlite3Raw(aDatabase, "SELECT count(*) FROM STATISTIC").Output.c_str());
  }
  std::string JournalTexts() { return Sqlite3Raw(FJournal, "SELECT Text FROM Events").Output; }

  test::TConfigurationScope FConfiguration;
  std::unique_ptr<test::TEmulatorProcess> FEmulator;
  std::vector<std::string> FDatabases;
  std::string FJournal;
};

TEST_F(ServiceRadioModem, TwoClientsOfOneModemStoreTheirOwnValues) {
  test::TServiceRun service(FConfiguration.DataHome());
  ASSERT_TRUE(WaitUntil([&] { return RowCount(FDatabases[0]) >= 2 && RowCount(FDatabases[1]) >= 2; },
                        "two rows of each client"))
      << JournalTexts() << service.StandardError();
  EXPECT_EQ(service.Signal(SIGTERM), 0);

  // After the three leading columns: the device's comment, then each parameter's value and comment
  // in channel order (temperature, humidity, pressure when the client sends it, battery, signal).
  const std::string five = Sqlite3Raw(FDatabases[0], "SELECT * FROM STATISTIC LIMIT 1").Output;
  const std::string seven = Sqlite3Raw(FDatabases[1], "SELECT * FROM STATISTIC LIMIT 1").Output;
  EXPECT_NE(five.find("|0|||21.5||45.0||87||-70|"), std::string::npos) << five;
  EXPECT_NE(seven.find("|0|||23.4||40.0||748.0||60||-85|"), std::string::npos) << seven;
  EXPECT_EQ(Sqlite3Raw(FJournal, "SELECT count(*) FROM Events WHERE Severity = 2").Output, "0\n") << JournalTexts();
}

}  // namespace
}  // namespace km
