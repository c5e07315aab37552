// The GSM modem client against a scripted modem on a pseudo-terminal: the AT dialogue of PDU and
// text mode, confirmation and retries, silence and trickling replies, signal and registration
// queries, the port's link lock shared with polling, ending promptly when destroyed or stopped,
// and the settings file.
#include "base/IniFilesClassHelperUnit.h"
#include "comm/ExchangeUtilityUnit.h"
#include "notify/GSMClientUnit.h"
#include "platform/TemporaryFile.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/KillAtRename.h"
#include "tests/support/ExchangeScopes.h"

#include "ModemSimulatorSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

namespace km {
namespace {

using namespace std::chrono_literals;
using test::TModemRecord;
using test::TModemSimulator;
using TEncoding = TGSMClient::TPDUDataEncoding;
using TClock = std::chrono::steady_clock;

// What a modem answers to AT+CMGS when it is ready to take the message body.
const std::string Prompt = "\r\n> ";
// The confirmation of a sent message: the +CMGS line with the message's reference number, then the
// final OK.
const std::string Sent = "\r\n+CMGS: 17\r\n\r\nOK\r\n";
// The exception text starts with this line, followed by one "number: reason" line for each number
// that failed.
const std::string Heading = "Во время отправки СМС произошла одна или несколько ошибок:\r\n";

// The UCS2 text of a PDU written by the client (single or part), decoded independently.
std::u16string PDUText(const std::string& aHex) {
  // Six hex digits are three octets: the length of the service centre's address (0 here), the
  // first octet and the message reference. The count of the number's digits comes next.
  size_t pos = 6;
  const int digits = std::stoi(aHex.substr(pos, 2), nullptr, 16);
  // Skips the digit count and the number type (4 hex digits), the number, and three octets for
  // protocol, coding and validity (6 hex digits). Two digits share an octet, so an odd count is
  // rounded up: 3 digits take 2 octets, which moves pos from 6 to 6 + 4 + 4 + 6 = 20.
  pos += 4 + 2 * ((digits + 1) / 2) + 6;
  // The length counts octets, header included, and a UCS2 unit takes two.
  const int length = std::stoi(aHex.substr(pos, 2), nullptr, 16);
  pos += 2;
  int units = length / 2;
  // Bit 0x40 of the first octet says that a header precedes the text, as in a part of a long
  // message. It takes 6 octets, which is 12 hex digits.
  if (std::stoi(aHex.substr(2, 2), nullptr, 16) & 0x40) {
    pos += 12;
    units = (length - 6) / 2;
  }
  std::u16string text;
  // A unit is four hex digits, high octet first. A PDU that is cut short makes substr or stoi
  // throw, which fails the test.
  for (int i = 0; i < units; ++i) text += static_cast<char16_t>(std::stoi(aHex.substr(pos + 4 * i, 4), nullptr, 16));
  return text;
}

class GSMClient : public test::TRussianLocaleTest {
 protected:
  // UCS2 goes out in PDU mode; pdeGSM7 selects the modem's text mode. The port is not checked
  // here, so a path that does not exist shows up only when sending.
  std::unique_ptr<TGSMClient> MakeClient(const std::string& aPort, TEncoding aEncoding = TEncoding::pdeUCS2) {
    auto client = std::make_unique<TGSMClient>();
    client->COMport = aPort;
    client->COMSpeed = 115200;
    client->PDUDataEncoding = aEncoding;
    return client;
  }
  // The message of the EGSMException SendSMS raises, or "" when it sends.
  static std::string SendFailure(TGSMClient& aClient, const std::vector<std::string>& aNumbers,
                                 const std::vector<std::string>& aText, TGSMClient::TLog* aLog = nullptr) {
    // Only EGSMException is turned into text; another exception leaves the function and fails the
    // test.
    try {
      aClient.SendSMS(aNumbers, aText, aLog);
    } catch (const EGSMException& e) {
      return e.what();
    }
    return "";
  }

