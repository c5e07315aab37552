// The rules of the network and remote-source terminal frames without widgets, against real
// peers where one is involved: the test OPC server in the object layer, datagrams sent by socat to
// the pushed-JSON receiver, mosquitto for the broker test and scan.
#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalKavexPassiveJSONUnit.h"
#include "comm/CommunicationTerminalModbusUnit.h"
#include "comm/CommunicationTerminalXMVInternalUnit.h"
#include "comm/CommunicationTerminalXMVMQTTUnit.h"
#include "dialogs/CommunicationTerminalCOMSettingsModelUnit.h"
#include "dialogs/CommunicationTerminalRemoteSettingsModelUnit.h"
#include "dialogs/DeviceSearchRunUnit.h"
#include "dialogs/KavexPassiveJSONWiFiConfigurationModelUnit.h"
#include "platform/ObjectLayer.h"

#include "TerminalFramesTestSupport.h"
#include "tests/comm/MQTTTestSupport.h"
#include "tests/model/TimeZoneScope.h"
#include "tests/support/FakeOPCServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace km {
namespace {

using test::TFixedTerminalValuesInUse;
using test::TMainThreadScope;

// ---- taken values ----

TEST(RemoteTerminalMarks, ModbusTCPMarksAnIdentifierOnlyUnderItsOwnHostAndPort) {
  // Two devices behind one gateway with unit ids 1 and 2, and one on another port with 1.
  TFixedTerminalValuesInUse helper;
  helper.ModbusTCP = {{"10.0.0.5:502", {1}}, {"10.0.0.5:503", {1}}, {"10.0.0.5:502", {2}}};
  TCommunicationTerminalModbusTCP first, second;
  for (auto* terminal : {&first, &second}) {
    terminal->SetHost("10.0.0.5");
    terminal->SetPort(502);
  }
  first.SetUnitID(1);
  second.SetUnitID(2);
  struct TCase {
    const TCommunicationTerminal* Edited;  // null: a new device
    std::string Host, Port, Identifier;
    bool Taken;
  } cases[] = {
      {&second, "10.0.0.5", "502", "1", true},
      {&first, "10.0.0.5", "502", "1", false},  // its own id
      {&first, "10.0.0.5", "502", "2", true},
      {&second, "10.0.0.5", "504", "1", false},  // another port of the same host
      {&second, "10.0.0.6", "502", "1", false},
      {nullptr, "10.0.0.5", "503", "1", true},
      {nullptr, "10.0.0.5", "502", "x", false},  // not a number: not taken
  };
  for (const TCase& c : cases) {
    const auto restricted = ModbusTCPRestrictions(&helper, c.Edited);
    EXPECT_EQ(ModbusTCPIdentifierTaken(restricted, c.Host, c.Port, c.Identifier), c.Taken)
        << c.Host << ":" << c.Port << " id " << c.Identifier;
  }
}

TEST(RemoteTerminalMarks, AnEditedDeviceKeepsOnlyOneOccurrenceOfItsValueOutOfTheList) {
  TRestrictedValues<TGUID, int32_t> values;
  const TGUID source = StringToGUID("{11111111-2222-3333-4444-555555555555}");
  // The same source is assigned twice, so 5 is held two times and 7 once. A set of distinct values
  // would lose the second 5, and one removal would then free a number still in use.
  values.Assign({{source, {5}}, {source, {5, 7}}});
  values.RemoveOne(source, 5);
  EXPECT_TRUE(values.Contains(source, 5)) << "another client still uses 5";
  values.RemoveOne(source, 5);
  EXPECT_FALSE(values.Contains(source, 5));
  EXPECT_TRUE(values.Contains(source, 7));
  // A source that was not assigned has no values, even though 7 is still held under the other one.
  EXPECT_FALSE(values.Contains(TGUID(), 7));
}

TEST(RemoteTerminalMarks, TechNumbersOfOtherDevicesAreMarkedPerConnection) {
  TFixedTerminalValuesInUse helper;
  helper.XMVMQTT = {{"broker:1883:user:pw", {"12345678"}}};
  helper.PassiveJSON = {"12345678", "87654321"};
  // No port is set on this terminal. Leaving out its own number below works only if its default
  // port gives the same 1883 key as the entry in the helper.
  TCommunicationTerminalXMVMQTT mqtt;
  mqtt.SetHost("broker");
  mqtt.SetUsername("user");
  mqtt.SetPassword("pw");
  mqtt.SetTechNumber("12345678");
  EXPECT_TRUE(MQTTRestrictions(&helper).Contains(MQTTConnectionKey("broker", "1883", "user", "pw"), "12345678"));
  EXPECT_FALSE(MQTTRestrictions(&helper).Contains(MQTTConnectionKey("broker", "1883", "user", "other"), "12345678"))
      << "another password is another connection";
  EXPECT_FALSE(
      MQTTRestrictions(&helper, &mqtt).Contains(MQTTConnectionKey("broker", "1883", "user", "pw"), "12345678"));

  TCommunicationTerminalKavexPassiveJSONWiFi pushed;
  pushed.SetTechNumber("87654321");
  // The edited device's own 87654321 is left out, and the number of the other device stays.
  // Without a helper the list is simply empty, as the next line checks.
  EXPECT_EQ(PassiveJSONRestrictedTechNumbers(&helper, &pushed), std::vector<std::string>{"12345678"});
  EXPECT_EQ(PassiveJSONRestrictedTechNumbers(nullptr), std::vector<std::string>{});

  struct TCase {
    std::string Number;
    bool Taken;
    TValueMark Mark;
  } cases[] = {{"1234567", false, {MarkRed, false}},
               {"12345678", false, {MarkBlack, false}},
               {"12345678", true, {MarkDarkGoldenrod, true}}};
  // The length is judged as well as the use: seven digits give red, eight free digits black, eight
  // taken digits dark goldenrod. Only the taken number also sets the mark's second member.
  for (const TCase& c : cases) EXPECT_EQ(TechNumberMark(c.Number, c.Taken), c.Mark) << c.Number;
}

// ---- OPC ----

class OPCFrameRules : public ::testing::Test {
 protected:
  void SetUp() override { TLanguageManager::GetInstance().SetRussianLanguage(); }
  // The language is shared by the whole process, and a test of this fixture switches it to
  // English. Setting it back keeps the Russian texts that later tests compare with.
  void TearDown() override { TLanguageManager::GetInstance().SetRussianLanguage(); }
  // As a fixture member the fake server is built before SetUp and destroyed after TearDown, so
  // each test gets a fresh one and its state and call list start anew.
  test::TFakeOPCServer FServer;
};

TEST_F(OPCFrameRules, ThisComputerListsExactlyTheRegisteredServerClasses) {
  std::vector<std::vector<std::string>> expected;
  // The expected rows come from the object layer itself, in its order and with the columns
  // description, ProgID, class ID. The comparison therefore holds whatever else is registered on
  // the machine.
  for (const TServerClass& server : ServerClasses())
    expected.push_back({server.Description, server.ProgID, server.ClassID});
  // Two empty lists would compare equal and prove nothing, so at least one class has to be there
  // first.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(OPCServerRows(""), expected);
  // The machine's own name has to be treated like the empty host, as local, and not answered with
  // the error for a remote one.
  EXPECT_EQ(OPCServerRows(ComputerName()), expected);
  const auto fake = std::find_if(expected.begin(), expected.end(),
                                 [](const auto& aRow) { return aRow[2] == test::TFakeOPCServer::ClassID; });
  // This must stop the test on failure, because the next line dereferences the iterator.
  ASSERT_NE(fake, expected.end());
  EXPECT_EQ((*fake)[1], "KavexMerovia.FakeOPCServer.1");
  EXPECT_EQ(OPCServerHeaders(), (std::vector<std::string>{"Название", "ProgID", "CLSID"}));
}

TEST_F(OPCFrameRules, AnotherHostGetsOurOwnAnswerInTheListAndTheStatus) {
  // Both entry points go through the same check, so the server list and the status have to refuse
  // a foreign host with the same text.
  for (const auto& check : std::vector<std::function<void()>>{
           [] { OPCServerRows("scada-2"); },
           [] { ReadOPCServerStatus("scada-2", test::TFakeOPCServer::ClassID, false, "", ""); }}) {
    try {
      check();
      // This is reached only when the call returned normally. An exception of another type is not
      // caught below and fails the test as well.
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), LoadResString(SRemoteOPCServersUnavailable));
    }
  }
  TLanguageManager::GetInstance().SetEnglishLanguage();
  EXPECT_NE(LoadResString(SRemoteOPCServersUnavailable).find("not available on Linux"), std::string::npos);
}

