// What a grid, a summary, a chart and a journal window show once their autoreport, a web page or
// a web file has read them for a period, in the real desktop program: a device of two days of
// stored rows (one each minute), the four windows each with an autoreport due at the next whole
// minute and the web server on. After each update the window's period edits, update glow and
// rows, summary or plot are read from its widgets (the program writes them on its standard error
// when asked) and must be the period the update took and what it read in it. A grid that took a
// web file's period saves, through its own Save, the stored rows of that period; a grid in
// auto-update mode, fed by a device the program polls, keeps its live rows when a web page shows an
// older period, and its next report's header names the rows it holds.
#include "tests/e2e/DesktopSession.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/EmulatorProcess.h"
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
#include <filesystem>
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
const std::string kLiveGrid = "{0000E2E0-0000-4000-8000-0000000000D6}";
// Where the program, in its own mounts, finds its configuration folder.
const std::string kInside = "/var/lib/kavexmerovia";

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
    // Polled every two seconds, each poll stored: 19.25 as a little-endian single, then 0x1234.
    FEmulator = StartEmulator(KavexUDPLink(), {"--set", "R:0000=" + HexOf({0x00, 0x00, 0x9A, 0x41, 0x34, 0x12})});
    auto live = MakeStoringKavexDevice(TerminalFor(KavexUDPLink(), *FEmulator));
    live->SetName("Цех");
    live->SetPollPeriod(2000);
    SaveDevice(*live);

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
                                    "[Device0]\r\nGUID=" + device->GUID().ToString() +
                                        "\r\n[Device1]\r\nGUID=" + live->GUID().ToString() + "\r\n"});
    // Following the polled device (and holding the stored one's column), its report due every
    // minute 20 s after the others' moment: the pages and files of the others are asked between.
    FLiveReport.Active = true;
    FLiveReport.Periodicity = TSchedulePeriodicity::Minutely;
    FLiveReport.DayTime = EncodeTime(0, 0, 20, 0);
    WriteWindowFile(configuration,
                    {"gridstatistics", kLiveGrid, "Живая",
                     "[GridStatisticFrame]\r\nAutoUpdateMode=1\r\n[Column0]\r\nGUID=" +
                         live->Parameters()[0]->GUID().ToString() + "\r\n[Column1]\r\nGUID=" + parameter +
                         Format("\r\n[Autoreport0]\r\nActive=1\r\nScheduleActive0=1\r\nSchedulePeriodicity0=0\r\n"
                                "ScheduleWeekDay0=1\r\nScheduleMonthDay0=1\r\nScheduleDayTime0=%.15f\r\n"
                                "SendViaEmail=0\r\nSaveToFolder=1\r\nSaveFolder=%s/reports\r\nSaveAsTXT=1\r\n",
                                FLiveReport.DayTime, kInside.c_str())});
    WriteMainForm(configuration, QRect(0, 0, 500, 200), {kPeriodTree},
                  {{kLiveGrid, QRect(520, 0, 1390, 200)},
                   {kPeriodGrid, QRect(0, 230, 950, 420)},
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

  // The stored value of a row, as SetUp stored it.
  double ValueAt(int64_t aRow) const { return 20 + static_cast<double>(((aRow - FRows.front()) / 60000) % 7); }

  TConfigurationScope FConfiguration;
  std::unique_ptr<TEmulatorProcess> FEmulator;
  std::vector<int64_t> FRows;
  TDateTime FReportDue = 0;
  TSchedule FLiveReport;
  uint16_t FPort = 0;
};

// The lines of a grid's TXT file (UTF-8 with a byte-order mark, CR LF): the caption, the header,
// two empty lines, the column headers and the rows.
std::vector<std::string> TextLines(const std::string& aFile) {
  std::string text = ReadText(aFile);
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? text.size() : end + 2;
  }
  return lines;
}

// The local times ("dd.mm.yyyy hh:nn:ss") a line holds, in their order.
std::vector<std::string> TimesIn(const std::string& aLine) {
  static const std::regex time("\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d");
  std::vector<std::string> times;
  for (std::sregex_iterator it(aLine.begin(), aLine.end(), time), end; it != end; ++it) times.push_back(it->str());
  return times;
}

