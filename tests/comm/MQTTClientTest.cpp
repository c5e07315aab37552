// The MQTT client's thread against a scripted broker on a raw socket: what it sends when, how it
// survives what a real broker seldom does (split and joined writes, broken lengths, silence after
// a ping, a stale session), and how pooled clients are shared and let go.
#include <gtest/gtest.h>

#include "MQTTTestSupport.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "platform/Clock.h"

#include <mutex>

namespace km {
namespace {

using test::TDiagnosticLog;
using test::TScriptedBroker;
using test::TScriptedPeer;
using test::WaitUntil;
using TLevel = TMQTTClient::TDiagnosticLevel;

// The topic filters of a SUBSCRIBE body, in order.
std::vector<std::string> SubscribedFilters(const TMQTTBytes& aBody) {
  std::vector<std::string> filters;
  size_t pos = 2;
  while (pos + 2 <= aBody.size()) {
    size_t length = aBody[pos] << 8 | aBody[pos + 1];
    filters.emplace_back(aBody.begin() + static_cast<std::ptrdiff_t>(pos + 2),
                         aBody.begin() + static_cast<std::ptrdiff_t>(pos + 2 + length));
    pos += 2 + length + 1;
  }
  return filters;
}

uint16_t IdentifierOf(const TMQTTBytes& aBody, size_t aAt = 0) {
  return static_cast<uint16_t>(aBody[aAt] << 8 | aBody[aAt + 1]);
}

class MQTTClientScripted : public ::testing::Test {
 protected:
  void SetUp() override { TLanguageManager::GetInstance().SetRussianLanguage(); }
  std::unique_ptr<TMQTTClient> NewClient(bool aCleanSession = true) {
    auto client =
        std::make_unique<TMQTTClient>(true, "127.0.0.1", FBroker.Port(), false, "", "", aCleanSession, FLog.Sink());
    client->SetRetryPause(20);
    return client;
  }
  TScriptedBroker FBroker;
  TDiagnosticLog FLog;
};

TEST_F(MQTTClientScripted, QueuedSubscriptionsGoOutAsOneAndAreSentAgainAfterTheConnectionDrops) {
  auto client = NewClient();
  client->Subscribe("a/+", 0);
  client->Subscribe("b/#", 1);
  client->Subscribe("c", 2);
  client->Start();
  auto peer = FBroker.AcceptSession();
  ASSERT_TRUE(peer);
  TMQTTBytes body;
  ASSERT_TRUE(peer->ExpectPacket(mptSUBSCRIBE, body));
  EXPECT_EQ(SubscribedFilters(body), (std::vector<std::string>{"a/+", "b/#", "c"}));
  // Granted 0 and 2; the middle one refused.
  TMQTTBytes suback{0x90, 5, body[0], body[1], 0, 0x80, 2};
  peer->Write(suback);
  ASSERT_TRUE(WaitUntil([&] { return FLog.Count(Format("Получен SUBACK #%d", IdentifierOf(body))) > 0; }));

  peer.reset();  // the transport drops
  peer = FBroker.AcceptSession();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(peer->ExpectPacket(mptSUBSCRIBE, body));
  EXPECT_EQ(SubscribedFilters(body), (std::vector<std::string>{"a/+", "c"}));
}

TEST_F(MQTTClientScripted, PacketsSplitAcrossWritesAndJoinedInOneWriteAreAllDelivered) {
  auto client = NewClient();
  client->Start();
  auto peer = FBroker.AcceptSession();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(WaitUntil([&] { return client->MQTTConnected(); }));

  auto first = BuildMQTTPublish({"t/1", TMQTTBytes(5000, 1), 0, false, false}, 0);
  peer->Write(TMQTTBytes(first.begin(), first.begin() + 2));   // header and half of the length
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // so the rest arrives in another read
  peer->Write(TMQTTBytes(first.begin() + 2, first.end()));
  auto joined = BuildMQTTPublish({"t/2", TMQTTPublication::EncodeUTF8String("x"), 0, false, false}, 0);
  auto third = BuildMQTTPublish({"t/3", TMQTTPublication::EncodeUTF8String("y"), 0, true, false}, 0);
  joined.insert(joined.end(), third.begin(), third.end());
  peer->Write(joined);

  ASSERT_TRUE(WaitUntil([&] { return client->PeekPublications("t/#") == 3; }));
  auto got = client->ExtractPublications("t/#");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].TopicName, "t/3");  // newest first
  EXPECT_TRUE(got[0].Retain);
  EXPECT_EQ(got[2].Payload.size(), 5000u);
  EXPECT_EQ(client->PeekPublications("#"), 0);
  EXPECT_TRUE(client->MQTTConnected());
}

