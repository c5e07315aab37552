#include "statistics/GridStatisticFrameUnit.h"

#include "statistics/GridFileExportUnit.h"
#include "statistics/SummaryReportUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicesUnit.h"
#include "model/AutoreportUnit.h"
#include "model/DoubleThresholdUnit.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "servers/WebWindowPagesInterfaceUnit.h"

#include "tests/statistics/StatisticsTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/FileContents.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace km {
namespace {

using test::Sqlite3;
using test::TConfigurationScope;
using test::TTestDevice;
using test::TTestDoubleParameter;
using test::TTestIntegerParameter;

using test::Hour;

// aText (letters of one or two UTF-8 bytes) as the CSV export writes it: UTF-16LE.
std::string UTF16LE(const std::string& aText) {
  std::string bytes;
  for (size_t i = 0; i < aText.size();) {
    const auto at = [&](size_t aAt) { return static_cast<unsigned>(static_cast<unsigned char>(aText[aAt])); };
    const bool single = at(i) < 0x80;
    const unsigned code = single ? at(i) : ((at(i) & 0x1F) << 6) | (at(i + 1) & 0x3F);
    i += single ? 1 : 2;
    bytes += {static_cast<char>(code & 0xFF), static_cast<char>(code >> 8)};
  }
  return bytes;
}

// Two devices in the global list, each with one channel of t (double) and n (integer), and their
// databases; rows are written as live rows and then given their data source by the sqlite3 shell.
class GridStatisticFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClock(FClock);
    for (const char* name : {"Котёл", "Бойлер"}) {
      auto device = test::MakeTestDevice(1, name, name);
      device->InitializeDatabase();
      FDevices.push_back(device.get());
      Devices().Add(MakeDeviceRef(std::move(device)));
    }
    FStart = UnixMsToLocalDateTime(FNoon - Hour);
    FEnd = UnixMsToLocalDateTime(FNoon + 200 * Hour);
  }
  void TearDown() override {
    FreeGridStatisticFrames();
    Devices().Clear();
    SetClock(nullptr);
  }

  TParameter* T(size_t aDevice) { return FDevices[aDevice]->Channels()[0]->Parameters()[0].get(); }
  TParameter* N(size_t aDevice) { return FDevices[aDevice]->Channels()[0]->Parameters()[1].get(); }
  void Poll(size_t aDevice, int64_t aTime, double aT, int64_t aN) {
    dynamic_cast<TTestDoubleParameter&>(*T(aDevice)).SetValue(aT);
    dynamic_cast<TTestIntegerParameter&>(*N(aDevice)).SetValue(aN);
    FDevices[aDevice]->SetDatabaseTimestamp(aTime);
    FDevices[aDevice]->SetCurrentDataTimestamp(aTime);
    FDevices[aDevice]->SetLastPoll(aTime);
  }
  void Store(size_t aDevice, int64_t aTime, double aT, int64_t aN, int aDataSource = 0) {
    Poll(aDevice, aTime, aT, aN);
    WriteToDatabaseRealTime(*FDevices[aDevice]);
    if (aDataSource != 0)
      Sqlite3(DatabaseFile(*FDevices[aDevice]), Format("UPDATE STATISTIC SET DataSource = %d WHERE DataDateTime = %lld",
                                                       aDataSource, static_cast<long long>(aTime)));
  }
  std::unique_ptr<TGridStatisticFrame> Window() {
    auto frame = std::make_unique<TGridStatisticFrame>(true);
    frame->SetPeriod(FStart, FEnd);
    return frame;
  }
  // Every shown row as "glyph|time offset from noon in s|cells…".
  std::vector<std::string> Rows(const TGridStatisticFrame& aFrame) {
    std::vector<std::string> rows;
    for (size_t r = 0; r < aFrame.RowCount(); ++r) {
      const TSQLiteValues& row = aFrame.Table().Rows[aFrame.RowRecord(r)];
      std::string text = aFrame.CellText(TGridStatisticFrame::GlyphColumn, r) + "|" +
                         std::to_string((row[TGridStatisticFrame::DataDateTimeField].AsInt64() - FNoon) / 1000);
      for (size_t c = 0; c < aFrame.Columns().size(); ++c)
        text += "|" + aFrame.CellText(TGridStatisticFrame::FixedColumns + c, r);
      rows.push_back(text);
    }
    return rows;
  }

  TConfigurationScope FConfig;
  const int64_t FNoon = test::DecemberNoon;
  std::shared_ptr<TFakeClock> FClock = std::make_shared<TFakeClock>(FNoon);
  std::vector<TTestDevice*> FDevices;
  TDateTime FStart = 0;
  TDateTime FEnd = 0;
};

