// End to end: XMVService (and the desktop program where the fault was the desktop's too) as an
// administrator and an attacker meet it: a mail server that never answers an autoreport, a web
// client that queues many pictures, a huge window file, the program's own OPC device at
// autostart, guessed web passwords, large web answers, unreadable settings under -english and a
// journal file that is no database. The stop stays within seconds, every refused input has its
// journal line, and nothing is lost.
#include "tests/service/HostileLoadSupport.h"
#include "tests/service/OwnOPCDevice.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/ExchangeScopes.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/MeasurementRows.h"
#include "tests/support/WaitUntil.h"
#include "base/DateUtils.h"
#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "instruments/DeviceGARV8Unit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/ParameterUnit.h"
#include "model/UserUnit.h"
#include "notify/SMTPClientUnit.h"
#include "servers/OPCServerSettingsUnit.h"
#include "servers/XMVOPCCOMServerUnit.h"
#include "statistics/ChartStatisticFrameUnit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace km {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::HttpGet;
using test::ResidentKiB;
using test::THostileClock;
using test::WaitUntil;

using test::kChartPicture;
using test::kStoredRowsChart;
using test::MakeChartOfStoredRows;
using test::WaitListening;
using test::WebServerOn;

// ---------------------------------------------------------------------------------------------
// Autoreports against a mail server that never answers

// A journal window whose autoreport mails a TXT file to aList every minute at the second aSecond.
std::string MailedJournalWindow(const std::string& aGUID, const std::string& aCaption, int aSecond,
                                const TGUID& aList) {
  return Format(
      "[AttachableFrame]\nGUID=%s\nCaption=%s\n[Autoreport0]\nActive=1\nScheduleActive0=1\nSchedulePeriodicity0=0\n"
      "ScheduleWeekDay0=1\nScheduleMonthDay0=1\nScheduleDayTime0=%.15f\nSendViaEmail=1\nEmailRecipients0=%s\n"
      "SaveToFolder=0\nSaveAsTXT=1\nSaveAsCSV=0\nSaveAsPDF=0\n",
      aGUID.c_str(), aCaption.c_str(), EncodeTime(0, 0, aSecond % 60, 0), aList.ToString().c_str());
}

