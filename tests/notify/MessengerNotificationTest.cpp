// The Telegram and Viber clients and kinds against a local HTTPS stub whose certificate comes
// from an authority the test makes: what goes on the wire, how replies are judged, what is
// journalled, and that the token never shows.
#include "base/IniFilesClassHelperUnit.h"
#include "base/SQLiteConnectionUnit.h"
#include "model/JournalUnit.h"
#include "notify/HTTPSClientUnit.h"
#include "notify/NotificationTaskRunnerUnit.h"
#include "notify/TelegramClientUnit.h"
#include "notify/TelegramNotificationUnit.h"
#include "notify/ViberClientUnit.h"
#include "notify/ViberNotificationUnit.h"

#include "HTTPSStubSupport.h"
#include "NotifyTestSupport.h"
#include "SMTPServerSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace km {
namespace {

using namespace std::chrono_literals;
using TEventType = TNotification::TEventType;
using TNotificationType = TNotification::TNotificationType;

// The colon, slash and plus are there to break a URL path that is built without encoding. The word
// SECRET is the marker the tests search for in journal rows, exception texts and the settings
// file.
constexpr const char* Token = "123456:SECRET-token/with+plus";

// A text with every character a request could lose or break on.
const std::string Awkward = "Котельная & Co + 50% = \"ok\"\\ #1\ttab\r\nline two\nlone LF ?a=b";

// A plus stays a plus, so a client that sent spaces in the form style would fail the comparison
// with the original text. A percent sign without two characters after it is copied as it stands.
std::string UrlDecode(const std::string& aText) {
  std::string out;
  for (size_t i = 0; i < aText.size(); ++i) {
    if (aText[i] == '%' && i + 2 < aText.size()) {
      out += static_cast<char>(std::stoi(aText.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += aText[i];
    }
  }
  return out;
}

// The query parameters of a recorded path, decoded, in order.
std::vector<std::pair<std::string, std::string>> Query(const std::string& aPath) {
  std::vector<std::pair<std::string, std::string>> parameters;
  std::string query = aPath.substr(aPath.find('?') + 1);
  size_t start = 0;
  // The loop ends when start passes the end of the string: for "a=1" the end is 3 and the next
  // start 4. A trailing ampersand would therefore add an empty parameter and show up in the count.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(start, end - start);
    // Splitting happens on the raw text and decoding after it, so an encoded & or = inside a value
    // does not cut the value apart.
    size_t equals = pair.find('=');
    parameters.emplace_back(UrlDecode(pair.substr(0, equals)), UrlDecode(pair.substr(equals + 1)));
    start = end + 1;
  }
  return parameters;
}

// Gives each test a stub of its own, both clients pointed at it, an initialised journal, and a
// device in the error state for rules to report. The clients and the runner are also set as the
// global ones, so what a test changes on a client holds for rule deliveries too.
class MessengerNotifications : public test::TRuleDeviceFixture {
 protected:
  MessengerNotifications() {
    // The certificates must exist before the stub starts, since it is given the server's
    // certificate and key by path, and its address can be read only once it runs.
    test::MakeTestCertificates(Certificates.Path());
    Stub = std::make_unique<test::THTTPSStubProcess>(Certificates.Path());
    Journal = std::make_unique<TJournal>();
    Journal->InitializeJournal();
    // The casts give both pointers one type, which the braced list needs to be deduced.
    for (TMessengerClient* client :
         {static_cast<TMessengerClient*>(Telegram.get()), static_cast<TMessengerClient*>(Viber.get())}) {
      client->Token = Token;
      client->BaseAddress = Stub->BaseAddress();
      client->CertificateAuthorityFile = Certificates.File("ca.pem");
    }
    SetGlobalTelegramClient(Telegram);
    SetGlobalViberClient(Viber);
    SetGlobalNotificationTaskRunner(Runner);
    Device->SetCurrentDataTimestamp(1780315200000);
    Device->SetErrorFlag(true);
    // This text comes back in the message body that the three-chat test checks.
    Device->SetErrorString("Нет ответа");
  }
  ~MessengerNotifications() override {
    // The runner stops before the clients and the journal are taken away, because its deliveries
    // use both.
    Runner->Stop();
    SetGlobalNotificationTaskRunner(nullptr);
    SetGlobalTelegramClient(nullptr);
    SetGlobalViberClient(nullptr);
    Journal.reset();
  }

  // A rule of kind T on the device's error, sending to one list of the given chats.
  template <class T>
  std::shared_ptr<T> Rule(TMessengerClient& aClient, const std::vector<std::string>& aChats) {
    // The kind of list follows the client's identity, not T, so the caller must pair the rule type
    // with the matching client.
    std::unique_ptr<TChatRecipients> list;
    if (&aClient == Telegram.get())
      list = std::make_unique<TTelegramRecipients>();
    else
      list = std::make_unique<TViberRecipients>();
    list->SetName("Дежурные");
    for (const std::string& chat : aChats) list->Chats().push_back({chat, ""});
    auto rule = std::make_shared<T>(Device.get());
    // The rule refers to the list by GUID only. The client becomes the list's owner below, so the
    // GUID has to be read before the pointer is moved.
    rule->NotificationRecipientsLists() = {list->GUID()};
    rule->Sources() = {{Device->GUID(), TEventType::Error}};
    rule->SetCooldown(0);
    aClient.RecipientsLists.push_back(std::move(list));
    Device->AddNotification(rule);
    return rule;
  }

  // The journal's texts so far with their severities ("2|…").
  std::vector<std::string> JournalRows() {
    // Rules deliver on the runner, so rows read before it is idle could lack the outcome of a
    // notice just given.
    Runner->WaitIdle(60s);
    return test::JournalRowsSoFar("|");
  }

  // Members go in reverse order: the stub is destroyed before the folder with its certificates,
  // and this scope outlives them all.
  test::TConfigurationScope Scope;
  test::TTempFolder Certificates;
  std::unique_ptr<test::THTTPSStubProcess> Stub;
  std::shared_ptr<TTelegramClient> Telegram = std::make_shared<TTelegramClient>();
  std::shared_ptr<TViberClient> Viber = std::make_shared<TViberClient>();
  std::shared_ptr<TNotificationTaskRunner> Runner = std::make_shared<TNotificationTaskRunner>();
};

TEST_F(MessengerNotifications, TelegramPathAndParametersDecodeBackToTheText) {
  Telegram->SendMessage("-100200300", Awkward);
  auto requests = Stub->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "GET");
  const std::string path = requests[0]["path"];
  // The slash in the token must be encoded or it would split the path. This check pins the encoded
  // form, the next one that it decodes back to the token.
  EXPECT_EQ(path.substr(0, path.find('?')), "/bot" + PercentEncode(Token) + "/sendMessage");
  EXPECT_EQ(UrlDecode(path.substr(0, path.find('?'))), std::string("/bot") + Token + "/sendMessage");
  auto query = Query(path);
  // A raw & in the text would have started another parameter, so the count is checked before the
  // values.
  ASSERT_EQ(query.size(), 2u) << path;
  EXPECT_EQ(query[0], (std::pair<std::string, std::string>{"chat_id", "-100200300"}));
  EXPECT_EQ(query[1], (std::pair<std::string, std::string>{"text", Awkward}));
}

TEST_F(MessengerNotifications, ViberBodiesAreValidJSONWithTheAuthHeader) {
  Viber->SendMessage("01234567890A=", Awkward);
  auto requests = Stub->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["path"], "/pa/send_message");
  EXPECT_EQ(requests[0]["headers"]["x-viber-auth-token"], Token);
  EXPECT_EQ(requests[0]["headers"]["content-type"], "application/JSON");
  EXPECT_EQ(requests[0]["headers"]["cache-control"], "no-cache");
  const std::string body = requests[0]["body"];
  // The ordered type keeps members as they were received. Plain nlohmann::json sorts them by key,
  // and the comparison of the dump with the body would no longer test the order sent.
  auto json = nlohmann::ordered_json::parse(body);  // throws on anything but valid JSON
  EXPECT_EQ(json.dump(), body) << "compact, members in order";
  EXPECT_EQ(json["receiver"], "01234567890A=");
  EXPECT_EQ(json["type"], "text");
  // CR LF travels as a line feed; everything else as it stands.
  EXPECT_EQ(json["text"], "Котельная & Co + 50% = \"ok\"\\ #1\ttab\nline two\nlone LF ?a=b");
}

