// What a grid, a summary, a chart and a journal window show once their autoreport, a web page or
// a web file has read them for a period, in the real desktop program: a device of two days of
// stored rows (one each minute), the four windows each with an autoreport due at the next whole
// minute and the web server on. After each update the window's period edits, update glow and
// rows, summary or plot are read from its widgets (the program writes them on its standard error
// when asked) and must be the period the update took and what it read in it.
#include "tests/e2e/DesktopSession.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/FreePort.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"

#include "base/DateUtils.h"
#include "base/SQLiteConnectionUnit.h"
#include "base/StringUtils.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/ScheduleUnit.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

namespace km::test {
namespace {

using namespace std::chrono_literals;

const std::string kPeriodGrid = "{0000E2E0-0000-4000-8000-0000000000D1}";
const std::string kPeriodSummary = "{0000E2E0-0000-4000-8000-0000000000D2}";
const std::string kPeriodChart = "{0000E2E0-0000-4000-8000-0000000000D3}";
const std::string kPeriodJournal = "{0000E2E0-0000-4000-8000-0000000000D4}";
const std::string kPeriodTree = "{0000E2E0-0000-4000-8000-0000000000D5}";

// A period as the windows' edits and the web server's forms write it.
struct TPeriod {
  TDateTime Start = 0;
  TDateTime End = 0;
  std::string Shown() const {
    return "period " + FormatDateTime("dd.mm.yyyy hh:nn:ss", Start) + " - " +
           FormatDateTime("dd.mm.yyyy hh:nn:ss", End);
  }
  std::string Query() const {
    return "&start=" + FormatDateTime("yyyy-mm-dd", Start) + "T" + FormatDateTime("hh:nn", Start) +
           "&end=" + FormatDateTime("yyyy-mm-dd", End) + "T" + FormatDateTime("hh:nn", End);
  }
};

// A day from today (local midnight), and a time of it.
TPeriod PeriodOfDay(int aDays, int aFromHour, int aFromMinute, int aToHour, int aToMinute) {
  const TDateTime day = DateOf(Now()) + aDays;
  return {day + EncodeTime(aFromHour, aFromMinute, 0, 0), day + EncodeTime(aToHour, aToMinute, 0, 0)};
}

class WindowPeriods : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = DesktopSessionUnavailable(); !why.empty()) GTEST_SKIP() << why;
    // Never polled: it only holds its stored rows, one at every whole minute of yesterday and today.
    auto terminal = std::make_shared<TCommunicationTerminalKavexUDP>();
    terminal->SetHost("127.0.0.1");
    terminal->SetPort(9);
    auto device = MakeKavexDevice("Склад", terminal, {KavexDouble(0, 4, 1)});
    device->SetTechNumber("00000112");
    device->SetPollPeriod(10000);
    device->SetActive(false);
    device->SetAutostart(false);
    device->Parameters()[0]->SetName("Температура");
    device->Parameters()[0]->SetSymbol("t");
    SaveDevice(*device);
    device->InitializeDatabase();
    const int64_t first = LocalDateTimeToUnixMs(DateOf(Now()) - 1);
    for (int64_t n = 0; n < 2 * 1440; ++n) FRows.push_back(first + n * 60000);
    device->FDConnection()->ExecSQL(
        Format("WITH RECURSIVE i(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM i WHERE n < %lld) "
               "INSERT INTO STATISTIC (InsertDateTime, DataDateTime, DataSource, [%s]) "
               "SELECT %lld + n * 60000, %lld + n * 60000, 0, 20 + (n %% 7) FROM i",
               static_cast<long long>(FRows.size() - 1), device->Parameters()[0]->MeasureFieldName().c_str(),
               static_cast<long long>(first), static_cast<long long>(first)));
    device->FDConnection()->Close();
    const std::string parameter = device->Parameters()[0]->GUID().ToString();