TEST(ServiceHostileLoad, AnAutoreportMailingToASilentServerHoldsNeitherThePagesNorTheStop) {
  test::TConfigurationScope configuration;
  test::TSilentServer mail;
  TGUID list;
  {
    TSMTPClient client;
    client.Server = "127.0.0.1";
    client.Port = mail.Port();
    client.Email = "xmv@example.com";
    client.EmailRecipientsLists.push_back(std::make_unique<TEmailRecipients>());
    client.EmailRecipientsLists[0]->Emails() = {"operator@example.com"};
    list = client.EmailRecipientsLists[0]->GUID();
    client.SaveSMTPClient();
  }
  // The first report falls due a few seconds after the start, the second three seconds later:
  // by then the stop has begun, and it must start nothing.
  const int second = DecodeDateTime(Now()).Second + 5;
  configuration.Write("journals/{A0000000-0000-4000-8000-0000000000A1}.ini",
                      MailedJournalWindow("{A0000000-0000-4000-8000-0000000000A1}", "Журнал один", second, list));
  configuration.Write("journals/{A0000000-0000-4000-8000-0000000000A2}.ini",
                      MailedJournalWindow("{A0000000-0000-4000-8000-0000000000A2}", "Журнал два", second + 3, list));
  const uint16_t web = WebServerOn(configuration);

  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  const auto journal = [&] { return test::JournalTexts(configuration.ConfigurationFolder()); };
  ASSERT_TRUE(WaitUntil(
      [&] {
        return mail.Accepted() > 0 &&
               journal().find("Начато формирование автоматического отчёта окна \"Журнал один\"") != std::string::npos;
      },
      "the first report to mail", 30s))
      << journal();
  // The mail waits for its server on a thread of its own: the pages are answered meanwhile.
  const test::THttpAnswer page = HttpGet(web, "/");
  EXPECT_EQ(page.Status, 200);
  EXPECT_LT(page.Took, test::EndBound(1s));

  const auto stop = THostileClock::now();
  EXPECT_EQ(service.Signal(SIGTERM), 0);
  const auto took = THostileClock::now() - stop;
  EXPECT_LT(took, test::EndBound(5s)) << "the stop waited for the mail server";
  std::printf("stop with a mail under way: %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  RecordProperty("StopMs", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  const std::string texts = journal();
  EXPECT_NE(texts.find("2|Во время создания автоматического отчёта для окна \"Журнал один\" произошла ошибка: "
                       "\"Отправка письма прервана: программа завершает работу\"!"),
            std::string::npos)
      << texts;
  EXPECT_EQ(texts.find("Журнал два"), std::string::npos) << "a report started after the stop signal\n" << texts;
  EXPECT_EQ(texts.find("успешно сформирован"), std::string::npos) << texts;
  EXPECT_NE(texts.find("0|Служба остановлена"), std::string::npos) << texts;
}

// ---------------------------------------------------------------------------------------------
// Pictures queued by web clients, then the stop

class HostileLoad : public ::testing::TestWithParam<bool> {
 protected:
  bool Desktop() const { return GetParam(); }
};

std::string ProgramName(const ::testing::TestParamInfo<bool>& aInfo) {
  return aInfo.param ? "KavexMerovia" : "XMVService";
}

// Twenty-four clients (as many addresses, since no users are defined) each ask for a picture at
// once, and one more client seven times: its seventh takes the place of its first waiting one,
// which is refused at once (503, Retry-After); a page asked meanwhile goes ahead of the pictures
// that wait; the stop gives the queue up and ends within two seconds.
TEST_P(HostileLoad, QueuedPicturesHoldNeitherAPageNorTheStop) {
  test::TConfigurationScope configuration;
  MakeChartOfStoredRows(configuration, 100000);
  const uint16_t web = WebServerOn(configuration);
  test::TProgramRun program(Desktop(), configuration.DataHome());
  ASSERT_TRUE(WaitListening(web)) << program.StandardError();
  // The first picture reads the rows; the next ones draw what the window holds.
  ASSERT_EQ(HttpGet(web, kChartPicture).Status, 200);
  const test::THttpAnswer one = HttpGet(web, kChartPicture);
  ASSERT_EQ(one.Status, 200) << one.Head << one.Body;
  ASSERT_EQ(one.Body.substr(1, 3), "PNG");
  RecordProperty("PictureMs", static_cast<int>(one.Took.count()));
  std::printf("one picture: %lld ms\n", static_cast<long long>(one.Took.count()));

  std::vector<std::future<test::THttpAnswer>> pictures;
  const auto ask = [&](const std::string& aFrom) {
    pictures.push_back(
        std::async(std::launch::async, [&, aFrom] { return HttpGet(web, kChartPicture, aFrom, "", 30s); }));
  };
  for (int i = 0; i < 24; ++i) ask("127.0.0." + std::to_string(10 + i));
  // Long enough for the twenty-four to be in line first, short enough that they are still being
  // drawn when the seven come, however fast this machine draws.
  std::this_thread::sleep_for(std::clamp<std::chrono::milliseconds>(8 * one.Took, 50ms, 300ms));
  // Seven of one client while its pictures wait: six wait, and whichever came first of them gives
  // its place to the seventh and is refused at once.
  for (int i = 0; i < 7; ++i) ask("127.0.0.50");
  std::future<test::THttpAnswer>* refused = nullptr;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (size_t i = pictures.size() - 7; i < pictures.size() && !refused; ++i)
          if (pictures[i].wait_for(0ms) == std::future_status::ready) refused = &pictures[i];
        return refused != nullptr;
      },
      "a picture of one client to be replaced", 5s));
  const test::THttpAnswer second = refused->get();
  EXPECT_EQ(second.Status, 503) << second.Head;
  EXPECT_NE(second.Head.find("Retry-After: 1"), std::string::npos) << second.Head;
  const test::THttpAnswer page = HttpGet(web, "/", "127.0.0.2", "", 5s);
  EXPECT_EQ(page.Status, 200);
  // Behind the one picture being drawn at most, not behind the twenty-nine that wait (on a machine so
  // busy that one picture takes longer than the second the page has, the page may wait for it; and
  // that picture, drawn while thirty clients wait on the same cores, takes longer than the one
  // drawn alone: under ThreadSanitizer on two cores a quarter longer).
  EXPECT_LT(page.Took, std::max<std::chrono::milliseconds>(test::EndBound(1s), 2 * one.Took))
      << "a page waited behind the pictures";
  RecordProperty("PageMs", static_cast<int>(page.Took.count()));
  std::printf("a page among the pictures: %lld ms\n", static_cast<long long>(page.Took.count()));

  const auto stop = THostileClock::now();
  EXPECT_EQ(program.Signal(SIGTERM), 0);
  const auto took = THostileClock::now() - stop;
  EXPECT_LT(took, std::max<std::chrono::milliseconds>(test::EndBound(2s), one.Took + test::EndBound(1s)))
      << "the stop drew the queued pictures";
  std::printf("stop with 29 pictures queued: %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  RecordProperty("StopMs", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  int drawn = 0;
  for (auto& picture : pictures)
    if (picture.valid()) drawn += picture.get().Status == 200 ? 1 : 0;
  EXPECT_LT(drawn, 30) << "every picture was drawn before the stop";
  const std::string texts = test::JournalTexts(configuration.ConfigurationFolder());
  EXPECT_NE(texts.find(Desktop() ? "0|Выход из программы" : "0|Служба остановлена"), std::string::npos) << texts;
}

