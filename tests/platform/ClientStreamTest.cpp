// The client stream against a loopback listener the test drives: what a refused connect, a
// server's close and a write that the server never takes give, and that only a stop request ends
// that write while queued work leaves it to go on.
#include "platform/ClientStream.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace km {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// A loopback listener; Accept takes the next connection.
class TListener {
 public:
  TListener() {
    FFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(FFd, 4), 0);
    socklen_t length = sizeof address;
    getsockname(FFd, reinterpret_cast<sockaddr*>(&address), &length);
    FPort = ntohs(address.sin_port);
  }
  ~TListener() { Close(); }
  void Close() {
    if (FFd >= 0) close(FFd);
    FFd = -1;
  }
  uint16_t Port() const { return FPort; }
  int Accept() { return accept(FFd, nullptr, nullptr); }

 private:
  int FFd = -1;
  uint16_t FPort = 0;
};

class ClientStream : public ::testing::Test {
 protected:
  void Open(uint16_t aPort) {
    FStream.Open("127.0.0.1", aPort, false, "", 10000,
                 [&](TClientStream::TStage aStage) { FStages.push_back(aStage); });
  }
  TWakeablePoll FPoll;
  std::atomic<bool> FStop{false};
  TClientStream FStream{FPoll, [this] { return FStop.load(); }};
  std::vector<TClientStream::TStage> FStages;
};

TEST_F(ClientStream, ARefusedConnectRaisesTheSocketErrorAfterBothStages) {
  uint16_t port;
  {
    TListener gone;
    port = gone.Port();
  }
  try {
    Open(port);
    FAIL() << "connected to a closed port";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Socket Error # 111\nConnection refused.");
  }
  EXPECT_FALSE(FStream.Connected());
  EXPECT_EQ(FStages, (std::vector{TClientStream::TStage::Resolving, TClientStream::TStage::Connecting}));
}

TEST_F(ClientStream, ReadsWhatArrivesAndTellsTheServersCloseApart) {
  TListener listener;
  Open(listener.Port());
  ASSERT_TRUE(FStream.Connected());
  const int server = listener.Accept();
  std::vector<uint8_t> received;
  EXPECT_FALSE(FStream.ReadAvailable(received));
  ASSERT_EQ(write(server, "abc", 3), 3);
  ASSERT_TRUE(FStream.WaitReadable(10000));
  EXPECT_TRUE(FStream.ReadAvailable(received));
  EXPECT_EQ(received, (std::vector<uint8_t>{'a', 'b', 'c'}));
  close(server);
  ASSERT_TRUE(FStream.WaitReadable(10000));
  EXPECT_THROW(FStream.ReadAvailable(received), EClientStreamClosed);
}

// The server takes nothing, so the write fills the buffers and waits: a wake for queued work does
// not end it and is given back afterwards; a stop request ends it at once.
TEST_F(ClientStream, OnlyAStopEndsAStuckWriteAndAWakeForWorkIsGivenBack) {
  TListener listener;
  Open(listener.Port());
  const int server = listener.Accept();
  std::atomic<bool> written{false};
  std::thread waker([&] {
    std::this_thread::sleep_for(50ms);
    FPoll.Wake();
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(written);
    FStop = true;
    FPoll.Wake();
  });
  const auto start = TClock::now();
  try {
    FStream.Write(std::vector<uint8_t>(64 << 20, 'x'), 60000, true);
    FAIL() << "the whole write went through";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Write cancelled.");
  }
  written = true;
  EXPECT_LT(TClock::now() - start, 30s);
  waker.join();
  EXPECT_EQ(FPoll.Wait(-1, 0, 0), TWakeablePoll::TWaitResult::Woken);
  close(server);
}

}  // namespace
}  // namespace km