TEST_F(GridStatisticFrame, RowsOfTwoDevicesMergeByTheMillisecond) {
  Store(0, FNoon, 1.5, 1, 0);
  Store(0, FNoon + 1000, 2.5, 2, 1);
  Store(1, FNoon, 7.5, 7, 1);
  Store(1, FNoon + 2000, 8.5, 8, 2);
  auto frame = Window();
  frame->SetAscending(true);
  for (TParameter* parameter : {T(0), T(1)}) frame->Attach(parameter);
  EXPECT_TRUE(frame->UpdateGlowing());
  frame->UpdateTable();
  EXPECT_FALSE(frame->UpdateGlowing());
  EXPECT_EQ(Rows(*frame), (std::vector<std::string>{"-1|0|1.5|7.5", "6|1|2.5|", "17|2||8.5"}));

  struct TCase {
    bool RealTime, Automatic, Manual;
    std::vector<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      {false, true, true, {"-1|0|1.5|7.5", "6|1|2.5|", "17|2||8.5"}},
      {true, false, true, {"-1|0|1.5|7.5", "17|2||8.5"}},
      {false, false, false, {"-1|0|1.5|7.5"}},
  };
  for (const TCase& c : cases) {
    frame->RealTimeData = c.RealTime;
    frame->AutomaticStatisticData = c.Automatic;
    frame->ManualStatisticData = c.Manual;
    frame->ShowTable();
    EXPECT_EQ(Rows(*frame), c.Expected) << c.RealTime << c.Automatic << c.Manual;
  }
  frame->ManualStatisticData = true;
  frame->SetAscending(false);
  frame->ShowTable();
  EXPECT_EQ(Rows(*frame), (std::vector<std::string>{"17|2||8.5", "-1|0|1.5|7.5"}));

  // The data-source column of an export: nothing for the merged row.
  frame->ShowDataSource = true;
  const TTableExport table = frame->Snapshot(nullptr);
  EXPECT_EQ(TableExportMark(table, table.Rows[0][0]), "MS");
  EXPECT_EQ(TableExportMark(table, table.Rows[1][0]), "");
}

// The time column is "Дата/время" in an English program too: on the screen and in every export,
// which other programs read.
TEST_F(GridStatisticFrame, TheTimeColumnHeaderIsTheSameInBothLanguages) {
  struct TRussianAgain {
    ~TRussianAgain() { TLanguageManager::GetInstance().SetLanguage(TLanguageManager::TLanguage::Russian); }
  } russianAgain;
  TLanguageManager::GetInstance().SetLanguage(TLanguageManager::TLanguage::English);
  Store(0, FNoon, 1.5, 1);
  auto frame = Window();
  frame->Attach(T(0));
  frame->UpdateTable();
  EXPECT_EQ(frame->Caption(), "Grid");
  EXPECT_EQ(TGridStatisticFrame::DateTimeColumnHeader(), "Дата/время");
  EXPECT_NE(frame->ExportFile(TAutoreportFormat::TXT, nullptr).find("Дата/время"), std::string::npos);
  EXPECT_NE(frame->ExportFile(TAutoreportFormat::CSV, nullptr).find(UTF16LE("Дата/время")), std::string::npos);
  std::vector<std::string> html;
  frame->ExportGridHTMForWebInterface(html);
  EXPECT_NE(JoinStrings(html, "\n").find("Дата/время"), std::string::npos);
  test::TTempFolder folder;
  const std::string pdf = folder.File("grid.pdf");
  frame->ExportToFile(TAutoreportFormat::PDF, pdf, nullptr);
  const TProcessResult text = RunProcess({"pdftotext", "-layout", pdf, "-"});
  ASSERT_EQ(text.ExitCode, 0) << text.Output;
  EXPECT_NE(text.Output.find("Дата/время"), std::string::npos) << text.Output;
}

TEST_F(GridStatisticFrame, HintsTellAnEmptyPeriodFromRowsFilteredOut) {
  auto frame = Window();
  frame->Attach(T(0));
  frame->UpdateTable();
  EXPECT_EQ(frame->Hint(), LoadResString(SGridNoMeasurementsHint));
  EXPECT_EQ(frame->HeaderText(nullptr).find("нет данных за выбранный период "), 0u);
  Store(0, FNoon, 1.5, 1, 0);
  frame->RealTimeData = false;
  frame->UpdateTable();
  EXPECT_EQ(frame->RowCount(), 0u);
  EXPECT_EQ(frame->Hint(), LoadResString(SGridFilteredOutHint));
  // A change of language shows the hint in the new one without a new reading of the rows.
  {
    struct TRussianAgain {
      ~TRussianAgain() { TLanguageManager::GetInstance().SetLanguage(TLanguageManager::TLanguage::Russian); }
    } russianAgain;
    TLanguageManager::GetInstance().SetLanguage(TLanguageManager::TLanguage::English);
    EXPECT_EQ(frame->Hint().find("The database does contanin measurements"), 0u) << frame->Hint();
  }
  frame->RealTimeData = true;
  frame->ShowTable();
  EXPECT_EQ(frame->Hint(), "");
}

