/*
 * Checks the exchange with an instrument over a serial port at two levels. The frame tests call
 * the request builders, the checksum and the reply scan on plain strings, with no port opened. The
 * others run the reading, writing, identification and search functions on a port, with an emulated
 * instrument or a scripted terminal peer behind it except where the port must be refused. Protocol
 * pauses go to a recorder or a hook, so a test can compare their number and nominal length
 * whatever the real waiting time. Requests are judged from the emulator's log, which keeps their
 * order.
 */
#include <gtest/gtest.h>

#include <thread>

#include "CommTestSupport.h"
#include "comm/ExchangeCOMUnit.h"

namespace km {
namespace {

using test::HexOf;
using test::Pattern;
using test::TEmulatorProcess;
using test::TPauseRecorder;
using test::TPrivateLockFolder;
using test::TRawPtyPeer;

// The checksum is the sum of the characters before it, modulo 256, as two upper-case hex digits:
// $0001RR000004 adds up to 0x2AD, so AD follows, then a carriage return. The first three cases
// spell the checksum out and so tie it to fixed values; the last two compute it and check only the
// fields before it.
TEST(COMFrames, RequestsAreBuiltByteForByte) {
  const uint8_t data[] = {0x0A, 0xFF};
  struct TCase {
    std::string Frame, Expected;
  };
  // After the mark come four digits of bus address, the operation letter, the memory letter, four
  // digits of memory address and two of count, then the data of a write. An identification request
  // has only the bus address and IR.
  const TCase cases[] = {
      {COMFrame(COMReadRequest(1, 'R', 0x0000, 4)), "$0001RR000004AD\r"},
      {COMFrame(COMReadRequest(2, 'r', 0x0010, 4)), "$0002RR001004AF\r"},  // letter sent in upper case
      {COMFrame(COMIDRequest(1)), "$0001IR80\r"},
      {COMFrame(COMReadRequest(0xFFFF, 'F', 0xABCD, 255)), "$FFFFRFABCDFF" + COMChecksum("$FFFFRFABCDFF") + "\r"},
      {COMFrame(COMWriteRequest(1, 'i', 0x0100, data, 2)),
       "$0001WI0100020AFF" + COMChecksum("$0001WI0100020AFF") + "\r"},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Frame, c.Expected);
  EXPECT_EQ(COMChecksum(""), "00");
  EXPECT_EQ(COMChecksum(std::string(2, '\x80')), "00");  // the sum wraps at 8 bits
}

// A complete line is handed over without its checksum and carriage return; in the other two
// outcomes the reply stays empty. Incomplete means that no marked line has ended yet, so text
// without any mark is incomplete, not bad. A mark directly followed by the carriage return has no
// room for a checksum and counts as bad.
TEST(COMFrames, ReplyScanFindsTheLineBetweenMarkAndCarriageReturn) {
  // "!0001RR0A" sums to 0x2F7: checksum F7, with a letter, so letter case matters.
  const std::string body = "!0001RR0A";
  ASSERT_EQ(COMChecksum(body), "F7");
  struct TCase {
    std::string Collected;
    TCOMReplyScan Expected;
    std::string Reply;
  };
  const TCase cases[] = {
      {body + "F7\r", TCOMReplyScan::rsComplete, body},
      {"\xFF\x00noise" + body + "F7\r", TCOMReplyScan::rsComplete, body},
      {"\r\n#" + body + "F7\r", TCOMReplyScan::rsComplete, body},  // line end among the noise
      {body + "f7\r", TCOMReplyScan::rsBadChecksum, ""},           // lower-case checksum
      {body + "F6\r", TCOMReplyScan::rsBadChecksum, ""},
      {"?0001RR" + COMChecksum("?0001RR") + "\r", TCOMReplyScan::rsComplete, "?0001RR"},
      {body + "F7", TCOMReplyScan::rsIncomplete, ""},
      {"0001RR0AF7\r", TCOMReplyScan::rsIncomplete, ""},
      {"!\r", TCOMReplyScan::rsBadChecksum, ""},
  };
  for (const TCase& c : cases) {
    // The scan may cut down the string it is given, so each case works on a copy.
    std::string collected = c.Collected, reply;
    EXPECT_EQ(ScanCOMReply(collected, reply), c.Expected) << c.Collected;
    EXPECT_EQ(reply, c.Reply) << c.Collected;
  }
}

// The characters before the mark, the carriage return and the tail are all dropped. With no
// carriage return left in the buffer, the same line is not judged again until another one arrives.
TEST(COMFrames, ALineWithABadChecksumKeepsOnlyItsTextForTheNextPoll) {
  std::string collected = "xx!0001RR0AF6\rtail", reply;
  EXPECT_EQ(ScanCOMReply(collected, reply), TCOMReplyScan::rsBadChecksum);
  EXPECT_EQ(collected, "!0001RR0AF6");
}

// Exchanges with the emulated instrument over a pseudo-terminal. Each protocol pause sleeps
// a generous real time, so a loaded machine still answers inside the twelve polls.
class COMExchange : public ::testing::Test {
 protected:
  static constexpr uint32_t kBaud = 115200;
  TPrivateLockFolder FLocks;
};

// Keeps the request lines of a log in their order and drops the rest. Reads and writes match by
// their beginning, since address, count and data follow; an identification is logged as the bare
// word id.
std::vector<std::string> Requests(const std::vector<std::string>& aLog) {
  std::vector<std::string> requests;
  for (const std::string& line : aLog)
    if (line.rfind("read", 0) == 0 || line.rfind("write", 0) == 0 || line == "id") requests.push_back(line);
  return requests;
}

// The memory letter is passed in lower case and still logged as R. The address grows by the block
// size, 0x0100, 0x0140, 0x0180, and 150 - 2 * 64 leaves 22 bytes for the last block.
TEST_F(COMExchange, A150ByteReadGoesOutAs64And64And22AndComesBackIntact) {
  const std::vector<uint8_t> memory = Pattern(150, 3);
  TEmulatorProcess emulator({"--link", "serial", "--bus-address", "7", "--set", "R:0100=" + HexOf(memory)});
  TPauseRecorder pauses(100);
  std::vector<uint8_t> buffer(150);
  ASSERT_TRUE(ReadCOM(emulator.Endpoint(), kBaud, 7, 'r', 0x0100, buffer.data(), 150, 64));
  EXPECT_EQ(buffer, memory);
  EXPECT_EQ(emulator.WaitForLogLines(3),
            (std::vector<std::string>{"read R 0x0100 64", "read R 0x0140 64", "read R 0x0180 22"}));
}

// The count field has two hex digits, so one request can ask for 255 bytes at most. A block size
// of 0 is replaced by 64, and 300 is cut to 255.
TEST_F(COMExchange, BlockSizesOutsideTheCountDigitsAreCorrected) {
  struct TCase {
    uint16_t BlockSize;
    std::vector<std::string> Log;
  };
  const TCase cases[] = {
      {0, {"read F 0x0000 64", "read F 0x0040 64", "read F 0x0080 22"}},
      {300, {"read F 0x0000 255"}},
  };
  for (const TCase& c : cases) {
    const std::vector<uint8_t> memory = Pattern(255);
    // A fresh emulator for each case keeps their logs apart.
    TEmulatorProcess emulator({"--link", "serial", "--set", "F:0=" + HexOf(memory)});
    TPauseRecorder pauses(100);
    std::vector<uint8_t> buffer(c.BlockSize == 0 ? 150 : 255);
    ASSERT_TRUE(ReadCOM(emulator.Endpoint(), kBaud, 1, 'F', 0, buffer.data(), static_cast<uint16_t>(buffer.size()),
                        c.BlockSize));
    EXPECT_EQ(buffer, std::vector<uint8_t>(memory.begin(), memory.begin() + static_cast<long>(buffer.size())));
    EXPECT_EQ(emulator.WaitForLogLines(c.Log.size()), c.Log) << c.BlockSize;
  }
}

// The first block of 64 bytes ends exactly at 0xFFFF. The next would start at 0xFFC0 + 0x40 =
// 0x10000, which is 0x0000 in 16 bits, so the remaining 36 bytes must land there.
TEST_F(COMExchange, AddressesWrapAt16BitsAndWritesReadBack) {
  TEmulatorProcess emulator({"--link", "serial"});
  TPauseRecorder pauses(100);
  const std::vector<uint8_t> data = Pattern(100, 9);
  ASSERT_TRUE(WriteCOM(emulator.Endpoint(), kBaud, 1, 'I', 0xFFC0, data.data(), 100, 64));
  // The two parts are read back separately, each in a single block, so neither read depends on the
  // wrap that the write is tested for.
  std::vector<uint8_t> low(36), high(64);
  ASSERT_TRUE(ReadCOM(emulator.Endpoint(), kBaud, 1, 'I', 0x0000, low.data(), 36, 64));
  ASSERT_TRUE(ReadCOM(emulator.Endpoint(), kBaud, 1, 'I', 0xFFC0, high.data(), 64, 64));
  EXPECT_EQ(high, std::vector<uint8_t>(data.begin(), data.begin() + 64));
  EXPECT_EQ(low, std::vector<uint8_t>(data.begin() + 64, data.end()));
  const auto log = emulator.WaitForLogLines(4);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "write I 0xFFC0 64 " + HexOf(std::vector<uint8_t>(data.begin(), data.begin() + 64)));
  EXPECT_EQ(log[1], "write I 0x0000 36 " + HexOf(std::vector<uint8_t>(data.begin() + 64, data.end())));
}

TEST_F(COMExchange, IdentificationArrivesAsUTF8) {
  const std::string id = "ДОЛМ-3 М 7-1 r3.15 12345678";
  TEmulatorProcess emulator({"--link", "serial", "--bus-address", "12", "--id", id});
  TPauseRecorder pauses(300);
  // The old content shows whether the call replaces the text or merely leaves or extends it.
  std::string text = "stale";
  ASSERT_TRUE(IDReadCOM(emulator.Endpoint(), kBaud, 12, text));
  EXPECT_EQ(text, id);
  // The search asks the broadcast address and reads once after its pause.
  pauses.Clear();
  ASSERT_TRUE(SearchIDReadCOM(emulator.Endpoint(), kBaud, 0xFFFF, 250, text));
  EXPECT_EQ(text, id);
  // The recorder holds the pause that the search asked for, not the 300 given to its constructor.
  EXPECT_EQ(pauses.Pauses().front(), 250u);
}

struct TFaultCase {
  std::string Fault;
  bool Succeeds;
  size_t Requests;  // requests the instrument saw before the closing identification
  size_t Pauses;    // protocol pauses of 25 ms; 0 = not fixed
};
// GoogleTest finds this overload through the namespace of its argument and prints the fault's name
// for a failed case instead of the raw bytes of the struct.
void PrintTo(const TFaultCase& aCase, std::ostream* aStream) { *aStream << aCase.Fault; }

class COMFaults : public COMExchange, public ::testing::WithParamInterface<TFaultCase> {};

// Outcome and timing order per fault: a refusal ends at once, a silent or garbled reply costs
// three attempts of twelve polls each.
TEST_P(COMFaults, GiveTheirOutcomeAfterTheirAttempts) {
  const TFaultCase& c = GetParam();
  // The :3 keeps the fault up for three requests, as many as one read attempts, so a failing case
  // never gets a good answer on a repeat.
  TEmulatorProcess emulator({"--link", "serial", "--set", "R:0=0A", "--fault", c.Fault + ":3"});
  TPauseRecorder pauses(50);
  uint8_t byte = 0;
  EXPECT_EQ(ReadCOM(emulator.Endpoint(), kBaud, 1, 'R', 0, &byte, 1, 64), c.Succeeds);
  if (c.Succeeds) {
    EXPECT_EQ(byte, 0x0A);
  }
  // Copied before the closing identification, whose own pauses could otherwise be counted too.
  const std::vector<uint32_t> recorded = pauses.Pauses();
  for (uint32_t pause : recorded) EXPECT_EQ(pause, COMPollPauseMs);
  // Twelve polls in each of three attempts make 36. Where an answer ends the polling early, the
  // number depends on the speed of the machine, so only the length of each pause is checked.
  if (c.Pauses > 0) {
    EXPECT_EQ(recorded.size(), c.Pauses);
  }
  // The instrument answers in order: once it has seen an identification, it has seen all before.
  std::string id;
  // The result is ignored: after a refusal, for example, only one of the three faults is used up
  // and this request meets the next. Its log line is what matters.
  IDReadCOM(emulator.Endpoint(), kBaud, 1, id);
  auto log = Requests(emulator.WaitForLogLines(c.Requests + 1));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "id");
  log.pop_back();
  // A repeated attempt sends the same address and count again, so the reads left in the log are
  // all equal.
  EXPECT_EQ(log, std::vector<std::string>(c.Requests, "read R 0x0000 1"));
}

