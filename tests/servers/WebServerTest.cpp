// The web server with curl as the client: the login challenge, sessions and their cookie,
// logout, the JSON requests through POST, the right check, the journal, what a password check
// may cost, and the settings file.
#include "servers/WebServerUnit.h"
#include "tests/support/Version.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "base/WholeSecondsUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/DevicesUnit.h"
#include "model/JournalUnit.h"
#include "base/SQLiteConnectionUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/Process.h"
#include "platform/StopRequest.h"
#include "servers/TCPServerUnit.h"
#include "TCPServerTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/KeptHttpConnection.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>

namespace km {
namespace {

using namespace std::chrono_literals;

// One answer as curl saw it (the last one when curl followed a redirect).
struct TAnswer {
  int Status = 0;
  std::multimap<std::string, std::string> Headers;  // names in lower case
  std::string Body;
  std::vector<int> Statuses;  // every answer on the way
  std::string Header(const std::string& aName) const {
    auto it = Headers.find(aName);
    return it == Headers.end() ? std::string() : it->second;
  }
};

// curl -s -D - with aOptions; bounded by its own time limit.
TAnswer Curl(uint16_t aPort, const std::string& aPath, std::vector<std::string> aOptions = {}) {
  std::vector<std::string> args{"curl", "-s", "-D", "-", "--max-time", "30"};
  args.insert(args.end(), aOptions.begin(), aOptions.end());
  args.push_back("http://127.0.0.1:" + std::to_string(aPort) + aPath);
  const TProcessResult result = RunProcess(args);
  EXPECT_EQ(result.ExitCode, 0) << "curl failed";
  TAnswer answer;
  std::string rest = result.Output;
  while (rest.rfind("HTTP/", 0) == 0) {
    const size_t end = rest.find("\r\n\r\n");
    if (end == std::string::npos) break;
    const std::string head = rest.substr(0, end);
    rest.erase(0, end + 4);
    answer.Headers.clear();
    size_t line = head.find("\r\n");
    answer.Status = std::stoi(head.substr(9, 3));
    answer.Statuses.push_back(answer.Status);
    while (line != std::string::npos) {
      const size_t next = head.find("\r\n", line + 2);
      const std::string field = head.substr(line + 2, next == std::string::npos ? std::string::npos : next - line - 2);
      const size_t colon = field.find(':');
      if (colon != std::string::npos) {
        std::string name = field.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        answer.Headers.emplace(name, field.substr(colon + 2));
      }
      line = next;
    }
  }
  answer.Body = rest;
  return answer;
}

const std::string kListRequest = R"({"request":"list"})";

// Users "Оператор" (web right) and "Гость" (none), cheap hashes; one device in one window; a
// TCP server with full access (not listening) behind a listening web server on a free port.
// A thread that owns the process's main-thread queue and pumps it until destroyed; it counts the
// calls handed to it, so that a test can tell a hand-over has reached the queue.
class TPumpedMainThread {
 public:
  TPumpedMainThread() {
    std::promise<void> ready;
    FThread = std::thread([this, &ready] {
      auto dispatcher = std::make_shared<TCountingDispatcher>(FQueued);
      SetMainThreadDispatcher(dispatcher);
      ready.set_value();
      while (!FStop) dispatcher->ProcessFor(10ms);
      dispatcher->ProcessPending();
    });
    ready.get_future().wait();
  }
  ~TPumpedMainThread() {
    FStop = true;
    FThread.join();
    SetMainThreadDispatcher(nullptr);
  }
  size_t Queued() const { return FQueued.load(); }

 private:
  class TCountingDispatcher : public THeadlessDispatcher {
   public:
    explicit TCountingDispatcher(std::atomic<size_t>& aQueued) : FQueued(aQueued) {}
    void Queue(std::function<void()> aProc) override {
      ++FQueued;
      THeadlessDispatcher::Queue(std::move(aProc));
    }

   private:
    std::atomic<size_t>& FQueued;
  };

  std::atomic<size_t> FQueued{0};
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

class WebServer : public ::testing::Test {
 protected:
  void SetUp() override {
    Journal = std::make_unique<TJournal>();
    Journal->SetJournalSink([this](const TJournalEntry& aEntry) {
      std::lock_guard lock(FLock);
      FEntries.push_back(std::to_string(static_cast<int>(aEntry.Severity)) + "|" + aEntry.Text);
    });
    Users = std::make_unique<TUsers>();
    FOperator = AddUser("Оператор", "пароль:с:двоеточиями", {TUserPermission::upWebServerAccess});
    FGuest = AddUser("Гость", "гость", {TUserPermission::upViewJournal});
    FDevice = MakeDeviceRef(test::MakeTestDevice(1, "Котельная", "001"));
    Devices().Add(FDevice);
    FWindow = CreateDevicesTreeFrame(true);
    FWindow->SetCaption("Цех <1>");
    FWindow->Attach(FDevice.get());
    FTCPServer = std::make_unique<TTCPServer>(true, 0);
    FTCPServer->SetFullAccess(true);
    // Pages are built on the main thread while the test waits for curl: another thread is it.
    FMainThread = std::make_unique<TPumpedMainThread>();
  }
  void TearDown() override {
    // A held check the test did not release would hold the server's stop.
    ReleaseCheck();
    FServer.reset();
    FMainThread.reset();
    FTCPServer.reset();
    FreeDevicesTreeFrames();
    FDevice.reset();
    Devices().Clear();
    Users.reset();
    Journal.reset();
  }
  TUserPtr AddUser(const std::string& aName, const std::string& aPassword, TUserPermissions aPermissions) {
    TUserPtr user = Users->Add();
    user->SetName(aName);
    user->SetPasswordHash(TUser::HashPassword(aPassword, 1000));
    user->SetPermissions(aPermissions);
    return user;
  }
  // aPrepare sets what the server's threads read before they start.
  TWebServer& Listen(TWebServerLimits aLimits = {.FailedLoginDelay = 0ms},
                     const std::function<void(TWebServer&)>& aPrepare = {}) {
    FServer = std::make_unique<TWebServer>(*FTCPServer, true, aLimits);
    if (aPrepare) aPrepare(*FServer);
    FServer->SetPort(0);
    FServer->SetShouldBeActive(true);
    FServer->Activate();
    EXPECT_TRUE(FServer->Listening());
    FPort = FServer->ListeningPort();
    return *FServer;
  }
  std::string ListAnswer() {
    std::string body;
    for (const std::string& line : FTCPServer->ProceedJSONRequest(kListRequest)) body += line;
    return body;
  }
  std::vector<std::string> Entries() {
    std::lock_guard lock(FLock);
    return FEntries;
  }
  std::string Jar() const { return FFolder.Path() + "/cookies"; }

  // Listens with one password check at a time, without delays or an allowance to spend: each
  // password checked is recorded, and the check of "держать" is held until ReleaseCheck, so the
  // logins that come meanwhile wait in the line.
  void ListenWithAHeldCheck() {
    Listen({.FailedLoginDelay = 0ms,
            .MaxPasswordChecks = 1,
            .FailedCheckInterval = 0ms,
            .PasswordCheck = [this](const TUser& aUser, const std::string& aPassword) {
              std::unique_lock guard(FCheckLock);
              FChecked.push_back(aPassword);
              if (aPassword == "держать") {
                FHolding = true;
                FCheckChanged.notify_all();
                FCheckChanged.wait_for(guard, 30s, [&] { return FReleased; });
              }
              return aUser.CheckPassword(aPassword);
            }});
  }
  // The operator's login with aPassword from aFrom, by curl in the background.
  std::future<TAnswer> LoginFrom(const std::string& aFrom, const std::string& aPassword) {
    return std::async(std::launch::async, [this, aFrom, aPassword] {
      return Curl(FPort, "/", {"--interface", aFrom, "-u", "Оператор:" + aPassword});
    });
  }
  // The held check's login from aFrom, once it is under way.
  std::future<TAnswer> HoldACheck(const std::string& aFrom) {
    std::future<TAnswer> held = LoginFrom(aFrom, "держать");
    std::unique_lock guard(FCheckLock);
    EXPECT_TRUE(FCheckChanged.wait_for(guard, 30s, [&] { return FHolding; })) << "the held check";
    return held;
  }
  void ReleaseCheck() {
    {
      std::lock_guard guard(FCheckLock);
      FReleased = true;
    }
    FCheckChanged.notify_all();
  }
  std::vector<std::string> FillAPartOfTheLine(int aCount, const std::function<std::string(int)>& aGuessFrom);
  std::vector<std::string> Checked() {
    std::lock_guard guard(FCheckLock);
    return FChecked;
  }

