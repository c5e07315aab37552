/*
 * Checks the Modbus terminals for RTU, ASCII and TCP against peers that the test plays itself, on
 * a pseudo-terminal or a local TCP port. A peer hands each request to a callback and sends back
 * the pieces it returns, which lets a test split, damage or misaddress a reply. The tests then
 * compare the result of Read, the data it left and the requests the peer recorded. The serial
 * reply time-out and the language are shared by the process, so the fixture sets both before and
 * after each test.
 */
#include "comm/CommunicationTerminalModbusUnit.h"

#include "tests/support/ExchangeScopes.h"
#include "ModbusTestSupport.h"
#include "TerminalSection.h"
#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationModbusRTUUnit.h"
#include "comm/ModbusFramingUnit.h"

#include <gtest/gtest.h>

namespace km {
namespace {

using test::Bytes;
using test::LoadSection;
using test::SavedSection;
using test::TModbusPieces;
using TBytes = std::vector<uint8_t>;

// The request or reply as the peer writes it: the content and its CRC, low byte first.
std::string PieceWithCRC(std::string aContent) {
  // The CRC has to be taken before either of its bytes is appended, since it covers the content
  // alone.
  const uint16_t crc = ModbusCRC16(std::span(reinterpret_cast<const uint8_t*>(aContent.data()), aContent.size()));
  aContent += static_cast<char>(crc & 0xFF);
  aContent += static_cast<char>(crc >> 8);
  return aContent;
}

// Builds an ASCII frame: a colon, two hexadecimal digits per byte, the LRC and CR LF. The LRC is
// the negated byte sum modulo 256: 01 03 02 12 34 add up to 4C, so the LRC is B4 and the text is
// ":0103021234B4" before the line end.
std::string AsciiOf(const std::string& aContent, bool aLowerCase = false) {
  const char* digits = aLowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string text = ":";
  uint8_t sum = 0;
  for (char c : aContent) {
    // Where char is signed, a byte such as 0x83 would be negative and its shifted value would
    // index before the digit table, so it is made unsigned first.
    const auto b = static_cast<uint8_t>(c);
    sum = static_cast<uint8_t>(sum + b);
    text += digits[b >> 4];
    text += digits[b & 0x0F];
  }
  const auto lrc = static_cast<uint8_t>(-sum);
  text += digits[lrc >> 4];
  text += digits[lrc & 0x0F];
  return text + "\r\n";
}

// An MBAP frame answering aRequest's transaction (plus aTransactionShift) with aContent.
std::string MBAPFor(const std::string& aRequest, const std::string& aContent, int aTransactionShift = 0) {
  // The identifier is sent high byte first. The cast wraps it to 16 bits, so a shift of -1 from 0
  // gives 0xFFFF and not a negative number.
  const auto transaction = static_cast<uint16_t>(
      (static_cast<uint8_t>(aRequest[0]) << 8 | static_cast<uint8_t>(aRequest[1])) + aTransactionShift);
  // After the identifier come two zero protocol bytes and the length. The length counts the
  // content from the unit number on, 5 for 01 03 02 12 34; its high byte is fixed at 0, so the
  // content must stay within 255 bytes.
  std::string frame = Bytes({static_cast<uint8_t>(transaction >> 8), static_cast<uint8_t>(transaction), 0, 0, 0,
                             static_cast<uint8_t>(aContent.size())});
  return frame + aContent;
}

// Whether another holder would have to wait for the link lock aKey.
bool LinkLockHeld(const std::string& aKey) { return !NamedMutexFree("XMV_" + aKey); }

class ModbusTerminals : public ::testing::Test {
 protected:
  // Every peer here answers; a loaded machine must not turn a slow answer into none.
  void SetUp() override {
    TLanguageManager::GetInstance().SetRussianLanguage();
    SetModbusSerialReplyTimeout(10000);
  }
  // The reply time-out outlives the fixture object, so it is lowered again here; later tests that
  // meet a silent port would otherwise keep the long wait.
  void TearDown() override {
    TLanguageManager::GetInstance().SetRussianLanguage();
    SetModbusSerialReplyTimeout(500);
  }
  // Being a member, it exists before SetUp and until after TearDown, so the locks taken and probed
  // in a test fall within its lifetime.
  test::TPrivateLockFolder FLocks;
};

TEST_F(ModbusTerminals, NamesDefaultsAndStoredKeys) {
  struct TCase {
    std::shared_ptr<TCommunicationTerminal> Terminal;
    std::string Russian, English, Golden;
  };
  // The line settings are stored as positions in their enumerations, not as counts: DataBits=1
  // stands for eight bits and Parity=0 for none.
  const TCase cases[] = {
      {std::make_shared<TCommunicationTerminalModbusRTU>(), "COM-порт (Modbus RTU)", "COM-port (Modbus RTU)",
       "[CommunicationTerminal]\r\nTerminal=TCommunicationTerminalModbusRTU\r\nDataBits=1\r\nParity=0\r\n"
       "StopBits=0\r\nPort=\r\nSpeed=115200\r\nSlaveID=1\r\n\r\n"},
      {std::make_shared<TCommunicationTerminalModbusASCII>(), "COM-порт (Modbus ASCII)", "COM-port (Modbus ASCII)",
       "[CommunicationTerminal]\r\nTerminal=TCommunicationTerminalModbusASCII\r\nDataBits=1\r\nParity=0\r\n"
       "StopBits=0\r\nPort=\r\nSpeed=115200\r\nSlaveID=1\r\n\r\n"},
      {std::make_shared<TCommunicationTerminalModbusTCP>(), "Ethernet (Modbus TCP)", "Ethernet (Modbus TCP)",
       "[CommunicationTerminal]\r\nTerminal=TCommunicationTerminalModbusTCP\r\nHost=\r\nPort=1337\r\nUnitID=1\r\n\r\n"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.Terminal->CommunicationTerminalName(), c.Russian);
    // Unlike the maker's terminals, these show only the name, without port, host or address.
    EXPECT_EQ(c.Terminal->Description(), "[" + c.Russian + "]");
    EXPECT_NE(CommunicationTerminalModbusOf(c.Terminal), nullptr);
    EXPECT_EQ(SavedSection(*c.Terminal), c.Golden);
    const auto loaded = LoadSection(c.Golden);
    EXPECT_EQ(&loaded->ClassType(), &c.Terminal->ClassType());
    EXPECT_EQ(SavedSection(*loaded), c.Golden);
    TLanguageManager::GetInstance().SetEnglishLanguage();
    EXPECT_EQ(c.Terminal->CommunicationTerminalName(), c.English);
    TLanguageManager::GetInstance().SetRussianLanguage();
  }
  EXPECT_TRUE(TCommunicationTerminalModbus::StaticClass().IsAbstract());
  EXPECT_TRUE(TCommunicationTerminalModbusCOM::StaticClass().IsAbstract());
}

TEST_F(ModbusTerminals, LoadKeepsCurrentValuesForMissingOrUnusableKeys) {
  const std::string head = "[CommunicationTerminal]\r\nTerminal=TCommunicationTerminalModbusRTU\r\n";
  struct TCase {
    std::string Keys;
    TCommunicationTerminalModbusCOM::TParity Parity;
    TCommunicationTerminalModbusCOM::TDataBits DataBits;
    uint16_t SlaveID;
  };
  using enum TCommunicationTerminalModbusCOM::TParity;
  using enum TCommunicationTerminalModbusCOM::TDataBits;
  // The last row shows the trap in DataBits: 7 is no position in the enumeration, so it is refused
  // and eight bits stay, while 0 in the second row selects seven. 70000 is beyond 16 bits and
  // leaves the slave at 1.
  const TCase cases[] = {
      {"Port=ttyS1\r\n", None, Eight, 1},
      {"Parity=2\r\nDataBits=0\r\nSlaveID=247\r\n", Odd, Seven, 247},
      {"Parity=1\r\n", Even, Eight, 1},
      {"Parity=abc\r\nDataBits=7\r\nSlaveID=70000\r\n", None, Eight, 1},
  };
  for (const TCase& c : cases) {
    const auto terminal = std::dynamic_pointer_cast<TCommunicationTerminalModbusRTU>(LoadSection(head + c.Keys));
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->Parity(), c.Parity) << c.Keys;
    EXPECT_EQ(terminal->DataBits(), c.DataBits) << c.Keys;
    EXPECT_EQ(terminal->SlaveID(), c.SlaveID) << c.Keys;
  }
  // 300 does not fit the one-byte unit number; cut, it would be 44, so reading 1 shows that the
  // default was kept.
  const auto tcp = std::dynamic_pointer_cast<TCommunicationTerminalModbusTCP>(
      LoadSection("[CommunicationTerminal]\r\nTerminal=TCommunicationTerminalModbusTCP\r\nHost=plc\r\nUnitID=300\r\n"));
  ASSERT_NE(tcp, nullptr);
  EXPECT_EQ(tcp->Host(), "plc");
  EXPECT_EQ(tcp->Port(), 1337);
  EXPECT_EQ(tcp->UnitID(), 1);
}

TEST_F(ModbusTerminals, SerialReadWithoutConnectFailsAndAnEmptyPortDoesNotOpen) {
  // The list needs one element type, so both pointers are converted to the common serial base
  // explicitly.
  for (std::shared_ptr<TCommunicationTerminalModbusCOM> terminal :
       {std::shared_ptr<TCommunicationTerminalModbusCOM>(std::make_shared<TCommunicationTerminalModbusRTU>()),
        std::shared_ptr<TCommunicationTerminalModbusCOM>(std::make_shared<TCommunicationTerminalModbusASCII>())}) {
    // The stale byte shows that Read empties the data even when there is no open port and no
    // exchange takes place.
    std::vector<uint8_t> data = {0xEE};
    EXPECT_FALSE(terminal->Read(3, 0, data, 1));
    EXPECT_TRUE(data.empty());
    EXPECT_FALSE(terminal->Connect());
    // Disconnect has to be allowed after a Connect that failed, so callers can use one clean-up
    // path.
    terminal->Disconnect();
  }
  // Starting from a number that looks like a valid handle shows that a failed open overwrites it,
  // so a caller cannot mistake the old value for an open port.
  TCOMHandle handle = 42;
  EXPECT_FALSE(OpenModbusSerialPort("", 9600, 8, 0, 0, handle));
  EXPECT_EQ(handle, InvalidCOMHandle);
}

TEST_F(ModbusTerminals, SerialPortIsHeldUnderItsLinkLockWithTheChosenLineSettings) {
  // The peer has no reply to give, because this test looks only at the lock and the line settings.
  test::TModbusPtyPeer peer(false, [](const std::string&) { return TModbusPieces{}; });
  TCommunicationTerminalModbusRTU terminal;
  terminal.SetPort(peer.Path());
  terminal.SetSpeed(9600);
  terminal.SetParity(TCommunicationTerminalModbusCOM::TParity::Odd);
  terminal.SetDataBits(TCommunicationTerminalModbusCOM::TDataBits::Seven);
  terminal.SetStopBits(TCommunicationTerminalModbusCOM::TStopBits::Two);
  // The lock has to be free beforehand, or finding it held after Connect would prove nothing.
  ASSERT_FALSE(LinkLockHeld(peer.Path()));
  ASSERT_TRUE(terminal.Connect());
  // The same key as the maker's protocol on that port: the two never share the line.
  EXPECT_TRUE(LinkLockHeld(peer.Path()));
  // Line settings belong to the device and not to a descriptor, so a second descriptor on the same
  // path sees what the terminal has set. O_NOCTTY keeps the port from becoming the test's
  // controlling terminal.
  const int fd = open(peer.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios tio{};
  ASSERT_EQ(tcgetattr(fd, &tio), 0);
  close(fd);
  // A pseudo-terminal forces 8 data bits and drops the parity enable; the odd flag and the stop
  // bits stay as set.
  EXPECT_TRUE(tio.c_cflag & PARODD);
  EXPECT_TRUE(tio.c_cflag & CSTOPB);
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
  terminal.Disconnect();
  EXPECT_FALSE(LinkLockHeld(peer.Path()));
}

// Slave 1, function 3, one register at 0 unless a case says otherwise.
TEST_F(ModbusTerminals, SerialReadsJudgeWholeRepliesAndRetryAsTheFramingSays) {
  struct TCase {
    const char* Name;
    bool ASCII;
    uint16_t Count;
    std::vector<TModbusPieces> Replies;  // one per request, the last repeated
    bool Result;
    TBytes Data;
    size_t Requests;
  };
  const std::string good = Bytes({0x01, 0x03, 0x02, 0x12, 0x34});
  const std::string rtuGood = PieceWithCRC(good);
  std::string rtuBadCRC = rtuGood;
  // Flipping one bit of the last CRC byte keeps the length and content right, so the checksum is
  // the only reason to refuse the frame.
  rtuBadCRC.back() ^= 0x01;
  std::string asciiBadLRC = AsciiOf(good);
  // The third character from the end is the last LRC digit, before CR LF. It is swapped for
  // another valid digit, B4 becoming B0, so the frame fails on its sum and not on an unreadable
  // character.
  asciiBadLRC[asciiBadLRC.size() - 3] = asciiBadLRC[asciiBadLRC.size() - 3] == '0' ? '1' : '0';
  // The request counts carry the retry rules. A bad CRC ends an RTU read at once, while a bad LRC
  // is asked again, up to four requests in total. Another slave's reply also leads to a new
  // request. Two registers need four data bytes, so a byte count of 2 is refused four times. An
  // exception reply, function 3 with the high bit set (0x83), is final and leaves its code in the
  // data.
  const TCase cases[] = {
      {"RTU reply in three pieces",
       false,
       1,
       {{rtuGood.substr(0, 2), rtuGood.substr(2, 2), rtuGood.substr(4)}},
       true,
       {0x12, 0x34},
       1},
      {"RTU exception", false, 1, {{PieceWithCRC(Bytes({0x01, 0x83, 0x02}))}}, false, {0x02}, 1},
      {"RTU bad CRC is final", false, 1, {{rtuBadCRC}}, false, {}, 1},
      {"RTU another slave, then ours",
       false,
       1,
       {{PieceWithCRC(Bytes({0x02, 0x03, 0x02, 0, 0}))}, {rtuGood}},
       true,
       {0x12, 0x34},
       2},
      {"RTU byte count 2 for quantity 2", false, 2, {{rtuGood}}, false, {}, 4},
      {"ASCII lower case in two pieces",
       true,
       1,
       {{AsciiOf(good, true).substr(0, 5), AsciiOf(good, true).substr(5)}},
       true,
       {0x12, 0x34},
       1},
      {"ASCII bad LRC is asked again", true, 1, {{asciiBadLRC}, {asciiBadLRC}, {AsciiOf(good)}}, true, {0x12, 0x34}, 3},
      {"ASCII bad LRC four times", true, 1, {{asciiBadLRC}}, false, {}, 4},
      {"ASCII exception", true, 1, {{AsciiOf(Bytes({0x01, 0x83, 0x02}))}}, false, {0x02}, 1},
  };
  for (const TCase& c : cases) {
    // Counts the requests to choose the reply: with two replies the indices run 0, 1, 1. It is
    // declared before the peer whose callback refers to it, so it outlives that peer.
    size_t served = 0;
    test::TModbusPtyPeer peer(c.ASCII,
                              [&](const std::string&) { return c.Replies[std::min(served++, c.Replies.size() - 1)]; });
    std::shared_ptr<TCommunicationTerminalModbusCOM> terminal;
    if (c.ASCII)
      terminal = std::make_shared<TCommunicationTerminalModbusASCII>();
    else
      terminal = std::make_shared<TCommunicationTerminalModbusRTU>();
    terminal->SetPort(peer.Path());
    ASSERT_TRUE(terminal->Connect()) << c.Name;
    std::vector<uint8_t> data;
    EXPECT_EQ(terminal->Read(3, 0, data, c.Count), c.Result) << c.Name;
    EXPECT_EQ(data, c.Data) << c.Name;
    terminal->Disconnect();
    const std::vector<std::string> requests = peer.Requests();
    EXPECT_EQ(requests.size(), c.Requests) << c.Name;
    // The RTU builder returns bytes and not text, so its result is copied into a string to compare
    // with what the peer recorded.
    const std::string expected = c.ASCII ? BuildModbusASCIIRequest(1, 3, 0, c.Count) : [&] {
      const auto r = BuildModbusRTURequest(1, 3, 0, c.Count);
      return std::string(r.begin(), r.end());
    }();
    // A repeated request has to be byte for byte the same as the first.
    for (const std::string& request : requests) EXPECT_EQ(request, expected) << c.Name;
  }
}

TEST_F(ModbusTerminals, TCPRepliesAreReassembledAndForeignFramesPassedOver) {
  struct TCase {
    const char* Name;
    std::function<TModbusPieces(const std::string&)> Reply;
    bool Result;
    TBytes Data;
  };
  const std::string good = Bytes({0x01, 0x03, 0x02, 0x12, 0x34});
  const TCase cases[] = {
      {"split across segments",
       [&](const std::string& r) {
         // The frame has 11 bytes, six of header and five of content, and is cut into 4, 4 and 3.
         // The first cut falls inside the header, before the length is known.
         const std::string f = MBAPFor(r, good);
         return TModbusPieces{f.substr(0, 4), f.substr(4, 4), f.substr(8)};
       },
       true,
       {0x12, 0x34}},
      {"a late reply first",
       [&](const std::string& r) {
         // The late frame carries the previous identifier and arrives joined to the right one, so
         // the reader has to separate two frames from one piece and drop the first by its
         // identifier.
         return TModbusPieces{MBAPFor(r, good.substr(0, 3) + Bytes({0x66, 0x66}), -1) + MBAPFor(r, good)};
       },
       true,
       {0x12, 0x34}},
      {"another unit first",
       [&](const std::string& r) {
         // Here the identifier matches and only the unit number, 9 instead of 1, marks the frame
         // as foreign.
         return TModbusPieces{MBAPFor(r, Bytes({0x09, 0x03, 0x02, 0x66, 0x66})), MBAPFor(r, good)};
       },
       true,
       {0x12, 0x34}},
      {"exception",
       [&](const std::string& r) {
         return TModbusPieces{MBAPFor(r, Bytes({0x01, 0x83, 0x02}))};
       },
       false,
       {0x02}},
      // The byte count is not held against the quantity over TCP (quantity 2 is asked for).
      {"byte count 2 for quantity 2",
       [&](const std::string& r) { return TModbusPieces{MBAPFor(r, good)}; },
       true,
       {0x12, 0x34}},
  };
  for (const TCase& c : cases) {
    test::TModbusTCPPeer peer(c.Reply);
    TCommunicationTerminalModbusTCP terminal;
    terminal.SetHost("127.0.0.1");
    terminal.SetPort(peer.Port());
    ASSERT_TRUE(terminal.Connect()) << c.Name;
    std::vector<uint8_t> data;
    EXPECT_EQ(terminal.Read(3, 0, data, 2), c.Result) << c.Name;
    EXPECT_EQ(data, c.Data) << c.Name;
    // The next request on the same connection carries the next identifier and gets its answer.
    EXPECT_EQ(terminal.Read(3, 0, data, 2), c.Result) << c.Name;
    terminal.Disconnect();
    const std::vector<std::string> requests = peer.Requests();
    // Two calls gave two requests, so foreign frames were skipped by reading on and not by asking
    // again.
    ASSERT_EQ(requests.size(), 2u) << c.Name;
    // Behind the identifier stand protocol 0, length 6, unit 1, function 3, address 0 and quantity
    // 2.
    EXPECT_EQ(requests[0].substr(2), Bytes({0, 0, 0, 6, 1, 3, 0, 0, 0, 2})) << c.Name;
    // The cast after adding 1 lets identifier 0xFFFF be followed by 0.
    EXPECT_EQ(
        static_cast<uint16_t>((static_cast<uint8_t>(requests[0][0]) << 8 | static_cast<uint8_t>(requests[0][1])) + 1),
        static_cast<uint16_t>(static_cast<uint8_t>(requests[1][0]) << 8 | static_cast<uint8_t>(requests[1][1])))
        << c.Name;
  }
}

TEST_F(ModbusTerminals, TCPReadWithoutConnectIsOneExchangeUnderTheHostsLinkLock) {
  // The callback runs while this thread waits inside Read, so the flag is written on another
  // thread and has to be atomic.
  std::atomic<bool> lockedDuringExchange{false};
  std::unique_ptr<test::TModbusTCPPeer> peer;
  std::string key;
  peer = std::make_unique<test::TModbusTCPPeer>([&](const std::string& r) {
    lockedDuringExchange = LinkLockHeld(key);
    return TModbusPieces{MBAPFor(r, Bytes({0x01, 0x03, 0x02, 0x00, 0x2A}))};
  });
  // The key contains the port, which is known only once the peer exists. The callback refers to
  // the variable and first reads it when a request arrives, so it must be filled before Read is
  // called.
  key = "TCP_127.0.0.1:" + std::to_string(peer->Port());
  TCommunicationTerminalModbusTCP terminal;
  terminal.SetHost("127.0.0.1");
  terminal.SetPort(peer->Port());
  std::vector<uint8_t> data;
  // Without Connect, Read opens the connection, takes the lock, exchanges and releases everything
  // itself, which the two lock checks below confirm.
  EXPECT_TRUE(terminal.Read(3, 0, data, 1));
  EXPECT_EQ(data, (TBytes{0x00, 0x2A}));
  EXPECT_TRUE(lockedDuringExchange);
  EXPECT_FALSE(LinkLockHeld(key));
}

}  // namespace
}  // namespace km
