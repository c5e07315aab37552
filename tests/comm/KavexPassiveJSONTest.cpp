// The receiver of pushed documents: what a datagram is taken for, the store per tech number and
// its bounds, the reply over a real UDP socket, the counted opening of the one server (and the
// desktop program standing aside while the service runs), and the terminals that read the store
// with their cache.
#include "tests/support/JournalCapture.h"
#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "comm/CommunicationTerminalKavexPassiveJSONUnit.h"
#include "comm/KavexPassiveJSONUDPServerUnit.h"
#include "model/JournalUnit.h"
#include "platform/Clock.h"
#include "platform/ServiceUtilityUnit.h"
#include "platform/Socket.h"
#include "platform/XMVServiceUtilityUnit.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace km {
namespace {

using TKind = TKavexPassiveJSONDatagram::TKind;

TEST(KavexPassiveJSONDatagram, WhatADatagramIsTakenFor) {
  struct {
    std::string bytes;
    TKind kind;
    const char* techNumber;
    const char* deviceName;
  } cases[] = {
      {R"({"techNumber":"12345678","timestamp":100})", TKind::Document, "12345678", "???"},
      {R"({"techNumber":12345678,"deviceName":"A"})", TKind::Document, "12345678", "A"},
      // The instruments write their single-byte code page.
      {"{\"techNumber\":\"1\",\"deviceName\":\"\xC4\xCE\xCB\xCC-3\"}", TKind::Document, "1", "ДОЛМ-3"},
      {"", TKind::NotJSON, "", ""},
      {"techNumber=1", TKind::NotJSON, "", ""},
      {R"({"techNumber":"1")", TKind::NotJSON, "", ""},
      {R"([{"techNumber":"1"}])", TKind::NotObject, "", ""},
      {"42", TKind::NotObject, "", ""},
      {R"({"deviceName":"A"})", TKind::NoTechNumber, "", ""},
      {R"({"techNumber":""})", TKind::NoTechNumber, "", ""},
      {R"({"techNumber":null})", TKind::NoTechNumber, "", ""},
      {R"({"techNumber":{"a":1}})", TKind::NoTechNumber, "", ""},
      {"{\"techNumber\":\"" + std::string(65, '1') + "\"}", TKind::NoTechNumber, "", ""},
      {"{\"techNumber\":\"1\",\"pad\":\"" + std::string(KavexPassiveJSONMaxDatagram, ' ') + "\"}", TKind::Oversized, "",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 80));
    const TKavexPassiveJSONDatagram datagram = ParseKavexPassiveJSONDatagram(c.bytes);
    EXPECT_EQ(datagram.Kind, c.kind);
    EXPECT_EQ(datagram.TechNumber, c.techNumber);
    if (c.kind == TKind::Document) {
      EXPECT_EQ(datagram.DeviceName, c.deviceName);
    }
  }
  EXPECT_EQ(ParseKavexPassiveJSONDatagram(R"({"techNumber":"1","timestamp":100})").DocumentTime, 100);
  EXPECT_EQ(ParseKavexPassiveJSONDatagram(R"({"techNumber":"1","timestamp":1.5})").DocumentTime, std::nullopt);
  EXPECT_EQ(ParseKavexPassiveJSONDatagram(R"({"techNumber":"1","timestamp":"100"})").DocumentTime, std::nullopt);
}

TEST(KavexPassiveJSONDatagram, TheReplyCarriesTheLocalClockAsIfItWereUTC) {
  EXPECT_EQ(KavexPassiveJSONReply(1700000000), R"({"result":"ok","timestamp":1700000000})");
  setenv("TZ", "UTC-3", 1);  // three hours east of Greenwich
  tzset();
  SetClock(std::make_shared<TFakeClock>(1700000000999));
  EXPECT_EQ(KavexPassiveJSONReplyTime(), 1700000000 + 3 * 3600);
  SetClock(nullptr);
  unsetenv("TZ");
  tzset();
}

TKavexPassiveJSONDatagram Document(const std::string& aTechNumber, int64_t aTime) {
  return ParseKavexPassiveJSONDatagram(
      Format(R"({"techNumber":"%s","timestamp":%lld})", aTechNumber.c_str(), static_cast<long long>(aTime)));
}

