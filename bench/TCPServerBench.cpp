// Requests per second of the TCP JSON server on loopback, one request at a time per connection,
// with 1 and 64 connections at once: PING and DATA (the full document of a device with two
// channels) beside a plain line-echo server on Qt's network module answering the PING line, in
// the same run. The Qt server is a baseline here, never part of the product.
#include "tests/comm/ModbusTestSupport.h"

#include "model/DevicesUnit.h"
#include "platform/Socket.h"
#include "servers/TCPServerUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"

#include <benchmark/benchmark.h>
#include <poll.h>

namespace km {
namespace {

// Started once for the whole program; the benchmark threads share them.
struct TServers {
  test::TConfigurationScope Configuration;
  TTCPServer Ours{true, 0};
  test::TChildProcess QtEcho{{KM_QT_ECHO_PATH}};

  TServers() {
    Devices().Add(MakeDeviceRef(test::MakeTestDevice(2, "Котельная", "001")));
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
void BM_QtLineEcho(benchmark::State& aState) {
  Run(aState, static_cast<uint16_t>(std::stoul(TServers::Get().QtEcho.FirstLine())), "{\"request\":\"ping\"}\n");
}

BENCHMARK(BM_OurPing)->Threads(1)->Threads(64)->UseRealTime();
BENCHMARK(BM_OurData)->Threads(1)->Threads(64)->UseRealTime();
BENCHMARK(BM_QtLineEcho)->Threads(1)->Threads(64)->UseRealTime();

}  // namespace
}  // namespace km
