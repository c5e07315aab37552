// Requests per second of the web server's file requests on loopback under wrk (keep-alive, 1 and
// 8 connections, 5 s each, three runs so the medians are read), with the session cookie of a
// logged-in user: a grid window's TXT file and a chart window's PNG picture, both made on the main
// thread for every request, beside "/style.css" of the same server in the same run (the same
// connection handling without a hand-over to the main thread). Beside the rate: p50 and p99
// latency and the answer's size.
#include "bench/support/BenchSmoke.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/DevicesUnit.h"
#include "model/UserUnit.h"
#include "platform/ApplicationClassHelperUnit.h"
#include "platform/Clock.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/Process.h"
#include "servers/TCPServerUnit.h"
#include "servers/WebServerUnit.h"
#include "statistics/ChartStatisticFrameUnit.h"
#include "statistics/GridStatisticFrameUnit.h"
#include "statistics/ui/StatisticsUiRegistrationUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QApplication>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>

namespace km {
namespace {

// Compares three paths of one web server by running wrk against it from inside the benchmark
// process. A fixture built on first use holds the user, a device with an hour of rows, the grid
// and chart frames and the server; its constructor also logs in and prepares the cookie and URLs
// that the runs share. Blocking client work goes to a std::async thread while the main thread
// pumps the dispatcher, because the answers made on the main thread would otherwise wait for a
// thread that is itself waiting. The benchmarks differ only in the path they hand to Wrk.
constexpr int64_t Noon = 1764590400000;
constexpr int64_t Minute = 60000;

// Started once for the whole program; the benchmark's thread is the main thread that pumps.
struct TServers {
  test::TConfigurationScope Configuration;
  std::shared_ptr<THeadlessDispatcher> Dispatcher;
  // Declared before Ours, which is constructed with a reference to it, so it is also destroyed
  // after it.
  TTCPServer Requests{true, 0};
  std::unique_ptr<TWebServer> Ours;
  std::string Cookie;
  std::string Grid, Chart;