TEST(KavexPassiveJSONStore, KeepsEachNumbersDocumentsInDocumentTimeOrder) {
  TKavexPassiveJSONStore store;
  ASSERT_TRUE(store.Add(Document("1", 200), "10.0.0.5", 1000));
  ASSERT_TRUE(store.Add(Document("1", 100), "10.0.0.5", 1001));
  ASSERT_TRUE(store.Add(ParseKavexPassiveJSONDatagram(R"({"techNumber":"1"})"), "10.0.0.6", 150));
  ASSERT_TRUE(store.Add(Document("2", 50), "10.0.0.7", 1002));
  EXPECT_FALSE(store.Add(ParseKavexPassiveJSONDatagram("[1]"), "10.0.0.5", 1003));

  const auto snapshot = store.Snapshot();
  ASSERT_EQ(snapshot.size(), 2u);
  EXPECT_EQ(snapshot[0].first, "1");
  EXPECT_EQ(snapshot[0].second.Timestamp, 1000);
  EXPECT_EQ(snapshot[1].first, "2");

  const auto taken = store.Take("1", false);
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(KavexPassiveJSONDocumentTime(taken[0]), 100);
  EXPECT_EQ(taken[1].IP, "10.0.0.6");  // no time of its own: received at 150
  EXPECT_EQ(KavexPassiveJSONDocumentTime(taken[2]), 200);
  EXPECT_EQ(taken[2].DeviceName, "???");
  EXPECT_TRUE(store.Take("1", false).empty());
  // The number stays known with nothing waiting.
  EXPECT_EQ(store.Snapshot()[0].second, TKavexPassiveJSONDeviceData{});
  EXPECT_EQ(store.RecordCount(), 1u);
}

// The received-data window: every number's documents merged, newest document time first, the
// receive time standing in where a document has none; reading leaves the store as it was.
TEST(KavexPassiveJSONStore, TheReceivedDataTextListsEveryDocumentNewestFirst) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  TKavexPassiveJSONStore store;
  EXPECT_EQ(KavexPassiveJSONReceivedText(store), "");
  ASSERT_TRUE(store.Add(Document("1", 200), "10.0.0.5", 1768478400));  // 15.01.2026 13:00:00 there
  ASSERT_TRUE(store.Add(Document("2", 100), "10.0.0.7", 1768478401));
  ASSERT_TRUE(store.Add(ParseKavexPassiveJSONDatagram(R"({"techNumber":"1"})"), "10.0.0.6", 150));
  EXPECT_EQ(KavexPassiveJSONReceivedText(store),
            "10.0.0.5 @ 15.01.2026 13:00:00\r\n{\"techNumber\":\"1\",\"timestamp\":200}\r\n\r\n"
            "10.0.0.6 @ 01.01.1970 01:02:30\r\n{\"techNumber\":\"1\"}\r\n\r\n"
            "10.0.0.7 @ 15.01.2026 13:00:01\r\n{\"techNumber\":\"2\",\"timestamp\":100}\r\n\r\n");
  EXPECT_EQ(store.RecordCount(), 3u);
  unsetenv("TZ");
  tzset();
}

TEST(KavexPassiveJSONStore, KeepsWithinEveryBound) {
  TKavexPassiveJSONStore store({/*TechNumbers*/ 3, /*RecordsPerTechNumber*/ 4, /*Records*/ 10});
  // The number that sent last longest ago goes first.
  for (const char* number : {"a", "b", "c", "a", "d"}) store.Add(Document(number, 1), "", 1);
  EXPECT_EQ(store.TechNumberCount(), 3u);
  EXPECT_EQ(store.Newest("b"), std::nullopt);
  EXPECT_NE(store.Newest("a"), std::nullopt);

  // A number's oldest documents make room for its new ones.
  for (int t = 1; t <= 6; ++t) store.Add(Document("c", 100 + t), "", 1);
  auto c = store.Take("c", false);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(KavexPassiveJSONDocumentTime(c.front()), 103);

  // The whole store: the least recent number's oldest documents go.
  store.Clear();
  for (int t = 1; t <= 4; ++t) store.Add(Document("a", t), "", 1);
  for (int t = 1; t <= 4; ++t) store.Add(Document("b", t), "", 1);
  for (int t = 1; t <= 4; ++t) store.Add(Document("c", t), "", 1);
  EXPECT_EQ(store.RecordCount(), 10u);
  EXPECT_EQ(store.Take("a", false).size(), 2u);
  EXPECT_EQ(store.Take("c", false).size(), 4u);
}