TEST_F(GridStatisticFrame, LiveModeDropsRowsOlderThanTheFrameInBothOrders) {
  for (bool ascending : {true, false}) {
    auto frame = Window();
    frame->SetAscending(ascending);
    frame->Attach(FDevices[0]);
    frame->SetAutoUpdateMode(true);
    for (int h : {0, 1, 2, 5, 6, 7, 8}) {
      Poll(0, FNoon + h * Hour, h, h);
      frame->Update(FDevices[0]);
    }
    // At 8 h the frame is [2 h, 8 h]: rows at 0 and 1 h are gone, the newest are all kept.
    ASSERT_EQ(frame->RecordCount(), 5u) << ascending;
    EXPECT_EQ(frame->Table().Rows.front()[TGridStatisticFrame::DataDateTimeField].AsInt64(), FNoon + 2 * Hour);
    EXPECT_EQ(frame->Table().Rows.back()[TGridStatisticFrame::DataDateTimeField].AsInt64(), FNoon + 8 * Hour);
    EXPECT_EQ(Rows(*frame).front(), ascending ? "7|7200|2.0|2" : "7|28800|8.0|8");
    // A second parameter of the same poll edits the same row.
    frame->Update(N(0));
    EXPECT_EQ(frame->RecordCount(), 5u);
  }
}

TEST_F(GridStatisticFrame, RelativeTimeCountsHoursBeyondTwoDigits) {
  Store(0, FNoon, 1, 1);
  Store(0, FNoon + 100 * Hour + 1000, 2, 2);
  auto frame = Window();
  frame->SetAscending(true);
  frame->Attach(T(0));
  frame->RelativeDateTime = true;
  frame->UpdateTable();
  EXPECT_EQ(frame->CellText(TGridStatisticFrame::DateTimeColumn, 0), "00:00:00");
  EXPECT_EQ(frame->CellText(TGridStatisticFrame::DateTimeColumn, 1), "100:00:01");
}

TEST_F(GridStatisticFrame, NotesAndThresholdMarksJoinTheValue) {
  Store(0, FNoon, 1.5, 1);
  Sqlite3(DatabaseFile(*FDevices[0]), Format("UPDATE STATISTIC SET [%s] = 'обрыв' WHERE DataDateTime = %lld",
                                             T(0)->CommentFieldName().c_str(), static_cast<long long>(FNoon)));
  auto frame = Window();
  frame->Attach(T(0));
  frame->UpdateTable();
  EXPECT_EQ(frame->CellText(2, 0), "1.5");
  frame->ShowErrorWarningString = true;
  EXPECT_EQ(frame->CellText(2, 0), "1.5 {обрыв}");
}

TEST_F(GridStatisticFrame, ColumnsShareTheWidthOfTheGrid) {
  auto frame = Window();
  frame->Attach(T(0));
  frame->Attach(T(1));
  EXPECT_DOUBLE_EQ(frame->AutoResizeWidth(700), 225);
  frame->ShowDataSource = true;
  EXPECT_DOUBLE_EQ(frame->AutoResizeWidth(722), 225);
  frame->SetColumnVisible(1, false);
  EXPECT_DOUBLE_EQ(frame->AutoResizeWidth(700 + 22 - 225 - 2), 225);
}

TEST_F(GridStatisticFrame, SettingsFileKeepsColumnsAndSkipsDeletedParameters) {
  auto frame = Window();
  frame->Attach(T(0));
  frame->Attach(N(1));
  frame->SetColumnWidth(1, 77);
  frame->SetColumnVisible(0, false);
  frame->SetAscending(true);
  frame->Comment = "Комментарий";
  frame->AutoupdateSlidingFrame = Hour;
  frame->SaveGridStatistic();

  auto loaded = CreateGridStatisticFrame(true);
  loaded->LoadGridStatistic(frame->ConfigFile());
  ASSERT_EQ(loaded->Columns().size(), 2u);
  EXPECT_EQ(loaded->Columns()[0].Parameter, T(0));
  EXPECT_FALSE(loaded->Columns()[0].Visible);
  EXPECT_EQ(loaded->Columns()[1].Width, 77);
  EXPECT_TRUE(loaded->Ascending());
  EXPECT_EQ(loaded->Comment, "Комментарий");
  EXPECT_EQ(loaded->AutoupdateSlidingFrame, Hour);
  FreeGridStatisticFrames();

  // The first device deleted: its column is left out, the window still loads.
  Devices().Extract(FDevices[0]);
  LoadGridStatisticFrames();
  ASSERT_EQ(GridStatisticFrames().size(), 1u);
  ASSERT_EQ(GridStatisticFrames()[0]->Columns().size(), 1u);
  EXPECT_EQ(GridStatisticFrames()[0]->Columns()[0].Parameter, N(1));
}

