// The desktop program with many devices, measured from outside: the real KavexMerovia entry,
// offscreen, over a configuration of its own with a devices-tree window holding every device and
// unfolded, a monitoring window of 20 text elements and a chart window in live mode (both
// detached, so all three are on the screen), the web server on, and the program started as a
// desktop session starts it (a soft limit of 1024 open files).
//
// - FirstPaint/floor: a minimal Qt program showing an empty main window (bench/peer), from its
//   start to its first painted window; each FirstPaint run measures it again first, so every
//   figure stands beside a floor of the same minute.
// - FirstPaint/<devices>/<kind>: the desktop program from its start to its first painted main
//   window (it says when with KM_REPORT_FIRST_PAINT), on a later start (the databases and window
//   files exist), with the devices answering (four kavex-emu processes), silent (UDP ports that
//   never answer) or inactive (not polled). Counters: the seconds, their ratio to the floor, and
//   the seconds SIGTERM took to end the program right after.
// KM_BENCH_DESKTOP_FOLDER=<folder> keeps each configuration in <folder>/<devices>-<kind>.
// - MainThread/<kind>: once every device polls (answering) or with none polled (inactive, the
//   floor): over a minute, the share of a core the program's main thread used (read from
//   /proc/<pid>/task/<pid>/stat) and how late the main thread answers: the web server's home page
//   is made on the main thread, so a request sent every 100 ms waits as long as a 100 ms timer of
//   the main thread would be late (plus about a millisecond of HTTP); its 99th percentile and
//   maximum; and how late a 100 ms timer of the main thread runs (KM_REPORT_TIMER_LATENESS), its
//   99th percentile and maximum.
// - MainThread/floor: the minimal Qt program's main thread and 100 ms timer over the same minute.
// - Stop/<devices>/<seconds>: the stop as whoever sent the signal sees it, in the configuration of
//   the operator's report: the devices answering, the one devices-tree window with every device
//   unfolded (no other window, no web server), the program started through its entry with
//   -nosplash -english, SIGTERM after <seconds> of polling; "stop_s" from the signal to the
//   process's end, reaped as a shell or a service manager reaps it. Most of it is the write-back
//   of the log frames no checkpoint has copied yet, which each close syncs before it copies them:
//   "stop_log_MB" at the signal, more or less as the signal comes early or late in the devices'
//   checkpoint intervals (40 s after the start many devices are near the end of their first).
//   The floor from the same state: the program run again for as long and killed (nothing closed
//   or synced), its databases closed by a plain loop as the stop closes them
//   ("floor_closes_s", "floor_log_MB" its frames at the kill), and the minimal Qt program's stop
//   ("floor_program_stop_s"); "to_floor" the stop over their sum. The two runs leave their logs
//   with frames of their own to write: "…_per_log_GB" are the seconds over those gigabytes.
#include "bench/support/BenchSmoke.h"
#include "bench/support/CloseFloor.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceUnit.h"
#include "model/ParameterUnit.h"
#include "platform/Socket.h"
#include "tests/service/ManyDevices.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/FreePort.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/TempFolder.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

extern char** environ;