// 100,000 made-up numbers, as a flood would send them: the store stays within its default
// bounds, and an instrument sending after the flood is still heard.
TEST(KavexPassiveJSONStore, AFloodOfNumbersStaysWithinTheBound) {
  TKavexPassiveJSONStore store;
  TKavexPassiveJSONUDPServer server(false, store);
  for (int i = 0; i < 100000; ++i)
    ASSERT_TRUE(server.HandleDatagram(Format(R"({"techNumber":"%d","timestamp":%d})", 90000000 + i, i), "10.0.0.9"));
  EXPECT_EQ(store.TechNumberCount(), store.Limits().TechNumbers);
  EXPECT_LE(store.RecordCount(), store.Limits().Records);
  ASSERT_TRUE(server.HandleDatagram(R"({"techNumber":"12345678"})", "10.0.0.5"));
  EXPECT_EQ(store.Take("12345678", false).size(), 1u);
  EXPECT_EQ(store.TechNumberCount(), store.Limits().TechNumbers);
}

const std::string kStopped = "UDP-сервер, принимающий данные от приборов, остановлен";
std::string Started(int aPort) {
  return Format("UDP-сервер, принимающий данные от приборов, запущен на порту %d", aPort);
}

// A client socket on the loopback: sends to the server and reads what comes back.
class TSender {
 public:
  TSender() { EXPECT_TRUE(FSocket.BindUDP("127.0.0.1", 0)); }
  void Send(const std::string& aText, uint16_t aPort) {
    ASSERT_TRUE(
        FSocket.SendTo(std::span(reinterpret_cast<const uint8_t*>(aText.data()), aText.size()), "127.0.0.1", aPort));
  }
  // The next datagram within aMs, else nullopt.
  std::optional<std::string> Reply(uint32_t aMs = 10000) {
    if (!WaitForSocket(FSocket.Handle(), POLLIN, aMs)) return std::nullopt;
    uint8_t buffer[4096];
    const ssize_t n = FSocket.Receive(buffer);
    if (n < 0) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
  }
  uint16_t Port() const { return FSocket.LocalPort(); }

 private:
  TSocket FSocket;
};

class KavexPassiveJSONServer : public ::testing::Test {
 protected:
  void SetUp() override {
    KavexPassiveJSONStore().Clear();
    KavexPassiveJSONUDPServer = std::make_unique<TKavexPassiveJSONUDPServer>();
    KavexPassiveJSONUDPServer->SetDefaultPort(0);
  }
  void TearDown() override {
    KavexPassiveJSONUDPServer.reset();
    KavexPassiveJSONStore().Clear();
    SetServiceManager(nullptr);
  }
  TKavexPassiveJSONUDPServer& Server() { return *KavexPassiveJSONUDPServer; }

  test::TJournalCapture FJournal;
};

// Garbage, an oversized datagram, an array and a document without a number get no reply and
// leave the store as it was; the document after them is stored and answered to its sender.
TEST_F(KavexPassiveJSONServer, AnswersOnlyDocumentsWithATechNumber) {
  Server().Activate();
  ASSERT_TRUE(Server().Active());
  const uint16_t port = Server().BoundPort();
  TSender sender;
  sender.Send("not json", port);
  sender.Send("{\"techNumber\":\"1\",\"pad\":\"" + std::string(3000, 'x') + "\"}", port);
  sender.Send(R"([{"techNumber":"1"}])", port);
  sender.Send(R"({"deviceName":"A"})", port);
  sender.Send(R"({"techNumber":"12345678","timestamp":100})", port);

  const std::optional<std::string> reply = sender.Reply();
  ASSERT_TRUE(reply);
  const auto json = nlohmann::json::parse(*reply);
  EXPECT_EQ(json.dump(),
            Format(R"({"result":"ok","timestamp":%lld})", static_cast<long long>(json["timestamp"].get<int64_t>())));
  EXPECT_NEAR(static_cast<double>(json["timestamp"].get<int64_t>()), static_cast<double>(KavexPassiveJSONReplyTime()),
              5);
  EXPECT_EQ(sender.Reply(200), std::nullopt) << "one reply only";

  EXPECT_EQ(KavexPassiveJSONStore().TechNumberCount(), 1u);
  const auto records = KavexPassiveJSONStore().Take("12345678", false);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].IP, "127.0.0.1");
  EXPECT_EQ(records[0].DeviceName, "???");
  EXPECT_EQ(records[0].JSON, R"({"techNumber":"12345678","timestamp":100})");
  EXPECT_NEAR(static_cast<double>(records[0].Timestamp), static_cast<double>(NowUnixMs() / 1000), 5);

  // Only the array is journalled, and a second one is not.
  sender.Send(R"([2])", port);
  sender.Send(R"({"techNumber":"2"})", port);
  ASSERT_TRUE(sender.Reply());
  size_t errors = 0;
  for (const std::string& text : FJournal.Texts()) errors += text.find("Критическая ошибка") != std::string::npos;
  EXPECT_EQ(errors, 1u);
  Server().Release();
}

