/*
 * Checks the datagram exchange with an instrument: reads, writes, identification and the broadcast
 * search. The first tests need no instrument and cover the text in a search reply and the
 * broadcast address arithmetic. The rest start an emulated instrument on loopback, call the
 * exchange functions and compare the data, the request log or both. Time-outs are set per test:
 * long where a repeated request would spoil the expected log, short where running into the
 * time-out is the point.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "CommTestSupport.h"
#include "comm/ExchangeUDPUnit.h"

namespace km {
namespace {

using test::HexOf;
using test::Pattern;
using test::TEmulatorProcess;
using test::TPrivateLockFolder;
using test::TTimeoutsScope;

using TBytes = std::vector<uint8_t>;

TEST(UDPSearch, IdentificationIsUpToThreeZeroTerminatedStrings) {
  // Eight header bytes stand before the strings. A datagram shorter than that, such as the
  // six-byte case below, gives an empty text.
  const TBytes head = {0, 0, 0, 0, 0, 0, 0x8F, 0};
  auto datagram = [&](const std::string& aPayload) {
    TBytes bytes = head;
    bytes.insert(bytes.end(), aPayload.begin(), aPayload.end());
    return bytes;
  };
  struct TCase {
    TBytes Datagram;
    std::string Expected;
  };
  // The payloads with zeros are built with an explicit length, because a plain literal would end
  // at its first zero byte. Terminated strings are joined with a space and a fourth is ignored.
  // Text without its closing zero is left out, so first followed by tail gives only first. The
  // bytes C4 CE CB CC are Windows-1251 letters and come back as UTF-8.
  const TCase cases[] = {
      {datagram(std::string("DOLM-3\0r3.15\0", 13)), "DOLM-3 r3.15"},
      {datagram("no terminator"), ""},
      {datagram(std::string("a\0b\0c\0d\0", 8)), "a b c"},
      {datagram(std::string("\xC4\xCE\xCB\xCC\0", 5)), "ДОЛМ"},
      {datagram(std::string("first\0tail", 10)), "first"},
      {TBytes{0, 0, 0, 0, 0, 0}, ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(UDPSearchIdentification(c.Datagram), c.Expected);
}

TEST(UDPSearch, BroadcastAddressesFollowTheMask) {
  struct TCase {
    std::string Address, Mask, Expected;
  };
  const TCase cases[] = {
      {"192.168.1.10", "255.255.255.0", "192.168.1.255"},
      {"127.0.0.1", "255.0.0.0", "127.255.255.255"},
      {"10.1.2.3", "255.255.255.255", "10.1.2.3"},
      {"172.16.5.4", "255.255.240.0", "172.16.15.255"},
      {"not an address", "255.0.0.0", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(IPv4BroadcastAddress(c.Address, c.Mask), c.Expected);
  // The computer's own list holds loopback with its mask (nothing is sent here).
  const auto local = LocalIPv4Addresses();
  // Searched for loopback only, since the other entries depend on the computer.
  EXPECT_TRUE(std::any_of(local.begin(), local.end(), [](const TLocalIPv4Address& a) {
    return a.Address == "127.0.0.1" && a.Mask == "255.0.0.0";
  }));
}

// Exchanges with the emulated instrument on loopback.
class UDPExchange : public ::testing::Test {
 protected:
  TPrivateLockFolder FLocks;
};

// Keeps the read lines of a log in their order, which also drops a closing identification.
std::vector<std::string> ReadsOf(const std::vector<std::string>& aLog) {
  std::vector<std::string> reads;
  for (const std::string& line : aLog)
    if (line.rfind("read", 0) == 0) reads.push_back(line);
  return reads;
}

// One request carries at most 1024 bytes, 0x400, so the address steps from 0x2000 to 0x2400 and
// 0x2800, and 2500 - 2 * 1024 leaves 452.
TEST_F(UDPExchange, Reads2500BytesIn1024And1024And452) {
  // Ten seconds leave room for a loaded machine: a time-out would repeat a request and add a line
  // to the log.
  TTimeoutsScope timeouts({.UDPReceiveMs = 10000});
  const TBytes memory = Pattern(2500, 11);
  TEmulatorProcess emulator({"--link", "udp", "--port", "0", "--set", "F:2000=" + HexOf(memory)});
  TBytes buffer(2500);
  ASSERT_TRUE(ReadUDP(emulator.Host(), emulator.Port(), 'F', 0x2000, buffer.data(), 2500));
  EXPECT_EQ(buffer, memory);
  EXPECT_EQ(emulator.WaitForLogLines(3),
            (std::vector<std::string>{"read F 0x2000 1024", "read F 0x2400 1024", "read F 0x2800 452"}));
}

TEST_F(UDPExchange, WritesOfSeveralBlocksReadBack) {
  TTimeoutsScope timeouts({.UDPReceiveMs = 10000});
  TEmulatorProcess emulator({"--link", "udp"});
  const TBytes data = Pattern(1100, 4);
  ASSERT_TRUE(WriteUDP(emulator.Host(), emulator.Port(), 'I', 0x100, data.data(), 1100));
  TBytes back(1100);
  ASSERT_TRUE(ReadUDP(emulator.Host(), emulator.Port(), 'I', 0x100, back.data(), 1100));
  EXPECT_EQ(back, data);
  // Two writes, then two reads. The second write starts at 0x100 + 0x400 = 0x0500 and carries the
  // remaining 1100 - 1024 = 76 bytes.
  const auto log = emulator.WaitForLogLines(4);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1], "write I 0x0500 76 " + HexOf(TBytes(data.begin() + 1024, data.end())));
}

TEST_F(UDPExchange, IdentificationAndUnsupportedAreas) {
  TTimeoutsScope timeouts({.UDPReceiveMs = 10000});
  const std::string id = "ДОЛМ-3 М 4-1 r2.7 20000031";
  TEmulatorProcess emulator({"--link", "udp", "--id", id});
  uint8_t buffer[8];
  EXPECT_FALSE(ReadUDP(emulator.Host(), emulator.Port(), 'P', 0, buffer, 8));  // not sent at all
  EXPECT_FALSE(WriteUDP(emulator.Host(), emulator.Port(), 'D', 0, buffer, 8));
  // A count of zero is refused like the two letters above; the log at the end, with nothing but
  // the identification, shows that none of the three calls sent a datagram.
  EXPECT_FALSE(ReadUDP(emulator.Host(), emulator.Port(), 'R', 0, buffer, 0));
  std::string text = "stale";
  ASSERT_TRUE(IDReadUDP(emulator.Host(), emulator.Port(), text));
  EXPECT_EQ(text, id);
  EXPECT_EQ(emulator.WaitForLogLines(1), std::vector<std::string>{"id"});
}

struct TUDPFaultCase {
  std::string Fault;
  bool Succeeds;
  // Read requests that the instrument is to see, repeats included.
  size_t Reads;
};
void PrintTo(const TUDPFaultCase& aCase, std::ostream* aStream) { *aStream << aCase.Fault; }

class UDPFaults : public UDPExchange, public ::testing::WithParamInterface<TUDPFaultCase> {};

// A short reply costs another attempt, a refusal ends at once, silence uses up all three.
TEST_P(UDPFaults, GiveTheirOutcomeAfterTheirAttempts) {
  const TUDPFaultCase& c = GetParam();
  // Silence is waited out three times, about 2.1 s in all, so the time-out is kept short.
  TTimeoutsScope timeouts({.UDPReceiveMs = 700});
  // The number after the colon says how many requests get the fault. With short:1 the second
  // attempt succeeds, after two reads; short:3 spoils all three attempts.
  TEmulatorProcess emulator({"--link", "udp", "--set", "R:0=0102030405060708", "--fault", c.Fault});
  TBytes buffer(8);
  EXPECT_EQ(ReadUDP(emulator.Host(), emulator.Port(), 'R', 0, buffer.data(), 8), c.Succeeds);
  if (c.Succeeds) {
    EXPECT_EQ(buffer, (TBytes{1, 2, 3, 4, 5, 6, 7, 8}));
  }
  // Every datagram sent has been logged once the closing identification is.
  std::string id;
  // The short time-out was meant for the faulty read only; the closing identification gets a long
  // one.
  SetExchangeTimeouts({.UDPReceiveMs = 10000});
  IDReadUDP(emulator.Host(), emulator.Port(), id);
  const auto log = emulator.WaitForLogLines(c.Reads + 1);
  EXPECT_EQ(ReadsOf(log), std::vector<std::string>(c.Reads, "read R 0x0000 8"));
}

INSTANTIATE_TEST_SUITE_P(Datagrams, UDPFaults,
                         ::testing::Values(TUDPFaultCase{"short:1", true, 2}, TUDPFaultCase{"short:3", false, 3},
                                           TUDPFaultCase{"refuse:1", false, 1}, TUDPFaultCase{"silence:3", false, 3}),
                         [](const auto& info) {
                           std::string name = info.param.Fault;
                           // A colon is not allowed in a test name, so short:1 becomes short_1.
                           std::replace(name.begin(), name.end(), ':', '_');
                           return name;
                         });

// An instrument slower than the time-out answers the first request and its repeat: the second
// answer arrives once the next block is asked for and must not be taken for that block's.
TEST_F(UDPExchange, ALateDuplicateReplyIsNotTakenForTheNextBlock) {
  // With answers delayed by 500 ms, the first request times out at 300 ms and is repeated. The
  // first answer then arrives about 200 ms into the second wait and completes the block at 0x0000,
  // while the answer to the repeat is still to come.
  TTimeoutsScope timeouts({.UDPReceiveMs = 300});
  const TBytes memory = Pattern(2048, 7);
  TEmulatorProcess emulator(
      {"--link", "udp", "--set", "F:0=" + HexOf(memory), "--fault", "slow:1", "--slow-ms", "500"});
  TBytes buffer(2048);
  ASSERT_TRUE(ReadUDP(emulator.Host(), emulator.Port(), 'F', 0, buffer.data(), 2048));
  EXPECT_EQ(buffer, memory);
}

TEST_F(UDPExchange, ASearchFindsTheInstrumentOnLoopback) {
  TTimeoutsScope timeouts({.UDPSearchListenMs = 1500});
  const std::string id = "ДОЛМ-3 М 7 r3.15 12345678";
  TEmulatorProcess emulator({"--link", "udp", "--id", id});
  const auto found = SearchUDPDevices({{"127.0.0.1", "255.0.0.0"}}, emulator.Port());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].first, "127.0.0.1");
  EXPECT_EQ(found[0].second, id);
}

TEST_F(UDPExchange, ASearchWithoutAddressesSendsNothingAndFindsNothing) {
  TTimeoutsScope timeouts({.UDPSearchListenMs = 50});
  TEmulatorProcess emulator({"--link", "udp"});
  // Neither call has an address to send to: the first list is empty, and the only entry of the
  // second cannot be parsed.
  EXPECT_TRUE(SearchUDPDevices({}, emulator.Port()).empty());
  EXPECT_TRUE(SearchUDPDevices({{"not an address", "255.0.0.0"}}, emulator.Port()).empty());
  std::string id;
  // Both times are named because a field left out of the braces falls back to its default, which
  // would undo the short listening time set above.
  SetExchangeTimeouts({.UDPReceiveMs = 10000, .UDPSearchListenMs = 50});
  ASSERT_TRUE(IDReadUDP(emulator.Host(), emulator.Port(), id));
  EXPECT_EQ(emulator.WaitForLogLines(1), std::vector<std::string>{"id"});
}

}  // namespace
}  // namespace km
