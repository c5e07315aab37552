// End to end: XMVService's web server under many clients. Three hundred addresses asking a chart
// each leave a page its connection thread and its turn behind the one picture drawn; a browser
// with two chart pictures at once and a page whose period is moved three times while pictures are
// drawn ends with every picture shown; forty addresses guessing passwords, whatever names they
// try, get about one failed check a second in all while a login from another network is answered
// within two seconds, and so does a first login while guesses come from ever-new addresses of one
// network, or from ever-new networks of one party's prefix; twenty requests at once with one right
// password after a start are all answered.
#include "tests/service/HostileLoadSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/OwnNetwork.h"
#include "tests/support/WaitUntil.h"
#include "base/StringUtils.h"
#include "model/UserUnit.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <thread>

namespace km {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::HttpGet;
using test::THostileClock;
using test::WaitUntil;

int Milliseconds(THostileClock::duration aTime) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(aTime).count());
}

// The chart window's picture of one day from aStart on.
std::string DayPicture(const std::string& aStart) {
  return "/?request=chart&guid=" + test::kStoredRowsChart + "&start=" + aStart + "&end=" + aStart + "T23:59&format=1";
}

TEST(ServiceWebTurns, ThreeHundredAddressesAskingChartsLeaveAPageItsThreadAndItsTurn) {
  test::TConfigurationScope configuration;
  test::MakeChartOfStoredRows(configuration, 10000);
  const uint16_t web = test::WebServerOn(configuration);
  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  ASSERT_TRUE(test::WaitListening(web));
  // The first picture reads the rows; the next ones draw what the window holds.
  ASSERT_EQ(HttpGet(web, test::kChartPicture).Status, 200);
  const test::THttpAnswer one = HttpGet(web, test::kChartPicture);
  ASSERT_EQ(one.Status, 200);
  std::printf("one picture: %d ms\n", Milliseconds(one.Took));

  std::vector<std::future<test::THttpAnswer>> pictures;
  for (int i = 0; i < 300; ++i) {
    const std::string from = "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
    pictures.push_back(
        std::async(std::launch::async, [web, from] { return HttpGet(web, test::kChartPicture, from, "", 120s); }));
  }
  // Most are refused at once (the line is full): by then every one has come.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return std::count_if(pictures.begin(), pictures.end(),
                             [](auto& aPicture) { return aPicture.wait_for(0ms) == std::future_status::ready; }) >= 200;
      },
      "the pictures past the line to be refused", 60s));
  const test::THttpAnswer page = HttpGet(web, "/", "127.0.0.2", "", 60s);
  EXPECT_EQ(page.Status, 200);
  // Behind the one picture being drawn at most (on a machine so busy that one picture takes longer
  // than the second the page has, the page may wait for it).
  EXPECT_LT(page.Took, std::max<std::chrono::milliseconds>(1s, one.Took + 300ms))
      << "a page waited behind the pictures";
  std::printf("a page among 300 addresses' pictures: %d ms\n", Milliseconds(page.Took));
  RecordProperty("PageMs", Milliseconds(page.Took));

  std::map<int, int> statuses;
  std::chrono::milliseconds slowestRefusal{0};
  for (auto& picture : pictures) {
    const test::THttpAnswer answer = picture.get();
    ++statuses[answer.Status];
    if (answer.Status == 503) {
      EXPECT_NE(answer.Head.find("Retry-After: 1"), std::string::npos) << answer.Head;
      slowestRefusal = std::max(slowestRefusal, answer.Took);
    }
  }
  EXPECT_EQ(statuses[200] + statuses[503], 300) << "every picture answered, drawn or refused";
  EXPECT_GE(statuses[200], 33) << "the one drawn and the 32 waiting";
  EXPECT_GE(statuses[503], 1);
  std::printf("pictures drawn %d, refused %d (slowest refusal %lld ms)\n", statuses[200], statuses[503],
              static_cast<long long>(slowestRefusal.count()));
  RecordProperty("Drawn", statuses[200]);
  RecordProperty("Refused", statuses[503]);

  const auto stop = THostileClock::now();
  EXPECT_EQ(service.Signal(SIGTERM), 0);
  EXPECT_LT(THostileClock::now() - stop, 5s);
}