  test::TConfigurationScope FConfiguration;
  test::TTempFolder FFolder;
  std::mutex FLock;
  std::vector<std::string> FEntries;
  TUserPtr FOperator, FGuest;
  TDeviceRef FDevice;
  TDevicesTreeFrameRef FWindow;
  std::unique_ptr<TTCPServer> FTCPServer;
  std::unique_ptr<TPumpedMainThread> FMainThread;
  std::unique_ptr<TWebServer> FServer;
  uint16_t FPort = 0;
  std::mutex FCheckLock;
  std::condition_variable FCheckChanged;
  bool FHolding = false, FReleased = false;
  std::vector<std::string> FChecked;
};

const std::string kLoggedIn = "0|Пользователь \"Оператор\" вошёл в систему через веб-интерфейс";
const std::string kLoggedOut = "0|Пользователь \"Оператор\" вышел из системы через веб-интерфейс";

TEST_F(WebServer, LoginSessionCookieAndLogout) {
  Listen();
  const std::string user = "Оператор:пароль:с:двоеточиями";

  const TAnswer challenge = Curl(FPort, "/");
  EXPECT_EQ(challenge.Status, 401);
  EXPECT_EQ(challenge.Header("www-authenticate"),
            "Basic realm=\"Kavex Merovia " + test::DottedVersion() + "\", charset=\"UTF-8\"");
  EXPECT_EQ(challenge.Header("access-control-allow-origin"), "*");
  EXPECT_EQ(challenge.Header("access-control-allow-credentials"), "");
  EXPECT_EQ(challenge.Header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(challenge.Body, "Вход не выполнен");

  const TAnswer login = Curl(FPort, "/", {"-u", user, "-c", Jar(), "-b", Jar()});
  EXPECT_EQ(login.Status, 200);
  const std::string cookie = login.Header("set-cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
  ASSERT_EQ(cookie.rfind("XMVSESSION=", 0), 0u) << cookie;
  EXPECT_EQ(cookie.find(';'), std::string("XMVSESSION=").size() + 64) << "a 256-bit identifier: " << cookie;
  EXPECT_EQ(login.Body.find("пароль"), std::string::npos);

  // The cookie alone is enough; the credentials are not asked again.
  EXPECT_EQ(Curl(FPort, "/", {"-b", Jar()}).Status, 200);

  // Logout redirects to "/", where the ended session is refused once and its cookie dropped.
  const TAnswer logout = Curl(FPort, "/logout", {"-L", "-c", Jar(), "-b", Jar()});
  EXPECT_EQ(logout.Statuses, (std::vector<int>{302, 401}));
  EXPECT_NE(logout.Header("set-cookie").find("Max-Age=0"), std::string::npos);
  EXPECT_EQ(Curl(FPort, "/", {"-b", Jar()}).Status, 401);

  // The browser's next attempt with credentials logs in with a new session.
  const TAnswer again = Curl(FPort, "/", {"-u", user, "-c", Jar(), "-b", Jar()});
  EXPECT_EQ(again.Status, 200);
  EXPECT_NE(again.Header("set-cookie"), cookie);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"0|Веб-сервер запущен на порту " + std::to_string(FPort), kLoggedIn,
                                                 kLoggedOut, kLoggedIn}));
}

TEST_F(WebServer, JsonRequestsForLoggedUsersOnly) {
  Listen();
  const std::vector<std::string> post = {"-H", "Content-Type: application/json", "--data-binary", kListRequest};
  auto with = [&](std::vector<std::string> aOptions) {
    aOptions.insert(aOptions.end(), post.begin(), post.end());
    return aOptions;
  };
  ASSERT_EQ(ListAnswer().rfind("{\"success\":true,\"data\":[{\"devices\":[{\"name\":\"Котельная\"", 0), 0u)
      << ListAnswer();

  // By session, and by credentials alone (no session is started for those).
  ASSERT_EQ(Curl(FPort, "/", {"-u", "Оператор:пароль:с:двоеточиями", "-c", Jar()}).Status, 200);
  const TAnswer bySession = Curl(FPort, "/", with({"-b", Jar()}));
  EXPECT_EQ(bySession.Status, 200);
  EXPECT_EQ(bySession.Body, ListAnswer());
  EXPECT_NE(bySession.Body.find("\"caption\":\"Цех <1>\""), std::string::npos) << "JSON, not HTML";
  EXPECT_EQ(bySession.Header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(bySession.Header("x-content-type-options"), "nosniff");
  const TAnswer byCredentials = Curl(FPort, "/api", with({"-u", "Оператор:пароль:с:двоеточиями"}));
  EXPECT_EQ(byCredentials.Status, 200);
  EXPECT_EQ(byCredentials.Body, ListAnswer());
  EXPECT_EQ(byCredentials.Header("set-cookie"), "");

  // Refused: no credentials, wrong ones, a user without the right.
  const TAnswer anonymous = Curl(FPort, "/", with({}));
  EXPECT_EQ(anonymous.Status, 401);
  EXPECT_EQ(anonymous.Body, "Вход не выполнен");
  EXPECT_EQ(Curl(FPort, "/", with({"-u", "Оператор:не тот"})).Status, 401);
  const TAnswer guest = Curl(FPort, "/", with({"-u", "Гость:гость"}));
  EXPECT_EQ(guest.Status, 403);
  EXPECT_EQ(guest.Body, "&quot;Доступ к веб-серверу&quot; отсутствует в списке прав текущего пользователя!");
  EXPECT_EQ(guest.Header("access-control-allow-origin"), "*");

  // A failed request is answered in the protocol.
  const TAnswer wrong =
      Curl(FPort, "/", {"-u", "Оператор:пароль:с:двоеточиями", "--data-binary", "{\"request\":\"нет\"}"});
  EXPECT_EQ(wrong.Body, "{\"success\":false,\"error\":\"Неизвестный запрос!\"}")
      << "bytes above 127 become question marks";
}

TEST_F(WebServer, UserWithoutTheRightIsToldOnceThenRefused) {
  Listen();
  const TAnswer first = Curl(FPort, "/", {"-u", "Гость:гость", "-c", Jar(), "-b", Jar()});
  EXPECT_EQ(first.Status, 403);
  EXPECT_EQ(first.Header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(first.Body, "&quot;Доступ к веб-серверу&quot; отсутствует в списке прав текущего пользователя!");
  EXPECT_EQ(Curl(FPort, "/", {"-u", "Гость:гость", "-c", Jar(), "-b", Jar()}).Status, 401);
  EXPECT_EQ(Entries().size(), 1u) << "only the start: a refused right is not journalled";
}

TEST_F(WebServer, FailedLoginIsJournalledSlowedAndNeverEchoed) {
  Listen({.FailedLoginDelay = 300ms});
  const auto start = std::chrono::steady_clock::now();
  const TAnswer answer = Curl(FPort, "/", {"-u", "Оператор\x01<b>:секретное-слово"});
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(answer.Status, 401);
  EXPECT_EQ(answer.Body.find("секретное"), std::string::npos);
  const auto entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1],
            "1|Неудачная попытка входа пользователя \"Оператор?<b>\" через веб-интерфейс с адреса 127.0.0.1");
  // No credentials at all: the browser's first request, neither journalled nor slowed.
  EXPECT_EQ(Curl(FPort, "/").Status, 401);
  EXPECT_EQ(Entries().size(), 2u);
}

// Credentials checked once are remembered until the server stops: a client sending them with
// every request keeps one session and never pays the check again (the stored hash is changed
// behind the server's back to show it), and a restart forgets them.
TEST_F(WebServer, VerifiedCredentialsAreNotCheckedAgainUntilRestart) {
  TWebServer& server = Listen();
  const std::string cookie = Curl(FPort, "/", {"-u", "Оператор:пароль:с:двоеточиями"}).Header("set-cookie");
  ASSERT_FALSE(cookie.empty());
  FOperator->SetPasswordHash(TUser::HashPassword("другой", 1000));
  for (int i = 0; i < 3; ++i) {
    const TAnswer answer = Curl(FPort, "/", {"-u", "Оператор:пароль:с:двоеточиями"});
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Header("set-cookie"), cookie) << "the same session";
  }
  const auto entries = Entries();
  EXPECT_EQ(std::count(entries.begin(), entries.end(), kLoggedIn), 1);
  server.Restart();
  ASSERT_TRUE(server.Listening());
  FPort = server.ListeningPort();
  EXPECT_EQ(Curl(FPort, "/", {"-u", "Оператор:пароль:с:двоеточиями"}).Status, 401);
  EXPECT_EQ(Curl(FPort, "/", {"-u", "Оператор:другой"}).Status, 200);
}

// A flood of credentials that must be checked: one check at a time, the rest told to come back
// (503) instead of queueing CPU work.
TEST_F(WebServer, ConcurrentPasswordChecksAreBounded) {
  FOperator->SetPasswordHash(TUser::HashPassword("медленный", TUser::PasswordHashIterations * 2));
  Listen({.FailedLoginDelay = 0ms, .MaxPasswordChecks = 1, .PasswordCheckWait = 0ms});
  std::vector<std::future<TAnswer>> answers;
  for (int i = 0; i < 4; ++i)
    answers.push_back(std::async(std::launch::async, [&, i] {
      return Curl(FPort, "/", {"-u", "Оператор:неверный" + std::to_string(i)});
    }));
  std::map<int, int> statuses;
  for (auto& answer : answers) ++statuses[answer.get().Status];
  EXPECT_GE(statuses[401], 1);
  EXPECT_GE(statuses[503], 1);
  EXPECT_EQ(statuses[401] + statuses[503], 4);
}

// Twenty requests at once with one right password, GET and JSON POST alike, before any was
// verified (as a browser's pictures or a script after a start): one password check, every one
// answered. Eight at once with one wrong password are guesses of their address, each checked in
// its turn (or told to come back): every 401 answers a check of its own, journalled.
TEST_F(WebServer, ParallelRequestsOfOneRightPasswordCostOneCheck) {
  std::atomic<int> checks{0};
  Listen({.FailedLoginDelay = 100ms, .PasswordCheck = [&](const TUser& aUser, const std::string& aPassword) {
            ++checks;
            // The hash's work: the others come meanwhile.
            std::this_thread::sleep_for(300ms);
            return aUser.CheckPassword(aPassword);
          }});
  const auto parallel = [&](const std::string& aCredentials) {
    std::vector<std::future<TAnswer>> answers;
    for (int i = 0; i < 20; ++i)
      answers.push_back(std::async(std::launch::async, [&, i] {
        std::vector<std::string> options{"-u", aCredentials};
        if (i % 2 == 1) options.insert(options.end(), {"--data-binary", kListRequest});
        return Curl(FPort, "/", options);
      }));
    std::map<int, int> statuses;
    for (auto& answer : answers) ++statuses[answer.get().Status];
    return statuses;
  };
  EXPECT_EQ(parallel("Оператор:пароль:с:двоеточиями"), (std::map<int, int>{{200, 20}}));
  EXPECT_EQ(checks, 1);
  const auto logins = Entries();
  EXPECT_EQ(std::count(logins.begin(), logins.end(), kLoggedIn), 1) << "one session for the ten pages";

  checks = 0;
  std::map<int, int> statuses = parallel("Оператор:неверный");
  EXPECT_EQ(statuses[401] + statuses[503], 20);
  EXPECT_GE(statuses[401], 1);
  EXPECT_EQ(checks, statuses[401]) << "a wrong password answered without a check of its own";
  const auto entries = Entries();
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                          [](const std::string& e) { return e.find("Неудачная попытка входа") != e.npos; }),
            statuses[401]);
}

