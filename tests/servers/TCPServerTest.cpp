// The TCP JSON server over real sockets: the exact answer lines of each request, the access
// rules, its settings file and the bounds that close one connection and leave the others.
#include "servers/TCPServerUnit.h"
#include "tests/support/Version.h"

#include "TCPServerTestSupport.h"
#include "base/IniFilesClassHelperUnit.h"
#include "base/SQLiteConnectionUnit.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "tests/support/JournalCapture.h"
#include "model/ChannelUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DeviceJSONUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/DevicesUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"
#include "model/StatisticDataUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/ServiceUtilityUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace km {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;
using TLines = std::vector<std::string>;

constexpr int64_t kT0 = 1700000000000;

// D1 "Котельная" (001, active, three stored rows a second apart) is held by windows W1 and W2;
// D2 "Склад" (002, inactive, no database rows) only by W2.
class TCPServer : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d1 = test::MakeTestDevice(1, "Котельная", "001");
    d1->SetGUID(StringToGUID("{F0000000-0000-4000-8000-000000000001}"));
    FD1 = MakeDeviceRef(std::move(d1));
    auto d2 = test::MakeTestDevice(1, "Склад", "002");
    d2->SetActive(false);
    FD2 = MakeDeviceRef(std::move(d2));
    Devices().Add(FD1);
    Devices().Add(FD2);
    FW1 = CreateDevicesTreeFrame(true);
    FW1->SetCaption("Цех 1");
    FW1->Attach(FD1.get());
    FW2 = CreateDevicesTreeFrame(true);
    FW2->SetCaption("Цех 2");
    FW2->Attach(FD1.get());
    FW2->Attach(FD2.get());

    FD1->InitializeDatabase();
    auto* t = dynamic_cast<IDoubleParameter*>(FD1->Parameters()[0]);
    for (int i = 0; i < 3; ++i) {
      t->SetValue(20.5 + i);
      FD1->SetDatabaseTimestamp(kT0 + 1000 * i);
      WriteToDatabaseRealTime(*FD1);
    }
  }
  void TearDown() override {
    FServer.reset();
    FreeDevicesTreeFrames();
    FD1.reset();
    FD2.reset();
    Devices().Clear();
  }
  // A listening server on a free port with full access unless told otherwise.
  TTCPServer& Listen(TTCPServerLimits aLimits = {}) {
    FServer = std::make_unique<TTCPServer>(true, 0, aLimits);
    FServer->SetShouldBeActive(true);
    FServer->SetFullAccess(true);
    FServer->Activate();
    EXPECT_TRUE(FServer->Listening());
    return *FServer;
  }
  static std::string Success(const std::string& aPayload) { return "{\"success\":true,\"data\":" + aPayload + "}\r\n"; }
  // The answer to a ping: the build's version.
  static std::string Ping() { return "{\"xmvVersion\":\"" + test::DottedVersion() + "\"}"; }
  static std::string Failure(const std::string& aMessage) {
    return "{\"success\":false,\"error\":\"" + aMessage + "\"}\r\n";
  }
  std::vector<std::string> StoredRows(int64_t aStart, int64_t aEnd) const {
    return StatisticJSON(*FD1, QueryStatistic(*FD1, FD1->Parameters(), aStart, aEnd, false, false, true, false));
  }

  test::TConfigurationScope FConfiguration;
  TDeviceRef FD1, FD2;
  TDevicesTreeFrameRef FW1, FW2;
  std::unique_ptr<TTCPServer> FServer;
};

