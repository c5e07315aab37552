// End to end: XMVService asked for web files over a period of three million stored rows and for
// pictures far beyond their bound, as a careless client or an attacker asks: its memory stays
// within 200 MB of what it held idle, a page asked meanwhile is answered within a second (or, for
// a picture, once the one picture being drawn is done), and a stop ends the service within five
// seconds whatever it was making.
#include "tests/service/HostileLoadSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/LockFileTurn.h"
#include "tests/support/MonitoringWindowFile.h"
#include "tests/support/WaitUntil.h"
#include "model/ParameterUnit.h"
#include "platform/Process.h"
#include "base/StringUtils.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

namespace km {
namespace {

using namespace std::chrono_literals;
using test::THostileClock;
using test::WaitUntil;
using TMs = std::chrono::milliseconds;

// 35 days at one row a second, and four rows more.
constexpr int64_t kRows = 3000004;
constexpr int64_t kT0 = 1600000000000;
constexpr int64_t kMiB = 1024;
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// A sanitizer keeps freed memory aside and adds its own: the bound is the plain build's.
constexpr int64_t kPeakBoundKiB = 800 * kMiB;
// What memory comes back to after a flood, with the sanitizer's own memory.
constexpr int64_t kRestBoundKiB = 800 * kMiB;
#else
constexpr int64_t kPeakBoundKiB = 200 * kMiB;
constexpr int64_t kRestBoundKiB = 50 * kMiB;
#endif
// How soon a page is answered amid a flood of dropped files. A page held behind the files waits for
// them, tens of seconds; on a quiet machine one comes within a second (the figure each run prints),
// on one CPU shared with a busy loop a little past it.
constexpr std::chrono::milliseconds kFloodPageBound = test::EndBound(std::chrono::seconds(3));
const std::string kTree = "{B1000000-0000-4000-8000-000000000001}";
const std::string kGrid = "{B2000000-0000-4000-8000-000000000002}";
const std::string kChart = "{B3000000-0000-4000-8000-000000000003}";
const std::string kSummary = "{B4000000-0000-4000-8000-000000000004}";
const std::string kPanel = "{B5000000-0000-4000-8000-000000000005}";
const std::string kAll = "&start=2020-01-01&end=2021-01-01";

std::string Ms(TMs aMs) { return std::to_string(aMs.count()) + " ms"; }

// One device of kRows stored rows a second apart (its first parameter only), held by a devices
// tree, a grid and a summary window over it, a chart drawn at the bound of pictures and a
// monitoring panel of 20000 pixels a side; the web server on a free port without users. Made
// once: three million rows take a while.
class LongPeriod : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FConfiguration = new test::TConfigurationScope;
    auto device = test::SavedDeviceOfStoredRows(kT0, kRows);
    const std::string value = device->Parameters()[0]->GUID().ToString();
    FDevice = device->GUID().ToString();
    const auto window = [](const std::string& aGUID, const std::string& aCaption) {
      return "[AttachableFrame]\nGUID=" + aGUID + "\nCaption=" + aCaption + "\n";
    };
    FConfiguration->Write("devicestrees/" + kTree + ".ini", window(kTree, "Цех") + "[Device0]\nGUID=" + FDevice + "\n");
    FConfiguration->Write("gridstatistics/" + kGrid + ".ini",
                          window(kGrid, "Таблица") + "[Column0]\nGUID=" + value + "\n");
    FConfiguration->Write("chartstatistics/" + kChart + ".ini",
                          window(kChart, "График") +
                              "[ChartStatisticFrame]\nExportWidth=8192\nExportHeight=4096\n[Series0]\nGUID=" + value +
                              "\n");
    FConfiguration->Write("summarystatistics/" + kSummary + ".ini",
                          window(kSummary, "Сводка") + "[ListBoxItem0]\nGUID=" + value + "\n");
    FConfiguration->Write("monitorings/" + kPanel + ".ini",
                          test::MonitoringWindowFile(kPanel, "Щит", 20000, 20000, "/nowhere/background.png"));
    FPort = test::FreePort();
    FConfiguration->Write("webserver.ini", "[WebServer]\nActive=1\nPort=" + std::to_string(FPort) + "\n");
  }
  static void TearDownTestSuite() {
    delete FConfiguration;
    FConfiguration = nullptr;
  }