// How replies are judged: by the HTTP status first, then by the API's own member.
TEST_F(MessengerNotifications, RepliesAreJudgedAsTheAPIsSay) {
  // The chat name selects the stub's answer. Telegram and Viber hold the exception text expected
  // from each client, and an empty text means the send must succeed.
  struct TCase {
    std::string Chat, Telegram, Viber;
  };
  const std::vector<TCase> cases = {
      {"ok", "", ""},
      {"string0", "", ""},
      {"401", "HTTP/1.1 401 Unauthorized", "HTTP/1.1 401 Unauthorized"},
      {"refuse",
       "Сервер Телеграм отказался отправить сообщение: \"{\"ok\":false,\"error_code\":400,\"description\":\"Bad "
       "Request: chat not found\"}\"!",
       "Сервер Viber отказался отправить сообщение: \"{\"status\":6,\"status_message\":\"notSubscribed\"}\"!"},
      {"garbage", "Не удалось распознать ответа сервера Телеграм: \"<html>gateway</html>\"!",
       "Не удалось распознать ответа сервера Viber: \"<html>gateway</html>\"!"},
      {"empty", "Сервер Телеграм не ответил на запрос!", "Сервер Viber не ответил на запрос!"},
      {"nostatus", "Не удалось распознать ответа сервера Телеграм: \"{\"result\":true}\"!",
       "Не удалось распознать ответа сервера Viber: \"{\"status_message\":\"ok\"}\"!"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Chat);
    for (auto [client, expected] : {std::pair<TMessengerClient*, std::string>{Telegram.get(), c.Telegram},
                                    std::pair<TMessengerClient*, std::string>{Viber.get(), c.Viber}}) {
      try {
        client->SendMessage(c.Chat, "text");
        // Reached only when nothing was thrown, so it fails a case that expected an error. An
        // unexpected error fails in the handler, where its text is compared with the empty one.
        EXPECT_EQ(expected, "");
      } catch (const EHTTPSError& e) {
        EXPECT_EQ(e.what(), expected);
      }
    }
  }
}

