/*
 * Checks how Modbus requests are built and replies judged in the RTU, ASCII and TCP framings, on
 * byte arrays and strings alone, without a port or socket. Helpers wrap bare content (slave or
 * unit, function, data) into a whole frame; the tests hand that frame to the judging function with
 * the expected slave and function and compare verdict and data. The helpers take their checksums
 * from the code under test, so the literal frames of the first test are what pins the CRC and LRC
 * values themselves. In the tables, mvData and mvException carry data, while mvRetry and mvFailed
 * come with none.
 */
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "base/LanguageManagerUnit.h"
#include "comm/ModbusFramingUnit.h"
#include "model/ModbusParameterUnit.h"

namespace km {
namespace {

using TBytes = std::vector<uint8_t>;
using enum TModbusReplyVerdict;

// The CRC goes out low byte first, unlike the 16-bit fields inside the content: for 01 03 00 00 00
// 01 it is 0x0A84, so the frame ends in 84 0A.
TBytes WithCRC(const TBytes& aContent) {
  const uint16_t crc = ModbusCRC16(aContent);
  TBytes frame(aContent.size() + 2);
  std::copy(aContent.begin(), aContent.end(), frame.begin());
  frame[aContent.size()] = static_cast<uint8_t>(crc);
  frame[aContent.size() + 1] = static_cast<uint8_t>(crc >> 8);
  return frame;
}

// The LRC is taken over the binary bytes, not over their hex characters, and its two digits follow
// the chosen letter case too.
std::string AsciiFrame(const TBytes& aContent, bool aLowerCase = false) {
  const char* digits = aLowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string text = ":";
  auto put = [&](uint8_t b) {
    text += digits[b >> 4];
    text += digits[b & 0x0F];
  };
  for (uint8_t b : aContent) put(b);
  put(ModbusLRC(aContent));
  return text + "\r\n";
}

// The length field counts aContent, which starts with the unit byte: 01 83 02 gives length 3 and a
// frame of 9 bytes. A nonzero aProtocol makes a frame that the judge must not take.
TBytes MBAP(uint16_t aTransaction, const TBytes& aContent, uint16_t aProtocol = 0) {
  TBytes frame(6 + aContent.size());
  frame[0] = static_cast<uint8_t>(aTransaction >> 8);
  frame[1] = static_cast<uint8_t>(aTransaction);
  frame[2] = static_cast<uint8_t>(aProtocol >> 8);
  frame[3] = static_cast<uint8_t>(aProtocol);
  frame[4] = static_cast<uint8_t>(aContent.size() >> 8);
  frame[5] = static_cast<uint8_t>(aContent.size());
  std::copy(aContent.begin(), aContent.end(), frame.begin() + 6);
  return frame;
}

TEST(ModbusRequests, FramesOfTheKnownVectors) {
  struct TCase {
    uint8_t Slave, Function;
    uint16_t Register, Count;
    TBytes RTU;
    std::string ASCII;
  };
  // The LRC is the two's complement of the byte sum: 11 + 03 + 00 + 6B + 00 + 03 is 82 in hex,
  // which gives 7E. Six FF bytes sum to 5FA; only FA is kept, which gives 06.
  const TCase cases[] = {
      {0x01, 0x03, 0x0000, 1, {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}, ":010300000001FB\r\n"},
      {0x11, 0x03, 0x006B, 3, {0x11, 0x03, 0x00, 0x6B, 0x00, 0x03, 0x76, 0x87}, ":1103006B00037E\r\n"},
      // Any function code goes out as given; the LRC wraps at 8 bits.
      {0xFF, 0xFF, 0xFFFF, 0xFFFF, WithCRC({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), ":FFFFFFFFFFFF06\r\n"},
  };
  for (const TCase& c : cases) {
    const auto rtu = BuildModbusRTURequest(c.Slave, c.Function, c.Register, c.Count);
    EXPECT_EQ(TBytes(rtu.begin(), rtu.end()), c.RTU);
    EXPECT_EQ(BuildModbusASCIIRequest(c.Slave, c.Function, c.Register, c.Count), c.ASCII);
  }
  const auto tcp = BuildModbusTCPRequest(0, 0, 1, 3, 0, 1);
  EXPECT_EQ(TBytes(tcp.begin(), tcp.end()),
            (TBytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00, 0x01}));
  // Every byte of the header and of the two words differs from its neighbours, so swapped bytes or
  // exchanged arguments would show.
  const auto tcp2 = BuildModbusTCPRequest(0x1234, 0xABCD, 7, 4, 0x0102, 0x0304);
  EXPECT_EQ(TBytes(tcp2.begin(), tcp2.end()),
            (TBytes{0x12, 0x34, 0xAB, 0xCD, 0x00, 0x06, 0x07, 0x04, 0x01, 0x02, 0x03, 0x04}));
}

// Slave 1, function 3, quantity 2 unless a case says otherwise.
TEST(ModbusReplies, SerialFramingsJudgeAlike) {
  struct TCase {
    const char* Name;
    TBytes Content;
    uint16_t Count;
    TModbusReplyVerdict Verdict;
    TBytes Data;
  };
  // Data is the payload without its byte count, or the single code byte of an exception. With
  // quantity 2 the byte count has to be 4; the case with byte count 2 is consistent in itself and
  // is still asked again.
  const TCase cases[] = {
      {"normal", {0x01, 0x03, 0x04, 0x12, 0x34, 0x56, 0x78}, 2, mvData, {0x12, 0x34, 0x56, 0x78}},
      {"exception 02", {0x01, 0x83, 0x02}, 2, mvException, {0x02}},
      // The function byte is compared, not its 0x80 bit.
      {"other function", {0x01, 0x04, 0x0B}, 2, mvException, {0x0B}},
      {"another slave", {0x02, 0x03, 0x04, 0x12, 0x34, 0x56, 0x78}, 2, mvRetry, {}},
      {"byte count not 2 x quantity", {0x01, 0x03, 0x02, 0x12, 0x34}, 2, mvRetry, {}},
      {"shorter than its byte count", {0x01, 0x03, 0x04, 0x12, 0x34}, 2, mvRetry, {}},
  };
  for (const TCase& c : cases) {
    const TBytes rtu = WithCRC(c.Content);
    TModbusReply judged = JudgeModbusRTUReply(rtu, 1, 3, c.Count);
    EXPECT_EQ(judged.Verdict, c.Verdict) << "RTU " << c.Name;
    EXPECT_EQ(judged.Data, c.Data) << "RTU " << c.Name;
    // The ASCII judge must read hex digits of either case, and each frame is first confirmed as
    // whole, so a verdict never comes from a badly made frame.
    for (bool lower : {false, true}) {
      const std::string ascii = AsciiFrame(c.Content, lower);
      ASSERT_TRUE(ModbusASCIIReplyComplete(ascii)) << ascii;
      judged = JudgeModbusASCIIReply(ascii, 1, 3, c.Count);
      EXPECT_EQ(judged.Verdict, c.Verdict) << "ASCII " << c.Name;
      EXPECT_EQ(judged.Data, c.Data) << "ASCII " << c.Name;
    }
  }
}

TEST(ModbusReplies, ABadChecksumIsFinalOnRTUAndAskedAgainOnASCII) {
  TBytes rtu = WithCRC({0x01, 0x03, 0x02, 0x00, 0x2A});
  // One flipped bit in the last CRC byte is enough; the content stays a valid reply, so only the
  // checksum can cause the verdict.
  rtu.back() ^= 0x01;
  EXPECT_EQ(JudgeModbusRTUReply(rtu, 1, 3, 1).Verdict, mvFailed);
  EXPECT_EQ(JudgeModbusRTUReply(TBytes{0x01, 0x83}, 1, 3, 1).Verdict, mvFailed);
  // A frame that keeps fewer than 3 bytes without its CRC is a failed attempt, not a reply.
  EXPECT_EQ(JudgeModbusRTUReply(WithCRC({0x01, 0x03}), 1, 3, 1).Verdict, mvRetry);

  std::string ascii = AsciiFrame({0x01, 0x03, 0x02, 0x00, 0x2A});
  // Index size - 3 is the last LRC digit, just before CR LF. The frame ends in D0, so the 0
  // becomes 1; the choice of digit makes sure that it really changes.
  ascii[ascii.size() - 3] = ascii[ascii.size() - 3] == '0' ? '1' : '0';
  EXPECT_EQ(JudgeModbusASCIIReply(ascii, 1, 3, 1).Verdict, mvRetry);
  EXPECT_EQ(JudgeModbusASCIIReply(":0103020\r\n0", 1, 3, 1).Verdict, mvFailed);
  EXPECT_EQ(JudgeModbusASCIIReply(":01030200002AD\r\n", 1, 3, 1).Verdict, mvRetry);  // odd digits
}

TEST(ModbusReplies, AsciiFrameIsWholeOnlyWithColonHexDigitsAndCRLF) {
  struct TCase {
    std::string Text;
    bool Complete;
  };
  // Only the form counts here, not the checksum: 01 83 02 would need the LRC 7A, yet the frame
  // ending in 79 is whole.
  const TCase cases[] = {
      {":01830279\r\n", true}, {":0183027\r\n", false},  {":01830279\r", false},       {":01830279", false},
      {"01830279\r\n", false}, {":0183G279\r\n", false}, {":01830279\r\n\r\n", false}, {":abcdef01\r\n", true},
  };
  for (const TCase& c : cases) EXPECT_EQ(ModbusASCIIReplyComplete(c.Text), c.Complete) << c.Text;
}

// Zero means that the length is not known yet. A normal reply takes 3 bytes, its byte count and 2
// for the CRC, so count 4 gives 9; an exception always takes 5. Count FF would give 260, and the
// expected answer there is the constant ModbusRTUMaxReply.
TEST(ModbusReplies, RTULengthIsKnownFromTheThirdByte) {
  EXPECT_EQ(ModbusRTUReplyLength(TBytes{0x01, 0x03}, 3), 0u);
  EXPECT_EQ(ModbusRTUReplyLength(TBytes{0x01, 0x03, 0x04}, 3), 9u);
  EXPECT_EQ(ModbusRTUReplyLength(TBytes{0x01, 0x83, 0x02}, 3), 5u);
  EXPECT_EQ(ModbusRTUReplyLength(TBytes{0x01, 0x03, 0xFF}, 3), ModbusRTUMaxReply);
}

TEST(ModbusReplies, TCPFramesAreTakenByTransactionAndUnit) {
  struct TCase {
    const char* Name;
    TBytes Frame;
    TModbusReplyVerdict Verdict;
    TBytes Data;
  };
  // Judged against transaction 7, unit 1 and function 3. A well-formed frame that belongs to
  // another exchange is mvRetry, while a frame too short for what it announces is mvFailed.
  const TCase cases[] = {
      {"normal", MBAP(7, {0x01, 0x03, 0x02, 0x12, 0x34}), mvData, {0x12, 0x34}},
      {"exception 02", MBAP(7, {0x01, 0x83, 0x02}), mvException, {0x02}},
      // Unlike the serial framings, the byte count need not be 2 x quantity (quantity 2 here).
      {"byte count 2 for quantity 2", MBAP(7, {0x01, 0x03, 0x02, 0xAB, 0xCD}), mvData, {0xAB, 0xCD}},
      {"foreign transaction", MBAP(6, {0x01, 0x03, 0x02, 0x12, 0x34}), mvRetry, {}},
      {"foreign unit", MBAP(7, {0x02, 0x03, 0x02, 0x12, 0x34}), mvRetry, {}},
      {"other protocol", MBAP(7, {0x01, 0x03, 0x02, 0x12, 0x34}, 1), mvRetry, {}},
      {"short unit reply", MBAP(7, {0x01, 0x03}), mvFailed, {}},
      {"short of its byte count", MBAP(7, {0x01, 0x03, 0x04, 0x12}), mvFailed, {}},
      {"fewer than 6 bytes", {0x00, 0x07, 0x00, 0x00, 0x00}, mvFailed, {}},
  };
  for (const TCase& c : cases) {
    TModbusReply judged = JudgeModbusTCPReply(c.Frame, 7, 1, 3);
    EXPECT_EQ(judged.Verdict, c.Verdict) << c.Name;
    EXPECT_EQ(judged.Data, c.Data) << c.Name;
  }
  EXPECT_EQ(ModbusTCPReplyLength(TBytes{0, 7, 0, 0, 0}), 0u);
  EXPECT_EQ(ModbusTCPReplyLength(MBAP(7, {0x01, 0x83, 0x02})), 9u);
}

TEST(ModbusReplies, TransactionIdentifierAdvancesByOneAndWraps) {
  const uint16_t first = NextModbusTransactionID();
  EXPECT_EQ(NextModbusTransactionID(), static_cast<uint16_t>(first + 1));
  uint16_t last = 0;
  // 65536 further calls run once through the whole 16-bit range and end on the value they started
  // from, so no value is skipped, zero included. The casts matter because first + 1 is computed as
  // int and would be 65536 after 65535.
  for (int i = 0; i < 65536; ++i) last = NextModbusTransactionID();
  EXPECT_EQ(last, static_cast<uint16_t>(first + 1));
}

TEST(ModbusReplies, ExceptionCodeTwoReadsAsIllegalDataAddressInBothLanguages) {
  const TModbusReply judged = JudgeModbusRTUReply(WithCRC({0x01, 0x83, 0x02}), 1, 3, 1);
  ASSERT_EQ(judged.Data, TBytes{0x02});
  EXPECT_EQ(ModbusErrorCodeString(judged.Data[0]), "Недопустимый номер регистра!");
  // The language belongs to one shared manager, so Russian is set again at the end for the tests
  // that run later in the same process.
  TLanguageManager::GetInstance().SetEnglishLanguage();
  EXPECT_EQ(ModbusErrorCodeString(judged.Data[0]), "Illegal data address!");
  TLanguageManager::GetInstance().SetRussianLanguage();
}

}  // namespace
}  // namespace km
