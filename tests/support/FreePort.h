#pragma once
// A TCP port for a server of the program under test, free when it is chosen.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>

namespace km::test {

// Taken below the range the system hands out to outgoing connections (and above the fixed ports
// the tests use): between this choice and the server's bind no client can take the port as its
// own (the test's own requests asking whether the server listens yet would, one time in many, and
// the server then found it in use). A port that a wildcard bind of either family can take is free;
// processes of the run start their search at different places.
inline uint16_t FreePort() {
  constexpr int kLowest = 20000;
  int ephemeral = 32768;
  if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); range) range >> ephemeral;
  const unsigned span = ephemeral > kLowest ? static_cast<unsigned>(ephemeral - kLowest) : 1u;
  static std::atomic<unsigned> next{static_cast<unsigned>(getpid()) * 7919u};
  const auto bindable = [](uint16_t aPort) {
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool bound = false;
    if (fd >= 0) {
      const int off = 0;
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
      sockaddr_in6 address{};
      address.sin6_family = AF_INET6;
      address.sin6_addr = in6addr_any;
      address.sin6_port = htons(aPort);
      bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    } else {
      fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_ANY);
      address.sin_port = htons(aPort);
      bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    if (fd >= 0) ::close(fd);
    return bound;
  };
  for (unsigned tries = 0; tries < span; ++tries) {
    const auto port = static_cast<uint16_t>(kLowest + next++ % span);
    if (bindable(port)) return port;
  }
  return 0;
}

}  // namespace km::test
