// One read of a generic maker-protocol device (eight live values) against the emulated
// instrument on loopback, over UDP and over the Wi-Fi TCP link. The protocol's own pauses are
// left out, so what is measured is the exchange and the decoding, not the instrument's timing.
#include "tests/support/ExchangeScopes.h"
#include "tests/support/KavexDevice.h"

#include <benchmark/benchmark.h>

namespace km {
namespace {

constexpr int kParameters = 8;

void ReadDevice(benchmark::State& aState, const test::TKavexLink& aLink) {
  test::TPrivateLockFolder locks;
  test::TPauseHook pauses([](uint32_t) {});
  auto emulator = test::StartEmulator(aLink, {"--set", "R:0000=" + test::HexOf(test::Pattern(64))});

  // Doubles and integers by turns, 8 bytes apart.
  std::vector<test::TKavexValue> values;
  for (int i = 0; i < kParameters; ++i)
    values.push_back(i % 2 == 0 ? test::KavexDouble(i * 8, 4) : test::KavexInteger(i * 8, 2));
  auto device = test::MakeKavexDevice("", test::TerminalFor(aLink, *emulator), values);

  for (auto _ : aState) {
    device->DropErrors();
    if (!device->ReadDevice()) {
      aState.SkipWithError("the read failed");
      break;
    }
  }
  aState.counters["reads/s"] =
      benchmark::Counter(static_cast<double>(aState.iterations()), benchmark::Counter::kIsRate);
  aState.counters["values/s"] =
      benchmark::Counter(static_cast<double>(aState.iterations() * kParameters), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(ReadDevice, udp, test::KavexUDPLink())->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ReadDevice, wifi, test::KavexWiFiLink())->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace km
