// The remote-instance terminals and device against a scripted line server (what the other
// instance's TCP JSON server answers, byte for byte, including what a real one never does) and
// a real mosquitto.
#include "tests/support/JournalCapture.h"
#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "base/SharedValue.h"
#include "base/StringUtils.h"
#include "comm/CommunicationTerminalXMVEthernetUnit.h"
#include "comm/CommunicationTerminalXMVMQTTUnit.h"
#include "comm/DeviceXMVRemoteUnit.h"
#include "comm/MQTTClientUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicePollUnit.h"
#include "model/JournalUnit.h"
#include "model/MeasuredDoubleParameterUnit.h"
#include "model/MeasuredIntegerParameterUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "model/SecretsStoreUnit.h"
#include "platform/Clock.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/Process.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"

#include "MQTTTestSupport.h"
#include "ScriptedLineServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

namespace km {
namespace {

using namespace std::chrono_literals;

using test::kClose;
using test::TScriptedLineServer;

// aData goes in as it stands, so it must already be valid JSON. The CRLF ends one reply line;
// archive answers are built by joining several of these, a header line and then one line per row.
std::string Success(const std::string& aData) { return "{\"success\":true,\"data\":" + aData + "}\r\n"; }

// The terminal points at loopback with a fixed tech number, the one the expected request lines and
// descriptions below spell out. Nothing connects here; a request opens the connection.
std::shared_ptr<TCommunicationTerminalXMVEthernet> EthernetTerminal(uint16_t aPort) {
  auto terminal = std::make_shared<TCommunicationTerminalXMVEthernet>();
  terminal->SetHost("127.0.0.1");
  terminal->SetPort(aPort);
  terminal->SetTechNumber("12345678");
  return terminal;
}

// ---- Terminals ------------------------------------------------------------------------------

class XMVRemoteTerminals : public ::testing::Test {
 protected:
  // The expected messages and descriptions are Russian literals, so the language has to be set
  // before a test compares texts.
  void SetUp() override { TLanguageManager::GetInstance().SetRussianLanguage(); }
  test::TConfigurationScope FConfiguration;
};

TEST_F(XMVRemoteTerminals, FreshTerminalsSaveTheirDefaultsAndComeBackThroughTheRegistry) {
  TMemIniFile ini;
  TCommunicationTerminalXMVEthernet().Save(ini, "A");
  TCommunicationTerminalXMVMQTT().Save(ini, "B");
  // The whole text is compared, so the order of the keys, the CRLF line ends and the blank line
  // after each section count as much as the values.
  EXPECT_EQ(ini.GetStrings(),
            "[A]\r\nTerminal=TCommunicationTerminalXMVEthernet\r\nHost=\r\nPort=15445\r\nTechNumber=\r\n\r\n"
            "[B]\r\nTerminal=TCommunicationTerminalXMVMQTT\r\nHost=\r\nPort=1883\r\nUseSSL=0\r\nUsername=\r\n"
            "Password=\r\nTechNumber=\r\n\r\n");

  // A new settings frame offers this computer's broker, not a public one.
  EXPECT_EQ(LastMQTTBrokerSettings().Host, "127.0.0.1");
  EXPECT_EQ(LastMQTTBrokerSettings().Port, 1883);

  // Each setting here differs from the default saved above (8883 against 1883, SSL on against
  // off), so a key that was not saved or not loaded shows up in the comparison after loading.
  TCommunicationTerminalXMVMQTT mqtt;
  mqtt.SetHost("broker.local");
  mqtt.SetPort(8883);
  mqtt.SetUseSSL(true);
  mqtt.SetUsername("mirror");
  mqtt.SetPassword("secret");
  mqtt.SetTechNumber("12345678");
  EXPECT_EQ(mqtt.Topic(), "KAVEX/12345678/full");
  mqtt.Save(ini, "B");
  // The raw value is read from the section, past the terminal's own loading, to see what would
  // stand in the file. The loaded terminal below must still give the plain password back.
  EXPECT_TRUE(TSecretsStore::IsProtected(ini.ReadString("B", "Password", ""))) << ini.GetStrings();
  // The loader picks the class by the section's Terminal key and returns the base type; the cast
  // fails, and the assertion with it, if another kind was created.
  auto loaded = std::dynamic_pointer_cast<TCommunicationTerminalXMVMQTT>(
      TCommunicationTerminal::LoadCommunicationTerminal(ini, "B"));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Password(), "secret");
  EXPECT_EQ(loaded->Description(), "[MQTT-брокер 3.1.1 (TCP/IP)] broker.local:8883, 12345678");
  // A file written in plain keeps working.
  ini.WriteString("B", "Password", "plain");
  // Loading into a terminal that already holds values replaces them: "secret" from the first load
  // gives way to "plain".
  loaded->Load(ini, "B");
  EXPECT_EQ(loaded->Password(), "plain");