TEST_F(WebServer, WithoutUsersEverythingIsOpenAndFailuresHaveAnErrorStatus) {
  Users->Clear();
  Listen();
  const TAnswer home = Curl(FPort, "/");
  EXPECT_EQ(home.Status, 200);
  EXPECT_EQ(home.Header("cache-control"), "no-cache");
  EXPECT_EQ(home.Header("set-cookie"), "");
  EXPECT_EQ(Curl(FPort, "/", {"--data-binary", kListRequest}).Body, ListAnswer());
  // Paths and queries not handled get the default page; the logout of nobody redirects home.
  for (const std::string path : {"/nowhere", "/?request=Frame", "/?x=1"})
    EXPECT_EQ(Curl(FPort, path).Status, 200) << path;
  EXPECT_EQ(Curl(FPort, "/logout").Status, 302);
  // No style sheet beside the program: the failure's message, escaped, with an error status.
  const TAnswer style = Curl(FPort, "/style.css");
  EXPECT_EQ(style.Status, 500);
  EXPECT_NE(style.Body.find("Cannot open file &quot;"), std::string::npos) << style.Body;
  // A body past the bound is refused by the HTTP layer, still with the header.
  const TAnswer large = Curl(FPort, "/", {"--data-binary", std::string(TWebServer::MaxRequestBodyLength + 1, ' ')});
  EXPECT_EQ(large.Status, 413);
  EXPECT_EQ(large.Header("access-control-allow-origin"), "*");
}

// The query dispatch: the parameter "request" named in any case, its value compared exactly; the
// handler runs for the logged user; an attachment's name never breaks the header.
TEST_F(WebServer, QueryRequestsGoToTheirRegisteredHandler) {
  Users->Clear();
  RegisterWebRequestHandler("x-test", [](TWebServer& aServer, const TWebQuery& aQuery) {
    if (aQuery.Parameter("guid") == "bad") throw std::runtime_error("<not a GUID>");
    TWebAnswer answer;
    answer.Body = "guid=" + aQuery.Parameter("GUID") + (aQuery.User() ? " user" : " nobody");
    answer.ContentType = "text/plain; charset=utf-8";
    answer.FileName = aQuery.Parameter("name");
    aServer.SetLastUsedRange(aQuery.User(), {1.5, 2.5});
    return answer;
  });
  Listen();
  const TAnswer found = Curl(FPort, "/?REQUEST=x-test&Guid=g1");
  EXPECT_EQ(found.Status, 200);
  EXPECT_EQ(found.Body, "guid=g1 nobody");
  EXPECT_EQ(found.Header("content-disposition"), "");
  ASSERT_TRUE(FServer->LastUsedRange(nullptr).has_value());
  EXPECT_EQ(FServer->LastUsedRange(nullptr)->End, 2.5);
  EXPECT_FALSE(FServer->LastUsedTimeChunk(nullptr).has_value());
  EXPECT_NE(Curl(FPort, "/?request=X-test").Body.find("guid="), 0u);
  // A failure quoting a parameter is escaped and has an error status.
  const TAnswer failed = Curl(FPort, "/?request=x-test&guid=bad");
  EXPECT_EQ(failed.Status, 500);
  EXPECT_EQ(failed.Body, "&lt;not a GUID&gt;");
  // A caption holding a quotation mark and a line break: one header, the full name in filename*.
  const TAnswer file = Curl(FPort, "/?request=x-test&name=a%22b%0D%0Ac%20%D1%8F.csv");
  EXPECT_EQ(file.Header("content-disposition"),
            "attachment; filename=\"a_b__c __.csv\"; filename*=UTF-8''a%22b%0D%0Ac%20%D1%8F.csv");
}