TEST_F(GridStatisticFrame, PerObjectWindowsKeepSettingsPerUserAndObject) {
  TGridStatisticFrame frame(FDevices[0]);
  EXPECT_EQ(frame.NonPersistentFrameConfigFile(nullptr), "");
  TUser user;
  EXPECT_EQ(frame.NonPersistentFrameConfigFile(&user), TGridStatisticFrame::ConfigDirectory() + "/" +
                                                           user.GUID().ToString() + "/" +
                                                           FDevices[0]->GUID().ToString() + ".ini");
  frame.Attach(FDevices[0]);
  EXPECT_EQ(frame.Columns().size(), 2u);
  EXPECT_EQ(frame.Columns()[0].Text, T(0)->Label());
  bool meaningless = false;
  frame.NonPersistentFrameBecameMeaninglessEvent = [&] { meaningless = true; };
  frame.Deattach(T(0));
  EXPECT_FALSE(meaningless);
  frame.Deattach(N(0));
  EXPECT_TRUE(meaningless);
}

// The whole file of a grid made piece by piece from the stored rows.
std::string PiecesFile(const TGridStatisticFrame& aFrame, TAutoreportFormat aFormat, const TUser* aUser,
                       size_t aPieceRows) {
  TGridFileExport file(aFrame, aFormat, aUser, aPieceRows);
  std::string bytes;
  while (file.Next(bytes)) {
  }
  return bytes;
}

// The web server's file of a grid, made in pieces from the stored rows, has the bytes of the
// window's own export after a read, however small the pieces, in either order and with every
// setting that changes what a row shows: two devices' rows merged by the millisecond, each data
// source, a note, a gap, a threshold mark, a calculated view that carries its last valid value
// from row to row, relative times, a hidden column and a comment.
TEST_F(GridStatisticFrame, AFileMadeInPiecesHasTheBytesOfTheWindowsOwnExport) {
  Store(0, FNoon, 1.5, 1, 0);
  Store(0, FNoon + 1000, 2.5, 2, 1);
  Store(0, FNoon + 3000, 3.5, 3, 2);
  Store(0, FNoon + 5000, 4.5, 4, 0);
  Store(1, FNoon, 7.5, 7, 1);
  Store(1, FNoon + 2000, 8.5, 8, 2);
  Store(1, FNoon + 3000, 9.5, 9, 2);
  Store(1, FNoon + 101 * Hour, 10.5, 10, 0);
  Sqlite3(
      DatabaseFile(*FDevices[0]),
      Format("UPDATE STATISTIC SET [%s] = 'обрыв', [%s] = NULL WHERE DataDateTime = %lld",
             T(0)->CommentFieldName().c_str(), T(0)->MeasureFieldName().c_str(), static_cast<long long>(FNoon + 1000)));
  auto* threshold = static_cast<TDoubleThreshold*>(T(0)->AddThreshold(T(0)->CreateThreshold()));
  threshold->SetValue(3);
  TUser user;
  user.SetName("Оператор");
  auto frame = Window();
  for (TParameter* parameter : {T(0), N(0), T(1)}) frame->Attach(parameter);
  auto view = std::make_unique<TStatisticDoubleViewGrid>();
  view->SetCaption("Прирост");
  view->SetDecimal(2);
  view->Variables().push_back({"X0", T(1)->GUID()});
  view->SetFormula("X0 - LastValidValue");
  frame->AddStatisticView(std::move(view));

  struct TCase {
    const char* Name;
    std::function<void(TGridStatisticFrame&)> Set;
  };
  const TCase cases[] = {
      {"newest first", [](TGridStatisticFrame&) {}},
      {"oldest first", [](TGridStatisticFrame& aFrame) { aFrame.SetAscending(true); }},
      {"live rows left out", [](TGridStatisticFrame& aFrame) { aFrame.RealTimeData = false; }},
      {"relative times, notes, marks and sources",
       [](TGridStatisticFrame& aFrame) {
         aFrame.RelativeDateTime = aFrame.ShowErrorWarningString = aFrame.HighlightThresholds = true;
         aFrame.ShowDataSource = true;
       }},
      {"a hidden column and a comment",
       [](TGridStatisticFrame& aFrame) {
         aFrame.SetColumnVisible(1, false);
         aFrame.Comment = "Смена 2";
       }},
  };
  for (const TCase& c : cases) {
    c.Set(*frame);
    frame->UpdateTable();
    for (TAutoreportFormat format : {TAutoreportFormat::TXT, TAutoreportFormat::CSV, TAutoreportFormat::PDF}) {
      const std::string expected = frame->ExportFile(format, &user);
      for (size_t pieceRows : {size_t(1), size_t(2), TStoredRowPieces::DefaultPieceRows}) {
        SCOPED_TRACE(Format("%s, format %d, %zu rows a piece", c.Name, static_cast<int>(format), pieceRows));
        EXPECT_EQ(PiecesFile(*frame, format, &user, pieceRows), expected);
      }
    }
  }
  EXPECT_EQ(frame->RecordCount(), 6u) << "the window lost its rows";

  // A period without rows: the no-data line and the column headers.
  frame->SetPeriod(UnixMsToLocalDateTime(FNoon - 2 * Hour), UnixMsToLocalDateTime(FNoon - Hour));
  frame->UpdateTable();
  EXPECT_EQ(PiecesFile(*frame, TAutoreportFormat::TXT, nullptr, 2), frame->ExportFile(TAutoreportFormat::TXT, nullptr));
}

