// Requests per second of the TCP JSON server on loopback, one request at a time per connection,
// with 1 and 64 connections at once: PING and DATA (the full document of a device with two
// channels) beside a plain line-echo server on Qt's network module answering the PING line, in
// the same run. Rows per second of an ARCHIVE of 20,000 stored rows, read and sent page by page,
// beside the same rows' documents built whole in the process (the query read at once and every
// document made before anything is sent), with 1 and 8 clients at once. The Qt server is a baseline here, never part of
// the product. A floor reference runs beside them: a blocking line echo with a thread per connection that does nothing
// but recv and send, so the figures tell how close ours comes to what its threading allows.
#include "tests/comm/ModbusTestSupport.h"

#include "base/SQLiteConnectionUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DeviceJSONUnit.h"
#include "model/DevicesUnit.h"
#include "model/ParameterUnit.h"
#include "platform/Socket.h"
#include "servers/TCPServerUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <stdexcept>
#include <thread>

namespace km {
namespace {

// The floor: in this process, a thread per connection blocked in recv, each complete line sent
// back in one send. No limits, no time-outs, no parsing: the least a thread-per-connection
// line server can do.
class TFloorEcho {
 public:
  TFloorEcho() {
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(FListen, SOMAXCONN) != 0 ||
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("floor echo: no listening socket");
    FPort = ntohs(address.sin_port);
    FAccept = std::thread([this] {
      for (int socket; (socket = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
        const int one = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        FConnections.emplace_back([socket] { Serve(socket); });
      }
    });
  }
  ~TFloorEcho() {
    ::shutdown(FListen, SHUT_RDWR);  // ends the blocked accept
    FAccept.join();
    for (std::thread& connection : FConnections) connection.join();  // each ends when its client closes
    ::close(FListen);
  }
  uint16_t Port() const { return FPort; }

 private:
  static void Serve(int aSocket) {
    char buffer[65536];
    size_t held = 0;
    for (ssize_t got; (got = ::recv(aSocket, buffer + held, sizeof buffer - held, 0)) > 0;) {
      held += static_cast<size_t>(got);
      size_t lines = held;
      while (lines > 0 && buffer[lines - 1] != '\n') --lines;
      if (lines > 0 && ::send(aSocket, buffer, lines, MSG_NOSIGNAL) != static_cast<ssize_t>(lines)) break;
      std::memmove(buffer, buffer + lines, held - lines);
      held -= lines;
      if (held == sizeof buffer) break;
    }
    ::close(aSocket);
  }

  int FListen = -1;
  uint16_t FPort = 0;
  std::thread FAccept;
  std::list<std::thread> FConnections;  // the accept thread's until it is joined
};

constexpr int64_t kArchiveRows = 20000;
const std::string kArchiveRequest = R"({"request":"archive","device":"001","start":0,"end":9999999999999})";

// Started once for the whole program; the benchmark threads share them.
struct TServers {
  test::TConfigurationScope Configuration;
  TTCPServer Ours{true, 0};
  test::TChildProcess QtEcho{{KM_QT_ECHO_PATH}};
  TFloorEcho FloorEcho;

  TDeviceRef Device = MakeDeviceRef(test::MakeTestDevice(2, "Котельная", "001"));

  TServers() {
    Devices().Add(Device);
    Device->InitializeDatabase();
    std::string columns, values;
    for (TParameter* parameter : Device->Parameters()) {
      columns += ", [" + parameter->MeasureFieldName() + "]";
      values += ", n * 0.25";
    }
    Device->FDConnection()->ExecSQL("WITH RECURSIVE i(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM i WHERE n < " +
                                    std::to_string(kArchiveRows - 1) +
                                    ") INSERT INTO STATISTIC (InsertDateTime, DataDateTime, DataSource" + columns +
                                    ") SELECT n, 1600000000000 + n * 1000, 1" + values + " FROM i");
    Ours.SetShouldBeActive(true);
    Ours.SetFullAccess(true);
    Ours.Activate();
  }
  static TServers& Get() {
    static TServers servers;
    return servers;
  }
};

// One connection asking line after line: false when an answer does not come.
class TClient {
 public:
  explicit TClient(uint16_t aPort) { FSocket.ConnectTCP("127.0.0.1", aPort, 5000); }
  bool Ask(const std::string& aLine) {
    if (!FSocket.Send({reinterpret_cast<const uint8_t*>(aLine.data()), aLine.size()}, 5000)) return false;
    for (;;) {
      if (size_t end = FBuffer.find('\n'); end != std::string::npos) {
        FBuffer.erase(0, end + 1);
        return true;
      }
      if (!WaitForSocket(FSocket.Handle(), POLLIN, 5000)) return false;
      uint8_t chunk[65536];
      const ssize_t got = FSocket.Receive(chunk);
      if (got == TSocket::ReceiveNothing) continue;
      if (got <= 0) return false;
      FBuffer.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(got));
    }
  }