TEST_F(MQTTClientScripted, BrokenOrOversizedLengthsCloseTheConnectionAndTheClientConnectsAgain) {
  auto client = NewClient();
  client->Start();
  const std::pair<TMQTTBytes, std::string> cases[] = {
      {{0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, "Remainig Size Length > 4"},
      {{0x30, 0xFF, 0xFF, 0xFF, 0x7F}, "MQTT Packet Too Large"},
      {{0x40, 2, 0x12, 0x34}, "PUBACK Packet Identifier Unknown"},
      {{0xF0, 0}, "Invalid MQTT Command Received: 15"},
  };
  for (const auto& [bytes, text] : cases) {
    SCOPED_TRACE(text);
    auto peer = FBroker.AcceptSession();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(WaitUntil([&] { return client->MQTTConnected(); }));
    peer->Write(bytes);
    EXPECT_TRUE(peer->Closed());
    EXPECT_TRUE(WaitUntil([&] { return FLog.Contains(text, TLevel::dlError); }));
  }
  EXPECT_TRUE(FBroker.AcceptSession());
}

TEST_F(MQTTClientScripted, AnUnansweredPingDropsTheConnectionAndKeepAliveSendsPings) {
  auto clock = std::make_shared<TFakeClock>(1'700'000'000'000);
  SetClock(clock);
  struct TRestore {
    ~TRestore() { SetClock(nullptr); }
  } restore;
  auto client = NewClient();
  client->Start();
  auto peer = FBroker.AcceptSession();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(WaitUntil([&] { return client->MQTTConnected(); }));
  TMQTTBytes body;

  // Keep-alive: nothing at 60 whole seconds of silence, a PINGREQ past them.
  clock->Advance(60'500);
  uint8_t header;
  EXPECT_FALSE(peer->ReadPacket(header, body, 300));
  clock->Advance(600);
  ASSERT_TRUE(peer->ExpectPacket(mptPINGREQ, body));
  peer->Write(BuildMQTTEmpty(mptPINGRESP));
  ASSERT_TRUE(WaitUntil([&] { return FLog.Count("Получен PINGRESP") == 1; }));

  // A requested ping that is never answered: the connection is dropped and made again.
  client->Ping();
  ASSERT_TRUE(peer->ExpectPacket(mptPINGREQ, body));
  clock->Advance(9'000);
  EXPECT_FALSE(peer->Closed(300));
  clock->Advance(1'500);
  EXPECT_TRUE(peer->Closed()) << FLog.Dump();
  EXPECT_TRUE(FLog.Contains("No PINGRESP Received", TLevel::dlError));
  EXPECT_TRUE(FBroker.AcceptSession());
}

TEST_F(MQTTClientScripted, AQoS2PublicationReceivedTwiceBeforePubrelIsDeliveredOnce) {
  auto client = NewClient();
  client->Start();
  auto peer = FBroker.AcceptSession();
  ASSERT_TRUE(peer);
  TMQTTPublication publication{"q/2", TMQTTPublication::EncodeUTF8String("once"), 2, false, false};
  peer->Write(BuildMQTTPublish(publication, 5));
  publication.Duplicate = true;
  peer->Write(BuildMQTTPublish(publication, 5));
  TMQTTBytes body;
  ASSERT_TRUE(peer->ExpectPacket(mptPUBREC, body));
  ASSERT_TRUE(peer->ExpectPacket(mptPUBREC, body));
  EXPECT_EQ(IdentifierOf(body), 5);
  EXPECT_EQ(client->PeekPublications("q/2"), 0);  // held until PUBREL
  peer->Write(BuildMQTTAck(mptPUBREL, 5));
  ASSERT_TRUE(peer->ExpectPacket(mptPUBCOMP, body));
  EXPECT_EQ(IdentifierOf(body), 5);
  ASSERT_TRUE(WaitUntil([&] { return client->PeekPublications("q/#") == 1; }));
  EXPECT_EQ(client->ExtractPublications("q/2")[0].PayloadAsString(), "once");

  // A PUBREL for nothing pending is a protocol violation.
  peer->Write(BuildMQTTAck(mptPUBREL, 5));
  EXPECT_TRUE(peer->Closed());
  EXPECT_TRUE(FLog.Contains("PUBREL Packet Identifier Unknown", TLevel::dlError));
}

TEST_F(MQTTClientScripted, OutgoingQoS2HandshakeAndQoS1ResentAfterALostConnection) {
  auto client = NewClient();
  client->Start();
  auto peer = FBroker.AcceptSession();
  ASSERT_TRUE(peer);
  client->Publish("o/2", TMQTTPublication::EncodeUTF8String("two"), 2, true);
  TMQTTBytes body;
  uint8_t header;
  ASSERT_TRUE(peer->ReadPacket(header, body));
  EXPECT_EQ(header, 0x35);  // PUBLISH, QoS 2, retain
  uint16_t id = IdentifierOf(body, 5);
  peer->Write(BuildMQTTAck(mptPUBREC, id));
  ASSERT_TRUE(peer->ExpectPacket(mptPUBREL, body));
  EXPECT_EQ(IdentifierOf(body), id);
  EXPECT_EQ(client->OutstandingPublications(), 1u);
  peer->Write(BuildMQTTAck(mptPUBCOMP, id));
  ASSERT_TRUE(WaitUntil([&] { return client->OutstandingPublications() == 0; }));

  // A QoS 1 publication not acknowledged before the connection is lost goes out again.
  client->Publish("o/1", TMQTTPublication::EncodeUTF8String("one"), 1, false);
  ASSERT_TRUE(peer->ExpectPacket(mptPUBLISH, body));
  peer.reset();
  peer = FBroker.AcceptSession();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(peer->ReadPacket(header, body));
  EXPECT_EQ(header, 0x32);
  id = IdentifierOf(body, 5);
  peer->Write(BuildMQTTAck(mptPUBACK, id));
  EXPECT_TRUE(WaitUntil([&] { return client->OutstandingPublications() == 0; }));
}

TEST_F(MQTTClientScripted, ASessionKeptAgainstACleanSessionRequestIsRefusedAndRetried) {
  auto client = NewClient();
  client->Start();
  auto peer = FBroker.AcceptSession(1, 0);
  ASSERT_TRUE(peer);
  EXPECT_TRUE(peer->Closed());
  EXPECT_TRUE(WaitUntil([&] { return FLog.Contains("MQTT-3.2.2-1 Violation", TLevel::dlError); }));
  EXPECT_FALSE(client->MQTTConnected());
  peer = FBroker.AcceptSession(0, 0);
  ASSERT_TRUE(peer);
  EXPECT_TRUE(WaitUntil([&] { return client->MQTTConnected(); }));
}

TEST_F(MQTTClientScripted, ARefusalIsReportedInTestModeAndTheThreadStops) {
  auto client = NewClient();
  client->StartInTestMode();
  auto peer = FBroker.Accept();
  ASSERT_TRUE(peer);
  TMQTTBytes body;
  ASSERT_TRUE(peer->ExpectPacket(mptCONNECT, body));
  // The answer is a refusal: test mode stops at the first failure.
  peer->Write({0x20, 2, 0, 4});
  EXPECT_TRUE(peer->Closed());
  EXPECT_TRUE(WaitUntil([&] {
    return FLog.Contains("MQTT Connection Rejected: Имя пользователя и/или пароль отклонены", TLevel::dlError);
  }));
  EXPECT_FALSE(FBroker.Accept(300));
  EXPECT_EQ(client->MQTTConnackReturnCode(), 255);
}

TEST_F(MQTTClientScripted, DestroyEndsAClientWaitingForItsBroker) {
  auto client = NewClient();
  client->Start();
  auto peer = FBroker.Accept();  // accepted, never answered: the client waits for CONNACK
  ASSERT_TRUE(peer);
  TMQTTBytes body;
  ASSERT_TRUE(peer->ExpectPacket(mptCONNECT, body));
  auto started = std::chrono::steady_clock::now();
  client.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
}

// The turns of the connection as a client's user hears of them.
class TLinkLog {
 public:
  TMQTTClient::TOnLinkChange Sink() {
    return [this](const TMQTTClient::TLinkChange& aChange) {
      std::lock_guard lock(FLock);
      FChanges.push_back(aChange);
    };
  }
  std::vector<TMQTTClient::TLinkChange> Changes() const {
    std::lock_guard lock(FLock);
    return FChanges;
  }
  size_t Count() const { return Changes().size(); }

 private:
  mutable std::mutex FLock;
  std::vector<TMQTTClient::TLinkChange> FChanges;
};

using TLinkKind = TMQTTClient::TLinkChange::TKind;

// A first attempt refused and a connection closed by the broker are each told once, with why,
// however many attempts fail after them; each return is told once.
TEST_F(MQTTClientScripted, EachTurnOfTheConnectionIsToldOnceWithItsReason) {
  TLinkLog links;
  auto client = NewClient();
  client->SetOnLinkChange(links.Sink());
  client->Start();
  const std::string broker = "127.0.0.1:" + std::to_string(FBroker.Port());
  for (int i = 0; i < 2; ++i) {
    auto refused = FBroker.AcceptSession(0, 5);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->Closed());
  }
  auto peer = FBroker.AcceptSession();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(WaitUntil([&] { return links.Count() == 2; })) << FLog.Dump();

  peer.reset();  // the broker closes the connection in good order
  for (int i = 0; i < 3; ++i) {
    auto refused = FBroker.AcceptSession(0, 3);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->Closed());
  }
  peer = FBroker.AcceptSession();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(WaitUntil([&] { return links.Count() == 4; })) << FLog.Dump();
  ASSERT_TRUE(WaitUntil([&] { return client->MQTTConnected(); }));

  const auto changes = links.Changes();
  ASSERT_EQ(changes.size(), 4u);
  const struct {
    TLinkKind Kind;
    bool EverConnected;
    std::string Reason;
  } expected[] = {
      {TLinkKind::Lost, false, "MQTT Connection Rejected: Отсутствует разрешение на подключение к MQTT-брокеру"},
      {TLinkKind::Restored, false, ""},
      {TLinkKind::Lost, true, "брокер закрыл соединение"},
      {TLinkKind::Restored, true, ""},
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(changes[i].Kind, expected[i].Kind);
    EXPECT_EQ(changes[i].EverConnected, expected[i].EverConnected);
    EXPECT_EQ(changes[i].Reason, expected[i].Reason);
    EXPECT_EQ(changes[i].Broker, broker);
    EXPECT_EQ(changes[i].Dropped, 0u);
  }
}

// While nothing can be sent the queue keeps its bounds: a new publication first replaces the
// oldest queued one of its own topic, else the oldest of all; the first let go is told at once,
// the count when the connection is back, and what stayed goes out in order.
TEST_F(MQTTClientScripted, WhileTheBrokerIsAwayTheQueueKeepsItsBoundsOldestOfTheSameTopicFirst) {
  TLinkLog links;
  auto client = NewClient();
  client->SetOnLinkChange(links.Sink());
  client->SetPublicationQueueLimits(3, 1 << 20);
  auto publish = [&](const std::string& aTopic, const std::string& aText) {
    client->Publish(aTopic, TMQTTPublication::EncodeUTF8String(aText), 0, true);
  };
  publish("a", "a1");
  publish("b", "b1");
  publish("a", "a2");
  EXPECT_EQ(links.Count(), 0u);
  publish("a", "a3");  // a1 goes
  publish("c", "c1");  // no older "c": b1, the oldest of all, goes
  EXPECT_EQ(client->DroppedPublications(), 2u);
  EXPECT_EQ(client->OutstandingPublications(), 3u);
  ASSERT_EQ(links.Count(), 1u);
  EXPECT_EQ(links.Changes()[0].Kind, TLinkKind::QueueFull);
  // A byte bound below what is queued trims as well: topic and payload of each count.
  client->SetPublicationQueueLimits(3, 2 * (1 + 2));
  EXPECT_EQ(client->DroppedPublications(), 3u);
  EXPECT_EQ(client->OutstandingPublications(), 2u);
  EXPECT_EQ(links.Count(), 1u);

  client->Start();
  auto refused = FBroker.AcceptSession(0, 3);
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->Closed());
  auto peer = FBroker.AcceptSession();
  ASSERT_TRUE(peer);
  std::vector<std::string> sent;
  for (int i = 0; i < 2; ++i) {
    TMQTTBytes body;
    ASSERT_TRUE(peer->ExpectPacket(mptPUBLISH, body));
    TMQTTPublication publication;
    uint16_t id = 0;
    ReadMQTTPublish({0x31, body, body.size() + 2}, publication, id);
    sent.push_back(publication.TopicName + "=" + publication.PayloadAsString());
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"a=a3", "c=c1"}));
  ASSERT_TRUE(WaitUntil([&] { return links.Count() == 3; }));
  const auto changes = links.Changes();
  EXPECT_EQ(changes[1].Kind, TLinkKind::Lost);
  EXPECT_EQ(changes[2].Kind, TLinkKind::Restored);
  EXPECT_EQ(changes[2].Dropped, 3u);
  EXPECT_EQ(client->OutstandingPublications(), 0u);
}

