/*
 * Runs the WiFi exchange functions against an emulator process and compares the bytes moved, the
 * pauses recorded in place of sleeping and the emulator's own log. That log comes from another
 * process and may lag behind, so the tests wait for a number of lines before comparing.
 * Connections are pooled by host and port and outlive a single operation, so the tests count them
 * against a value taken beforehand.
 */
#include <gtest/gtest.h>

#include "CommTestSupport.h"
#include "comm/ExchangeWiFiUnit.h"

namespace km {
namespace {

using test::HexOf;
using test::Pattern;
using test::TEmulatorProcess;
using test::TPauseRecorder;
using test::TPrivateLockFolder;
using test::TTimeoutsScope;

using TBytes = std::vector<uint8_t>;
using TPauses = std::vector<uint32_t>;

// The emulated instrument behind a TCP port on loopback. Pauses are recorded, not slept: the
// reads wait for the bytes themselves, up to a read time-out long enough for a loaded machine.
class WiFiExchange : public ::testing::Test {
 protected:
  TPrivateLockFolder FLocks;
  TTimeoutsScope FTimeouts{{.WiFiConnectMs = 10000, .WiFiReadMs = 10000}};
  TPauseRecorder FPauses;
};

TEST_F(WiFiExchange, BlocksOf128WithTheirPauses) {
  struct TCase {
    uint16_t Count;
    std::vector<std::string> Log;
    TPauses Pauses;
  };
  // Each block brings a pause of 100 plus its length: 228 for 128 bytes, 144 for 44, 120 for 20.
  // The others are 500, and a transfer without a remainder, like the one of 128, ends in two of
  // them.
  const TCase cases[] = {
      {300,
       {"connect", "read R 0x0010 128", "read R 0x0090 128", "read R 0x0110 44"},
       {500, 228, 500, 228, 500, 144, 500}},
      {128, {"connect", "read R 0x0010 128"}, {500, 228, 500, 500}},
      {20, {"connect", "read R 0x0010 20"}, {500, 120, 500}},
  };
  const TBytes memory = Pattern(400, 2);
  for (const TCase& c : cases) {
    // A new emulator for each case makes its log begin with a connect of its own; the recorder is
    // cleared so that pauses of earlier cases do not count.
    TEmulatorProcess emulator({"--link", "tcp", "--port", "0", "--set", "R:0010=" + HexOf(memory)});
    FPauses.Clear();
    TBytes buffer(c.Count);
    ASSERT_TRUE(ReadWiFi(emulator.Host(), emulator.Port(), 'R', 0x10, buffer.data(), c.Count));
    EXPECT_EQ(buffer, TBytes(memory.begin(), memory.begin() + c.Count));
    EXPECT_EQ(FPauses.Pauses(), c.Pauses) << c.Count;
    EXPECT_EQ(emulator.WaitForLogLines(c.Log.size()), c.Log) << c.Count;
  }
}

TEST_F(WiFiExchange, ADroppedConnectionIsRemadeOnceAndTheBlockWrittenAgain) {
  TEmulatorProcess emulator({"--link", "tcp", "--fault", "drop:1"});
  const TBytes data = Pattern(300, 8);
  ASSERT_TRUE(WriteWiFi(emulator.Host(), emulator.Port(), 'I', 0, data.data(), 300));
  // Two entries more than the seven of an undisturbed 300-byte transfer: the 500 and 228 of the
  // repeated first block. The later blocks go out once.
  EXPECT_EQ(FPauses.Pauses(), (TPauses{500, 228, 500, 228, 500, 228, 500, 144, 500}));
  const std::string first = "write I 0x0000 128 " + HexOf(TBytes(data.begin(), data.begin() + 128));
  EXPECT_EQ(emulator.WaitForLogLines(7),
            (std::vector<std::string>{"connect", first, "drop", "connect", first,
                                      "write I 0x0080 128 " + HexOf(TBytes(data.begin() + 128, data.begin() + 256)),
                                      "write I 0x0100 44 " + HexOf(TBytes(data.begin() + 256, data.end()))}));
  TBytes back(300);
  ASSERT_TRUE(ReadWiFi(emulator.Host(), emulator.Port(), 'I', 0, back.data(), 300));
  EXPECT_EQ(back, data);
}

TEST_F(WiFiExchange, ARefusedBlockIsRepeatedOnceOnANewConnectionThenFails) {
  // Two refusals use up the first try and its one repeat; the read made further down is then
  // answered.
  TEmulatorProcess emulator({"--link", "tcp", "--fault", "refuse:2"});
  TBytes buffer(16);
  EXPECT_FALSE(ReadWiFi(emulator.Host(), emulator.Port(), 'F', 0, buffer.data(), 16));
  EXPECT_EQ(FPauses.Pauses(), (TPauses{500, 116, 500, 116}));  // no settling pause after a failure
  EXPECT_EQ(emulator.WaitForLogLines(4),
            (std::vector<std::string>{"connect", "read F 0x0000 16", "connect", "read F 0x0000 16"}));
  // The pool keeps the client: the next operation works on the connection made last.
  ASSERT_TRUE(ReadWiFi(emulator.Host(), emulator.Port(), 'F', 0, buffer.data(), 16));
  EXPECT_EQ(emulator.WaitForLogLines(5).size(), 5u);
}

TEST_F(WiFiExchange, TwoUsersOfOneHostAndPortShareOneConnection) {
  TEmulatorProcess emulator({"--link", "tcp", "--set", "R:0=0A0B0C0D"});
  const size_t before = WiFiConnectionCount();
  TBytes first(4), second(2);
  ASSERT_TRUE(ReadWiFi(emulator.Host(), emulator.Port(), 'R', 0, first.data(), 4));
  ASSERT_TRUE(ReadWiFi(emulator.Host(), emulator.Port(), 'R', 2, second.data(), 2));
  // Address 2 lies inside the four bytes set above, hence the last two of them.
  EXPECT_EQ(second, (TBytes{0x0C, 0x0D}));
  EXPECT_EQ(WiFiConnectionCount(), before + 1);
  EXPECT_EQ(emulator.WaitForLogLines(3), (std::vector<std::string>{"connect", "read R 0x0000 4", "read R 0x0002 2"}));
}

TEST_F(WiFiExchange, UnsupportedAreasFailWithoutConnecting) {
  const std::string id = "ДОЛМ-3 М 7 r3.15 12345678";
  TEmulatorProcess emulator({"--link", "tcp", "--id", id});
  const size_t before = WiFiConnectionCount();
  TBytes buffer(4);
  EXPECT_FALSE(ReadWiFi(emulator.Host(), emulator.Port(), 'D', 0, buffer.data(), 4));
  EXPECT_FALSE(WriteWiFi(emulator.Host(), emulator.Port(), 'P', 0, buffer.data(), 4));
  EXPECT_FALSE(ReadWiFi(emulator.Host(), emulator.Port(), 'R', 0, buffer.data(), 0));
  // The three calls above fail before the pool or the link is touched, which the final log
  // confirms: its only connect belongs to the identification.
  EXPECT_EQ(WiFiConnectionCount(), before);
  EXPECT_TRUE(FPauses.Pauses().empty());
  // The identification collects until the read time-out, so keep that one short.
  SetExchangeTimeouts({.WiFiConnectMs = 10000, .WiFiReadMs = 300});
  std::string text;
  ASSERT_TRUE(IDReadWiFi(emulator.Host(), emulator.Port(), text));
  EXPECT_EQ(text, id);
  EXPECT_EQ(FPauses.Pauses(), (TPauses{500, 100}));
  EXPECT_EQ(emulator.WaitForLogLines(2), (std::vector<std::string>{"connect", "id"}));
}

TEST_F(WiFiExchange, NoInstrumentListeningFailsWithoutPausing) {
  uint16_t port;
  std::string host;
  {
    // The emulator ends with this block, leaving a port that was real a moment ago and has no
    // listener now.
    TEmulatorProcess emulator({"--link", "tcp"});
    host = emulator.Host();
    port = emulator.Port();
  }
  TBytes buffer(4);
  EXPECT_FALSE(ReadWiFi(host, port, 'R', 0, buffer.data(), 4));
  // The first 500 comes only after a connection is made, so a failed connect records nothing.
  EXPECT_TRUE(FPauses.Pauses().empty());
  // Not resolvable at all: the same.
  EXPECT_FALSE(ReadWiFi("", port, 'R', 0, buffer.data(), 4));
}

}  // namespace
}  // namespace km
