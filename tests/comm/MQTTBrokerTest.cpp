// The MQTT client against a real mosquitto started by each test on a free loopback port.
#include <gtest/gtest.h>

#include "MQTTTestSupport.h"
#include "base/LanguageManagerUnit.h"

namespace km {
namespace {

using test::TDiagnosticLog;
using test::TMosquittoBroker;
using test::WaitUntil;
using TLevel = TMQTTClient::TDiagnosticLevel;

// Runs MQTT clients against a live broker and checks delivery, retained messages, large payloads,
// refused logins, reconnection and, in the derived fixture, TLS. Tests mostly connect a subscriber
// and a publisher, wait until the subscription is known to work, publish, and then poll the
// subscriber's queue with Peek before taking messages out with Extract. Network work finishes at
// its own pace, so each step waits for a visible condition before the next one relies on it.
// Clients started through the fixture share one diagnostic log, while clients expected to be
// refused get their own.
class MQTTBroker : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::MosquittoPresent()) GTEST_SKIP() << "mosquitto is not installed (scripts/deps.txt lists it)";
    // The tests search the log and the return texts for Russian messages, so the language has to
    // be set before a client produces any.
    TLanguageManager::GetInstance().SetRussianLanguage();
  }

  // Uses EXPECT rather than ASSERT because a fatal assertion can't be used in a function that
  // returns a value. After a failed connection the caller still gets a client, just not a
  // connected one.
  std::unique_ptr<TMQTTClient> Connected(uint16_t aPort, const std::string& aHost = "127.0.0.1",
                                         const std::string& aUser = "", const std::string& aPassword = "") {
    auto client = std::make_unique<TMQTTClient>(true, aHost, aPort, false, aUser, aPassword, true, FLog.Sink());
    client->Start();
    EXPECT_TRUE(WaitUntil([&] { return client->MQTTConnected(); })) << FLog.Dump();
    return client;
  }
  // Subscribes and waits until the broker has certainly taken the subscription: a retained probe
  // published beforehand comes back through it.
  void SubscribeSurely(TMQTTClient& aSubscriber, TMQTTClient& aPublisher, const std::string& aFilter,
                       const std::string& aProbeTopic, uint8_t aQoS) {
    // The probe topic has to match aFilter, as "t/probe" matches "t/#", or the wait for it below
    // can't succeed.
    aPublisher.Publish(aProbeTopic, TMQTTPublication::EncodeUTF8String("probe"), 1, true);
    ASSERT_TRUE(WaitUntil([&] { return aPublisher.OutstandingPublications() == 0; }));
    aSubscriber.Subscribe(aFilter, aQoS);
    ASSERT_TRUE(WaitUntil([&] { return aSubscriber.PeekPublications(aProbeTopic) > 0; }));
    // Takes the probe out so that it can't distort later counts. The large payload test uses "big"
    // as both filter and probe topic, and there a leftover probe would make the expected count of
    // 1 into 2.
    aSubscriber.ExtractPublications(aProbeTopic);
  }

  // As a fixture member the log outlives the clients, which are locals of the test bodies and
  // write to it through its sink.
  TDiagnosticLog FLog;
};

TEST_F(MQTTBroker, PublicationsAtEveryQoSReachASubscriberAndQoS2ExactlyOnce) {
  TMosquittoBroker broker;
  auto subscriber = Connected(broker.Port());
  auto publisher = Connected(broker.Port());
  SubscribeSurely(*subscriber, *publisher, "t/#", "t/probe", 2);

  for (uint8_t qos = 0; qos <= 2; ++qos)
    publisher->Publish("t/" + std::to_string(qos), TMQTTPublication::EncodeUTF8String("q" + std::to_string(qos)), qos,
                       false);
  ASSERT_TRUE(WaitUntil([&] { return publisher->OutstandingPublications() == 0; }));
  // Waiting for the publisher alone isn't enough: its handshake is with the broker, and delivery
  // to the subscriber is a separate exchange.
  ASSERT_TRUE(WaitUntil([&] { return subscriber->PeekPublications("t/2") == 1; }));
  // Later traffic on the same subscription proves nothing else of the QoS 2 message is on its way.
  publisher->Publish("t/end", TMQTTPublication::EncodeUTF8String("end"), 2, false);
  ASSERT_TRUE(WaitUntil([&] { return subscriber->PeekPublications("t/end") == 1; }));
  // QoS 1 means at least once, so a duplicate is allowed here, while the QoS 2 count must be
  // exactly 1.
  EXPECT_GE(subscriber->PeekPublications("t/1"), 1);
  EXPECT_EQ(subscriber->PeekPublications("t/2"), 1);
  auto two = subscriber->ExtractPublications("t/2");
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0].PayloadAsString(), "q2");
  EXPECT_EQ(subscriber->ExtractPublications("t/0").at(0).PayloadAsString(), "q0");
  EXPECT_FALSE(FLog.Contains("", TLevel::dlError)) << FLog.Dump();
}