// A column widens by the order its cells are met in: notes 40, 43, 46 and 49 letters long, met
// oldest first, widen it in steps to the third's cell + 5, met newest first at once to the
// fourth's + 5, three letters more. The web server's file, read oldest first in pieces, has the
// bytes of the window's own export in either order, its column as wide as the window's.
TEST_F(GridStatisticFrame, AFileMadeInPiecesWidensItsColumnsInTheOrderShown) {
  for (int i = 0; i < 4; ++i) {
    Store(0, FNoon + i * 1000, 1.5 + i, i);
    Sqlite3(
        DatabaseFile(*FDevices[0]),
        Format("UPDATE STATISTIC SET [%s] = '%s' WHERE DataDateTime = %lld", T(0)->CommentFieldName().c_str(),
               std::string(40 + 3 * static_cast<size_t>(i), 'n').c_str(), static_cast<long long>(FNoon + i * 1000)));
  }
  auto frame = Window();
  frame->Attach(T(0));
  frame->ShowErrorWarningString = true;
  std::map<bool, std::string> texts;
  for (bool ascending : {true, false}) {
    frame->SetAscending(ascending);
    frame->UpdateTable();
    texts[ascending] = frame->ExportFile(TAutoreportFormat::TXT, nullptr);
    for (size_t pieceRows : {size_t(1), size_t(3), TStoredRowPieces::DefaultPieceRows})
      for (TAutoreportFormat format : {TAutoreportFormat::TXT, TAutoreportFormat::PDF}) {
        SCOPED_TRACE(Format("%s, format %d, %zu rows a piece", ascending ? "oldest first" : "newest first",
                            static_cast<int>(format), pieceRows));
        EXPECT_EQ(PiecesFile(*frame, format, nullptr, pieceRows), frame->ExportFile(format, nullptr));
      }
  }
  // The column header line and the four rows, each three blanks wider newest first.
  EXPECT_EQ(texts[false].size(), texts[true].size() + 5 * 3) << texts[true] << texts[false];
}

// The service's grid windows are shown nowhere: their autoreport takes the period alone and makes
// its files piece by piece from the stored rows, with the bytes of the files a window that reads
// the rows makes (in either order, columns widened by notes, two devices merged), and the window
// keeps the period, not its rows.
TEST_F(GridStatisticFrame, AReportOfAWindowShownNowhereHasTheBytesOfAWindowsReportAndKeepsNoRows) {
  for (int i = 0; i < 4; ++i) {
    Store(0, FNoon + i * 1000, 1.5 + i, i);
    Sqlite3(
        DatabaseFile(*FDevices[0]),
        Format("UPDATE STATISTIC SET [%s] = '%s' WHERE DataDateTime = %lld", T(0)->CommentFieldName().c_str(),
               std::string(30 + 3 * static_cast<size_t>(i), 'n').c_str(), static_cast<long long>(FNoon + i * 1000)));
    Store(1, FNoon + i * 1500, 7.5 + i, 7 + i, 1);
  }
  struct TShownAgain {
    ~TShownAgain() { SetGridWindowsShownNowhere(false); }
  } shownAgain;
  TSchedule schedule;
  schedule.Active = true;
  schedule.Periodicity = TSchedulePeriodicity::Daily;
  schedule.Upcoming = UnixMsToLocalDateTime(FNoon + 12 * Hour);
  test::TTempFolder folder;
  for (bool ascending : {false, true}) {
    std::vector<std::unique_ptr<TGridStatisticFrame>> windows;
    for (bool nowhere : {false, true}) {
      SetGridWindowsShownNowhere(nowhere);
      windows.push_back(Window());
      TGridStatisticFrame& window = *windows.back();
      EXPECT_EQ(window.ShownNowhere(), nowhere);
      for (TParameter* parameter : {T(0), N(0), T(1)}) window.Attach(parameter);
      window.ShowErrorWarningString = window.ShowDataSource = true;
      window.SetAscending(ascending);
      TAutoreportGrid& report = window.AutoreportGrid();
      report.SetSendViaEmail(false);
      report.SetSaveToFolder(true);
      report.SetSaveFolder(folder.File(nowhere ? "nowhere" : "shown"));
      for (TAutoreportFormat format : {TAutoreportFormat::TXT, TAutoreportFormat::CSV, TAutoreportFormat::PDF})
        report.SetSaveAs(format, true);
      report.Execute(schedule);
    }
    const std::string stem = AutoreportFileName("Таблица", schedule.Upcoming - 1, schedule.Upcoming);
    for (const char* extension : {".txt", ".csv", ".pdf"}) {
      SCOPED_TRACE(Format("%s, %s", ascending ? "oldest first" : "newest first", extension));
      const std::string shown = test::ReadWholeFile(folder.File("shown/" + stem + extension));
      EXPECT_GT(shown.size(), 500u);
      EXPECT_EQ(test::ReadWholeFile(folder.File("nowhere/" + stem + extension)), shown);
    }
    EXPECT_EQ(windows[0]->RowCount(), 6u);
    EXPECT_EQ(windows[1]->RecordCount(), 0u);
    EXPECT_EQ(windows[1]->StartDateTime(), windows[0]->StartDateTime());
    EXPECT_EQ(windows[1]->EndDateTime(), windows[0]->EndDateTime());
  }
}

