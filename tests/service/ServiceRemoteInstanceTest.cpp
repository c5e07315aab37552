// End to end: two XMVService instances in two configuration folders on one machine. The first
// polls an emulated instrument, serves it on its TCP JSON server and exports it to a mosquitto
// started by the test; the second mirrors it through both remote-instance terminals: structure,
// live values and, through the TCP client, the stored rows. The instrument's name is SQL.
#include "comm/CommunicationTerminalXMVEthernetUnit.h"
#include "comm/CommunicationTerminalXMVMQTTUnit.h"
#include "comm/DeviceXMVRemoteUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/ParameterUnit.h"
#include "platform/Clock.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/FixedPort.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"

#include "MQTTTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace km {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kHostileName = "x'); DROP TABLE STATISTIC;--";

std::unique_ptr<TDeviceXMVRemote> Mirror(const std::string& aName, ICommunicationTerminalRef aTerminal) {
  auto device = std::make_unique<TDeviceXMVRemote>();
  device->SetName(aName);
  device->SetTechNumber(aName == "Зеркало TCP" ? "00000041" : "00000042");
  device->SetCommunicationTerminal(std::move(aTerminal));
  device->SetActive(true);
  device->SetAutostart(true);
  device->SetPollPeriod(1000);
  device->SetWriteStatistic(true);
  device->SetWriteStatisticPattern(TDevice::TWriteStatisticPattern::wspAll);
  return device;
}

int CountRows(const std::string& aDatabase, const std::string& aWhere = "1") {
  if (!fs::exists(aDatabase)) return 0;
  return std::atoi(test::Sqlite3Raw(aDatabase, "SELECT count(*) FROM STATISTIC WHERE " + aWhere).Output.c_str());
}