// Headless Chromium loads, from a page of its own, two pictures of the chart window at once (two
// tabs) and a third whose period it moves three times while pictures are drawn (the "<<<" button
// pressed while the picture comes): without users the browser is one client, and every picture it
// shows in the end is whole.
TEST(ServiceWebTurns, ABrowserThatMovesOnWhilePicturesAreDrawnEndsWithItsPictures) {
  test::TConfigurationScope configuration;
  // Each picture of another day reads its rows anew: long enough for the next to come meanwhile.
  test::MakeChartOfStoredRows(configuration, 700000);
  const uint16_t web = test::WebServerOn(configuration);
  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  ASSERT_TRUE(test::WaitListening(web));
  const test::THttpAnswer one = HttpGet(web, DayPicture("2020-09-14"));
  ASSERT_EQ(one.Status, 200);
  std::printf("one picture of a day: %d ms\n", Milliseconds(one.Took));

  const std::string base = "http://127.0.0.1:" + std::to_string(web);
  const fs::path page = fs::path(configuration.DataHome()) / "browser.html";
  {
    std::ofstream html(page);
    // Each script runs alone, so the picture asked by one is on its way while the next waits.
    html << "<!DOCTYPE html><html><head><title>loading</title></head><body>\n"
         << "<img id=\"a\" src=\"" << base << DayPicture("2020-09-15") << "\">\n"
         << "<img id=\"b\" src=\"" << base << DayPicture("2020-09-16") << "\">\n"
         << "<img id=\"c\">\n"
         << "<script>function pause(ms) { const t = Date.now(); while (Date.now() - t < ms) {} }</script>\n";
    for (const char* day : {"2020-09-17", "2020-09-18", "2020-09-19"})
      html << "<script>document.getElementById('c').src = '" << base << DayPicture(day) << "';</script>\n"
           << "<script>pause(" << std::max<int>(100, Milliseconds(one.Took) / 2) << ");</script>\n";
    html << "<script>\n"
            "window.onload = () => {\n"
            "  const shown = id => { const i = document.getElementById(id);\n"
            "    return id + '=' + (i.complete && i.naturalWidth > 0 ? 'shown' : 'broken'); };\n"
            "  document.title = [shown('a'), shown('b'), shown('c')].join(' ') + ' c=' +\n"
            "      new URL(document.getElementById('c').src).searchParams.get('start');\n"
            "};\n"
            "</script></body></html>\n";
  }
  const TProcessResult browser =
      RunProcess({"chromium", "--headless", "--no-sandbox", "--disable-gpu",
                  "--user-data-dir=" + configuration.DataHome() + "/chromium", "--dump-dom", "file://" + page.string()},
                 true);
  ASSERT_EQ(browser.ExitCode, 0) << browser.Output;
  const size_t title = browser.Output.find("<title>");
  ASSERT_NE(title, std::string::npos) << browser.Output;
  EXPECT_EQ(browser.Output.substr(title, browser.Output.find("</title>") - title),
            "<title>a=shown b=shown c=shown c=2020-09-19");
  EXPECT_EQ(service.Signal(SIGTERM), 0);
}