// ---------------------------------------------------------------------------------------------
// A window file too large to read

// A 17 MiB chart window file among the windows of every other kind: the program journals it once
// with its name and reason, leaves it where it is, loads every other window, polls its device and
// runs until it is told to stop.
TEST_P(HostileLoad, AWindowFileTooLargeToReadIsJournalledAndEveryOtherWindowLoads) {
  test::TConfigurationScope configuration;
  auto emulator = test::StartEmulator(test::KavexUDPLink(), {"--set", "R:0000=00009A413412"});
  auto device = test::MakeStoringKavexDevice(test::TerminalFor(test::KavexUDPLink(), *emulator));
  SaveDevice(*device);
  const std::string parameter = device->Parameters()[0]->GUID().ToString();
  const auto window = [&](const std::string& aFolder, const std::string& aGUID, const std::string& aCaption,
                          const std::string& aMore = "") {
    configuration.Write(aFolder + "/" + aGUID + ".ini",
                        "[AttachableFrame]\nGUID=" + aGUID + "\nCaption=" + aCaption + "\n" + aMore);
  };
  window("devicestrees", "{D0000000-0000-4000-8000-000000000001}", "Цех",
         "[Device0]\nGUID=" + device->GUID().ToString() + "\n");
  window("chartstatistics", "{D0000000-0000-4000-8000-000000000002}", "График склада",
         "[Series0]\nGUID=" + parameter + "\n");
  window("gridstatistics", "{D0000000-0000-4000-8000-000000000003}", "Таблица склада",
         "[Column0]\nGUID=" + parameter + "\n");
  window("summarystatistics", "{D0000000-0000-4000-8000-000000000004}", "Сводка склада",
         "[ListBoxItem0]\nGUID=" + parameter + "\n");
  window("journals", "{D0000000-0000-4000-8000-000000000005}", "Журнал цеха");
  window("monitorings", "{D0000000-0000-4000-8000-000000000006}", "Мониторинг цеха");
  const std::string huge = configuration.File("chartstatistics/{D0000000-0000-4000-8000-0000000000FF}.ini");
  window("chartstatistics", "{D0000000-0000-4000-8000-0000000000FF}", "Огромный график");
  ASSERT_EQ(truncate(huge.c_str(), 17 << 20), 0);
  const uint16_t web = WebServerOn(configuration);
  // The service speaks English here: the journal line is in the language chosen.
  test::TProgramRun program(Desktop(), configuration.DataHome(), {Desktop() ? "-russian" : "-english"});
  ASSERT_TRUE(WaitListening(web)) << program.StandardError();

  const test::THttpAnswer home = HttpGet(web, "/");
  for (const char* caption :
       {"Цех", "График склада", "Таблица склада", "Сводка склада", "Журнал цеха", "Мониторинг цеха"})
    EXPECT_NE(home.Body.find(caption), std::string::npos) << caption << "\n" << home.Body;
  EXPECT_EQ(home.Body.find("Огромный график"), std::string::npos);
  const std::string database = DatabaseFile(*device);
  EXPECT_TRUE(WaitUntil(
      [&] { return std::atoi(test::Sqlite3Raw(database, "SELECT count(*) FROM STATISTIC").Output.c_str()) >= 2; },
      "the device's rows", 30s));
  EXPECT_EQ(program.Signal(SIGTERM), 0);
  EXPECT_EQ(fs::file_size(huge), 17u << 20) << "the file is left as it was";
  const std::string texts = test::JournalTexts(configuration.ConfigurationFolder());
  const std::string line = Desktop() ? "2|Файл окна \"" + huge + "\" не прочитан (Не удалось прочитать файл \"" + huge +
                                           "\": размер больше 16777216 байт): файл оставлен на месте, окно не открыто"
                                     : "2|Window file \"" + huge + "\" was not read (Cannot read file \"" + huge +
                                           "\": it is larger than 16777216 bytes): the file is left in place, the "
                                           "window is not opened";
  EXPECT_NE(texts.find(line), std::string::npos) << texts;
  EXPECT_EQ(texts.find(line), texts.rfind(line)) << "journalled once";
}