TEST_F(MessengerNotifications, AServerOfAnotherAuthorityIsRefused) {
  Telegram->CertificateAuthorityFile.clear();  // the system's authorities do not know the stub's
  EXPECT_THROW(Telegram->SendMessage("ok", "text"), EHTTPSError);
  // The handshake fails before any HTTP is sent, so the request path, which contains the token,
  // does not reach the stranger.
  EXPECT_TRUE(Stub->Requests().empty());
}

// A rejected token: one error in the journal and in no form the token itself.
TEST_F(MessengerNotifications, A401JournalsAnErrorWithoutTheToken) {
  auto telegram = Rule<TTelegramNotification>(*Telegram, {"401"});
  auto viber = Rule<TViberNotification>(*Viber, {"401"});
  // A disturbance is queued, so the 401 does not come back as an exception here; the journal is
  // where the test finds it.
  telegram->Notify(TNotificationType::Disturbance);
  viber->Notify(TNotificationType::Disturbance);
  auto rows = JournalRows();
  // Two rows per rule: one of severity 0 that the rule fired and one of severity 2 for the failed
  // delivery.
  ASSERT_EQ(rows.size(), 4u) << ::testing::PrintToString(rows);
  // The two rules' deliveries run side by side: their entries may interleave.
  std::vector<std::string> errors;
  int queued = 0;
  for (const std::string& row : rows) {
    EXPECT_EQ(row.find("SECRET"), std::string::npos) << row;
    if (row.starts_with("2|")) errors.push_back(row);
    // Each comparison adds 0 or 1, and a row can start with only one of the two prefixes.
    queued +=
        row.starts_with("0|Сработало Телеграм-оповещение \"") + row.starts_with("0|Сработало Viber-оповещение \"");
  }
  EXPECT_EQ(queued, 2);
  ASSERT_EQ(errors.size(), 2u);
  for (const std::string& error : errors) EXPECT_NE(error.find("HTTP/1.1 401 Unauthorized"), std::string::npos);
  // A failure of the connection itself names no token either.
  Telegram->BaseAddress = "https://127.0.0.1:1";
  try {
    Telegram->SendMessage("ok", "x");
    // Without this a send that succeeded would skip the handler, and the check for the token with
    // it.
    ADD_FAILURE() << "sent";
  } catch (const EHTTPSError& e) {
    EXPECT_EQ(std::string(e.what()).find("SECRET"), std::string::npos) << e.what();
  }
}