  // Port 15446 is one off the default 15445, so the description below proves that the port came
  // from the section.
  auto ethernet = EthernetTerminal(15446);
  ethernet->Save(ini, "A");
  auto back = std::dynamic_pointer_cast<TCommunicationTerminalXMVEthernet>(
      TCommunicationTerminal::LoadCommunicationTerminal(ini, "A"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Description(), "[Kavex Merovia (TCP/IP)] 127.0.0.1:15446, 12345678");
  TLanguageManager::GetInstance().SetEnglishLanguage();
  // The same object gives another text after the switch, so the description is put together at the
  // call and not stored at loading.
  EXPECT_EQ(loaded->Description(), "[MQTT-broker 3.1.1 (TCP/IP)] broker.local:8883, 12345678");
  // The language manager is a single shared instance, so the switch would outlast this test's use
  // of it.
  TLanguageManager::GetInstance().SetRussianLanguage();
}

// The scripted server handles one connection at a time and takes the next when the client has
// closed the last. Five requests reach it only because the terminal closes its connection after
// each exchange.
TEST_F(XMVRemoteTerminals, RequestsGoOutAsExactLinesAndRepliesComeBackWithoutTheirLineEnds) {
  // The archive header promises 0 rows, so the archive request ends after one line. Other requests
  // get a plain object.
  TScriptedLineServer server([](const std::string& aRequest) {
    return Success(aRequest.find("archive") != std::string::npos ? "{\"id\":1,\"rows\":0}" : "{\"id\":1}");
  });
  auto terminal = EthernetTerminal(server.Port());
  std::string reply;
  ASSERT_TRUE(terminal->Data(reply, "values"));
  // The reply comes back whole, envelope included, with just its CRLF removed.
  EXPECT_EQ(reply, "{\"success\":true,\"data\":{\"id\":1}}");
  ASSERT_TRUE(terminal->Ping(reply));
  ASSERT_TRUE(terminal->List(reply));
  // A tech number with quotes stays one JSON string.
  terminal->SetTechNumber("1\",\"type\":\"full");
  // Pasted in raw, this number would close the device string early and give
  // {"device":"1","type":"full","type":"full"}. The expected line shows each quote escaped with a
  // backslash instead.
  ASSERT_TRUE(terminal->Data(reply, "full"));
  std::vector<std::string> rows;
  terminal->SetTechNumber("12345678");
  // The period is 86,399,999 ms long, one day less a millisecond, and both ends must go out as
  // whole numbers. A null progress callback is allowed.
  ASSERT_TRUE(terminal->Archive(1700000000000, 1700086399999, rows, nullptr));
  // The server records a request up to and including its line feed, so the CRLF is part of what is
  // compared.
  EXPECT_EQ(server.Requests(),
            (std::vector<std::string>{
                "{\"request\":\"data\",\"device\":\"12345678\",\"type\":\"values\"}\r\n",
                "{\"request\":\"ping\"}\r\n",
                "{\"request\":\"list\"}\r\n",
                "{\"request\":\"data\",\"device\":\"1\\\",\\\"type\\\":\\\"full\",\"type\":\"full\"}\r\n",
                "{\"request\":\"archive\",\"device\":\"12345678\",\"start\":1700000000000,"
                "\"end\":1700086399999}\r\n",
            }));
}

// Each case holds either the array expected back or the message of the exception expected; both
// are compared as one string. In the failure case the server's own error text does not reach the
// caller, who gets the general list message.
TEST_F(XMVRemoteTerminals, TheRemoteDeviceListIsTheDataArrayOfASuccessfulAnswer) {
  struct {
    const char* name;
    std::string answer;
    std::string result;  // or the message raised
  } cases[] = {
      {"list", Success(R"([{"devices":[{"name":"Склад","techNumber":"00000001"}],"caption":"Цех","guid":"{A}"}])"),
       R"([{"devices":[{"name":"Склад","techNumber":"00000001"}],"caption":"Цех","guid":"{A}"}])"},
      {"not an array", Success("{}"), "Ошибка получения списка приборов удалённого компьютера!"},
      {"failure", "{\"success\":false,\"error\":\"Доступ к прибору запрещён!\"}\r\n",
       "Ошибка получения списка приборов удалённого компьютера!"},
      {"no JSON", "list\r\n", "Некорректный JSON!"},
  };
  for (const auto& c : cases) {
    // The script holds a reference to the case; that works because the server is destroyed, and
    // its thread joined, at the end of each pass.
    TScriptedLineServer server([&](const std::string&) { return c.answer; });
    std::string result;
    try {
      // This call throws on failure, unlike the terminal's requests, which return false when
      // nobody answers.
      result = RetrieveDevicesListJSONString("127.0.0.1", server.Port());
    } catch (const std::runtime_error& e) {
      result = e.what();
    }
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(server.Requests(), std::vector<std::string>{"{\"request\":\"list\"}\r\n"}) << c.name;
  }
  // Here the connection itself fails, as no scripted server stands behind the port; that too has
  // to arrive as an exception.
  EXPECT_THROW(RetrieveDevicesListJSONString("127.0.0.1", test::FreeLoopbackPort()), std::runtime_error);
}

// An empty answer makes the scripted server write nothing and keep the connection open, so the
// client's own time-out has to end the wait.
TEST_F(XMVRemoteTerminals, ASilentServerOrNoServerGivesFalseWithinTheReadTimeOut) {
  TScriptedLineServer silent([](const std::string&) { return std::string(); });
  auto terminal = EthernetTerminal(silent.Port());
  terminal->SetReadTimeout(300);
  std::string reply;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(terminal->Data(reply, "full"));
  // The bound is 50 ms below the 300 ms time-out to leave room for timer inaccuracy. A shorter
  // wait would mean that the call gave up for another reason.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
  std::vector<std::string> rows;
  EXPECT_FALSE(terminal->Archive(0, 1, rows, nullptr));

  // Without a listener the result is the same false, and no exception, for a simple request and
  // for an archive alike.
  auto nobody = EthernetTerminal(test::FreeLoopbackPort());
  EXPECT_FALSE(nobody->Ping(reply));
  EXPECT_FALSE(nobody->Archive(0, 1, rows, nullptr));
}

TEST_F(XMVRemoteTerminals, ArchiveAnswers) {
  // One row line serves for all rows, since Archive collects the lines and the test looks at their
  // number, not at their contents.
  const std::string row = Success("{\"timestamp\":1,\"parameters\":[]}");
  struct {
    const char* name;
    std::string answer;
    bool result;
    size_t rows;
    // Progress is the share of rows received so far, rounded: with 3 rows promised and 2 received,
    // 100 * 2 / 3 = 66.7 gives 67. Four full rows end at 75, because the last value reported
    // precedes the last row and 100 is not reported.
    std::vector<int> progress;  // distinct values in order
  } cases[] = {
      {"no rows", Success("{\"id\":7,\"rows\":0}"), true, 0, {0}},
      {"failure header", "{\"success\":false,\"error\":\"Прибор не найден!\"}\r\n" + row, false, 0, {0}},
      {"header without rows", Success("{\"id\":7}"), false, 0, {0}},
      {"rows as text", Success("{\"id\":7,\"rows\":\"1\"}") + row, false, 0, {0}},
      {"negative rows", Success("{\"id\":7,\"rows\":-1}"), false, 0, {0}},
      {"four rows", Success("{\"id\":7,\"rows\":4}") + row + row + row + row, true, 4, {0, 25, 50, 75}},
      // A late or missing row is no success, even when the rows after it arrive.
      {"a row missing", Success("{\"id\":7,\"rows\":3}") + row + row, false, 2, {0, 33, 67}},
      {"no header", "", false, 0, {0}},
  };
  for (const auto& c : cases) {
    TScriptedLineServer server([&](const std::string&) { return c.answer; });
    auto terminal = EthernetTerminal(server.Port());
    // The cases that promise more than they send, or send nothing, run into this time-out, so it
    // is kept short.
    terminal->SetReadTimeout(300);
    // The vector starts with one entry. An expected size of 0 therefore shows that Archive empties
    // it even when the header is refused, and 4 that it does not append to old contents.
    std::vector<std::string> rows{"left over"};
    std::vector<int> progress;
    EXPECT_EQ(terminal->Archive(0, 1, rows,
                                [&](int aValue) {
                                  // Repeats of one value are folded, as the callback may come
                                  // several times between two rows and the number of those calls
                                  // depends on timing.
                                  if (progress.empty() || progress.back() != aValue) progress.push_back(aValue);
                                }),
              c.result)
        << c.name;
    EXPECT_EQ(rows.size(), c.rows) << c.name;
    EXPECT_EQ(progress, c.progress) << c.name;
  }
}

TEST_F(XMVRemoteTerminals, ACancelFromTheProgressCallbackAndABrokenConnectionReachTheCaller) {
  // The header promises two rows and none follows, so the callback has to reach its fifth call
  // while Archive is still without its first row.
  TScriptedLineServer server([](const std::string&) { return Success("{\"id\":7,\"rows\":2}"); });
  auto terminal = EthernetTerminal(server.Port());
  std::vector<std::string> rows;
  int calls = 0;
  EXPECT_THROW(terminal->Archive(0, 1, rows,
                                 [&](int) {
                                   // An exception is the callback's way to cancel. It must leave
                                   // Archive with its own type, so that the caller can tell a
                                   // cancel from a failure.
                                   if (++calls == 5) throw EAbort("cancelled");
                                 }),
               EAbort);

  // The header, then the server goes away in the middle of a row.
  TScriptedLineServer broken([](const std::string&) { return Success("{\"id\":7,\"rows\":2}") + "{\"succ" + kClose; });
  try {
    // The trailing kClose makes the server close right after half a row. A closed connection
    // raises an exception, whereas the silent server above led to a plain false.
    EthernetTerminal(broken.Port())->Archive(0, 1, rows, nullptr);
    ADD_FAILURE() << "a broken connection raised nothing";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Ошибка связи с удалённым компьютером!");
  }
}

// ---- Device over the TCP client -------------------------------------------------------------

const char* const kFull =
    R"({"id":1,"name":"Склад","techNumber":"12345678","timestamp":1700000000000,"channels":[)"
    R"({"id":4026531840,"name":"Зал","parameters":[)"
    R"({"id":11,"type":"double","name":"Температура","symbol":"T","units":"°C","description":"воздух","decimal":2,"value":21.456},)"
    R"({"id":12,"type":"integer","name":"Счёт","symbol":"N","description":"","value":7},)"
    R"({"id":13,"type":"string","name":"Текст","symbol":"S","description":""}]},)"
    R"({"id":5,"parameters":[{"id":21,"type":"double","name":"Влажность","symbol":"H","units":"%","description":"","decimal":1,"value":40.5}]}]})";

// Tests in this fixture poll the device themselves instead of running a polling thread, and call
// ProcessPending where work handed to the main thread has to be done. Structure, device file and
// database are then checked after a known number of polls.
class XMVRemoteDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    TLanguageManager::GetInstance().SetRussianLanguage();
    // The dispatcher is installed before the device is created, so it is in place for whatever the
    // device hands to the main thread.
    SetMainThreadDispatcher(FDispatcher);
    FDevice = std::make_unique<TDeviceXMVRemote>();
    FDevice->SetName("Зеркало");
    // Long enough that a poll crossing a second is not data from the past.
    FDevice->SetPollPeriod(10000);
    // An empty channel list: the mirror has no structure of its own until a document from the
    // other instance gives it one.
    FDevice->BuildDevice({});
  }
  // The order matters. The device goes first, then whatever its end left waiting is run, and the
  // dispatcher is taken away last, while nothing is left to use it.
  void TearDown() override {
    FDevice.reset();
    FDispatcher->ProcessPending();
    SetMainThreadDispatcher(nullptr);
  }
  // One poll as the polling thread makes it.
  bool Poll() {
    TMonitorLock lock(FDevice->Monitor());
    PollDevice(*FDevice);
    // Success means no device-level error. Warnings, and errors of single parameters, still count
    // as a successful poll.
    return !FDevice->Error();
  }
  // Channels and parameters are addressed by position, not by id, and without a range check; a
  // test asserts the structure or a successful poll first.
  TParameter* Parameter(size_t aChannel, size_t aIndex) {
    return FDevice->Channels()[aChannel]->Parameters()[aIndex].get();
  }
  double DoubleValue(size_t aChannel, size_t aIndex) {
    // The position must hold a double parameter, since the result of the cast is used without a
    // check.
    return dynamic_cast<IDoubleParameter*>(Parameter(aChannel, aIndex))->GetValue();
  }
  // The query runs on the device's own database file. Columns come back joined by "|", rows by a
  // line feed, and a missing value as nothing between the bars.
  std::string Rows(const std::string& aSQL) { return test::Sqlite3(DatabaseFile(*FDevice), aSQL); }
  // A journal whose entries' texts the test reads (Journalled) instead of a database.
  void JournalToTest() {
    // This replaces the global journal. The sink writes into fields of the fixture, so a test that
    // calls this resets Journal before it ends.
    Journal = std::make_unique<TJournal>();
    Journal->SetJournalSink([this](const TJournalEntry& aEntry) {
      // The lock is needed because entries may be written from a thread other than the one reading
      // them.
      std::lock_guard guard(FJournalLock);
      FJournalled.push_back(aEntry.Text);
    });
  }
  std::vector<std::string> Journalled() {
    // A copy is returned under the lock, so the caller can go through it while further entries
    // arrive.
    std::lock_guard guard(FJournalLock);
    return FJournalled;
  }
  int JournalledContaining(const std::string& aPart) {
    const std::vector<std::string> texts = Journalled();
    // This counts entries, not occurrences: a text holding the part twice counts once.
    return static_cast<int>(std::count_if(
        texts.begin(), texts.end(), [&](const std::string& aText) { return aText.find(aPart) != std::string::npos; }));
  }

