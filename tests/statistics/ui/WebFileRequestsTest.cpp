// The web server's file requests through HTTP with curl as the client, over persistent chart,
// grid, summary and journal windows and a device held by a devices list: formats and their
// defaults, refusals, rights, the temporary windows of device requests with the user's settings,
// the per-user memory of periods and slices, image lists, and downloads that outside tools read.
#include "base/DateUtils.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/DevicesUnit.h"
#include "model/JournalUnit.h"
#include "platform/Clock.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/Process.h"
#include "servers/ServersRegistrationUnit.h"
#include "servers/TCPServerUnit.h"
#include "servers/WebServerUnit.h"
#include "shell/images/ImagesDataModuleUnit.h"
#include "statistics/ChartStatisticFrameUnit.h"
#include "statistics/GridStatisticFrameUnit.h"
#include "statistics/JournalFrameUnit.h"
#include "statistics/StoredRowPiecesUnit.h"
#include "statistics/SummaryReportUnit.h"
#include "statistics/SummaryStatisticFrameUnit.h"
#include "statistics/ui/StatisticsUiRegistrationUnit.h"

#include "ShellTestSupport.h"
#include "tests/statistics/StatisticsTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <tuple>
#include <utility>

namespace km {
namespace {

using namespace std::chrono_literals;
using test::Minute;
using test::ReadWholeFile;

// One answer: status, headers (names in lower case, every occurrence) and the body as a file.
struct TFileAnswer {
  int Status = 0;
  std::multimap<std::string, std::string> Headers;
  std::string Body;
  std::string BodyFile;
  std::string Header(const std::string& aName) const {
    auto it = Headers.find(aName);
    return it == Headers.end() ? std::string() : it->second;
  }
};

// "%41" → "A"; the rest as it is.
std::string PercentDecoded(const std::string& aText) {
  std::string result;
  for (size_t i = 0; i < aText.size(); ++i) {
    if (aText[i] == '%' && i + 2 < aText.size()) {
      result += static_cast<char>(std::stoi(aText.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      result += aText[i];
    }
  }
  return result;
}

std::string Output(const std::vector<std::string>& aArgs) { return RunProcess(aArgs, true).Output; }

class WebFileRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterStatisticsUiClasses();
    RegisterServersClasses();
    SetClock(FClock);
    SetMainThreadDispatcher(FDispatcher);
    Users = std::make_unique<TUsers>();
    Journal = std::make_unique<TJournal>();
    Journal->InitializeJournal();
    auto device = test::MakeTestDevice(2, "Котельная", "12");
    device->InitializeDatabase();
    FDevice = device.get();
    Devices().Add(MakeDeviceRef(std::move(device)));
    for (int i = 0; i < 12; ++i) {
      dynamic_cast<test::TTestDoubleParameter&>(*Parameter(0, 0)).SetValue(20 + i * 0.25);
      dynamic_cast<test::TTestIntegerParameter&>(*Parameter(1, 1)).SetValue(100 + i);
      FDevice->SetDatabaseTimestamp(FNoon + i * Minute);
      WriteToDatabaseRealTime(*FDevice);
    }
    auto tree = CreateDevicesTreeFrame(true);
    tree->SetCaption("Цех");
    tree->Attach(FDevice);
    FTree = tree->GUID();

    FChart = CreateChartStatisticFrame();
    FChart->SetCaption("Котельная: график");
    FChart->Attach(Parameter(0, 0));
    FGrid = CreateGridStatisticFrame(true);
    FGrid->SetCaption("Котельная: таблица");
    FGrid->Attach(Parameter(0, 0));
    FGrid->Attach(Parameter(1, 1));
    FSummary = CreateSummaryStatisticFrame(true);
    FSummary->SetCaption("Котельная: сводка");
    FSummary->Attach(Parameter(0, 0));
    FJournal = CreateJournalFrame(true);
    FJournal->SetCaption("События");

    FTCPServer = std::make_unique<TTCPServer>(true, 0);
    FServer = std::make_unique<TWebServer>(*FTCPServer, true, TWebServerLimits{.FailedLoginDelay = 0ms});
    FServer->SetPort(0);
    FServer->SetShouldBeActive(true);
    FServer->Activate();
    ASSERT_TRUE(FServer->Listening());
  }
  void TearDown() override {
    FServer.reset();
    FTCPServer.reset();
    FreeChartStatisticFrames();
    FreeGridStatisticFrames();
    FreeSummaryStatisticFrames();
    FreeJournalFrames();
    FreeDevicesTreeFrames();
    FChart.reset();
    FGrid.reset();
    FSummary.reset();
    FJournal.reset();
    Devices().Clear();
    Journal.reset();
    Users.reset();
    SetMainThreadDispatcher(nullptr);
    SetClock(nullptr);
  }
  TParameter* Parameter(int aChannel, int aIndex) {
    return FDevice->Channels()[static_cast<size_t>(aChannel)]->Parameters()[static_cast<size_t>(aIndex)].get();
  }
  TUserPtr AddUser(const std::string& aName, TUserPermissions aPermissions, bool aAllObjects = true) {
    TUserPtr user = Users->Add();
    user->SetName(aName);
    user->SetPasswordHash(TUser::HashPassword("пароль", 1000));
    aPermissions.Include(TUserPermission::upWebServerAccess);
    user->SetPermissions(aPermissions);
    user->SetAllObjects(aAllObjects);
    return user;
  }
  // A GET (or aMethod) of "/?" + aQuery by curl (as aUser when given), the main thread pumped
  // meanwhile.
  TFileAnswer Get(const std::string& aQuery, const std::string& aUser = "", const std::string& aMethod = "") {
    const std::string body = FFolder.Path() + "/body" + std::to_string(++FCount);
    const std::string head = body + ".head";
    std::vector<std::string> args{"curl", "-s", "-g", "--max-time", "60", "-o", body, "-D", head};
    if (!aUser.empty()) args.insert(args.end(), {"-u", aUser + ":пароль"});
    // A HEAD waits for no body; other methods send one, as the HTTP layer refuses them without.
    if (aMethod == "HEAD")
      args.push_back("-I");
    else if (!aMethod.empty())
      args.insert(args.end(), {"-X", aMethod, "--data-binary", "x"});
    args.push_back("http://127.0.0.1:" + std::to_string(FServer->ListeningPort()) + "/?" + aQuery);
    auto done = std::async(std::launch::async, [args] { return RunProcess(args); });
    while (done.wait_for(0ms) != std::future_status::ready) FDispatcher->ProcessFor(10ms);
    EXPECT_EQ(done.get().ExitCode, 0) << aQuery;
    TFileAnswer answer;
    answer.BodyFile = body;
    answer.Body = ReadWholeFile(body);
    std::istringstream lines(ReadWholeFile(head));
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("HTTP/", 0) == 0) {
        answer.Status = std::stoi(line.substr(9, 3));
        continue;
      }
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(), ::tolower);
      answer.Headers.emplace(name, line.substr(colon + 2));
    }
    return answer;
  }
  static std::string Form(TDateTime aValue) { return WebFormDateTime(aValue); }
  std::string Period() const {
    return "&start=" + Form(UnixMsToLocalDateTime(FNoon - Minute)) +
           "&end=" + Form(UnixMsToLocalDateTime(FNoon + 20 * Minute));
  }

  test::TConfigurationScope FConfig;
  test::TTempFolder FFolder;
  int FCount = 0;
  const int64_t FNoon = test::DecemberNoon;
  std::shared_ptr<TFakeClock> FClock = std::make_shared<TFakeClock>(FNoon + 30 * Minute);
  std::shared_ptr<THeadlessDispatcher> FDispatcher = std::make_shared<THeadlessDispatcher>();
  test::TTestDevice* FDevice = nullptr;
  TGUID FTree;
  TChartStatisticFrameRef FChart;
  TGridStatisticFrameRef FGrid;
  TSummaryStatisticFrameRef FSummary;
  TJournalFrameRef FJournal;
  std::unique_ptr<TTCPServer> FTCPServer;
  std::unique_ptr<TWebServer> FServer;
};