TEST_F(MQTTBroker, RetainedMessagesComeWithANewSubscriptionAndUnsubscribeStopsDelivery) {
  TMosquittoBroker broker;
  auto publisher = Connected(broker.Port());
  publisher->Publish("KAVEX/12345678/full", TMQTTPublication::EncodeUTF8String("{\"a\":1}"), 1, true);
  publisher->Publish("KAVEX/87654321/full", TMQTTPublication::EncodeUTF8String("{\"b\":2}"), 2, true);
  ASSERT_TRUE(WaitUntil([&] { return publisher->OutstandingPublications() == 0; }));

  auto subscriber = Connected(broker.Port());
  subscriber->Subscribe("KAVEX/+/full", 2);
  // Peek accepts a filter with wildcards and counts both topics together; the Extract below names
  // one topic and takes only that message.
  ASSERT_TRUE(WaitUntil([&] { return subscriber->PeekPublications("KAVEX/+/full") == 2; }));
  auto retained = subscriber->ExtractRetainedPublications("KAVEX/12345678/full");
  ASSERT_EQ(retained.size(), 1u);
  EXPECT_TRUE(retained[0].Retain);
  EXPECT_EQ(retained[0].PayloadAsString(), "{\"a\":1}");

  subscriber->Unsubscribe("KAVEX/+/full");
  // The publisher shares this log but never unsubscribes, so the single entry belongs to the
  // subscriber. Publishing before this acknowledgement could still deliver the message through the
  // old subscription.
  ASSERT_TRUE(WaitUntil([&] { return FLog.Count("Получен UNSUBACK #2") == 1; })) << FLog.Dump();
  // A marker published after the live message, retained so that it arrives whether the marker's
  // subscription reaches the broker before or after it: once it is here, the broker is past the
  // live message.
  subscriber->Subscribe("after", 1);
  publisher->Publish("KAVEX/12345678/full", TMQTTPublication::EncodeUTF8String("late"), 1, false);
  publisher->Publish("after", TMQTTPublication::EncodeUTF8String("x"), 1, true);
  ASSERT_TRUE(WaitUntil([&] { return subscriber->PeekPublications("after") == 1; }));
  EXPECT_EQ(subscriber->PeekPublications("KAVEX/12345678/full"), 0);
}

TEST_F(MQTTBroker, ALargePayloadTravelsWhole) {
  TMosquittoBroker broker;
  auto subscriber = Connected(broker.Port());
  auto publisher = Connected(broker.Port());
  SubscribeSurely(*subscriber, *publisher, "big", "big", 1);
  TMQTTBytes payload(100 * 1024);
  // The i / 251 term keeps the pattern from repeating every 256 bytes: i = 0 gives 0, but i = 256
  // gives 1792 + 1, which is 1 as a byte. A block lost or swapped inside the payload therefore
  // changes the comparison.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + i / 251);
  publisher->Publish("big", payload, 1, false);
  ASSERT_TRUE(WaitUntil([&] { return subscriber->PeekPublications("big") == 1; }));
  EXPECT_EQ(subscriber->ExtractPublications("big").at(0).Payload, payload);
}

TEST_F(MQTTBroker, RefusedCredentialsAreReportedWithTheReturnCodeText) {
  TMosquittoBroker broker({"operator", "s3cret"});
  // A successful login first shows that the broker accepts this user, so the refusal below comes
  // from the password.
  auto good = Connected(broker.Port(), "127.0.0.1", "operator", "s3cret");
  EXPECT_EQ(good->MQTTConnackReturnCode(), 0);
  EXPECT_EQ(good->MQTTConnackReturnString(), "Соединение с MQTT-брокером успешно установлено");

  // A separate log keeps the accepted client's messages out of the checks on the refused one.
  TDiagnosticLog log;
  TMQTTClient bad(true, "127.0.0.1", broker.Port(), false, "operator", "wrong", true, log.Sink());
  bad.StartInTestMode();
  // mosquitto answers a wrong password with "not authorized" (5); code 4 is covered by the scripted
  // broker.
  EXPECT_TRUE(WaitUntil([&] {
    return log.Contains("MQTT Connection Rejected: Отсутствует разрешение на подключение к MQTT-брокеру",
                        TLevel::dlError);
  })) << log.Dump();
  // The password itself must not turn up in the diagnostics at either level.
  EXPECT_FALSE(log.Contains("wrong", TLevel::dlInfo));
  EXPECT_FALSE(log.Contains("wrong", TLevel::dlError));
  EXPECT_FALSE(bad.MQTTConnected());
}