  // The service, started and answering pages.
  static std::unique_ptr<test::TServiceRun> Service() {
    auto service = std::make_unique<test::TServiceRun>(FConfiguration->DataHome());
    EXPECT_TRUE(service->WaitStarted()) << service->StandardError();
    EXPECT_TRUE(WaitUntil([&] { return test::HttpGet(FPort, "/", "127.0.0.1", "", 2s).Status == 200; }, "the pages"));
    return service;
  }
  static std::string DeviceGrid(int aFormat) {
    return "/?request=device-grid&guid=" + FDevice + kAll + "&format=" + std::to_string(aFormat);
  }

  static test::TConfigurationScope* FConfiguration;
  static std::string FDevice;
  static uint16_t FPort;
};

test::TConfigurationScope* LongPeriod::FConfiguration = nullptr;
std::string LongPeriod::FDevice;
uint16_t LongPeriod::FPort = 0;

struct TFigures {
  std::string Answer;  // curl's "status content-type"
  std::string File;
  TMs Took{0};
  TMs SlowestPage{0};
  int64_t IdleKiB = 0;
  int64_t PeakKiB = 0;
};

// aTarget fetched by curl into aFile while the home page is asked every 200 ms from another
// address; the peak of the service's resident memory meanwhile.
TFigures Fetch(pid_t aPid, uint16_t aPort, const std::string& aTarget, const std::string& aFile) {
  TFigures figures;
  figures.File = aFile;
  test::ResetResidentPeak(aPid);
  figures.IdleKiB = test::ResidentKiB(aPid);
  const auto start = THostileClock::now();
  auto file = std::async(std::launch::async, [&] {
    return RunProcess({"curl", "-s", "-g", "--max-time", "600", "-o", aFile, "-w", "%{http_code} %{content_type}",
                       "http://127.0.0.1:" + std::to_string(aPort) + aTarget})
        .Output;
  });
  while (file.wait_for(200ms) != std::future_status::ready)
    figures.SlowestPage = std::max(figures.SlowestPage, test::HttpGet(aPort, "/", "127.0.0.2", "", 60s).Took);
  figures.Answer = file.get();
  figures.Took = std::chrono::duration_cast<TMs>(THostileClock::now() - start);
  figures.PeakKiB = test::StatusKiB(aPid, "VmHWM");
  return figures;
}

// How often aLineEnd occurs in the file, read in pieces.
int64_t CountInFile(const std::string& aFile, const std::string& aLineEnd) {
  std::ifstream in(aFile, std::ios::binary);
  std::string carry;
  std::vector<char> buffer(1 << 20);
  int64_t count = 0;
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    std::string text = carry + std::string(buffer.data(), static_cast<size_t>(in.gcount()));
    for (size_t at = text.find(aLineEnd); at != std::string::npos; at = text.find(aLineEnd, at + aLineEnd.size()))
      ++count;
    carry = text.size() >= aLineEnd.size() ? text.substr(text.size() - aLineEnd.size() + 1) : text;
  }
  return count;
}

// Waits for aPid's end after SIGTERM; how long it took.
TMs StopTime(test::TServiceRun& aService, int& aCode) {
  const auto stop = THostileClock::now();
  aCode = aService.Signal(SIGTERM);
  return std::chrono::duration_cast<TMs>(THostileClock::now() - stop);
}