// A request's work runs on the main thread between the busy-mark callbacks; a stop while the
// main thread does not pump (it is the one stopping) ends the wait instead of hanging both.
TEST_F(WebServer, HandOversToTheMainThreadAreBracketedAndEndOnAStop) {
  Users->Clear();
  auto dispatcher = std::make_shared<THeadlessDispatcher>();
  SetMainThreadDispatcher(dispatcher);
  std::vector<std::string> calls;
  std::atomic<bool> ran{false};
  RegisterWebRequestHandler("x-main", [&ran](TWebServer& aServer, const TWebQuery&) {
    TWebAnswer answer;
    aServer.SynchronizeWork([&] {
      answer.Body = MainThread().IsMainThread() ? "main" : "other";
      ran = true;
    });
    return answer;
  });
  RegisterWebRequestHandler("x-fail", [](TWebServer& aServer, const TWebQuery&) {
    aServer.SynchronizeWork([] { throw std::runtime_error("window gone"); });
    return TWebAnswer();
  });
  std::atomic<bool> entered{false};
  RegisterWebRequestHandler("x-stop", [&](TWebServer& aServer, const TWebQuery&) {
    entered = true;
    aServer.SynchronizeWork([&] { ran = true; });
    return TWebAnswer();
  });
  TWebServer& server = Listen({.FailedLoginDelay = 0ms}, [&](TWebServer& aServer) {
    aServer.OnSynchronizeStart = [&] { calls.push_back("start"); };
    aServer.OnSynchronizeEnd = [&] { calls.push_back("end"); };
  });
  auto pumpWhile = [&](std::future<TAnswer>& aAnswer) {
    while (aAnswer.wait_for(0ms) != std::future_status::ready) dispatcher->ProcessFor(10ms);
    dispatcher->ProcessPending();
    return aAnswer.get();
  };
  auto main = std::async(std::launch::async, [this] { return Curl(FPort, "/?request=x-main"); });
  EXPECT_EQ(pumpWhile(main).Body, "main");
  auto failed = std::async(std::launch::async, [this] { return Curl(FPort, "/?request=x-fail"); });
  const TAnswer failure = pumpWhile(failed);
  EXPECT_EQ(failure.Status, 500);
  EXPECT_EQ(failure.Body, "window gone");
  EXPECT_EQ(calls, (std::vector<std::string>{"start", "end", "start", "end"}));

  ran = false;
  const std::string url = "http://127.0.0.1:" + std::to_string(FPort) + "/?request=x-stop";
  auto stopped = std::async(std::launch::async, [&] { return RunProcess({"curl", "-s", "--max-time", "30", url}); });
  ASSERT_TRUE(test::WaitUntil([&] { return entered.load(); }, "the request in its handler", 10s));
  server.Deactivate();
  EXPECT_NE(stopped.get().ExitCode, 0);
  dispatcher->ProcessPending();
  EXPECT_FALSE(ran);
  SetMainThreadDispatcher(nullptr);
}

// Failed logins of one address are answered one at a time, each after its delay: however many
// connections the address opens, its guesses are checked one after the other at least the delay
// apart; past four waiting ones it is told to come back; another address logs in meanwhile at once.
TEST_F(WebServer, FailedLoginsOfOneAddressAreCheckedOneAtATimeAfterTheirDelay) {
  std::mutex lock;
  std::condition_variable rightChecked;
  std::vector<std::chrono::steady_clock::time_point> guessed;
  std::optional<std::chrono::steady_clock::time_point> right;
  Listen({.FailedLoginDelay = 300ms, .PasswordCheck = [&](const TUser& aUser, const std::string& aPassword) {
            std::unique_lock guard(lock);
            if (aPassword.rfind("догадка", 0) == 0) {
              guessed.push_back(std::chrono::steady_clock::now());
              // The first guess is checked until the right password from the other address has
              // been: an address whose login waited for the guesses' line would come after all.
              rightChecked.wait_for(guard, 10s, [&] { return right.has_value(); });
            } else {
              right = std::chrono::steady_clock::now();
              rightChecked.notify_all();
            }
            return aUser.CheckPassword(aPassword);
          }});
  std::vector<std::future<TAnswer>> guesses;
  for (int i = 0; i < 8; ++i)
    guesses.push_back(std::async(std::launch::async, [&, i] {
      return Curl(FPort, "/", {"-u", "Оператор:догадка" + std::to_string(i)});
    }));
  const TAnswer other = Curl(FPort, "/", {"--interface", "127.0.0.2", "-u", "Оператор:пароль:с:двоеточиями"});
  EXPECT_EQ(other.Status, 200);
  std::map<int, int> statuses;
  for (auto& guess : guesses) {
    const TAnswer answer = guess.get();
    ++statuses[answer.Status];
    if (answer.Status == 503) {
      EXPECT_EQ(answer.Header("retry-after"), "1");
    }
  }
  EXPECT_EQ(statuses[401] + statuses[503], 8);
  EXPECT_GE(statuses[401], 5) << "one checked and four waiting at least";
  // The server's threads wrote them: read under the same lock.
  std::unique_lock checks(lock);
  std::sort(guessed.begin(), guessed.end());
  ASSERT_EQ(guessed.size(), static_cast<size_t>(statuses[401]));
  for (size_t i = 1; i < guessed.size(); ++i) EXPECT_GE(guessed[i] - guessed[i - 1], 290ms) << "guess " << i;
  // Checked while the guesses still held their address's line (by order, not by the clock of a
  // busy machine): had it waited for them, it would have come after the last.
  ASSERT_TRUE(right.has_value());
  ASSERT_FALSE(guessed.empty());
  EXPECT_LT(*right, guessed.back()) << "another address waited for the guesses";
  const auto entries = Entries();
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                          [](const std::string& e) { return e.find("Неудачная попытка входа") != e.npos; }),
            statuses[401]);
}

// The password checks of networks without a failed check go first, and within each kind the
// networks in turn, one check each; failed checks of all addresses together are one an interval.
// Three networks that failed once guess again behind a check held by a fourth, one of them from
// an address it never used; then a new network guesses from two addresses, and a login comes from
// a network without failures last: the new network's first guess goes first, then the login, then
// the networks that failed in turn (the new one among them now), the one with two checks waiting
// coming round again last; every failed check starts at least the interval after the one before.
TEST_F(WebServer, ChecksOfNetworksWithoutFailuresGoFirstTheNetworksInTurnAndFailedChecksAreSpacedInAll) {
  constexpr auto kInterval = 400ms;
  using TClock = std::chrono::steady_clock;
  std::mutex lock;
  std::condition_variable changed;
  bool holding = false, released = false;
  std::vector<std::pair<std::string, TClock::time_point>> checks;
  Listen({.FailedLoginDelay = 0ms,
          .MaxPasswordChecks = 1,
          .FailedCheckInterval = kInterval,
          .PasswordCheck = [&](const TUser& aUser, const std::string& aPassword) {
            std::unique_lock guard(lock);
            checks.emplace_back(aPassword, TClock::now());
            if (aPassword == "держать") {
              holding = true;
              changed.notify_all();
              changed.wait_for(guard, 30s, [&] { return released; });
            }
            return aUser.CheckPassword(aPassword);
          }});
  // From 127.<network>.0.<host>: each network a /24 of a /16 of its own (a failure marks the /16).
  const auto login = [&](int aNetwork, int aHost, const std::string& aPassword) {
    return std::async(std::launch::async, [this, aNetwork, aHost, aPassword] {
      return Curl(FPort, "/", {"--interface", Format("127.%d.0.%d", aNetwork, aHost), "-u", "Оператор:" + aPassword});
    });
  };
  const auto waitingChecks = [&](size_t aCount) {
    return test::WaitUntil([&] { return FServer->Sessions().WaitingChecks() == aCount; },
                           std::to_string(aCount) + " logins waiting for a check", 10s);
  };
  const TClock::time_point firstAsked = TClock::now();
  for (int network : {11, 12, 13}) EXPECT_EQ(login(network, 1, "догадка").get().Status, 401);
  auto held = login(10, 1, "держать");
  {
    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, 30s, [&] { return holding; }));
  }
  std::vector<std::future<TAnswer>> guesses;
  for (const auto& [network, host, password] :
       std::vector<std::tuple<int, int, std::string>>{{11, 1, "снова 11"},
                                                      {12, 1, "снова 12"},
                                                      {11, 2, "новый адрес 11"},
                                                      {13, 1, "снова 13"},
                                                      {14, 1, "новая сеть"},
                                                      {14, 2, "новая сеть ещё"}}) {
    guesses.push_back(login(network, host, password));
    ASSERT_TRUE(waitingChecks(guesses.size()));
  }
  auto right = login(2, 1, "пароль:с:двоеточиями");
  ASSERT_TRUE(waitingChecks(7));
  TClock::time_point letGo;
  {
    std::lock_guard guard(lock);
    letGo = TClock::now();
    released = true;
  }
  changed.notify_all();
  EXPECT_EQ(right.get().Status, 200);
  EXPECT_EQ(held.get().Status, 401);
  for (auto& answer : guesses) EXPECT_EQ(answer.get().Status, 401);

  std::lock_guard guard(lock);
  std::vector<std::string> order;
  for (const auto& check : checks) order.push_back(check.first);
  EXPECT_EQ(order,
            (std::vector<std::string>{"догадка", "догадка", "догадка", "держать", "новая сеть", "пароль:с:двоеточиями",
                                      "снова 11", "снова 12", "снова 13", "новая сеть ещё", "новый адрес 11"}));
  // The allowance holds one check and grows back one an interval; each failed check spends one
  // (the right password gives its check back). So the n-th failed check after any moment starts
  // n - 1 intervals after it at the earliest. Counted from moments this test knows to precede
  // them (the first guess asked, the held check let go), and not from the start of the check
  // before, which a busy machine may run late, the spacing is judged by the server's own clock.
  TClock::time_point from = firstAsked;
  int failed = 0;
  for (const auto& [password, at] : checks) {
    if (password == "пароль:с:двоеточиями") continue;
    if (at > letGo && from != letGo) {
      from = letGo;
      failed = 0;
    }
    EXPECT_GE(at - from, failed * kInterval - 1ms) << password << ", failed check " << failed + 1;
    ++failed;
  }
}