  test::TConfigurationScope FConfiguration;
  std::mutex FJournalLock;
  std::vector<std::string> FJournalled;
  // Declared ahead of the device, the dispatcher would also outlive it if the fields were
  // destroyed without TearDown.
  std::shared_ptr<THeadlessDispatcher> FDispatcher = std::make_shared<THeadlessDispatcher>();
  std::unique_ptr<TDeviceXMVRemote> FDevice;
};

TEST_F(XMVRemoteDevice, TheFirstPollBuildsTheStructureFromTheFullDocumentAndLaterPollsAskForValues) {
  std::string values =
      R"({"id":1,"channels":[{"id":4026531840,"parameters":[{"id":11,"value":22.5},{"id":12,"value":8}]},)"
      R"({"id":5,"parameters":[{"id":21,"value":41}]}]})";
  // The request decides the answer, so the values document is served only if the device stops
  // asking for "full" by itself.
  TScriptedLineServer server([&](const std::string& aRequest) {
    return Success(aRequest.find("\"full\"") != std::string::npos ? kFull : values);
  });
  FDevice->SetCommunicationTerminal(EthernetTerminal(server.Port()));
  ASSERT_TRUE(Poll()) << FDevice->ErrorString();
  ASSERT_EQ(FDevice->Channels().size(), 2u);
  const TChannel& hall = *FDevice->Channels()[0];
  EXPECT_EQ(hall.Name(), "Зал");
  // 4026531840 is above the largest signed 32-bit number, 2147483647, so the id has to be kept
  // unsigned from the JSON through to the lookup.
  EXPECT_EQ(hall.GUID().Id(), 4026531840u);
  EXPECT_EQ(FDevice->FindChannelByID(5), FDevice->Channels()[1].get());
  EXPECT_EQ(FDevice->FindChannelByID(6), nullptr);
  // The "string" parameter is left out; a channel without a name is "Канал 1".
  ASSERT_EQ(hall.Parameters().size(), 2u);
  EXPECT_EQ(FDevice->Channels()[1]->Name(), "Канал 1");
  auto* temperature = Parameter(0, 0);
  EXPECT_TRUE(dynamic_cast<TMeasuredDoubleParameter*>(temperature));
  EXPECT_TRUE(dynamic_cast<TMeasuredIntegerParameter*>(Parameter(0, 1)));
  EXPECT_EQ(temperature->GUID().Id(), 11u);
  EXPECT_EQ(temperature->Name(), "Температура");
  EXPECT_EQ(temperature->Symbol(), "T");
  EXPECT_EQ(temperature->Description(), "воздух");
  EXPECT_EQ(dynamic_cast<INumericParameter*>(temperature)->GetUnits(), "°C");
  EXPECT_EQ(dynamic_cast<IDoubleParameter*>(temperature)->GetDecimal(), 2);
  // The value stays at its full 21.456 although the parameter has 2 decimals; the decimals do not
  // round what is stored.
  EXPECT_DOUBLE_EQ(DoubleValue(0, 0), 21.456);
  EXPECT_EQ(dynamic_cast<IIntegerParameter*>(Parameter(0, 1))->GetValue(), 7);
  EXPECT_TRUE(FDevice->Initialized());
  // The device file holds the structure and the flag; the database its columns.
  std::unique_ptr<TDevice> loaded = LoadDevice(ConfigFile(*FDevice));
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(dynamic_cast<TDeviceXMVRemote&>(*loaded).Initialized());
  EXPECT_EQ(loaded->Parameters().size(), 3u);
  // The column name is searched for in the table's CREATE statement, which SQLite keeps in
  // sqlite_master.
  EXPECT_NE(Rows("SELECT sql FROM sqlite_master WHERE name='STATISTIC'").find(temperature->MeasureFieldName()),
            std::string::npos);

  ASSERT_TRUE(Poll()) << FDevice->ErrorString();
  EXPECT_DOUBLE_EQ(DoubleValue(0, 0), 22.5);
  // The remote sent 41 without a fraction; a whole JSON number is accepted for a double parameter.
  EXPECT_DOUBLE_EQ(DoubleValue(1, 0), 41);
  const auto requests = server.Requests();
  // Exactly one request per poll: the first one brought structure and values together and needed
  // no second request.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].find("\"type\":\"full\""), std::string::npos);
  EXPECT_NE(requests[1].find("\"type\":\"values\""), std::string::npos);
  // The values reply does not name parameter 13, but that one was never mirrored, so it does not
  // count as a changed structure.
  EXPECT_EQ(FDevice->WarningString(), "");
}