namespace km {
namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The main thread is watched for a minute after the windows settled (a few seconds in a smoke run).
const std::chrono::seconds kMeasuredSpan = bench::SmokeOr<std::chrono::seconds>(60s, 2s);
const std::chrono::seconds kSettleSpan = bench::SmokeOr<std::chrono::seconds>(15s, 2s);

constexpr int kEmulators = 4;
constexpr int kSilentPorts = 4;
constexpr int32_t kParameters = 4;
constexpr int kMonitoringElements = 20;
// A desktop session's soft limit of open files.
constexpr rlim_t kSessionSoftFileLimit = 1024;

enum TKind { kAnswering, kSilent, kInactive };
const char* const kKindNames[] = {"answering", "silent", "inactive"};
// The windows of a configuration: the three described above with the web server, or the one
// devices-tree window alone (an operator's report measured the stop so).
enum TWindows { kThreeWindows, kTreeOnly };

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The four emulators every answering configuration polls, and the silent ports.
struct TPeers {
  std::vector<std::unique_ptr<test::TEmulatorProcess>> Emulators;
  test::TSilentPorts Silent{kSilentPorts};
  TPeers() {
    for (int i = 0; i < kEmulators; ++i)
      Emulators.push_back(test::StartEmulator(
          test::KavexUDPLink(),
          {"--host", "127.0.0." + std::to_string(1 + i), "--set", "R:0000=" + test::HexOf(test::Pattern(64))}));
  }
};

TPeers& Peers() {
  static TPeers peers;
  return peers;
}

// A configuration folder with aDevices devices of aKind and aWindows; the program runs in it once
// before any measure (its databases made).
class TDesktopConfiguration {
 public:
  TDesktopConfiguration(int aDevices, TKind aKind, TWindows aWindows = kThreeWindows)
      : FDevices(aDevices), FKind(aKind) {
    test::TConfigurationScope scope;
    // The scope's folder goes with it: its files are copied into a folder of our own.
    std::vector<std::vector<std::string>> parameters;
    std::vector<std::pair<std::string, std::string>> deviceAndChannel;
    for (int d = 0; d < aDevices; ++d) {
      std::vector<test::TKavexValue> values;
      for (int32_t p = 0; p < kParameters; ++p) values.push_back(test::KavexDouble(4 * p));
      ICommunicationTerminalRef terminal;
      if (aKind == kSilent) {
        auto udp = std::make_shared<TCommunicationTerminalKavexUDP>();
        udp->SetHost("127.0." + std::to_string(d / 250) + "." + std::to_string(d % 250 + 1));
        udp->SetPort(Peers().Silent.Ports()[static_cast<size_t>(d) % kSilentPorts]);
        terminal = udp;
      } else {
        terminal = test::TerminalFor(test::KavexUDPLink(), *Peers().Emulators[static_cast<size_t>(d) % kEmulators]);
      }
      auto device = test::MakeKavexDevice("Прибор " + std::to_string(d), terminal, values);
      test::SetStoringEverySecond(*device, std::to_string(20000000 + d));
      if (aKind == kInactive) device->SetActive(false);
      SaveDevice(*device);
      deviceAndChannel.emplace_back(device->GUID().ToString(), device->Channels().front()->GUID().ToString());
      std::vector<std::string> guids;
      for (const auto& parameter : device->Channels().front()->Parameters())
        guids.push_back(parameter->GUID().ToString());
      parameters.push_back(guids);
    }
    // One devices-tree window with every device, unfolded.
    std::ostringstream tree;
    tree << "[AttachableFrame]\nGUID=" << kTree << "\nCaption=Цех\n";
    for (int d = 0; d < aDevices; ++d) tree << "[Device" << d << "]\nGUID=" << deviceAndChannel[d].first << "\n";
    int node = 0;
    auto nodeLine = [&](const std::string& aGUID) {
      tree << "[Node" << node++ << "]\nGUID=" << aGUID << "\nExpanded=1\n";
    };
    for (int d = 0; d < aDevices; ++d) {
      nodeLine(deviceAndChannel[d].first);
      nodeLine(deviceAndChannel[d].second);
      for (const std::string& p : parameters[d]) nodeLine(p);
    }
    scope.Write(std::string("devicestrees/") + kTree + ".ini", tree.str());
    // The tree as a tab, the other windows in windows of their own.
    std::string mainForm =
        std::string("[MainForm]\nTop=0\nLeft=0\nWidth=1024\nHeight=700\n[TabItems]\nGUID0=") + kTree + "\n";
    if (aWindows == kThreeWindows) mainForm += WriteOtherWindows(scope, parameters, aDevices);
    scope.Write("mainform.ini", mainForm);
    // KM_BENCH_DESKTOP_FOLDER keeps the configurations there, for trying the program by hand.
    if (const char* kept = std::getenv("KM_BENCH_DESKTOP_FOLDER"); kept && *kept) {
      FRoot = std::string(kept) + "/" + std::to_string(aDevices) + "-" + kKindNames[aKind] +
              (aWindows == kTreeOnly ? "-tree" : "");
      fs::remove_all(FRoot);
      fs::create_directories(FRoot);
    } else {
      FKeep = std::make_unique<test::TTempFolder>();
      FRoot = FKeep->Path();
    }
    fs::copy(scope.DataHome(), FRoot, fs::copy_options::recursive);
  }

