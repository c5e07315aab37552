/*
 * Connects, binds, sends and receives over IP sockets, with waits cut into slices where a stop
 * request has to be noticed. Connecting or binding first closes the socket held before, and a
 * failure leaves the object closed. The descriptor is left blocking: single sends and reads ask
 * not to wait, call by call, while the timed read relies on the socket's own receive time-out. The
 * object remembers that time-out to save system calls, so it must be reset or moved together with
 * the descriptor.
 */
#include "platform/Socket.h"
#include "platform/StopRequest.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>

namespace km {

bool WaitForSocket(int aFd, short aEvents, uint32_t aTimeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
  for (;;) {
    // Counted from the fixed deadline, so interrupted polls do not lengthen the wait. A time-out
    // of 250 ms gives slices of about 100, 100 and 50 ms; one of 0 still polls once.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd fd{aFd, aEvents, 0};
    // In slices, so a stop request ends the wait within one slice.
    const int ready = poll(&fd, 1, static_cast<int>(std::clamp<int64_t>(left, 0, 100)));
    // poll also reports a broken or closed socket as ready, so true means that the next call will
    // not block, not that it will succeed. Readiness is tested before the stop request and wins
    // over it.
    if (ready > 0) return true;
    if (StopRequested() || left <= 0 || (ready < 0 && errno != EINTR)) return false;
  }
}

bool WaitForSocketUntil(int aFd, short aEvents, std::chrono::steady_clock::time_point aDeadline) {
  for (;;) {
    // Rounded up: with 0.4 ms left, cutting down would give 0 and end the wait before the
    // deadline.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(aDeadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd fd{aFd, aEvents, 0};
    // The cap keeps a distant deadline within poll's int argument; after a quiet minute the loop
    // simply waits again.
    const int ready = poll(&fd, 1, static_cast<int>(std::min<int64_t>(left, 60000)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

TSocket& TSocket::operator=(TSocket&& aOther) noexcept {
  // Assigning a socket to itself would otherwise close it.
  if (this != &aOther) {
    Close();
    FFd = aOther.FFd;
    FReceiveSliceMs = aOther.FReceiveSliceMs;
    // The source gives up the descriptor, or its destructor would close the socket now held here.
    aOther.FFd = -1;
    aOther.FReceiveSliceMs = 0;
  }
  return *this;
}

void TSocket::Close() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  // A new socket has no receive time-out. If the old value stayed, ReceiveWithin would take it as
  // already set and its recv could block without end.
  FReceiveSliceMs = 0;
}

ssize_t TSocket::ReceiveWithin(std::span<uint8_t> aBuffer, uint32_t aTimeoutMs) {
  // Slices as WaitForSocket waits in; the wait and the read are one call, not a poll and a read.
  constexpr int64_t kSliceMs = 100;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
  int64_t left = aTimeoutMs;
  for (;;) {
    // At least 1 ms, because a zero SO_RCVTIMEO means waiting without limit. A time-out of 0
    // therefore waits about 1 ms.
    const int64_t slice = std::clamp<int64_t>(left, 1, kSliceMs);
    // The system call is made when the slice changes: a 250 ms wait sets 100 once, uses it twice
    // and then sets the remainder. The value stays on the socket for the next call.
    if (slice != FReceiveSliceMs) {
      const timeval value{static_cast<time_t>(slice / 1000), static_cast<suseconds_t>(slice % 1000 * 1000)};
      if (setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0) return ReceiveError;
      FReceiveSliceMs = slice;
    }
    const ssize_t n = ::recv(FFd, aBuffer.data(), aBuffer.size(), 0);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    // EAGAIN here means that the slice ran out with no data. Other errors end the wait.
    if (errno != EAGAIN && errno != EWOULDBLOCK) return ReceiveError;
    left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (StopRequested() || left <= 0) return ReceiveNothing;
  }
}

bool TSocket::ConnectUDP(const std::string& aHost, uint16_t aPort) {
  // Connecting a UDP socket sends nothing and has nothing to wait for, so the time-out of 0 is not
  // used.
  return Connect(aHost, aPort, SOCK_DGRAM, IPPROTO_UDP, 0);
}

bool TSocket::ConnectTCP(const std::string& aHost, uint16_t aPort, uint32_t aTimeoutMs) {
  return Connect(aHost, aPort, SOCK_STREAM, IPPROTO_TCP, aTimeoutMs);
}

namespace {

// A numeric host needs no resolver: the address is made from the text itself.
bool NumericAddress(const std::string& aHost, uint16_t aPort, sockaddr_storage& aAddress, socklen_t& aLength) {
  aAddress = {};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&aAddress);
  if (inet_pton(AF_INET, aHost.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(aPort);
    aLength = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&aAddress);
  // inet_pton takes no scope suffix, so a text like "fe80::1%eth0" is refused here and goes to the
  // resolver in Connect.
  if (inet_pton(AF_INET6, aHost.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(aPort);
    aLength = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

}  // namespace

bool TSocket::Connect(const std::string& aHost, uint16_t aPort, int aType, int aProtocol, uint32_t aTimeoutMs) {
  Close();
  // Declared at this level because address may point into it until the connect call is done.
  sockaddr_storage numeric{};
  socklen_t numericLength = 0;
  addrinfo* found = nullptr;
  const sockaddr* address = nullptr;
  socklen_t addressLength = 0;
  int family = AF_UNSPEC;
  if (NumericAddress(aHost, aPort, numeric, numericLength)) {
    address = reinterpret_cast<const sockaddr*>(&numeric);
    addressLength = numericLength;
    family = numeric.ss_family;
  } else {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = aType;
    hints.ai_protocol = aProtocol;
    if (getaddrinfo(aHost.c_str(), std::to_string(aPort).c_str(), &hints, &found) != 0 || found == nullptr)
      return false;
    address = found->ai_addr;
    addressLength = found->ai_addrlen;
    family = found->ai_family;
  }
  FFd = ::socket(family, aType | SOCK_CLOEXEC, aProtocol);
  bool connected = false;
  if (FFd >= 0) {
    if (aType == SOCK_DGRAM) {
      connected = ::connect(FFd, address, addressLength) == 0;
    } else {
      // The connect itself must not outlast the time-out: it runs non-blocking, and the socket
      // goes back to blocking once it is through.
      const int flags = fcntl(FFd, F_GETFL);
      fcntl(FFd, F_SETFL, flags | O_NONBLOCK);
      connected = ::connect(FFd, address, addressLength) == 0;
      if (!connected && errno == EINPROGRESS && WaitForSocket(FFd, POLLOUT, aTimeoutMs)) {
        // A refused connection makes the socket writable too, so SO_ERROR has to tell the outcome:
        // 0 when connected, else the reason, such as ECONNREFUSED.
        int error = 0;
        socklen_t length = sizeof error;
        connected = getsockopt(FFd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
      }
      // ReceiveWithin needs the blocking mode back: on a non-blocking socket recv would return at
      // once instead of waiting out its slice, and the loop would spin.
      fcntl(FFd, F_SETFL, flags);
    }
  }
  // The address in use may lie inside this list, so it is freed after the connect attempt.
  if (found != nullptr) freeaddrinfo(found);
  if (!connected) Close();
  return connected;
}

bool TSocket::BindBroadcastUDP(const std::string& aAddress) {
  Close();
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (inet_pton(AF_INET, aAddress.c_str(), &local.sin_addr) != 1) return false;
  FFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  const int on = 1;
  // Without SO_BROADCAST the system refuses datagrams to a broadcast address. The port in local
  // stays 0, which lets the system choose one; LocalPort tells which.
  if (FFd < 0 || setsockopt(FFd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      ::bind(FFd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    Close();
    return false;
  }
  return true;
}

bool TSocket::BindUDP(const std::string& aAddress, uint16_t aPort) {
  Close();
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(aPort);
  if (inet_pton(AF_INET, aAddress.c_str(), &local.sin_addr) != 1) {
    // inet_pton sets no errno for a malformed address, so the reason is supplied by hand.
    errno = EINVAL;
    return false;
  }
  FFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (FFd >= 0 && ::bind(FFd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0) return true;
  // Closing may change errno, so the reason for the failure is kept across it.
  const int error = errno;
  Close();
  errno = error;
  return false;
}

uint16_t TSocket::LocalPort() const {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (FFd < 0 || getsockname(FFd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET)
    return 0;
  return ntohs(local.sin_port);
}

bool TSocket::Send(std::span<const uint8_t> aData, uint32_t aTimeoutMs) {
  size_t sent = 0;
  // The body runs at least once, so empty data still sends one empty datagram on UDP.
  do {
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return; otherwise SIGPIPE
    // would by default end the process.
    const ssize_t n = ::send(FFd, aData.data() + sent, aData.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      sent += static_cast<size_t>(n);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitForSocket(FFd, POLLOUT, aTimeoutMs)) return false;
    } else if (errno != EINTR) {
      return false;
    }
  } while (sent < aData.size());
  return true;
}

bool TSocket::SendTo(std::span<const uint8_t> aData, const std::string& aAddress, uint16_t aPort) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(aPort);
  if (inet_pton(AF_INET, aAddress.c_str(), &peer.sin_addr) != 1) return false;
  // Tried once without waiting: a full send buffer gives false, and a retry is up to the caller.
  return ::sendto(FFd, aData.data(), aData.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                  reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == static_cast<ssize_t>(aData.size());
}

ssize_t TSocket::Receive(std::span<uint8_t> aBuffer, std::string* aPeerAddress, uint16_t* aPeerPort) {
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  ssize_t n;
  do {
    n = ::recvfrom(FFd, aBuffer.data(), aBuffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&peer), &peerLength);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? ReceiveNothing : ReceiveError;
  // The sender is filled in for IPv4 alone; in other cases the caller's variables keep their old
  // values.
  if (peer.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
    if (aPeerAddress != nullptr) *aPeerAddress = IPv4Text(ntohl(v4->sin_addr.s_addr));
    if (aPeerPort != nullptr) *aPeerPort = ntohs(v4->sin_port);
  }
  return n;
}

std::string IPv4Text(uint32_t aAddress) {
  in_addr address{htonl(aAddress)};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

bool IPv4Value(const std::string& aText, uint32_t& aAddress) {
  in_addr address{};
  // A text that is no dotted address leaves aAddress unchanged.
  if (inet_pton(AF_INET, aText.c_str(), &address) != 1) return false;
  aAddress = ntohl(address.s_addr);
  return true;
}

}  // namespace km