TEST_F(TCPServer, EachRequestAnswersItsExactLines) {
  TTCPServer& server = Listen();
  const std::string d1 = "{\"name\":\"Котельная\",\"techNumber\":\"001\"}";
  const std::string d2 = "{\"name\":\"Склад\",\"techNumber\":\"002\",\"inactive\":true}";
  const auto rows = StoredRows(kT0, kT0 + 1000);
  ASSERT_EQ(rows.size(), 2u);
  struct TCase {
    std::string Request;
    TLines Answer;
  };
  const std::vector<TCase> cases = {
      {R"({"request":"PiNg"})", {Success(Ping())}},
      {R"({"request":"PINGS"})", {Failure("Неизвестный запрос!")}},
      {"", {Failure("Некорректный JSON!")}},
      {"{\"request\":", {Failure("Некорректный JSON!")}},
      {"[\"request\"]", {Failure("Invalid class typecast")}},
      {R"({"device":"1"})", {Failure("Некорректное или отсутствующее значение поля request!")}},
      {R"({"Request":"ping"})", {Failure("Некорректное или отсутствующее значение поля request!")}},
      {R"({"request":"list"})",
       {Success("[{\"devices\":[" + d1 + "],\"caption\":\"Цех 1\",\"guid\":\"" + FW1->GUID().ToString() +
                "\"},{\"devices\":[" + d1 + "," + d2 + "],\"caption\":\"Цех 2\",\"guid\":\"" + FW2->GUID().ToString() +
                "\"}]")}},
      {R"({"request":"data","device":"001"})", {Success(FullJSON(*FD1))}},
      {R"({"request":"DATA","device":"001","type":"values"})", {Success(ValuesJSON(*FD1))}},
      {R"({"request":"data","device":"001","type":"Structure"})", {Success(StructureJSON(*FD1))}},
      {R"({"request":"data","device":"001","type":"all"})", {Failure("Неизвестный тип запрашиваемых данных!")}},
      {R"({"request":"data","device":"003"})", {Failure("Прибор не найден!")}},
      {R"({"request":"data","device":1})", {Failure("Прибор не найден!")}},
      {R"({"request":"data"})", {Failure("Некорректное или отсутствующее значение поля device!")}},
      {R"({"request":"archive","device":"001","start":1700000000000,"end":1700000001000})",
       {Success(R"({"id":4026531840,"rows":2})"), Success(rows[0]), Success(rows[1])}},
      {R"({"request":"archive","device":"001","start":"1700000000000","end":1700000001000})",
       {Success(R"({"id":4026531840,"rows":2})"), Success(rows[0]), Success(rows[1])}},
      {R"({"request":"archive","device":"001","start":0,"end":1000})", {Success(R"({"id":4026531840,"rows":0})")}},
      {R"({"request":"archive","device":"001","start":"вчера","end":1000})",
       {Failure("Некорректный или отсутствующий временной период!")}},
      {R"({"request":"archive","device":"001","start":1.5,"end":1000})",
       {Failure("Некорректный или отсутствующий временной период!")}},
      {R"({"request":"archive","device":"001","start":0})",
       {Failure("Некорректный или отсутствующий временной период!")}},
  };
  test::TLineClient client(server.ListeningPort());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Request);
    ASSERT_TRUE(client.Send(c.Request + "\n"));
    EXPECT_EQ(client.ReadLines(c.Answer.size()), c.Answer);
  }
  // The answers in English when the interface is.
  TLanguageManager::GetInstance().SetEnglishLanguage();
  client.Send("nope\r\n");
  EXPECT_EQ(client.ReadLines(1), TLines{Failure("Invalid JSON!")});
  TLanguageManager::GetInstance().SetRussianLanguage();
}

TEST_F(TCPServer, RequestsInOneWriteAreAnsweredInTurn) {
  TTCPServer& server = Listen();
  test::TLineClient client(server.ListeningPort());
  client.Send(
      "{\"request\":\"ping\"}\r\n{\"request\":\"archive\",\"device\":\"001\",\"start\":0,\"end\":9999999999999}\n"
      "{\"request\":\"x\"}\n");
  TLines lines = client.ReadLines(6);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], Success(Ping()));
  EXPECT_EQ(lines[1], Success(R"({"id":4026531840,"rows":3})"));
  EXPECT_EQ(lines[5], Failure("Неизвестный запрос!"));
}

