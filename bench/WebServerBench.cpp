// Requests per second of the web server's JSON API on loopback under wrk (keep-alive, 1 and 64
// connections, 5 s each, three runs of each so the medians are read): a POST of {"request":"list"} with a session
// cookie of a logged-in user, beside a minimal cpp-httplib server answering the same bytes, in the same run: once with
// the library's defaults (a pool of a few threads, Nagle on, five requests per connection), once
// tuned as ours is (a thread per connection, no Nagle, keep-alive without a count). The minimal
// servers are baselines here, never part of the product. Beside the rate: p50 and p99 latency and
// the CPU the serving process spent per request (all its threads, wrk excluded), which tells the
// work of the server apart from the machine's load.
#include "bench/support/BenchSmoke.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/DevicesUnit.h"
#include "model/UserUnit.h"
#include "platform/Process.h"
#include "servers/TCPServerUnit.h"
#include "servers/WebServerUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <thread>

namespace km {
namespace {

const std::string kRequest = R"({"request":"list"})";

// Started once for the whole program.
struct TServers {
  test::TConfigurationScope Configuration;
  TTCPServer Requests{true, 0};
  TWebServer Ours{Requests, true};
  httplib::Server Minimal, Tuned;
  std::thread MinimalThread, TunedThread;
  int MinimalPort = 0, TunedPort = 0;
  std::string Cookie;
  std::string Answer;