  const std::string& DataHome() const { return FRoot; }
  std::string File(const std::string& aRelative) const { return FRoot + "/kavexmerovia/" + aRelative; }
  uint16_t WebPort() const { return FWebPort; }
  int Devices() const { return FDevices; }
  TKind Kind() const { return FKind; }

  // Databases made by the polls of a first run.
  int Databases() const {
    std::error_code ec;
    int count = 0;
    for (const auto& entry : fs::directory_iterator(File("databases"), ec))
      if (entry.path().extension() == ".sqlite3" && entry.path().filename() != "journal.sqlite3") ++count;
    return count;
  }

 private:
  // The monitoring and chart windows and the web server; the main window's sections placing the
  // two windows.
  std::string WriteOtherWindows(test::TConfigurationScope& scope,
                                const std::vector<std::vector<std::string>>& parameters, int aDevices) {
    // A monitoring window of text elements showing the first devices' parameters.
    std::ostringstream monitoring;
    monitoring << "[AttachableFrame]\nGUID=" << kMonitoring << "\nCaption=Щит\nWidth=640\nHeight=480\n";
    for (int e = 0; e < kMonitoringElements && aDevices > 0; ++e) {
      const std::string& parameter = parameters[static_cast<size_t>(e / kParameters % aDevices)][e % kParameters];
      monitoring << "[MonitoringElement" << e
                 << "]\nIdentifier={D9AE6476-09C4-429B-AC56-28E04FF1A1B8}\nLeft=" << 10 + 150 * (e % 4)
                 << "\nTop=" << 10 + 40 * (e / 4) << "\nWidth=140\nHeight=30\nMode=1\nParameter=" << parameter
                 << "\nShowSymbol=1\nShowUnits=1\n";
    }
    scope.Write(std::string("monitorings/") + kMonitoring + ".ini", monitoring.str());
    // A chart of the first device's parameters in live mode over the last ten minutes.
    std::ostringstream chart;
    chart << "[AttachableFrame]\nGUID=" << kChart
          << "\nCaption=Тренд\nWidth=640\nHeight=480\n[ChartStatisticFrame]\nRealTimeData=1\n"
             "AutoUpdateMode=1\nAutoupdateSlidingFrame=600000\nDataFrame=600000\n";
    for (int p = 0; p < kParameters && aDevices > 0; ++p)
      chart << "[Series" << p << "]\nGUID=" << parameters[0][static_cast<size_t>(p)] << "\nActive=1\n";
    scope.Write(std::string("chartstatistics/") + kChart + ".ini", chart.str());
    FWebPort = test::FreePort();
    scope.Write("webserver.ini", "[WebServer]\nActive=1\nPort=" + std::to_string(FWebPort) + "\n");
    return std::string("[Window0]\nGUID=") + kMonitoring +
           "\nTop=0\nLeft=0\nWidth=640\nHeight=480\n[Window1]\nGUID=" + kChart +
           "\nTop=0\nLeft=0\nWidth=640\nHeight=480\n";
  }