// Who may reach what: full access, devices one by one, whole windows (of which only the first
// window holding a device counts for the requests naming one device).
TEST_F(TCPServer, AccessTable) {
  TTCPServer server(true, 0);
  const std::string d1 = "{\"name\":\"Котельная\",\"techNumber\":\"001\"}";
  const std::string d2 = "{\"name\":\"Склад\",\"techNumber\":\"002\",\"inactive\":true}";
  auto window = [](const TDevicesTreeFrameRef& aFrame, const std::string& aDevices) {
    return "{\"devices\":[" + aDevices + "],\"caption\":\"" + aFrame->Caption() + "\",\"guid\":\"" +
           aFrame->GUID().ToString() + "\"}";
  };
  struct TCase {
    const char* Name;
    bool Full;
    std::vector<TGUID> Devices, Trees;
    std::string List;
    bool Data1, Data2;
  };
  const std::vector<TCase> cases = {
      {"nothing allowed", false, {}, {}, "[]", false, false},
      {"full access", true, {}, {}, "[" + window(FW1, d1) + "," + window(FW2, d1 + "," + d2) + "]", true, true},
      {"one device", false, {FD2->GUID()}, {}, "[" + window(FW2, d2) + "]", false, true},
      {"the second window", false, {}, {FW2->GUID()}, "[" + window(FW2, d1 + "," + d2) + "]", false, true},
      {"the first window", false, {}, {FW1->GUID()}, "[" + window(FW1, d1) + "]", true, false},
      {"an empty GUID read from the file", false, {TGUID::Empty()}, {TGUID::Empty()}, "[]", false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    server.SetFullAccess(c.Full);
    server.SetAllowedDevices(c.Devices);
    server.SetAllowedDevicesTrees(c.Trees);
    EXPECT_EQ(server.ProceedJSONRequest(R"({"request":"list"})"), TLines{"{\"success\":true,\"data\":" + c.List + "}"});
    for (const auto& [techNumber, allowed] : {std::pair{"001", c.Data1}, std::pair{"002", c.Data2}}) {
      for (const char* request : {"data", "archive"}) {
        const TLines answer = server.ProceedJSONRequest("{\"request\":\"" + std::string(request) + "\",\"device\":\"" +
                                                        techNumber + "\",\"start\":0,\"end\":0}");
        ASSERT_FALSE(answer.empty());
        if (allowed && std::string(request) == "archive" && techNumber == std::string("002"))
          // Allowed, but a database never opened has nothing to give.
          EXPECT_EQ(answer, TLines{"{\"success\":false,\"error\":\"Ошибка выгрузки из базы данных!\"}"});
        else if (allowed)
          EXPECT_EQ(answer[0].rfind("{\"success\":true", 0), 0u) << techNumber << " " << request << " " << answer[0];
        else
          EXPECT_EQ(answer, TLines{"{\"success\":false,\"error\":\"Доступ к прибору запрещён!\"}"}) << techNumber;
      }
    }
  }
}

// Names, numbers and captions come from files and instruments: the LIST answer carries them as
// a JSON tree of the same values would dump them, quotes, controls and broken UTF-8 included.
TEST_F(TCPServer, ListCarriesAnyNameAsAJSONTreeWould) {
  TTCPServer server(true, 0);
  server.SetFullAccess(true);
  FD2->SetName("Склад \"№2\" \\ конец\x01");
  FD2->SetTechNumber("0\t2\xFF");
  FW2->SetCaption("Цех \"2\"\n\xC3");
  using TJSON = nlohmann::ordered_json;
  auto device = [](const TDevice& aDevice) {
    TJSON object = TJSON::object();
    object["name"] = aDevice.Name();
    object["techNumber"] = aDevice.TechNumber();
    if (!aDevice.Active()) object["inactive"] = true;
    return object;
  };
  TJSON expected = TJSON::array();
  for (const auto& [frame, devices] : {std::pair{FW1, std::vector{FD1}}, std::pair{FW2, std::vector{FD1, FD2}}}) {
    TJSON window = TJSON::object();
    window["devices"] = TJSON::array();
    for (const TDeviceRef& d : devices) window["devices"].push_back(device(*d));
    window["caption"] = frame->Caption();
    window["guid"] = frame->GUID().ToString();
    expected.push_back(window);
  }
  EXPECT_EQ(
      server.ProceedJSONRequest(R"({"request":"list"})"),
      TLines{"{\"success\":true,\"data\":" + expected.dump(-1, ' ', false, TJSON::error_handler_t::replace) + "}"});
}

// The server keeps its last LIST answer while nothing it shows has changed: after each change
// below, the answer equals a new server's (which has kept nothing) and differs from the one
// before.
TEST_F(TCPServer, AListedAnswerFollowsEveryChangeItShows) {
  TTCPServer server(true, 0);
  server.SetFullAccess(true);
  auto list = [](TTCPServer& aServer) { return aServer.ProceedJSONRequest(R"({"request":"list"})"); };
  auto fresh = [&] {
    TTCPServer other(true, 0);
    other.SetFullAccess(true);
    return list(other);
  };
  // Its class's name is said in the program's language.
  auto link = std::make_shared<TCommunicationTerminalKavexCOM>();
  link->SetPort("/dev/ttyS0");
  TDevicesTreeFrameRef w3;
  struct TChange {
    const char* Name;
    std::function<void()> Make;
  };
  const std::vector<TChange> changes = {
      {"a device renamed", [&] { FD1->SetName("Котельная №1"); }},
      {"a tech number", [&] { FD2->SetTechNumber("003"); }},
      {"activity", [&] { FD2->SetActive(true); }},
      {"a link given", [&] { FD1->SetCommunicationTerminal(link); }},
      {"the link edited in place under the monitor",
       [&] {
         TMonitorLock lock(FD1->Monitor());
         link->SetPort("/dev/ttyS1");
       }},
      {"the language", [&] { TLanguageManager::GetInstance().SetEnglishLanguage(); }},
      {"the language back", [&] { TLanguageManager::GetInstance().SetRussianLanguage(); }},
      {"a window's caption", [&] { FW1->SetCaption("Цех №1"); }},
      {"a device attached", [&] { FW1->Attach(FD2.get()); }},
      {"a device detached", [&] { FW2->Deattach(FD1.get()); }},
      {"a window made",
       [&] {
         w3 = CreateDevicesTreeFrame(false);
         w3->Attach(FD1.get());
       }},
      {"a window freed", [&] { FreeDevicesTreeFrame(FW1.get()); }},
      {"a device out of the list", [&] { Devices().Extract(FD2.get()); }},
      {"access narrowed",
       [&] {
         server.SetAllowedDevices({FD2->GUID()});
         server.SetFullAccess(false);
       }},
  };
  TLines before = list(server);
  for (const TChange& change : changes) {
    SCOPED_TRACE(change.Name);
    change.Make();
    const TLines answer = list(server);
    if (std::string(change.Name) != "access narrowed") {
      EXPECT_EQ(answer, fresh());
    }
    EXPECT_NE(answer, before);
    before = answer;
  }
}

// A poll holds its device's monitor for its whole exchange with the instrument: a LIST asked
// meanwhile, with nothing it shows changed, is answered without waiting for the poll to end.
TEST_F(TCPServer, AListingDoesNotWaitForAPoll) {
  TTCPServer server(true, 0);
  server.SetFullAccess(true);
  const TLines listed = server.ProceedJSONRequest(R"({"request":"list"})");
  ASSERT_TRUE(FD1->Monitor().TryLockQuietlyFor(1s));  // as the polling thread takes it
  TMonitorLock poll(FD1->Monitor(), std::adopt_lock);
  TLines answer;
  std::thread asking([&] {
    const auto giveUp = std::chrono::steady_clock::now() + 5s;
    answer =
        server.ProceedJSONRequest(R"({"request":"list"})", [&] { return std::chrono::steady_clock::now() > giveUp; })
            ->Lines();
  });
  asking.join();
  EXPECT_EQ(answer, listed);
}

TEST_F(TCPServer, AnOverlongLineClosesOnlyItsConnection) {
  TTCPServer& server = Listen();
  test::TLineClient other(server.ListeningPort());
  test::TLineClient flooder(server.ListeningPort());
  // Exactly the limit is still a request; one byte more is not.
  const std::string limit(TTCPServer::MaxRequestLineLength, ' ');
  flooder.Send(limit + "\n");
  EXPECT_EQ(flooder.ReadLines(1), TLines{Failure("Некорректный JSON!")});
  flooder.Send(std::string(10 * 1024 * 1024, 'x'));
  EXPECT_TRUE(flooder.ClosedByServer());
  other.Send("{\"request\":\"ping\"}\n");
  EXPECT_EQ(other.ReadLine(), "{\"success\":true,\"data\":" + Ping() + "}");
}

TEST_F(TCPServer, IdleConnectionsAndConnectionsBeyondTheCapAreClosed) {
  TTCPServer& server = Listen({200ms, 2});
  test::TLineClient first(server.ListeningPort());
  test::TLineClient second(server.ListeningPort());
  first.Send("{\"request\":\"ping\"}\n");
  second.Send("{\"request\":\"ping\"}\n");
  EXPECT_EQ(first.ReadLines(1).size(), 1u);
  EXPECT_EQ(second.ReadLines(1).size(), 1u);
  // Idle for longer than the time-out: closed by the server.
  EXPECT_TRUE(first.ClosedByServer(5s));
  EXPECT_TRUE(second.ClosedByServer(5s));
  EXPECT_TRUE(WaitUntil([&] { return server.ConnectionCount() == 0; }, "the connections to end"));
}

// A full server: a newcomer takes the place of the connection idle the longest (one that has
// begun a line goes only after the idle ones while its line has not stalled); connections being
// answered are never taken, and while every one is, the newcomer is refused.
TEST_F(TCPServer, AFullServerMakesRoomForANewcomerButNotAtTheCostOfAnAnswer) {
  TTCPServer& server = Listen({.IdleTimeout = 10s, .MaxConnections = 3, .StalledLineTime = 60s});
  const std::string ping = "{\"request\":\"ping\"}\n";
  test::TLineClient receiving(server.ListeningPort());
  receiving.Send("{\"request\"");
  test::TLineClient idleLongest(server.ListeningPort());
  test::TLineClient idle(server.ListeningPort());
  ASSERT_TRUE(WaitUntil([&] { return server.ConnectionCount() == 3; }, "three connections"));
  idle.Send(ping);  // answered, so idle since later than the silent one
  ASSERT_EQ(idle.ReadLines(1).size(), 1u);
  // The client may read the answer before the server has marked the connection idle again.
  ASSERT_TRUE(WaitUntil([&] { return server.IdleConnectionCount() == 2; }, "the answered one idle again"));

  test::TLineClient newcomer(server.ListeningPort());
  newcomer.Send(ping);
  EXPECT_EQ(newcomer.ReadLines(1).size(), 1u) << "the newcomer is served";
  EXPECT_TRUE(idleLongest.ClosedByServer(2s));
  ASSERT_TRUE(WaitUntil([&] { return server.ConnectionCount() == 3 && server.IdleConnectionCount() == 2; },
                        "the newcomer idle after its answer"));
  test::TLineClient next(server.ListeningPort());
  next.Send(ping);
  EXPECT_EQ(next.ReadLines(1).size(), 1u);
  // Idle ones go before the line begun.
  EXPECT_TRUE(idle.ClosedByServer(2s));
  receiving.Send("}\n");
  EXPECT_EQ(receiving.ReadLines(1).size(), 1u);

  // Every connection waits for a poll of the device: none gives way.
  auto dispatcher = std::make_shared<THeadlessDispatcher>();
  SetMainThreadDispatcher(dispatcher);
  std::atomic<int> started{0};
  server.SetOnTaskStart([&](TTCPServer&) { ++started; });
  TMonitorLock poll(FD1->Monitor());
  for (test::TLineClient* client : {&receiving, &newcomer, &next})
    client->Send("{\"request\":\"data\",\"device\":\"001\"}\n");
  ASSERT_TRUE(
      WaitUntil([&] { return started == 3; }, "three requests waiting", 10s, [&] { dispatcher->ProcessFor(10ms); }));
  test::TLineClient refused(server.ListeningPort());
  EXPECT_TRUE(refused.ClosedByServer(2s));
  poll.unlock();
  for (test::TLineClient* client : {&receiving, &newcomer, &next}) EXPECT_EQ(client->ReadLines(1).size(), 1u);
  server.SetOnTaskStart(nullptr);
  FServer.reset();
  dispatcher->ProcessPending();
  SetMainThreadDispatcher(nullptr);
}

// A connection that never sent a line, or whose line stalled (begun longer ago than a real
// client's line takes, and not whole), gives way to a newcomer at once, before one kept since its
// answer though the kept one has waited longer: a kept connection's client may be sending its next
// line.
TEST_F(TCPServer, ANeverUsedOrStalledConnectionGivesWayBeforeAKeptOne) {
  const std::string ping = "{\"request\":\"ping\"}\n";
  for (const std::string& said : {std::string(), std::string("{\"request\":")}) {
    SCOPED_TRACE(said.empty() ? "never used" : "stalled");
    TTCPServer& server =
        Listen({.IdleTimeout = 60s, .MaxConnections = 2, .KeptGiveWayWait = 60s, .StalledLineTime = 200ms});
    test::TLineClient kept(server.ListeningPort());
    kept.Send(ping);
    ASSERT_EQ(kept.ReadLines(1).size(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return server.IdleConnectionCount() == 1; }, "the answered one waiting again"));
    test::TLineClient other(server.ListeningPort());
    if (!said.empty()) other.Send(said);
    ASSERT_TRUE(WaitUntil([&] { return server.ConnectionCount() == 2; }, "two connections"));
    test::TLineClient newcomer(server.ListeningPort());
    newcomer.Send(ping);
    EXPECT_EQ(newcomer.ReadLines(1).size(), 1u) << "the newcomer is served";
    EXPECT_TRUE(other.ClosedByServer(2s));
    kept.Send(ping);
    EXPECT_EQ(kept.ReadLines(1).size(), 1u) << "the kept connection stays";
  }
}