// Each case sends the full document first and its own reply second. Trouble with the reply as a
// whole ends in the device error, a missing or new element in the device warning, and trouble with
// one element in that element's own text.
TEST_F(XMVRemoteDevice, ValuesDocumentsGiveTheTextsOfThePart) {
  struct {
    const char* name;
    std::string reply;  // the values reply after the full document
    std::string deviceError;
    std::string deviceWarning;
    std::string parameterError;  // of the first parameter
    std::string channelWarning;
    bool dormant;
    // 21.456 here means that the value of the full document was kept; another number means that
    // the second reply was taken over.
    double value;  // of the first parameter
  } cases[] = {
      {"one parameter missing",
       Success(
           R"({"channels":[{"id":4026531840,"parameters":[{"id":12,"value":8}]},{"id":5,"parameters":[{"id":21,"value":1}]}]})"),
       "", "Структура удалённого прибора изменилась!", "Данные этого элемента не найдены на удалённом приборе!", "",
       false, 21.456},
      {"channel inactive",
       Success(
           R"({"channels":[{"id":4026531840,"inactive":true,"parameters":[{"id":11,"value":99},{"id":12,"value":8}]},{"id":5,"parameters":[{"id":21,"value":1}]}]})"),
       "", "", "", "Канал удалённого прибора не активен!", true, 21.456},
      {"stopped", Success(R"({"stopped":true,"inactive":true})"), "Опрос удалённого прибора остановлен!", "", "", "",
       false, 21.456},
      {"remote error", Success(R"({"error":true,"errorString":"Ошибка связи!"})"), "Ошибка связи!", "", "", "", false,
       21.456},
      {"failure reply", "{\"success\":false,\"error\":\"Прибор не найден!\"}\r\n", "Прибор не найден!", "", "", "",
       false, 21.456},
      {"no JSON", "<html>\r\n", "Некорректный JSON!", "", "", "", false, 21.456},
      {"value of the wrong kind",
       Success(
           R"({"channels":[{"id":4026531840,"parameters":[{"id":11,"value":"1); DROP TABLE STATISTIC;--"},{"id":12,"value":8}]},{"id":5,"parameters":[{"id":21,"value":1}]}]})"),
       "", "", "Ошибка получения значения!", "", false, 21.456},
      {"new remote channel",
       Success(
           R"({"channels":[{"id":4026531840,"parameters":[{"id":11,"value":1.5},{"id":12,"value":8}]},{"id":5,"parameters":[{"id":21,"value":1}]},{"id":6,"parameters":[]}]})"),
       "", "Структура удалённого прибора изменилась!", "", "", false, 1.5},
  };
  for (const auto& c : cases) {
    // A new device for each case, since structure, errors and values would carry over. The old one
    // is reset first so that it is gone before the next is created.
    FDevice.reset();
    FDevice = std::make_unique<TDeviceXMVRemote>();
    FDevice->SetPollPeriod(10000);
    FDevice->BuildDevice({});
    // Set and read in the script alone, the flag hands out the full document once and the case's
    // reply from then on.
    bool first = true;
    TScriptedLineServer server([&](const std::string&) {
      const std::string reply = first ? Success(kFull) : c.reply;
      first = false;
      return reply;
    });
    FDevice->SetCommunicationTerminal(EthernetTerminal(server.Port()));
    ASSERT_TRUE(Poll()) << c.name << ": " << FDevice->ErrorString();
    EXPECT_EQ(Poll(), c.deviceError.empty()) << c.name;
    EXPECT_EQ(FDevice->ErrorString(), c.deviceError) << c.name;
    EXPECT_EQ(FDevice->WarningString(), c.deviceWarning) << c.name;
    // After a device error the channel and parameter columns of the case are not compared, so
    // their entries mean nothing there.
    if (!c.deviceError.empty()) continue;
    EXPECT_EQ(Parameter(0, 0)->ErrorString(), c.parameterError) << c.name;
    EXPECT_EQ(FDevice->Channels()[0]->WarningString(), c.channelWarning) << c.name;
    EXPECT_EQ(FDevice->Channels()[0]->Dormant(), c.dormant) << c.name;
    // In the inactive case the reply does carry 99 for this parameter, and it has to be ignored.
    EXPECT_DOUBLE_EQ(DoubleValue(0, 0), c.value) << c.name;
    // The second channel went from 40.5 to 1 in each of these replies, so trouble in one channel
    // must not keep the other from being updated.
    EXPECT_DOUBLE_EQ(DoubleValue(1, 0), 1) << c.name;
  }
}

TEST_F(XMVRemoteDevice, HostileNamesAndTextsLeaveTheDeviceFileAndTablesIntact) {
  // The same text serves as device name, as start of the channel name and as warning. It would end
  // an SQL string and drop the table if it were pasted into a statement.
  const std::string hostile = "x'); DROP TABLE STATISTIC;--";
  const std::string document =
      R"({"id":1,"name":"x'); DROP TABLE STATISTIC;--","channels":[{"id":3,"name":"x'); DROP TABLE STATISTIC;--\n[Device]\nIdentifier={00000000-0000-0000-0000-000000000000}","parameters":[)"
      R"({"id":4,"type":"double","name":"]\r\n[Channel9]","symbol":"\u0000","units":")" +
      std::string(5000, 'u') +
      R"(","description":"","decimal":100000,"value":1.25,"warningString":"x'); DROP TABLE STATISTIC;--"}]}]})";
  TScriptedLineServer server([&](const std::string&) { return Success(document); });
  FDevice->SetCommunicationTerminal(EthernetTerminal(server.Port()));
  ASSERT_TRUE(Poll()) << FDevice->ErrorString();
  // Storing has to be switched on before the row is written, or the count at the end would have
  // nothing to find.
  FDevice->SetWriteStatistic(true);
  WriteToDatabaseRealTime(*FDevice);
  const TParameter* parameter = Parameter(0, 0);
  // The warning keeps its quotes and semicolons unchanged; the protection lies in how texts are
  // stored, not in altering them.
  EXPECT_EQ(parameter->WarningString(), hostile);
  // The document asks for 100000 decimals and the parameter ends up with 15.
  EXPECT_EQ(dynamic_cast<const IDoubleParameter*>(parameter)->GetDecimal(), 15);
  // The 5000 characters sent as units are cut to the longest text accepted from a remote.
  EXPECT_EQ(dynamic_cast<const INumericParameter*>(parameter)->GetUnits().size(), MaxReceivedTextLength);

  std::unique_ptr<TDevice> loaded = LoadDevice(ConfigFile(*FDevice));
  ASSERT_TRUE(loaded);
  // The channel name carries a line "Identifier=" under a "[Device]" heading. Had its line breaks
  // reached the file, the reloaded device could have that identifier instead of its own.
  EXPECT_EQ(loaded->GUID(), FDevice->GUID());
  // The parameter name tries to open a section "[Channel9]"; a second channel after loading would
  // mean that it had succeeded.
  ASSERT_EQ(loaded->Channels().size(), 1u);
  EXPECT_EQ(loaded->Channels()[0]->Name(), FDevice->Channels()[0]->Name());
  EXPECT_EQ(loaded->Channels()[0]->Name().find('\n'), std::string::npos);
  EXPECT_EQ(loaded->Parameters().size(), 1u);
  // One row shows two things: the table still exists, and the row was stored despite the texts.
  EXPECT_EQ(Rows("SELECT count(*) FROM STATISTIC"), "1");
}