// Formats, defaults and refusals of every kind, without users (everything may be seen).
TEST_F(WebFileRequests, FormatsDefaultsAndRefusals) {
  const std::string chart = "guid=" + FChart->GUID().ToString();
  const std::string grid = "guid=" + FGrid->GUID().ToString();
  const std::string summary = "guid=" + FSummary->GUID().ToString();
  const std::string journal = "guid=" + FJournal->GUID().ToString();
  const std::string device = "guid=" + FDevice->GUID().ToString();
  const std::string unknown = "{0B5F3C1E-1111-2222-3333-444455556666}";
  struct TCase {
    std::string Query;
    int Status;
    std::string ContentType;  // or the message of a refusal
    std::string FileOutput;   // what `file` says of the body; empty: not asked
  };
  const TCase cases[] = {
      {"request=chart&" + chart + Period(), 200, "image/png", "PNG image data"},
      {"request=chart&" + chart + Period() + "&format=0", 200, "image/jpeg", "JPEG image data"},
      {"request=chart&" + chart + Period() + "&format=2", 200, "application/pdf", "PDF document"},
      {"request=chart&" + chart + "&format=3", 500, "Неизвестный формат файла 3!", ""},
      {"request=chart&" + chart + "&format=-1", 500, "Неизвестный формат файла -1!", ""},
      {"request=grid&" + grid + Period(), 500, "&#39;&#39; is not a valid integer value", ""},
      {"request=grid&" + grid + Period() + "&format=0", 200, "text/plain", "text"},
      {"request=grid&" + grid + Period() + "&format=1", 200, "text/csv", "UTF-16"},
      {"request=grid&" + grid + Period() + "&format=2", 200, "application/pdf", "PDF document"},
      {"request=summary&" + summary + Period() + "&chunk-type=2&chunk-value=1", 200, "text/plain", "text"},
      {"request=summary&" + summary + Period() + "&chunk-type=2&chunk-value=1&format=1", 200, "application/pdf",
       "PDF document"},
      {"request=summary&" + summary + Period() + "&format=2", 500, "Неизвестный формат файла 2!", ""},
      {"request=summary&" + summary + "&chunk-type=5&chunk-value=1", 500, "Неизвестная единица разбивки данных 5!", ""},
      {"request=summary&" + summary + "&chunk-type=1&chunk-value=-3", 500, "Недопустимое значение разбивки данных -3!",
       ""},
      {"request=journal&" + journal + Period() + "&format=1", 200, "text/csv", "UTF-16"},
      {"request=journal&" + journal + Period(), 500, "&#39;&#39; is not a valid integer value", ""},
      {"request=chart&guid=" + unknown, 500, "Объект с идентификатором " + unknown + " не найден!", ""},
      // A window of another kind is not found either.
      {"request=grid&" + chart + "&format=0", 500,
       "Объект с идентификатором " + FChart->GUID().ToString() + " не найден!", ""},
      {"request=monitoring&guid={0b5f3c1e-1111-2222-3333-444455556666}", 500,
       "Объект с идентификатором {0b5f3c1e-1111-2222-3333-444455556666} не найден!", ""},
      {"request=chart&guid=nonsense", 500, "&#39;nonsense&#39; is not a valid GUID", ""},
      {"request=device-summary&" + device + "&chunk-type=1&chunk-value=-1", 500,
       "Недопустимое значение разбивки данных -1!", ""},
      {"request=device-grid&" + device + "&object=" + unknown + "&format=0", 500,
       "Объект с идентификатором " + unknown + " не найден!", ""},
      {"request=device-chart&guid=" + unknown, 500, "Объект с идентификатором " + unknown + " не найден!", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Query);
    const TFileAnswer answer = Get(c.Query);
    EXPECT_EQ(answer.Status, c.Status);
    if (c.Status != 200) {
      EXPECT_EQ(answer.Body, c.ContentType);
      continue;
    }
    EXPECT_EQ(answer.Header("content-type"), c.ContentType);
    EXPECT_EQ(answer.Header("cache-control"), "no-cache");
    EXPECT_NE(Output({"file", "-b", answer.BodyFile}).find(c.FileOutput), std::string::npos)
        << Output({"file", "-b", answer.BodyFile});
  }

  // The program's language words the refusals of a slice too.
  test::SetLanguage(TLanguageManager::TLanguage::English);
  const TFileAnswer unit = Get("request=summary&" + summary + "&chunk-type=7&chunk-value=1");
  const TFileAnswer length = Get("request=device-summary&" + device + "&chunk-type=1&chunk-value=-2");
  test::SetLanguage(TLanguageManager::TLanguage::Russian);
  EXPECT_EQ(unit.Status, 500);
  EXPECT_EQ(unit.Body, "Unknown data chunk unit 7!");
  EXPECT_EQ(length.Status, 500);
  EXPECT_EQ(length.Body, "Invalid data chunk value -2!");
}