// Newcomers wait for room in their order, as many as the server has places. Past them the one
// waiting the longest without its lines alone in its socket (nothing, or a line begun after them)
// gives its turn to the next: a real client's line comes with its connection, and it waits for its
// answer. While every one waiting has its line, the next is closed.
TEST_F(TCPServer, PastAFullLineOfNewcomersOneWithoutALineGivesItsTurn) {
  const std::string ping = "{\"request\":\"ping\"}\n";
  for (const std::string& said : {std::string(), std::string("{}\n{\"request\":")}) {
    SCOPED_TRACE(said.empty() ? "silent" : "a line and half of the next");
    TTCPServer& server = Listen({.IdleTimeout = 60s,
                                 .MaxConnections = 1,
                                 .RequestTimeout = 60s,
                                 .KeptGiveWayWait = 60s,
                                 .StalledLineTime = 60s});
    auto holder = std::make_unique<test::TLineClient>(server.ListeningPort());
    holder->Send("{\"request\":");
    ASSERT_TRUE(WaitUntil([&] { return server.ConnectionCount() == 1; }, "the place held"));
    test::TLineClient first(server.ListeningPort());
    if (!said.empty()) first.Send(said);
    test::TLineClient real(server.ListeningPort());
    real.Send(ping);
    EXPECT_TRUE(first.ClosedByServer(2s)) << "the one waiting without its line alone gave its turn";
    test::TLineClient late(server.ListeningPort());
    late.Send(ping);
    EXPECT_TRUE(late.ClosedByServer(2s)) << "the one waiting has its line";
    holder.reset();
    EXPECT_EQ(real.ReadLines(1).size(), 1u) << "served once the place came free";
  }
}

