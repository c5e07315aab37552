// The SMS notification kind: its text lines in both forms for every notification type, the
// numbers of its lists, its settings, and its delivery through the task runner and the GSM
// client to a scripted modem.
#include "base/IniFilesClassHelperUnit.h"
#include "base/SQLiteConnectionUnit.h"
#include "model/JournalUnit.h"
#include "notify/GSMClientUnit.h"
#include "notify/NotificationTaskRunnerUnit.h"
#include "notify/SMSNotificationUnit.h"

#include "ModemSimulatorSupport.h"
#include "NotifyTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ExchangeScopes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace km {
namespace {

using namespace std::chrono_literals;
using TEventType = TNotification::TEventType;
using TNotificationType = TNotification::TNotificationType;
using TLines = std::vector<std::string>;
using TEncoding = TGSMClient::TPDUDataEncoding;

// Ties one client with one number, one task runner and one rule together through the global
// pointers. Tests set values on the device and then either ask the rule for its lines directly, or
// let Notify() pass them through the runner to the client and look at the modem and the journal.
class SMSNotifications : public test::TRuleDeviceFixture {
 protected:
  SMSNotifications() {
    Journal = std::make_unique<TJournal>();
    Journal->InitializeJournal();
    auto list = std::make_unique<TSMSRecipients>();
    list->SetName("Дежурные");
    list->Numbers() = {"+79161234567"};
    // The GUID is read before the list moves into the client, as the local pointer is null
    // afterwards. The rule refers to the list by this GUID, not by pointer.
    List = list->GUID();
    Client->SMSRecipientsLists.push_back(std::move(list));
    Client->COMSpeed = 115200;
    Client->PDUDataEncoding = TEncoding::pdeUCS2;
    SetGlobalGSMClient(Client);
    SetGlobalNotificationTaskRunner(Runner);
    Rule = std::make_shared<TSMSNotification>(Device.get());
    Rule->NotificationRecipientsLists() = {List};
    // No cooldown, so that two notices of this rule in quick succession both go out, as the modem
    // test needs.
    Rule->SetCooldown(0);
    Device->AddNotification(Rule);
  }
  ~SMSNotifications() override {
    // The runner stops first: a task still at work would otherwise meet a cleared client or a
    // destroyed journal.
    Runner->Stop();
    SetGlobalNotificationTaskRunner(nullptr);
    SetGlobalGSMClient(nullptr);
    Journal.reset();
  }

  // "severity text" of the journal's rows so far (the journal is closed, which writes them).
  std::vector<std::string> JournalRows() {
    // Queued sends add their rows from the runner, so they must finish before the journal is
    // closed for reading; a late row would be missed.
    Runner->WaitIdle(60s);
    return test::JournalRowsSoFar(" ");
  }
  // The expected first line of a message, taken from the fixture's clock and turned into local
  // time, so it does not depend on the time zone of the machine.
  std::string TimeLine() const { return FormatDateTime("hh:nn:ss", UnixMsToLocalDateTime(Clock->NowUnixMs())); }
  // Positions count from zero and are not checked: Parameter(1, 1) is the second parameter of the
  // second channel, shown as T4 in the messages. The device keeps ownership.
  TParameter* Parameter(int aChannel, int aIndex) const {
    return Device->Channels()[aChannel]->Parameters()[aIndex].get();
  }