// ---------------------------------------------------------------------------------------------
// The program's own OPC device at autostart

// An instrument and an OPC device that reads it through the program's own OPC server, both started
// with the program: the OPC device's rows carry the instrument's values from its first polls, and
// its start of polling journals no failure.
TEST_P(HostileLoad, TheOwnOPCDeviceStartedWithTheProgramIsPolledFromTheStart) {
  test::TConfigurationScope configuration;
  TOPCServerSettings switches;
  switches.DA2Active = true;
  switches.SPActive = false;
  switches.SaveOPCServerSettings();
  TXMVOPCCOMServer::RegisterXMVOPCCOMServer(false);

  auto emulator = test::StartEmulator(test::KavexUDPLink(), {"--profile", "garv8-01"});
  auto instrument = std::make_unique<TDeviceGARV801>();
  instrument->SetName("garv8-01");
  instrument->BuildDevice({});
  instrument->SetCommunicationTerminal(test::TerminalFor(test::KavexUDPLink(), *emulator));
  test::SetStoringEverySecond(*instrument, "00000003");
  SaveDevice(*instrument);

  std::unique_ptr<TDeviceOPC> opc = test::OwnOPCDevice(*instrument);
  ASSERT_FALSE(opc->MeasuredParameters().empty());
  const std::string first = "[" + opc->MeasuredParameters()[0]->MeasureFieldName() + "]";
  test::SetStoringEverySecond(*opc, "OPC-1");
  SaveDevice(*opc);
  const std::string database = DatabaseFile(*opc);
  const std::string name = "\"OPC\" {OPC-1}";

  test::TProgramRun program(Desktop(), configuration.DataHome());
  // Rows stored before the instrument's first poll ended hold no values yet.
  const auto valued = [&] {
    return std::atoi(test::Sqlite3Raw(database, "SELECT count(*) FROM STATISTIC WHERE " + first + " IS NOT NULL")
                         .Output.c_str()) >= 2;
  };
  EXPECT_TRUE(WaitUntil(valued, "rows with the instrument's values", 30s))
      << (fs::exists(database) ? test::Sqlite3(database, "SELECT * FROM STATISTIC") : "no database") << "\n"
      << test::JournalTexts(configuration.ConfigurationFolder());
  EXPECT_EQ(program.Signal(SIGTERM), 0);
  const std::string texts = test::JournalTexts(configuration.ConfigurationFolder());
  EXPECT_NE(texts.find("0|Опрос прибора " + name + " запущен"), std::string::npos) << texts;
  EXPECT_EQ(texts.find("инициализации опроса прибора " + name), std::string::npos) << texts;
}

INSTANTIATE_TEST_SUITE_P(Programs, HostileLoad, ::testing::Bool(), ProgramName);

// ---------------------------------------------------------------------------------------------
// Guessed web passwords

