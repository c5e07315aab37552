// The MQTT exporter: its settings file, its use counting over the pooled client, and its
// publications and outages against a real mosquitto started by the tests.
#include "base/IniFilesClassHelperUnit.h"
#include "model/JournalUnit.h"
#include "model/SecretsStoreUnit.h"
#include "servers/MQTTExporterUnit.h"

#include "MQTTTestSupport.h"
#include "tests/support/ConfigurationScope.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace km {
namespace {

std::string FileText(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class MQTTExporter : public ::testing::Test {
 protected:
  void SetUp() override {
    std::thread([] {}).join();
    FThreadsBefore = TMQTTClient::RunningThreads();
    Journal = std::make_unique<TJournal>();
    Journal->SetJournalSink([this](const TJournalEntry& aEntry) {
      std::lock_guard lock(FLock);
      FEntries.push_back(aEntry.Text);
    });
  }
  void TearDown() override {
    Journal.reset();
    // Every client given back has ended its thread.
    EXPECT_TRUE(test::WaitUntil([&] { return TMQTTClient::RunningThreads() == FThreadsBefore; }));
  }
  std::vector<std::string> Entries() {
    std::lock_guard lock(FLock);
    return FEntries;
  }
  void RequireBroker() {
    if (!test::MosquittoPresent()) GTEST_SKIP() << "mosquitto is not installed (scripts/deps.txt lists it)";
  }

  test::TConfigurationScope FConfiguration;
  int FThreadsBefore = 0;
  std::mutex FLock;
  std::vector<std::string> FEntries;
};

TEST_F(MQTTExporter, WithoutASettingsFileNothingIsExportedAnywhere) {
  TMQTTExporter exporter;
  exporter.LoadMQTTExporter();
  EXPECT_EQ(exporter.Host(), "");
  EXPECT_EQ(exporter.Port(), 1883);
  exporter.Acquire();
  EXPECT_EQ(exporter.UseCount(), 1);
  EXPECT_FALSE(exporter.HoldsClient());
  exporter.Publish("KAVEX/0123/full", "{}", true, 1);  // dropped, no client
  EXPECT_EQ(TMQTTClient::RunningThreads(), FThreadsBefore);
  exporter.Leave();
  EXPECT_EQ(exporter.UseCount(), 0);
}

TEST_F(MQTTExporter, SettingsRoundTripWithThePasswordProtectedAndOwnerOnly) {
  {
    TMQTTExporter exporter;
    exporter.SetHost("broker.local");
    exporter.SetPort(8883);
    exporter.SetUseSSL(true);
    exporter.SetUsername("kavex");
    exporter.SetPassword("пароль=секрет");
    exporter.SaveMQTTExporter();
  }
  const std::string file = TMQTTExporter::MQTTExporterConfigFile();
  EXPECT_EQ(file, FConfiguration.File("mqttexporter.ini"));
  const std::string text = FileText(file);
  EXPECT_EQ(text.find("секрет"), std::string::npos);
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF[MQTTExporter]\r\nHost=broker.local\r\nPort=8883\r\nUseSSL=1\r\nUsername="
                       "kavex\r\nPassword=enc:v1:",
                       0),
            0u)
      << text;
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  TMQTTExporter loaded;
  loaded.LoadMQTTExporter();
  EXPECT_EQ(loaded.Host(), "broker.local");
  EXPECT_EQ(loaded.Port(), 8883);
  EXPECT_TRUE(loaded.UseSSL());
  EXPECT_EQ(loaded.Username(), "kavex");
  EXPECT_EQ(loaded.Password(), "пароль=секрет");
}