// A PDF is made in memory: past its bound of rows it is refused before a page is made, and the
// text and CSV files of the same period are not bounded.
TEST_F(GridStatisticFrame, AFileMadeInPiecesRefusesAPDFOfTooManyRows) {
  Sqlite3(DatabaseFile(*FDevices[0]),
          Format("WITH RECURSIVE i(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM i WHERE n < %zu) "
                 "INSERT INTO STATISTIC (InsertDateTime, DataDateTime, DataSource, [%s]) "
                 "SELECT %lld + n * 1000, %lld + n * 1000, 0, n %% 100 FROM i",
                 MaxGridPDFRows, T(0)->MeasureFieldName().c_str(), static_cast<long long>(FNoon),
                 static_cast<long long>(FNoon)));
  auto frame = Window();
  frame->Attach(T(0));
  struct TRussianAgain {
    ~TRussianAgain() { TLanguageManager::GetInstance().SetLanguage(TLanguageManager::TLanguage::Russian); }
  } russianAgain;
  for (bool english : {false, true}) {
    TLanguageManager::GetInstance().SetLanguage(english ? TLanguageManager::TLanguage::English
                                                        : TLanguageManager::TLanguage::Russian);
    try {
      PiecesFile(*frame, TAutoreportFormat::PDF, nullptr, TStoredRowPieces::DefaultPieceRows);
      ADD_FAILURE() << "a PDF of " << MaxGridPDFRows + 1 << " rows was made";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                english ? "A grid's PDF file holds at most 100000 rows and the selected period has more: "
                          "choose a shorter period or the TXT or CSV format!"
                        : "PDF-файл таблицы вмещает не более 100000 строк, а за выбранный период их "
                          "больше: выберите меньший период или формат TXT или CSV!");
    }
  }
  // Last row removed: the PDF is made.
  Sqlite3(DatabaseFile(*FDevices[0]), "DELETE FROM STATISTIC WHERE rowid = (SELECT max(rowid) FROM STATISTIC)");
  EXPECT_EQ(PiecesFile(*frame, TAutoreportFormat::PDF, nullptr, TStoredRowPieces::DefaultPieceRows).substr(0, 5),
            "%PDF-");
}