// Forty connections of one address guess the password of the one user at once, for two seconds:
// the address gets at most one guess a second, each answered 401 after its delay (or 503 while too
// many of the address wait), while the right password from another network logs in at once.
TEST(ServiceHostileLoad, GuessesFromOneAddressGoOneASecondAndOtherNetworksAreNotSlowed) {
  test::TConfigurationScope configuration;
  test::SaveWebUsers({{"operator", TUser::HashPassword("right", 1000)}});
  const uint16_t web = WebServerOn(configuration);
  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  ASSERT_TRUE(WaitUntil([&] { return HttpGet(web, "/", "127.0.0.1", "", 2s).Status == 401; }, "the web server"));

  const auto begin = THostileClock::now();
  test::TGuessers guessers(web, std::vector<std::string>(40, "127.0.0.1"), begin + 2s, [](size_t aGuesser, int aGuess) {
    return "operator:guess" + std::to_string(aGuesser) + "-" + std::to_string(aGuess);
  });
  std::this_thread::sleep_for(1s);
  // From another /16: the guesses' failures mark their /16 too.
  const test::THttpAnswer login = HttpGet(web, "/", "127.2.0.1", test::BasicAuthorization("operator:right"), 5s);
  EXPECT_EQ(login.Status, 200);
  EXPECT_LT(login.Took, test::EndBound(1s)) << "another network waited behind the guesses";
  RecordProperty("OtherLoginMs", static_cast<int>(login.Took.count()));
  std::printf("a login from another network among the guesses: %lld ms\n", static_cast<long long>(login.Took.count()));
  guessers.Join();
  // The guesses that waited for their turn when the two seconds ended are answered after it.
  const auto guessing = std::chrono::duration_cast<std::chrono::seconds>(THostileClock::now() - begin).count();
  EXPECT_EQ(guessers.Other, 0);
  RecordProperty("Refused", guessers.Refused.load());
  RecordProperty("Busy", guessers.Busy.load());
  EXPECT_EQ(service.Signal(SIGTERM), 0);
  const std::string checked =
      test::Sqlite3(configuration.File("databases/journal.sqlite3"),
                    "SELECT count(*) FROM Events WHERE Text LIKE 'Неудачная попытка входа%127.0.0.1'");
  // One guess a second at most: each checked one holds the address through its one-second delay.
  EXPECT_LE(std::atoi(checked.c_str()), guessing + 1) << "guesses checked in " << guessing << " s";
  EXPECT_GE(std::atoi(checked.c_str()), 2);
  RecordProperty("GuessesPerSecond", Format("%.2f", std::atof(checked.c_str()) / std::max<double>(guessing, 1)));
  EXPECT_EQ(std::atoi(checked.c_str()), guessers.Refused.load())
      << "each checked guess is answered 401, nothing else is";
  // The other network logged in while the guesses still held their line (by the journal's order,
  // not by the clock of a busy machine): had it waited for them, it would have come after the last.
  const std::string order =
      test::Sqlite3(configuration.File("databases/journal.sqlite3"),
                    "SELECT (SELECT min(rowid) FROM Events WHERE Text LIKE 'Пользователь \"operator\" вошёл%') < "
                    "(SELECT max(rowid) FROM Events WHERE Text LIKE 'Неудачная попытка входа%127.0.0.1')");
  EXPECT_EQ(order, "1") << "another network waited behind the guesses";
}

// ---------------------------------------------------------------------------------------------
// Large web answers

