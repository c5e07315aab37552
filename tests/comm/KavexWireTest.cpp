// The bytes the UDP and Wi-Fi links put on the wire, caught by raw loopback sockets that answer
// as an instrument would: one frame per request, exactly as the framing builds it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>

#include "CommTestSupport.h"
#include "comm/ExchangeUDPUnit.h"
#include "comm/ExchangeWiFiUnit.h"
#include "comm/KavexFramingUnit.h"

namespace km {
namespace {

using test::TPauseRecorder;
using test::TPrivateLockFolder;
using test::TTimeoutsScope;

using TBytes = std::vector<uint8_t>;

// The reply an instrument gives to aRequest: status 0, and the data a read or an identification
// asks for ("ID" for the identification).
TBytes ReplyTo(const TBytes& aRequest) {
  TBytes reply(4, 0);
  if (aRequest.size() < 8) return reply;
  const uint16_t count = static_cast<uint16_t>(aRequest[4] | aRequest[5] << 8);
  if (aRequest[6] == 0x8F) {
    reply = {0, 0, 0, 0, 2, 0, 0x8F, 0, 'I', 'D'};
  } else if (aRequest[6] & 0x80) {
    for (uint16_t i = 0; i < count; ++i) reply.push_back(static_cast<uint8_t>(i));
  }
  return reply;
}

// A loopback socket (UDP, or TCP accepting one connection) on its own thread that records every
// frame and answers it. TCP frames are cut by their head: 8 bytes plus data for writes and
// commands (commands here carry none).
class TRawIPPeer {
 public:
  explicit TRawIPPeer(int aType) : FType(aType) {
    FListen = socket(AF_INET, aType | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (FListen < 0 || bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        (aType == SOCK_STREAM && listen(FListen, 1) != 0))
      throw std::runtime_error("no loopback socket");
    FPort = ntohs(address.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~TRawIPPeer() {
    FStop = true;
    FThread.join();
    close(FListen);
  }
  uint16_t Port() const { return FPort; }
  std::vector<TBytes> Frames() {
    std::lock_guard<std::mutex> guard(FLock);
    return FFrames;
  }

 private:
  bool Readable(int aFd) {
    pollfd fd{aFd, POLLIN, 0};
    return poll(&fd, 1, 50) == 1;
  }
  void Record(const TBytes& aFrame) {
    std::lock_guard<std::mutex> guard(FLock);
    FFrames.push_back(aFrame);
  }
  void Serve() {
    if (FType == SOCK_DGRAM) {
      while (!FStop) {
        if (!Readable(FListen)) continue;
        TBytes frame(2048);
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const ssize_t n = recvfrom(FListen, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&peer), &length);
        if (n < 0) continue;
        frame.resize(static_cast<size_t>(n));
        Record(frame);
        const TBytes reply = ReplyTo(frame);
        sendto(FListen, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), length);
      }
      return;
    }
    int connection = -1;
    TBytes pending;
    while (!FStop) {
      if (connection < 0) {
        if (Readable(FListen)) connection = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        continue;
      }
      if (!Readable(connection)) continue;
      uint8_t chunk[2048];
      const ssize_t n = read(connection, chunk, sizeof chunk);
      if (n <= 0) break;
      pending.insert(pending.end(), chunk, chunk + n);
      while (pending.size() >= 8) {
        const size_t count = pending[4] | pending[5] << 8;
        const size_t size = (pending[6] & 0x80) || pending[6] == 0x8F ? 8 : 8 + count;
        if (pending.size() < size) break;
        const TBytes frame(pending.begin(), pending.begin() + static_cast<long>(size));
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(size));
        Record(frame);
        const TBytes reply = ReplyTo(frame);
        if (write(connection, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) break;
      }
    }
    if (connection >= 0) close(connection);
  }

  int FType;
  int FListen = -1;
  uint16_t FPort = 0;
  std::atomic<bool> FStop{false};
  std::mutex FLock;
  std::vector<TBytes> FFrames;
  std::thread FThread;
};

const TBytes kWriteData = {0xAA, 0xBB, 0xCC};
const std::vector<TBytes> kExpectedFrames = {
    {0x00, 0x20, 0x00, 0x00, 0x10, 0x00, 0x81, 0x00},                    // read 16 of F at 0x2000
    {0x10, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02, 0x00, 0xAA, 0xBB, 0xCC},  // write 3 to I at 0x10
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x8F, 0x00},                    // identification
};

TEST(KavexWire, UDPDatagramsAreTheFramesByteForByte) {
  TPrivateLockFolder locks;
  TTimeoutsScope timeouts({.UDPReceiveMs = 10000});
  TRawIPPeer peer(SOCK_DGRAM);
  TBytes buffer(16);
  ASSERT_TRUE(ReadUDP("127.0.0.1", peer.Port(), 'F', 0x2000, buffer.data(), 16));
  EXPECT_EQ(buffer[15], 15);
  ASSERT_TRUE(WriteUDP("127.0.0.1", peer.Port(), 'I', 0x10, kWriteData.data(), 3));
  std::string id;
  ASSERT_TRUE(IDReadUDP("127.0.0.1", peer.Port(), id));
  EXPECT_EQ(id, "ID");
  EXPECT_EQ(peer.Frames(), kExpectedFrames);
}

TEST(KavexWire, WiFiStreamCarriesTheSameFramesByteForByte) {
  TPrivateLockFolder locks;
  TTimeoutsScope timeouts({.WiFiConnectMs = 10000, .WiFiReadMs = 300});
  TPauseRecorder pauses;
  TRawIPPeer peer(SOCK_STREAM);
  TBytes buffer(16);
  ASSERT_TRUE(ReadWiFi("127.0.0.1", peer.Port(), 'F', 0x2000, buffer.data(), 16));
  EXPECT_EQ(buffer[15], 15);
  ASSERT_TRUE(WriteWiFi("127.0.0.1", peer.Port(), 'I', 0x10, kWriteData.data(), 3));
  std::string id;
  ASSERT_TRUE(IDReadWiFi("127.0.0.1", peer.Port(), id));
  EXPECT_EQ(id, "ID");
  EXPECT_EQ(peer.Frames(), kExpectedFrames);  // one connection carried all three
}

// The identification is the transport's own command 0x8F without data: the same frame on the
// wire, and the command's reply read as text is the identification.
TEST(KavexWire, TheIdentificationIsTheTransportsCommand) {
  using TCommand = bool (*)(const std::string&, uint16_t, uint8_t, uint16_t&, std::span<uint8_t>);
  using TIDRead = bool (*)(const std::string&, uint16_t, std::string&);
  const struct {
    const char* Link;
    int Type;
    TCommand Command;
    TIDRead IDRead;
  } cases[] = {{"UDP", SOCK_DGRAM, CommandUDP, IDReadUDP}, {"Wi-Fi", SOCK_STREAM, CommandWiFi, IDReadWiFi}};
  TPrivateLockFolder locks;
  TTimeoutsScope timeouts({.UDPReceiveMs = 10000, .WiFiConnectMs = 10000, .WiFiReadMs = 300});
  TPauseRecorder pauses;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Link);
    TRawIPPeer peer(c.Type);
    std::array<uint8_t, KavexCommandBufferSize> data{};
    uint16_t length = 0;
    ASSERT_TRUE(c.Command("127.0.0.1", peer.Port(), KavexIdentificationCommand, length, data));
    EXPECT_EQ(length, 2);
    std::string id;
    ASSERT_TRUE(c.IDRead("127.0.0.1", peer.Port(), id));
    EXPECT_EQ(id, KavexIdentificationText(data, length));
    EXPECT_EQ(id, "ID");
    EXPECT_EQ(peer.Frames(), (std::vector<TBytes>{kExpectedFrames[2], kExpectedFrames[2]}));
  }
}

}  // namespace
}  // namespace km