// A stored instant reads in whole seconds one way everywhere, halves to the even second: a row at
// 12:31:38.500 reads 12:31:38 and one at 12:31:39.500 reads 12:31:40, in the grid's absolute and
// relative time, on the screen, in the window's own file and in the one made for the web, and in
// the summary's slice range that ends at that instant; a stamp off the half rounds to the nearer
// second on either side.
TEST_F(GridStatisticFrame, InstantsReadInWholeSecondsHalvesToEvenAsInTheSummary) {
  const int64_t origin = LocalDateTimeToUnixMs(EncodeDate(2025, 12, 1) + EncodeTime(12, 31, 0, 0));
  struct TCase {
    int64_t Offset;
    const char* Absolute;
    const char* Relative;
  };
  const TCase cases[] = {
      {38499, "01.12.2025 12:31:38", "00:00:38"}, {38500, "01.12.2025 12:31:38", "00:00:38"},
      {38501, "01.12.2025 12:31:39", "00:00:39"}, {39499, "01.12.2025 12:31:39", "00:00:39"},
      {39500, "01.12.2025 12:31:40", "00:00:40"}, {39501, "01.12.2025 12:31:40", "00:00:40"},
  };
  const auto row = [&](int64_t aTime) {
    return Format("(%lld, %lld, 0, 1.5)", static_cast<long long>(aTime), static_cast<long long>(aTime));
  };
  std::string rows = row(origin);
  for (const TCase& c : cases) rows += ", " + row(origin + c.Offset);
  Sqlite3(DatabaseFile(*FDevices[0]), "INSERT INTO STATISTIC (InsertDateTime, DataDateTime, DataSource, [" +
                                          T(0)->MeasureFieldName() + "]) VALUES " + rows);
  auto frame = Window();
  frame->SetPeriod(UnixMsToLocalDateTime(origin), UnixMsToLocalDateTime(origin + Hour));
  frame->SetAscending(true);
  frame->Attach(T(0));
  TSQLiteTable summaryTable;
  summaryTable.Columns = {{"DataSource", ""}, {"DataDateTime", ""}, {T(0)->MeasureFieldName(), ""}};

  for (bool relative : {false, true}) {
    frame->RelativeDateTime = relative;
    frame->UpdateTable();
    ASSERT_EQ(frame->RowCount(), std::size(cases) + 1);
    // The window's own file and the one made for the web; their last lines are the rows, oldest
    // first.
    std::vector<std::vector<std::string>> files;
    for (const std::string& file :
         {frame->ExportFile(TAutoreportFormat::TXT, nullptr), PiecesFile(*frame, TAutoreportFormat::TXT, nullptr, 2)}) {
      files.push_back(SplitString(file, '\n'));
      while (!files.back().empty() && files.back().back().empty()) files.back().pop_back();
      ASSERT_GE(files.back().size(), std::size(cases));
    }
    TSummarySettings settings;
    settings.RelativeDateTime = relative;
    for (size_t i = 0; i < std::size(cases); ++i) {
      const TCase& c = cases[i];
      const std::string text = relative ? c.Relative : c.Absolute;
      SCOPED_TRACE(Format("12:31:00 + %lld ms, %s", static_cast<long long>(c.Offset), text.c_str()));
      EXPECT_EQ(frame->CellText(TGridStatisticFrame::DateTimeColumn, i + 1), text);
      for (const std::vector<std::string>& lines : files) {
        const std::string& line = lines[lines.size() - std::size(cases) + i];
        EXPECT_NE(line.find(text), std::string::npos) << line;
      }
      const std::vector<TSummaryReport> summary = SummarizeMemoryTable(summaryTable, origin, origin + c.Offset, 0,
                                                                       {SummaryItemOfParameter(*T(0), 2)}, settings);
      ASSERT_EQ(summary.size(), 1u);
      ASSERT_EQ(summary[0].Summaries.size(), 1u);
      EXPECT_EQ(summary[0].Summaries[0].at(1).Text, (relative ? "00:00:00 - " : "01.12.2025 12:31:00 - ") + text);
    }
  }
}

// The rows of a page's HTML table.
size_t HTMLRows(const std::vector<std::string>& aLines) {
  return static_cast<size_t>(std::count_if(aLines.begin(), aLines.end(),
                                           [](const std::string& aLine) { return aLine.rfind("<tr><td>", 0) == 0; }));
}

// A window that has not read its period (new, or waiting for its update once the web server's
// file took a period) reads it before it saves: the file is the one a window that read the
// period saves, never the no-data line for a period that has rows, and the window then shows the
// rows it saved. A window following live polls saves the rows it holds, without a read.
TEST_F(GridStatisticFrame, AWindowWaitingForItsUpdateReadsItsPeriodBeforeItSaves) {
  for (int h = 0; h < 6; ++h) Store(0, FNoon + h * Hour, h, h);
  const TDateTime start = UnixMsToLocalDateTime(FNoon + Hour), end = UnixMsToLocalDateTime(FNoon + 3 * Hour);
  auto read = Window();
  read->Attach(T(0));
  read->UpdateGridFromAutoreport(start, end);
  ASSERT_EQ(read->RowCount(), 3u);

  auto fresh = Window();
  fresh->Attach(T(0));
  EXPECT_FALSE(fresh->Open());
  EXPECT_NE(fresh->ExportFile(TAutoreportFormat::TXT, nullptr).find(FormatDateTime("dd.mm.yyyy hh:nn:ss", FStart)),
            std::string::npos);
  EXPECT_EQ(fresh->RowCount(), 6u) << "a new window reads the period of its edits";

  fresh->SetPeriodFromWebInterface(start, end);
  EXPECT_EQ(fresh->RowCount(), 0u);
  EXPECT_TRUE(fresh->UpdateGlowing());
  for (TAutoreportFormat format : {TAutoreportFormat::TXT, TAutoreportFormat::CSV}) {
    fresh->SetPeriodFromWebInterface(start, end);
    const std::string saved = fresh->ExportFile(format, nullptr);
    EXPECT_EQ(saved, read->ExportFile(format, nullptr)) << static_cast<int>(format);
    EXPECT_EQ(fresh->RowCount(), 3u);
    EXPECT_FALSE(fresh->UpdateGlowing());
  }
  EXPECT_EQ(fresh->ExportFile(TAutoreportFormat::TXT, nullptr).find("нет данных"), std::string::npos);

  auto live = Window();
  live->Attach(T(0));
  live->SetAutoUpdateMode(true);
  EXPECT_NE(live->ExportFile(TAutoreportFormat::TXT, nullptr).find("нет данных"), std::string::npos);
  EXPECT_EQ(live->RecordCount(), 0u) << "a live window read the stored rows";
}

