#include "statistics/SummaryStatisticFrameUnit.h"

#include "statistics/SummaryFileExportUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "model/ChannelUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicesUnit.h"
#include "model/DoubleThresholdUnit.h"
#include "model/SchedulerUnit.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "servers/WebWindowPagesInterfaceUnit.h"
#include "statistics/StatisticsRegistrationUnit.h"

#include "tests/statistics/StatisticsTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/JournalCapture.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace km {
namespace {

using test::Sqlite3;
using test::TConfigurationScope;
using test::TTestDevice;
using test::TTestDoubleParameter;
using test::TTestIntegerParameter;

using test::Hour;
using test::ReadWholeFile;

// Two devices in the global list, each with one channel of t (double) and n (integer), and their
// databases; rows are written as live rows and then given their data source by the sqlite3 shell.
class SummaryStatisticFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterStatisticsClasses();
    SetClock(FClock);
    for (const char* name : {"Котёл", "Бойлер"}) {
      auto device = test::MakeTestDevice(1, name, name);
      device->InitializeDatabase();
      FDevices.push_back(device.get());
      Devices().Add(MakeDeviceRef(std::move(device)));
    }
  }
  void TearDown() override {
    FreeSummaryStatisticFrames();
    Devices().Clear();
    SetClock(nullptr);
  }

  TParameter* T(size_t aDevice) { return FDevices[aDevice]->Channels()[0]->Parameters()[0].get(); }
  TParameter* N(size_t aDevice) { return FDevices[aDevice]->Channels()[0]->Parameters()[1].get(); }
  void Store(size_t aDevice, int64_t aTime, double aT, int64_t aN, int aDataSource = 0) {
    dynamic_cast<TTestDoubleParameter&>(*T(aDevice)).SetValue(aT);
    dynamic_cast<TTestIntegerParameter&>(*N(aDevice)).SetValue(aN);
    FDevices[aDevice]->SetDatabaseTimestamp(aTime);
    FDevices[aDevice]->SetCurrentDataTimestamp(aTime);
    FDevices[aDevice]->SetLastPoll(aTime);
    WriteToDatabaseRealTime(*FDevices[aDevice]);
    if (aDataSource != 0)
      Sqlite3(DatabaseFile(*FDevices[aDevice]), Format("UPDATE STATISTIC SET DataSource = %d WHERE DataDateTime = %lld",
                                                       aDataSource, static_cast<long long>(aTime)));
  }
  // A persistent window over the hour around noon, one slice.
  TSummaryStatisticFrameRef Window() {
    auto frame = CreateSummaryStatisticFrame(true);
    frame->SetPeriod(UnixMsToLocalDateTime(FNoon - Hour), UnixMsToLocalDateTime(FNoon + Hour));
    frame->SetTimeChunk(0);
    return frame;
  }
  // The result lines of the first slice of the item's report.
  static std::vector<std::string> Data(const TSummaryStatisticFrame& aFrame, const void* aSource) {
    std::vector<std::string> texts;
    for (const TSummaryReport& report : aFrame.Summary())
      if (report.Source == aSource && !report.Summaries.empty())
        for (const TSummaryLine& line : report.Summaries[0])
          if (line.Kind == "chunk-data") texts.push_back(line.Text);
    return texts;
  }

  TConfigurationScope FConfig;
  const int64_t FNoon = test::DecemberNoon;
  std::shared_ptr<TFakeClock> FClock = std::make_shared<TFakeClock>(FNoon);
  std::vector<TTestDevice*> FDevices;
};

TEST_F(SummaryStatisticFrame, ANewWindowShowsTheDefaults) {
  TSummaryStatisticFrame frame(true);
  EXPECT_EQ(frame.Caption(), "Сводка");
  EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss", frame.StartDateTime()),
            FormatDateTime("dd.mm.yyyy", Now()) + " 00:00:00");
  EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss", frame.EndDateTime()),
            FormatDateTime("dd.mm.yyyy", Now()) + " 23:59:59");
  EXPECT_EQ(frame.TimeChunkButtonText(), "24:00:00");
  EXPECT_EQ(frame.AutoupdateSlidingFrame, 86400000);
  const TSummarySettings& s = frame.Settings;
  for (bool checked :
       {s.Maximum, s.Minimum, s.Average, s.LowSignificanceThresholds, s.MediumSignificanceThresholds,
        s.HighSignificanceThresholds, s.RealTimeData, s.AutomaticStatisticData, s.ManualStatisticData, s.Ascending})
    EXPECT_TRUE(checked);
  EXPECT_FALSE(s.Descending);
  EXPECT_FALSE(s.RelativeDateTime);
}