// The delivery stops at the first failure: the third chat gets nothing, one error is journalled.
TEST_F(MessengerNotifications, ThreeChatsWithTheSecondFailing) {
  for (const bool telegram : {true, false}) {
    SCOPED_TRACE(telegram ? "Telegram" : "Viber");
    // Both passes share one stub and one journal. Requests are counted from this mark, while the
    // journal's errors add up, which is why one is expected after Telegram and two after Viber.
    const size_t before = Stub->Requests().size();
    std::shared_ptr<TMessengerNotification> rule;
    if (telegram)
      rule = Rule<TTelegramNotification>(*Telegram, {"first", "refuse", "third"});
    else
      rule = Rule<TViberNotification>(*Viber, {"first", "refuse", "third"});
    rule->Notify(TNotificationType::Disturbance);
    // Must come before the requests are read: it waits for the runner, and only then is the
    // delivery over.
    auto rows = JournalRows();
    auto requests = Stub->Requests();
    ASSERT_EQ(requests.size(), before + 2);
    const std::string first = requests[before].dump(), second = requests[before + 1].dump();
    EXPECT_NE(first.find("first"), std::string::npos);
    EXPECT_NE(second.find("refuse"), std::string::npos);
    int errors = 0;
    for (const std::string& row : rows) errors += row.starts_with("2|");
    EXPECT_EQ(errors, telegram ? 1 : 2);
    // The message is the e-mail body, each line ended by CR LF.
    std::string text = telegram
                           ? Query(requests[before]["path"])[1].second
                           : nlohmann::json::parse(std::string(requests[before]["body"]))["text"].get<std::string>();
    // rfind with position 0 can match only at the start, so 0 means the text begins with this
    // prefix. Telegram gets the CR LF unchanged, Viber a bare line feed.
    EXPECT_EQ(
        text.rfind(telegram ? "Котельная {00012345}\r\nОпрос прибора от " : "Котельная {00012345}\nОпрос прибора от ",
                   0),
        0u)
        << text;
    EXPECT_NE(text.find("Котельная: Ошибка! (Нет ответа)"), std::string::npos) << text;
  }
}