TEST(ServiceRemoteInstance, TheSecondInstanceMirrorsTheFirstsDeviceOverTCPAndMQTT) {
  if (!test::MosquittoPresent()) GTEST_SKIP() << "mosquitto is not installed (scripts/deps.txt lists it)";
  test::TFixedPort port(TCommunicationTerminalXMVEthernet::DefaultPort);
  ASSERT_TRUE(port.Held());
  // A program outside the lock's convention may still listen there for a while.
  ASSERT_TRUE(test::WaitUntil([] { return !test::PortAccepts(TCommunicationTerminalXMVEthernet::DefaultPort); },
                              "port 15445 to be free", 300s));
  test::TMosquittoBroker broker;

  // The first instance: 19.25 as a little-endian single, then 0x1234.
  test::TConfigurationScope first;
  auto emulator = test::StartEmulator(test::KavexUDPLink(), {"--set", "R:0000=00009A413412"});
  auto original = test::MakeKavexDevice(kHostileName, test::TerminalFor(test::KavexUDPLink(), *emulator),
                                        {test::KavexDouble(0, 4, 2), test::KavexInteger(4, 2)});
  original->Channels()[0]->SetName(kHostileName);
  original->SetTechNumber("00000031");
  original->SetActive(true);
  original->SetAutostart(true);
  original->SetPollPeriod(1000);
  original->SetWriteStatistic(true);
  original->SetWriteStatisticPattern(TDevice::TWriteStatisticPattern::wspAll);
  original->SetDataExportMQTT(true);
  original->SetDataExportMQTTQoS(1);
  SaveDevice(*original);
  first.Write("tcpserver.ini", "[TCPServer]\nActive=1\nFullAccess=1\n");
  first.Write("mqttexporter.ini", "[MQTTExporter]\nHost=127.0.0.1\nPort=" + std::to_string(broker.Port()) + "\n");
  const std::string originalDatabase = first.File("databases/" + original->GUID().ToString() + ".sqlite3");

  // The second instance: one mirror through each terminal.
  test::TConfigurationScope second;
  auto ethernet = std::make_shared<TCommunicationTerminalXMVEthernet>();
  ethernet->SetHost("127.0.0.1");
  ethernet->SetTechNumber("00000031");
  auto mqtt = std::make_shared<TCommunicationTerminalXMVMQTT>();
  mqtt->SetHost("127.0.0.1");
  mqtt->SetPort(broker.Port());
  mqtt->SetTechNumber("00000031");
  auto overTCP = Mirror("Зеркало TCP", ethernet);
  auto overMQTT = Mirror("Зеркало MQTT", mqtt);
  SaveDevice(*overTCP);
  SaveDevice(*overMQTT);
  const std::string tcpDatabase = second.File("databases/" + overTCP->GUID().ToString() + ".sqlite3");
  const std::string mqttDatabase = second.File("databases/" + overMQTT->GUID().ToString() + ".sqlite3");

  test::TServiceRun serving(first.DataHome());
  ASSERT_TRUE(serving.WaitStarted()) << serving.StandardError();
  // Rows of seconds before the mirrors exist: only the download brings them.
  ASSERT_TRUE(test::WaitUntil([&] { return CountRows(originalDatabase) >= 3; }, "rows of the original"));
  test::TServiceRun mirroring(second.DataHome());
  ASSERT_TRUE(mirroring.WaitStarted()) << mirroring.StandardError();
  ASSERT_TRUE(test::WaitUntil([&] { return CountRows(tcpDatabase) >= 2 && CountRows(mqttDatabase) >= 2; },
                              "both mirrors to store live rows", 90s))
      << test::Sqlite3(second.File("databases/journal.sqlite3"), "SELECT Text FROM Events");

  // Structure: saved in the mirrors' files, ids those of the original.
  for (const TDevice* mirror :
       {static_cast<const TDevice*>(overTCP.get()), static_cast<const TDevice*>(overMQTT.get())}) {
    std::unique_ptr<TDevice> loaded = LoadDevice(ConfigFile(*mirror));
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(dynamic_cast<TDeviceXMVRemote&>(*loaded).Initialized()) << mirror->Name();
    ASSERT_EQ(loaded->Parameters().size(), 2u) << mirror->Name();
    EXPECT_EQ(loaded->Channels()[0]->GUID().Id(), original->Channels()[0]->GUID().Id());
    EXPECT_EQ(loaded->Channels()[0]->Name(), kHostileName);
    const TParameter* temperature = loaded->Parameters()[0];
    const TParameter* counter = loaded->Parameters()[1];
    EXPECT_EQ(temperature->GUID().Id(), original->Parameters()[0]->GUID().Id());
    // Live values.
    const std::string database = mirror == overTCP.get() ? tcpDatabase : mqttDatabase;
    EXPECT_EQ(
        test::Sqlite3(database, "SELECT [" + temperature->MeasureFieldName() + "], [" + counter->MeasureFieldName() +
                                    "] FROM STATISTIC ORDER BY DataDateTime DESC LIMIT 1"),
        "19.25|4660")
        << mirror->Name();
  }
  EXPECT_EQ(mirroring.Signal(SIGTERM), 0);

  // The stored rows of the original, downloaded by the TCP mirror as the menu does it.
  const std::string last = test::Sqlite3(originalDatabase, "SELECT max(DataDateTime) FROM STATISTIC");
  const std::string originalTimes = test::Sqlite3(
      originalDatabase, "SELECT DataDateTime FROM STATISTIC WHERE DataDateTime <= " + last + " ORDER BY 1");
  {
    std::unique_ptr<TDevice> loaded = LoadDevice(ConfigFile(*overTCP));
    auto& mirror = dynamic_cast<TDeviceXMVRemote&>(*loaded);
    mirror.SynchronizeAndParseStatistic(0, std::stoll(last), nullptr);
  }
  const std::string temperature = [&] {
    std::unique_ptr<TDevice> loaded = LoadDevice(ConfigFile(*overTCP));
    return loaded->Parameters()[0]->MeasureFieldName();
  }();
  // Every original row time is in the mirror (one live row of the same millisecond kept), the
  // downloaded ones with the original's values.
  EXPECT_EQ(test::Sqlite3(
                tcpDatabase, "SELECT count(*) FROM STATISTIC WHERE DataDateTime IN (" +
                                 [&] {
                                   std::string list = originalTimes;
                                   for (char& c : list)
                                     if (c == '\n') c = ',';
                                   return list;
                                 }() +
                                 ")"),
            std::to_string(std::count(originalTimes.begin(), originalTimes.end(), '\n') + 1));
  EXPECT_GE(CountRows(tcpDatabase, "DataSource = 1"), 1);
  EXPECT_EQ(CountRows(tcpDatabase, "DataSource = 1 AND [" + temperature + "] <> 19.25"), 0);

  // Both instances' tables are whole.
  EXPECT_EQ(serving.Signal(SIGTERM), 0);
  EXPECT_GE(CountRows(originalDatabase), 2);
  EXPECT_EQ(test::Sqlite3(second.File("databases/journal.sqlite3"),
                          "SELECT count(*) FROM sqlite_master WHERE name = 'Events'"),
            "1");
  EXPECT_GE(CountRows(mqttDatabase), 2);
}