TEST_F(MQTTBroker, ABrokerRestartedOnTheSamePortGetsTheSubscriptionAgain) {
  TMosquittoBroker broker;
  auto subscriber = Connected(broker.Port());
  auto publisher = Connected(broker.Port());
  SubscribeSurely(*subscriber, *publisher, "restart/#", "restart/probe", 1);

  broker.Stop();
  // Both clients must have noticed the loss before the restart; otherwise the next wait could be
  // met by the state of the old connection.
  ASSERT_TRUE(WaitUntil([&] { return !subscriber->MQTTConnected() && !publisher->MQTTConnected(); }));
  broker.Start();
  ASSERT_TRUE(WaitUntil([&] { return subscriber->MQTTConnected() && publisher->MQTTConnected(); }));
  // Retained, so it arrives whether the subscription is renewed before or after the publication.
  publisher->Publish("restart/x", TMQTTPublication::EncodeUTF8String("back"), 1, true);
  // The test doesn't call Subscribe again after the restart, so this message arrives only if the
  // subscription was restored without its help.
  ASSERT_TRUE(WaitUntil([&] { return subscriber->PeekPublications("restart/x") >= 1; }));
  EXPECT_EQ(subscriber->ExtractPublications("restart/x").at(0).PayloadAsString(), "back");
}

// Adds certificates to the broker fixture. The folder is declared before the certificates made in
// it, so it is created first and destroyed last.
class MQTTBrokerTLS : public MQTTBroker {
 protected:
  void SetUp() override {
    MQTTBroker::SetUp();
    // GTEST_SKIP returns only from the base SetUp, so without this check the certificates would be
    // made even for a skipped test.
    if (IsSkipped()) return;
    FCertificates = std::make_unique<test::TTestCertificates>(FFolder.Path());
  }
  test::TMQTTTestFolder FFolder;
  std::unique_ptr<test::TTestCertificates> FCertificates;
};

TEST_F(MQTTBrokerTLS, ConnectsThroughTLSWithTheBrokersCertificateChecked) {
  TMosquittoBroker broker({"", "", FCertificates.get()});
  // Built by hand because Connected creates clients with TLS off. The host is "localhost" because
  // that is the name the certificate carries.
  auto client = std::make_unique<TMQTTClient>(true, "localhost", broker.Port(), true, "", "", true, FLog.Sink());
  client->SetTLSCAFile(FCertificates->CAFile);
  client->Start();
  ASSERT_TRUE(WaitUntil([&] { return client->MQTTConnected(); })) << FLog.Dump();
  EXPECT_TRUE(client->MQTTSSL());
  client->Publish("tls/self", TMQTTPublication::EncodeUTF8String("secure"), 1, true);
  // The client subscribes after publishing, so it relies on the retained copy to receive its own
  // message.
  client->Subscribe("tls/#", 1);
  ASSERT_TRUE(WaitUntil([&] { return client->PeekPublications("tls/self") >= 1; }));
  EXPECT_EQ(client->ExtractPublications("tls/self").at(0).PayloadAsString(), "secure");
}

TEST_F(MQTTBrokerTLS, AWrongHostNameOrAnUnknownAuthorityIsRefused) {
  test::TMQTTTestFolder otherFolder;
  test::TTestCertificates elsewhere(otherFolder.Path(), "elsewhere.invalid");
  TMosquittoBroker broker({"", "", FCertificates.get()});
  TMosquittoBroker misnamed({"", "", &elsewhere});
  struct TCase {
    const char* What;
    std::string Host;
    uint16_t Port;
    std::string CAFile;
    std::string Reason;
  };
  // The first two cases trust the authority that signed the broker's certificate, which leaves the
  // name or address as the only reason to refuse.
  const TCase cases[] = {
      // The certificate names another host than the one connected to.
      {"host name", "localhost", misnamed.Port(), elsewhere.CAFile, "hostname mismatch"},
      // The certificate names "localhost" only, not the address.
      {"address", "127.0.0.1", broker.Port(), FCertificates->CAFile, "IP address mismatch"},
      // The platform's roots do not know the test's authority.
      {"authority", "localhost", broker.Port(), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // A fresh log for each case keeps one refusal from satisfying the wait of the next.
    TDiagnosticLog log;
    TMQTTClient client(true, c.Host, c.Port, true, "", "", true, log.Sink());
    client.SetTLSCAFile(c.CAFile);
    client.StartInTestMode();
    EXPECT_TRUE(WaitUntil([&] {
      return log.Contains("TLS certificate verification failed: " + c.Reason, TLevel::dlError);
    })) << log.Dump();
    EXPECT_FALSE(client.MQTTConnected());
    // The refusal has to come during the TLS handshake, before the client reports that it is
    // connecting to the broker over MQTT.
    EXPECT_FALSE(log.Contains("Подключение к MQTT-брокеру...", TLevel::dlInfo));
  }
}

}  // namespace
}  // namespace km