// Behind a held check, aCount guesses from the addresses aGuessFrom names fill their part of the
// line, the next is told to come back at once, and a login from another /16 still finds room; the
// passwords checked, in their order.
std::vector<std::string> WebServer::FillAPartOfTheLine(int aCount, const std::function<std::string(int)>& aGuessFrom) {
  ListenWithAHeldCheck();
  auto held = HoldACheck("127.10.0.1");
  std::vector<std::future<TAnswer>> guesses;
  // The guesses all differ (the same credentials would wait for one check).
  for (int i = 1; i <= aCount; ++i) guesses.push_back(LoginFrom(aGuessFrom(i), "догадка" + std::to_string(i)));
  const auto waiting = [&](int aChecks) { return FServer->Sessions().WaitingChecks() == static_cast<size_t>(aChecks); };
  EXPECT_TRUE(test::WaitUntil([&] { return waiting(aCount); }, "the guesses waiting", 10s));
  const TAnswer past = LoginFrom(aGuessFrom(aCount + 1), "догадка").get();
  EXPECT_EQ(past.Status, 503);
  EXPECT_EQ(past.Header("retry-after"), "1");
  auto right = LoginFrom("127.2.0.1", "пароль:с:двоеточиями");
  EXPECT_TRUE(test::WaitUntil([&] { return waiting(aCount + 1); }, "the login waiting", 10s));
  ReleaseCheck();
  EXPECT_EQ(right.get().Status, 200);
  for (auto& guess : guesses) EXPECT_EQ(guess.get().Status, 401);
  EXPECT_EQ(held.get().Status, 401);
  return Checked();
}

// One network has a bounded part of the line: behind a held check, ever-new addresses of one
// network (as a /64 gives any number of) fill their part, the next is told to come back at once,
// and a login from another network still finds room and waits for one of the network's checks
// only, not for the sixteen.
TEST_F(WebServer, ANetworksEverNewAddressesFillOnlyItsPartOfTheLine) {
  // Each network in a /16 of its own (a failure marks the /16).
  const std::vector<std::string> checked =
      FillAPartOfTheLine(16, [](int aHost) { return Format("127.20.0.%d", aHost); });
  ASSERT_EQ(checked.size(), 18u);
  EXPECT_EQ(checked[2], "пароль:с:двоеточиями") << "the login waited behind more than one of the network's guesses";
}

// One wider prefix has a bounded part of the line too: behind a held check, ever-new networks of one
// /16 (as one party holds), none of which failed yet, fill their part, the next is told to come
// back at once, and a login from another /16 still finds room.
TEST_F(WebServer, APrefixsEverNewNetworksFillOnlyItsPartOfTheLine) {
  FillAPartOfTheLine(32, [](int aNetwork) { return Format("127.40.%d.1", aNetwork); });
}

// A failed check marks the wider prefix of its network too (a /16 here): behind a held check,
// guesses from /24s never seen before of a /16 that failed once wait behind a first login from
// another /16 that came after them, as they would behind any network without failures.
TEST_F(WebServer, AFailedCheckMarksTheWiderPrefixOfItsNetwork) {
  ListenWithAHeldCheck();
  EXPECT_EQ(LoginFrom("127.30.0.1", "догадка0").get().Status, 401);
  auto held = HoldACheck("127.10.0.1");
  std::vector<std::future<TAnswer>> guesses;
  for (int network = 1; network <= 4; ++network) {
    guesses.push_back(LoginFrom(Format("127.30.%d.1", network), "догадка" + std::to_string(network)));
    ASSERT_TRUE(test::WaitUntil([&] { return FServer->Sessions().WaitingChecks() == guesses.size(); },
                                "the guesses waiting", 10s));
  }
  auto right = LoginFrom("127.2.0.1", "пароль:с:двоеточиями");
  ASSERT_TRUE(test::WaitUntil([&] { return FServer->Sessions().WaitingChecks() == 5; }, "the login waiting", 10s));
  ReleaseCheck();
  EXPECT_EQ(right.get().Status, 200);
  for (auto& guess : guesses) EXPECT_EQ(guess.get().Status, 401);
  EXPECT_EQ(held.get().Status, 401);
  EXPECT_EQ(Checked(), (std::vector<std::string>{"догадка0", "держать", "пароль:с:двоеточиями", "догадка1", "догадка2",
                                                 "догадка3", "догадка4"}));
}

// The allowance's last check is kept for networks without failures: while a network that failed
// waits for the allowance to grow back, a login from another network is checked at once, and so
// is a new network's guess that finds the allowance's last check; a further new network finds
// none and is told to come back, as the network that failed is.
TEST_F(WebServer, TheAllowancesLastCheckIsKeptForNetworksWithoutFailures) {
  std::mutex lock;
  std::vector<std::string> checked;
  Listen({.FailedLoginDelay = 0ms,
          .MaxPasswordChecks = 2,
          .PasswordCheckWait = 1s,
          .FailedCheckInterval = 60s,
          .PasswordCheck = [&](const TUser& aUser, const std::string& aPassword) {
            std::lock_guard guard(lock);
            checked.push_back(aPassword);
            return aUser.CheckPassword(aPassword);
          }});
  // From 127.<network>.0.1: each network a /24 of a /16 of its own (a failure marks the /16).
  const auto login = [&](int aNetwork, const std::string& aPassword) {
    return std::async(std::launch::async, [this, aNetwork, aPassword] {
      return Curl(FPort, "/", {"--interface", Format("127.%d.0.1", aNetwork), "-u", "Оператор:" + aPassword});
    });
  };
  EXPECT_EQ(login(11, "первая").get().Status, 401);
  auto again = login(11, "вторая");
  ASSERT_TRUE(test::WaitUntil([&] { return FServer->Sessions().WaitingChecks() == 1; }, "the guess to wait", 10s));
  EXPECT_EQ(login(2, "пароль:с:двоеточиями").get().Status, 200);
  EXPECT_EQ(login(12, "третья").get().Status, 401);
  const TAnswer spent = login(13, "четвёртая").get();
  EXPECT_EQ(spent.Status, 503);
  EXPECT_EQ(spent.Header("retry-after"), "1");
  EXPECT_EQ(again.get().Status, 503);
  std::lock_guard guard(lock);
  EXPECT_EQ(checked, (std::vector<std::string>{"первая", "пароль:с:двоеточиями", "третья"}));
}