// Senders that never pause: the store stays within its bounds and the close comes through.
TEST_F(KavexPassiveJSONServer, AFloodOverTheSocketStaysBoundedAndTheCloseComesThrough) {
  Server().Activate();
  const uint16_t port = Server().BoundPort();
  std::atomic<bool> flooding{true};
  // Several senders outpace the one listener.
  std::vector<std::thread> flood;
  for (int t = 0; t < 4; ++t)
    flood.emplace_back([&, t] {
      TSender sender;
      for (int i = 0; flooding; ++i) sender.Send(Format(R"({"techNumber":"%d-%d"})", t, i), port);
    });
  ASSERT_TRUE(
      test::WaitUntil([] { return KavexPassiveJSONStore().TechNumberCount() >= 1000; }, "the flood to fill the store"));
  const auto start = std::chrono::steady_clock::now();
  Server().Release();
  EXPECT_FALSE(Server().Active());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  flooding = false;
  for (std::thread& thread : flood) thread.join();
  EXPECT_LE(KavexPassiveJSONStore().TechNumberCount(), KavexPassiveJSONStore().Limits().TechNumbers);
}

TEST_F(KavexPassiveJSONServer, TwoTerminalsShareOneOpeningAndTheLastClosesIt) {
  {
    auto first = std::make_shared<TCommunicationTerminalKavexPassiveJSONWiFi>();
    ASSERT_TRUE(Server().Active());
    const int port = Server().BoundPort();
    auto second = std::make_shared<TCommunicationTerminalKavexPassiveJSONWiFi>();
    EXPECT_EQ(Server().UsageCount(), 2);
    EXPECT_EQ(first->UDPServer(), &Server());
    EXPECT_EQ(second->UDPServer(), &Server());
    // Polls do not add uses.
    first->Retrieve(1000);
    first->Retrieve(1000);
    EXPECT_EQ(Server().UsageCount(), 2);
    first.reset();
    EXPECT_TRUE(Server().Active());
    second.reset();
    EXPECT_FALSE(Server().Active());
    EXPECT_EQ(FJournal.Texts(), (std::vector<std::string>{Started(port), kStopped}));
  }
  EXPECT_EQ(Server().UsageCount(), 0);
}

// A terminal that outlives the server of one start of the system takes nothing from the server
// of the next start, and polls through the new one.
TEST_F(KavexPassiveJSONServer, ATerminalOfAnEarlierStartLeavesTheNewServerAlone) {
  auto old = std::make_unique<TCommunicationTerminalKavexPassiveJSONWiFi>();
  ASSERT_TRUE(Server().Active());
  for (int start = 0; start < 3; ++start) {
    KavexPassiveJSONUDPServer.reset();
    KavexPassiveJSONUDPServer = std::make_unique<TKavexPassiveJSONUDPServer>();
    Server().SetDefaultPort(0);
    TCommunicationTerminalKavexPassiveJSONWiFi current;
    EXPECT_EQ(old->UDPServer(), nullptr);
    EXPECT_EQ(Server().UsageCount(), 1);
    if (start == 1) {
      old->Retrieve(1000);
      EXPECT_EQ(old->UDPServer(), &Server());
      EXPECT_EQ(Server().UsageCount(), 2);
      old.reset();
      EXPECT_EQ(Server().UsageCount(), 1);
      old = std::make_unique<TCommunicationTerminalKavexPassiveJSONWiFi>();
      EXPECT_EQ(Server().UsageCount(), 2);
    }
    if (start == 2) {
      old.reset();
      EXPECT_EQ(Server().UsageCount(), 1);
      EXPECT_TRUE(Server().Active());
    }
  }
}

