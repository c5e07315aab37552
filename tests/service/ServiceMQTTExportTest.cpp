// XMVService exports an emulated instrument's document to a mosquitto started by the test, and
// rides out the broker going away and coming back.
#include "model/DeviceConfigFileUnit.h"
#include "platform/Process.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"

#include "MQTTTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace km {
namespace {

namespace fs = std::filesystem;

// Two devices on the emulator polled every second: "Склад" exports at QoS 1, "Цех" does not.
class ServiceMQTTExport : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::MosquittoPresent()) GTEST_SKIP() << "mosquitto is not installed (scripts/deps.txt lists it)";
    FBroker = std::make_unique<test::TMosquittoBroker>();
    FEmulator = test::StartEmulator(test::KavexUDPLink(), {"--set", "R:0000=00009A41"});
    for (const auto& [name, techNumber, exports] :
         {std::tuple{"Склад", "00000001", true}, std::tuple{"Цех", "00000002", false}}) {
      auto device = test::MakeKavexDevice(name, test::TerminalFor(test::KavexUDPLink(), *FEmulator),
                                          {test::KavexDouble(0, 4, 2)});
      device->SetTechNumber(techNumber);
      device->SetActive(true);
      device->SetAutostart(true);
      device->SetPollPeriod(1000);
      device->SetDataExportMQTT(exports);
      device->SetDataExportMQTTQoS(1);
      SaveDevice(*device);
    }
    FConfiguration.Write("mqttexporter.ini",
                         "[MQTTExporter]\nHost=127.0.0.1\nPort=" + std::to_string(FBroker->Port()) + "\n");
    FJournal = FConfiguration.File("databases/journal.sqlite3");
  }

  // mosquitto_sub as an operator runs it, bounded to 30 s.
  TProcessResult Subscribe(const std::vector<std::string>& aOptions) {
    std::vector<std::string> args{
        "mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(FBroker->Port()), "-W", "30", "-t", "KAVEX/#"};
    args.insert(args.end(), aOptions.begin(), aOptions.end());
    return RunProcess(args);
  }
  // The poll counter of "Склад" in its last retained document.
  void ExpectTheDocument() {
    auto document = Subscribe({"-C", "1", "-v"});
    ASSERT_EQ(document.ExitCode, 0) << document.Output;
    const std::string topic = "KAVEX/00000001/full ";
    ASSERT_EQ(document.Output.rfind(topic, 0), 0u) << document.Output;
    auto json = nlohmann::ordered_json::parse(document.Output.substr(topic.size()));
    EXPECT_EQ(json["name"], "Склад");
    EXPECT_EQ(json["techNumber"], "00000001");
  }
  std::string MQTTErrors() {
    return test::Sqlite3(FJournal, "SELECT count(*) FROM Events WHERE Text LIKE 'Во время работы MQTT-клиента%'");
  }
  // The journal's entries whose text is like aPattern (SQL LIKE): severity and text, one a line.
  std::string Entries(const std::string& aPattern) {
    return test::Sqlite3(
        FJournal, "SELECT Severity || ' ' || Text FROM Events WHERE Text LIKE '" + aPattern + "' ORDER BY rowid");
  }
  std::string Broker() const { return "127.0.0.1:" + std::to_string(FBroker->Port()); }

  test::TConfigurationScope FConfiguration;
  std::unique_ptr<test::TMosquittoBroker> FBroker;
  std::unique_ptr<test::TEmulatorProcess> FEmulator;
  std::string FJournal;
};

TEST_F(ServiceMQTTExport, TheExportingDevicePublishesItsDocumentRetainedAtItsQoSAndTheOtherNothing) {
  test::TServiceRun service(FConfiguration.DataHome());
  ASSERT_TRUE(service.WaitStarted());
  ExpectTheDocument();
  // Retained messages come first on a new subscription: a retained document of the other device
  // would be among them, and its live ones among the next.
  auto flags = Subscribe({"-C", "3", "-q", "2", "-F", "%r %q %t"});
  ASSERT_EQ(flags.ExitCode, 0) << flags.Output;
  EXPECT_EQ(flags.Output, "1 1 KAVEX/00000001/full\n0 1 KAVEX/00000001/full\n0 1 KAVEX/00000001/full\n");
  EXPECT_EQ(service.Signal(SIGTERM), 0);
  EXPECT_EQ(MQTTErrors(), "0");
}