TEST_F(OPCFrameRules, TheStatusOfTheServerComesThroughATerminalOfItsOwnThatLogsOn) {
  // The start time is shown in local time, so a fixed zone keeps the expected 12:00:00 independent
  // of the machine's settings.
  test::TZoneScope zone("UTC0");
  // A file time counts 100 ns steps from 1601. The sum below takes 1773144000000 ms since 1970,
  // adds the 11644473600000 ms between 1601 and 1970, and multiplies by 10000 steps per
  // millisecond.
  TOPCServerStatus status;
  // 10.03.2026 12:00:00 UTC as a file time.
  status.ftStartTime = (1773144000000LL + 11644473600000LL) * 10000;
  status.dwServerState = OPC_STATUS_RUNNING;
  status.dwGroupCount = 3;
  status.wMajorVersion = 2;
  status.wMinorVersion = 5;
  status.wBuildNumber = 17;
  status.szVendorInfo = "Test vendor";
  FServer.State().Status = status;
  const auto lines =
      OPCServerStatusLines(ReadOPCServerStatus("", test::TFakeOPCServer::ClassID, true, "operator", "secret"));
  EXPECT_EQ(lines, (std::vector<std::string>{"Время запуска: 10.03.2026 12:00:00", "Статус сервера: RUNNING",
                                             "Количество групп: 3", "Версия: 2.5.17", "Разработчик: Test vendor"}));
  // The call list shows that the lines above came from a GetStatus call on the server object.
  auto calls = FServer.State().Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "GetStatus"), calls.end());

  // A refused logon, an unknown class and a text that is no GUID raise; nothing is shown.
  EXPECT_THROW(ReadOPCServerStatus("", test::TFakeOPCServer::ClassID, true, "operator", "wrong"), EOleSysError);
  // The two failures differ in type. A well-formed but unregistered class ID fails in the object
  // layer with EOleSysError, while text that cannot be parsed as a GUID fails with
  // std::invalid_argument.
  EXPECT_THROW(ReadOPCServerStatus("", "{00000000-0000-0000-0000-0000000000AA}", false, "", ""), EOleSysError);
  EXPECT_THROW(ReadOPCServerStatus("", "not a guid", false, "", ""), std::invalid_argument);
}

