/*
 * Serves one emulated instrument over UDP or TCP with a small binary protocol. Both loops hand a
 * complete request to AnswerBinaryRequest, which turns the 8-byte header (address, length, code)
 * into a call on the instrument and builds the reply. UDP takes one datagram as one request, while
 * TCP collects bytes per connection and uses BinaryRequestDataLength to find where a request ends.
 * Each loop runs on a single thread, prints its endpoint once bound, and ends when the stop
 * descriptor reports an event.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "base/StringUtils.h"
#include "tools/emulator/FrontEnds.h"

namespace km::emulator {

namespace {

using TBytes = TEmulatedInstrument::TBytes;

constexpr uint8_t kIdentification = 0x8F;

// An unknown code becomes '?', which HasMemory refuses, so the request is answered with a refusal
// instead of touching memory.
char MemoryOfCode(uint8_t aCode) {
  switch (aCode) {
    case 0: return 'R';
    case 1: return 'F';
    case 2: return 'I';
    default: return '?';
  }
}

bool ParseEndpoint(const std::string& aHost, uint16_t aPort, sockaddr_in& aAddress) {
  aAddress = {};
  aAddress.sin_family = AF_INET;
  aAddress.sin_port = htons(aPort);
  // inet_pton takes dotted IPv4 text only, so a host name such as "localhost" fails here.
  return inet_pton(AF_INET, aHost.c_str(), &aAddress.sin_addr) == 1;
}

int BoundSocket(int aType, const sockaddr_in& aAddress) {
  int fd = socket(AF_INET, aType | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&aAddress), sizeof aAddress) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Asks the kernel for the port really in use; when port 0 was requested, this is the only way to
// learn which one was assigned.
uint16_t BoundPort(int aFd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(aFd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

void PrintEndpoint(const std::string& aHost, uint16_t aPort) {
  std::printf("%s:%u\n", aHost.c_str(), aPort);
  // Stdout is fully buffered when it is a pipe, so without the flush a parent process waiting for
  // the endpoint would not see it.
  std::fflush(stdout);
}

bool SendAll(int aFd, const TBytes& aData) {
  size_t sent = 0;
  while (sent < aData.size()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error return; otherwise SIGPIPE would end
    // the process. A partial send advances the offset and the loop goes on with the rest.
    ssize_t n = send(aFd, aData.data() + sent, aData.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Needs at least 7 readable header bytes. A write with length 4 gives 4, so the whole request is
// 12 bytes; a read with length 16 gives 0, because there the length is the amount wanted back.
uint32_t BinaryRequestDataLength(const uint8_t* aHeader) {
  const uint8_t code = aHeader[6];
  // A read carries no data; writes and commands carry "length" bytes.
  if ((code & 0x80) != 0 && code != kIdentification) return 0;
  return LittleEndianValue(aHeader + 4, 2);
}

std::optional<TBytes> AnswerBinaryRequest(TEmulatedInstrument& aInstrument, const TBytes& aRequest) {
  if (aRequest.size() < 8) {
    aInstrument.Log("garbage");
    return std::nullopt;
  }
  // Fixes the active faults for this request, so it must come before the Fault checks below and
  // those the front ends make after the reply is built.
  aInstrument.BeginRequest();
  const uint32_t address = LittleEndianValue(aRequest.data(), 4);
  const uint32_t length = LittleEndianValue(aRequest.data() + 4, 2);
  const uint8_t code = aRequest[6];
  TBytes reply;
  bool accepted = false;
  if (code == kIdentification) {
    aInstrument.Log("id");
    std::string id = aInstrument.WireIdentification();
    // The length field leaves out the trailing zero byte: an identification of 20 characters gives
    // 8 + 20 + 1 = 29 bytes.
    reply = {0, 0, 0, 0, static_cast<uint8_t>(id.size() & 0xFF), static_cast<uint8_t>(id.size() >> 8), kIdentification,
             0};
    reply.insert(reply.end(), id.begin(), id.end());
    reply.push_back(0);
    accepted = true;
  } else if ((code & 0x80) != 0) {
    const char memory = MemoryOfCode(code & 0x7F);
    aInstrument.Log(Format("read %c 0x%04X %u", memory, address, length));
    // The first 4 bytes are the status and the data follows. A refused read keeps its full size
    // with zero data, so reading 4 bytes always builds 8 here.
    reply.assign(4 + length, 0);
    if (auto bytes = aInstrument.Read(memory, address, length)) {
      std::copy(bytes->begin(), bytes->end(), reply.begin() + 4);
      accepted = true;
    }
  } else {
    const char memory = MemoryOfCode(code);
    TBytes data(aRequest.begin() + 8, aRequest.end());
    aInstrument.Log(Format("write %c 0x%04X %u %s", memory, address, length, HexBytes(data).c_str()));
    reply.assign(4, 0);
    // The checks run left to right, so a wrong data size or "refuse-write" leaves memory
    // unchanged.
    accepted = data.size() == length && !aInstrument.Fault("refuse-write") && aInstrument.Write(memory, address, data);
  }
  // Checked after the request was carried out: a silenced write has still changed memory. The same
  // holds for "refuse", which only alters the status byte.
  if (aInstrument.Fault("silence")) return std::nullopt;
  if (!accepted || aInstrument.Fault("refuse")) reply[0] = 1;
  // Every branch above built at least 4 bytes, so the status byte and the last byte exist.
  if (aInstrument.Fault("short")) reply.pop_back();
  return reply;
}

int RunUDPFrontEnd(TEmulatedInstrument& aInstrument, const std::string& aHost, uint16_t aPort, int aStopFd) {
  sockaddr_in address{};
  if (!ParseEndpoint(aHost, aPort, address)) {
    std::fprintf(stderr, "not an IPv4 address: %s\n", aHost.c_str());
    return 2;
  }
  int unicast = BoundSocket(SOCK_DGRAM, address);
  if (unicast < 0) {
    std::perror("bind");
    return 1;
  }
  const uint16_t port = BoundPort(unicast);
  // Searches are broadcast; on loopback they arrive at 127.255.255.255, which a socket bound to
  // one host address does not see.
  int broadcast = -1;
  // The broadcast socket uses the port read back from the first one, so both listen on the same
  // number even when port 0 was asked for. If it cannot be bound, the front end goes on with the
  // host address alone.
  if ((ntohl(address.sin_addr.s_addr) >> 24) == 127) {
    sockaddr_in any{};
    ParseEndpoint("127.255.255.255", port, any);
    broadcast = BoundSocket(SOCK_DGRAM, any);
  }
  PrintEndpoint(aHost, port);

  for (;;) {
    pollfd fds[3] = {{aStopFd, POLLIN, 0}, {unicast, POLLIN, 0}, {broadcast, POLLIN, 0}};
    if (poll(fds, broadcast >= 0 ? 3 : 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (fds[0].revents != 0) return 0;
    for (int i = 1; i < 3; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & POLLIN) == 0) continue;
      // Large enough for the biggest IPv4 UDP payload, so a datagram is not cut off and mistaken
      // for a shorter request.
      TBytes datagram(65536);
      sockaddr_in peer{};
      socklen_t peerLength = sizeof peer;
      ssize_t n =
          recvfrom(fds[i].fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&peer), &peerLength);
      if (n <= 0) continue;
      datagram.resize(static_cast<size_t>(n));
      auto reply = AnswerBinaryRequest(aInstrument, datagram);
      if (!reply) continue;
      if (aInstrument.Fault("slow") && !PauseUnlessStopped(aStopFd, aInstrument.SlowMs())) return 0;
      // Replies always leave from the host address, never from the broadcast one.
      sendto(unicast, reply->data(), reply->size(), 0, reinterpret_cast<sockaddr*>(&peer), peerLength);
    }
  }
}

int RunTCPFrontEnd(TEmulatedInstrument& aInstrument, const std::string& aHost, uint16_t aPort, int aStopFd) {
  sockaddr_in address{};
  if (!ParseEndpoint(aHost, aPort, address)) {
    std::fprintf(stderr, "not an IPv4 address: %s\n", aHost.c_str());
    return 2;
  }
  int listener = BoundSocket(SOCK_STREAM, address);
  if (listener < 0 || listen(listener, 8) != 0) {
    std::perror("listen");
    return 1;
  }
  PrintEndpoint(aHost, BoundPort(listener));

  struct TConnection {
    int Fd;
    TBytes Pending;
  };
  std::vector<TConnection> connections;
  for (;;) {
    // Rebuilt on each pass so that entry i belongs to connections[i - 2]. A connection accepted
    // below has no entry yet and is first read after the next poll.
    std::vector<pollfd> fds = {{aStopFd, POLLIN, 0}, {listener, POLLIN, 0}};
    for (const TConnection& connection : connections) fds.push_back({connection.Fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (fds[0].revents != 0) return 0;
    if ((fds[1].revents & POLLIN) != 0) {
      int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        aInstrument.Log("connect");
        connections.push_back({fd, {}});
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      TConnection& connection = connections[i - 2];
      uint8_t buffer[4096];
      ssize_t n = recv(connection.Fd, buffer, sizeof buffer, 0);
      // End of stream and errors both close the socket, but the entry is only marked with -1:
      // erasing it inside the loop would shift the indexes that match the poll entries.
      if (n <= 0) {
        close(connection.Fd);
        connection.Fd = -1;
        continue;
      }
      connection.Pending.insert(connection.Pending.end(), buffer, buffer + n);
      // One receive may hold several requests or part of one. Complete requests are answered in
      // order, and the remainder stays in Pending for the next receive.
      while (connection.Fd >= 0 && connection.Pending.size() >= 8) {
        const size_t total = 8 + BinaryRequestDataLength(connection.Pending.data());
        if (connection.Pending.size() < total) break;
        TBytes request(connection.Pending.begin(), connection.Pending.begin() + static_cast<long>(total));
        connection.Pending.erase(connection.Pending.begin(), connection.Pending.begin() + static_cast<long>(total));
        auto reply = AnswerBinaryRequest(aInstrument, request);
        // The request has already been carried out, so a dropped write stays in memory although
        // its client gets no reply.
        if (aInstrument.Fault("drop")) {
          aInstrument.Log("drop");
          close(connection.Fd);
          connection.Fd = -1;
          break;
        }
        if (!reply) continue;
        if (aInstrument.Fault("slow") && !PauseUnlessStopped(aStopFd, aInstrument.SlowMs())) return 0;
        SendAll(connection.Fd, *reply);
      }
    }
    std::erase_if(connections, [](const TConnection& aConnection) { return aConnection.Fd < 0; });
  }
}

}  // namespace km::emulator