TEST_F(SummaryStatisticFrame, SettingsSurviveSaveAndLoadAndAGoneParameterIsSkipped) {
  auto frame = Window();
  frame->Attach(T(0));
  frame->Attach(N(0));
  frame->SetItemChecked(1, false);
  frame->Settings.Average = false;
  frame->Settings.Ascending = false;
  frame->Settings.Descending = true;
  frame->Comment = "Смена 2";
  frame->AutoupdateSlidingFrame = 600000;
  frame->SaveSummaryStatistic();
  const std::string file = frame->ConfigFile();
  const std::string text = ReadWholeFile(file);
  for (const char* line : {"TimeChunk=0", "SummaryFactorAverage=0", "SummaryFactorMaximum=1", "Descending=1",
                           "[ListBoxItem1]", "Checked=0", "[Autoreport0]", "AutoupdateSlidingFrame=600000"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

  // A third item naming a parameter that no longer exists.
  {
    TMemIniFile ini(file);
    ini.WriteString("ListBoxItem2", "GUID", TGUID::NewGUID().ToString());
    ini.WriteBool("ListBoxItem2", "Checked", true);
    ini.UpdateFile();
  }
  TSummaryStatisticFrame loaded(true);
  loaded.LoadSummaryStatistic(file);
  EXPECT_EQ(loaded.GUID(), frame->GUID());
  EXPECT_EQ(loaded.TimeChunkButtonText(), "Весь период");
  ASSERT_EQ(loaded.Items().size(), 2u);
  EXPECT_EQ(loaded.Items()[0].Parameter, T(0));
  EXPECT_TRUE(loaded.Items()[0].Checked);
  EXPECT_EQ(loaded.Items()[1].Parameter, N(0));
  EXPECT_FALSE(loaded.Items()[1].Checked);
  EXPECT_EQ(loaded.AttachedActiveParameters(), std::vector<TParameter*>{T(0)});
  EXPECT_FALSE(loaded.Settings.Average);
  EXPECT_TRUE(loaded.Settings.Descending);
  EXPECT_FALSE(loaded.Settings.Ascending);
  EXPECT_EQ(loaded.Comment, "Смена 2");
  EXPECT_EQ(loaded.AutoupdateSlidingFrame, 600000);
}

TEST_F(SummaryStatisticFrame, RowsOfTwoDevicesAtOneMillisecondMergeAndAlwaysCount) {
  Store(0, FNoon, 10, 1, 0);
  Store(1, FNoon, 30, 3, 1);
  Store(0, FNoon + 1000, 20, 2, 0);
  auto frame = Window();
  frame->Attach(T(0));
  frame->Attach(T(1));
  frame->ExecuteUpdate();
  // Summarized as read, piece by piece: the rows are not kept.
  EXPECT_EQ(frame->MemoryTable().RowCount(), 0u);
  EXPECT_EQ(Data(*frame, T(0))[0], "Успешных измерений: 2");
  EXPECT_EQ(Data(*frame, T(1))[0], "Успешных измерений: 1");

  // Every data type unchecked: only the merged row is left.
  frame->Settings.RealTimeData = frame->Settings.AutomaticStatisticData = frame->Settings.ManualStatisticData = false;
  frame->ExecuteUpdate();
  EXPECT_EQ(Data(*frame, T(0)), (std::vector<std::string>{"Успешных измерений: 1", "Максимум: 10.0 °C",
                                                          "Минимум: 10.0 °C", "Среднее: 10.0 °C"}));
  // An unchecked item is neither read nor shown.
  frame->SetItemChecked(1, false);
  frame->ExecuteUpdate();
  EXPECT_EQ(frame->Summary().size(), 1u);
  for (const TSummaryLine& line : frame->Memo()) EXPECT_EQ(line.Text.find("Бойлер"), std::string::npos) << line.Text;
}

TEST_F(SummaryStatisticFrame, TheWebRequestRefusesASliceItCannotComputeAndAnswersOtherwise) {
  Store(0, FNoon, 10, 1);
  TSummaryStatisticFrame frame(static_cast<TVisualObject*>(T(0)));
  frame.Attach(T(0));
  frame.SetItemChecked(0, false);
  const TDateTime start = UnixMsToLocalDateTime(FNoon - Hour);
  const TDateTime end = UnixMsToLocalDateTime(FNoon + Hour);
  EXPECT_THROW(frame.UpdateSummaryFromWebInterface(start, end, -1), ESummaryChunkError);
  EXPECT_THROW(frame.UpdateSummaryFromWebInterface(start - 3653, end, 1000), ESummaryChunkError);
  frame.UpdateSummaryFromWebInterface(start, end, Hour);
  EXPECT_TRUE(frame.Items()[0].Checked);
  ASSERT_EQ(frame.Summary().size(), 1u);
  EXPECT_EQ(frame.Summary()[0].Summaries.size(), 2u);
  std::vector<std::string> html;
  frame.ExportSummaryHTMForWebInterface(html);
  EXPECT_EQ(html.front(), "<div id=\"summary\">");
  EXPECT_NE(JoinStrings(html, "\n").find("<span class=\"chunk-data\">Успешных измерений: 1</span>"), std::string::npos);
}

TEST_F(SummaryStatisticFrame, AnAutoreportSavesTextAndPdfOfItsPeriod) {
  test::TJournalCapture journal;
  test::TTempFolder folder;
  auto frame = Window();
  frame->SetCaption("Сводка котла");
  frame->Attach(T(0));
  TSchedule schedule;
  schedule.Active = true;
  schedule.Periodicity = TSchedulePeriodicity::Daily;
  schedule.DayTime = EncodeTime(8, 0, 0, 0);
  schedule.Upcoming = DateOf(UnixMsToLocalDateTime(FNoon)) + 1 + EncodeTime(8, 0, 0, 0);
  Store(0, LocalDateTimeToUnixMs(schedule.Upcoming) - 2 * Hour, 42, 1);

  TAutoreportSummary& report = frame->AutoreportSummary();
  report.SetActive(true);
  for (const auto& format : report.Formats()) report.SetSaveAs(format.Format, true);
  report.SetSaveToFolder(true);
  report.SetSaveFolder(folder.File("reports"));
  report.Execute(schedule);

  const std::string stem = AutoreportFileName(frame->Caption(), schedule.Upcoming - 1, schedule.Upcoming);
  const std::string txt = ReadWholeFile(folder.File("reports/" + stem + ".txt"));
  ASSERT_FALSE(txt.empty()) << stem;
  EXPECT_EQ(txt.find("\xEF\xBB\xBFСводка котла\r\n"), 0u);
  EXPECT_EQ(txt.find("отчёт сформирован пользователем"), std::string::npos);
  EXPECT_NE(txt.find("Максимум: 42.0 °C\r\n"), std::string::npos) << txt;
  const TProcessResult info = RunProcess({"pdfinfo", folder.File("reports/" + stem + ".pdf")}, true);
  EXPECT_EQ(info.ExitCode, 0) << info.Output;
  EXPECT_NE(info.Output.find("595.276 x 841.89 pts (A4)"), std::string::npos) << info.Output;
}

TEST_F(SummaryStatisticFrame, TheStartLoadsEveryWindowFileOnce) {
  auto first = Window();
  first->Attach(T(0));
  first->SaveSummaryStatistic();
  auto second = Window();
  second->SetCaption("Вторая");
  second->SaveSummaryStatistic();
  const std::vector<TGUID> saved{first->GUID(), second->GUID()};
  FreeSummaryStatisticFrames();

  LoadSummaryStatisticFrames();
  const auto frames = SummaryStatisticFrames();
  ASSERT_EQ(frames.size(), 2u);
  std::vector<TGUID> loaded;
  for (const auto& frame : frames) loaded.push_back(frame->GUID());
  EXPECT_TRUE(std::is_permutation(loaded.begin(), loaded.end(), saved.begin()));
  size_t persistent = 0;
  for (const TPersistentWindow& window : PersistentWindows())
    persistent += std::count(saved.begin(), saved.end(), window.GUID);
  EXPECT_EQ(persistent, 2u);
}

TEST_F(SummaryStatisticFrame, LiveValuesFillASlidingPeriodAndPollsInProgressAreIgnored) {
  auto frame = Window();
  frame->Attach(T(0));
  frame->AutoupdateSlidingFrame = 10 * 60000;
  frame->SetAutoUpdateMode(true);
  EXPECT_EQ(frame->StartDataTimestamp(), FNoon);
  const auto live = [&](int64_t aTime, double aValue, bool aPolling, int64_t aLastPoll) {
    // The value is a moment old when it is posted, as from a real poll.
    FClock->Set(aTime + 1000);
    dynamic_cast<TTestDoubleParameter&>(*T(0)).SetValue(aValue);
    FDevices[0]->SetCurrentDataTimestamp(aTime);
    FDevices[0]->SetLastPoll(aLastPoll);
    FDevices[0]->SetPollInProcess(aPolling);
    frame->Update(T(0));
  };
  struct TCase {
    int64_t Minute;
    double Value;
    bool Polling;
    bool EverPolled;
    size_t Rows;
  };
  const std::vector<TCase> cases = {
      {0, 1, false, false, 0},                           // before the first completed poll
      {1, 2, false, true, 1},  {2, 3, true, true, 1},    // a poll still running
      {3, 4, false, true, 2},  {12, 5, false, true, 2},  // the row of minute 1 is older than ten minutes
      {20, 6, false, true, 2}, {31, 7, false, true, 1},
  };
  for (const TCase& c : cases) {
    const int64_t time = FNoon + c.Minute * 60000;
    live(time, c.Value, c.Polling, c.EverPolled ? time : 0);
    EXPECT_EQ(frame->MemoryTable().RowCount(), c.Rows) << c.Minute;
    EXPECT_GE(frame->StartDataTimestamp(), frame->EndDataTimestamp() - 10 * 60000) << c.Minute;
  }
  EXPECT_EQ(Data(*frame, T(0)), (std::vector<std::string>{"Успешных измерений: 1", "Максимум: 7.0 °C",
                                                          "Минимум: 7.0 °C", "Среднее: 7.0 °C"}));
  EXPECT_FALSE(frame->Memo().empty());
}

// A live step has no operator to show a refusal to: too many slices leave the summary empty and
// are journalled once, however many polls come.
TEST_F(SummaryStatisticFrame, ALiveSliceLengthTheComputationRefusesIsJournalledOnce) {
  test::TJournalCapture journal;
  auto frame = Window();
  frame->Attach(T(0));
  // Three minutes in slices of 10 ms are more than the computation makes.
  frame->SetTimeChunk(10);
  frame->SetAutoUpdateMode(true);
  for (int minute = 1; minute <= 3; ++minute) {
    const int64_t time = FNoon + minute * 60000;
    FClock->Set(time + 1000);
    FDevices[0]->SetCurrentDataTimestamp(time);
    FDevices[0]->SetLastPoll(time);
    EXPECT_NO_THROW(frame->Update(T(0)));
  }
  EXPECT_TRUE(frame->Summary().empty());
  EXPECT_EQ(frame->MemoryTable().RowCount(), 3u);
  EXPECT_EQ(journal.CountContaining("Ошибка окна \"" + frame->Caption() + "\""), 1u);
}

// A slice length read from the window file that cuts the period into more slices than a summary
// makes is refused on every road naming the file, the key and the value, for the file is what to
// mend: the window's update (and so an autoreport's), the file made in pieces, the web's slice of
// the same whole seconds, and a live step's journal entry. A length set otherwise is refused as
// it is.
TEST_F(SummaryStatisticFrame, ARefusedSliceReadFromTheWindowFileNamesTheFileKeyAndValue) {
  test::TJournalCapture journal;
  const TDateTime start = UnixMsToLocalDateTime(FNoon - Hour), end = UnixMsToLocalDateTime(FNoon + 2 * Hour);
  std::string file;
  {
    auto saved = Window();
    saved->Attach(T(0));
    saved->SetTimeChunk(600);
    saved->SaveSummaryStatistic();
    file = saved->ConfigFile();
    FreeSummaryStatisticFrame(saved.get());
  }
  const std::string tooMany =
      "Разбивка данных даёт %d интервалов, допускается не более 10000: увеличьте "
      "длительность разбивки или сократите период";
  const std::string named =
      "Файл окна \"" + file + "\": значение [SummaryStatisticFrame] TimeChunk=\"600\" не годится: " + tooMany;
  const auto refusal = [](const std::function<void()>& aRoad) {
    try {
      aRoad();
    } catch (const ESummaryChunkError& e) {
      return std::string(e.what());
    }
    return std::string("made");
  };
  auto frame = CreateSummaryStatisticFrame(true);
  frame->LoadSummaryStatistic(file);
  frame->SetPeriod(start, end);
  EXPECT_EQ(refusal([&] { frame->ExecuteUpdate(); }), FormatText(named, {18000}));
  EXPECT_EQ(refusal([&] { TSummaryFileExport(*frame, TAutoreportFormat::TXT, nullptr); }), FormatText(named, {18000}));

  FClock->Set(FNoon + 2 * Hour);
  frame->SetAutoUpdateMode(true);
  FClock->Set(FNoon + 4 * Hour);
  FDevices[0]->SetCurrentDataTimestamp(FNoon + 4 * Hour);
  FDevices[0]->SetLastPoll(FNoon + 4 * Hour);
  frame->Update(T(0));
  EXPECT_EQ(journal.CountContaining(FormatText(named, {12000})), 1u);
  frame->SetAutoUpdateMode(false);

  // The page asks for the window's slice in whole seconds.
  EXPECT_EQ(refusal([&] { frame->UpdateSummaryFromWebInterface(start, end, 1000); }), FormatText(named, {10800}));

  // Another whole second from the web, or any other length the operator sets, is the window's own.
  EXPECT_EQ(refusal([&] { frame->UpdateSummaryFromWebInterface(start, end, 2000); }), "made");
  frame->SetTimeChunk(600);
  EXPECT_EQ(refusal([&] { frame->ExecuteUpdate(); }), FormatText(tooMany, {18000}));
}

// The web server's file of a summary, computed piece by piece from the stored rows, has the bytes
// of the window's own export after its update, however small the pieces: two devices' rows merged
// by the millisecond, slices, a threshold violated across pieces, a view that carries its last
// valid value from row to row, a data type left out and an item unchecked.
TEST_F(SummaryStatisticFrame, AFileMadeInPiecesHasTheBytesOfTheWindowsOwnExport) {
  for (int i = 0; i < 12; ++i) Store(0, FNoon + i * 5 * 60000, 10 + (i % 4) * 5, i, i % 3);
  for (int i = 0; i < 6; ++i) Store(1, FNoon + i * 10 * 60000, 30 - i, 100 + i, 0);
  auto* threshold = static_cast<TDoubleThreshold*>(T(0)->AddThreshold(T(0)->CreateThreshold()));
  threshold->SetValue(18);
  TUser user;
  user.SetName("Оператор");
  auto frame = Window();
  for (TParameter* parameter : {T(0), N(0), T(1)}) frame->Attach(parameter);
  auto view = std::make_unique<TStatisticDoubleViewSummary>();
  view->SetCaption("Прирост");
  view->SetDecimal(1);
  view->Variables().push_back({"X0", T(1)->GUID()});
  view->SetFormula("X0 - LastValidValue");
  frame->AddStatisticView(std::move(view));

  struct TCase {
    const char* Name;
    std::function<void(TSummaryStatisticFrame&)> Set;
  };
  const TCase cases[] = {
      {"the whole period", [](TSummaryStatisticFrame&) {}},
      {"slices of 20 minutes, newest first",
       [](TSummaryStatisticFrame& aFrame) {
         aFrame.SetTimeChunk(20 * 60000);
         aFrame.SetAscending(false);
       }},
      {"downloaded rows left out, an item unchecked, relative times",
       [](TSummaryStatisticFrame& aFrame) {
         aFrame.Settings.AutomaticStatisticData = false;
         aFrame.SetItemChecked(1, false);
         aFrame.Settings.RelativeDateTime = true;
         aFrame.Comment = "Смена 2";
       }},
  };
  for (const TCase& c : cases) {
    c.Set(*frame);
    frame->ExecuteUpdate();
    for (TAutoreportFormat format : {TAutoreportFormat::TXT, TAutoreportFormat::PDF}) {
      const std::string expected = frame->ExportFile(format, &user);
      for (size_t pieceRows : {size_t(1), size_t(2), TStoredRowPieces::DefaultPieceRows}) {
        SCOPED_TRACE(Format("%s, format %d, %zu rows a piece", c.Name, static_cast<int>(format), pieceRows));
        TSummaryFileExport file(*frame, format, &user, pieceRows);
        std::string bytes;
        while (file.Next(bytes)) {
        }
        EXPECT_EQ(bytes, expected);
      }
    }
  }
  // A slice length the computation refuses is refused when the file is asked for.
  frame->SetTimeChunk(1);
  EXPECT_THROW(TSummaryFileExport(*frame, TAutoreportFormat::TXT, nullptr), ESummaryChunkError);
}

// A window that takes a period from the web server's file without computing it drops the figures
// of the period before (its memo is empty and its update glows) and computes the period before it
// saves, as a window that computed it saves it; a window following live polls saves what it holds.
TEST_F(SummaryStatisticFrame, AWindowThatTakesTheWebsPeriodDropsItsFiguresAndComputesThemBeforeASave) {
  for (int i = 0; i < 12; ++i) Store(0, FNoon + i * 5 * 60000, 10 + i, i);
  const TDateTime start = UnixMsToLocalDateTime(FNoon), end = UnixMsToLocalDateTime(FNoon + 30 * 60000);
  auto computed = Window();
  computed->Attach(T(0));
  computed->UpdateSummaryFromAutoreport(start, end);
  const std::string expected = computed->ExportFile(TAutoreportFormat::TXT, nullptr);

  auto frame = Window();
  frame->Attach(T(0));
  frame->ExecuteUpdate();
  ASSERT_EQ(Data(*frame, T(0)).front(), "Успешных измерений: 12");
  frame->SetPeriodFromWebInterface(start, end, 0);
  EXPECT_TRUE(frame->Memo().empty());
  EXPECT_TRUE(frame->Summary().empty());
  EXPECT_TRUE(frame->UpdateGlowing());
  EXPECT_EQ(frame->StartDataTimestamp(), FNoon);
  EXPECT_EQ(frame->ExportFile(TAutoreportFormat::TXT, nullptr), expected);
  // The slice leaves out the row at the period's very end.
  EXPECT_EQ(Data(*frame, T(0)).front(), "Успешных измерений: 6");
  EXPECT_FALSE(frame->UpdateGlowing());

  auto live = Window();
  live->Attach(T(0));
  live->SetAutoUpdateMode(true);
  live->ExportFile(TAutoreportFormat::TXT, nullptr);
  EXPECT_TRUE(live->Summary().empty()) << "a live window computed the stored rows";
}

// A web page of a summary in auto-update mode is computed apart from the window, which keeps its
// live rows and figures.
TEST_F(SummaryStatisticFrame, APageOfAnAutoUpdateWindowIsComputedApartAndTheWindowKeepsItsFigures) {
  for (int i = 0; i < 12; ++i) Store(0, FNoon - 10 * Hour + i * 5 * 60000, 10 + i, i);
  auto frame = Window();
  frame->Attach(T(0));
  frame->SetAutoUpdateMode(true);
  FClock->Set(FNoon + 1000);
  dynamic_cast<TTestDoubleParameter&>(*T(0)).SetValue(42);
  FDevices[0]->SetCurrentDataTimestamp(FNoon);
  FDevices[0]->SetLastPoll(FNoon);
  frame->Update(T(0));
  const TSummaryLines memo = frame->Memo();
  ASSERT_EQ(Data(*frame, T(0)).front(), "Успешных измерений: 1");
  const TWebWindowPagePtr page = FindWebWindowPage(frame->GUID());
  ASSERT_NE(page, nullptr);
  page->UpdateFromWebInterface(UnixMsToLocalDateTime(FNoon - 10 * Hour), UnixMsToLocalDateTime(FNoon - 9 * Hour), 0);
  std::vector<std::string> lines;
  page->ExportHTMForWebInterface(lines);
  std::string html;
  for (const std::string& line : lines) html += line + "\n";
  EXPECT_NE(html.find("Успешных измерений: 12"), std::string::npos) << html;
  EXPECT_EQ(frame->Memo(), memo);
  EXPECT_EQ(frame->MemoryTable().RowCount(), 1u);
}

}  // namespace
}  // namespace km