// A test notice sends at once and raises; lists without chats send nothing and raise nothing.
TEST_F(MessengerNotifications, ATestRaisesAtOnceAndEmptyListsSendNothing) {
  auto rule = Rule<TTelegramNotification>(*Telegram, {"refuse"});
  // Unlike a disturbance, a test runs in the caller's thread of control: the exception arrives
  // here and the request is already recorded on the next line, with no wait for the runner.
  EXPECT_THROW(rule->Notify(TNotificationType::Test), EHTTPSError);
  EXPECT_EQ(Stub->Requests().size(), 1u);
  auto empty = Rule<TViberNotification>(*Viber, {});
  EXPECT_NO_THROW(empty->Notify(TNotificationType::Test));
  // Still the one request of the Telegram rule above, so the empty list sent nothing.
  EXPECT_EQ(Stub->Requests().size(), 1u);
  // The failed test notice leaves no journal row either; its exception is the only report.
  EXPECT_TRUE(JournalRows().empty());
}

TEST_F(MessengerNotifications, SettingsFilesKeepTheTokenProtectedAndTheListsInOrder) {
  // Called for its side effect: it adds a list of two chats to the client, which the save below
  // writes out.
  Rule<TTelegramNotification>(*Telegram, {"1", "2"});
  Telegram->SaveTelegramClient();
  std::ifstream in(TTelegramClient::TelegramClientConfigFile(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.find("SECRET"), std::string::npos);
  EXPECT_NE(text.find("[TelegramClient]\r\nToken=enc:v1:"), std::string::npos) << text;
  EXPECT_NE(text.find("[TelegramRecipientsList0]"), std::string::npos) << text;

  // A fresh client has only the file to draw on, so an equal token shows that the protected form
  // can be turned back.
  TTelegramClient loaded;
  loaded.LoadTelegramClient();
  EXPECT_EQ(loaded.Token, Token);
  EXPECT_EQ(loaded.BaseAddress, Stub->BaseAddress());
  ASSERT_EQ(loaded.RecipientsLists.size(), 1u);
  EXPECT_EQ(loaded.RecipientsLists[0]->Chats().size(), 2u);

  // A file as a person might write it: the token in plain text, bare line feeds, no address and no
  // GUID for the list. Loading must fall back to the default address and still give a list that
  // can be found by its GUID.
  Scope.Write("viberclient.ini", "[ViberClient]\nAuthToken=plain-token\n[ViberRecipientsList0]\nName=a\nChatID0=x\n");
  TViberClient viber;
  viber.LoadViberClient();
  EXPECT_EQ(viber.AuthToken(), "plain-token");
  EXPECT_EQ(viber.BaseAddress, TViberClient::DefaultBaseAddress);
  ASSERT_NE(viber.FindViberRecipients(viber.RecipientsLists.at(0)->GUID()), nullptr);
  // No save is called in between, so it is the load itself that must have replaced the plain token
  // in the file.
  std::ifstream rewritten(TViberClient::ViberClientConfigFile(), std::ios::binary);
  const std::string again((std::istreambuf_iterator<char>(rewritten)), {});
  EXPECT_EQ(again.find("plain-token"), std::string::npos) << again;
}

TEST_F(MessengerNotifications, RuleKeysRoundTripAndAssignKeepsListsOfItsOwnKind) {
  auto rule = Rule<TTelegramNotification>(*Telegram, {"1"});
  // This GUID belongs to no list of the client. It must survive saving and loading all the same,
  // so reading a rule does not drop lists it cannot find.
  rule->NotificationRecipientsLists().push_back(TGUID::NewGUID());
  TMemIniFile ini;
  rule->SaveNotification(ini, "Notification0");
  TTelegramNotification loaded(Device.get());
  loaded.LoadNotification(ini, "Notification0");
  EXPECT_EQ(loaded.NotificationRecipientsLists(), rule->NotificationRecipientsLists());
  TViberNotification viber(Device.get());
  // Both GUIDs are foreign to Viber, one naming a Telegram list and the other nothing, so a rule
  // of the other kind must end up with no lists.
  viber.Assign(*rule);
  EXPECT_TRUE(viber.NotificationRecipientsLists().empty());
}

}  // namespace
}  // namespace km