TEST_F(XMVRemoteDevice, TheArchiveGoesIntoTheDatabaseBoundAndAnEmptyPeriodWritesNothing) {
  // The test thread changes the answer while the server thread reads it, hence the shared value
  // instead of a plain string.
  TSharedValue<std::string> archive;
  TScriptedLineServer server([&](const std::string& aRequest) {
    return aRequest.find("archive") != std::string::npos ? archive.Get() : Success(kFull);
  });
  FDevice->SetCommunicationTerminal(EthernetTerminal(server.Port()));
  ASSERT_TRUE(Poll());
  // Column names are asked from the parameters, t for id 11 and n for id 12, as the queries below
  // need them in brackets.
  const std::string t = Parameter(0, 0)->MeasureFieldName();
  const std::string n = Parameter(0, 1)->MeasureFieldName();

  archive.Set(Success("{\"id\":1,\"rows\":0}"));
  try {
    FDevice->SynchronizeAndParseStatistic(0, 1, nullptr);
    ADD_FAILURE() << "an empty period raised nothing";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Удалённый прибор не содержит данных за выбранный период!");
  }
  // A missing row: nothing stored.
  archive.Set(Success("{\"id\":1,\"rows\":5}") +
              Success(R"({"timestamp":1000,"parameters":[{"id":11,"value":"1.50"}]})"));
  // Five rows are promised and one is sent, so the call waits out the read time-out; 200 ms keeps
  // that short.
  dynamic_cast<TCommunicationTerminalXMVEthernet&>(*FDevice->CommunicationTerminal()).SetReadTimeout(200);
  EXPECT_THROW(FDevice->SynchronizeAndParseStatistic(0, 1, nullptr), std::runtime_error);
  // Not even the row that did arrive is stored: the rows are written when the archive is complete,
  // or not at all.
  EXPECT_EQ(Rows("SELECT count(*) FROM STATISTIC"), "0");

  // Row by row: the first is stored whole. In the second the text for id 11 is no number and
  // leaves an empty column, "8" is accepted as a number, and the unknown id 99 is passed over. The
  // third has no timestamp and is dropped. The fourth lacks a value for id 11 and stores just 9.
  archive.Set(
      Success("{\"id\":1,\"rows\":4}") +
      Success(R"({"timestamp":1000,"parameters":[{"id":11,"value":"21.46"},{"id":12,"value":7}]})") +
      Success(
          R"({"timestamp":2000,"parameters":[{"id":11,"value":"1); DROP TABLE STATISTIC;--"},{"id":12,"value":"8"},{"id":99,"value":1}]})") +
      Success(R"({"parameters":[{"id":11,"value":"3.00"}]})") +
      Success(R"({"timestamp":3000,"parameters":[{"id":11},{"id":12,"value":9}]})"));
  auto progress = std::make_shared<THeadlessProgressForm>();
  FDevice->SynchronizeAndParseStatistic(0, 5000, progress);
  // Labels reach the progress form through the main thread's queue, so it is emptied before they
  // are read.
  FDispatcher->ProcessPending();
  EXPECT_EQ(Rows("SELECT DataDateTime, DataSource, [" + t + "], [" + n + "] FROM STATISTIC ORDER BY DataDateTime"),
            "1000|1|21.46|7\n2000|1||8\n3000|1||9");
  const auto labels = progress->Labels();
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Распознавание данных..."), labels.end());

  // Cancelled: the interrupted text, nothing more stored.
  progress->Cancel();
  // The answer is complete and valid; if the cancel were overlooked, a fourth row would appear in
  // the count below.
  archive.Set(Success("{\"id\":1,\"rows\":1}") + Success(R"({"timestamp":4000,"parameters":[{"id":11,"value":"1"}]})"));
  try {
    FDevice->SynchronizeAndParseStatistic(0, 5000, progress);
    // A cancel ends in EAbort with a text of its own, so it can be told from the runtime errors of
    // a failed download.
    ADD_FAILURE() << "a cancel raised nothing";
  } catch (const EAbort& e) {
    EXPECT_STREQ(e.what(), "Процесс синхронизации данных удалённого прибора прерван пользователем!");
  }
  EXPECT_EQ(Rows("SELECT count(*) FROM STATISTIC"), "3");
}

TEST_F(XMVRemoteDevice, TheMenuActionDownloadsOnAThreadOfItsOwnAndTheDeviceEndsItWhenItGoes) {
  TSharedValue<std::string> archive(Success("{\"id\":1,\"rows\":1}") +
                                    Success(R"({"timestamp":1000,"parameters":[{"id":12,"value":5}]})"));
  TScriptedLineServer server([&](const std::string& aRequest) {
    return aRequest.find("archive") != std::string::npos ? archive.Get() : Success(kFull);
  });
  FDevice->SetCommunicationTerminal(EthernetTerminal(server.Port()));
  ASSERT_TRUE(Poll());
  std::atomic<int> ended{0};
  std::exception_ptr failure;
  auto progress = std::make_shared<THeadlessProgressForm>();
  int64_t asked[2] = {0, 0};
  // The shell's callbacks refer to local variables of this test, which is why an empty shell is
  // set again at the end.
  SetXMVRemoteSynchronizationShell({
      [&](const std::string&, const std::string&, int64_t& aStart, int64_t& aEnd) {
        // The period offered is noted for the check below and then replaced by 0 to 5000, so that
        // the scripted row with timestamp 1000 falls inside. Returning true lets the download go
        // on.
        asked[0] = aStart;
        asked[1] = aEnd;
        aStart = 0;
        aEnd = 5000;
        return true;
      },
      [&](const std::string&, const std::string&, int) -> std::shared_ptr<IProgressForm> { return progress; },
      nullptr,
      nullptr,
      [&](std::exception_ptr aFailure) {
        // The failure is stored before the counter moves, because the test reads it as soon as the
        // counter says that the download has ended.
        failure = aFailure;
        ++ended;
      },
  });
  FDevice->SynchronizeStatisticMenuItemOnClick();
  // The test thread stands in for the main thread: it empties the dispatcher's queue while it
  // waits, or work queued for the main thread would stay undone.
  ASSERT_TRUE(test::WaitUntil([&] { return ended.load() == 1; }, "the download to end", 30s,
                              [&] { FDispatcher->ProcessPending(); }));
  EXPECT_FALSE(failure);
  // Today, local midnight to 23:59:59.
  EXPECT_EQ(asked[1] - asked[0], 86399000);
  EXPECT_EQ(Rows("SELECT DataDateTime, DataSource FROM STATISTIC"), "1000|1");

  // A server that never answers: the device's end stops the wait at once, not after its time-out.
  archive.Set({});
  FDevice->SynchronizeStatisticMenuItemOnClick();
  const auto start = std::chrono::steady_clock::now();
  // The device is destroyed while its download waits for an answer, so its destructor has to
  // interrupt that wait.
  FDevice.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // The end is reported even though the device is gone by now.
  ASSERT_TRUE(test::WaitUntil([&] { return ended.load() == 2; }, "the second download to end", 30s,
                              [&] { FDispatcher->ProcessPending(); }));
  // An interrupted download counts as failed: the callback receives an exception where the first
  // run gave none.
  EXPECT_TRUE(failure);
  SetXMVRemoteSynchronizationShell({});
}