TEST_F(OPCFrameRules, StatusLinesAppearOnlyUnderTheirConditions) {
  // Three lines are there in each case: groups, version and vendor. States 1, 4 and 6 add a state
  // line while 0 and 7 do not, and a nonzero start time adds one more, so state 4 with start time
  // 1 gives five.
  struct TCase {
    uint32_t State;
    int64_t StartTime;
    size_t Lines;
    bool StateLine;
  } cases[] = {{0, 0, 3, false}, {7, 0, 3, false}, {1, 0, 4, true}, {6, 0, 4, true}, {4, 1, 5, true}};
  for (const TCase& c : cases) {
    TOPCServerStatus status;
    status.dwServerState = c.State;
    status.ftStartTime = c.StartTime;
    const auto lines = OPCServerStatusLines(status);
    EXPECT_EQ(lines.size(), c.Lines) << c.State;
    // The count alone cannot tell which optional line was added, so the state line is also looked
    // for by its prefix.
    const bool stateLine =
        std::any_of(lines.begin(), lines.end(), [](const std::string& aLine) { return aLine.starts_with("Статус"); });
    EXPECT_EQ(stateLine, c.StateLine) << c.State;
  }
  TOPCServerStatus failed;
  failed.dwServerState = 6;
  // The start time line would come first. It is left out here because the start time was not set,
  // which puts the state line at index 0.
  EXPECT_EQ(OPCServerStatusLines(failed)[0], "Статус сервера: COMM_FAULT");
}

// ---- what other instances send ----