// One client (an address, no users being defined) asks nine pictures one after the other while
// the first is drawn: the second to seventh wait, and the eighth and ninth take the places of the
// two it asked longest ago, the second and the third, which are told to come back; the first and
// the fourth to ninth are drawn.
TEST(ServiceWebTurns, OfNinePicturesOfOneClientTheTwoAskedLongestAgoGiveWay) {
  test::TConfigurationScope configuration;
  test::MakeChartOfStoredRows(configuration, 700000);
  const uint16_t web = test::WebServerOn(configuration);
  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  ASSERT_TRUE(test::WaitListening(web));
  // What a picture of every row costs when its rows are read anew: the first of the nine is one
  // (another period), so the others come while it is drawn, far enough apart to come in order.
  const test::THttpAnswer whole = HttpGet(web, test::kChartPicture);
  ASSERT_EQ(whole.Status, 200);
  const auto apart = std::clamp<std::chrono::milliseconds>(whole.Took / 20, 20ms, 100ms);
  std::vector<std::future<test::THttpAnswer>> pictures;
  for (int i = 0; i < 9; ++i) {
    const std::string target =
        i == 0 ? "/?request=chart&guid=" + test::kStoredRowsChart + "&start=2019-12-31&end=2021-01-01&format=1"
               : DayPicture("2020-09-" + std::to_string(12 + i));
    pictures.push_back(
        std::async(std::launch::async, [web, target] { return HttpGet(web, target, "127.0.0.7", "", 120s); }));
    std::this_thread::sleep_for(apart);
  }
  ASSERT_NE(pictures[0].wait_for(0ms), std::future_status::ready)
      << "the first picture was drawn before the ninth was asked (every row read in " << Milliseconds(whole.Took)
      << " ms)";
  std::string outcome;
  for (auto& picture : pictures) {
    const test::THttpAnswer answer = picture.get();
    outcome += answer.Status == 200 ? "drawn " : std::to_string(answer.Status) + " ";
    if (answer.Status == 503) {
      EXPECT_EQ(answer.Body, "Рисунок заменён более новым запросом того же клиента, повторите запрос позже");
    }
  }
  EXPECT_EQ(outcome, "drawn 503 503 drawn drawn drawn drawn drawn drawn ");
  EXPECT_EQ(service.Signal(SIGTERM), 0);
}

// Forty addresses of one network guess for ten seconds, each as fast as it is answered, half of
// them a user's name and half names of their own. The failed checks of all of them together come
// about one a second; three users log in from networks without failures during it (credentials
// never seen before, so each is checked), each answered within two seconds.
TEST(ServiceWebTurns, FortyAddressesGuessAboutOnceASecondInAllAndALoginIsAnsweredWithinTwoSeconds) {
  test::TConfigurationScope configuration;
  const std::vector<std::string> names{"operator", "engineer", "chief", "alone"};
  // The stored hashes of a real installation: each check is its full work.
  std::vector<std::pair<std::string, std::string>> users;
  for (const std::string& name : names) users.emplace_back(name, TUser::HashPassword("right-" + name));
  test::SaveWebUsers(users);
  const uint16_t web = test::WebServerOn(configuration);
  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  ASSERT_TRUE(WaitUntil([&] { return HttpGet(web, "/", "127.0.0.1", "", 2s).Status == 401; }, "the web server"));
  // A login with nobody guessing: what a check costs on this machine, loaded as it is, comes on top
  // of the two seconds.
  const test::THttpAnswer quiet = HttpGet(web, "/", "127.0.0.5", test::BasicAuthorization("alone:right-alone"), 30s);
  ASSERT_EQ(quiet.Status, 200);
  const auto bound = 2s + 2 * quiet.Took;

  const auto begin = THostileClock::now();
  std::vector<std::string> addresses;
  for (int i = 0; i < 40; ++i) addresses.push_back("127.0.0." + std::to_string(10 + i));
  test::TGuessers guessers(web, addresses, begin + 10s, [](size_t aGuesser, int aGuess) {
    const std::string name =
        aGuesser % 2 == 0 ? "operator" : "name" + std::to_string(aGuesser) + "-" + std::to_string(aGuess);
    return name + ":guess" + std::to_string(aGuess);
  });
  std::vector<int> logins;
  for (int k = 0; k < 3; ++k) {
    std::this_thread::sleep_until(begin + std::chrono::seconds(2 + 3 * k));
    // Another /16 each: the guesses' failures mark their /16.
    const test::THttpAnswer login = HttpGet(web, "/", "127." + std::to_string(2 + k) + ".0.1",
                                            test::BasicAuthorization(names[k] + ":right-" + names[k]), 30s);
    EXPECT_EQ(login.Status, 200);
    EXPECT_LT(login.Took, bound) << "a login from an address without failures waited behind the guesses (alone "
                                 << Milliseconds(quiet.Took) << " ms)";
    logins.push_back(Milliseconds(login.Took));
  }
  guessers.Join();
  // The guesses still in line when the ten seconds ended are answered after them.
  const double seconds = std::chrono::duration<double>(THostileClock::now() - begin).count();
  EXPECT_EQ(service.Signal(SIGTERM), 0);
  EXPECT_EQ(guessers.Other, 0);
  const int failed = std::atoi(test::Sqlite3(configuration.File("databases/journal.sqlite3"),
                                             "SELECT count(*) FROM Events WHERE Text LIKE 'Неудачная попытка входа%'")
                                   .c_str());
  EXPECT_EQ(failed, guessers.Refused.load()) << "each failed check is answered 401, nothing else is";
  // Two at once after a quiet time, then one a second.
  EXPECT_LE(failed, static_cast<int>(seconds) + 3) << failed << " failed checks in " << seconds << " s";
  EXPECT_GE(failed, static_cast<int>(seconds / 2)) << "the guesses were checked at all";
  std::printf("failed checks %d in %.1f s (%.2f a second), busy answers %d; logins took %d, %d, %d ms\n", failed,
              seconds, failed / seconds, guessers.Busy.load(), logins[0], logins[1], logins[2]);
  RecordProperty("FailedChecksPerSecond", Format("%.2f", failed / seconds));
  RecordProperty("LoginMs", Format("%d %d %d", logins[0], logins[1], logins[2]));
}