// Pictures go to the main thread one at a time, the others waiting in turn, so a page waits
// behind the one picture drawn only. A picture whose client gave up leaves the line; past the
// bound of waiting pictures one is refused at once, and past a client's own bound its newest
// takes the place of its oldest waiting one: both refusals are 503 with Retry-After, and every
// other picture is drawn.
TEST_F(WebServer, PicturesWaitInTurnBoundedAndPagesGoAhead) {
  Users->Clear();
  std::atomic<int> drawn{0};
  // The first picture holds the main thread until the test lets it go (at the latest when it ends).
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  struct TRelease {
    std::promise<void>& Promise;
    bool Done = false;
    void operator()() {
      if (!std::exchange(Done, true)) Promise.set_value();
    }
    ~TRelease() { (*this)(); }
  } letGo{release};
  std::atomic<bool> first{true};
  RegisterWebRequestHandler("x-picture", [&](TWebServer& aServer, const TWebQuery& aQuery) {
    aServer.SynchronizePicture(aQuery.Client(), [&] {
      if (first.exchange(false)) released.wait();
      ++drawn;
    });
    return TWebAnswer{.Body = "picture"};
  });
  std::atomic<int> drawnBeforePage{-1};
  RegisterWebRequestHandler("x-page", [&](TWebServer& aServer, const TWebQuery&) {
    TWebAnswer answer;
    aServer.SynchronizeWork([&] {
      drawnBeforePage = drawn.load();
      answer.Body = "page";
    });
    return answer;
  });
  TWebServer& server = Listen({.FailedLoginDelay = 0ms, .MaxWaitingPictures = 4, .MaxWaitingPicturesPerClient = 1});
  const size_t queuedBefore = FMainThread->Queued();
  std::vector<std::future<TAnswer>> pictures;
  const auto ask = [&](int aClient, std::vector<std::string> aOptions = {}) {
    aOptions.insert(aOptions.end(), {"--interface", "127.0.0." + std::to_string(aClient)});
    pictures.push_back(
        std::async(std::launch::async, [this, aOptions] { return Curl(FPort, "/?request=x-picture", aOptions); }));
  };
  const auto waiting = [&](size_t aCount) {
    return test::WaitUntil([&] { return server.PictureTurns().Waiting() == aCount; },
                           std::to_string(aCount) + " pictures waiting", 10s);
  };
  // The first has the turn and holds the main thread; three more clients wait behind it.
  ask(10);
  ASSERT_TRUE(test::WaitUntil([&] { return FMainThread->Queued() == queuedBefore + 1; },
                              "the first picture handed over to the main thread", 10s));
  for (int client = 11; client <= 13; ++client) {
    ask(client);
    ASSERT_TRUE(waiting(static_cast<size_t>(client - 10)));
  }
  // A client that gives up while it waits leaves its place.
  const std::string url = "http://127.0.0.1:" + std::to_string(FPort) + "/?request=x-picture";
  auto impatient = std::async(std::launch::async, [&] {
    return RunProcess({"curl", "-s", "--interface", "127.0.0.14", "--max-time", "1", url});
  });
  ASSERT_TRUE(waiting(4));
  EXPECT_NE(impatient.get().ExitCode, 0);
  ASSERT_TRUE(waiting(3));
  // The line fills again; a fifth is refused at once; the last client's newer picture replaces
  // its waiting one.
  ask(14);
  ASSERT_TRUE(waiting(4));
  ask(15);
  ask(14);
  for (size_t refused : {4, 5}) {
    ASSERT_TRUE(test::WaitUntil([&] { return pictures[refused].wait_for(0ms) == std::future_status::ready; },
                                "a refusal", 10s));
    const TAnswer answer = pictures[refused].get();
    EXPECT_EQ(answer.Status, 503) << refused;
    EXPECT_EQ(answer.Header("retry-after"), "1") << refused;
    EXPECT_EQ(answer.Body, refused == 5 ? "Сервер занят, повторите запрос позже"
                                        : "Рисунок заменён более новым запросом того же клиента, повторите "
                                          "запрос позже");
  }
  EXPECT_EQ(server.PictureTurns().Waiting(), 4u);
  // A page asked meanwhile is queued behind the picture drawn alone.
  auto page = std::async(std::launch::async, [&] { return Curl(FPort, "/?request=x-page"); });
  ASSERT_TRUE(test::WaitUntil([&] { return FMainThread->Queued() == queuedBefore + 2; },
                              "the page handed over to the main thread", 10s));
  letGo();
  EXPECT_EQ(page.get().Body, "page");
  EXPECT_EQ(drawnBeforePage, 1) << "the page waited behind the pictures";
  for (auto& picture : pictures)
    if (picture.valid()) {
      EXPECT_EQ(picture.get().Body, "picture");
    }
  EXPECT_EQ(drawn, 5) << "the picture given up was not drawn";
}

// Once the program stops, work waiting for the main thread is given up, from either side of the
// hand-over: the stop never waits for the queue it is to empty. Nobody pumps the queue here: work
// that was not given up would hold its request until curl gave up on it.
TEST_F(WebServer, AProgramStopGivesUpWorkWaitingForTheMainThread) {
  Users->Clear();
  FMainThread.reset();
  auto dispatcher = std::make_shared<THeadlessDispatcher>();
  SetMainThreadDispatcher(dispatcher);
  std::atomic<int> entered{0}, ran{0};
  RegisterWebRequestHandler("x-wait", [&](TWebServer& aServer, const TWebQuery&) {
    ++entered;
    aServer.SynchronizeWork([&] { ++ran; });
    return TWebAnswer();
  });
  Listen();
  std::vector<std::future<TAnswer>> answers;
  for (int i = 0; i < 3; ++i)
    answers.push_back(std::async(std::launch::async, [&] { return Curl(FPort, "/?request=x-wait"); }));
  ASSERT_TRUE(test::WaitUntil([&] { return entered == 3; }, "the requests in their handler", 10s));
  struct TStopScope {
    TStopScope() { RequestProcessStop(); }
    ~TStopScope() { ResetProcessStop(); }
  } stop;
  for (auto& answer : answers) EXPECT_EQ(answer.get().Status, 500);
  dispatcher->ProcessPending();
  EXPECT_EQ(ran, 0);
  FServer.reset();
  SetMainThreadDispatcher(nullptr);
}

TEST(WebRequestParameters, ConversionsAndRefusals) {
  auto query = [](std::vector<std::pair<std::string, std::string>> aParameters) {
    return TWebQuery(std::move(aParameters), nullptr);
  };
  const TWebQuery q = query({{"Start", "2026-03-04T05:06"},
                             {"end", "2026-03-04"},
                             {"blank", "2026-03-04 23:59"},
                             {"guid", "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
                             {"format", "2"}});
  EXPECT_DOUBLE_EQ(WebRequestDateTime(q, "start"), EncodeDate(2026, 3, 4) + EncodeTime(5, 6, 0, 0));
  EXPECT_DOUBLE_EQ(WebRequestDateTime(q, "end"), EncodeDate(2026, 3, 4));
  EXPECT_DOUBLE_EQ(WebRequestDateTime(q, "blank"), EncodeDate(2026, 3, 4) + EncodeTime(23, 59, 0, 0));
  EXPECT_EQ(WebRequestDateTime(q, "absent"), 0);
  EXPECT_EQ(WebFormDateTime(WebRequestDateTime(q, "start")), "2026-03-04T05:06");
  EXPECT_EQ(GUIDToString(WebRequestGUID(q)), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
  EXPECT_EQ(WebRequestInteger(q, "format"), 2);
  EXPECT_EQ(WebRequestInteger(q, "absent", 1), 1);
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"start", "2026-02-30"},
                                                        {"start", "2026-03-04T24:00"},
                                                        {"start", "2026-3-4"},
                                                        {"start", "2026-03-04T05:06:07"},
                                                        {"start", "<b>"},
                                                        {"guid", "0123"},
                                                        {"guid", ""},
                                                        {"format", ""},
                                                        {"format", "1x"},
                                                        {"format", "99999999999999999999"}}) {
    const TWebQuery bad = query({{name, value}});
    EXPECT_THROW(name == "start"  ? (void)WebRequestDateTime(bad, name)
                 : name == "guid" ? (void)WebRequestGUID(bad)
                                  : (void)WebRequestInteger(bad, name),
                 std::invalid_argument)
        << name << "=" << value;
  }
  // Five weeks do not fit in 32 bits; units outside the table and negative lengths are refused;
  // up to the longest span a window takes, in any unit, and not past it.
  EXPECT_EQ(WebSliceLength(4, 5), 5LL * 604800 * 1000);
  EXPECT_EQ(WebSliceLength(0, 0), 0);
  EXPECT_THROW(WebSliceLength(5, 1), std::invalid_argument);
  EXPECT_THROW(WebSliceLength(-1, 1), std::invalid_argument);
  EXPECT_THROW(WebSliceLength(2, -1), std::invalid_argument);
  EXPECT_EQ(WebSliceLength(4, 2147483647), MaxTimeSpanMs);
  EXPECT_THROW(WebSliceLength(4, 2147483648), std::invalid_argument);
  EXPECT_EQ(WebSliceLength(0, MaxTimeSpanMs / 1000), MaxTimeSpanMs);
  EXPECT_THROW(WebSliceLength(0, MaxTimeSpanMs / 1000 + 1), std::invalid_argument);
  EXPECT_THROW(WebSliceLength(3, INT64_MAX), std::invalid_argument);
}