    // Every window's report is due at the next whole minute with some seconds to spare for the start,
    // and then an hour later: it reports on the hour before.
    const int minute = DecodeDateTime(Now() + EncodeTime(0, 0, 25, 0)).Minute + 1;
    TSchedule schedule;
    schedule.Active = true;
    schedule.Periodicity = TSchedulePeriodicity::Hourly;
    schedule.DayTime = EncodeTime(0, minute % 60, 0, 0);
    FReportDue = schedule.Next();
    const std::string autoreport = Format(
        "[Autoreport0]\r\nActive=1\r\nScheduleActive0=1\r\nSchedulePeriodicity0=1\r\nScheduleWeekDay0=1\r\n"
        "ScheduleMonthDay0=1\r\nScheduleDayTime0=%.15f\r\nSendViaEmail=0\r\nSaveToFolder=0\r\nSaveAsTXT=1\r\n"
        "SaveAsPNG=1\r\n",
        schedule.DayTime);
    const std::string configuration = FConfiguration.ConfigurationFolder();
    WriteWindowFile(configuration,
                    {"gridstatistics", kPeriodGrid, "Таблица", "[Column0]\r\nGUID=" + parameter + "\r\n" + autoreport});
    WriteWindowFile(configuration, {"summarystatistics", kPeriodSummary, "Сводка",
                                    "[ListBoxItem0]\r\nGUID=" + parameter + "\r\nChecked=1\r\n" + autoreport});
    WriteWindowFile(configuration,
                    {"chartstatistics", kPeriodChart, "График",
                     "[ChartStatisticFrame]\r\nExportWidth=320\r\nExportHeight=240\r\n[Series0]\r\nGUID=" + parameter +
                         "\r\nActive=1\r\n" + autoreport});
    WriteWindowFile(configuration, {"journals", kPeriodJournal, "Журнал", autoreport});
    WriteWindowFile(configuration, {"devicestrees", kPeriodTree, "Приборы",
                                    "[Device0]\r\nGUID=" + device->GUID().ToString() + "\r\n"});
    WriteMainForm(configuration, QRect(0, 0, 500, 200), {kPeriodTree},
                  {{kPeriodGrid, QRect(0, 230, 950, 420)},
                   {kPeriodSummary, QRect(960, 230, 950, 420)},
                   {kPeriodChart, QRect(0, 680, 950, 390)},
                   {kPeriodJournal, QRect(960, 680, 950, 390)}});
    FPort = FreePort();
    FConfiguration.Write("webserver.ini", "[WebServer]\r\nActive=1\r\nPort=" + std::to_string(FPort) + "\r\n");
  }

  // The stored rows of a period, as the windows read them (both ends in).
  int RowsIn(const TPeriod& aPeriod) const {
    const int64_t start = LocalDateTimeToUnixMs(aPeriod.Start);
    const int64_t end = LocalDateTimeToUnixMs(aPeriod.End);
    return static_cast<int>(
        std::count_if(FRows.begin(), FRows.end(), [&](int64_t t) { return t >= start && t <= end; }));
  }
  // The journal's events of a period as they stand now.
  int EventsIn(const TPeriod& aPeriod) const {
    return std::atoi(Sqlite3(FConfiguration.File("databases/journal.sqlite3"),
                             Format("SELECT count(*) FROM Events WHERE DateTime BETWEEN %lld AND %lld",
                                    static_cast<long long>(LocalDateTimeToUnixMs(aPeriod.Start)),
                                    static_cast<long long>(LocalDateTimeToUnixMs(aPeriod.End))))
                         .c_str());
  }
  // What the program last said a window shows: "<period>[ glow] <rows, summary or plot>".
  static std::string Shown(const TDesktopProgram& aProgram, const std::string& aCaption) {
    const std::string mark = "window \"" + aCaption + "\" ";
    std::istringstream lines(aProgram.StandardError());
    std::string shown;
    for (std::string line; std::getline(lines, line);)
      if (line.rfind(mark, 0) == 0) shown = line.substr(mark.size());
    return shown;
  }
  // The answer of a GET of the web server: its status, then its body.
  std::string Get(const std::string& aQuery) const {
    return RunProcess({"curl", "-s", "-g", "-w", "\\n%{http_code}", "--max-time", "60",
                       "http://127.0.0.1:" + std::to_string(FPort) + "/?" + aQuery})
        .Output;
  }

  TConfigurationScope FConfiguration;
  std::vector<int64_t> FRows;
  TDateTime FReportDue = 0;
  uint16_t FPort = 0;
};

// The sum of a summary's successful measurements over its slices.
int SummedMeasurements(const std::string& aSummary) {
  static const std::regex count("Успешных измерений: (\\d+)");
  int sum = 0;
  for (std::sregex_iterator it(aSummary.begin(), aSummary.end(), count), end; it != end; ++it)
    sum += std::atoi((*it)[1].str().c_str());
  return sum;
}