// The service of the first-login tests, in a network of the test's own: users "alone" and user0…
// with the stored hashes of a real installation (each check is its full work).
class TFirstLogins {
 public:
  explicit TFirstLogins(int aLogins) : FLogins(aLogins) {
    std::vector<std::pair<std::string, std::string>> users{{"alone", TUser::HashPassword("right-alone")}};
    for (int k = 0; k < aLogins; ++k)
      users.emplace_back("user" + std::to_string(k), TUser::HashPassword("right-" + std::to_string(k)));
    test::SaveWebUsers(users);
    Web = test::WebServerOn(Configuration);
    Service = std::make_unique<test::TServiceRun>(Configuration.DataHome());
  }
  // Waits for the web server, then logs "alone" in from aFrom with nobody guessing: what a check
  // costs on this machine, loaded as it is.
  ::testing::AssertionResult Start(const std::string& aFrom) {
    if (!Service->WaitStarted()) return ::testing::AssertionFailure() << Service->StandardError();
    if (!WaitUntil([&] { return HttpGet(Web, "/", aFrom, "", 2s).Status == 401; }, "the web server"))
      return ::testing::AssertionFailure() << "the web server did not answer";
    const test::THttpAnswer quiet = HttpGet(Web, "/", aFrom, test::BasicAuthorization("alone:right-alone"), 30s);
    FQuiet = quiet.Took;
    if (quiet.Status != 200) return ::testing::AssertionFailure() << "alone: " << quiet.Status;
    return ::testing::AssertionSuccess();
  }
  // From a second after aBegin on, one a second, user k logs in for the first time from aFrom(k):
  // each is answered within a few seconds (the checks that may be under way, and the allowance's
  // growing back, on cores that the guessers and the other tests of the run keep busy). The times
  // taken, as text.
  std::string LogIn(THostileClock::time_point aBegin, const std::function<std::string(int)>& aFrom) {
    const auto bound = 4s + 2 * FQuiet;
    std::string took;
    for (int k = 0; k < FLogins; ++k) {
      std::this_thread::sleep_until(aBegin + std::chrono::seconds(1 + k));
      const test::THttpAnswer login =
          HttpGet(Web, "/", aFrom(k),
                  test::BasicAuthorization("user" + std::to_string(k) + ":right-" + std::to_string(k)), 30s);
      EXPECT_EQ(login.Status, 200) << "login " << k << " from " << aFrom(k) << " after " << Milliseconds(login.Took)
                                   << " ms: " << login.Body;
      EXPECT_LT(login.Took, bound) << "login " << k << " waited behind the guesses (alone " << Milliseconds(FQuiet)
                                   << " ms)";
      took += " " + std::to_string(Milliseconds(login.Took));
    }
    return took;
  }