TEST(RemoteDevicesList, OnlyCheckedNamesAndNumbersReachThePicker) {
  TLanguageManager::GetInstance().SetRussianLanguage();
  // A control character as JSON escapes it.
  const std::string bell = "\\u0007";
  // In the first window only the first device passes. The others fail on a missing number, seven
  // digits, a letter among eight characters, a control character, a name one over the limit, and a
  // name that is a number. The bad characters and lengths are spliced in between raw string
  // pieces.
  const std::string list = R"([
    {"caption":"Котельная","devices":[
      {"name":"ДОЛМ-3","techNumber":"12345678","communicationTerminal":"USB"},
      {"name":"Без номера"},
      {"name":"Семь цифр","techNumber":"1234567"},
      {"name":"Буквы","techNumber":"1234567A"},
      {"name":"Звонок)" + bell +
                           R"(","techNumber":"22222222"},
      {"name":")" + std::string(MaxRemoteNameLength + 1, 'x') +
                           R"(","techNumber":"33333333"},
      {"name":42,"techNumber":"44444444"}]},
    {"devices":[{"name":"РАЛК-9","techNumber":"87654321","inactive":true}]},
    {"caption":"Пустое окно"}
  ])";
  const TRemoteDevicesList parsed = ParseRemoteDevicesList(list);
  // Devices refused for their name or number are skipped without making the list incomplete. Only
  // broken structure does that, as the cases further down show.
  EXPECT_TRUE(parsed.Complete);
  ASSERT_EQ(parsed.Windows.size(), 3u);
  EXPECT_EQ(parsed.Windows[0], (TRemoteDevicesWindow{"Котельная", {{"ДОЛМ-3", "12345678"}}}));
  // A window without a caption is kept under the replacement text, which is why the language is
  // set at the start. The extra inactive field has no effect on the entry.
  EXPECT_EQ(parsed.Windows[1], (TRemoteDevicesWindow{"Неизвестное окно", {{"РАЛК-9", "87654321"}}}));
  // A window without a devices array stays in the list with no devices.
  EXPECT_EQ(parsed.Windows[2], (TRemoteDevicesWindow{"Пустое окно", {}}));

  // Elements of the wrong type end the reading, but what was read before them is kept. In the
  // third case A survives and B, after the number 5, is lost. Text that is not JSON at all, or not
  // an array, gives no windows.
  struct TCase {
    std::string Text;
    size_t Windows;
    bool Complete;
  } cases[] = {
      {"{}", 0, false},
      {"not json", 0, false},
      {R"([{"caption":"A"}, 5, {"caption":"B"}])", 1, false},  // stops at the number
      {R"([{"caption":"A","devices":[{"name":"x","techNumber":"12345678"},7]}])", 1, false},
      {R"([{"caption":"Line)" + std::string("\n") + R"(break"}])", 0, false},  // unescaped: no JSON
  };
  for (const TCase& c : cases) {
    const auto result = ParseRemoteDevicesList(c.Text);
    EXPECT_EQ(result.Windows.size(), c.Windows) << c.Text;
    EXPECT_EQ(result.Complete, c.Complete) << c.Text;
  }
  // Inside the raw string the backslash and n reach the parser as a JSON escape, so the document
  // is valid. The decoded caption then holds a control character and is replaced, while the window
  // itself is kept.
  EXPECT_EQ(ParseRemoteDevicesList(R"([{"caption":"Line\nbreak"}])").Windows.at(0).Caption, "Неизвестное окно");
}

TEST(MQTTDeviceRows, ADocumentIsOfferedOnlyWithANameANumberAndAnIntegerTime) {
  test::TZoneScope zone("UTC0");
  const std::vector<std::string> documents = {
      R"({"name":"ДОЛМ-3","techNumber":"12345678","timestamp":1773144000499})",
      R"({"name":"Без времени","techNumber":"12345679"})",
      R"({"name":"Дробное время","techNumber":"12345670","timestamp":1.5})",
      R"({"name":"Семь","techNumber":"1234567","timestamp":1773144000000})",
      R"({"techNumber":"11111111","timestamp":1773144000000})",
      R"([1,2])",
      R"({"name":"РАЛК-9","techNumber":"87654321","timestamp":1773144000500})",
  };
  // The documents ending in 499 and 500 ms both show 12:00:00, so milliseconds are cut off and not
  // rounded. A missing or fractional time, a seven-digit number, a missing name and an array each
  // drop just that one document.
  EXPECT_EQ(MQTTDeviceRows(documents),
            (std::vector<std::vector<std::string>>{{"ДОЛМ-3", "12345678", "10.03.2026 12:00:00"},
                                                   {"РАЛК-9", "87654321", "10.03.2026 12:00:00"}}));
  EXPECT_EQ(MQTTTopicFilterText("12345678"), "KAVEX/12345678/full");
}