TEST(WebContentDisposition, FallbackAndEncodedNames) {
  EXPECT_EQ(WebContentDisposition("plain.txt"), "attachment; filename=\"plain.txt\"; filename*=UTF-8''plain.txt");
  EXPECT_EQ(WebContentDisposition("a\\b;c"), "attachment; filename=\"a_b;c\"; filename*=UTF-8''a%5Cb%3Bc");
}

TEST_F(WebServer, SettingsFileActivationAndATakenPort) {
  { std::ofstream(TWebServer::WebServerConfigFile()) << "[WebServer]\nActive=1\nPort=" << 70000 << "\n"; }
  TWebServer server(*FTCPServer, true);
  server.SetPort(0);
  server.LoadWebServer();
  EXPECT_TRUE(server.ShouldBeActive());
  EXPECT_EQ(server.Port(), 0) << "a port out of range keeps the current one";
  ASSERT_TRUE(server.Listening());
  server.SetPort(8078);
  server.SaveWebServer();
  const TMemIniFile ini(TWebServer::WebServerConfigFile());
  EXPECT_EQ(ini.ReadString("WebServer", "Active", ""), "1");
  EXPECT_EQ(ini.ReadString("WebServer", "Port", ""), "8078");

  // A second server on the port the first holds stays stopped and journals why.
  TWebServer second(*FTCPServer, true);
  second.SetPort(server.ListeningPort());
  second.SetShouldBeActive(true);
  second.Activate();
  EXPECT_FALSE(second.Listening());
  EXPECT_EQ(Entries().back().rfind("2|Критическая ошибка веб-сервера: ", 0), 0u) << Entries().back();

  server.Deactivate();
  EXPECT_FALSE(server.Listening());
  EXPECT_EQ(Entries().back(), "0|Веб-сервер остановлен");
  server.Deactivate();
  EXPECT_EQ(Entries().back(), "0|Веб-сервер остановлен");
}

// A stop closes the keep-alive connections that wait for their next request, within their bound.
TEST_F(WebServer, StopClosesIdleKeepAliveConnections) {
  Users->Clear();
  Listen();
  test::TLineClient client(FPort);
  ASSERT_TRUE(client.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(client.ReadLine(), "HTTP/1.1 200 OK");
  const auto start = std::chrono::steady_clock::now();
  FServer->Deactivate();
  EXPECT_LT(std::chrono::steady_clock::now() - start, TWebServerLimits().KeepAliveTimeout + 2s);
  EXPECT_TRUE(client.ClosedByServer(1s));
}

// Past the cap a connection waits for a connection thread to come free when every connection is
// being answered; it is not dropped, and the one answered gives its thread up at once. A
// connection idle between requests gives way to the newcomer instead.
TEST_F(WebServer, ConnectionsPastTheCapWaitForAThread) {
  Users->Clear();
  Listen({.FailedLoginDelay = 0ms, .MaxConnections = 1, .KeepAliveTimeout = 30s});
  const std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string data = "{\"request\":\"data\",\"device\":\"001\"}";
  auto first = std::make_unique<test::TLineClient>(FPort);
  TMonitorLock poll(FDevice->Monitor());
  ASSERT_TRUE(
      first->Send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(data.size()) + "\r\n\r\n" + data));
  EXPECT_TRUE(first->ReadLines(1, 300ms).empty()) << "waits for the poll";
  test::TLineClient second(FPort);
  ASSERT_TRUE(second.Send(request));
  EXPECT_TRUE(second.ReadLines(1, 300ms).empty()) << "answered past the cap";
  poll.unlock();
  EXPECT_EQ(first->ReadLine(), "HTTP/1.1 200 OK");
  EXPECT_EQ(second.ReadLine(), "HTTP/1.1 200 OK");
  EXPECT_TRUE(first->ClosedByServer(2s)) << "kept alive while another waited";

  // The second is idle now, within its keep-alive time: a newcomer takes its place.
  test::TLineClient third(FPort);
  ASSERT_TRUE(third.Send(request));
  EXPECT_EQ(third.ReadLine(), "HTTP/1.1 200 OK");
  EXPECT_TRUE(second.ClosedByServer(2s));
}