// A mirror over MQTT stores each reading of the original once, under the time the original gave
// it: the retained document it finds at its start (published seconds before) as well as the live
// ones; a poll that finds no new document stores its error under the poll's own time.
TEST(ServiceRemoteInstance, AMirrorOverMQTTStoresEachReadingOnceUnderTheSourcesTime) {
  if (!test::MosquittoPresent()) GTEST_SKIP() << "mosquitto is not installed (scripts/deps.txt lists it)";
  test::TMosquittoBroker broker;

  test::TConfigurationScope first;
  auto emulator = test::StartEmulator(test::KavexUDPLink(), {"--set", "R:0000=00009A41"});
  auto original = test::MakeKavexDevice("Оригинал", test::TerminalFor(test::KavexUDPLink(), *emulator),
                                        {test::KavexDouble(0, 4, 2)});
  original->SetTechNumber("00000031");
  original->SetActive(true);
  original->SetAutostart(true);
  original->SetPollPeriod(3000);
  original->SetWriteStatistic(true);
  original->SetWriteStatisticPattern(TDevice::TWriteStatisticPattern::wspAll);
  original->SetDataExportMQTT(true);
  original->SetDataExportMQTTQoS(1);
  SaveDevice(*original);
  first.Write("mqttexporter.ini", "[MQTTExporter]\nHost=127.0.0.1\nPort=" + std::to_string(broker.Port()) + "\n");
  const std::string originalDatabase = first.File("databases/" + original->GUID().ToString() + ".sqlite3");

  test::TConfigurationScope second;
  auto mqtt = std::make_shared<TCommunicationTerminalXMVMQTT>();
  mqtt->SetHost("127.0.0.1");
  mqtt->SetPort(broker.Port());
  mqtt->SetTechNumber("00000031");
  auto mirror = Mirror("Зеркало MQTT", mqtt);
  SaveDevice(*mirror);
  const std::string mirrorDatabase = second.File("databases/" + mirror->GUID().ToString() + ".sqlite3");

  test::TServiceRun serving(first.DataHome());
  ASSERT_TRUE(serving.WaitStarted()) << serving.StandardError();
  ASSERT_TRUE(test::WaitUntil([&] { return CountRows(originalDatabase) >= 1; }, "the original's first reading"));
  const int64_t firstReading = std::stoll(test::Sqlite3(originalDatabase, "SELECT min(DataDateTime) FROM STATISTIC"));
  // The mirror starts in a later second than the reading it will find retained.
  ASSERT_TRUE(test::WaitUntil([&] { return NowUnixMs() >= firstReading + 1000; }, "a second past the reading"));
  test::TServiceRun mirroring(second.DataHome());
  ASSERT_TRUE(mirroring.WaitStarted()) << mirroring.StandardError();
  // However slowly the mirror started, what it finds first is a reading published before it
  // subscribed: the retained one, under the source's time, not one stamped on arrival.
  const int64_t newestAtStart = std::stoll(test::Sqlite3(originalDatabase, "SELECT max(DataDateTime) FROM STATISTIC"));
  const std::string value = [&] {
    std::unique_ptr<TDevice> loaded;
    test::WaitUntil(
        [&] {
          try {
            loaded = LoadDevice(ConfigFile(*mirror));
          } catch (const std::exception&) {
            return false;  // read while the service writes it
          }
          return loaded && loaded->Parameters().size() == 1;
        },
        "the mirror's structure", 60s);
    return loaded && loaded->Parameters().size() == 1 ? loaded->Parameters()[0]->MeasureFieldName() : std::string();
  }();
  ASSERT_FALSE(value.empty());
  const std::string readings = "[" + value + "] IS NOT NULL";
  ASSERT_TRUE(
      test::WaitUntil([&] { return CountRows(mirrorDatabase, readings) >= 2; }, "two readings in the mirror", 120s))
      << test::Sqlite3(mirrorDatabase, "SELECT * FROM STATISTIC");
  // The mirror first, so every reading it stored is in the original's table by the end.
  EXPECT_EQ(mirroring.Signal(SIGTERM), 0);
  EXPECT_EQ(serving.Signal(SIGTERM), 0);

  const std::string originalTimes = "\n" + test::Sqlite3(originalDatabase, "SELECT DataDateTime FROM STATISTIC") + "\n";
  const std::string mirrorTimes =
      test::Sqlite3(mirrorDatabase, "SELECT DataDateTime FROM STATISTIC WHERE " + readings + " ORDER BY 1");
  EXPECT_LE(std::stoll(mirrorTimes.substr(0, mirrorTimes.find('\n'))), newestAtStart) << mirrorTimes;
  std::istringstream rows(mirrorTimes);
  for (std::string time; std::getline(rows, time);)
    EXPECT_NE(originalTimes.find("\n" + time + "\n"), std::string::npos)
        << time << " is no time of the original's:" << originalTimes;
}

}  // namespace
}  // namespace km