// ---- pushed JSON ----

void SendDatagram(uint16_t aPort, const std::string& aJSON) {
  // The JSON is put between single quotes for the shell, so it must not contain one itself. The
  // '%s' format makes printf pass backslashes and percent signs through unchanged and adds no
  // newline.
  const std::string command =
      "printf '%s' '" + aJSON + "' | socat -u - UDP4-DATAGRAM:127.0.0.1:" + std::to_string(aPort) + " 2>/dev/null";
  // Success means only that the datagram was sent; callers still have to pump until the receiver
  // has handled it. A failed ASSERT here leaves this helper only, not the calling test.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class PassiveJSONSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v socat >/dev/null 2>&1") != 0) GTEST_SKIP() << "socat is not installed";
    TLanguageManager::GetInstance().SetRussianLanguage();
    // The store is shared by the whole process, so it is cleared before and after each test; a
    // leftover number would change the counts and rows.
    KavexPassiveJSONStore().Clear();
    // Port 0 lets the system choose a free port, which avoids clashes with other processes. The
    // real number is known only once the receiver is open, through BoundPort.
    FServer.SetDefaultPort(0);
  }
  void TearDown() override { KavexPassiveJSONStore().Clear(); }

  // Members are destroyed in reverse order, so the search run and the receiver go first, while the
  // main thread scope they work with still exists.
  TMainThreadScope FMain;
  TKavexPassiveJSONUDPServer FServer;
  TDeviceSearchRun FRun;
};

TEST_F(PassiveJSONSearch, AClosedReceiverOpensBehindAWindowThatCountsTheSendersUntilCancel) {
  FMain.Dialogs->Picks = {0};
  // The calls are collected in a list, not in a single variable, so a callback that ran twice
  // would fail the final comparison.
  std::vector<std::pair<std::string, std::string>> picked;
  FindPassiveJSONDevices(FRun, &FServer, [&](const std::string& aIP, const std::string& aTechNumber) {
    picked.emplace_back(aIP, aTechNumber);
  });
  // The receiver opens only after the call has returned, so the test has to pump until it is
  // active before it can ask for the port to send to.
  ASSERT_TRUE(FMain.PumpUntil([&] { return FServer.Active(); }, "receiver open"));
  EXPECT_EQ(FMain.Dialogs->ProgressCaption, "Поиск приборов");
  SendDatagram(FServer.BoundPort(), R"({"techNumber":"12345678","deviceName":"DOLM-3 M 4-1","timestamp":1})");
  ASSERT_TRUE(FMain.PumpUntil(
      [&] {
        // The window is held weakly and may not exist at a given moment, so the pointer is checked
        // before the label is read.
        auto progress = FMain.Dialogs->Progress.lock();
        return progress && progress->Label() == "Найдено 1 приборов (нажмите \"Отмена\" для прекращения)...";
      },
      "the count of one sender"));
  // Cancelling ends the counting but does not discard the result: the senders found so far go on
  // to the picker.
  FMain.Dialogs->Progress.lock()->Cancel();
  ASSERT_TRUE(FMain.PumpUntil([&] { return !FMain.Dialogs->Pickers.empty(); }, "the picker"));
  EXPECT_FALSE(FServer.Active()) << "let go after the search";
  const auto& picker = FMain.Dialogs->Pickers[0];
  EXPECT_EQ(picker.Caption, "Обнаруженные приборы");
  EXPECT_EQ(picker.Headers, (std::vector<std::string>{"Прибор", "Тех. номер", "Был на связи", "IP-адрес"}));
  ASSERT_EQ(picker.Rows.size(), 1u);
  EXPECT_EQ(picker.Rows[0][0], "DOLM-3 M 4-1");
  EXPECT_EQ(picker.Rows[0][1], "12345678");
  // Only the shape of the time is checked, 19 characters; its value is left open.
  EXPECT_EQ(picker.Rows[0][2].size(), std::string("dd.mm.yyyy hh:nn:ss").size());
  EXPECT_EQ(picker.Rows[0][3], "127.0.0.1");
  // The callback gets the address first and then the number, the reverse of their order in the
  // columns.
  EXPECT_EQ(picked, (std::vector<std::pair<std::string, std::string>>{{"127.0.0.1", "12345678"}}));
}