TEST_F(MQTTExporter, APlainPasswordIsReadAndTheFileRewrittenProtected) {
  FConfiguration.Write("mqttexporter.ini", "[MQTTExporter]\r\nHost=127.0.0.1\r\nPassword=plain\r\n");
  TMQTTExporter exporter;
  exporter.LoadMQTTExporter();
  EXPECT_EQ(exporter.Password(), "plain");
  EXPECT_EQ(exporter.Port(), 1883);  // a missing key keeps the current value
  const std::string text = FileText(TMQTTExporter::MQTTExporterConfigFile());
  EXPECT_EQ(text.find("plain"), std::string::npos);
  EXPECT_NE(text.find("Password=enc:v1:"), std::string::npos);
}

// The queue bound is only in a file edited by hand: read when there, written only when set.
TEST_F(MQTTExporter, AQueueLimitSetByHandIsReadAndKept) {
  FConfiguration.Write("mqttexporter.ini", "[MQTTExporter]\r\nHost=127.0.0.1\r\nQueueLimit=7\r\n");
  TMQTTExporter exporter;
  exporter.LoadMQTTExporter();
  EXPECT_EQ(exporter.QueueLimit(), 7);
  exporter.SaveMQTTExporter();
  EXPECT_NE(FileText(TMQTTExporter::MQTTExporterConfigFile()).find("\r\nQueueLimit=7\r\n"), std::string::npos);
  exporter.SetQueueLimit(TMQTTExporter::DefaultQueueLimit);
  exporter.SaveMQTTExporter();
  EXPECT_EQ(FileText(TMQTTExporter::MQTTExporterConfigFile()).find("QueueLimit"), std::string::npos);
  FConfiguration.Write("mqttexporter.ini", "[MQTTExporter]\r\nQueueLimit=-5\r\n");
  exporter.LoadMQTTExporter();
  EXPECT_EQ(exporter.QueueLimit(), 1);
}

// Three exporting devices: one client for all, held until the last one leaves; a settings
// change swaps it and keeps the count; a change while idle takes nothing.
TEST_F(MQTTExporter, UseCountingHoldsOnePooledClientAndReacquireSwapsIt) {
  RequireBroker();
  test::TMosquittoBroker first, second;
  TMQTTExporter exporter;
  exporter.SetHost("127.0.0.1");
  exporter.SetPort(first.Port());
  for (int i = 0; i < 3; ++i) exporter.Acquire();
  EXPECT_EQ(exporter.UseCount(), 3);
  EXPECT_TRUE(exporter.HoldsClient());
  EXPECT_EQ(TMQTTClient::RunningThreads(), FThreadsBefore + 1);

  exporter.SetPort(second.Port());
  exporter.Reacquire();
  EXPECT_EQ(exporter.UseCount(), 3);
  EXPECT_TRUE(exporter.HoldsClient());
  EXPECT_TRUE(test::WaitUntil([&] { return TMQTTClient::RunningThreads() == FThreadsBefore + 1; }));

  exporter.Leave();
  exporter.Leave();
  EXPECT_TRUE(exporter.HoldsClient());
  exporter.Leave();
  EXPECT_EQ(exporter.UseCount(), 0);
  EXPECT_FALSE(exporter.HoldsClient());
  EXPECT_TRUE(test::WaitUntil([&] { return TMQTTClient::RunningThreads() == FThreadsBefore; }));

  exporter.SetPort(first.Port());
  exporter.Reacquire();
  EXPECT_FALSE(exporter.HoldsClient());
  EXPECT_EQ(TMQTTClient::RunningThreads(), FThreadsBefore);
}