  test::TConfigurationScope Configuration;
  uint16_t Web = 0;
  std::unique_ptr<test::TServiceRun> Service;

 private:
  const int FLogins;
  std::chrono::milliseconds FQuiet{0};
};

// A hundred connections guess for eight seconds, each guess from an address never seen before of
// one IPv6 network (a /64 gives any number of them), while users log in for the first time from
// another network (of another /48: the guesses' failures mark their /48), one a second: every
// login is answered, none refused busy, each within a few seconds.
TEST(ServiceWebTurns, GuessesFromEverNewAddressesOfOneNetworkHoldNoLoginOfAnother) {
  test::TOwnNetwork network({"fd00:4b4d::/32"});
  ASSERT_TRUE(network.Ready());
  constexpr int kLogins = 6;
  TFirstLogins service(kLogins);
  ASSERT_TRUE(service.Start("fd00:4b4d:1:2::1"));
  const auto begin = THostileClock::now();
  std::atomic<int> address{0};
  test::TGuessers guessers(
      service.Web, 100, [&](size_t, int) { return Format("fd00:4b4d:0:1::%x", static_cast<unsigned>(++address)); },
      begin + std::chrono::seconds(1 + kLogins),
      [](size_t aGuesser, int aGuess) {
        return (aGuesser % 2 == 0 ? "user" + std::to_string(aGuess % kLogins) : "name" + std::to_string(aGuess)) +
               ":guess" + std::to_string(aGuesser) + "-" + std::to_string(aGuess);
      });
  const std::string took = service.LogIn(begin, [](int aLogin) { return Format("fd00:4b4d:1:2::%x", 16 + aLogin); });
  // The guesses still in line are not waited for: the stop ends them.
  const double seconds = std::chrono::duration<double>(THostileClock::now() - begin).count();
  EXPECT_EQ(service.Service->Signal(SIGTERM), 0);
  guessers.Join();
  EXPECT_GE(address.load(), 200) << "the guesses came from ever-new addresses";
  const int failed = std::atoi(test::Sqlite3(service.Configuration.File("databases/journal.sqlite3"),
                                             "SELECT count(*) FROM Events WHERE Text LIKE 'Неудачная попытка входа%'")
                                   .c_str());
  // Two at once after a quiet time, then one a second.
  EXPECT_LE(failed, static_cast<int>(seconds) + 3) << failed << " failed checks in " << seconds << " s";
  std::printf("guesses from %d addresses, failed checks %d, busy answers %d; first logins took%s ms\n", address.load(),
              failed, guessers.Busy.load(), took.c_str());
  RecordProperty("LoginMs", took);
}