TEST_F(PassiveJSONSearch, AnOpenReceiverOffersWhatItHoldsAtOnce) {
  FServer.Activate();
  SendDatagram(FServer.BoundPort(), R"({"techNumber":"87654321","deviceName":"RALK-9"})");
  // The search below offers only what the store already holds, so the datagram has to be stored
  // before it starts.
  ASSERT_TRUE(FMain.PumpUntil([] { return KavexPassiveJSONStore().TechNumberCount() == 1; }, "datagram stored"));
  // A number whose records were all taken stays listed with an empty record.
  KavexPassiveJSONStore().Take("87654321", false);
  // The receiver is already open, so nothing has to be waited for. The picker is expected right
  // after this call, with no pumping in between.
  FindPassiveJSONDevices(FRun, &FServer, {});
  ASSERT_EQ(FMain.Dialogs->Pickers.size(), 1u) << "no thread, no window";
  EXPECT_TRUE(FMain.Dialogs->ProgressCaption.empty());
  test::TZoneScope zone("UTC0");
  // The number survives as the key, while name and address are empty and the zero time shows as
  // the start of 1970, in UTC because of the zone set above.
  EXPECT_EQ(PassiveJSONDeviceRows(KavexPassiveJSONSnapshot()),
            (std::vector<std::vector<std::string>>{{"", "87654321", "01.01.1970 00:00:00", ""}}));
  // This matches the Activate at the start: the test opened the receiver itself, and the search
  // does not close one that it found open.
  FServer.Release();
}

// ---- MQTT ----

class MQTTFrameRules : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::MosquittoPresent()) GTEST_SKIP() << "mosquitto is not installed (scripts/deps.txt lists it)";
    TLanguageManager::GetInstance().SetRussianLanguage();
  }

  // Runs the connection test until it connects or its log shows the failure; the lines seen.
  std::vector<std::string> RunConnectionTest(const TMQTTCredentials& aBroker, const std::string& aCAFile,
                                             bool& aConnected) {
    // The callback writes to this list by reference, so it is declared outside the block and
    // outlives the connection test.
    std::vector<std::string> lines;
    {
      TMQTTConnectionTest test(
          aBroker, [&](const std::string& aLine) { lines.push_back(aLine); }, aCAFile);
      test.Start();
      // EXPECT is used because an ASSERT cannot return from a function that has a result. After a
      // timeout the state is still read and the lines are returned.
      EXPECT_TRUE(FMain.PumpUntil([&] { return test.Connected() || test.Failed(); }, "the test's end"));
      aConnected = test.Connected() && !test.Failed();
    }
    // Nothing arrives after the test is freed.
    const size_t seen = lines.size();
    // Calls still queued for the main thread run here, after the test object is gone. A line
    // delivered late would make the count differ from the one taken just before.
    FMain.Dispatcher->ProcessPending();
    EXPECT_EQ(lines.size(), seen);
    return lines;
  }

  TMainThreadScope FMain;
};