// Only GET runs a query request: a HEAD (which the HTTP layer would hand over as a GET), a PUT or
// a DELETE of a window's file gets the default answer, and the window keeps its period.
TEST_F(WebFileRequests, OtherMethodsThanGetNeitherExportNorMoveThePeriod) {
  const std::string grid = "request=grid&guid=" + FGrid->GUID().ToString() + Period() + "&format=0";
  ASSERT_EQ(Get(grid).Status, 200);
  const TDateTime start = FGrid->StartDateTime();
  ASSERT_EQ(start, UnixMsToLocalDateTime(FNoon - Minute));
  const std::string elsewhere = "request=grid&guid=" + FGrid->GUID().ToString() + "&start=2020-01-01&format=0";
  for (const char* method : {"HEAD", "PUT", "DELETE"}) {
    SCOPED_TRACE(method);
    const TFileAnswer answer = Get(elsewhere, "", method);
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(answer.Header("content-disposition"), "");
    EXPECT_EQ(FGrid->StartDateTime(), start);
  }
  // The same request as a GET moves it.
  EXPECT_EQ(Get(elsewhere).Header("content-type"), "text/plain");
  EXPECT_NE(FGrid->StartDateTime(), start);
}

// Asking for a window's file sets the window's period, unless the window updates itself; the
// downloads read with outside tools.
TEST_F(WebFileRequests, WindowFilesSetThePeriodUnlessInAutomaticUpdateMode) {
  const TDateTime start = UnixMsToLocalDateTime(FNoon - Minute), end = UnixMsToLocalDateTime(FNoon + 20 * Minute);
  const std::string chart = "request=chart&guid=" + FChart->GUID().ToString();
  TFileAnswer png = Get(chart + Period());
  // Kept for a look at what the browser gets.
  std::filesystem::create_directories(std::string(KM_BINARY_DIR) + "/pictures/statistics");
  std::filesystem::copy_file(png.BodyFile, std::string(KM_BINARY_DIR) + "/pictures/statistics/web-chart.png",
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(FChart->PeriodStart(), start);
  EXPECT_EQ(FChart->PeriodEnd(), end);
  EXPECT_TRUE(FChart->ChartPlotted());
  EXPECT_EQ(png.Header("content-disposition"), WebContentDisposition("Котельная: график.png"));

  FChart->SetAutoUpdateMode(true);
  const TDateTime before = FChart->PeriodStart(), beforeEnd = FChart->PeriodEnd();
  png = Get(chart + "&start=2020-01-01&end=2020-01-02");
  EXPECT_EQ(png.Status, 200);
  EXPECT_EQ(FChart->PeriodStart(), before);
  EXPECT_EQ(FChart->PeriodEnd(), beforeEnd);
  EXPECT_TRUE(png.Body == FChart->SaveChart(".png")) << "the answer is not the current picture";

  const TFileAnswer pdf = Get(chart + "&format=2");
  EXPECT_NE(Output({"pdfinfo", pdf.BodyFile}).find("Pages:"), std::string::npos);
  EXPECT_EQ(RunProcess({"pdftoppm", "-png", "-r", "12", pdf.BodyFile, FFolder.Path() + "/page"}).ExitCode, 0);

  // The grid's CSV: a header line and the twelve rows for Python's csv module.
  const TFileAnswer csv = Get("request=grid&guid=" + FGrid->GUID().ToString() + Period() + "&format=1");
  const std::string rows =
      Output({"python3", "-c",
              "import csv,sys\n"
              "rows=list(csv.reader(open(sys.argv[1],encoding='utf-16',newline=''),delimiter='\\t'))\n"
              "print(sum(1 for r in rows if len(r)>=3 and r[2]))",
              csv.BodyFile});
  EXPECT_EQ(rows, "13\n");
  EXPECT_EQ(FGrid->StartDateTime(), start);
  // The service's grid lets go of the rows the file was made from; the next request reads again.
  EXPECT_EQ(FGrid->RowCount(), 0u);

  // A grid in automatic update mode keeps its period too.
  FGrid->SetAutoUpdateMode(true);
  EXPECT_EQ(Get("request=grid&guid=" + FGrid->GUID().ToString() + "&start=2020-01-01&format=0").Status, 200);
  EXPECT_EQ(FGrid->StartDateTime(), start);

  // A summary window takes the period and the slice.
  EXPECT_EQ(
      Get("request=summary&guid=" + FSummary->GUID().ToString() + Period() + "&chunk-type=1&chunk-value=5").Status,
      200);
  EXPECT_EQ(FSummary->TimeChunk(), 5 * 60000);
  EXPECT_EQ(FSummary->StartDateTime(), start);
}

// The service's windows are shown nowhere: once a file is made, a grid, summary or journal lets go
// of what it read for it, and the next request reads again and makes the same file. A window in
// automatic update mode keeps its live rows.
TEST_F(WebFileRequests, TheServicesWindowsLetGoOfTheRowsAFileWasMadeFrom) {
  Journal->AddEntry(*FDevice, "Сведения", nullptr, TJournal::TSeverity::Info);
  ASSERT_TRUE(Journal->WaitUntilWritten(std::chrono::seconds(10)));
  const std::string period = "&start=" + Form(UnixMsToLocalDateTime(FNoon - Minute)) +
                             "&end=" + Form(UnixMsToLocalDateTime(FNoon + 60 * Minute));
  struct TCase {
    const char* Name;
    std::string Query;
    // Text of the file that only the rows read give.
    std::string Read;
    std::function<size_t()> Rows;
  };
  const TCase cases[] = {
      {"grid", "request=grid&guid=" + FGrid->GUID().ToString() + period + "&format=0", "111",
       [&] { return FGrid->Table().RowCount() + FGrid->RowCount(); }},
      {"summary", "request=summary&guid=" + FSummary->GUID().ToString() + period + "&format=0",
       "Успешных измерений: 12", [&] { return FSummary->MemoryTable().RowCount(); }},
      {"journal", "request=journal&guid=" + FJournal->GUID().ToString() + period + "&format=0", "Сведения",
       [&] { return FJournal->Events().size() + FJournal->RowCount(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TFileAnswer first = Get(c.Query);
    ASSERT_EQ(first.Status, 200) << first.Body;
    EXPECT_NE(first.Body.find(c.Read), std::string::npos) << first.Body;
    EXPECT_EQ(c.Rows(), 0u);
    EXPECT_EQ(Get(c.Query).Body, first.Body);
    EXPECT_EQ(c.Rows(), 0u);
  }

  // A live row of each table window in automatic update mode stays through its file.
  FGrid->SetAutoUpdateMode(true);
  FSummary->SetAutoUpdateMode(true);
  FDevice->SetCurrentDataTimestamp(FNoon + 30 * Minute);
  FDevice->SetLastPoll(FNoon + 30 * Minute);
  FGrid->Update(FDevice);
  FSummary->Update(FDevice);
  for (const auto& [name, query, rows] :
       {std::tuple{"grid", cases[0].Query, std::function<size_t()>([&] { return FGrid->Table().RowCount(); })},
        std::tuple{"summary", cases[1].Query,
                   std::function<size_t()>([&] { return FSummary->MemoryTable().RowCount(); })}}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(rows(), 1u);
    EXPECT_EQ(Get(query).Status, 200);
    EXPECT_EQ(rows(), 1u);
  }
}

// A grid's file of many rows goes out in pieces, each made in a hand-over to the main thread of
// its own: the server's stop while it goes out cuts it between two pieces at once.
TEST_F(WebFileRequests, AGridFileGoesOutInPiecesAndTheServersStopCutsIt) {
  constexpr int64_t kRows = 5 * static_cast<int64_t>(TStoredRowPieces::DefaultPieceRows);
  test::Sqlite3(DatabaseFile(*FDevice),
                Format("WITH RECURSIVE i(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM i WHERE n < %lld) "
                       "INSERT INTO STATISTIC (InsertDateTime, DataDateTime, DataSource, [%s]) "
                       "SELECT %lld + n * 1000, %lld + n * 1000, 0, n %% 100 FROM i",
                       static_cast<long long>(kRows), Parameter(0, 0)->MeasureFieldName().c_str(),
                       static_cast<long long>(FNoon + 30 * Minute), static_cast<long long>(FNoon + 30 * Minute)));
  const std::string body = FFolder.Path() + "/cut";
  const std::string url = "http://127.0.0.1:" + std::to_string(FServer->ListeningPort()) +
                          "/?request=grid&guid=" + FGrid->GUID().ToString() +
                          "&start=2025-12-01&end=2025-12-03&format=0";
  auto done = std::async(std::launch::async, [&] { return RunProcess({"curl", "-s", "-N", "-g", "-o", body, url}); });
  const auto size = [&] {
    std::error_code error;
    const uintmax_t bytes = std::filesystem::file_size(body, error);
    return error ? uintmax_t(0) : bytes;
  };
  // The main thread makes one piece a hand-over: measured first, then the lines down to the column
  // headers go out before any row is written.
  for (int handOvers = 0; size() == 0 && handOvers < 100; ++handOvers) {
    bool ran = false;
    FDispatcher->ProcessFor(1000ms, [&] { return std::exchange(ran, true); });
    (void)test::WaitUntil([&] { return size() > 0; }, "the first lines", 200ms);
  }
  ASSERT_GT(size(), 0u);
  const auto stop = std::chrono::steady_clock::now();
  FServer->Deactivate();
  EXPECT_LT(std::chrono::steady_clock::now() - stop, 2s);
  while (done.wait_for(0ms) != std::future_status::ready) FDispatcher->ProcessFor(10ms);
  EXPECT_NE(done.get().ExitCode, 0) << "the file went out whole";
  const std::string head = ReadWholeFile(body);
  EXPECT_NE(head.find("Котельная: таблица\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("\r\n", head.find(TGridStatisticFrame::DateTimeColumnHeader())), head.size() - 2)
      << "a row went out after the stop";
  // The window took the period and lets its rows wait for its update.
  EXPECT_EQ(FGrid->RowCount(), 0u);
  EXPECT_TRUE(FGrid->UpdateGlowing());
}

// A grid's web file of three pieces of rows, read oldest first, has the bytes of the window's own
// file of the period, newest first as oldest first. The oldest piece's notes are 44 letters long,
// the later ones' 40: met newest first the column widens to a 40-letter note's cell + 5, which the
// 44-letter ones do not pass; met oldest first to a 44-letter one's + 5, four letters more.
TEST_F(WebFileRequests, AGridFileOfManyPiecesHasTheWindowsOwnBytesInEitherOrder) {
  constexpr int64_t kRows = 3 * static_cast<int64_t>(TStoredRowPieces::DefaultPieceRows);
  test::Sqlite3(
      DatabaseFile(*FDevice),
      Format("WITH RECURSIVE i(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM i WHERE n < %lld) "
             "INSERT INTO STATISTIC (InsertDateTime, DataDateTime, DataSource, [%s], [%s]) "
             "SELECT %lld + n * 1000, %lld + n * 1000, 0, 5, substr('%s', 1, CASE WHEN n < %lld THEN 44 ELSE 40 END) "
             "FROM i",
             static_cast<long long>(kRows - 1), Parameter(0, 0)->MeasureFieldName().c_str(),
             Parameter(0, 0)->CommentFieldName().c_str(), static_cast<long long>(FNoon + 30 * Minute),
             static_cast<long long>(FNoon + 30 * Minute), std::string(44, 'n').c_str(),
             static_cast<long long>(TStoredRowPieces::DefaultPieceRows)));
  FGrid->ShowErrorWarningString = true;
  const std::string query = "request=grid&guid=" + FGrid->GUID().ToString() + "&start=2025-12-01&end=2025-12-03";
  std::map<bool, size_t> sizes;
  for (bool ascending : {false, true}) {
    SCOPED_TRACE(ascending ? "oldest first" : "newest first");
    FGrid->SetAscending(ascending);
    for (int format : {0, 1}) {
      const TFileAnswer answer = Get(query + "&format=" + std::to_string(format));
      ASSERT_EQ(answer.Status, 200) << answer.Body.substr(0, 300);
      FGrid->UpdateGridFromWebInterface(FGrid->StartDateTime(), FGrid->EndDateTime());
      EXPECT_EQ(answer.Body, FGrid->ExportFile(format == 0 ? TAutoreportFormat::TXT : TAutoreportFormat::CSV, nullptr))
          << "format " << format;
      if (format == 0) sizes[ascending] = answer.Body.size();
    }
  }
  // Oldest first the column is four letters wider, on the column header line and every row's.
  EXPECT_EQ(sizes[true], sizes[false] + 4 * static_cast<size_t>(kRows + 12 + 1));
}

// Grid and summary files are long files, bounded in all and per client: past either a request is
// answered busy at once (503, Retry-After) without any work on the main thread, while those
// under way come whole. A client that asks and leaves ends its file at its next piece, while the
// rows are still being measured.
TEST_F(WebFileRequests, LongFilesAreBoundedAndEndWithinAPieceOfTheirClientsLeaving) {
  constexpr int64_t kRows = 5 * static_cast<int64_t>(TStoredRowPieces::DefaultPieceRows);
  test::Sqlite3(DatabaseFile(*FDevice),
                Format("WITH RECURSIVE i(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM i WHERE n < %lld) "
                       "INSERT INTO STATISTIC (InsertDateTime, DataDateTime, DataSource, [%s]) "
                       "SELECT %lld + n * 1000, %lld + n * 1000, 0, n %% 100 FROM i",
                       static_cast<long long>(kRows), Parameter(0, 0)->MeasureFieldName().c_str(),
                       static_cast<long long>(FNoon + 30 * Minute), static_cast<long long>(FNoon + 30 * Minute)));
  FServer = std::make_unique<TWebServer>(
      *FTCPServer, true, TWebServerLimits{.FailedLoginDelay = 0ms, .MaxLongFiles = 3, .MaxLongFilesPerClient = 2});
  FServer->SetPort(0);
  FServer->SetShouldBeActive(true);
  FServer->Activate();
  ASSERT_TRUE(FServer->Listening());
  const uint16_t port = FServer->ListeningPort();
  const std::string target =
      "/?request=device-grid&guid=" + FDevice->GUID().ToString() + "&start=2025-12-01&end=2025-12-03&format=0";
  const auto fetch = [&](const std::string& aFrom) {
    const std::string body = FFolder.Path() + "/long" + std::to_string(++FCount);
    return std::async(std::launch::async, [=] {
      RunProcess({"curl", "-s", "-g", "--interface", aFrom, "-o", body, "-D", body + ".head",
                  "http://127.0.0.1:" + std::to_string(port) + target});
      return std::pair(ReadWholeFile(body + ".head"), ReadWholeFile(body));
    });
  };
  // The main thread does not turn yet: the files wait for it, each in its place.
  std::vector<std::future<std::pair<std::string, std::string>>> files;
  for (const char* from : {"127.0.0.1", "127.0.0.1", "127.0.0.2"}) {
    files.push_back(fetch(from));
    ASSERT_TRUE(test::WaitUntil([&] { return FServer->FileTurns().Files() == files.size(); }, "the file's place"));
  }
  // The client's third, and any other client's: refused at once.
  for (const char* from : {"127.0.0.1", "127.0.0.3"}) {
    SCOPED_TRACE(from);
    const auto [head, body] = fetch(from).get();
    EXPECT_EQ(head.rfind("HTTP/1.1 503", 0), 0u) << head;
    EXPECT_NE(head.find("Retry-After: 1"), std::string::npos) << head;
  }
  for (auto& file : files) {
    while (file.wait_for(0ms) != std::future_status::ready) FDispatcher->ProcessFor(10ms);
    const auto [head, body] = file.get();
    EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
    // Caption, header, two empty lines and the column headers, then the twelve rows of the noon and
    // those stored here.
    EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 5 + 12 + kRows);
  }
  EXPECT_EQ(FServer->FileTurns().Files(), 0u);

  // Asked and left at once: no piece of the rows is made (the window's lookup, asked before the
  // client left, at most).
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(client, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  ASSERT_TRUE(test::WaitUntil([&] { return FServer->FileTurns().Files() == 1; }, "the file's place"));
  ::close(client);
  size_t handOvers = 0;
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        handOvers += FDispatcher->ProcessFor(10ms);
        return FServer->FileTurns().Files() == 0;
      },
      "the file to end"));
  EXPECT_LE(handOvers, 1u) << "pieces were made for a client that had gone";
}

// A caption holding a quotation mark and a CR gives one well-formed header whose UTF-8 name
// decodes back to the caption.
TEST_F(WebFileRequests, CaptionsWithQuotesAndLineBreaksGiveOneSafeFileName) {
  FGrid->SetCaption("a\"b\r");
  const TFileAnswer answer = Get("request=grid&guid=" + FGrid->GUID().ToString() + "&format=1");
  ASSERT_EQ(answer.Headers.count("content-disposition"), 1u);
  const std::string value = answer.Header("content-disposition");
  EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos);
  const std::string marker = "filename*=UTF-8''";
  const size_t at = value.find(marker);
  ASSERT_NE(at, std::string::npos) << value;
  EXPECT_EQ(PercentDecoded(value.substr(at + marker.size())), "a\"b\r.csv");
  EXPECT_EQ(value.substr(0, at), "attachment; filename=\"a_b_.csv\"; ");
}

// The device requests: a temporary window captioned for the object, with the user's own
// settings, the period remembered per user, the slice of a summary in 64 bits, and the rights.
TEST_F(WebFileRequests, DeviceFilesUseTemporaryWindowsAndRememberTheUsersPeriod) {
  const TUserPtr gridUser = AddUser(
      "Таблицы", TUserPermissions{TUserPermission::upViewGridStatistic, TUserPermission::upViewSummaryStatistic});
  const TUserPtr chartUser = AddUser("Графики", TUserPermissions{TUserPermission::upViewChartStatistic});
  AddUser("Чужой", TUserPermissions{TUserPermission::upViewGridStatistic}, false);
  // The grid user's settings for a grid of channel 2: a comment that its export carries.
  TChannel* channel = FDevice->Channels()[1].get();
  {
    TGridStatisticFrame settings(channel);
    settings.Comment = "Записка таблиц";
    settings.SaveGridStatistic(settings.NonPersistentFrameConfigFile(gridUser.get()));
  }
  const std::string device = "guid=" + FDevice->GUID().ToString();

  TFileAnswer txt = Get(
      "request=device-grid&" + device + "&object=" + channel->GUID().ToString() + Period() + "&format=0", "Таблицы");
  EXPECT_EQ(txt.Status, 200) << txt.Body;
  EXPECT_EQ(txt.Header("content-type"), "text/plain");
  EXPECT_EQ(txt.Header("content-disposition"), "");
  EXPECT_NE(txt.Body.find("Записка таблиц"), std::string::npos);
  EXPECT_NE(txt.Body.find("Таблица: " + channel->ShortPath() + channel->Name()), std::string::npos) << txt.Body;
  // Without the object: the device's own window; the other user's settings do not apply.
  txt = Get("request=device-grid&" + device + Period() + "&format=0", "Таблицы");
  EXPECT_NE(txt.Body.find("Таблица: Котельная"), std::string::npos) << txt.Body;
  EXPECT_EQ(txt.Body.find("Записка таблиц"), std::string::npos);

  const std::optional<TWebTimeRange> range = FServer->LastUsedRange(gridUser);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->Start, UnixMsToLocalDateTime(FNoon - Minute));
  EXPECT_EQ(range->End, UnixMsToLocalDateTime(FNoon + 20 * Minute));
  EXPECT_FALSE(FServer->LastUsedRange(chartUser));

  // Five weeks do not fit a 32-bit count of milliseconds.
  txt = Get("request=device-summary&" + device + Period() + "&chunk-type=4&chunk-value=5", "Таблицы");
  EXPECT_EQ(txt.Status, 200) << txt.Body;
  EXPECT_NE(txt.Body.find(TimeChunkText(int64_t{5} * 604800 * 1000)), std::string::npos) << txt.Body;
  const std::optional<TWebTimeChunk> chunk = FServer->LastUsedTimeChunk(gridUser);
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->Type, 4);
  EXPECT_EQ(chunk->Value, 5);
  EXPECT_FALSE(FServer->LastUsedTimeChunk(chartUser));

  // Rights: the grid right alone allows grids; charts need theirs; the window (or the devices
  // list of a device) must be one the user may see, which is checked before the right.
  const std::string window = "&guid=" + FGrid->GUID().ToString();
  struct TCase {
    std::string Query;
    std::string User;
    std::string Refusal;  // empty: allowed
  };
  const TCase cases[] = {
      {"device-grid&" + device, "Таблицы", ""},
      {"device-grid&" + device, "Графики",
       "\"Просмотр и экспорт статистики в табличной форме\" отсутствует в списке прав текущего пользователя!"},
      {"device-chart&" + device, "Таблицы",
       "\"Просмотр и экспорт статистики в графической форме\" отсутствует в списке прав текущего пользователя!"},
      {"device-chart&" + device, "Графики", ""},
      {"device-grid&" + device, "Чужой", "Текущий пользователь не имеет доступа к объекту \"Цех\"!"},
      {"grid" + window, "Таблицы", ""},
      {"grid" + window, "Графики",
       "\"Просмотр и экспорт статистики в табличной форме\" отсутствует в списке прав текущего пользователя!"},
      {"grid" + window, "Чужой", "Текущий пользователь не имеет доступа к объекту \"Котельная: таблица\"!"},
      {"journal" + std::string("&guid=") + FJournal->GUID().ToString(), "Таблицы",
       "\"Просмотр и экспорт журнала событий программы\" отсутствует в списке прав текущего пользователя!"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Query + " " + c.User);
    const TFileAnswer answer = Get("request=" + c.Query + Period() + "&format=0", c.User);
    if (c.Refusal.empty()) {
      EXPECT_EQ(answer.Status, 200) << answer.Body;
    } else {
      EXPECT_EQ(answer.Status, 500);
      EXPECT_EQ(answer.Body, HTMLEscape(c.Refusal));
    }
  }

  // A device no devices list holds.
  FreeDevicesTreeFrames();
  const TFileAnswer lost = Get("request=device-grid&" + device + "&format=0", "Таблицы");
  EXPECT_EQ(lost.Status, 500);
  EXPECT_EQ(lost.Body, "Не найдено окно списка устройств прибора!");
}