// A window following live polls holds the rows of its sliding frame, whatever period its edits
// kept: its export's header names the times of the first and last rows it shows (in either
// order), and without a row the frame up to now.
TEST_F(GridStatisticFrame, AnAutoUpdateWindowsHeaderNamesTheFirstAndLastRowsItHolds) {
  const auto at = [](int64_t aUnixMs) { return FormatDateTime("dd.mm.yyyy hh:nn:ss", UnixMsToLocalDateTime(aUnixMs)); };
  for (bool ascending : {true, false}) {
    SCOPED_TRACE(ascending);
    auto frame = Window();
    frame->SetAscending(ascending);
    frame->Attach(T(0));
    frame->SetAutoUpdateMode(true);
    EXPECT_EQ(frame->HeaderText(nullptr), "нет данных за выбранный период " + at(FNoon - 6 * Hour) + " - " + at(FNoon));
    // A poll's time in the middle of a second is shown rounded, as its cell shows it.
    for (int64_t t : {FNoon + 2 * Hour + 400, FNoon + 3 * Hour, FNoon + 4 * Hour + 600}) {
      Poll(0, t, 1, 1);
      frame->Update(FDevices[0]);
    }
    frame->Comment = "Смена 2";
    EXPECT_EQ(frame->HeaderText(nullptr), at(FNoon + 2 * Hour) + " - " + at(FNoon + 4 * Hour + 1000) + "\r\nСмена 2");
    const std::string file = frame->ExportFile(TAutoreportFormat::TXT, nullptr);
    EXPECT_NE(file.find(at(FNoon + 2 * Hour) + " - " + at(FNoon + 4 * Hour + 1000)), std::string::npos) << file;
  }
}

// A web page of a window in auto-update mode (its period taken as asked) is read apart from the
// window: the page shows the stored rows of the period, and the window keeps its live rows, its
// period edits and its header, so its next report holds what it held.
TEST_F(GridStatisticFrame, APageOfAnAutoUpdateWindowIsReadApartAndTheWindowKeepsItsLiveRows) {
  for (int m = 0; m < 11; ++m) Store(0, FNoon - 10 * Hour + m * 60000, m, m);
  TGridStatisticFrameRef frame = CreateGridStatisticFrame(true);
  frame->SetPeriod(FStart, FEnd);
  frame->Attach(T(0));
  frame->SetAutoUpdateMode(true);
  frame->AutoreportGrid().SetActive(true);
  for (int s = 0; s < 3; ++s) {
    Poll(0, FNoon + s * 10000, 5, 5);
    frame->Update(FDevices[0]);
  }
  const std::string header = frame->HeaderText(nullptr);
  const std::string report = frame->ExportFile(TAutoreportFormat::TXT, nullptr);
  const TWebWindowPagePtr page = FindWebWindowPage(frame->GUID());
  ASSERT_NE(page, nullptr);
  const TDateTime start = UnixMsToLocalDateTime(FNoon - 10 * Hour),
                  end = UnixMsToLocalDateTime(FNoon - 10 * Hour + 600000);
  page->UpdateFromWebInterface(start, end, 0);
  std::vector<std::string> lines;
  page->ExportHTMForWebInterface(lines);
  EXPECT_EQ(HTMLRows(lines), 11u);
  EXPECT_EQ(lines.front(), "<table id=\"grid\">");
  EXPECT_EQ(frame->RecordCount(), 3u);
  EXPECT_EQ(frame->StartDateTime(), FStart);
  EXPECT_EQ(frame->EndDateTime(), FEnd);
  EXPECT_FALSE(frame->UpdateGlowing());
  EXPECT_EQ(frame->HeaderText(nullptr), header);
  EXPECT_EQ(frame->ExportFile(TAutoreportFormat::TXT, nullptr), report);
  EXPECT_EQ(GridStatisticFrames().size(), 1u) << "the page's reader is no window of the program";
  const auto active = Autoreports();
  EXPECT_EQ(std::count_if(active.begin(), active.end(), [](const TAutoreport* aReport) { return aReport->Active(); }),
            1)
      << "the page's reader reports";
}

}  // namespace
}  // namespace km