TEST_F(MQTTFrameRules, TheConnectionTestSucceedsAndFailsAsTheBrokerAnswersWithoutShowingThePassword) {
  test::TMQTTTestFolder folder;
  // The TLS broker takes a pointer to these certificates, so they are declared before it and
  // destroyed after it. The same holds for the folder they are written to.
  test::TTestCertificates certificates(folder.Path());
  test::TMosquittoBroker plain({"operator", "s3cr3t-pw", nullptr});
  test::TMosquittoBroker tls({"", "", &certificates});
  // The last two cases use the same TLS broker and differ only in the CA file. The test's own CA
  // is unknown to the system, so without the file the connection has to fail.
  struct TCase {
    std::string Name;
    TMQTTCredentials Broker;
    std::string CAFile;
    bool Connected;
  } cases[] = {
      {"right password", {"127.0.0.1", plain.Port(), false, "operator", "s3cr3t-pw"}, "", true},
      {"wrong password", {"127.0.0.1", plain.Port(), false, "operator", "wr0ng-pw"}, "", false},
      {"TLS with the test's CA", {"localhost", tls.Port(), true, "", ""}, certificates.CAFile, true},
      {"TLS with the system's CAs", {"localhost", tls.Port(), true, "", ""}, "", false},
  };
  for (const TCase& c : cases) {
    bool connected = false;
    const auto lines = RunConnectionTest(c.Broker, c.CAFile, connected);
    EXPECT_EQ(connected, c.Connected) << c.Name;
    // A failure has to be explained in the log too, so an empty log is wrong in each case.
    EXPECT_FALSE(lines.empty()) << c.Name;
    for (const std::string& line : lines) {
      EXPECT_TRUE(line.starts_with("[")) << line;
      // Both passwords end in -pw and no user or host name contains it, so this one search covers
      // the right and the wrong password.
      EXPECT_EQ(line.find("-pw"), std::string::npos) << c.Name << ": " << line;
    }
  }
}

TEST_F(MQTTFrameRules, TheScanOffersTheRetainedDocumentsOfEightDigitTopicsOnly) {
  test::TZoneScope zone("UTC0");
  test::TMosquittoBroker broker;
  // Only the first two may be offered. The third has a seven-digit topic and number, and the last
  // has a valid topic but a document without a time.
  const std::pair<std::string, std::string> published[] = {
      {"KAVEX/12345678/full", R"({"name":"DOLM-3","techNumber":"12345678","timestamp":1773144000000})"},
      {"KAVEX/87654321/full", R"({"name":"RALK-9","techNumber":"87654321","timestamp":1773144001000})"},
      {"KAVEX/1234567/full", R"({"name":"Seven","techNumber":"1234567","timestamp":1773144002000})"},
      {"KAVEX/11111111/full", R"({"name":"No time","techNumber":"11111111"})"},
  };
  // The messages are published before anyone subscribes, so they need -r to be retained and handed
  // to the later scan. With -q 1 the publisher waits for the broker's acknowledgement before it
  // exits.
  for (const auto& [topic, payload] : published)
    test::RunOrThrow("mosquitto_pub -h 127.0.0.1 -p " + std::to_string(broker.Port()) + " -r -q 1 -t " + topic +
                     " -m '" + payload + "'");
  // The second row is chosen, not the first, so the number picked at the end shows that the index
  // is respected.
  FMain.Dialogs->Picks = {1};
  std::string picked;
  TDeviceSearchRun run;
  FindMQTTDevices(run, {"127.0.0.1", broker.Port(), false, "", ""},
                  [&](const std::string& aTechNumber) { picked = aTechNumber; });
  // The caption is checked before any pumping, so the progress window has to be opened within the
  // call itself.
  EXPECT_EQ(FMain.Dialogs->ProgressCaption, "Приборы на MQTT-брокере");
  ASSERT_TRUE(FMain.PumpUntil([&] { return !FMain.Dialogs->Pickers.empty(); }, "the picker"));
  const auto& picker = FMain.Dialogs->Pickers[0];
  EXPECT_EQ(picker.Caption, "Обнаруженные приборы");
  EXPECT_EQ(picker.Headers, (std::vector<std::string>{"Прибор", "Технологический номер", "Время данных"}));
  auto rows = picker.Rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"DOLM-3", "12345678", "10.03.2026 12:00:00"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"RALK-9", "87654321", "10.03.2026 12:00:01"}));
  EXPECT_EQ(picked, "87654321");
}

// ---- Wi-Fi ----

TEST(WiFiConfigurationRules, OnlyTheStrictDottedFormIsAnAddress) {
  struct TCase {
    std::string Text;
    std::optional<uint32_t> Address;
  } cases[] = {
      {"192.168.0.10", 0xC0A8000Au},     {"0.0.0.0", 0u},
      {"255.255.255.255", 0xFFFFFFFFu},  {"192.168.0", std::nullopt},
      {"192.168.000.010", std::nullopt}, {"192.168.0.256", std::nullopt},
      {"192.168.0.1.", std::nullopt},    {"", std::nullopt},
      {"1.2.3.4.5", std::nullopt},       {"01.2.3.4", std::nullopt},
      {"1..3.4", std::nullopt},          {"1234.1.1.1", std::nullopt},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ParseDottedIPv4(c.Text), c.Address) << c.Text;
    // Since leading zeros are refused, each accepted text has exactly one spelling, and formatting
    // the address must give it back unchanged.
    if (c.Address) {
      EXPECT_EQ(DottedIPv4(*c.Address), c.Text);
    }
  }
}