TEST_F(XMVRemoteDevice, TheStructureSynchronisationAddsAndRenamesButNeverRemoves) {
  TSharedValue<std::string> structure(kFull);
  TScriptedLineServer server([&](const std::string&) { return Success(structure.Get()); });
  FDevice->SetCommunicationTerminal(EthernetTerminal(server.Port()));
  // No poll comes before this; the synchronisation alone has to build the structure on an empty
  // mirror.
  FDevice->SynchronizeStructure();
  ASSERT_EQ(FDevice->Parameters().size(), 3u);
  structure.Set(
      R"({"id":1,"channels":[{"id":5,"name":"Новое имя","parameters":[{"id":22,"type":"integer","name":"N2"}]}]})");
  FDevice->SynchronizeStructure();
  // The new document leaves out the first channel, yet channel 5 is still found at position 1,
  // because nothing before it was removed.
  EXPECT_EQ(FDevice->Channels()[1]->Name(), "Новое имя");
  // Three parameters plus the new id 22 make four; 11, 12 and 21 stay although the document does
  // not name them.
  EXPECT_EQ(FDevice->Parameters().size(), 4u);
  EXPECT_NE(server.Requests().back().find("\"type\":\"structure\""), std::string::npos);

  // An empty array is valid JSON but not the object a structure has to be, and it gets the same
  // message as broken JSON.
  structure.Set("[]");
  try {
    FDevice->SynchronizeStructure();
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Некорректный JSON!");
  }
  // Called by hand, the synchronisation raises the connection failure to its caller, whereas a
  // poll leaves it in the device's error.
  FDevice->SetCommunicationTerminal(EthernetTerminal(test::FreeLoopbackPort()));
  try {
    FDevice->SynchronizeStructure();
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Ошибка связи с удалённым компьютером!");
  }
}

// A structure document with aChannels channels of aParameters double parameters each, ids from
// aFirstId on.
std::string WideStructure(int aChannels, int aParameters, uint32_t aFirstId) {
  std::string document = R"({"id":1,"channels":[)";
  // One counter runs through channels and parameters, so no id occurs twice: with 1 channel, 10
  // parameters and first id 100, the channel gets 100 and the parameters 101 to 110.
  uint32_t id = aFirstId;
  for (int c = 0; c < aChannels; ++c) {
    document += (c ? "," : "") + Format(R"({"id":%u,"name":"К%d","parameters":[)", id++, c);
    for (int p = 0; p < aParameters; ++p)
      document += (p ? "," : "") + Format(R"({"id":%u,"type":"double","name":"П","decimal":1,"value":1.5})", id++);
    document += "]}";
  }
  return document + "]}";
}

// A remote structure whose statistic table would need more columns than SQLite allows is refused
// whole, journalled once with the limit; the mirror keeps its structure, its table and its rows.
TEST_F(XMVRemoteDevice, AStructureBeyondTheColumnLimitIsRefusedAndTheMirrorKeepsWhatItHas) {
  JournalToTest();
  // The journal entry is recognised by its limit, taken from the same function the device's code
  // offers, so the test follows if the limit changes.
  const std::string limit = "не более " + std::to_string(MaximalStatisticColumnCount());
  TSharedValue<std::string> structure(kFull);
  // Just the structure request gets the variable document. Polls go on receiving kFull, so they
  // keep working while the synchronisation is refused.
  TScriptedLineServer server([&](const std::string& aRequest) {
    return Success(aRequest.find("\"structure\"") != std::string::npos ? structure.Get() : kFull);
  });
  FDevice->SetCommunicationTerminal(EthernetTerminal(server.Port()));
  FDevice->SetWriteStatistic(true);
  ASSERT_TRUE(Poll());
  // The first row's time is kept so that the second row can be given another one below.
  const int64_t firstRow = FDevice->DatabaseTimestamp();
  WriteToDatabaseRealTime(*FDevice);
  const std::string columns = Rows("SELECT count(*) FROM pragma_table_info('STATISTIC')");

  // 2,500 parameters in one channel, then 10,000 channels: refused, each attempt.
  for (const std::string& wide : {WideStructure(1, 2500, 100), WideStructure(10000, 0, 100)}) {
    // Both documents are too wide in their own way. The second has no parameters at all, so the
    // channels must count towards the limit as well.
    structure.Set(wide);
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        FDevice->SynchronizeStructure();
        ADD_FAILURE() << "a structure beyond the limit was taken";
      } catch (const std::runtime_error& e) {
        // The caller gets a general message; the limit itself is found in the journal.
        EXPECT_STREQ(e.what(), "Ошибка синхронизации каналов и параметров!");
      }
    }
  }
  EXPECT_EQ(FDevice->Parameters().size(), 3u);
  // The same column count as before shows that the refusals left no half-made change in the table.
  EXPECT_EQ(Rows("SELECT count(*) FROM pragma_table_info('STATISTIC')"), columns);
  // Journalled once while the refusals last, not at every attempt.
  EXPECT_EQ(JournalledContaining(limit), 1) << testing::PrintToString(Journalled());

  // The mirror goes on storing rows of the structure it kept.
  ASSERT_TRUE(Poll());
  // The time is moved one second past the first row's, so that this write makes a row of its own
  // however fast the test ran.
  FDevice->SetDatabaseTimestamp(firstRow + 1000);
  WriteToDatabaseRealTime(*FDevice);
  EXPECT_EQ(Rows("SELECT count(*) FROM STATISTIC"), "2");

  // A structure within the limit is taken again, and a later refusal is journalled anew.
  structure.Set(WideStructure(1, 10, 100));
  FDevice->SynchronizeStructure();
  // 3 parameters kept and 10 added. This success also ends the run of refusals, so the next one is
  // journalled again.
  EXPECT_EQ(FDevice->Parameters().size(), 13u);
  // The ids start at 1000, clear of the 100 to 110 just added, so the document asks for 2,500 new
  // parameters.
  structure.Set(WideStructure(1, 2500, 1000));
  EXPECT_THROW(FDevice->SynchronizeStructure(), std::runtime_error);
  EXPECT_EQ(JournalledContaining(limit), 2);
  // The sink points into this fixture, so the journal has to go before the fixture does.
  Journal.reset();
}