// Types a path into the field that has the keyboard, key by key.
void TypePath(const TXDisplay& aDisplay, const std::string& aPath) {
  for (const char c : aPath) {
    switch (c) {
      case '/': aDisplay.Key("slash"); break;
      case '-': aDisplay.Key("minus"); break;
      case '.': aDisplay.Key("period"); break;
      default: aDisplay.Key(std::string(1, c)); break;
    }
  }
}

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
  const TPeriod saved = PeriodOfDay(-1, 4, 7, 4, 9);
  const TPeriod empty = PeriodOfDay(-3, 10, 0, 10, 30);
  const TPeriod today = PeriodOfDay(0, 0, 0, 23, 59);
  const TPeriod twoDays{PeriodOfDay(-1, 0, 0, 0, 0).Start, today.End};
  // The period edits of a new window, which a window in auto-update mode keeps.
  const TPeriod wholeToday{DateOf(Now()), DateOf(Now()) + EncodeTime(23, 59, 59, 0)};
  const auto plot = [](const TPeriod& aPeriod) {
    return "plot " + FormatDateTime("dd.mm.yyyy hh:nn:ss", aPeriod.Start) + " - " +
           FormatDateTime("dd.mm.yyyy hh:nn:ss", aPeriod.End);
  };
  // What the window must show: the period first, then whether it glows and what it holds. An
  // update is the autoreport's (no query, no action), a web request's, or an operator's action;
  // Then checks what the request answered or the action made.
  struct TCase {
    const char* What;
    const char* Caption;
    std::string Query;
    TPeriod Period;
    std::function<bool(const std::string& aRest)> Holds;
    std::function<void()> Do = {};
    std::function<void(const std::string& aAnswer)> Then = {};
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
  // The live rows a grid in auto-update mode holds: a few polls every two seconds, no glow.
  const auto live = [](const std::string& aRest) {
    static const std::regex rowCount("rows (\\d+)");
    std::smatch count;
    return std::regex_match(aRest, count, rowCount) && std::atoi(count[1].str().c_str()) >= 1 &&
           std::atoi(count[1].str().c_str()) <= 300;
  };
  // The grid's own Save as text: its button (the third of its tool bar after the period edits),
  // the first item of its menu, a path typed into the save dialog, the message that it is saved.
  const std::string savedFile = FConfiguration.File("grid-saved.txt");
  const auto saveGridAsText = [&] {
    const std::vector<TXWindow> before = program.Windows();
    display.Click(grid->Geometry.topLeft() + QPoint(458, 15));
    ASSERT_TRUE(display.WaitForWindow([&](const TXWindow& w) { return w.Pid == program.Pid() && w.Popup; }, "a menu"));
    shots.Save("save-menu");
    display.Key("Down");
    display.Key("Return");
    const auto dialog = program.WaitForWindow("Файл таблицы");
    ASSERT_TRUE(dialog) << program.StandardError();
    // The file name's field has the dialog's keyboard once the dialog has it.
    display.Focus(*dialog);
    display.Key("ctrl+a");
    TypePath(display, kInside + "/grid-saved");
    shots.Save("save-dialog");
    display.Key("Return");
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(savedFile); }, "the grid saved", 30s,
                          [] { std::this_thread::sleep_for(100ms); }));
    EXPECT_TRUE(display.WaitForNoWindow([&](const TXWindow& w) { return w.Id == dialog->Id; }, "the dialog gone"));
    std::optional<TXWindow> message = display.WaitForWindow(
        [&](const TXWindow& w) { return !NewWindows({w}, before, program.Pid()).empty(); }, "the message");
    ASSERT_TRUE(message);
    shots.Save("saved-message");
    display.Key("Return");
    EXPECT_TRUE(display.WaitForNoWindow([&](const TXWindow& w) { return w.Id == message->Id; }, "the message gone"));
  };
  // The saved file: the period's header over its stored rows, newest first, each with its value.
  const auto savedRows = [&](const std::string&) {
    const std::vector<std::string> lines = TextLines(savedFile);
    ASSERT_GE(lines.size(), 5u) << ReadText(savedFile);
    EXPECT_EQ(lines[1], saved.Shown().substr(std::string("period ").size()));
    std::vector<std::string> expected;
    for (auto it = FRows.rbegin(); it != FRows.rend(); ++it)
      if (*it >= LocalDateTimeToUnixMs(saved.Start) && *it <= LocalDateTimeToUnixMs(saved.End))
        expected.push_back(FormatDateTime("dd.mm.yyyy hh:nn:ss", UnixMsToLocalDateTime(*it)) + " " +
                           Format("%.1f", ValueAt(*it)));
    std::vector<std::string> written;
    for (size_t i = 5; i < lines.size(); ++i) {
      std::istringstream words(lines[i]);
      std::string date, time, value;
      words >> date >> time >> value;
      std::replace(value.begin(), value.end(), ',', '.');
      written.push_back(date + " " + time + " " + value);
    }
    EXPECT_EQ(written, expected) << ReadText(savedFile);
  };
  // A web page of an older period holds that period's stored rows.
  const auto pageRows = [&](const std::string& aAnswer) {
    size_t count = 0;
    for (size_t at = aAnswer.find("<tr><td>"); at != std::string::npos; at = aAnswer.find("<tr><td>", at + 1)) ++count;
    EXPECT_EQ(count, static_cast<size_t>(RowsIn(page))) << aAnswer.substr(0, 2000);
  };
  // The live grid's report due after the page: its header names the first and last rows it holds,
  // all of them live ones of today, none of the page's period.
  TDateTime liveReportDue = 0;
  std::string liveReport;
  const auto pageOfLiveGrid = [&](const std::string& aAnswer) {
    pageRows(aAnswer);
    liveReportDue = FLiveReport.Next(Now());
    liveReport = FConfiguration.File("reports/[Живая]_" +
                                     FormatDateTime("ddmmyyyy-hhnn", liveReportDue - EncodeTime(0, 1, 0, 0)) + "_" +
                                     FormatDateTime("ddmmyyyy-hhnn", liveReportDue) + ".txt");
  };
  const auto waitForLiveReport = [&] {
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(liveReport); }, "the live grid's report", 150s,
                          [] { std::this_thread::sleep_for(100ms); }))
        << liveReport;
  };
  const auto liveReportRows = [&](const std::string&) {
    const std::vector<std::string> lines = TextLines(liveReport);
    ASSERT_GE(lines.size(), 6u) << ReadText(liveReport);
    std::vector<std::string> times;
    for (size_t i = 5; i < lines.size(); ++i)
      if (!lines[i].empty()) times.push_back(TimesIn(lines[i]).at(0));
    ASSERT_FALSE(times.empty());
    // "dd.mm.yyyy hh:nn:ss" in the order of time.
    const auto sortable = [](const std::string& aTime) {
      return aTime.substr(6, 4) + aTime.substr(3, 2) + aTime.substr(0, 2) + aTime.substr(11);
    };
    const auto [first, last] = std::minmax_element(
        times.begin(), times.end(), [&](const auto& a, const auto& b) { return sortable(a) < sortable(b); });
    EXPECT_EQ(TimesIn(lines[1]), (std::vector<std::string>{*first, *last})) << ReadText(liveReport);
    const std::string day = FormatDateTime("dd.mm.yyyy", liveReportDue);
    for (const std::string& time : times) EXPECT_EQ(time.substr(0, 10), day) << ReadText(liveReport);
  };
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
      // A page of a grid in auto-update mode shows the older period and leaves the window live.
      {"web page of a grid in auto-update mode",
       "Живая",
       "request=frame&guid=" + kLiveGrid + page.Query(),
       wholeToday,
       live,
       {},
       pageOfLiveGrid},
      // A table's file is made from the stored rows: the window takes the period and awaits its update.
      {"web file", "Таблица", "request=grid&guid=" + kPeriodGrid + file.Query() + "&format=0", file, is("glow rows 0")},
      // The summary drops the figures of the period before, and shows it awaits its update.
      {"web file", "Сводка",
       "request=summary&guid=" + kPeriodSummary + file.Query() + "&chunk-type=2&chunk-value=1&format=0", file,
       [&](const std::string& aRest) {
         const std::string shown = "glow chunk 01:00:00 summary ";
         return aRest == shown || (aRest.rfind(shown, 0) == 0 &&
                                   aRest.find(file.Shown().substr(std::string("period ").size())) != std::string::npos);
       }},
      {"web file", "График", "request=chart&guid=" + kPeriodChart + file.Query() + "&format=2", file, is(plot(file))},
      {"web file", "Журнал", "request=journal&guid=" + kPeriodJournal + twoDays.Query() + "&format=0", twoDays,
       events(twoDays)},
      // The glowing update button of the grid reads the period the web file left in its edits.
      {"the glowing update button", "Таблица", "", file, rows(file),
       [&] { display.Click(grid->Geometry.topLeft() + QPoint(14, 14)); }},
      {"web file", "Таблица", "request=grid&guid=" + kPeriodGrid + saved.Query() + "&format=0", saved,
       is("glow rows 0")},
      // Its own Save reads the period it awaits and saves its stored rows.
      {"its own Save as text", "Таблица", "", saved, rows(saved), saveGridAsText, savedRows},
      {"the next autoreport of a grid in auto-update mode", "Живая", "", wholeToday, live, waitForLiveReport,
       liveReportRows},
  };
  const std::string autoreports = "the hour's autoreports";
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.What) + " of " + c.Caption);
    std::string answer;
    if (!c.Query.empty()) {
      answer = Get(c.Query);
      ASSERT_TRUE(answer.ends_with("\n200")) << answer.substr(0, 2000);
    }
    if (c.Do) c.Do();
    const bool autoreport = c.Query.empty() && !c.Do;
    std::string shown;
    const std::string period = c.Period.Shown() + " ";
    EXPECT_TRUE(WaitUntil(
        [&] {
          shown = Shown(program, c.Caption);
          return shown.rfind(period, 0) == 0 && c.Holds(shown.substr(period.size()));
        },
        autoreport ? autoreports : c.What, autoreport ? 150s : 30s, [] { std::this_thread::sleep_for(100ms); }))
        << "shown: " << shown;
    if (c.Then) c.Then(answer);
    if (autoreport && std::string(c.Caption) == "Журнал") shots.Save("autoreports");
    if (c.What == std::string("web page") && std::string(c.Caption) == "Журнал") shots.Save("web-pages");
    if (c.What == std::string("web file") && std::string(c.Caption) == "Журнал") shots.Save("web-files");
    if (c.Do) shots.Save(std::string(c.What) == "the glowing update button" ? "grid-updated" : "after-action");
  }
  EXPECT_TRUE(program.Running()) << program.EndedHow();
  EXPECT_EQ(program.Stop(), 0) << program.StandardError();
}

}  // namespace
}  // namespace km::test