TEST_F(KavexPassiveJSONServer, APortTakenIsJournalledOnceAndTriedAgainAtEachPoll) {
  TSocket squatter;
  ASSERT_TRUE(squatter.BindUDP("0.0.0.0", 0));
  Server().SetDefaultPort(squatter.LocalPort());

  TCommunicationTerminalKavexPassiveJSONWiFi terminal;  // does not raise
  EXPECT_FALSE(Server().Active());
  EXPECT_EQ(Server().UsageCount(), 0);
  EXPECT_THROW(terminal.Retrieve(1000), std::runtime_error);
  EXPECT_THROW(terminal.Retrieve(1000), std::runtime_error);
  EXPECT_EQ(Server().UsageCount(), 0);
  ASSERT_EQ(FJournal.Texts().size(), 1u);
  EXPECT_NE(FJournal.Texts()[0].find("Критическая ошибка UDP-сервера"), std::string::npos);
  EXPECT_NE(FJournal.Texts()[0].find("(UDP port " + std::to_string(squatter.LocalPort()) + ")"), std::string::npos)
      << FJournal.Texts()[0];

  squatter.Close();
  EXPECT_NO_THROW(terminal.Retrieve(1000));
  EXPECT_TRUE(Server().Active());
  EXPECT_EQ(Server().UsageCount(), 1);
}

class TFakeServiceManager : public IServiceManager {
 public:
  bool ServiceInstalled(const std::string&) override { return true; }
  int ServiceState(const std::string&) override { return State; }
  bool StartService(const std::string&) override { return true; }
  bool StopService(const std::string&) override { return true; }
  std::atomic<int> State{ssRunning};
};

// The desktop program's server counts its users but leaves the port to the running service;
// once the service has stopped, the next poll opens it. The service's own server opens anyway.
TEST_F(KavexPassiveJSONServer, TheDesktopProgramStandsAsideWhileTheServiceRuns) {
  auto manager = std::make_shared<TFakeServiceManager>();
  SetServiceManager(manager);
  ASSERT_TRUE(ServiceDaemonRunning());
  KavexPassiveJSONUDPServer = std::make_unique<TKavexPassiveJSONUDPServer>(true);
  KavexPassiveJSONUDPServer->SetDefaultPort(0);

  TCommunicationTerminalKavexPassiveJSONWiFi terminal;
  EXPECT_FALSE(Server().Active());
  EXPECT_EQ(Server().UsageCount(), 1);
  terminal.Retrieve(1000);
  EXPECT_FALSE(Server().Active());
  EXPECT_EQ(Server().UsageCount(), 1);

  manager->State = ssStopped;
  terminal.Retrieve(1000);
  EXPECT_TRUE(Server().Active());
  EXPECT_EQ(Server().UsageCount(), 1);

  TKavexPassiveJSONUDPServer service(false);
  service.SetDefaultPort(0);
  manager->State = ssRunning;
  service.Activate();
  EXPECT_TRUE(service.Active());
  service.Release();
}

class KavexPassiveJSONTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    KavexPassiveJSONStore().Clear();
    SetClock(FClock);
    FTerminal.SetTechNumber("12345678");
  }
  void TearDown() override {
    SetClock(nullptr);
    KavexPassiveJSONStore().Clear();
  }
  // A document received now with its own time aTime (seconds).
  void Push(int64_t aTime, const std::string& aNumber = "12345678") {
    KavexPassiveJSONStore().Add(Document(aNumber, aTime), "10.0.0.5", FClock->NowUnixMs() / 1000);
  }
  static std::vector<int64_t> Times(const std::vector<TKavexPassiveJSONDeviceData>& aRecords) {
    std::vector<int64_t> times;
    for (const auto& record : aRecords) times.push_back(KavexPassiveJSONDocumentTime(record));
    return times;
  }

  std::shared_ptr<TFakeClock> FClock = std::make_shared<TFakeClock>(1700000000000);
  TCommunicationTerminalKavexPassiveJSONWiFi FTerminal;
};

TEST_F(KavexPassiveJSONTerminal, RetrieveConsumesInTimeOrderThenServesTheCacheForOnePeriod) {
  Push(1700000002);
  Push(1700000001);
  Push(1700000001, "87654321");
  EXPECT_EQ(Times(FTerminal.Retrieve(60000)), (std::vector<int64_t>{1700000001, 1700000002}));
  FClock->Advance(59999);
  EXPECT_EQ(Times(FTerminal.Retrieve(60000)), (std::vector<int64_t>{1700000002}));
  FClock->Advance(1);
  EXPECT_TRUE(FTerminal.Retrieve(60000).empty());
  // Another number's document is left for its own terminal.
  EXPECT_EQ(KavexPassiveJSONStore().Newest("87654321").has_value(), true);
}