// Icons come only from the image lists of the named window or of the program.
TEST_F(WebFileRequests, ImagesComeFromTheWindowsImageLists) {
  const TImageList& common = TImagesDataModule::Instance().CommonImageList();
  const std::string empty = "guid={00000000-0000-0000-0000-000000000000}";
  TFileAnswer answer = Get("request=image&" + empty + "&list=CommonImageList&index=1");
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Header("content-type"), "image/png");
  EXPECT_EQ(answer.Header("cache-control"), "max-age=31536000");
  EXPECT_TRUE(answer.Body == common.PNG(1));
  // A window's own list is the one it shows: the grid's data-source marks, the chart's buttons.
  const TImagesDataModule& images = TImagesDataModule::Instance();
  answer = Get("request=image&guid=" + FGrid->GUID().ToString() + "&list=ImageList&index=7");
  EXPECT_TRUE(answer.Body == images.StatisticTableImageList().PNG(7));
  EXPECT_FALSE(answer.Body == common.PNG(7));
  answer = Get("request=image&guid=" + FChart->GUID().ToString() + "&list=ImageList&index=16");
  EXPECT_TRUE(answer.Body == images.ChartStatisticImageList().PNG(16));
  answer = Get("request=image&guid=" + FGrid->GUID().ToString() + "&list=CommonImageList&index=1");
  EXPECT_TRUE(answer.Body == common.PNG(1));
  answer = Get("request=image&guid=" + FTree.ToString() + "&list=ImageList&index=0");
  EXPECT_TRUE(answer.Body == TImagesDataModule::Instance().DevicesTreeImageList().PNG(0));

  const std::pair<std::string, std::string> refusals[] = {
      {"guid=" + FSummary->GUID().ToString() + "&list=ImageList&index=0", "Не найден список изображений!"},
      {empty + "&list=../../etc/passwd&index=0", "Не найден список изображений!"},
      {empty + "&list=ImageList&index=0", "Не найден список изображений!"},
      {empty + "&list=CommonImageList&index=100000", "Изображение не найдено!"},
      {empty + "&list=CommonImageList&index=-1", "Изображение не найдено!"},
      {empty + "&list=CommonImageList", "&#39;&#39; is not a valid integer value"},
  };
  for (const auto& [query, message] : refusals) {
    SCOPED_TRACE(query);
    answer = Get("request=image&" + query);
    EXPECT_EQ(answer.Status, 500);
    EXPECT_EQ(answer.Body, message);
  }
}

}  // namespace
}  // namespace km
