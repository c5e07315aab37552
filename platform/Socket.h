#pragma once
// Plain blocking sockets for the exchanges with instruments over IP: every wait goes through
// poll() with a time-out, so no call blocks longer than its caller allows.
#include <sys/socket.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace km {

// Waits until aFd is ready for aEvents (poll flags) or aTimeoutMs pass; false on time-out.
bool WaitForSocket(int aFd, short aEvents, uint32_t aTimeoutMs);
// Waits until aFd is ready for aEvents or aDeadline passes, as one wait that no stop request cuts
// short: a server's connection thread is ended by shutting its socket down, which makes it ready
// at once. False on the deadline or a failed wait.
bool WaitForSocketUntil(int aFd, short aEvents, std::chrono::steady_clock::time_point aDeadline);

// One socket, closed with the object.
class TSocket {
 public:
  TSocket() = default;
  ~TSocket() { Close(); }
  TSocket(TSocket&& aOther) noexcept : FFd(aOther.FFd), FReceiveSliceMs(aOther.FReceiveSliceMs) {
    aOther.FFd = -1;
    aOther.FReceiveSliceMs = 0;
  }
  TSocket& operator=(TSocket&& aOther) noexcept;
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;

  bool IsOpen() const { return FFd >= 0; }
  int Handle() const { return FFd; }
  void Close();

  // Connects to the first address the resolver gives for aHost and aPort. A UDP socket then only
  // sees its peer; a TCP connect that has not completed within aTimeoutMs fails. The socket is
  // closed on any failure.
  bool ConnectUDP(const std::string& aHost, uint16_t aPort);
  bool ConnectTCP(const std::string& aHost, uint16_t aPort, uint32_t aTimeoutMs);
  // An IPv4 UDP socket on aAddress (dotted form), any port, allowed to broadcast.
  bool BindBroadcastUDP(const std::string& aAddress);
  // An IPv4 UDP socket on aAddress (dotted form) and aPort (0: a free one), not shared with any
  // other socket; errno tells why it failed.
  bool BindUDP(const std::string& aAddress, uint16_t aPort);
  // The local port of a bound socket; 0 when it has none.
  uint16_t LocalPort() const;

  // Sends every byte of aData (one datagram on UDP), waiting up to aTimeoutMs whenever the socket
  // takes nothing; false on an error or that time-out.
  bool Send(std::span<const uint8_t> aData, uint32_t aTimeoutMs);
  // One datagram to aAddress (IPv4, dotted form) and aPort.
  bool SendTo(std::span<const uint8_t> aData, const std::string& aAddress, uint16_t aPort);
  // Reads what is waiting without waiting for more: the byte count; 0 when a stream's peer
  // closed it (or an empty datagram came); ReceiveNothing when nothing is waiting after all;
  // ReceiveError on an error. aPeerAddress and aPeerPort, when given, get the sender.
  static constexpr ssize_t ReceiveNothing = -2;
  static constexpr ssize_t ReceiveError = -1;
  ssize_t Receive(std::span<uint8_t> aBuffer, std::string* aPeerAddress = nullptr, uint16_t* aPeerPort = nullptr);
  // Waits up to aTimeoutMs for data and reads it, in one call where it comes soon: the byte count,
  // ReceiveNothing after the time-out or a stop request, ReceiveError on an error (a UDP peer
  // whose port is closed). The socket's own receive time-out is used in slices, so a stop ends
  // the wait within one slice.
  ssize_t ReceiveWithin(std::span<uint8_t> aBuffer, uint32_t aTimeoutMs);

 private:
  bool Connect(const std::string& aHost, uint16_t aPort, int aType, int aProtocol, uint32_t aTimeoutMs);

  int FFd = -1;
  // The receive time-out the socket holds now (0: none set).
  int64_t FReceiveSliceMs = 0;
};

// The dotted form of a 32-bit IPv4 address in host order, and back (false for other texts).
std::string IPv4Text(uint32_t aAddress);
bool IPv4Value(const std::string& aText, uint32_t& aAddress);

}  // namespace km
