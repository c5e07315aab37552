// Modbus TCP reads of ten holding registers from the reference library's slave on loopback,
// over one held connection: our client beside the reference library's own client, in the same
// run against the same server. The reference library is a baseline here, never part of the
// product.
#include "tests/comm/ModbusTestSupport.h"

#include "comm/CommunicationModbusTCPUnit.h"

#include <benchmark/benchmark.h>
#include <modbus.h>

namespace km {
namespace {

constexpr uint16_t kRegisters = 10;

struct TSlave {
  test::TChildProcess Process{{KM_MODBUS_PEER_PATH, "--tcp"}};
  std::string Host() const { return Process.FirstLine().substr(0, Process.FirstLine().rfind(':')); }
  uint16_t Port() const {
    return static_cast<uint16_t>(std::stoul(Process.FirstLine().substr(Process.FirstLine().rfind(':') + 1)));
  }
};

void BM_ModbusTCPRead(benchmark::State& aState) {
  TSlave slave;
  std::unique_ptr<TModbusTCPClient> client =
      ConnectModbusTCP(slave.Host(), slave.Port(), ModbusTCPConnectTimeoutMs, ModbusTCPReadTimeoutMs);
  if (!client) {
    aState.SkipWithError("no connection");
    return;
  }
  std::vector<uint8_t> data;
  for (auto _ : aState) {
    if (!ReadModbusTCP(*client, 1, 3, 0, kRegisters, data) || data.size() != 2 * kRegisters) {
      aState.SkipWithError("the read failed");
      break;
    }
  }
  DisconnectModbusTCP(client);
  aState.counters["reads/s"] =
      benchmark::Counter(static_cast<double>(aState.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ModbusTCPRead)->UseRealTime();

void BM_ReferenceLibraryTCPRead(benchmark::State& aState) {
  TSlave slave;
  modbus_t* context = modbus_new_tcp(slave.Host().c_str(), slave.Port());
  if (context == nullptr || modbus_connect(context) != 0) {
    aState.SkipWithError("no connection");
    if (context) modbus_free(context);
    return;
  }
  modbus_set_slave(context, 1);
  uint16_t registers[kRegisters];
  for (auto _ : aState) {
    if (modbus_read_registers(context, 0, kRegisters, registers) != kRegisters) {
      aState.SkipWithError("the read failed");
      break;
    }
  }
  modbus_close(context);
  modbus_free(context);
  aState.counters["reads/s"] =
      benchmark::Counter(static_cast<double>(aState.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReferenceLibraryTCPRead)->UseRealTime();

}  // namespace
}  // namespace km