INSTANTIATE_TEST_SUITE_P(Serial, COMFaults,
                         ::testing::Values(TFaultCase{"silence", false, 3, 36}, TFaultCase{"refuse", false, 1, 0},
                                           TFaultCase{"bad-checksum", false, 3, 36},
                                           TFaultCase{"lowercase-checksum", false, 3, 36},
                                           TFaultCase{"noise", true, 1, 0}),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in a test
                           // name, so bad-checksum becomes badchecksum. The names must still
                           // differ from each other after that.
                           std::string name = info.param.Fault;
                           std::erase(name, '-');
                           return name;
                         });

// The answer is due after 60 s, far beyond the 36 polls, so the attempts run out before it can
// come.
TEST_F(COMExchange, ASlowInstrumentFailsAllThreeAttempts) {
  TEmulatorProcess emulator({"--link", "serial", "--fault", "slow", "--slow-ms", "60000"});
  TPauseRecorder pauses(5);
  uint8_t byte = 0;
  EXPECT_FALSE(ReadCOM(emulator.Endpoint(), kBaud, 1, 'R', 0, &byte, 1, 64));
  EXPECT_EQ(pauses.Pauses(), std::vector<uint32_t>(36, COMPollPauseMs));
}

TEST_F(COMExchange, ALowerCaseChecksumFromARawPeerIsRejected) {
  TRawPtyPeer peer;
  TPauseRecorder pauses(20);
  // Each answer carries the right sum, 0xF7, written as f7, so the letter case is the only thing
  // wrong with it.
  std::thread instrument([&] {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (peer.ReadLine() != "$0001RR000001" + COMChecksum("$0001RR000001") + "\r") return;
      peer.Write("!0001RR0Af7\r");
    }
  });
  uint8_t byte = 0;
  // An EXPECT and not an ASSERT: leaving the test here would destroy a thread that has not been
  // joined, which ends the whole program.
  EXPECT_FALSE(ReadCOM(peer.Path(), kBaud, 1, 'R', 0, &byte, 1, 64));
  instrument.join();
  EXPECT_EQ(pauses.Pauses().size(), 36u);
}

