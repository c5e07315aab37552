// One read of a generic maker-protocol device (eight live values) against the emulated
// instrument on loopback, over UDP and over the Wi-Fi TCP link. The protocol's own pauses are
// left out, so what is measured is the exchange and the decoding, not the instrument's timing.
#define KM_EMULATOR_PATH KM_BINARY_DIR "/tools/emulator/kavex-emu"
#include "tests/comm/CommTestSupport.h"

#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/DeviceKavexProtocolUnit.h"
#include "model/ChannelUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "model/KavexIntegerParameterUnit.h"

#include <benchmark/benchmark.h>

namespace km {
namespace {

constexpr int kParameters = 8;

void ReadDevice(benchmark::State& aState, const char* aLink) {
  test::TPrivateLockFolder locks;
  test::TPauseHook pauses([](uint32_t) {});
  test::TEmulatorProcess emulator(
      {"--link", aLink, "--port", "0", "--set", "R:0000=" + test::HexOf(test::Pattern(64))});

  std::shared_ptr<detail::TCommunicationTerminalKavexHost> terminal;
  if (std::string(aLink) == "udp")
    terminal = std::make_shared<TCommunicationTerminalKavexUDP>();
  else
    terminal = std::make_shared<TCommunicationTerminalKavexWiFi>();
  terminal->SetHost(emulator.Host());
  terminal->SetPort(emulator.Port());

  TDeviceKavexProtocol device;
  device.SetCommunicationTerminal(terminal);
  TChannel* channel = device.AddChannel(std::make_unique<TChannel>(&device));
  for (int i = 0; i < kParameters; ++i) {
    if (i % 2 == 0) {
      auto parameter = std::make_unique<TKavexDoubleParameter>(channel);
      parameter->InitializeParameter('R', i * 8, 4, false);
      channel->AddParameter(std::move(parameter));
    } else {
      auto parameter = std::make_unique<TKavexIntegerParameter>(channel);
      parameter->InitializeParameter('R', i * 8, 2, false);
      channel->AddParameter(std::move(parameter));
    }
  }

  for (auto _ : aState) {
    device.DropErrors();
    if (!device.ReadDevice()) {
      aState.SkipWithError("the read failed");
      break;
    }
  }
  aState.counters["reads/s"] =
      benchmark::Counter(static_cast<double>(aState.iterations()), benchmark::Counter::kIsRate);
  aState.counters["values/s"] =
      benchmark::Counter(static_cast<double>(aState.iterations() * kParameters), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(ReadDevice, udp, "udp")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ReadDevice, wifi, "tcp")->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace km