TEST_F(ServiceMQTTExport, ABrokerThatComesBackGetsTheExportAgainAndTheOutageIsJournalledOnce) {
  test::TServiceRun service(FConfiguration.DataHome());
  ASSERT_TRUE(service.WaitStarted());
  ExpectTheDocument();

  // A client of the test's own sees the outage as the service's does: it lasts several attempts.
  test::TDiagnosticLog probeLog;
  TMQTTClient probe(true, "127.0.0.1", FBroker->Port(), false, "", "", true, probeLog.Sink());
  probe.Start();
  ASSERT_TRUE(test::WaitUntil([&] { return probe.MQTTConnected(); }, "the probe to connect"));
  FBroker->Stop();
  ASSERT_TRUE(test::WaitUntil([&] { return probeLog.Count(TMQTTClient::TDiagnosticLevel::dlError) >= 4; },
                              "several failed attempts"));
  FBroker->Start();  // same port, no retained messages kept
  ExpectTheDocument();
  EXPECT_EQ(service.Signal(SIGTERM), 0);
  EXPECT_EQ(MQTTErrors(), "1") << test::Sqlite3(FJournal, "SELECT Text FROM Events");
}

// The broker killed while the service exports, then started again: its loss is journalled once
// with what happened, its return once; meanwhile the queue of documents keeps the bound set in the
// settings file (the oldest document of the device replaced first) and what it let go is counted.
TEST_F(ServiceMQTTExport, ABrokerKilledForAWhileIsJournalledOnceEachWayAndTheQueueKeepsItsBound) {
  FConfiguration.Write("mqttexporter.ini",
                       "[MQTTExporter]\nHost=127.0.0.1\nPort=" + std::to_string(FBroker->Port()) + "\nQueueLimit=2\n");
  test::TServiceRun service(FConfiguration.DataHome());
  ASSERT_TRUE(service.WaitStarted());
  ExpectTheDocument();

  FBroker->Stop();
  // One poll a second: the third document queued while the broker is away is past the bound, and
  // the client has failed several attempts by then.
  ASSERT_TRUE(test::WaitUntil([&] { return !Entries("%заполнена%").empty(); }, "the queue to fill"));
  FBroker->Start();
  ExpectTheDocument();
  ASSERT_TRUE(
      test::WaitUntil([&] { return !Entries("%отброшено документов%").empty(); }, "the count of documents let go"));
  EXPECT_EQ(service.Signal(SIGTERM), 0);

  const std::string lost = Entries("%потеряна%");
  EXPECT_EQ(
      lost.rfind("2 Во время работы MQTT-клиента произошла ошибка: \"Связь с MQTT-брокером " + Broker() + " потеряна: ",
                 0),
      0u)
      << lost;
  EXPECT_EQ(lost.find('\n'), std::string::npos) << "one entry: " << lost;
  EXPECT_EQ(MQTTErrors(), "1") << test::Sqlite3(FJournal, "SELECT Text FROM Events");
  EXPECT_EQ(Entries("%Gracefully%"), "");
  EXPECT_EQ(Entries("%восстановлена%"), "0 Связь с MQTT-брокером " + Broker() + " восстановлена");
  EXPECT_EQ(Entries("%заполнена%"),
            "1 Очередь публикаций для MQTT-брокера " + Broker() + " заполнена: старые документы заменяются новыми");
  const std::string dropped = Entries("%отброшено документов%");
  const std::string prefix =
      "1 Пока не было связи с MQTT-брокером " + Broker() + ", из очереди публикаций отброшено документов: ";
  ASSERT_EQ(dropped.rfind(prefix, 0), 0u) << dropped;
  EXPECT_GE(std::stoi(dropped.substr(prefix.size())), 1) << dropped;
}

}  // namespace
}  // namespace km