  static constexpr const char* kTree = "{A0000000-0000-4000-8000-0000000000A1}";
  static constexpr const char* kMonitoring = "{B0000000-0000-4000-8000-0000000000B1}";
  static constexpr const char* kChart = "{C0000000-0000-4000-8000-0000000000C1}";
  int FDevices;
  TKind FKind;
  std::string FRoot;
  std::unique_ptr<test::TTempFolder> FKeep;
  uint16_t FWebPort = 0;
};

// A program started with its standard error in a file, in a session of its own with the soft limit
// of open files a desktop session has; SIGTERM and a bounded wait end it.
class TProgramRun {
 public:
  TProgramRun(const std::string& aProgram, const std::string& aDataHome, std::vector<std::string> aArgs = {}) {
    fs::create_directories(FScratch.File("home"));
    chmod(FLocks.Path().c_str(), 0700);
    std::vector<std::string> args = test::OpenFileLimitLauncher(kSessionSoftFileLimit);
    args.insert(args.begin(), "/usr/bin/setsid");
    args.push_back(aProgram);
    args.insert(args.end(), aArgs.begin(), aArgs.end());
    std::vector<std::string> env = test::DesktopProgramEnvironment(FLocks.Path(), FScratch.File("home"));
    env.push_back("XDG_DATA_HOME=" + aDataHome);
    env.push_back("KM_REPORT_FIRST_PAINT=1");
    env.push_back("KM_REPORT_TIMER_LATENESS=1");
    for (char** e = environ; *e; ++e) {
      const std::string entry(*e);
      bool dropped = entry.rfind("XDG_DATA_HOME=", 0) == 0;
      for (const std::string& prefix : test::DesktopProgramDroppedVariables)
        dropped = dropped || entry.rfind(prefix, 0) == 0;
      if (!dropped) env.push_back(entry);
    }
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = FScratch.File("stderr.log");
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    FStart = MonotonicNs();
    if (posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TProgramRun() { Stop(); }

  pid_t Pid() const { return FPid; }
  std::string StandardError() const {
    std::ifstream log(FScratch.File("stderr.log"));
    return std::string((std::istreambuf_iterator<char>(log)), {});
  }
  // Seconds from the start to the first painted window; negative when none came within aLimit.
  double FirstPaintSeconds(std::chrono::seconds aLimit = 120s) const {
    const auto deadline = TClock::now() + aLimit;
    while (TClock::now() < deadline) {
      const std::string text = StandardError();
      if (const size_t at = text.find("first paint ");
          at != std::string::npos && text.find('\n', at) != std::string::npos)
        return static_cast<double>(std::stoll(text.substr(at + 12)) - FStart) / 1e9;
      std::this_thread::sleep_for(1ms);
    }
    return -1;
  }
  // How late each run of the program's 100 ms main-thread timer was, in seconds, in order.
  std::vector<double> TimerLateness() const {
    std::vector<double> late;
    std::istringstream lines(StandardError());
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("timer late ", 0) == 0) late.push_back(std::stod(line.substr(11)) / 1e6);
    return late;
  }
  // SIGTERM; the seconds until the program ended (reaped: as its parent, a shell or a service
  // manager sees its end), and its exit code (-1 when it was killed after a minute).
  std::pair<double, int> Stop() {
    if (FPid <= 0) return {0, -1};
    const auto start = TClock::now();
    const int code = test::StopChildProcess(FPid, SIGTERM, 60s);
    FPid = -1;
    return {std::chrono::duration<double>(TClock::now() - start).count(), code};
  }
  // SIGKILL: the program ends at once, its files as they are (nothing closed, nothing synced).
  void Kill() {
    if (FPid <= 0) return;
    test::StopChildProcess(FPid, SIGKILL, 60s);
    FPid = -1;
  }

 private:
  test::TTempFolder FScratch;
  test::TTempFolder FLocks;
  pid_t FPid = -1;
  int64_t FStart = 0;
};

std::string DesktopProgram() { return KM_DESKTOP_PATH; }
const std::vector<std::string> kDesktopArgs = {"-nosplash", "-russian", "-platform", "offscreen"};
// As the operator's report started it.
const std::vector<std::string> kStopArgs = {"-nosplash", "-english", "-platform", "offscreen"};

// The configurations, made once each and run once before they are measured.
TDesktopConfiguration& Configuration(int aDevices, TKind aKind, TWindows aWindows = kThreeWindows) {
  static std::map<std::tuple<int, int, int>, std::unique_ptr<TDesktopConfiguration>> configurations;
  auto& configuration = configurations[{aDevices, aKind, aWindows}];
  if (!configuration) {
    configuration = std::make_unique<TDesktopConfiguration>(aDevices, aKind, aWindows);
    TProgramRun first(DesktopProgram(), configuration->DataHome(), kDesktopArgs);
    first.FirstPaintSeconds();
    // The polled devices' databases are made by their first polls.
    const auto deadline = TClock::now() + 180s;
    if (aKind != kInactive)
      while (configuration->Databases() < aDevices && TClock::now() < deadline) std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(2s);
  }
  return *configuration;
}

double FloorFirstPaintSeconds() {
  test::TTempFolder home;
  TProgramRun floor(KM_FLOOR_PATH, home.Path(), {"-platform", "offscreen"});
  return floor.FirstPaintSeconds(60s);
}

// CPU seconds (user and system) so far of what a /proc stat file describes; negative when
// unreadable.
double StatCPUSeconds(const std::string& aStatFile) {
  std::ifstream stat(aStatFile);
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field && i <= 15; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ThreadCPUSeconds(pid_t aPid, pid_t aThread) {
  return StatCPUSeconds("/proc/" + std::to_string(aPid) + "/task/" + std::to_string(aThread) + "/stat");
}

double ProcessCPUSeconds(pid_t aPid) { return StatCPUSeconds("/proc/" + std::to_string(aPid) + "/stat"); }

// GET / on one kept-alive connection: the web server makes that page on the main thread.
class TPing {
 public:
  explicit TPing(uint16_t aPort) : FPort(aPort) {}
  // Seconds the answer took; negative on a failure (the connection is made again next time).
  double Once() {
    const auto start = TClock::now();
    if (!FSocket.IsOpen() && !FSocket.ConnectTCP("127.0.0.1", FPort, 5000)) return -1;
    static const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";
    if (!FSocket.Send(std::span(reinterpret_cast<const uint8_t*>(request.data()), request.size()), 5000)) {
      FSocket.Close();
      return -1;
    }
    std::string reply;
    size_t expected = std::string::npos;
    uint8_t buffer[65536];
    while (expected == std::string::npos || reply.size() < expected) {
      if (!WaitForSocket(FSocket.Handle(), POLLIN, 30000)) break;
      const ssize_t got = FSocket.Receive(std::span(buffer));
      if (got <= 0) break;
      reply.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(got));
      if (expected == std::string::npos)
        if (const size_t end = reply.find("\r\n\r\n"); end != std::string::npos) {
          const size_t length = reply.find("Content-Length: ");
          expected = end + 4 + (length < end ? std::stoul(reply.substr(length + 16)) : 0);
        }
    }
    if (expected == std::string::npos || reply.size() < expected || reply.rfind("HTTP/1.1 200", 0) != 0) {
      FSocket.Close();
      return -1;
    }
    return std::chrono::duration<double>(TClock::now() - start).count();
  }

 private:
  uint16_t FPort;
  TSocket FSocket;
};

double Percentile(std::vector<double> aValues, double aShare) {
  if (aValues.empty()) return -1;
  std::sort(aValues.begin(), aValues.end());
  return aValues[std::min(aValues.size() - 1, static_cast<size_t>(aShare * static_cast<double>(aValues.size())))];
}

void FirstPaintFloor(benchmark::State& aState) {
  for (auto _ : aState) {
    const double seconds = FloorFirstPaintSeconds();
    if (seconds < 0) aState.SkipWithError("the floor program painted nothing");
    aState.SetIterationTime(seconds);
  }
}

// Arguments: devices, kind.
void FirstPaint(benchmark::State& aState) {
  const int devices = static_cast<int>(aState.range(0));
  const auto kind = static_cast<TKind>(aState.range(1));
  aState.SetLabel(kKindNames[kind]);
  TDesktopConfiguration& configuration = Configuration(devices, kind);
  std::vector<double> floors, seconds, stops;
  for (auto _ : aState) {
    // Manual time: the floor's run is outside the measure.
    floors.push_back(FloorFirstPaintSeconds());
    TProgramRun run(DesktopProgram(), configuration.DataHome(), kDesktopArgs);
    const double painted = run.FirstPaintSeconds();
    if (painted < 0) {
      aState.SkipWithError(("the program painted nothing: " + run.StandardError()).c_str());
      break;
    }
    aState.SetIterationTime(painted);
    seconds.push_back(painted);
    const auto [stop, code] = run.Stop();
    stops.push_back(stop);
    if (code != 0) {
      aState.SkipWithError(("the program ended with " + std::to_string(code) + ": " + run.StandardError()).c_str());
      break;
    }
  }
  aState.counters["first_paint_s_median"] = Percentile(seconds, 0.5);
  aState.counters["first_paint_s_max"] = Percentile(seconds, 1);
  aState.counters["floor_s_median"] = Percentile(floors, 0.5);
  aState.counters["to_floor_median"] = Percentile(seconds, 0.5) / Percentile(floors, 0.5);
  aState.counters["stop_after_start_s_max"] = Percentile(stops, 1);
}

// The 100 ms timer's runs after the first aBefore: how late at the 99th percentile and at most.
void CountTimerLateness(benchmark::State& aState, const TProgramRun& aRun, size_t aBefore) {
  std::vector<double> late = aRun.TimerLateness();
  late.erase(late.begin(), late.begin() + static_cast<std::ptrdiff_t>(std::min(aBefore, late.size())));
  aState.counters["timer_late_ms_p99"] = 1000 * Percentile(late, 0.99);
  aState.counters["timer_late_ms_max"] = 1000 * Percentile(late, 1);
  aState.counters["timer_runs"] = static_cast<double>(late.size());
}

// The minimal Qt program over the same minute: its main thread's share of a core and how late its
// 100 ms timer runs.
void MainThreadFloor(benchmark::State& aState) {
  for (auto _ : aState) {
    test::TTempFolder home;
    TProgramRun floor(KM_FLOOR_PATH, home.Path(), {"-platform", "offscreen"});
    if (floor.FirstPaintSeconds(60s) < 0) {
      aState.SkipWithError("the floor program painted nothing");
      break;
    }
    const size_t timerBefore = floor.TimerLateness().size();
    const double cpuBefore = ThreadCPUSeconds(floor.Pid(), floor.Pid());
    const auto start = TClock::now();
    std::this_thread::sleep_for(kMeasuredSpan);
    const double span = std::chrono::duration<double>(TClock::now() - start).count();
    aState.SetIterationTime(span);
    aState.counters["main_thread_core_share"] = (ThreadCPUSeconds(floor.Pid(), floor.Pid()) - cpuBefore) / span;
    CountTimerLateness(aState, floor, timerBefore);
    aState.counters["stop_s"] = floor.Stop().first;
  }
}

// Argument: kind (answering: every device polled; inactive: none, the floor).
void MainThread(benchmark::State& aState) {
  const int devices = static_cast<int>(aState.range(0));
  const auto kind = static_cast<TKind>(aState.range(1));
  aState.SetLabel(kKindNames[kind]);
  TDesktopConfiguration& configuration = Configuration(devices, kind);
  for (auto _ : aState) {
    TProgramRun run(DesktopProgram(), configuration.DataHome(), kDesktopArgs);
    if (run.FirstPaintSeconds() < 0) {
      aState.SkipWithError(("the program painted nothing: " + run.StandardError()).c_str());
      break;
    }
    // Every device polled a few times, the windows settled.
    std::this_thread::sleep_for(kSettleSpan);
    TPing ping(configuration.WebPort());
    const size_t timerBefore = run.TimerLateness().size();
    const double cpuBefore = ThreadCPUSeconds(run.Pid(), run.Pid());
    const double processBefore = ProcessCPUSeconds(run.Pid());
    const auto start = TClock::now();
    std::vector<double> answers;
    int failures = 0;
    for (auto next = start; next < start + kMeasuredSpan; next += 100ms) {
      std::this_thread::sleep_until(next);
      const double answer = ping.Once();
      if (answer < 0)
        ++failures;
      else
        answers.push_back(answer);
    }
    const double span = std::chrono::duration<double>(TClock::now() - start).count();
    aState.SetIterationTime(span);
    aState.counters["main_thread_core_share"] = (ThreadCPUSeconds(run.Pid(), run.Pid()) - cpuBefore) / span;
    aState.counters["process_core_share"] = (ProcessCPUSeconds(run.Pid()) - processBefore) / span;
    CountTimerLateness(aState, run, timerBefore);
    aState.counters["ping_ms_p50"] = 1000 * Percentile(answers, 0.5);
    aState.counters["ping_ms_p99"] = 1000 * Percentile(answers, 0.99);
    aState.counters["ping_ms_max"] = 1000 * Percentile(answers, 1);
    aState.counters["ping_failures"] = failures;
    aState.counters["databases"] = configuration.Databases();
    if (const int code = run.Stop().second; code != 0)
      aState.SkipWithError(("the program ended with " + std::to_string(code) + ": " + run.StandardError()).c_str());
  }
}

// Arguments: devices, seconds of polling before the stop signal.
void Stop(benchmark::State& aState) {
  const int devices = static_cast<int>(aState.range(0));
  const auto polled = std::chrono::seconds(aState.range(1));
  TDesktopConfiguration& configuration = Configuration(devices, kAnswering, kTreeOnly);
  const std::string databases = configuration.File("databases");
  // A run of the program: started, painted, polling for the span (aMeanwhile runs at its start);
  // what its logs hold unwritten at its end.
  const auto polledRun = [&](TProgramRun& aRun, bench::TPendingLogFrames& aPending,
                             const std::function<void()>& aMeanwhile = {}) {
    if (aRun.FirstPaintSeconds() < 0) return false;
    const auto end = TClock::now() + polled;
    if (aMeanwhile) aMeanwhile();
    std::this_thread::sleep_until(end);
    aPending = bench::PendingLogFramesIn(databases);
    return true;
  };
  std::vector<double> stops, floors, programFloors, stopMB, floorMB, stopPerGB, floorPerGB;
  for (auto _ : aState) {
    bench::TPendingLogFrames pending;
    TProgramRun run(DesktopProgram(), configuration.DataHome(), kStopArgs);
    if (!polledRun(run, pending)) {
      aState.SkipWithError(("the program painted nothing: " + run.StandardError()).c_str());
      break;
    }
    const auto [stop, code] = run.Stop();
    if (code != 0) {
      aState.SkipWithError(("the program ended with " + std::to_string(code) + ": " + run.StandardError()).c_str());
      break;
    }
    aState.SetIterationTime(stop);
    stops.push_back(stop);
    stopMB.push_back(pending.Megabytes());
    stopPerGB.push_back(stop / std::max(1e-3, pending.Megabytes() / 1000));
    // The floor from the same state: the program again for as long, killed, and its databases
    // closed by a plain loop as the stop closes them; beside it the minimal Qt program's stop.
    TProgramRun killed(DesktopProgram(), configuration.DataHome(), kStopArgs);
    std::unique_ptr<bench::TAttachedDatabases> attached;
    if (!polledRun(killed, pending, [&] { attached = std::make_unique<bench::TAttachedDatabases>(databases); })) {
      aState.SkipWithError(("the program painted nothing: " + killed.StandardError()).c_str());
      break;
    }
    killed.Kill();
    floorMB.push_back(pending.Megabytes());
    floors.push_back(attached->CloseSeconds());
    floorPerGB.push_back(floors.back() / std::max(1e-3, pending.Megabytes() / 1000));
    test::TTempFolder home;
    TProgramRun floorProgram(KM_FLOOR_PATH, home.Path(), {"-platform", "offscreen"});
    if (floorProgram.FirstPaintSeconds(60s) >= 0) programFloors.push_back(floorProgram.Stop().first);
  }
  aState.counters["stop_s_median"] = Percentile(stops, 0.5);
  aState.counters["stop_s_max"] = Percentile(stops, 1);
  aState.counters["stop_log_MB_median"] = Percentile(stopMB, 0.5);
  aState.counters["floor_closes_s_median"] = Percentile(floors, 0.5);
  aState.counters["floor_log_MB_median"] = Percentile(floorMB, 0.5);
  aState.counters["floor_program_stop_s_median"] = Percentile(programFloors, 0.5);
  aState.counters["stop_s_per_log_GB_median"] = Percentile(stopPerGB, 0.5);
  aState.counters["floor_closes_s_per_log_GB_median"] = Percentile(floorPerGB, 0.5);
  aState.counters["to_floor_median"] =
      Percentile(stops, 0.5) / (Percentile(floors, 0.5) + std::max(0.0, Percentile(programFloors, 0.5)));
}

BENCHMARK(FirstPaintFloor)
    ->Name("FirstPaint/floor")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::SmokeOr(5, 1));
BENCHMARK(FirstPaint)
    ->ArgsProduct({{100, 1000}, {kAnswering, kSilent, kInactive}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::SmokeOr(3, 1));
BENCHMARK(MainThreadFloor)->Name("MainThread/floor")->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(MainThread)
    ->Args({bench::SmokeOr(1000, 100), kInactive})
    ->Args({bench::SmokeOr(1000, 100), kAnswering})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK(Stop)
    ->Args({bench::SmokeOr(1000, 100), bench::SmokeOr(40, 2)})
    ->Args({bench::SmokeOr(1000, 100), bench::SmokeOr(80, 3)})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::SmokeOr(3, 1));

}  // namespace
}  // namespace km