  test::TPrivateLockFolder Locks;
};

TEST_F(GSMClient, PDUModeSendsEveryPartAfterItsPromptAndReportsSentOnlyWhenConfirmed) {
  // A rule's replies are used in turn and the last one repeats, so a single prompt and a single
  // confirmation serve all four parts. A command without a rule gets a plain OK.
  TModemSimulator modem({{"AT+CMGS", {Prompt}}, {"<body>", {Sent}}});
  auto client = MakeClient(modem.Port());
  std::string longLine(80, 'x');
  TGSMClient::TLog log;
  EXPECT_EQ(SendFailure(*client, {"+79161234567", "+123"}, {"Склад {7}", longLine}, &log), "");

  // A single UCS2 message holds 70 units. A longer text is cut into parts of at most 67, because
  // the header takes 6 of the 140 octets.
  const std::u16string text = u"Склад {7}\n" + std::u16string(80, u'x');  // 91 units: two parts
  const auto records = modem.Records();
  // Six records for each of the two numbers: ATE0, AT+CMGF=0, and a command with its body for each
  // of the two parts.
  ASSERT_EQ(records.size(), 12u);
  for (size_t number = 0; number < 2; ++number) {
    const size_t at = number * 6;
    EXPECT_EQ(records[at], (TModemRecord{"command", "ATE0"}));
    EXPECT_EQ(records[at + 1], (TModemRecord{"command", "AT+CMGF=0"}));
    std::u16string joined;
    for (size_t part = 0; part < 2; ++part) {
      const TModemRecord& command = records[at + 2 + 2 * part];
      const TModemRecord& body = records[at + 3 + 2 * part];
      ASSERT_EQ(body.Kind, "body");
      // AT+CMGS gives the PDU's length in octets without the leading service centre octet: half
      // the hex digits, less one.
      EXPECT_EQ(command, (TModemRecord{"command", "AT+CMGS=" + std::to_string(body.Text.size() / 2 - 1)}));
      joined += PDUText(body.Text);
    }
    EXPECT_EQ(joined, text);
  }
  EXPECT_EQ(records[3].Text.substr(0, 26), "0051000B919761214365F70008");
  // "+123" becomes 03 (three digits), 91 (international), then 21 F3: the digits are swapped in
  // pairs and an odd last one is filled up with F. The closing 08 is the UCS2 coding.
  EXPECT_EQ(records[9].Text.substr(0, 18), "005100039121F30008");
  // The exchange log: one line per command and per reply, the time first.
  ASSERT_EQ(log.size(), 24u);
  EXPECT_TRUE(log[0].ends_with("] >> ATE0")) << log[0];
  EXPECT_TRUE(log[1].ends_with("] << \r\nOK\r\n")) << log[1];
  EXPECT_TRUE(log[5].ends_with("] << " + Prompt)) << log[5];
  // The body is closed with Ctrl+Z (0x1A). The log shows it, while the simulator's records leave
  // it out.
  EXPECT_TRUE(log[6].ends_with("] >> " + records[3].Text + "\x1A")) << log[6];
  EXPECT_TRUE(log[7].ends_with("] << " + Sent)) << log[7];
}

TEST_F(GSMClient, FourUnconfirmedBodiesFailTheNumberAndTheOthersStillGo) {
  // An unsolicited line with "OK" inside it confirms nothing.
  const std::string refused = "\r\n+CUSD: 0,\"BOOK\",15\r\n\r\n+CMS ERROR: 500\r\n";
  // Four refusals use up the tries for the first number, and the fifth reply confirms the second
  // number's only body.
  TModemSimulator modem({{"AT+CMGS", {Prompt}}, {"<body>", {refused, refused, refused, refused, Sent}}});
  auto client = MakeClient(modem.Port());
  EXPECT_EQ(SendFailure(*client, {"+123", "+456"}, {"Тревога"}), Heading + "+123: Не удалось отправить СМС!\r\n");
  const auto records = modem.Records();
  // ATE0 and AT+CMGF for the first number, four tries of command and body, then two setup commands
  // and one command with its body for the second number.
  ASSERT_EQ(records.size(), 2u + 8u + 2u + 2u);
  // A try repeats the command as well as the body, so the bodies are at 3, 5, 7 and 9.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(records[3 + 2 * i].Kind, "body");
  // The second number's PDU differs from the first only in the address: 6 hex digits before it, 4
  // for count and type, 4 for the digits, and the rest from position 14 on is the same.
  EXPECT_EQ(records[13].Text, records[3].Text.substr(0, 6) +
                                  "0391"
                                  "54F6" +
                                  records[3].Text.substr(14));
}

TEST_F(GSMClient, EachFailureNamesItsNumberWithItsOwnReason) {
  struct TCase {
    const char* Name;
    std::vector<TModemSimulator::TRule> Rules;
    std::string Reason;
  };
  const TCase cases[] = {
      {"mode refused", {{"AT+CMGF", {"\r\nERROR\r\n"}}}, "Не удалось перевести модем в PDU-режим!"},
      {"no prompt", {{"AT+CMGS", {"\r\nERROR\r\n"}}}, "Модем не перешёл в режим ввода!"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A modem of its own for each case, so that the replies of one case cannot reach the next.
    TModemSimulator modem(c.Rules);
    auto client = MakeClient(modem.Port());
    // The first number's failure must not end the sending: the second is tried too and gets its
    // own line.
    EXPECT_EQ(SendFailure(*client, {"+1", "+2"}, {"x"}), Heading + "+1: " + c.Reason + "\r\n+2: " + c.Reason + "\r\n");
  }
}

TEST_F(GSMClient, ASilentModemFailsEachNumberAfterAboutASecond) {
  // The empty second argument replaces the plain OK for commands without a rule, so nothing is
  // ever answered.
  TModemSimulator modem({}, "");
  auto client = MakeClient(modem.Port());
  const auto start = TClock::now();
  EXPECT_EQ(SendFailure(*client, {"+1", "+2"}, {"x"}),
            Heading + "+1: Модем не отвечает на команду!\r\n+2: Модем не отвечает на команду!\r\n");
  const auto elapsed = TClock::now() - start;
  // Two numbers at about a second each, with 100 ms of slack below; the upper bound is wide so
  // that a slow machine does not fail the test.
  EXPECT_GE(elapsed, 1900ms);
  EXPECT_LT(elapsed, 10s);
  // The dialogue for a number ends at its first unanswered command, so nothing follows ATE0.
  EXPECT_EQ(modem.Records(), (std::vector<TModemRecord>{{"command", "ATE0"}, {"command", "ATE0"}}));
}

TEST_F(GSMClient, APortThatCannotBeOpenedFailsEveryNumber) {
  auto client = MakeClient("/dev/km-no-such-modem");
  EXPECT_EQ(SendFailure(*client, {"+1", "+2"}, {"x"}),
            Heading + "+1: Не удалось открыть com-порт!\r\n+2: Не удалось открыть com-порт!\r\n");
}

TEST_F(GSMClient, AnUnknownMessageFormatSendsNothingAndSaysSoPerNumber) {
  TModemSimulator modem({});
  // 7 is no member of the enumeration; a settings file can still bring in such a value, as the
  // loading test below shows.
  auto client = MakeClient(modem.Port(), static_cast<TEncoding>(7));
  EXPECT_EQ(SendFailure(*client, {"+1"}, {"x"}),
            Heading + "+1: Неизвестный формат сообщений (7): СМС не отправлено!\r\n");
  // Not even ATE0 went out: the format is checked before the dialogue starts.
  EXPECT_TRUE(modem.Records().empty());
}

// A number that is not digits (with an optional "+") never reaches the modem: in text mode a quote
// or CR in it would end the AT command and start another.
TEST_F(GSMClient, ANumberThatIsNotDigitsFailsWithoutADialogue) {
  TModemSimulator modem({{"AT+CMGS", {Prompt}}, {"<body>", {Sent}}});
  auto client = MakeClient(modem.Port(), TEncoding::pdeGSM7);
  const std::string invalid = "Неправильный формат телефонного номера!";
  // Refused are a quote with a line break, an empty number, a lone "+", a space, and 21 digits;
  // "123" without a "+" is accepted. The line break is taken out of the number in the message,
  // which keeps one line for each failure.
  EXPECT_EQ(SendFailure(*client, {"+1\"\r\nAT+CMGD=1", "", "+", "+7 916", "+123456789012345678901", "123"}, {"x"}),
            Heading + "+1\"AT+CMGD=1: " + invalid + "\r\n: " + invalid + "\r\n+: " + invalid +
                "\r\n+7 916: " + invalid + "\r\n+123456789012345678901: " + invalid + "\r\n");
  const auto records = modem.Records();
  // The whole dialogue belongs to "123": ATE0, AT+CMGF, AT+CMGS and the body.
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[2], (TModemRecord{"command", "AT+CMGS=\"123\""}));
}

// Economy (text) mode: the modem would cancel the message at an ESC of an extension character and
// prompt again at a CR; the text goes out without either, confirmed once.
TEST_F(GSMClient, TextModeSendsTheTransliteratedTextWithoutCancellingCharacters) {
  TModemSimulator modem({{"AT+CMGS", {Prompt}}, {"<body>", {Sent}}});
  auto client = MakeClient(modem.Port(), TEncoding::pdeGSM7);
  EXPECT_EQ(SendFailure(*client, {"+79161234567"}, {"Склад [1]: 5€", "Щит\r|Ъ"}), "");
  // Brackets become parentheses, "€" becomes EUR and "|" becomes "/". "Щ" turns into Sch and "Ъ"
  // into nothing. Of the two line feeds in the body, the first joins the two text lines and the
  // second replaces the CR.
  EXPECT_EQ(modem.Records(), (std::vector<TModemRecord>{{"command", "ATE0"},
                                                        {"command", "AT+CMGF=1"},
                                                        {"command", "AT+CMGS=\"+79161234567\""},
                                                        {"body", "Sklad (1): 5EUR\nSchit\n/"}}));
}

TEST_F(GSMClient, RepliesTricklingInAreReadToTheirEnd) {
  // A byte every 30 ms, well inside one wait step of silence.
  TModemSimulator modem({{"AT+CSQ", {"\r\n+CSQ: 20,0\r\n\r\nOK\r\n"}, 30}, {"AT+CREG?", {"\r\n+CREG: 0,1\r\n"}, 30}});
  auto client = MakeClient(modem.Port());
  int32_t dbm = 0;
  std::string quality;
  TGSMClient::TLog log;
  client->ReadSignalLevel(dbm, quality, &log);
  // The level follows from the reply as 2 * 20 - 113 = -73.
  EXPECT_EQ(dbm, -73);
  EXPECT_EQ(quality, "Отличный сигнал");
  // The read ends at the final line, maybe before its line end has trickled in.
  EXPECT_NE(log.back().find("<< \r\n+CSQ: 20,0\r\n\r\nOK"), std::string::npos) << log.back();
  // Without a final line the reply ends after the query's 3 s of silence, whole.
  const auto start = TClock::now();
  int32_t status = -1;
  std::string description;
  client->ReadRegistrationStatus(status, description);
  EXPECT_GE(TClock::now() - start, 3s);
  // The status is the second number of "0,1"; the first one is not the status.
  EXPECT_EQ(status, 1);
  EXPECT_EQ(description, "Зарегистрирован в сети");
}

TEST_F(GSMClient, SignalLevelAndRegistrationReplies) {
  // The replies are used up in this order, so the calls below must keep to it.
  TModemSimulator modem(
      {{"AT+CSQ",
        {"\r\n+CSQ: 99,99\r\n\r\nOK\r\n", "\r\n+CSQ: 31,0\r\n\r\nOK\r\n", "\r\n+CSQ: 9,0\r\n\r\nOK\r\n",
         "\r\n+CSQ: 12,0\r\n\r\nOK\r\n", "\r\n+CSQ: 40,0\r\n\r\nOK\r\n", "\r\nERROR\r\n"}},
       {"AT+CREG?",
        {"\r\n+CREG: 0,5\r\n\r\nOK\r\n", "\r\n+CREG: 0,0\r\n\r\nOK\r\n", "\r\n+CREG: 0,6\r\n\r\nOK\r\n",
         "\r\nOK\r\n"}}});
  auto client = MakeClient(modem.Port());
  struct TSignal {
    int32_t DBM;
    std::string Quality;
  };
  // The expected levels are 2 * n - 113: 31 gives -51, 9 gives -95 and 12 gives -89. 99 means that
  // no level is known. 40 is beyond the scale's end at 31: it is still converted, to -33, but gets
  // no description.
  const TSignal signals[] = {{TGSMClient::NoSignal, "Сигнал отсутствует"},
                             {-51, "Отличный сигнал"},
                             {-95, "Плохой сигнал"},
                             {-89, "Приемлемый сигнал"},
                             {-33, ""}};
  for (const TSignal& expected : signals) {
    int32_t dbm = 0;
    // A leftover text shows whether the call really empties the description for the last reply.
    std::string quality = "stale";
    client->ReadSignalLevel(dbm, quality);
    EXPECT_EQ(dbm, expected.DBM);
    EXPECT_EQ(quality, expected.Quality);
  }
  int32_t dbm = 0;
  std::string quality;
  // The exception is caught inside to check its text, then thrown on so that EXPECT_THROW sees its
  // type. The reply is the bare ERROR, the sixth in the list.
  EXPECT_THROW(
      try { client->ReadSignalLevel(dbm, quality); } catch (const EGSMException& e) {
        EXPECT_STREQ(e.what(), "Неизвестный ответ от модема!");
        throw;
      },
      EGSMException);

  int32_t status = -1;
  std::string description;
  client->ReadRegistrationStatus(status, description);
  EXPECT_EQ(status, 5);
  EXPECT_EQ(description, "В роуминге");
  client->ReadRegistrationStatus(status, description);
  EXPECT_EQ(description, "Не зарегистрирован в сети");
  // Status 6 has no meaning the client knows, and the next reply is an OK without any +CREG line;
  // both count as unknown answers.
  EXPECT_THROW(client->ReadRegistrationStatus(status, description), EGSMException);
  EXPECT_THROW(client->ReadRegistrationStatus(status, description), EGSMException);
  const auto records = modem.Records();
  // Six signal and four registration queries, each sending ATE0 before its own command: 10 * 2 =
  // 20.
  ASSERT_EQ(records.size(), 20u);
  EXPECT_EQ(records[0], (TModemRecord{"command", "ATE0"}));
  EXPECT_EQ(records[1], (TModemRecord{"command", "AT+CSQ"}));
  // The twelve records of the signal queries fill 0 to 11 and 12 is ATE0, so the first
  // registration command is at 13.
  EXPECT_EQ(records[13], (TModemRecord{"command", "AT+CREG?"}));
}

// The modem's port is a link like any polled one: while polling (or the other program) holds it
// the dialogue waits, and while the dialogue runs polling cannot take it.
TEST_F(GSMClient, TheDialogueHoldsThePortsLinkLockAgainstPolling) {
  // The last value holds the confirmation back for 1000 ms, which leaves time to try the lock
  // while the dialogue is still running.
  TModemSimulator modem({{"AT+CMGS", {Prompt}}, {"<body>", {Sent}, 0, 1000}});
  auto client = MakeClient(modem.Port());
  TExchangeMutexHandle polling = AcquireExchangeMutex(modem.Port());
  auto send = std::async(std::launch::async, [&] { return SendFailure(*client, {"+1"}, {"x"}); });
  // Gives the sending thread time to reach the lock. Without the pause the empty record list could
  // just mean that it had not started.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(modem.Records().empty()) << "the modem was spoken to while polling held the port";
  ReleaseExchangeMutex(polling);

  ASSERT_EQ(modem.WaitRecords(4).size(), 4u);  // the body is out; the confirmation takes 1 s
  auto poll = std::async(std::launch::async, [&] {
    // The 100 ms limit runs out well within the second that the confirmation takes, so this
    // attempt must fail.
    TExchangeMutexHandle handle = AcquireExchangeMutex(modem.Port(), 100);
    ReleaseExchangeMutex(handle);
  });
  // get() throws again what the thread threw, here the lock's timeout.
  EXPECT_THROW(poll.get(), EExchangeMutexError);
  // Waits for the dialogue to end, after which the port must be free for the attempt below.
  EXPECT_EQ(send.get(), "");
  auto after = std::async(std::launch::async, [&] { ReleaseExchangeMutex(AcquireExchangeMutex(modem.Port(), 100)); });
  EXPECT_NO_THROW(after.get());
}

// Destroying the client ends a dialogue waiting the 30 s for a confirmation, or waiting for the
// port's link lock, within a wait step; the number is reported as not sent.
TEST_F(GSMClient, DestroyingTheClientEndsALongWaitPromptly) {
  for (bool lockHeld : {false, true}) {
    SCOPED_TRACE(lockHeld ? "waiting for the link lock" : "waiting for the confirmation");
    // The null reply leaves the body unanswered, so the client goes on waiting for its
    // confirmation.
    TModemSimulator modem({{"AT+CMGS", {Prompt}}, {"<body>", {nullptr}}});
    auto client = MakeClient(modem.Port());
    // The sending thread takes the pointer from here and not from client, which reset() changes
    // while the thread is running.
    std::atomic<TGSMClient*> raw{client.get()};
    TExchangeMutexHandle polling = lockHeld ? AcquireExchangeMutex(modem.Port()) : nullptr;
    auto send = std::async(std::launch::async, [&] { return SendFailure(*raw.load(), {"+1"}, {"x"}); });
    // A send that waits for the lock has told the modem nothing, so there are no records to wait
    // for and a fixed pause has to do. In the other case the fourth record, the body, shows that
    // the wait has begun.
    if (lockHeld)
      std::this_thread::sleep_for(200ms);
    else
      ASSERT_EQ(modem.WaitRecords(4).size(), 4u);
    const auto start = TClock::now();
    client.reset();
    EXPECT_LT(TClock::now() - start, 2s);  // the wait it ends is 30 s or unbounded
    EXPECT_EQ(send.get(), Heading + "+1: Отправка СМС прервана: программа завершает работу\r\n");
    // Polling keeps the lock until the result is in, so the send cannot have ended by getting the
    // port.
    ReleaseExchangeMutex(polling);
  }
}

TEST_F(GSMClient, AStopRequestEndsASendPromptly) {
  TModemSimulator modem({{"AT+CMGS", {Prompt}}, {"<body>", {nullptr}}});
  auto client = MakeClient(modem.Port());
  std::stop_source stop;
  auto send = std::async(std::launch::async, [&] {
    try {
      // Called directly because SendFailure takes no stop token.
      client->SendSMS({"+1"}, {"x"}, nullptr, stop.get_token());
    } catch (const EGSMException& e) {
      return std::string(e.what());
    }
    return std::string();
  });
  // With the body out, the stop request meets the client in its long wait for the confirmation.
  ASSERT_EQ(modem.WaitRecords(4).size(), 4u);
  const auto start = TClock::now();
  stop.request_stop();
  // The same message as when the client is destroyed, although here the client lives on.
  EXPECT_EQ(send.get(), Heading + "+1: Отправка СМС прервана: программа завершает работу\r\n");
  EXPECT_LT(TClock::now() - start, 2s);
}

TEST_F(GSMClient, TheBusyCallbackBracketsEverySend) {
  std::vector<bool> calls;
  // The port cannot be opened, so the send fails; the closing call with false must come all the
  // same, or the caller would stay marked as busy.
  auto client = MakeClient("/dev/km-no-such-modem");
  client->SetNotificationInProcessCallback([&](bool aBusy) { calls.push_back(aBusy); });
  EXPECT_THROW(client->SendSMS({"+1"}, {"x"}), EGSMException);
  EXPECT_EQ(calls, (std::vector<bool>{true, false}));
}

TEST_F(GSMClient, SettingsFileRoundTripAndDefaults) {
  test::TConfigurationScope configuration;
  {
    // This client is gone before the loading starts, so the values read below can come only from
    // the file.
    TGSMClient client;
    client.COMport = "ttyUSB3";
    client.COMSpeed = 9600;
    client.PDUDataEncoding = TEncoding::pdeGSM7;
    client.SMSRecipientsLists.push_back(std::make_unique<TSMSRecipients>());
    client.SMSRecipientsLists[0]->SetName("Дежурные");
    client.SMSRecipientsLists[0]->Numbers() = {"+79161234567", "+123"};
    client.SaveGSMClient();
  }
  EXPECT_EQ(TGSMClient::GSMClientConfigFile(), configuration.File("gsmclient.ini"));
  TGSMClient loaded;
  loaded.LoadGSMClient();
  EXPECT_EQ(loaded.COMport, "ttyUSB3");
  EXPECT_EQ(loaded.COMSpeed, 9600u);
  EXPECT_EQ(loaded.PDUDataEncoding, TEncoding::pdeGSM7);
  ASSERT_EQ(loaded.SMSRecipientsLists.size(), 1u);
  EXPECT_EQ(loaded.SMSRecipientsLists[0]->Numbers(), (std::vector<std::string>{"+79161234567", "+123"}));
  // The list is found by the GUID it was loaded with, and the pointer returned is to the client's
  // own list, not a copy.
  EXPECT_EQ(loaded.FindSMSRecipients(loaded.SMSRecipientsLists[0]->GUID()), loaded.SMSRecipientsLists[0].get());
  EXPECT_EQ(loaded.FindSMSRecipients(TGUID::NewGUID()), nullptr);

  struct TCase {
    std::string Text;
    uint8_t Encoding;
  };
  // A missing key gives 1, and text that is no number gives 0xFF. A number is cut to one byte: 7
  // stays 7 though no such encoding exists, and 256 wraps to 0. Such a value is refused only when
  // something is sent.
  const TCase cases[] = {
      {"[GSMClient]\r\nCOMPort=COM3\r\n", 1},
      {"[GSMClient]\r\nPDUDataEncoding=7\r\n", 7},
      {"[GSMClient]\r\nPDUDataEncoding=x\r\n", 0xFF},
      {"[GSMClient]\r\nPDUDataEncoding=256\r\n", 0},
  };
  for (const TCase& c : cases) {
    TGSMClient client;
    TMemIniFile ini;
    ini.SetStrings(c.Text);
    // Reads from the ini in memory, so these cases touch no file.
    client.LoadGSMClient(ini);
    EXPECT_EQ(static_cast<uint8_t>(client.PDUDataEncoding), c.Encoding) << c.Text;
  }
}

// The recipient lists go through the one atomic writer: a writer killed at its rename leaves the
// file as it was (never empty or cut), and the next save takes its leftover away.
TEST_F(GSMClient, ASaveKilledAtTheRenameLeavesTheFileWholeAndTheNextSaveTidiesUp) {
  test::TConfigurationScope configuration;
  // Each save starts from a new client, so nothing carries over from one to the next except
  // through the file.
  const auto save = [](const std::string& aName) {
    TGSMClient client;
    client.COMport = "ttyUSB0";
    client.COMSpeed = 115200;
    client.SMSRecipientsLists.push_back(std::make_unique<TSMSRecipients>());
    client.SMSRecipientsLists[0]->SetName(aName);
    client.SMSRecipientsLists[0]->Numbers() = {"+79161234567"};
    client.SaveGSMClient();
  };
  const auto listName = [] {
    TGSMClient client;
    client.LoadGSMClient();
    return client.SMSRecipientsLists.empty() ? std::string("(no list)") : client.SMSRecipientsLists[0]->Name();
  };
  // The killed save needs a complete file in place, which it must then leave as it is.
  save("Дежурные");
  const std::string file = TGSMClient::GSMClientConfigFile();
  const auto before = std::filesystem::file_size(file);

  // The new name is longer than the old one, so the size check below would notice if the new
  // contents had got into the file.
  const int signal = test::RunKilledAtRename([&] { save("Новый список, которого не будет"); });
  // -1 means that the save could not be run under strace at all. That says nothing about the
  // writer, so the test is skipped and not failed.
  if (signal == -1) GTEST_SKIP() << "strace is not installed or cannot attach (scripts/deps.txt lists it)";
  EXPECT_EQ(signal, SIGKILL);
  EXPECT_EQ(std::filesystem::file_size(file), before);
  EXPECT_EQ(listName(), "Дежурные");
  const auto leftovers = [&] {
    int count = 0;
    // Counts the temporary files that belong to gsmclient.ini. The settings file itself is not
    // counted, as the 0 at the end shows.
    for (const auto& entry : std::filesystem::directory_iterator(configuration.ConfigurationFolder()))
      count += TemporaryFileStem(entry.path().filename().string()) == "gsmclient.ini" ? 1 : 0;
    return count;
  };
  EXPECT_EQ(leftovers(), 1) << "the killed writer's temporary file";

  // A normal save must both put the new list in place and remove what the killed writer left
  // behind.
  save("Смена");
  EXPECT_EQ(listName(), "Смена");
  EXPECT_EQ(leftovers(), 0);
}

}  // namespace
}  // namespace km