// A new mirror whose first document is beyond the limit stays uninitialised: its polls fail with
// the initialisation text and the refusal is journalled once.
TEST_F(XMVRemoteDevice, AFirstDocumentBeyondTheColumnLimitLeavesTheMirrorUninitialised) {
  JournalToTest();
  const std::string wide = WideStructure(1, 2500, 100);
  TScriptedLineServer server([&](const std::string&) { return Success(wide); });
  FDevice->SetCommunicationTerminal(EthernetTerminal(server.Port()));
  // Three polls, as the mirror tries anew each time while it has no structure; the journal must
  // still hold a single entry afterwards.
  for (int poll = 0; poll < 3; ++poll) {
    EXPECT_FALSE(Poll());
    EXPECT_EQ(FDevice->ErrorString(), "Не удалось инициализировать прибор!");
  }
  EXPECT_FALSE(FDevice->Initialized());
  // The refusal comes before anything is added: no channel is left over from the document.
  EXPECT_TRUE(FDevice->Channels().empty());
  EXPECT_EQ(JournalledContaining("не принята"), 1);
  Journal.reset();
}

// The statistics download and structure merges running side by side take the device's monitor
// and its connection's in one order (a ThreadSanitizer build reports any other), and neither
// waits for the other for good.
TEST_F(XMVRemoteDevice, ADownloadBesideStructureMergesAndPollsEnds) {
  // Timestamps run from 1000 to 50000 and lie within the period 0 to 60000 that the downloads ask
  // for.
  std::string archive = Success("{\"id\":1,\"rows\":50}");
  for (int i = 1; i <= 50; ++i)
    archive += Success(
        Format(R"({"timestamp":%d,"parameters":[{"id":11,"value":"%d.5"},{"id":12,"value":%d}]})", i * 1000, i, i));
  std::atomic<uint32_t> nextId{1000};
  TScriptedLineServer server([&](const std::string& aRequest) {
    if (aRequest.find("archive") != std::string::npos) return archive;
    // Each structure takes two new ids, one for its channel and one for its parameter: first 1002
    // and 1003, then 1004 and 1005. Every merge therefore adds one channel, and the column set
    // changes while downloads are running.
    if (aRequest.find("\"structure\"") != std::string::npos) return Success(WideStructure(1, 1, nextId += 2));
    return Success(kFull);
  });
  FDevice->SetCommunicationTerminal(EthernetTerminal(server.Port()));
  ASSERT_TRUE(Poll());
  std::atomic<bool> downloaded{false};
  std::thread download([&] {
    // The same 50 rows are downloaded five times, which also tests that rows with known timestamps
    // are not stored twice.
    for (int i = 0; i < 5; ++i) FDevice->SynchronizeAndParseStatistic(0, 60000, nullptr);
    downloaded = true;
  });
  for (int i = 0; i < 10; ++i) {
    FDevice->SynchronizeStructure();
    // The result is left unused: what counts here is that polls compete for the same monitors.
    Poll();
  }
  // Waiting on the flag has a limit of 60 s; a bare join would block for good if the two threads
  // waited for each other.
  ASSERT_TRUE(test::WaitUntil([&] { return downloaded.load(); }, "the downloads to end", 60s));
  download.join();
  EXPECT_EQ(Rows("SELECT count(*) FROM STATISTIC"), "50");
  // The 2 channels of the first poll plus 1 from each of the 10 merges.
  EXPECT_EQ(FDevice->Channels().size(), 12u);
}

TEST_F(XMVRemoteDevice, TheMenuOffersTheStatisticsOnlyOverTheTCPClient) {
  TPopupMenu& menu = FDevice->DeviceControlPopupMenu();
  ASSERT_TRUE(FDevice->SynchronizeStructureMenuItem());
  EXPECT_EQ(FDevice->SynchronizeStructureMenuItem()->Text, "Синхронизировать структуру каналов и параметров");
  EXPECT_EQ(FDevice->SynchronizeStructureMenuItem()->ImageIndex, 8);
  EXPECT_EQ(FDevice->SynchronizeStatisticMenuItem()->ImageIndex, 7);
  FDevice->SetCommunicationTerminal(std::make_shared<TCommunicationTerminalXMVMQTT>());
  // The item's state is worked out when the menu opens, so the handler is called by hand after
  // each change of terminal.
  menu.OnPopup(menu);
  EXPECT_FALSE(FDevice->SynchronizeStatisticMenuItem()->Enabled);
  // Port 1 is never contacted; the kind of terminal alone decides whether the item is enabled.
  FDevice->SetCommunicationTerminal(EthernetTerminal(1));
  menu.OnPopup(menu);
  EXPECT_TRUE(FDevice->SynchronizeStatisticMenuItem()->Enabled);
  EXPECT_TRUE(FDevice->IsFixed());
  EXPECT_EQ(FDevice->DeviceType().CommunicationTerminals.size(), 2u);
}

// ---- MQTT -----------------------------------------------------------------------------------

class XMVRemoteMQTT : public XMVRemoteDevice {
 protected:
  void SetUp() override {
    // The skip leaves SetUp at once, so neither the device nor the broker nor the terminal exists
    // then. TearDown still runs and has to cope with that.
    if (!test::MosquittoPresent()) GTEST_SKIP() << "mosquitto is not installed (scripts/deps.txt lists it)";
    XMVRemoteDevice::SetUp();
    FBroker = std::make_unique<test::TMosquittoBroker>();
    FTerminal = std::make_shared<TCommunicationTerminalXMVMQTT>();
    FTerminal->SetHost("127.0.0.1");
    FTerminal->SetPort(FBroker->Port());
    FTerminal->SetTechNumber("12345678");
  }
  void TearDown() override {
    // The terminal is null after a skipped SetUp. Otherwise it is disconnected here, while the
    // broker is still running.
    if (FTerminal) FTerminal->Disconnect();
    XMVRemoteDevice::TearDown();
  }
  void Publish(const std::string& aTopic, const std::string& aPayload, bool aRetain = true) {
    // With QoS 1 mosquitto_pub waits for the broker's acknowledgement, so the message is at the
    // broker when this returns. "-d" merely turns on debug output and fills the argument's place
    // when nothing is to be retained.
    TProcessResult result = RunProcess({"mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(FBroker->Port()), "-q",
                                        "1", "-t", aTopic, "-m", aPayload, aRetain ? "-r" : "-d"});
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
  }

  std::unique_ptr<test::TMosquittoBroker> FBroker;
  std::shared_ptr<TCommunicationTerminalXMVMQTT> FTerminal;
};