// Past the cap a kept connection gives its thread to a newcomer between two of its requests, and
// says so: its client's next request on it is answered, with "Connection: close", and the newcomer
// is served after it. Until a newcomer waits, its answers keep it.
TEST_F(WebServer, AKeptConnectionPastTheCapSaysThatItEndsWithItsAnswer) {
  Users->Clear();
  Listen({.FailedLoginDelay = 0ms, .MaxConnections = 1, .KeepAliveTimeout = 30s});
  test::TKeptHttpConnection kept(FPort);
  const test::TKeptHttpConnection::TResult first = kept.Get("/");
  ASSERT_EQ(first.Status, 200);
  EXPECT_FALSE(first.Closes);
  auto newcomer = std::async(std::launch::async, [this] { return test::TKeptHttpConnection(FPort).Get("/"); });
  test::TKeptHttpConnection::TResult next;
  for (int i = 0; i < 100 && !next.Closes; ++i) {
    next = kept.Get("/");
    ASSERT_EQ(next.Status, 200) << "request " << i << " on the kept connection";
    EXPECT_TRUE(next.Reused);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(next.Closes) << "the newcomer waited for two seconds";
  EXPECT_EQ(newcomer.get().Status, 200);
}

// A request whose body is still to come its grace after its head is late: past the cap it gives
// way to a newcomer as a slow head does. Within the grace it does not, and a body that came whole
// is answered however late it came.
TEST_F(WebServer, ALateRequestBodyGivesWayToANewcomer) {
  Users->Clear();
  Listen({.FailedLoginDelay = 0ms, .MaxConnections = 1, .KeepAliveTimeout = 30s, .BodyGrace = 500ms});
  const std::string data = "{\"request\":\"ping\"}";
  const std::string head = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(data.size()) + "\r\n\r\n";
  test::TLineClient slow(FPort);
  ASSERT_TRUE(slow.Send(head + data.substr(0, 5)));
  test::TLineClient newcomer(FPort);
  ASSERT_TRUE(newcomer.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_TRUE(newcomer.ReadLines(1, 200ms).empty()) << "the body was taken within its grace";
  EXPECT_EQ(newcomer.ReadLine(), "HTTP/1.1 200 OK");
  EXPECT_TRUE(slow.ClosedByServer(2s));

  // Alone, a body late at first and whole later is answered.
  Listen({.FailedLoginDelay = 0ms, .MaxConnections = 1, .BodyGrace = 100ms});
  test::TLineClient late(FPort);
  ASSERT_TRUE(late.Send(head + data.substr(0, 5)));
  EXPECT_TRUE(late.ReadLines(1, 300ms).empty());
  ASSERT_TRUE(late.Send(data.substr(5)));
  EXPECT_EQ(late.ReadLine(), "HTTP/1.1 200 OK");
}

// Clients that send a header line now and then (more of them than there are threads): each is
// closed once its request is not whole within the request time-out, a plain request is answered
// at once in their midst, and a stop ends them all at once.
TEST_F(WebServer, SlowClientsNeitherHoldTheServerNorItsStop) {
  Users->Clear();
  Listen({.FailedLoginDelay = 0ms, .MaxConnections = 4, .KeepAliveTimeout = 30s, .RequestTimeout = 30s});
  std::vector<std::unique_ptr<test::TLineClient>> slow;
  for (int i = 0; i < 8; ++i) {
    slow.push_back(std::make_unique<test::TLineClient>(FPort));
    ASSERT_TRUE(slow.back()->Send("GET / HTTP/1.1\r\nHost: x\r\n"));
  }
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    const TAnswer plain = Curl(FPort, "/");
    EXPECT_EQ(plain.Status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    for (auto& client : slow) client->Send("X-Drip: " + std::to_string(round) + "\r\n");
  }
  const auto start = std::chrono::steady_clock::now();
  FServer->Deactivate();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  for (auto& client : slow) EXPECT_TRUE(client->ClosedByServer(1s));

  // Within a short request time-out, a drip closes its own connection.
  Listen({.FailedLoginDelay = 0ms, .RequestTimeout = 500ms});
  test::TLineClient dripping(FPort);
  dripping.Send("GET / HTTP/1.1\r\n");
  bool closed = false;
  for (int i = 0; i < 20 && !closed; ++i) {
    dripping.Send("X-Drip: " + std::to_string(i) + "\r\n");
    closed = dripping.ClosedByServer(100ms);
  }
  EXPECT_TRUE(closed);
}

// A long archive posted goes out in chunks, read beside the writer, and reads as the lines
// joined with nothing between them. To an HTTP/1.0 client, which cannot keep a connection whose
// body ends with its last chunk, the answer says that the connection ends with it.
TEST_F(WebServer, AnArchiveIsStreamedInChunks) {
  Users->Clear();
  FDevice->InitializeDatabase();
  auto* t = dynamic_cast<IDoubleParameter*>(FDevice->Parameters()[0]);
  {
    TSQLiteTransaction transaction(*FDevice->FDConnection());
    for (int i = 0; i < 1000; ++i) {
      t->SetValue(i / 8.0);
      FDevice->SetDatabaseTimestamp(1700000000000 + 1000 * i);
      WriteToDatabaseRealTime(*FDevice);
    }
    transaction.Commit();
  }
  Listen();
  const std::string archive = R"({"request":"archive","device":"001","start":0,"end":9999999999999})";
  std::string expected;
  for (const std::string& line : FTCPServer->ProceedJSONRequest(archive)) expected += line;
  TMonitorLock writer(FDevice->FDConnection()->Monitor());
  const TAnswer answer = Curl(FPort, "/", {"--data-binary", archive});
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Header("transfer-encoding"), "chunked");
  EXPECT_EQ(answer.Header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(answer.Body.size(), expected.size());
  EXPECT_TRUE(answer.Body == expected);
  EXPECT_EQ(answer.Header("connection"), "");
  writer.unlock();
  const TAnswer old = Curl(FPort, "/", {"--http1.0", "-H", "Connection: keep-alive", "--data-binary", archive});
  EXPECT_EQ(old.Status, 200);
  EXPECT_EQ(old.Header("connection"), "close");
}

// A login of an unknown name costs what a wrong password does: one check of a stored hash.
TEST_F(WebServer, AnUnknownNameCostsTheHashWorkOfAWrongPassword) {
  std::mutex lock;
  std::vector<std::string> checked;
  Listen({.FailedLoginDelay = 0ms, .PasswordCheck = [&](const TUser& aUser, const std::string& aPassword) {
            std::lock_guard guard(lock);
            checked.push_back(aUser.PasswordHash());
            return aUser.CheckPassword(aPassword);
          }});
  struct TCase {
    const char* Credentials;
    int Status;
  };
  for (const TCase& c : {TCase{"Оператор:не тот", 401}, TCase{"Никто:не тот", 401}, TCase{"Никто:гость", 401},
                         TCase{"Гость:гость", 403}}) {
    SCOPED_TRACE(c.Credentials);
    {
      std::lock_guard guard(lock);
      checked.clear();
    }
    EXPECT_EQ(Curl(FPort, "/", {"-u", c.Credentials}).Status, c.Status);
    std::lock_guard guard(lock);
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0].rfind("PBKDF2-SHA256$1000$", 0), 0u) << "a stored hash of the same work: " << checked[0];
  }
}

// Restarts and a stop while clients keep asking (httplib's client as a second real peer): every
// request is answered or its connection closed, and the stop ends every connection thread.
TEST_F(WebServer, RestartsAndStopWhileClientsAsk) {
  TWebServer& server = Listen();
  server.SetPort(FPort);
  std::atomic<bool> done{false};
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 4; ++i)
    clients.emplace_back([&] {
      while (!done) {
        httplib::Client client("127.0.0.1", FPort);
        client.set_connection_timeout(2);
        client.set_read_timeout(5);
        client.set_basic_auth("Оператор", "пароль:с:двоеточиями");
        for (int j = 0; j < 5 && !done; ++j)
          if (auto result = client.Post("/", kListRequest, "application/json"); result && result->status == 200)
            ++answered;
      }
    });
  for (int i = 0; i < 3; ++i) {
    const int before = answered;
    ASSERT_TRUE(test::WaitUntil([&] { return answered > before + 10; }, "answers", 20s));
    server.Restart();
    ASSERT_EQ(server.ListeningPort(), FPort) << "a fixed port stays";
  }
  server.Deactivate();
  done = true;
  for (std::thread& client : clients) client.join();
  EXPECT_FALSE(server.Listening());
}

TEST(WebServerParsers, BasicCredentialsAndSessionCookie) {
  struct TCase {
    std::string Header;
    bool Parsed;
    std::string Name, Password;
  };
  // "user:pa:ss" "Оператор:x" "nocolon" "" ":"
  const std::vector<TCase> cases = {
      {"Basic dXNlcjpwYTpzcw==", true, "user", "pa:ss"},
      {"bAsIc   dXNlcjpwYTpzcw==  ", true, "user", "pa:ss"},
      {"Basic dXNlcjpwYTpzcw", true, "user", "pa:ss"},
      {"Basic 0J7Qv9C10YDQsNGC0L7RgDp4", true, "Оператор", "x"},
      {"Basic Og==", true, "", ""},
      {"Basic bm9jb2xvbg==", false, "", ""},
      {"Basic dXNlcjpwYTpzcw==x", false, "", ""},
      {"Basic dXNl*jpwYTpzcw==", false, "", ""},
      {"Bearer dXNlcjpwYTpzcw==", false, "", ""},
      {"Basic", false, "", ""},
      {"Basic " + std::string(5000, 'A'), false, "", ""},
  };
  for (const TCase& c : cases) {
    std::string name, password;
    EXPECT_EQ(ParseBasicCredentials(c.Header, name, password), c.Parsed) << c.Header;
    if (c.Parsed) {
      EXPECT_EQ(name + "|" + password, c.Name + "|" + c.Password) << c.Header;
    }
  }
  const std::string id(64, 'a');
  EXPECT_EQ(SessionCookieValue("a=1; XMVSESSION=" + id + "; b=2"), id);
  EXPECT_EQ(SessionCookieValue("XMVSESSION=" + id), id);
  EXPECT_EQ(SessionCookieValue("XXMVSESSION=" + id), "");
  EXPECT_EQ(SessionCookieValue("XMVSESSION=" + id + "0"), "");
  EXPECT_EQ(SessionCookieValue("XMVSESSION=" + std::string(64, 'G')), "");
  EXPECT_EQ(HTMLEscape("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
}

// The network whose failed logins mark every address of it (a /24, a /64 for IPv6), and the wider
// prefix whose failed logins mark every network in it (a /16, a /48 for IPv6).
TEST(WebServerParsers, ClientNetworks) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"192.168.1.77", "192.168.1.0/24", "192.168.0.0/16"},
      {"::ffff:10.20.30.40", "10.20.30.0/24", "10.20.0.0/16"},
      {"127.0.0.1", "127.0.0.0/24", "127.0.0.0/16"},
      {"fd00:4b4d:0:1::beef", "fd00:4b4d:0:1::/64", "fd00:4b4d:0::/48"},
      {"2001:db8:aa:bb:cc:dd:ee:ff", "2001:db8:aa:bb::/64", "2001:db8:aa::/48"},
      {"::1", "0:0:0:0::/64", "0:0:0::/48"},
      {"fe80::1:2:3:4%lo", "fe80:0:0:0::/64", "fe80:0:0::/48"},
      {"not an address", "not an address", "not an address"},
      {"", "", ""},
  };
  for (const auto& [address, network, wide] : cases) {
    EXPECT_EQ(WebClientNetwork(WebClientAddress(address)), network) << address;
    EXPECT_EQ(WebClientWideNetwork(WebClientAddress(address)), wide) << address;
  }
}

}  // namespace
}  // namespace km