TEST(WiFiConfigurationRules, PeriodsKeepAMinuteAndAWholeMultiple) {
  // The send period is rounded to a multiple of the record period, at least one. 150/60 is 2.5 and
  // goes to 2, so 120; 210/60 is 3.5 and goes to 4, so 240; 60/120 goes to 0 and is raised to 1,
  // so 120. For 50000 and 80000 the factor 2 would give 100000 s, more than the 86400 s of a day,
  // so it stays at 1.
  struct TCase {
    int Record, Send, Expected;
  } cases[] = {
      {60, 149, 120}, {60, 151, 180}, {60, 40, 60},   {60, 150, 120},         // halves to even
      {60, 210, 240}, {60, 600, 600}, {120, 60, 120}, {50000, 80000, 50000},  // within one day
  };
  for (const TCase& c : cases) EXPECT_EQ(WiFiSendPeriodRule(c.Record, c.Send), c.Expected) << c.Record << " " << c.Send;
  // Anything below a minute is raised to 60 s, while 61 is kept: the record period itself is not
  // rounded to whole minutes.
  EXPECT_EQ(WiFiRecordPeriodRule(30), 60);
  EXPECT_EQ(WiFiRecordPeriodRule(61), 61);
}

TEST(WiFiConfigurationRules, TheRecordComesBackWithTheFixedPortAndZeroEndedTexts) {
  TKavexPassiveJSONWiFiConfiguration configuration;
  SetKavexPassiveJSONWiFiText(configuration.AccessPoint, "Boiler-house");
  configuration.ServerAddress = 0xC0A8000A;
  // This differs from the port that is written later, so the test can tell showing the stored port
  // from replacing it.
  configuration.ServerPort = 1234;
  configuration.RecordPeriod = 60;
  configuration.SendPeriodFactor = 10;
  configuration.Active = true;
  TWiFiConfigurationValues values = WiFiConfigurationValues(configuration);
  EXPECT_EQ(values.AccessPoint, "Boiler-house");
  EXPECT_EQ(values.Server, "192.168.0.10");
  EXPECT_EQ(values.Port, 1234) << "shown as the record holds it";
  EXPECT_EQ(values.RecordSeconds, 60);
  // The record holds a factor, not seconds: 60 s times 10 gives the 600 s shown, and writing
  // divides it back to 10.
  EXPECT_EQ(values.SendSeconds, 600);

  // 31 characters fill indexes 0 to 30 and leave index 31 for the ending zero, the longest text
  // checked here.
  values.AccessPoint = std::string(31, 'A');
  values.Password.clear();
  TKavexPassiveJSONWiFiConfiguration written = configuration;
  ApplyWiFiConfigurationValues(values, written);
  EXPECT_EQ(written.ServerPort, 16445);
  EXPECT_EQ(written.RecordPeriod, 60);
  EXPECT_EQ(written.SendPeriodFactor, 10);
  EXPECT_EQ(written.AccessPoint[30], 'A');
  EXPECT_EQ(written.AccessPoint[31], 0);
  EXPECT_EQ(written.Password, (std::array<uint8_t, 32>{}));

  values.Server = "192.168.0";
  // This starts again from the original record, so the checks after the error can tell which
  // fields were already written.
  TKavexPassiveJSONWiFiConfiguration refused = configuration;
  try {
    ApplyWiFiConfigurationValues(values, refused);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Введённое значение не является IP-адресом!");
  }
  // After the error the record is partly changed, with the new texts and the old address. A caller
  // that must keep its values intact has to apply them to a copy.
  EXPECT_EQ(refused.ServerAddress, 0xC0A8000Au);
  EXPECT_EQ(refused.AccessPoint, written.AccessPoint) << "the texts are written before the address is read";
}

}  // namespace
}  // namespace km