  // Members are destroyed in reverse order, so the configuration and lock folders declared first
  // outlive the client, the runner and the rule.
  test::TConfigurationScope Scope;
  test::TPrivateLockFolder Locks;
  std::shared_ptr<TGSMClient> Client = std::make_shared<TGSMClient>();
  std::shared_ptr<TNotificationTaskRunner> Runner = std::make_shared<TNotificationTaskRunner>();
  std::shared_ptr<TSMSNotification> Rule;
  TGUID List;
};

// A single-channel device named Склад with technical number 7: a parameter in error, a violated
// threshold on another parameter, and device-level error and warning.
TEST_F(SMSNotifications, DisturbanceAndReassuranceLinesOfASingleChannelDevice) {
  // The fixture's device has two channels, so this case builds its own. With a single channel its
  // name is left out: "Камера" appears in none of the expected lines.
  auto device = std::make_shared<test::TTestDevice>();
  device->SetName("Склад");
  device->SetTechNumber("7");
  TChannel* channel = device->AddChannel(std::make_unique<TChannel>(device.get()));
  channel->SetName("Камера");
  std::vector<TMeasuredDoubleParameter*> parameters;
  for (const char* symbol : {"T", "H"}) {
    // The channel owns the parameter; the vector keeps plain pointers that are valid as long as
    // the device lives.
    auto* parameter = static_cast<TMeasuredDoubleParameter*>(
        channel->AddParameter(std::make_unique<TMeasuredDoubleParameter>(channel)));
    parameter->SetSymbol(symbol);
    parameter->SetDecimal(1);
    parameters.push_back(parameter);
  }
  parameters[1]->SetUnits("%");
  auto limit = std::make_unique<TDoubleThreshold>(parameters[1]);
  limit->SetDirection(TNumericThreshold::TDirection::Up);
  limit->SetValue(80);
  limit->SetSignificance(TThreshold::TSignificance::Medium);
  TThreshold* threshold = parameters[1]->AddThreshold(std::move(limit));
  auto rule = std::make_shared<TSMSNotification>(device.get());
  // The device's own events are listed last here but come first in the messages, joined on one
  // line: the lines follow the structure of the device, not the order of the sources.
  rule->Sources() = {{parameters[0]->GUID(), TEventType::Error},
                     {threshold->GUID(), TEventType::Threshold},
                     {device->GUID(), TEventType::Error},
                     {device->GUID(), TEventType::Warning}};

  parameters[0]->SetValue(21.5);
  parameters[0]->SetErrorFlag(true);
  parameters[0]->SetErrorString("обрыв датчика");
  parameters[1]->SetValue(85);
  // Judged while the device is still free of errors. With the error flag set first, 85 would not
  // be held against the limit of 80 and the ASSERT below would end the test.
  threshold->Proceed();
  ASSERT_TRUE(threshold->Violated());
  device->SetErrorFlag(true);
  device->SetErrorString("нет связи");
  device->SetWarningString("слабый сигнал");
  const std::string sms = threshold->SMSDescription();
  // The upper direction gives ">", the parameter's one decimal gives "80,0" with a comma, and
  // medium significance gives two exclamation marks.
  EXPECT_EQ(sms, ">80,0!!");
  EXPECT_EQ(rule->DisturbanceMessage(true), (TLines{TimeLine(), "Склад {7}: нет связи; слабый сигнал",
                                                    "T: 21,5 (обрыв датчика)", "H, %: 85,0 (>80,0!!)"}));
  // The short form drops the technical number and puts fixed English words in place of the error
  // and warning texts. Names, values and the threshold stay as in the long form.
  EXPECT_EQ(rule->DisturbanceMessage(false),
            (TLines{TimeLine(), "Склад: error; warning", "T: 21,5 (error)", "H, %: 85,0 (>80,0!!)"}));

  // A device in error judges no thresholds: the error goes first, as in a poll.
  parameters[0]->SetErrorFlag(false);
  parameters[0]->SetErrorString("");
  device->SetErrorFlag(false);
  device->SetErrorString("");
  device->SetWarningString("");
  parameters[1]->SetValue(70);
  threshold->Proceed();
  ASSERT_FALSE(threshold->Violated());
  // A reassurance goes through the same sources and says of each that it is over. The threshold
  // keeps its description, but the value beside it is the new one, 70,0.
  EXPECT_EQ(rule->ReassuranceMessage(true), (TLines{TimeLine(), "Склад {7}: нет ошибок; нет предупреждений",
                                                    "T: 21,5 (нет ошибок)", "H, %: 70,0 (>80,0!! не нарушен)"}));
  EXPECT_EQ(rule->ReassuranceMessage(false),
            (TLines{TimeLine(), "Склад: no errors; no warnings", "T: 21,5 (no errors)", "H, %: 70,0 (>80,0!! ok)"}));
}

// Two channels: each channel with events has its name on a line of its own before its first
// parameter (a channel's own event joins that line after ";"); the UCS2 form lists both violated
// upper thresholds, the GSM 7-bit form the worst.
TEST_F(SMSNotifications, ChannelLinesAndTheWorstThresholdOfTwoChannels) {
  Rule->Sources() = {{Up->GUID(), TEventType::Threshold},
                     {High->GUID(), TEventType::Threshold},
                     {Parameter(1, 1)->GUID(), TEventType::Warning},
                     {Device->Channels()[1]->GUID(), TEventType::Error}};
  // 95 is above both limits of T0, 30 and 90, so both thresholds are violated at once.
  Measure(95);
  // This parameter is given no value in the test, hence the 0,0 beside its warning.
  Parameter(1, 1)->SetWarningString("дрейф");
  Device->Channels()[1]->SetErrorFlag(true);
  Device->Channels()[1]->SetErrorString("модуль не отвечает");
  EXPECT_EQ(Rule->DisturbanceMessage(true),
            (TLines{TimeLine(), "Котельная {00012345}", "Вход", "T0, °C: 95,0 (>30,0!; >90,0!!!)",
                    "Выход; модуль не отвечает", "T4, °C: 0,0 (дрейф)"}));
  EXPECT_EQ(Rule->DisturbanceMessage(false), (TLines{TimeLine(), "Котельная", "Вход", "T0, °C: 95,0 (>90,0!!!)",
                                                     "Выход; error", "T4, °C: 0,0 (warning)"}));

  // 20 is below both limits, and here the short form names both thresholds: picking the worst
  // applies to disturbances. The second channel's error is left standing, so its line carries the
  // bare name with no word of an error being over.
  Measure(20);
  Parameter(1, 1)->SetWarningString("");
  EXPECT_EQ(Rule->ReassuranceMessage(false),
            (TLines{TimeLine(), "Котельная", "Вход", "T0, °C: 20,0 (>30,0! ok; >90,0!!! ok)", "Выход",
                    "T4, °C: 0,0 (no warnings)"}));
}

TEST_F(SMSNotifications, TestLinesOfADeviceRule) {
  // A test message names the chosen events without looking at the state: nothing is measured or
  // set in error here. An event of the device or a channel follows its name after a colon, and
  // T1's error stands before T0's threshold, so the lines are not in parameter order.
  Rule->Sources() = {{Device->GUID(), TEventType::Error},
                     {Device->Channels()[0]->GUID(), TEventType::Warning},
                     {Parameter(0, 1)->GUID(), TEventType::Error},
                     {Up->GUID(), TEventType::Threshold},
                     {Parameter(1, 2)->GUID(), TEventType::Warning}};
  EXPECT_EQ(Rule->TestMessage(true), (TLines{TimeLine(), "Котельная {00012345}: ошибка", "Вход: предупреждение",
                                             "T1, °C: ошибка", "T0, °C: >30,0!", "Выход", "T5, °C: предупреждение"}));
  EXPECT_EQ(Rule->TestMessage(false), (TLines{TimeLine(), "Котельная: error", "Вход: warning", "T1, °C: error",
                                              "T0, °C: >30,0!", "Выход", "T5, °C: warning"}));
  // A threshold source alone still gives its channel a name line.
  Rule->Sources() = {{Up->GUID(), TEventType::Threshold}};
  EXPECT_EQ(Rule->TestMessage(true), (TLines{TimeLine(), "Котельная {00012345}", "Вход", "T0, °C: >30,0!"}));
}

TEST_F(SMSNotifications, TestLinesOfAGroupRule) {
  // A rule without a device is a group rule, whose sources are numbered pseudo-sources instead of
  // GUIDs of real objects. As the expected lines show, 1 means errors of devices, 6 warnings of
  // parameters and 9 parameter thresholds of the significance "!!!".
  TSMSNotification group(nullptr);
  group.Sources() = {{TNotification::PseudoSource(1), TEventType::Error},
                     {TNotification::PseudoSource(6), TEventType::Warning},
                     {TNotification::PseudoSource(9), TEventType::Threshold}};
  EXPECT_EQ(group.TestMessage(true),
            (TLines{TimeLine(), "приборы: ошибки", "параметры: предупреждения, пороги (значимость: !!!)"}));
  EXPECT_EQ(group.TestMessage(false), (TLines{TimeLine(), "devices:errors", "parameters:warnings,thresholds(!!!)"}));
  // Both are added at the end, yet the channels get their line between devices and parameters, and
  // "!" goes before "!!!". The text is ordered by level and significance, not by the order of the
  // sources.
  group.Sources().push_back({TNotification::PseudoSource(7), TEventType::Threshold});
  group.Sources().push_back({TNotification::PseudoSource(4), TEventType::Warning});
  EXPECT_EQ(group.TestMessage(false),
            (TLines{TimeLine(), "devices:errors", "channels:warnings", "parameters:warnings,thresholds(!/!!!)"}));
}

TEST_F(SMSNotifications, NumbersOfTheChosenListsAndWarningsOfMissingOnes) {
  auto second = std::make_unique<TSMSRecipients>();
  second->Numbers() = {"+123", "+79161234567"};
  const TGUID secondGUID = second->GUID();
  Client->SMSRecipientsLists.push_back(std::move(second));
  // The GUID in the middle belongs to no list. It is passed over with a warning and the lists
  // around it still count.
  Rule->NotificationRecipientsLists() = {List, TGUID::NewGUID(), secondGUID};
  // Numbers come in the order of the rule's lists and are not made unique, so one found in two
  // lists is there twice.
  EXPECT_EQ(Rule->GetRecipientNumbers(), (TLines{"+79161234567", "+123", "+79161234567"}));
  Rule->NotificationRecipientsLists().clear();
  EXPECT_FALSE(Rule->HasRecipients());
  const auto rows = JournalRows();
  // One row for each look-up: the first from GetRecipientNumbers() for the unknown GUID, the
  // second from HasRecipients() for the empty choice. Asking whether there are recipients
  // therefore writes to the journal too.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].starts_with("1 Один или несколько списков получателей оповещения")) << rows[0];
  EXPECT_TRUE(rows[1].starts_with("1 Список получателей оповещения")) << rows[1];
}

TEST_F(SMSNotifications, SettingsRoundTripAndAssign) {
  // The second GUID names no list of the client. Saving, loading and copying keep it all the same,
  // because the settings hold the choice and the look-up comes later.
  Rule->NotificationRecipientsLists() = {List, TGUID::NewGUID()};
  Rule->Sources() = {{Up->GUID(), TEventType::Threshold}};
  TMemIniFile ini;
  Rule->SaveNotification(ini, "Notification0");
  EXPECT_EQ(ini.ReadString("Notification0", "NotificationRecipientsList0", ""), GUIDToString(List));
  TSMSNotification loaded(Device.get());
  loaded.LoadNotification(ini, "Notification0");
  EXPECT_EQ(loaded.NotificationRecipientsLists(), Rule->NotificationRecipientsLists());
  TSMSNotification copy(Device.get());
  copy.Assign(*Rule);
  EXPECT_EQ(copy.NotificationRecipientsLists(), Rule->NotificationRecipientsLists());
}

// A disturbance goes out through the runner: the modem's PDU decodes back to the lines joined by
// LF; a number in two lists gets two messages; a refused number is journalled by name.
TEST_F(SMSNotifications, ADisturbanceIsSentToTheModemAndAFailureJournalled) {
  const std::string prompt = "\r\n> ";
  const std::string refused = "\r\n+CMS ERROR: 38\r\n";
  const std::string sent = "\r\n+CMGS: 3\r\n\r\nOK\r\n";
  // The replies to the body are used up in order: the two messages of the first notice are
  // accepted and the single one of the second is refused.
  test::TModemSimulator modem({{"AT+CMGS", {prompt}}, {"<body>", {sent, sent, refused}}});
  {
    // The runner's thread works with the same client, so the port is changed under the client's
    // monitor.
    std::lock_guard lock(Client->Monitor());
    Client->COMport = modem.Port();
  }
  Rule->NotificationRecipientsLists() = {List, List};
  Rule->Sources() = {{Up->GUID(), TEventType::Threshold}};
  Measure(35);
  const TLines lines = Rule->DisturbanceMessage(true);
  Rule->Notify(TNotificationType::Disturbance);
  // Notify() only queues the notice; without the wait the records would be read in the middle of
  // sending.
  ASSERT_TRUE(Runner->WaitIdle(60s));
  std::string expected;
  // The separator is empty while nothing has been added, so there is no LF before the first line
  // and none after the last.
  for (const std::string& line : lines) expected += (expected.empty() ? "" : "\n") + line;
  const auto records = modem.Records();
  // Each message takes four records with the body as the last, so two messages give eight, with
  // bodies at 3 and 7.
  ASSERT_EQ(records.size(), 8u);
  for (size_t body : {3u, 7u}) {
    ASSERT_EQ(records[body].Kind, "body");
    const std::u16string text = TGSMClient::UTF8ToUTF16(expected);
    EXPECT_EQ(records[body].Text, TGSMClient::MakeSinglePDU("+79161234567", text));
  }

  Rule->NotificationRecipientsLists() = {List};
  Rule->Notify(TNotificationType::Disturbance);
  std::vector<std::string> rows = JournalRows();
  // The journal also takes rows on other matters; the stem shared by the case forms of the Russian
  // word for a notice picks out those wanted here.
  std::erase_if(rows, [](const std::string& aRow) { return aRow.find("оповещени") == std::string::npos; });
  ASSERT_EQ(rows.size(), 3u) << testing::PrintToString(rows);
  EXPECT_EQ(rows[0], "0 Сработало СМС-оповещение \"" + Rule->Description() + "\" прибора \"Котельная\" {00012345}");
  // One row per notice, not per message: the first notice sent two messages but left a single row.
  // The second is journalled as triggered although its sending fails, and the error follows as a
  // row of its own.
  EXPECT_EQ(rows[1], rows[0]);
  EXPECT_EQ(rows[2], "2 Во время срабатывания оповещения \"" + Rule->Description() +
                         "\" прибора \"Котельная\" {00012345} произошла ошибка: \"Во время отправки СМС произошла одна "
                         "или несколько ошибок:\r\n+79161234567: Не удалось отправить СМС!\r\n\"!");
}

TEST_F(SMSNotifications, ATestNoticeRaisesItsErrorAndJournalsNothing) {
  {
    std::lock_guard lock(Client->Monitor());
    Client->COMport = "/dev/km-no-such-modem";
  }
  Rule->Sources() = {{Up->GUID(), TEventType::Threshold}};
  // The error comes out of Notify() itself, so whoever starts a test learns the outcome at once.
  // With a disturbance the same kind of failure ends up in the journal instead.
  EXPECT_THROW(Rule->Notify(TNotificationType::Test), EGSMException);
  EXPECT_TRUE(JournalRows().empty());
}

}  // namespace
}  // namespace km