TEST_F(WindowPeriods, EachWindowShowsThePeriodItsAutoreportOrTheWebReadAndWhatItRead) {
  TXDisplay display(1920, 1080);
  TScreenshots shots(display);
  TDesktopProgram program(display, FConfiguration.ConfigurationFolder(),
                          {.Environment = {"KM_REPORT_STATISTIC_WINDOWS=1"}});
  ASSERT_TRUE(program.WaitForMainWindow()) << program.StandardError();
  const auto grid = program.WaitForWindow("Таблица");
  ASSERT_TRUE(grid) << program.StandardError();

  const TPeriod hour{FReportDue - EncodeTime(1, 0, 0, 0), FReportDue};
  const TPeriod page = PeriodOfDay(-1, 10, 0, 10, 30);
  const TPeriod file = PeriodOfDay(-1, 12, 0, 14, 0);
  const TPeriod empty = PeriodOfDay(-3, 10, 0, 10, 30);
  const TPeriod today = PeriodOfDay(0, 0, 0, 23, 59);
  const TPeriod twoDays{PeriodOfDay(-1, 0, 0, 0, 0).Start, today.End};
  const auto plot = [](const TPeriod& aPeriod) {
    return "plot " + FormatDateTime("dd.mm.yyyy hh:nn:ss", aPeriod.Start) + " - " +
           FormatDateTime("dd.mm.yyyy hh:nn:ss", aPeriod.End);
  };
  // What the window must show: the period first, then whether it glows and what it holds.
  struct TCase {
    const char* What;
    const char* Caption;
    std::string Query;  // empty: the autoreport's update
    TPeriod Period;
    std::function<bool(const std::string& aRest)> Holds;
  };
  const auto rows = [this](const TPeriod& aPeriod, bool aHint = false) {
    return [this, aPeriod, aHint](const std::string& aRest) {
      return aRest == "rows " + std::to_string(RowsIn(aPeriod)) + (aHint ? " hint" : "");
    };
  };
  const auto events = [this](const TPeriod& aPeriod) {
    return [this, aPeriod](const std::string& aRest) { return aRest == "rows " + std::to_string(EventsIn(aPeriod)); };
  };
  const auto summary = [this](const TPeriod& aPeriod, const std::string& aChunk) {
    return [this, aPeriod, aChunk](const std::string& aRest) {
      // A summary's slices leave out a row stamped at the period's very end.
      return aRest.rfind("chunk " + aChunk + " summary ", 0) == 0 &&
             SummedMeasurements(aRest) == RowsIn({aPeriod.Start, aPeriod.End - EncodeTime(0, 0, 1, 0)});
    };
  };
  const auto is = [](const std::string& aText) { return [aText](const std::string& aRest) { return aRest == aText; }; };
  const TCase cases[] = {
      // The autoreport first: the web's periods are then the last each window took.
      {"autoreport", "Таблица", "", hour, rows(hour)},
      {"autoreport", "Сводка", "", hour, summary(hour, "24:00:00")},
      {"autoreport", "График", "", hour, [&](const std::string& aRest) { return aRest == "glow " + plot(hour); }},
      {"autoreport", "Журнал", "", hour,
       [&](const std::string& aRest) {
         // Its own report's entry may be journalled at the period's last second.
         const int read = std::atoi(aRest.c_str() + 5);
         return aRest.rfind("rows ", 0) == 0 && read >= EventsIn({hour.Start, hour.End - EncodeTime(0, 0, 1, 0)}) &&
                read <= EventsIn(hour);
       }},
      {"web page", "Таблица", "request=frame&guid=" + kPeriodGrid + page.Query(), page, rows(page)},
      {"web page of an empty period", "Таблица", "request=frame&guid=" + kPeriodGrid + empty.Query(), empty,
       rows(empty, true)},
      {"web page", "Сводка", "request=frame&guid=" + kPeriodSummary + page.Query() + "&chunk-type=2&chunk-value=1",
       page, summary(page, "01:00:00")},
      {"web page's picture", "График", "request=chart&guid=" + kPeriodChart + page.Query() + "&format=1", page,
       is(plot(page))},
      {"web page", "Журнал", "request=frame&guid=" + kPeriodJournal + today.Query(), today, events(today)},
      // A table's file is made from the stored rows: the window takes the period and awaits its update.
      {"web file", "Таблица", "request=grid&guid=" + kPeriodGrid + file.Query() + "&format=0", file, is("glow rows 0")},
      {"web file", "Сводка",
       "request=summary&guid=" + kPeriodSummary + file.Query() + "&chunk-type=2&chunk-value=1&format=0", file,
       [&](const std::string& aRest) { return aRest.rfind("glow chunk 01:00:00 summary ", 0) == 0; }},
      {"web file", "График", "request=chart&guid=" + kPeriodChart + file.Query() + "&format=2", file, is(plot(file))},
      {"web file", "Журнал", "request=journal&guid=" + kPeriodJournal + twoDays.Query() + "&format=0", twoDays,
       events(twoDays)},
  };
  const std::string autoreports = "the hour's autoreports";
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.What) + " of " + c.Caption);
    if (!c.Query.empty()) {
      const std::string answer = Get(c.Query);
      ASSERT_TRUE(answer.ends_with("\n200")) << answer.substr(0, 2000);
    }
    std::string shown;
    const std::string period = c.Period.Shown() + " ";
    EXPECT_TRUE(WaitUntil(
        [&] {
          shown = Shown(program, c.Caption);
          return shown.rfind(period, 0) == 0 && c.Holds(shown.substr(period.size()));
        },
        c.Query.empty() ? autoreports : c.What, c.Query.empty() ? 150s : 30s,
        [] { std::this_thread::sleep_for(100ms); }))
        << "shown: " << shown;
    if (c.Query.empty() && std::string(c.Caption) == "Журнал") shots.Save("autoreports");
    if (c.What == std::string("web page") && std::string(c.Caption) == "Журнал") shots.Save("web-pages");
  }
  shots.Save("web-files");

  // The glowing update button of the grid reads the period the web file left in its edits.
  display.Click(grid->Geometry.topLeft() + QPoint(14, 14));
  EXPECT_TRUE(WaitUntil(
      [&] { return Shown(program, "Таблица") == file.Shown() + " " + "rows " + std::to_string(RowsIn(file)); },
      "the grid updated", 30s, [] { std::this_thread::sleep_for(100ms); }))
      << Shown(program, "Таблица");
  shots.Save("grid-updated");
  EXPECT_TRUE(program.Running()) << program.EndedHow();
  EXPECT_EQ(program.Stop(), 0) << program.StandardError();
}

}  // namespace
}  // namespace km::test