TEST_F(KavexPassiveJSONTerminal, KeepOnlyLastDataHandsOverTheNewestAndDropsTheRest) {
  FTerminal.SetKeepOnlyLastData(true);
  Push(1700000003);
  Push(1700000001);
  Push(1700000002);
  EXPECT_EQ(Times(FTerminal.Retrieve(60000)), (std::vector<int64_t>{1700000003}));
  EXPECT_EQ(KavexPassiveJSONStore().RecordCount(), 0u);
}

TEST_F(KavexPassiveJSONTerminal, AnOlderDocumentDoesNotRenewTheCache) {
  Push(1700000000);
  FTerminal.Retrieve(60000);
  FClock->Advance(30000);
  // Older than the cached one by more than a period: handed over, but the cache keeps its expiry.
  Push(1699999000);
  EXPECT_EQ(Times(FTerminal.Retrieve(60000)), (std::vector<int64_t>{1699999000}));
  FClock->Advance(30000);
  EXPECT_TRUE(FTerminal.Retrieve(60000).empty());
}

// Instruments keep local time: west of Greenwich their document times lie hours behind UTC, and
// each new document must still renew the cache.
TEST_F(KavexPassiveJSONTerminal, ANewDocumentRenewsTheCacheWhateverTheInstrumentsZone) {
  const int64_t behind = 1700000000 - 5 * 3600;
  Push(behind);
  FTerminal.Retrieve(60000);
  FClock->Advance(50000);
  Push(behind + 50);
  EXPECT_EQ(FTerminal.Retrieve(60000).size(), 1u);
  FClock->Advance(50000);
  EXPECT_EQ(Times(FTerminal.Retrieve(60000)), (std::vector<int64_t>{behind + 50}));
}

TEST_F(KavexPassiveJSONTerminal, PeekLeavesTheDocumentAndFailsOnlyWhenTheCacheHasExpired) {
  TKavexPassiveJSONDeviceData data;
  EXPECT_FALSE(FTerminal.Peek(60000, data));
  Push(1700000000);
  ASSERT_TRUE(FTerminal.Peek(60000, data));
  EXPECT_EQ(KavexPassiveJSONDocumentTime(data), 1700000000);
  EXPECT_EQ(FTerminal.Retrieve(60000).size(), 1u);
  FClock->Advance(59999);
  EXPECT_TRUE(FTerminal.Peek(60000, data));
  FClock->Advance(1);
  EXPECT_FALSE(FTerminal.Peek(60000, data));
}

TEST_F(KavexPassiveJSONTerminal, NamesKeysAndDescription) {
  EXPECT_EQ(FTerminal.ClassName(), "TCommunicationTerminalKavexPassiveJSONWiFi");
  EXPECT_EQ(FTerminal.CommunicationTerminalName(), "Wi-Fi (UDP/IP)");
  EXPECT_EQ(TCommunicationTerminalKavexPassiveJSONUDP::StaticClass().CommunicationTerminalName(), "UDP/IP");
  EXPECT_EQ(FTerminal.Description(), "[Wi-Fi (UDP/IP)] 12345678 @ 16445");
  EXPECT_EQ(TCommunicationTerminalKavexPassiveJSONWiFi().TechNumber(), "10000000");

  FTerminal.SetKeepOnlyLastData(true);
  TMemIniFile ini;
  FTerminal.Save(ini, "CommunicationTerminal");
  EXPECT_EQ(ini.ReadSectionValues("CommunicationTerminal"),
            (std::vector<std::string>{"Terminal=TCommunicationTerminalKavexPassiveJSONWiFi", "TechNumber=12345678",
                                      "KeepOnlyLastData=1"}));
  auto loaded = TCommunicationTerminal::LoadCommunicationTerminal(ini, "CommunicationTerminal");
  auto* terminal = dynamic_cast<TCommunicationTerminalKavexPassiveJSONWiFi*>(loaded.get());
  ASSERT_NE(terminal, nullptr);
  EXPECT_EQ(terminal->TechNumber(), "12345678");
  EXPECT_TRUE(terminal->KeepOnlyLastData());
  EXPECT_NE(CommunicationTerminalKavexPassiveJSONOf(loaded), nullptr);
  // Missing keys keep what the terminal had.
  TMemIniFile empty;
  terminal->Load(empty, "CommunicationTerminal");
  EXPECT_EQ(terminal->TechNumber(), "12345678");
  EXPECT_TRUE(terminal->KeepOnlyLastData());
}

}  // namespace
}  // namespace km