TEST_F(COMExchange, ASearchAnsweredOnlyBy0xFFBytesFindsNothing) {
  TRawPtyPeer peer;
  // The peer answers during the search's pause: the pause waits for it (20 s at most).
  std::atomic<bool> answered{false};
  test::TPauseHook hook([&](uint32_t) {
    for (int i = 0; i < 2000 && !answered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  std::thread bus([&] {
    if (peer.ReadLine() == "$FFFFIR" + COMChecksum("$FFFFIR") + "\r") peer.Write(std::string(8, '\xFF'));
    // Set even when the request was not the expected one, so that the hook does not wait out its
    // full time.
    answered = true;
  });
  std::string id = "stale";
  EXPECT_FALSE(SearchIDReadCOM(peer.Path(), kBaud, 0xFFFF, 250, id));
  // A failed search clears the caller's old text as well.
  EXPECT_EQ(id, "");
  bus.join();
}

TEST_F(COMExchange, PortsThatAreNotTerminalsUnderDevAreNeverOpened) {
  TPauseRecorder pauses(0);
  // An empty name, a missing node, a regular file, a device that is not a terminal, and two paths
  // that climb out through .., one of them beginning with /dev/.
  const std::string ports[] = {"",          "/dev/km-no-such-port", "/etc/hostname",
                               "/dev/null", "../../etc/hostname",   "/dev/../etc/hostname"};
  for (const std::string& port : ports) {
    // Cleared for each port, so the two expected pauses belong to it alone. They lie between the
    // three tries; none follows the last.
    pauses.Clear();
    uint8_t byte = 0;
    EXPECT_FALSE(ReadCOM(port, kBaud, 1, 'R', 0, &byte, 1, 64)) << port;
    // Three tries to open, 25 ms apart.
    EXPECT_EQ(pauses.Pauses(), (std::vector<uint32_t>{COMOpenPauseMs, COMOpenPauseMs})) << port;
  }
}

TEST_F(COMExchange, BadArgumentsFailWithoutSendingAnything) {
  TEmulatorProcess emulator({"--link", "serial"});
  TPauseRecorder pauses(100);
  uint8_t buffer[4] = {};
  EXPECT_FALSE(ReadCOM(emulator.Endpoint(), kBaud, 1, 'R', 0, buffer, 0, 64));  // nothing to read
  EXPECT_FALSE(ReadCOM(emulator.Endpoint(), kBaud, 1, '$', 0, buffer, 4, 64));  // not a memory letter
  EXPECT_FALSE(ReadCOM(emulator.Endpoint(), kBaud, 1, '\r', 0, buffer, 4, 64));
  EXPECT_FALSE(WriteCOM(emulator.Endpoint(), kBaud, 1, 'R', 0, nullptr, 4, 64));
  std::string id;
  // The only valid request of the test. The log keeps the order, so a request sent by one of the
  // calls above would stand before this one and break the comparison.
  ASSERT_TRUE(IDReadCOM(emulator.Endpoint(), kBaud, 1, id));
  EXPECT_EQ(Requests(emulator.WaitForLogLines(1)), std::vector<std::string>{"id"});
}

// The ranges 0 to 129 and 50 to 199 overlap, and each read takes three requests. If the exchanges
// mixed on the port, a thread could get bytes of the other's block, so each round is compared with
// its own part of the memory.
TEST_F(COMExchange, TwoThreadsOnOnePortTakeTurns) {
  const std::vector<uint8_t> memory = Pattern(200, 5);
  TEmulatorProcess emulator({"--link", "serial", "--set", "R:0=" + HexOf(memory)});
  TPauseRecorder pauses(100);
  // Atomic because both threads increment it.
  std::atomic<int> failures{0};
  auto reader = [&](uint16_t aAddress, uint16_t aCount) {
    for (int round = 0; round < 4; ++round) {
      std::vector<uint8_t> buffer(aCount);
      if (!ReadCOM(emulator.Endpoint(), kBaud, 1, 'R', aAddress, buffer.data(), aCount, 64) ||
          buffer != std::vector<uint8_t>(memory.begin() + aAddress, memory.begin() + aAddress + aCount))
        ++failures;
    }
  };
  std::thread first(reader, 0, 130);
  std::thread second(reader, 50, 150);
  first.join();
  second.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace km