TEST(MQTTClientPool, SharesOneClientPerSettingsAndCountsItsUsers) {
  TScriptedBroker broker;
  int before = TMQTTClient::RunningThreads();
  auto* a = AcquireMQTTClient("127.0.0.1", broker.Port(), false, "u", "p", true, nullptr);
  auto* b = AcquireMQTTClient("127.0.0.1", broker.Port(), false, "u", "p", true, nullptr);
  auto* c = AcquireMQTTClient("127.0.0.1", broker.Port(), false, "u", "other", true, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(a->UseCount(), 2);
  ReleaseMQTTClient(b);
  EXPECT_EQ(a->UseCount(), 1);
  // Still pooled: the next user gets it back.
  EXPECT_EQ(AcquireMQTTClient("127.0.0.1", broker.Port(), false, "u", "p", true, nullptr), a);
  ReleaseMQTTClient(a);
  ReleaseMQTTClient(a);
  ReleaseMQTTClient(c);
  // Both let go end their threads within their grace even though the broker never answered
  // (without it they would wait for a CONNACK, then retry for ever).
  EXPECT_TRUE(WaitUntil([&] { return TMQTTClient::RunningThreads() == before; }, 8000));
}

TEST(MQTTClientPool, AReleasedClientSendsWhatIsQueuedThenDisconnectsAndEnds) {
  TScriptedBroker broker;
  int before = TMQTTClient::RunningThreads();
  auto* client = AcquireMQTTClient("127.0.0.1", broker.Port(), false, "", "", true, nullptr);
  auto peer = broker.AcceptSession();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(WaitUntil([&] { return client->MQTTConnected(); }));
  client->Publish("last/words", TMQTTPublication::EncodeUTF8String("bye"), 0, false);
  ReleaseMQTTClient(client);
  TMQTTBytes body;
  uint8_t header;
  // The publication may already be out; then only DISCONNECT follows.
  ASSERT_TRUE(peer->ReadPacket(header, body));
  if (header >> 4 == mptPUBLISH) {
    ASSERT_TRUE(peer->ReadPacket(header, body));
  }
  EXPECT_EQ(header >> 4, mptDISCONNECT);
  EXPECT_TRUE(peer->Closed());
  EXPECT_TRUE(WaitUntil([&] { return TMQTTClient::RunningThreads() == before; }, 10000));
}

TEST(MQTTClientPool, AReleasedClientWhoseBrokerIsGoneStopsRetrying) {
  uint16_t deadPort = test::FreeLoopbackPort();
  int before = TMQTTClient::RunningThreads();
  TDiagnosticLog log;
  auto* client = AcquireMQTTClient("127.0.0.1", deadPort, false, "", "", true, log.Sink());
  client->Publish("never/sent", TMQTTPublication::EncodeUTF8String("x"), 1, true);
  ASSERT_TRUE(WaitUntil([&] { return log.Contains("", TLevel::dlError); }));
  ReleaseMQTTClient(client);
  // Left to itself it would retry every second for ever.
  EXPECT_TRUE(WaitUntil([&] { return TMQTTClient::RunningThreads() == before; }, 10000));
}

}  // namespace
}  // namespace km