  TServers() {
    // Must precede QApplication, which picks its platform plugin while being constructed;
    // "offscreen" needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Static because QApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "bench_WebFileRequestsBench";
    static char* argv[] = {name, nullptr};
    // Never deleted, so it still exists when the static fixture is destroyed after main.
    new QApplication(argc, argv);
    // The chart pictures are drawn by the Qt target.
    RegisterStatisticsUiClasses();
    Dispatcher = std::make_shared<THeadlessDispatcher>();
    SetMainThreadDispatcher(Dispatcher);
    // The server answers "/style.css" from the program's folder.
    const std::filesystem::path css = std::filesystem::path(ExeFileName()).parent_path() / "style.css";
    // Only a missing file is written. The temporary stream closes at the end of the statement, so
    // the file is complete before the server starts.
    if (!std::filesystem::exists(css)) std::ofstream(css) << "body { font-family: sans-serif; }\r\n";

    Users = std::make_unique<TUsers>();
    TUserPtr user = Users->Add();
    user->SetName("Оператор");
    user->SetPasswordHash(TUser::HashPassword("пароль", 1000));
    user->SetAllPermissions(true);
    user->SetAllObjects(true);
    auto device = test::MakeTestDevice(2, "Котельная", "001");
    device->InitializeDatabase();
    // Taken before the move below gives the device away; the rest of the setup reaches it through
    // this pointer.
    test::TTestDevice* measured = device.get();
    Devices().Add(MakeDeviceRef(std::move(device)));
    // An hour of minute rows.
    for (int i = 0; i < 60; ++i) {
      // The value cycles through 20 to 23 in steps of 0.5: i = 8 gives 8 % 7 = 1, so 20.5. A
      // parameter of another type would throw std::bad_cast here.
      dynamic_cast<test::TTestDoubleParameter&>(*measured->Channels()[0]->Parameters()[0]).SetValue(20 + (i % 7) * 0.5);
      dynamic_cast<test::TTestIntegerParameter&>(*measured->Channels()[1]->Parameters()[1]).SetValue(100 + i);
      measured->SetDatabaseTimestamp(Noon + i * Minute);
      WriteToDatabaseRealTime(*measured);
    }
    CreateDevicesTreeFrame(true)->Attach(measured);
    TGridStatisticFrameRef grid = CreateGridStatisticFrame(true);
    grid->SetCaption("Котельная");
    grid->Attach(measured->Channels()[0]->Parameters()[0].get());
    grid->Attach(measured->Channels()[1]->Parameters()[1].get());
    TChartStatisticFrameRef chart = CreateChartStatisticFrame();
    chart->SetCaption("Котельная");
    chart->Attach(measured->Channels()[0]->Parameters()[0].get());
    chart->SetExportSize(640, 480);
    // The rows lie from Noon to Noon + 59 minutes, so this period holds all 60, with a minute to
    // spare before and two after.
    const std::string period = "&start=" + WebFormDateTime(UnixMsToLocalDateTime(Noon - Minute)) +
                               "&end=" + WebFormDateTime(UnixMsToLocalDateTime(Noon + 61 * Minute));
    Grid = "/?request=grid&guid=" + grid->GUID().ToString() + period + "&format=0";
    Chart = "/?request=chart&guid=" + chart->GUID().ToString() + period + "&format=1";

    Ours = std::make_unique<TWebServer>(Requests, true);
    // Port 0 lets the system choose a free port, so the real one is asked for only after Activate.
    Ours->SetPort(0);
    Ours->SetShouldBeActive(true);
    Ours->Activate();
    auto login = std::async(std::launch::async, [this] {
      httplib::Client client("127.0.0.1", Ours->ListeningPort());
      client.set_basic_auth("Оператор", "пароль");
      auto result = client.Get("/style.css");
      return result ? result->get_header_value("Set-Cookie") : std::string();
    });
    const std::string setCookie = Pumped(login);
    // Keeps the name=value part: "a=b; Path=/" becomes "a=b". Without a semicolon the whole string
    // stays, and a failed login leaves it empty.
    Cookie = setCookie.substr(0, setCookie.find(';'));
  }
  ~TServers() {
    // Users go before what they use: the server, then the frames attached to the device's
    // parameters, then the devices. The dispatcher is withdrawn last.
    Ours.reset();
    FreeChartStatisticFrames();
    FreeGridStatisticFrames();
    FreeDevicesTreeFrames();
    Devices().Clear();
    Users.reset();
    SetMainThreadDispatcher(nullptr);
  }
  // Call on the main thread, with a future from std::launch::async: a deferred one never becomes
  // ready and would loop forever. The end may be noticed a 5 ms slice late, and get() rethrows
  // what the task threw.
  template <class T>
  T Pumped(std::future<T>& aFuture) {
    while (aFuture.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
      Dispatcher->ProcessFor(std::chrono::milliseconds(5));
    return aFuture.get();
  }
  static TServers& Get() {
    static TServers servers;
    return servers;
  }
};

// Brings wrk's units to milliseconds: 850us gives 0.85, 1.2s gives 1200, and ms stays as it is.
double Milliseconds(const std::ssub_match& aValue, const std::ssub_match& aUnit) {
  return std::stod(aValue) * (aUnit == "us" ? 0.001 : aUnit == "s" ? 1000.0 : 1.0);
}

// aState.range(0): the connections wrk keeps open.
void Wrk(benchmark::State& aState, const std::string& aPath) {
  TServers& servers = TServers::Get();
  const std::string url = "http://127.0.0.1:" + std::to_string(servers.Ours->ListeningPort()) + aPath;
  // One request ahead of the timed loop proves the path answers and yields the body's size. A
  // failed connection becomes status 0, so it takes the same error branch as a bad status.
  auto probe = std::async(std::launch::async, [&] {
    httplib::Client client("127.0.0.1", servers.Ours->ListeningPort());
    auto result = client.Get(aPath, {{"Cookie", servers.Cookie}});
    return result ? std::make_pair(result->status, result->body) : std::make_pair(0, std::string("no answer"));
  });
  const auto [status, body] = servers.Pumped(probe);
  if (status != 200) {
    aState.SkipWithError(("the request is not answered: " + body).c_str());
    return;
  }
  const size_t bytes = body.size();
  const int connections = static_cast<int>(aState.range(0));
  for (auto _ : aState) {
    auto run = std::async(std::launch::async, [&] {
      // wrk needs at least one connection per thread: 1 connection runs on 1 thread, 8 on 4
      // threads with two each.
      return RunProcess({"wrk", "-t" + std::to_string(std::min(connections, 4)), "-c" + std::to_string(connections),
                         "-d5s", "--latency", "-H", "Cookie: " + servers.Cookie, url});
    });
    const TProcessResult result = servers.Pumped(run);
    std::smatch match;
    if (result.ExitCode != 0 || !std::regex_search(result.Output, match, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) {
      aState.SkipWithError(("wrk failed: " + result.Output).c_str());
      return;
    }
    // wrk counts error answers in its rate and still exits with 0, so they have to be looked for
    // in the text.
    if (result.Output.find("Non-2xx") != std::string::npos) {
      aState.SkipWithError(("error answers: " + result.Output).c_str());
      return;
    }
    aState.counters["requests_per_s"] = std::stod(match[1]);
    // The matches point into result.Output, which must outlive them. A percentile not found leaves
    // its counter out without failing the run.
    std::smatch p50, p99;
    if (std::regex_search(result.Output, p50, std::regex(R"(50%\s+([0-9.]+)(us|ms|s))")))
      aState.counters["p50_ms"] = Milliseconds(p50[1], p50[2]);
    if (std::regex_search(result.Output, p99, std::regex(R"(99%\s+([0-9.]+)(us|ms|s))")))
      aState.counters["p99_ms"] = Milliseconds(p99[1], p99[2]);
  }
  aState.counters["answer_bytes"] = static_cast<double>(bytes);
}

void Connections(benchmark::internal::Benchmark* aBenchmark) {
  // One iteration is already a whole wrk run, and the counters are overwritten, so further
  // iterations would keep only the last figures. Real time is used since the load comes from
  // another process.
  aBenchmark->Arg(1)
      ->Arg(8)
      ->Iterations(1)
      ->Repetitions(bench::SmokeOr(3, 1))
      ->ReportAggregatesOnly(true)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
}

void BM_StyleSheetSameServer(benchmark::State& aState) { Wrk(aState, "/style.css"); }
BENCHMARK(BM_StyleSheetSameServer)->Apply(Connections);

// Get() is evaluated before Wrk starts, so building the fixture stays outside the timed loop.
void BM_GridWindowTXT(benchmark::State& aState) { Wrk(aState, TServers::Get().Grid); }
BENCHMARK(BM_GridWindowTXT)->Apply(Connections);

void BM_ChartWindowPNG(benchmark::State& aState) { Wrk(aState, TServers::Get().Chart); }
BENCHMARK(BM_ChartWindowPNG)->Apply(Connections);

}  // namespace
}  // namespace km