  TServers() {
    Users = std::make_unique<TUsers>();
    TUserPtr user = Users->Add();
    user->SetName("Оператор");
    user->SetPasswordHash(TUser::HashPassword("пароль"));
    user->SetPermissions({TUserPermission::upWebServerAccess});
    for (int i = 0; i < 3; ++i) {
      TDeviceRef device =
          MakeDeviceRef(test::MakeTestDevice(2, "Котельная " + std::to_string(i), "00" + std::to_string(i)));
      Devices().Add(device);
      TDevicesTreeFrameRef window = CreateDevicesTreeFrame(true);
      window->SetCaption("Цех " + std::to_string(i));
      window->Attach(device.get());
    }
    Requests.SetFullAccess(true);
    Ours.SetPort(0);
    Ours.SetShouldBeActive(true);
    Ours.Activate();
    for (const std::string& line : Requests.ProceedJSONRequest(kRequest)) Answer += line;

    httplib::Client login("127.0.0.1", Ours.ListeningPort());
    login.set_basic_auth("Оператор", "пароль");
    if (auto result = login.Get("/"))
      Cookie = result->get_header_value("Set-Cookie").substr(0, result->get_header_value("Set-Cookie").find(';'));

    Tuned.new_task_queue = [] { return new httplib::ThreadPool(64); };
    Tuned.set_tcp_nodelay(true);
    Tuned.set_keep_alive_max_count(1000000);
    MinimalPort = Serve(Minimal, MinimalThread);
    TunedPort = Serve(Tuned, TunedThread);
  }
  int Serve(httplib::Server& aServer, std::thread& aThread) {
    aServer.Post("/", [this](const httplib::Request&, httplib::Response& aResponse) {
      aResponse.set_content(Answer, "text/html; charset=utf-8");
    });
    const int port = aServer.bind_to_any_port("127.0.0.1");
    aThread = std::thread([&aServer] { aServer.listen_after_bind(); });
    while (!aServer.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port;
  }
  ~TServers() {
    Minimal.stop();
    MinimalThread.join();
    Tuned.stop();
    TunedThread.join();
    Ours.Deactivate();
    FreeDevicesTreeFrames();
    Devices().Clear();
    Users.reset();
  }
  static TServers& Get() {
    static TServers servers;
    return servers;
  }
};

// The same answer bytes from both, checked once before any figure is taken.
bool SameAnswer(int aPort, const std::string& aCookie, const std::string& aExpected) {
  httplib::Client client("127.0.0.1", aPort);
  httplib::Headers headers;
  if (!aCookie.empty()) headers.emplace("Cookie", aCookie);
  auto result = client.Post("/", headers, kRequest, "application/json");
  return result && result->status == 200 && result->body == aExpected;
}

double Milliseconds(const std::ssub_match& aValue, const std::ssub_match& aUnit) {
  return std::stod(aValue) * (aUnit == "us" ? 0.001 : aUnit == "s" ? 1000.0 : 1.0);
}

// User and system CPU of this process's threads so far, and the times they waited.
struct TProcessWork {
  double CPUMicroseconds = 0;
  double Waits = 0;
  static TProcessWork Now() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto us = [](const timeval& aTime) { return aTime.tv_sec * 1e6 + aTime.tv_usec; };
    return {us(usage.ru_utime) + us(usage.ru_stime), static_cast<double>(usage.ru_nvcsw)};
  }
};

// aState.range(0): the connections wrk keeps open.
void Wrk(benchmark::State& aState, int aPort, const std::string& aCookie) {
  TServers& servers = TServers::Get();
  if (!SameAnswer(aPort, aCookie, servers.Answer)) {
    aState.SkipWithError("the server does not answer the LIST request");
    return;
  }
  const std::string script = servers.Configuration.File("post.lua");
  {
    std::ofstream lua(script);
    lua << "wrk.method = \"POST\"\nwrk.body = '" << kRequest << "'\n"
        << "wrk.headers[\"Content-Type\"] = \"application/json\"\n";
    if (!aCookie.empty()) lua << "wrk.headers[\"Cookie\"] = \"" << aCookie << "\"\n";
  }
  const int connections = static_cast<int>(aState.range(0));
  const int threads = std::min(connections, 4);
  for (auto _ : aState) {
    const TProcessWork before = TProcessWork::Now();
    const TProcessResult result =
        RunProcess({"wrk", "-t" + std::to_string(threads), "-c" + std::to_string(connections), "-d5s", "--latency",
                    "-s", script, "http://127.0.0.1:" + std::to_string(aPort) + "/"});
    const TProcessWork after = TProcessWork::Now();
    std::smatch match, requests;
    if (result.ExitCode != 0 || !std::regex_search(result.Output, match, std::regex(R"(Requests/sec:\s+([0-9.]+))")) ||
        !std::regex_search(result.Output, requests, std::regex(R"(([0-9]+) requests in)"))) {
      aState.SkipWithError(("wrk failed: " + result.Output).c_str());
      return;
    }
    if (result.Output.find("Non-2xx") != std::string::npos) {
      aState.SkipWithError(("error answers: " + result.Output).c_str());
      return;
    }
    aState.counters["requests_per_s"] = std::stod(match[1]);
    const double count = std::max(1.0, std::stod(requests[1]));
    aState.counters["server_cpu_us_per_request"] = (after.CPUMicroseconds - before.CPUMicroseconds) / count;
    aState.counters["server_waits_per_request"] = (after.Waits - before.Waits) / count;
    std::smatch p50, p99;
    if (std::regex_search(result.Output, p50, std::regex(R"(50%\s+([0-9.]+)(us|ms|s))")))
      aState.counters["p50_ms"] = Milliseconds(p50[1], p50[2]);
    if (std::regex_search(result.Output, p99, std::regex(R"(99%\s+([0-9.]+)(us|ms|s))")))
      aState.counters["p99_ms"] = Milliseconds(p99[1], p99[2]);
  }
  aState.counters["answer_bytes"] = static_cast<double>(servers.Answer.size());
}

// Each server at 1 and at 64 connections, three runs apiece: the medians are the figures.
void Connections(benchmark::internal::Benchmark* aBenchmark) {
  aBenchmark->Arg(1)
      ->Arg(64)
      ->Iterations(1)
      ->Repetitions(bench::SmokeOr(3, 1))
      ->ReportAggregatesOnly(true)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
}

void BM_WebServerListWithSession(benchmark::State& aState) {
  TServers& servers = TServers::Get();
  Wrk(aState, servers.Ours.ListeningPort(), servers.Cookie);
}
BENCHMARK(BM_WebServerListWithSession)->Apply(Connections);

void BM_MinimalHttplibSameBytes(benchmark::State& aState) {
  TServers& servers = TServers::Get();
  Wrk(aState, servers.MinimalPort, "");
}
BENCHMARK(BM_MinimalHttplibSameBytes)->Apply(Connections);

void BM_MinimalHttplibTunedSameBytes(benchmark::State& aState) {
  TServers& servers = TServers::Get();
  Wrk(aState, servers.TunedPort, "");
}
BENCHMARK(BM_MinimalHttplibTunedSameBytes)->Apply(Connections);

}  // namespace
}  // namespace km