// A grid of 100,000 rows as text, CSV and PDF: once they went out, the service gives their memory
// back and holds about what it held before (within 20 %). A chart over all the rows keeps only its
// points (the window's state), not what drawing it took.
TEST(ServiceHostileLoad, LargeAnswersGiveTheirMemoryBack) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer keeps freed memory aside: what is given back shows in the plain build only";
#endif
  test::TConfigurationScope configuration;
  MakeChartOfStoredRows(configuration, 100000);
  const std::string grid = "{C4A27000-0000-4000-8000-000000000002}";
  std::string series;
  {
    const TMemIniFile chart(configuration.File("chartstatistics/" + kStoredRowsChart + ".ini"));
    series = chart.ReadString("Series0", "GUID", "");
  }
  configuration.Write("gridstatistics/" + grid + ".ini",
                      "[AttachableFrame]\nGUID=" + grid + "\nCaption=Таблица склада\n[Column0]\nGUID=" + series + "\n");
  const uint16_t web = WebServerOn(configuration);
  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  ASSERT_TRUE(WaitListening(web));
  const std::string all = "&start=2020-01-01&end=2021-01-01";
  const std::string hour = "&start=2020-09-14&end=2020-09-14T01:00";
  // The small forms of every request first: what the service holds when it has served them.
  for (const std::string& target :
       {std::string("/"), "/?request=frame&guid=" + grid + hour, "/?request=grid&guid=" + grid + hour + "&format=0",
        "/?request=grid&guid=" + grid + hour + "&format=2", "/?request=chart&guid=" + kStoredRowsChart + hour})
    ASSERT_EQ(HttpGet(web, target).Status, 200) << target;
  const int64_t before = ResidentKiB(service.Pid());
  int64_t peak = before;
  for (const char* format : {"0", "1", "2"}) {
    const test::THttpAnswer answer =
        HttpGet(web, "/?request=grid&guid=" + grid + all + "&format=" + format, "127.0.0.1", "", 120s);
    EXPECT_EQ(answer.Status, 200) << format;
    EXPECT_GT(answer.Body.size(), 1500000u) << format;
    peak = std::max(peak, ResidentKiB(service.Pid()));
  }
  const int64_t afterGrid = ResidentKiB(service.Pid());
  EXPECT_LT(afterGrid, before + before / 5) << "before " << before << " KiB, after the grids " << afterGrid << " KiB";
  EXPECT_EQ(HttpGet(web, "/?request=chart&guid=" + kStoredRowsChart + all, "127.0.0.1", "", 120s).Status, 200);
  const int64_t afterChart = ResidentKiB(service.Pid());
  // 100,000 times and values of the chart's line, and what the allocator keeps for the next
  // request of a picture whose work was too short to be worth giving back (under 250 ms): nothing
  // of the picture itself, so the same picture again adds nothing to it.
  EXPECT_LT(afterChart - afterGrid, 16 * 1024)
      << "after the grids " << afterGrid << " KiB, after the chart " << afterChart << " KiB";
  for (int again = 0; again < 3; ++again)
    EXPECT_EQ(HttpGet(web, "/?request=chart&guid=" + kStoredRowsChart + all, "127.0.0.1", "", 120s).Status, 200);
  const int64_t afterCharts = ResidentKiB(service.Pid());
  EXPECT_LT(afterCharts - afterGrid, 16 * 1024)
      << "after the grids " << afterGrid << " KiB, after four charts " << afterCharts << " KiB";
  RecordProperty("BeforeKiB", static_cast<int>(before));
  RecordProperty("AfterGridsKiB", static_cast<int>(afterGrid));
  RecordProperty("AfterChartKiB", static_cast<int>(afterChart));
  std::printf("resident: before %lld KiB, after the grids %lld KiB, after the chart %lld KiB\n",
              static_cast<long long>(before), static_cast<long long>(afterGrid), static_cast<long long>(afterChart));
  EXPECT_EQ(service.Signal(SIGTERM), 0);
}

// ---------------------------------------------------------------------------------------------
// Settings files and the journal file

// Under -english a settings file the service cannot read (a FIFO in place of "users.ini") is
// refused in English, and the service does not start.
TEST(ServiceHostileLoad, AnUnreadableSettingsFileIsRefusedInTheLanguageChosen) {
  test::TConfigurationScope configuration;
  const std::string users = configuration.File("users.ini");
  ASSERT_EQ(mkfifo(users.c_str(), 0600), 0);
  test::TServiceRun service(configuration.DataHome(), {"-english"});
  EXPECT_EQ(service.Exit(30s), 1);
  EXPECT_NE(service.StandardError().find("Cannot read file \"" + users + "\": it is not a regular file"),
            std::string::npos)
      << service.StandardError();
}

// A journal file of junk bytes: the service sets it aside as "<file>.damaged-<time>", makes a new
// journal that says so, and keeps the run's entries in it.
TEST(ServiceHostileLoad, AJournalFileThatIsNoDatabaseIsSetAsideAndTheRunIsJournalled) {
  test::TConfigurationScope configuration;
  const std::string journal = configuration.File("databases/journal.sqlite3");
  configuration.Write("databases/journal.sqlite3", std::string(100000, '\x5A'));
  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  EXPECT_EQ(service.Signal(SIGTERM), 0);
  std::string aside;
  for (const auto& entry : fs::directory_iterator(configuration.File("databases")))
    if (entry.path().filename().string().rfind("journal.sqlite3.damaged-", 0) == 0) aside = entry.path().string();
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(fs::file_size(aside), 100000u);
  const std::string texts = test::JournalTexts(configuration.ConfigurationFolder());
  EXPECT_EQ(texts.rfind("2|База данных журнала событий повреждена", 0), 0u) << texts;
  EXPECT_NE(texts.find("\n0|Служба запущена\n"), std::string::npos) << texts;
  EXPECT_NE(texts.find("сохранён как \"" + aside + "\", события записываются в новую базу данных"), std::string::npos)
      << texts;
  EXPECT_NE(texts.find("0|Служба остановлена"), std::string::npos) << texts;
}

}  // namespace
}  // namespace km