 private:
  TSocket FSocket;
  std::string FBuffer;
};

void Run(benchmark::State& aState, uint16_t aPort, const std::string& aLine) {
  TClient client(aPort);
  for (auto _ : aState)
    if (!client.Ask(aLine)) {
      aState.SkipWithError("no answer");
      break;
    }
  aState.SetItemsProcessed(aState.iterations());
}

void BM_OurPing(benchmark::State& aState) {
  Run(aState, TServers::Get().Ours.ListeningPort(), "{\"request\":\"ping\"}\n");
}
void BM_OurData(benchmark::State& aState) {
  Run(aState, TServers::Get().Ours.ListeningPort(), "{\"request\":\"data\",\"device\":\"001\"}\n");
}
// DATA of the device found last among aState.range(0) devices: finding it must not cost more with
// a thousand devices than with ten. The list only grows, so the counts run in rising order.
void BM_OurDataAmongDevices(benchmark::State& aState) {
  TServers& servers = TServers::Get();
  static std::vector<TDeviceRef> extra;
  while (Devices().Count() < static_cast<size_t>(aState.range(0))) {
    extra.push_back(MakeDeviceRef(test::MakeTestDevice(2, "Прибор", std::to_string(100000 + extra.size()))));
    Devices().Add(extra.back());
  }
  const std::string last = extra.empty() ? "001" : extra.back()->TechNumber();
  Run(aState, servers.Ours.ListeningPort(), "{\"request\":\"data\",\"device\":\"" + last + "\"}\n");
}
void BM_QtLineEcho(benchmark::State& aState) {
  Run(aState, static_cast<uint16_t>(std::stoul(TServers::Get().QtEcho.FirstLine())), "{\"request\":\"ping\"}\n");
}

void BM_FloorLineEcho(benchmark::State& aState) {
  Run(aState, TServers::Get().FloorEcho.Port(), "{\"request\":\"ping\"}\n");
}

void BM_OurArchive(benchmark::State& aState) {
  TSocket socket;
  socket.ConnectTCP("127.0.0.1", TServers::Get().Ours.ListeningPort(), 5000);
  const std::string request = kArchiveRequest + "\n";
  std::vector<uint8_t> chunk(1 << 16);
  for (auto _ : aState) {
    if (!socket.Send({reinterpret_cast<const uint8_t*>(request.data()), request.size()}, 5000)) {
      aState.SkipWithError("not sent");
      break;
    }
    // The header and every row: their line ends counted as they come.
    int64_t lines = 0;
    while (lines < kArchiveRows + 1) {
      if (!WaitForSocket(socket.Handle(), POLLIN, 5000)) break;
      const ssize_t got = socket.Receive(chunk);
      if (got == TSocket::ReceiveNothing) continue;
      if (got <= 0) break;
      lines += std::count(chunk.begin(), chunk.begin() + got, '\n');
    }
    if (lines != kArchiveRows + 1) {
      aState.SkipWithError("the archive did not come whole");
      break;
    }
  }
  aState.SetItemsProcessed(aState.iterations() * kArchiveRows);
}

void BM_ArchiveBuiltWhole(benchmark::State& aState) {
  TDevice& device = *TServers::Get().Device;
  for (auto _ : aState) {
    std::vector<std::string> lines =
        StatisticJSON(device, QueryStatistic(device, device.Parameters(), 0, 9999999999999, false, false, true, false));
    if (static_cast<int64_t>(lines.size()) != kArchiveRows) {
      aState.SkipWithError("rows missing");
      break;
    }
    benchmark::DoNotOptimize(lines.data());
  }
  aState.SetItemsProcessed(aState.iterations() * kArchiveRows);
}

BENCHMARK(BM_OurPing)->Threads(1)->Threads(64)->UseRealTime();
BENCHMARK(BM_OurData)->Threads(1)->Threads(64)->UseRealTime();
BENCHMARK(BM_OurDataAmongDevices)->Arg(10)->Arg(1000)->UseRealTime();
BENCHMARK(BM_QtLineEcho)->Threads(1)->Threads(64)->UseRealTime();
BENCHMARK(BM_FloorLineEcho)->Threads(1)->Threads(64)->UseRealTime();
// Last: after them, the program's own later single-connection figures come out several times
// slower (the same after the in-process baseline alone).
BENCHMARK(BM_OurArchive)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_ArchiveBuiltWhole)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
}  // namespace km