TEST_F(MQTTExporter, PublishesRetainedAtTheGivenQoSAndRefusesWhatTheClientRefuses) {
  RequireBroker();
  test::TMosquittoBroker broker;
  TMQTTExporter exporter;
  exporter.SetHost("127.0.0.1");
  exporter.SetPort(broker.Port());
  exporter.Acquire();
  exporter.Publish("KAVEX/0123/full", "{\"name\":\"Склад\"}", true, 1);
  EXPECT_THROW(exporter.Publish("KAVEX/+/full", "{}", true, 0), std::exception);
  EXPECT_THROW(exporter.Publish("KAVEX/0123/full", "{}", true, 3), std::exception);
  EXPECT_THROW(exporter.Publish("KAVEX/0123/full", "{}", true, -1), std::exception);

  // The first subscriber may see it live (it can subscribe before the exporter has connected);
  // once it has, the broker keeps it retained for the next one.
  auto subscriber = [&] {
    auto client = std::make_unique<TMQTTClient>(true, "127.0.0.1", broker.Port(), false, "", "", true);
    client->Start();
    client->Subscribe("KAVEX/#", 2);
    EXPECT_TRUE(test::WaitUntil([&] { return client->PeekPublications("KAVEX/#") > 0; }));
    return client;
  };
  auto first = subscriber();
  EXPECT_EQ(first->ExtractPublications("KAVEX/#").at(0).TopicName, "KAVEX/0123/full");
  auto second = subscriber();
  auto received = second->ExtractRetainedPublications("KAVEX/0123/full");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].PayloadAsString(), "{\"name\":\"Склад\"}");
  EXPECT_EQ(received[0].QoS, 1);
  exporter.Leave();
  EXPECT_TRUE(Entries().empty());
}

// The broker goes away and comes back on the same port: publishing resumes by itself and the
// outage gives one journal entry however many reconnection attempts fail.
TEST_F(MQTTExporter, AnOutageIsJournalledOnceAndPublishingResumes) {
  RequireBroker();
  test::TMosquittoBroker broker;
  TMQTTExporter exporter;
  exporter.SetHost("127.0.0.1");
  exporter.SetPort(broker.Port());
  exporter.Acquire();
  // A client of the test's own beside the exporter's: it fails and comes back as that one does.
  test::TDiagnosticLog probeLog;
  TMQTTClient probe(true, "127.0.0.1", broker.Port(), false, "", "", true, probeLog.Sink());
  probe.Start();
  ASSERT_TRUE(test::WaitUntil([&] { return probe.MQTTConnected(); }));

  broker.Stop();
  // Several failed attempts while publications go on.
  for (int i = 0; i < 3; ++i) {
    exporter.Publish("KAVEX/0123/full", "{\"n\":" + std::to_string(i) + "}", true, 1);
    ASSERT_TRUE(test::WaitUntil([&] { return probeLog.Count(TMQTTClient::TDiagnosticLevel::dlError) > i + 1; }))
        << probeLog.Dump();
  }
  broker.Start();
  ASSERT_TRUE(test::WaitUntil([&] { return probe.MQTTConnected(); }));
  exporter.Publish("KAVEX/0123/full", "{\"n\":9}", true, 1);

  TMQTTClient subscriber(true, "127.0.0.1", broker.Port(), false, "", "", true);
  subscriber.Start();
  subscriber.Subscribe("KAVEX/0123/full", 1);
  ASSERT_TRUE(test::WaitUntil([&] {
    for (auto& p : subscriber.ExtractPublications("KAVEX/0123/full"))
      if (p.PayloadAsString() == "{\"n\":9}") return true;
    return false;
  }));
  // The loss with the broker and why, then the return; the retries between are not journalled.
  const std::string address = "127.0.0.1:" + std::to_string(broker.Port());
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 2u) << ::testing::PrintToString(entries);
  EXPECT_EQ(entries[0].rfind(
                "Во время работы MQTT-клиента произошла ошибка: \"Связь с MQTT-брокером " + address + " потеряна: ", 0),
            0u)
      << entries[0];
  EXPECT_EQ(entries[0].find("Gracefully"), std::string::npos) << entries[0];
  EXPECT_EQ(entries[1], "Связь с MQTT-брокером " + address + " восстановлена");

  // A later outage is journalled again.
  exporter.Publish("KAVEX/0123/full", "{\"n\":10}", true, 1);
  broker.Stop();
  ASSERT_TRUE(test::WaitUntil([&] { return Entries().size() == 3; }));
  exporter.Leave();
}

}  // namespace
}  // namespace km