TEST_F(XMVRemoteMQTT, RetrieveGivesTheRetainedDocumentThenOnlyTheNewestOfWhatCameSince) {
  // Published as retained before the terminal connects, so the broker hands it over on
  // subscription.
  Publish("KAVEX/12345678/full", "{\"n\":0}");
  std::string document;
  EXPECT_FALSE(FTerminal->Retrieve(document));  // not connected
  FTerminal->Connect();
  ASSERT_TRUE(FTerminal->Retrieve(document));
  EXPECT_EQ(document, "{\"n\":0}");
  // These are live messages, not retained, and reach the terminal because it is subscribed by now.
  for (int i = 1; i <= 3; ++i) Publish("KAVEX/12345678/full", "{\"n\":" + std::to_string(i) + "}", false);
  // A document of another tech number; it must not turn up among this terminal's.
  Publish("KAVEX/87654321/full", "{\"other\":1}");
  // The terminal's pooled client, to see when all three have arrived.
  TMQTTClient* pooled = AcquireMQTTClient("127.0.0.1", FBroker->Port(), false, "", "", true, nullptr);
  // Peeking counts the waiting documents without taking them, so the Retrieve that follows still
  // finds all three.
  ASSERT_TRUE(
      test::WaitUntil([&] { return pooled->PeekPublications("KAVEX/12345678/full") == 3; }, "three documents", 30s));
  ReleaseMQTTClient(pooled);
  ASSERT_TRUE(FTerminal->Retrieve(document));
  // Of the documents 1, 2 and 3 the last is returned; the older two are dropped with it.
  EXPECT_EQ(document, "{\"n\":3}");
  // The others are gone: nothing more within the first seconds after the connect, and once
  // they are over a poll returns at once.
  EXPECT_FALSE(FTerminal->Retrieve(document));
  // The waiting time is counted from the connect, not from the call; 500 ms are allowed on top for
  // a slow machine.
  EXPECT_LE(NowUnixMs(), FTerminal->AcquireDateTime() + TCommunicationTerminalXMVMQTT::RetrieveWaitMs + 500);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(FTerminal->Retrieve(document));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
}

TEST_F(XMVRemoteMQTT, TheDeviceMirrorsThePublishedDocumentAndNeedsItsTimestamp) {
  Publish("KAVEX/12345678/full", kFull);
  FDevice->SetCommunicationTerminal(FTerminal);
  // This call connects the terminal, which the test has not done itself.
  FDevice->OnStartPoll(nullptr);
  ASSERT_TRUE(Poll()) << FDevice->ErrorString();
  EXPECT_EQ(FDevice->Parameters().size(), 3u);
  // The time of the data is the document's own timestamp, not the moment of its arrival.
  EXPECT_EQ(FDevice->CurrentDataTimestamp(), 1700000000000);
  EXPECT_DOUBLE_EQ(DoubleValue(0, 0), 21.456);
  // Old data warn as data of a gathering terminal do.
  EXPECT_NE(FDevice->WarningString().find("Данные от"), std::string::npos) << FDevice->WarningString();

  // Sent without retaining, this document reaches the running subscription but leaves kFull as the
  // broker's retained one, which the synchronisation at the end can still receive.
  Publish("KAVEX/12345678/full", R"({"id":1,"channels":[]})", false);
  ASSERT_TRUE(
      test::WaitUntil([&] { return !Poll() && FDevice->ErrorString() == "Не удалось определить время данных!"; },
                      "the missing timestamp", 30s));
  // The document was used up by the poll before, and with nothing new this one reports missing
  // data instead.
  EXPECT_FALSE(Poll());
  EXPECT_EQ(FDevice->ErrorString(), "Ошибка получения данных от MQTT-брокера!");
  FDevice->OnEndPoll();
  // Ending the polling resets the connect time to 0.
  EXPECT_EQ(FTerminal->AcquireDateTime(), 0);

  // The structure by hand, with a client of its own.
  FDevice->SynchronizeStructure();
}

TEST_F(XMVRemoteMQTT, ABrokerOutageIsJournalledOnceAndPollsSayTheyGotNothing) {
  test::TJournalCapture journal;
  FBroker->Stop();
  // A client of the test's own sees the outage as the terminal's does: several attempts.
  test::TDiagnosticLog probeLog;
  // The probe tries the same dead port as the terminal's client, and its log counts the attempts,
  // which the device does not show.
  TMQTTClient probe(true, "127.0.0.1", FBroker->Port(), false, "", "", true, probeLog.Sink());
  FDevice->SetCommunicationTerminal(FTerminal);
  FDevice->OnStartPoll(nullptr);
  probe.Start();
  // Three failures of the probe stand for about as many of the terminal's client, enough for a
  // repeated journal entry to show.
  ASSERT_TRUE(test::WaitUntil([&] { return probeLog.Count(TMQTTClient::TDiagnosticLevel::dlError) >= 3; },
                              "several failed attempts", 30s));
  EXPECT_FALSE(Poll());
  EXPECT_EQ(FDevice->ErrorString(), "Ошибка получения данных от MQTT-брокера!");
  FDevice->OnEndPoll();
  EXPECT_EQ(journal.CountContaining("MQTT-клиента"), 1u) << testing::PrintToString(journal.Texts());
}

TEST_F(XMVRemoteMQTT, TheScanOffersTheRetainedDocumentsOfEightDigitNumbersOnly) {
  Publish("KAVEX/12345678/full", R"({"name":"A","techNumber":"12345678","timestamp":1})");
  Publish("KAVEX/1234567/full", R"({"name":"B","techNumber":"1234567","timestamp":1})");
  Publish("KAVEX/87654321/full", R"({"name":"C","techNumber":"87654321"})");
  // Not retained and sent before the scan subscribes, so the broker has nothing of it to deliver.
  // The topic itself would have matched.
  Publish("KAVEX/11111111/full", "live", false);
  std::vector<std::string> labels;
  auto documents = RetrieveDevicesJSONStrings({"127.0.0.1", FBroker->Port(), false, "", ""}, nullptr,
                                              [&](const std::string& aText) { labels.push_back(aText); });
  ASSERT_TRUE(documents);
  // The order in which the broker delivers retained messages is not relied on.
  std::sort(documents->begin(), documents->end());
  // B is left out for its seven digits. C is offered although it has no timestamp, which the scan
  // does not ask for.
  EXPECT_EQ(*documents, (std::vector<std::string>{R"({"name":"A","techNumber":"12345678","timestamp":1})",
                                                  R"({"name":"C","techNumber":"87654321"})"}));
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.front(), "Инициализация подключения к MQTT-брокеру...");
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Подписка и получение списка приборов на брокере..."),
            labels.end());
  EXPECT_EQ(labels.back(), "Обнаружено приборов: 2");

  // A broker that never answers keeps the scan waiting until it is cancelled.
  FBroker->Stop();
  // The cancel callback answers true from its sixth call on, so the scan must keep asking while it
  // waits for the broker. A cancelled scan gives no list at all, unlike one that found nothing.
  std::atomic<int> looks{0};
  EXPECT_FALSE(RetrieveDevicesJSONStrings(
      {"127.0.0.1", FBroker->Port(), false, "", ""}, [&] { return ++looks > 5; }, nullptr));
}

TEST_F(XMVRemoteMQTT, ATechNumberThatIsNoTopicLevelIsRefused) {
  // The number becomes one level of the topic. "/" would split it in two, "#" and "+" are MQTT
  // wildcards that could match other devices' topics, and an empty text names no device.
  for (const char* techNumber : {"1/2", "#", "+", ""}) {
    FTerminal->SetTechNumber(techNumber);
    EXPECT_THROW(FTerminal->Connect(), std::runtime_error) << techNumber;
    std::string document;
    // The refused Connect leaves the terminal unconnected, so Retrieve reports no document and
    // does not throw.
    EXPECT_FALSE(FTerminal->Retrieve(document));
  }
}

}  // namespace
}  // namespace km
