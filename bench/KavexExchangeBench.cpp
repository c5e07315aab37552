// One read exchange of the maker's protocol (16 data bytes) with the emulated instrument on
// loopback, through the link layer (lock, fresh UDP socket per operation as the protocol asks,
// the pooled TCP connection of the Wi-Fi link) beside a raw request and reply of the same sizes
// on a socket kept open. The protocol's own pauses are left out.
#include "comm/ExchangeUDPUnit.h"
#include "comm/ExchangeWiFiUnit.h"
#include "comm/KavexFramingUnit.h"
#include "platform/Socket.h"
#include "tests/support/ExchangeScopes.h"
#include "tests/support/KavexDevice.h"

#include <benchmark/benchmark.h>
#include <poll.h>

#include <stdexcept>

namespace km {
namespace {

constexpr uint16_t kCount = 16;

struct TPeer {
  test::TPrivateLockFolder Locks;
  test::TPauseHook Pauses{[](uint32_t) {}};
  std::unique_ptr<test::TEmulatorProcess> Emulator;
  explicit TPeer(const test::TKavexLink& aLink)
      : Emulator(test::StartEmulator(aLink, {"--set", "R:0000=" + test::HexOf(test::Pattern(64))})) {}
};

void Exchange(benchmark::State& aState, bool aTCP) {
  TPeer peer(aTCP ? test::KavexWiFiLink() : test::KavexUDPLink());
  uint8_t buffer[kCount];
  for (auto _ : aState) {
    const bool ok = aTCP ? ReadWiFi(peer.Emulator->Host(), peer.Emulator->Port(), 'R', 0, buffer, kCount)
                         : ReadUDP(peer.Emulator->Host(), peer.Emulator->Port(), 'R', 0, buffer, kCount);
    if (!ok) {
      aState.SkipWithError("the read failed");
      break;
    }
  }
}

void Raw(benchmark::State& aState, bool aTCP) {
  TPeer peer(aTCP ? test::KavexWiFiLink() : test::KavexUDPLink());
  TSocket socket;
  const bool connected = aTCP ? socket.ConnectTCP(peer.Emulator->Host(), peer.Emulator->Port(), 2000)
                              : socket.ConnectUDP(peer.Emulator->Host(), peer.Emulator->Port());
  if (!connected) throw std::runtime_error("connect");
  uint8_t code = 0;
  KavexMemoryCode('R', code);
  const std::vector<uint8_t> request = KavexRequest({TKavexReplyKind::rkRead, code, 0, kCount, nullptr});
  uint8_t reply[1032];
  for (auto _ : aState) {
    if (send(socket.Handle(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
      throw std::runtime_error("send");
    size_t got = 0;
    while (got < kCount + 4u) {
      pollfd waiting{socket.Handle(), POLLIN, 0};
      const ssize_t n = poll(&waiting, 1, 2000) == 1 ? recv(socket.Handle(), reply + got, sizeof reply - got, 0) : -1;
      if (n <= 0) throw std::runtime_error("reply");
      got += static_cast<size_t>(n);
    }
  }
}

BENCHMARK_CAPTURE(Exchange, udp, false)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Raw, udp, false)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Exchange, tcp, true)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Raw, tcp, true)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace km