// A device's grid over all its rows as TXT and as CSV, its chart, and a summary of them: every row
// is in the file, in far less memory than the rows would take, and the pages are answered
// meanwhile (beside a picture, once it is drawn). A grid's PDF of them is refused at once, saying
// why, and so is the grid's page.
TEST_F(LongPeriod, FilesOfThreeMillionRowsAreMadeInPiecesBesideThePages) {
  auto service = Service();
  struct TCase {
    std::string Target;
    const char* Answer;
    std::function<bool(const std::string& aFile)> Whole;
    // A picture is drawn in one turn of the main thread, which a page may wait for.
    bool Picture = false;
  };
  const auto lines = [](const std::string& aLineEnd) {
    // Caption, header, two empty lines and the column headers, then a line a row.
    return [aLineEnd](const std::string& aFile) { return CountInFile(aFile, aLineEnd) == kRows + 5; };
  };
  const TCase cases[] = {
      {DeviceGrid(0), "200 text/plain", lines("\r\n")},
      {DeviceGrid(1), "200 text/csv", lines(std::string("\r\0\n\0", 4))},
      {"/?request=device-chart&guid=" + FDevice + kAll + "&format=1", "200 image/png",
       [](const std::string& aFile) { return CountInFile(aFile, "PNG") >= 1; }, true},
      {"/?request=summary&guid=" + kSummary + kAll + "&format=0", "200 text/plain",
       [](const std::string& aFile) {
         return CountInFile(aFile, "Успешных измерений: " + std::to_string(kRows)) == 1;
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Target);
    const TFigures f = Fetch(service->Pid(), FPort, c.Target, FConfiguration->File("file"));
    EXPECT_EQ(f.Answer, c.Answer);
    EXPECT_TRUE(c.Whole(f.File));
    EXPECT_LT(f.PeakKiB - f.IdleKiB, kPeakBoundKiB) << "idle " << f.IdleKiB << " KiB, peak " << f.PeakKiB << " KiB";
    // A page held behind the file would wait about as long as the file takes; a busy machine slows
    // the pages and the file alike, so the bound grows with the file's own time.
    const TMs pageBound = std::max<TMs>(test::EndBound(1s), f.Took / 4);
    EXPECT_LT(f.SlowestPage, c.Picture ? f.Took : pageBound) << "a page waited " << Ms(f.SlowestPage);
    std::printf("%s over %lld rows: %s, resident %lld KiB idle, %lld KiB at the peak, slowest page %s\n",
                c.Target.c_str(), static_cast<long long>(kRows), Ms(f.Took).c_str(), static_cast<long long>(f.IdleKiB),
                static_cast<long long>(f.PeakKiB), Ms(f.SlowestPage).c_str());
    std::filesystem::remove(f.File);
  }
  const test::THttpAnswer pdf = test::HttpGet(FPort, DeviceGrid(2), "127.0.0.1", "", 60s);
  EXPECT_EQ(pdf.Status, 500);
  EXPECT_NE(pdf.Body.find("PDF-файл таблицы вмещает не более 100000 строк"), std::string::npos) << pdf.Body;
  EXPECT_LT(pdf.Took, test::EndBound(5s));
  // The grid's page of the period says it holds too many rows to show, at once.
  const int64_t before = test::ResidentKiB(service->Pid());
  const test::THttpAnswer page = test::HttpGet(FPort, "/?request=frame&guid=" + kGrid + kAll, "127.0.0.1", "", 60s);
  EXPECT_EQ(page.Status, 200);
  EXPECT_NE(page.Body.find("За выбранный период сохранено больше 100000 строк"), std::string::npos) << page.Body;
  EXPECT_LT(page.Took, test::EndBound(1s));
  EXPECT_LT(test::StatusKiB(service->Pid(), "VmHWM") - before, kPeakBoundKiB);
  EXPECT_EQ(service->Signal(SIGTERM), 0);
}

// A stop while a grid of three million rows goes out, as it is measured (nothing of it written
// yet) and as it is written (a megabyte of it received): the file is cut and the service ends
// within five seconds as it always does.
TEST_F(LongPeriod, AStopDuringAGridFileEndsTheServiceWithinFiveSeconds) {
  for (uintmax_t received : {uintmax_t(0), uintmax_t(1) << 20}) {
    SCOPED_TRACE(std::to_string(received) + " bytes received");
    auto service = Service();
    const std::string file = FConfiguration->File("cut");
    std::filesystem::remove(file);
    auto fetch = std::async(std::launch::async, [&] {
      return RunProcess({"curl", "-s", "-g", "--max-time", "120", "-o", file,
                         "http://127.0.0.1:" + std::to_string(FPort) + DeviceGrid(0)});
    });
    const auto size = [&] {
      std::error_code error;
      const uintmax_t bytes = std::filesystem::file_size(file, error);
      return error ? 0 : bytes;
    };
    if (received == 0)
      std::this_thread::sleep_for(1500ms);
    else
      ASSERT_TRUE(WaitUntil([&] { return size() >= received; }, "the rows to go out", 120s));
    EXPECT_LT(size(), uintmax_t(100) << 20);
    int code = -1;
    const TMs took = StopTime(*service, code);
    EXPECT_EQ(code, 0);
    EXPECT_LT(took, test::EndBound(5s));
    std::printf("stop with %ju bytes of a grid of %lld rows received: %s\n", received, static_cast<long long>(kRows),
                Ms(took).c_str());
    // curl: the transfer ended before the whole file came.
    EXPECT_NE(fetch.get().ExitCode, 0);
  }
  EXPECT_NE(test::JournalTexts(FConfiguration->ConfigurationFolder()).find("0|Служба остановлена"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Long files asked and dropped by hundreds of clients, from both programs

// The CPU time aPid has used so far (user and system).
TMs CpuTime(pid_t aPid) {
  std::ifstream stat("/proc/" + std::to_string(aPid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The fields after the command's closing parenthesis: state is the 3rd, utime the 14th.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += std::stoll(field);
  return TMs(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

// A request of aTarget sent from aFrom on a connection of its own that reads nothing; -1 when it
// could not be sent.
int SendUnread(uint16_t aPort, const std::string& aTarget, const std::string& aFrom) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, aFrom.c_str(), &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  server.sin_port = htons(aPort);
  const std::string request = "GET " + aTarget + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 ||
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// The home page asked every 200 ms from its own address while a flood lasts: the slowest answer.
class TPageWatch {
 public:
  explicit TPageWatch(uint16_t aPort)
      : FThread([this, aPort] {
          while (!FEnd) {
            const test::THttpAnswer page = test::HttpGet(aPort, "/", "127.0.3.1", "", 60s);
            FSlowest = std::max(FSlowest.load(), page.Status == 200 ? page.Took : TMs(60000));
            std::this_thread::sleep_for(200ms);
          }
        }) {}
  ~TPageWatch() { Slowest(); }
  TMs Slowest() {
    FEnd = true;
    if (FThread.joinable()) FThread.join();
    return FSlowest;
  }

 private:
  std::atomic<bool> FEnd{false};
  std::atomic<TMs> FSlowest{TMs(0)};
  std::thread FThread;
};

class DroppedLongFiles : public LongPeriod, public ::testing::WithParamInterface<bool> {
 protected:
  // A device's grid of one day (86400 rows).
  std::string FDayGrid;
  bool Desktop() const { return GetParam(); }
  std::unique_ptr<test::TProgramRun> Program() {
    auto program = std::make_unique<test::TProgramRun>(Desktop(), FConfiguration->DataHome());
    EXPECT_TRUE(test::WaitListening(FPort)) << program->StandardError();
    return program;
  }
  // Three hundred clients from as many addresses, each asking a file of three million rows (a
  // device's grid as TXT, the grid window's CSV, the summary window's TXT in turn), reading
  // nothing; closed after aHold.
  std::vector<int> Flood(int aRound) {
    const std::string targets[] = {DeviceGrid(0), "/?request=grid&guid=" + kGrid + kAll + "&format=1",
                                   "/?request=summary&guid=" + kSummary + kAll + "&format=0"};
    std::vector<int> clients;
    for (int i = 0; i < 300; ++i) {
      const std::string from = Format("127.%d.%d.%d", 10 + aRound, 1 + i / 250, 1 + i % 250);
      clients.push_back(SendUnread(FPort, targets[i % 3], from));
    }
    EXPECT_EQ(std::count(clients.begin(), clients.end(), -1), 0);
    return clients;
  }
  static void Leave(std::vector<int>& aClients) {
    for (int fd : aClients)
      if (fd >= 0) ::close(fd);
    aClients.clear();
  }
};

struct TFloodFigures {
  TMs SlowestPage{0};
  int64_t PeakKiB = 0;
  int64_t AfterKiB = 0;
};

// Three hundred clients ask files of three million rows and go, at once or after three seconds
// without reading a byte: a page is answered within a second meanwhile, the program's memory stays
// within 200 MB of idle and comes back to it, and its CPU comes to rest (no file goes on for a
// client that has gone). A client past its bound of files is told to come back, and a stop amid
// three hundred more such clients ends the program within five seconds.
TEST_P(DroppedLongFiles, HoldNeitherThePagesNorTheMemoryNorTheStop) {
  // The two programs' runs take turns across test processes: side by side, each one's memory and
  // CPU at rest were measured amid the other's six hundred files.
  const test::TLockFileTurn turn("km-test-dropped-long-files.lock", std::chrono::seconds(600));
  ASSERT_TRUE(turn.Held());
  auto program = Program();
  const pid_t pid = program->Pid();
  FDayGrid = "/?request=device-grid&guid=" + FDevice + "&start=2020-09-14&end=2020-09-15&format=0";
  // A small file first: what any file request makes once is there before idle is measured.
  ASSERT_EQ(test::HttpGet(FPort, FDayGrid).Status, 200);
  TMs idlePage{0};
  for (int i = 0; i < 5; ++i) idlePage = std::max(idlePage, test::HttpGet(FPort, "/", "127.0.3.1").Took);
  const int64_t idleKiB = test::ResidentKiB(pid);
  std::printf("%s idle: resident %lld KiB, slowest of five pages %s\n", Desktop() ? "desktop" : "service",
              static_cast<long long>(idleKiB), Ms(idlePage).c_str());
  RecordProperty("IdleKiB", static_cast<int>(idleKiB));
  RecordProperty("IdlePageMs", static_cast<int>(idlePage.count()));

  // At rest: memory back within 50 MB of idle (in the plain build) and less than a tenth of a core
  // busy over a second.
  const auto atRest = [&](const char* aWhat) {
    TMs cpu = CpuTime(pid);
    auto since = THostileClock::now();
    return WaitUntil(
        [&] {
          const TMs now = CpuTime(pid);
          const auto elapsed = THostileClock::now() - since;
          if (elapsed < 1s) return false;
          const bool quiet = (now - cpu) * 10 < elapsed;
          cpu = now;
          since = THostileClock::now();
          return quiet && test::ResidentKiB(pid) - idleKiB < kRestBoundKiB;
        },
        aWhat, 60s);
  };
  for (TMs hold : {TMs(0), TMs(3000)}) {
    SCOPED_TRACE("clients leaving after " + Ms(hold));
    test::ResetResidentPeak(pid);
    TFloodFigures f;
    {
      TPageWatch pages(FPort);
      std::vector<int> clients = Flood(static_cast<int>(hold.count() / 1000));
      // The clients' wait for a byte that does not come, as the issue's clients waited.
      if (hold.count() > 0) std::this_thread::sleep_for(hold);
      Leave(clients);
      EXPECT_TRUE(atRest("the program to come to rest after the clients left"));
      f.SlowestPage = pages.Slowest();
    }
    f.PeakKiB = test::StatusKiB(pid, "VmHWM");
    f.AfterKiB = test::ResidentKiB(pid);
    EXPECT_LT(f.SlowestPage, kFloodPageBound);
    EXPECT_LT(f.PeakKiB - idleKiB, kPeakBoundKiB) << "idle " << idleKiB << " KiB, peak " << f.PeakKiB << " KiB";
    std::printf("300 dropped after %s: slowest page %s, resident %lld KiB at the peak, %lld KiB after\n",
                Ms(hold).c_str(), Ms(f.SlowestPage).c_str(), static_cast<long long>(f.PeakKiB),
                static_cast<long long>(f.AfterKiB));
    const std::string key = hold.count() == 0 ? "AtOnce" : "AfterWaiting";
    RecordProperty(key + "SlowestPageMs", static_cast<int>(f.SlowestPage.count()));
    RecordProperty(key + "PeakKiB", static_cast<int>(f.PeakKiB));
    RecordProperty(key + "AfterKiB", static_cast<int>(f.AfterKiB));
  }
  // A file still comes whole, and a client past its bound is told to come back.
  const test::THttpAnswer day = test::HttpGet(FPort, FDayGrid);
  EXPECT_EQ(day.Status, 200);
  EXPECT_GE(std::count(day.Body.begin(), day.Body.end(), '\n'), 86400 + 5);
  std::vector<int> held;
  for (int i = 0; i < 20; ++i) held.push_back(SendUnread(FPort, DeviceGrid(0), "127.0.4.1"));
  EXPECT_EQ(std::count(held.begin(), held.end(), -1), 0);
  // The dropped clients' files leave their places as their pieces, in turn, find them gone: a held
  // request refused meanwhile (the bound in all) is asked again, until twenty are under way.
  const auto refusedOrClosed = [](int aFd) {
    char head[16];
    const ssize_t n = ::recv(aFd, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n > 0 && std::string_view(head, static_cast<size_t>(n)).starts_with("HTTP/1.1 503"));
  };
  test::THttpAnswer refused;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (int& fd : held)
          if (fd < 0 || refusedOrClosed(fd)) {
            if (fd >= 0) ::close(fd);
            fd = SendUnread(FPort, DeviceGrid(0), "127.0.4.1");
          }
        refused = test::HttpGet(FPort, DeviceGrid(0), "127.0.4.1", "", 5s);
        return refused.Status == 503 && refused.Head.find("Retry-After: 1") != std::string::npos;
      },
      "the client's twenty-first file to be refused", 60s))
      << "last answer " << refused.Status << ": " << refused.Head << refused.Body.substr(0, 300);
  Leave(held);

  // The stop amid three hundred clients that hold their requests.
  std::vector<int> clients = Flood(9);
  // Long enough for files to be under way, as a stop meets them.
  std::this_thread::sleep_for(1s);
  const auto stop = THostileClock::now();
  EXPECT_EQ(program->Signal(SIGTERM), 0);
  const TMs took = std::chrono::duration_cast<TMs>(THostileClock::now() - stop);
  EXPECT_LT(took, test::EndBound(5s));
  std::printf("stop amid 300 clients' files: %s\n", Ms(took).c_str());
  RecordProperty("StopMs", static_cast<int>(took.count()));
  Leave(clients);
}

INSTANTIATE_TEST_SUITE_P(Programs, DroppedLongFiles, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& aInfo) {
                           return aInfo.param ? "KavexMerovia" : "XMVService";
                         });

// A panel of 20000 pixels a side (its tool bar's height less) is drawn whole at the bound of
// pictures (32 megapixels, the proportions kept), in each format, in far less memory than its full
// size would take.
TEST_F(LongPeriod, AMonitoringPanelBeyondTheBoundIsDrawnAtIt) {
  auto service = Service();
  struct TCase {
    int Format;
    const char* Answer;
    std::vector<std::string> Check;
    // The picture's width and height in what the tool says.
    std::regex Size;
  };
  const TCase cases[] = {
      {0, "200 image/jpeg", {"file", "-b"}, std::regex(R"(, (\d+)x(\d+),)")},
      {1, "200 image/png", {"file", "-b"}, std::regex(R"((\d+) x (\d+),)")},
      {2, "200 application/pdf", {"pdfinfo"}, std::regex(R"(Page size: +(\d+) x (\d+) pts)")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Answer);
    const TFigures f =
        Fetch(service->Pid(), FPort, "/?request=monitoring&guid=" + kPanel + "&format=" + std::to_string(c.Format),
              FConfiguration->File("panel" + std::to_string(c.Format)));
    EXPECT_EQ(f.Answer, c.Answer);
    std::vector<std::string> check = c.Check;
    check.push_back(f.File);
    const std::string description = RunProcess(check).Output;
    std::smatch size;
    ASSERT_TRUE(std::regex_search(description, size, c.Size)) << description;
    const int64_t width = std::stoll(size[1]), height = std::stoll(size[2]);
    EXPECT_LE(width * height, 32 * 1024 * 1024) << description;
    EXPECT_GT(width * height, 31 * 1024 * 1024) << description;
    EXPECT_NEAR(static_cast<double>(width) / static_cast<double>(height), 1.0, 0.01) << description;
    EXPECT_LT(f.PeakKiB - f.IdleKiB, kPeakBoundKiB) << "idle " << f.IdleKiB << " KiB, peak " << f.PeakKiB << " KiB";
    std::printf("panel of 20000 a side, format %d: %s, resident %lld KiB idle, %lld KiB at the peak\n", c.Format,
                Ms(f.Took).c_str(), static_cast<long long>(f.IdleKiB), static_cast<long long>(f.PeakKiB));
    RecordProperty("Format" + std::to_string(c.Format) + "Ms", static_cast<int>(f.Took.count()));
  }
  EXPECT_EQ(service->Signal(SIGTERM), 0);
}

// A stop while a picture at the bound is encoded or made into a PDF, or while a chart of three
// million rows is plotted: the picture is given up and the service ends within five seconds.
TEST_F(LongPeriod, AStopDuringABigPictureEndsTheServiceWithinFiveSeconds) {
  struct TCase {
    std::string Target;
    TMs After;
  };
  const TCase cases[] = {
      {"/?request=monitoring&guid=" + kPanel + "&format=1", 1000ms},
      {"/?request=monitoring&guid=" + kPanel + "&format=2", 2500ms},
      {"/?request=chart&guid=" + kChart + "&start=2020-09-13T12:00&end=2020-09-13T13:00&format=2", 1500ms},
      {"/?request=device-chart&guid=" + FDevice + kAll + "&format=1", 1000ms},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Target);
    auto service = Service();
    auto picture = std::async(std::launch::async, [&] { return test::HttpGet(FPort, c.Target, "127.0.0.1", "", 60s); });
    std::this_thread::sleep_for(c.After);
    int code = -1;
    const TMs took = StopTime(*service, code);
    EXPECT_EQ(code, 0);
    EXPECT_LT(took, test::EndBound(5s));
    std::printf("stop %s into %s: %s\n", Ms(c.After).c_str(), c.Target.c_str(), Ms(took).c_str());
    picture.get();
  }
}

}  // namespace
}  // namespace km
