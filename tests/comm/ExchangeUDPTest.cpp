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

TEST(KavexBinaryFrames, RequestHeadsAreLittleEndianWithTheCodeInTheLowByte) {
  const uint8_t data[] = {0xAA, 0xBB};
  struct TCase {
    TBytes Request, Expected;
  };
  const TCase cases[] = {
      {KavexRequest(0x2000, 16, 0x81), {0x00, 0x20, 0x00, 0x00, 0x10, 0x00, 0x81, 0x00}},  // read F
      {KavexRequest(0x12345678, 1024, 0x80), {0x78, 0x56, 0x34, 0x12, 0x00, 0x04, 0x80, 0x00}},
      {KavexRequest(0x10, 2, 0x02, data), {0x10, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0xAA, 0xBB}},  // write I
      {KavexRequest(0, 0, KavexIdentificationCommand), {0, 0, 0, 0, 0, 0, 0x8F, 0}},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Request, c.Expected);

  struct TMemoryCase {
    char Memory;
    bool Known;
    uint8_t Code;
  };
  const TMemoryCase memories[] = {{'R', true, 0}, {'F', true, 1}, {'I', true, 2}, {'P', false, 0},
                                  {'D', false, 0}, {'r', false, 0}, {'\0', false, 0}};
  for (const TMemoryCase& m : memories) {
    uint8_t code = 0xEE;
    EXPECT_EQ(KavexMemoryCode(m.Memory, code), m.Known) << m.Memory;
    if (m.Known) {
      EXPECT_EQ(code, m.Code);
    }
  }
}

TEST(KavexBinaryFrames, RepliesAreJudgedByLengthFirstThenByStatus) {
  using enum TKavexReplyKind;
  using enum TKavexReplyVerdict;
  struct TCase {
    TKavexReplyKind Kind;
    TBytes Reply;
    uint16_t Count;
    TKavexReplyVerdict Expected;
  };
  const TCase cases[] = {
      {rkRead, TBytes(19, 0), 16, rvShort},   // n + 3: another attempt
      {rkRead, TBytes(20, 0), 16, rvAccepted},
      {rkRead, [] { TBytes b(20, 0); b[0] = 1; return b; }(), 16, rvFailed},  // full length, status 1: final
      {rkRead, TBytes{1, 0, 0}, 16, rvShort},  // a short refusal is still short
      {rkRead, TBytes(1100, 0), 1024, rvAccepted},
      {rkWrite, TBytes(3, 0), 8, rvShort},
      {rkWrite, TBytes(4, 0), 8, rvAccepted},
      {rkWrite, TBytes{2, 0, 0, 0}, 8, rvFailed},
      {rkCommand, TBytes(4, 0), 0, rvFailed},  // no announced length
      {rkCommand, TBytes(8, 0), 0, rvAccepted},
      {rkCommand, TBytes{0, 0, 0, 0, 4, 0, 0x8F, 0, 'a', 'b', 'c'}, 0, rvFailed},  // announces 4, holds 3
      {rkCommand, TBytes{0, 0, 0, 0, 3, 0, 0x8F, 0, 'a', 'b', 'c'}, 0, rvAccepted},
      {rkCommand, TBytes{5, 0, 0, 0, 0, 0, 0, 0}, 0, rvFailed},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(JudgeKavexReply(cases[i].Kind, cases[i].Reply, cases[i].Count), cases[i].Expected) << "case " << i;
}

TEST(KavexBinaryFrames, CommandRepliesAreCutToTheBuffer) {
  TBytes reply = {0, 0, 0, 0, 0x2C, 0x01, 0x8F, 0};  // announces 300 bytes
  for (int i = 0; i < 300; ++i) reply.push_back(static_cast<uint8_t>(i));
  std::array<uint8_t, KavexCommandBufferSize> data{};
  EXPECT_EQ(KavexCommandReplyData(reply, data), KavexCommandBufferSize);
  EXPECT_EQ(data[255], 255);
  // Zero bytes inside the identification become blanks; the text is converted from CP1251.
  const TBytes id = {'D', 0, 0xC4, 0, 'x'};
  EXPECT_EQ(KavexIdentificationText(id, 4), "D Д ");
}

TEST(UDPSearch, IdentificationIsUpToThreeZeroTerminatedStrings) {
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
  EXPECT_TRUE(std::any_of(local.begin(), local.end(), [](const TLocalIPv4Address& a) {
    return a.Address == "127.0.0.1" && a.Mask == "255.0.0.0";
  }));
}

// Exchanges with the emulated instrument on loopback.
class UDPExchange : public ::testing::Test {
 protected:
  TPrivateLockFolder FLocks;
};

std::vector<std::string> ReadsOf(const std::vector<std::string>& aLog) {
  std::vector<std::string> reads;
  for (const std::string& line : aLog)
    if (line.rfind("read", 0) == 0) reads.push_back(line);
  return reads;
}

TEST_F(UDPExchange, Reads2500BytesIn1024And1024And452) {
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
  EXPECT_FALSE(ReadUDP(emulator.Host(), emulator.Port(), 'R', 0, buffer, 0));
  std::string text = "stale";
  ASSERT_TRUE(IDReadUDP(emulator.Host(), emulator.Port(), text));
  EXPECT_EQ(text, id);
  EXPECT_EQ(emulator.WaitForLogLines(1), std::vector<std::string>{"id"});
}

struct TUDPFaultCase {
  std::string Fault;
  bool Succeeds;
  size_t Reads;
};
void PrintTo(const TUDPFaultCase& aCase, std::ostream* aStream) { *aStream << aCase.Fault; }

class UDPFaults : public UDPExchange, public ::testing::WithParamInterface<TUDPFaultCase> {};

// A short reply costs another attempt, a refusal ends at once, silence uses up all three.
TEST_P(UDPFaults, GiveTheirOutcomeAfterTheirAttempts) {
  const TUDPFaultCase& c = GetParam();
  TTimeoutsScope timeouts({.UDPReceiveMs = 700});
  TEmulatorProcess emulator({"--link", "udp", "--set", "R:0=0102030405060708", "--fault", c.Fault});
  TBytes buffer(8);
  EXPECT_EQ(ReadUDP(emulator.Host(), emulator.Port(), 'R', 0, buffer.data(), 8), c.Succeeds);
  if (c.Succeeds) {
    EXPECT_EQ(buffer, (TBytes{1, 2, 3, 4, 5, 6, 7, 8}));
  }
  // Every datagram sent has been logged once the closing identification is.
  std::string id;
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
                           std::replace(name.begin(), name.end(), ':', '_');
                           return name;
                         });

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
  EXPECT_TRUE(SearchUDPDevices({}, emulator.Port()).empty());
  EXPECT_TRUE(SearchUDPDevices({{"not an address", "255.0.0.0"}}, emulator.Port()).empty());
  std::string id;
  SetExchangeTimeouts({.UDPReceiveMs = 10000, .UDPSearchListenMs = 50});
  ASSERT_TRUE(IDReadUDP(emulator.Host(), emulator.Port(), id));
  EXPECT_EQ(emulator.WaitForLogLines(1), std::vector<std::string>{"id"});
}

}  // namespace
}  // namespace km