// A line must be whole within the request time-out of its first byte, however the client drips
// it; a connection without a line begun waits for the idle time-out only.
TEST_F(TCPServer, ALineDrippedSlowerThanTheRequestTimeOutClosesItsConnection) {
  TTCPServer& server = Listen({.IdleTimeout = 30s, .RequestTimeout = 500ms});
  test::TLineClient silent(server.ListeningPort());
  test::TLineClient dripping(server.ListeningPort());
  const auto start = std::chrono::steady_clock::now();
  bool closed = false;
  for (char c : std::string("{\"request\":\"ping\"}")) {
    if (!dripping.Send(std::string(1, c))) break;
    if ((closed = dripping.ClosedByServer(100ms))) break;
  }
  EXPECT_TRUE(closed || dripping.ClosedByServer(2s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  silent.Send("{\"request\":\"ping\"}\n");
  EXPECT_EQ(silent.ReadLines(1).size(), 1u) << "a connection without a line begun stays";
}

// Stores aCount further rows of D1 a second apart after the three of SetUp.
void StoreRows(TDevice& aDevice, int aCount) {
  auto* t = dynamic_cast<IDoubleParameter*>(aDevice.Parameters()[0]);
  TSQLiteTransaction transaction(*aDevice.FDConnection());
  for (int i = 0; i < aCount; ++i) {
    t->SetValue(i * 0.25);
    aDevice.SetDatabaseTimestamp(kT0 + 1000 * (3 + i));
    WriteToDatabaseRealTime(aDevice);
  }
  transaction.Commit();
}

// The rows go out page by page through a connection of the answer's own: a write holding the
// device's connection (a download's transaction) does not hold the archive up.
TEST_F(TCPServer, AnArchiveIsReadBesideTheWriterAndSentWhole) {
  StoreRows(*FD1, 2000);
  const auto rows = StoredRows(0, kT0 * 2);
  ASSERT_EQ(rows.size(), 2003u);
  TTCPServer& server = Listen();
  test::TLineClient client(server.ListeningPort());
  TMonitorLock writer(FD1->FDConnection()->Monitor());
  client.Send("{\"request\":\"archive\",\"device\":\"001\",\"start\":0,\"end\":9999999999999}\n");
  const TLines lines = client.ReadLines(2004);
  ASSERT_EQ(lines.size(), 2004u);
  EXPECT_EQ(lines[0], Success(R"({"id":4026531840,"rows":2003})"));
  for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(lines[i + 1], Success(rows[i])) << i;
  client.Send("{\"request\":\"ping\"}\n");
  EXPECT_EQ(client.ReadLines(1).size(), 1u) << "the connection goes on";
}

// Large archives take turns in the order they asked; small ones never wait; a stop ends a wait.
TEST_F(TCPServer, LargeArchivesTakeTurns) {
  StoreRows(*FD1, 300);
  FServer = std::make_unique<TTCPServer>(true, 0, TTCPServerLimits{.MaxLargeArchives = 1, .LargeArchiveRows = 10});
  FServer->SetFullAccess(true);
  const std::string large = R"({"request":"archive","device":"001","start":0,"end":9999999999999})";
  const std::string small = R"({"request":"archive","device":"001","start":0,"end":1700000004000})";
  std::unique_ptr<TJSONAnswer> first = FServer->ProceedJSONRequest(large, {});
  std::string text;
  ASSERT_TRUE(first->Next(text, "\n"));
  ASSERT_FALSE(first->Complete()) << "the first page holds the whole archive";

  std::atomic<bool> secondDone{false};
  std::thread second([&] {
    EXPECT_EQ(FServer->ProceedJSONRequest(large, {})->Lines().size(), 304u);
    secondDone = true;
  });
  EXPECT_EQ(FServer->ProceedJSONRequest(small)[0], R"({"success":true,"data":{"id":4026531840,"rows":5}})");
  std::atomic<bool> stop{false};
  std::thread third([&] {
    EXPECT_EQ(FServer->ProceedJSONRequest(large, [&] { return stop.load(); })->Lines(),
              TLines{R"({"success":false,"error":"the server stops"})"});
  });
  EXPECT_FALSE(WaitUntil([&] { return secondDone.load(); }, "the second archive", 300ms)) << "ran beside the first";
  stop = true;
  third.join();
  first.reset();
  second.join();
  EXPECT_TRUE(secondDone);
}

TEST_F(TCPServer, DeactivateClosesTheConnectionsAtOnce) {
  TTCPServer& server = Listen();
  test::TLineClient client(server.ListeningPort());
  client.Send("{\"request\":\"ping\"}\n");
  ASSERT_EQ(client.ReadLines(1).size(), 1u);
  const auto start = std::chrono::steady_clock::now();
  server.Deactivate();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_FALSE(server.Listening());
  EXPECT_TRUE(client.ClosedByServer(2s));
}

// A DATA request waits for the poll that holds the device, but not for longer than the server
// lives: the stop ends the wait and closes the connection.
TEST_F(TCPServer, AStopEndsARequestWaitingForAPoll) {
  TTCPServer& server = Listen();
  test::TLineClient client(server.ListeningPort());
  TMonitorLock poll(FD1->Monitor());
  client.Send("{\"request\":\"data\",\"device\":\"001\"}\n");
  EXPECT_TRUE(client.ReadLines(1, 300ms).empty());
  const auto start = std::chrono::steady_clock::now();
  server.Deactivate();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_TRUE(client.ClosedByServer(2s));
}

// A client that asks and never reads, with a small receive window: the server's answers stop in
// send, and the stop ends that wait too.
TEST_F(TCPServer, DeactivateEndsAnAnswerTheClientDoesNotRead) {
  TTCPServer& server = Listen();
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(client, 0);
  const int small = 4096;
  ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(server.ListeningPort());
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Far more answer than the server's send buffer and the window hold.
  std::string requests;
  for (int i = 0; i < 20000; ++i) requests += "{\"request\":\"data\",\"device\":\"001\"}\n";
  ASSERT_EQ(::send(client, requests.data(), requests.size(), MSG_NOSIGNAL), static_cast<ssize_t>(requests.size()));
  std::this_thread::sleep_for(300ms);  // the server answers until its send waits
  const auto start = std::chrono::steady_clock::now();
  server.Deactivate();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  ::close(client);
}

TEST_F(TCPServer, ATakenPortLeavesTheServerStopped) {
  const int blocker = ::socket(AF_INET6, SOCK_STREAM, 0);
  ASSERT_GE(blocker, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(blocker, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length);
  test::TJournalCapture journal;
  TTCPServer server(true, ntohs(address.sin6_port));
  server.SetShouldBeActive(true);
  server.Activate();
  EXPECT_FALSE(server.Listening());
  ::close(blocker);
  // The message names the port another program holds.
  EXPECT_EQ(journal.CountContaining("(TCP port " + std::to_string(ntohs(address.sin6_port)) + ")"), 1u)
      << testing::PrintToString(journal.Texts());
}

TEST_F(TCPServer, SettingsFile) {
  const std::string g0 = "{00000000-0000-4000-8000-0000000000A0}", g2 = "{00000000-0000-4000-8000-0000000000A2}";
  FConfiguration.Write("tcpserver.ini", "[TCPServer]\nActive=0\nFullAccess=1\nAllowedDevices0=" + g0 +
                                            "\nAllowedDevices2=" + g2 +
                                            "\nAllowedDevicesTrees0=не GUID\nAllowedDevicesTrees1=" + g2 + "\n");
  TTCPServer server(true, 0);
  server.LoadTCPServer();
  EXPECT_FALSE(server.Listening());
  EXPECT_TRUE(server.FullAccess());
  EXPECT_EQ(server.AllowedDevices(), std::vector<TGUID>{StringToGUID(g0)});
  EXPECT_EQ(server.AllowedDevicesTrees(), (std::vector<TGUID>{TGUID::Empty(), StringToGUID(g2)}));

  server.SaveTCPServer();
  EXPECT_EQ(ReadFileToString(TTCPServer::TCPServerConfigFile()),
            "\xEF\xBB\xBF[TCPServer]\r\nActive=0\r\nFullAccess=1\r\nAllowedDevices0=" + g0 +
                "\r\nAllowedDevicesTrees0={00000000-0000-0000-0000-000000000000}\r\nAllowedDevicesTrees1=" + g2 +
                "\r\n\r\n");
  TTCPServer empty(true, 0);
  empty.SaveTCPServer();
  EXPECT_EQ(ReadFileToString(TTCPServer::TCPServerConfigFile()),
            "\xEF\xBB\xBF[TCPServer]\r\nActive=0\r\nFullAccess=0\r\n\r\n");
}

}  // namespace
}  // namespace km

namespace km {
namespace {

// The indicator callbacks run on the main thread around each request, failures included.
TEST_F(TCPServer, TaskCallbacksRunOnTheMainThreadAroundEachRequest) {
  auto dispatcher = std::make_shared<THeadlessDispatcher>();
  SetMainThreadDispatcher(dispatcher);
  std::vector<std::string> calls;
  TTCPServer& server = Listen();
  server.SetOnTaskStart([&](TTCPServer& aSender) {
    EXPECT_TRUE(dispatcher->IsMainThread());
    EXPECT_EQ(&aSender, &server);
    calls.push_back("start");
  });
  server.SetOnTaskEnd([&](TTCPServer&) { calls.push_back("end"); });
  test::TLineClient client(server.ListeningPort());
  client.Send("{\"request\":\"ping\"}\nnot json\n");
  EXPECT_EQ(client.ReadLines(2).size(), 2u);
  for (int i = 0; i < 100 && calls.size() < 4; ++i) dispatcher->ProcessFor(50ms);
  EXPECT_EQ(calls, (std::vector<std::string>{"start", "end", "start", "end"}));
  FServer.reset();
  dispatcher->ProcessPending();
  SetMainThreadDispatcher(nullptr);
}

}  // namespace
}  // namespace km

namespace km {
namespace {

class TRunningServiceManager : public IServiceManager {
 public:
  bool ServiceInstalled(const std::string&) override { return true; }
  int ServiceState(const std::string&) override { return ssRunning; }
  bool StartService(const std::string&) override { return true; }
  bool StopService(const std::string&) override { return true; }
};

// While the service runs, the desktop program's server stays stopped; the service's own does not
// ask.
TEST_F(TCPServer, TheDesktopServerStandsAsideWhileTheServiceRuns) {
  SetServiceManager(std::make_shared<TRunningServiceManager>());
  TTCPServer desktop(false, 0);
  desktop.SetShouldBeActive(true);
  desktop.Activate();
  EXPECT_FALSE(desktop.Listening());
  TTCPServer service(true, 0);
  service.SetShouldBeActive(true);
  service.Activate();
  EXPECT_TRUE(service.Listening());
  SetServiceManager(nullptr);
}

}  // namespace
}  // namespace km