// Forty connections guess for five seconds, each guess from a network never seen before of one
// party's prefix (a new /64 of one IPv6 /48, or a new /24 of one IPv4 /16), while users log in for
// the first time from another prefix, one a second: the party's first failures mark its prefix, so
// its new networks wait behind the logins, and each login is answered within a few seconds.
class ServiceWebTurnsOfOnePrefix : public ::testing::TestWithParam<bool> {
 protected:
  bool IPv6() const { return GetParam(); }
  // The n-th network of the guessing party, and the address of the k-th login from elsewhere.
  std::string Guesser(unsigned aNetwork) const {
    return IPv6() ? Format("fd00:4b4d:0:%x::1", aNetwork % 0x10000) : Format("127.1.%u.1", aNetwork % 256);
  }
  std::string Login(int aLogin) const {
    return IPv6() ? Format("fd00:4b4d:1:%x::1", 16 + aLogin) : Format("127.%d.0.1", 2 + aLogin);
  }
};

TEST_P(ServiceWebTurnsOfOnePrefix, GuessesFromEverNewNetworksOfOnePrefixHoldNoLoginFromAnother) {
  test::TOwnNetwork network({"fd00:4b4d::/32"});
  ASSERT_TRUE(network.Ready());
  constexpr int kLogins = 4;
  TFirstLogins service(kLogins);
  ASSERT_TRUE(service.Start(Login(kLogins)));
  const auto begin = THostileClock::now();
  std::atomic<unsigned> networks{0};
  test::TGuessers guessers(
      service.Web, 40, [&](size_t, int) { return Guesser(++networks); }, begin + std::chrono::seconds(1 + kLogins),
      [](size_t aGuesser, int aGuess) {
        return "user" + std::to_string(aGuess % kLogins) + ":guess" + std::to_string(aGuesser) + "-" +
               std::to_string(aGuess);
      });
  const std::string took = service.LogIn(begin, [this](int aLogin) { return Login(aLogin); });
  // The guesses still in line are not waited for: the stop ends them.
  const unsigned guessed = networks.load();
  EXPECT_EQ(service.Service->Signal(SIGTERM), 0);
  guessers.Join();
  EXPECT_GE(guessed, 100u) << "the guesses came from ever-new networks";
  std::printf("guesses from %u networks, failed checks %d; first logins took%s ms\n", guessed, guessers.Refused.load(),
              took.c_str());
  RecordProperty("LoginMs", took);
}

INSTANTIATE_TEST_SUITE_P(Prefixes, ServiceWebTurnsOfOnePrefix, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& aInfo) { return aInfo.param ? "IPv6" : "IPv4"; });

// Twenty requests at once with one user's right password, half of them pages and half JSON
// requests, right after a start (nothing verified, no session): every one is answered, none told
// to come back.
TEST(ServiceWebTurns, TwentyParallelRequestsOfOneRightPasswordAfterAStartAreAllAnswered) {
  test::TConfigurationScope configuration;
  test::SaveWebUsers({{"operator", TUser::HashPassword("right")}});
  const uint16_t web = test::WebServerOn(configuration);
  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  ASSERT_TRUE(WaitUntil([&] { return HttpGet(web, "/", "127.0.0.1", "", 2s).Status == 401; }, "the web server"));
  const std::string url = "http://127.0.0.1:" + std::to_string(web) + "/";
  std::vector<std::future<int>> answers;
  for (int i = 0; i < 20; ++i)
    answers.push_back(std::async(std::launch::async, [&, i] {
      if (i % 2 == 0) return HttpGet(web, "/", "127.0.0.1", test::BasicAuthorization("operator:right"), 60s).Status;
      const TProcessResult posted =
          RunProcess({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "60", "-u", "operator:right",
                      "--data-binary", R"({"request":"ping"})", url});
      return std::atoi(posted.Output.c_str());
    }));
  std::map<int, int> statuses;
  for (auto& answer : answers) ++statuses[answer.get()];
  EXPECT_EQ(statuses, (std::map<int, int>{{200, 20}}));
  EXPECT_EQ(service.Signal(SIGTERM), 0);
  const std::string texts = test::JournalTexts(configuration.ConfigurationFolder());
  EXPECT_EQ(texts.find("Неудачная попытка входа"), std::string::npos) << texts;
}

}  // namespace
}  // namespace km
