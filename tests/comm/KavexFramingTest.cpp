#include <gtest/gtest.h>

#include <array>

#include "comm/KavexFramingUnit.h"

namespace km {
namespace {

using TBytes = std::vector<uint8_t>;
using enum TKavexReplyKind;
using enum TKavexReplyVerdict;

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
  const TMemoryCase memories[] = {{'R', true, 0},  {'F', true, 1},  {'I', true, 2},  {'P', false, 0},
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
  struct TCase {
    TKavexReplyKind Kind;
    TBytes Reply;
    uint16_t Count;
    TKavexReplyVerdict Expected;
  };
  const TCase cases[] = {
      {rkRead, TBytes(19, 0), 16, rvShort},  // n + 3: another attempt
      {rkRead, TBytes(20, 0), 16, rvAccepted},
      {rkRead,
       [] {
         TBytes b(20, 0);
         b[0] = 1;
         return b;
       }(),
       16, rvFailed},                          // full length, status 1: final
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

// What the links put on the wire for each kind of request, byte for byte.
TEST(KavexBinaryFrames, RequestsOfEveryKindAreFramedByteForByte) {
  const uint8_t data[] = {0x11, 0x22, 0x33};
  struct TCase {
    TKavexRequest Request;
    TBytes Expected;
  };
  const TCase cases[] = {
      // A read carries the memory code with 0x80 and never its buffer.
      {{rkRead, 1, 0x2000, 16, nullptr}, {0x00, 0x20, 0x00, 0x00, 0x10, 0x00, 0x81, 0x00}},
      {{rkRead, 0, 0x0010, 4, data}, {0x10, 0x00, 0x00, 0x00, 0x04, 0x00, 0x80, 0x00}},
      {{rkRead, 2, 0xFFFFFFFF, 1024, nullptr}, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x04, 0x82, 0x00}},
      // A write carries the plain code and its bytes after the head.
      {{rkWrite, 2, 0x0500, 3, data}, {0x00, 0x05, 0x00, 0x00, 0x03, 0x00, 0x02, 0x00, 0x11, 0x22, 0x33}},
      {{rkWrite, 0, 0x01020304, 1, data}, {0x04, 0x03, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00, 0x11}},
      // A command: address 0, its data length, the command code, its data.
      {{rkCommand, 0x41, 0, 2, data}, {0, 0, 0, 0, 0x02, 0x00, 0x41, 0x00, 0x11, 0x22}},
      // The identification: the head alone.
      {{rkCommand, KavexIdentificationCommand, 0, 0, data}, {0, 0, 0, 0, 0, 0, 0x8F, 0}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(KavexRequest(cases[i].Request), cases[i].Expected) << i;
}

// The edges of reply judgement the transfer tests do not reach: empty and one-short replies,
// refusals of every kind, and command replies that announce more than they hold.
TEST(KavexBinaryFrames, RepliesShortRefusedOrInconsistentAreNotAccepted) {
  struct TCase {
    TKavexReplyKind Kind;
    TBytes Reply;
    uint16_t Count;
    TKavexReplyVerdict Expected;
  };
  const TCase cases[] = {
      {rkRead, {}, 0, rvShort},
      {rkRead, {0, 0, 0}, 0, rvShort},
      {rkRead, {0, 0, 0, 0}, 0, rvAccepted},
      {rkRead, {0xFF, 0, 0, 0, 1}, 1, rvFailed},
      {rkRead, TBytes(1027, 0), 1024, rvShort},
      {rkRead, TBytes(1028, 0), 1024, rvAccepted},
      {rkWrite, {}, 0, rvShort},
      {rkWrite, {0, 9, 9, 9, 9, 9}, 2, rvAccepted},  // longer than needed still counts
      {rkWrite, {0x80, 0, 0, 0}, 2, rvFailed},
      {rkCommand, {}, 0, rvShort},
      {rkCommand, {0, 0, 0}, 0, rvShort},
      {rkCommand, {0, 0, 0, 0, 0}, 0, rvFailed},     // length field cut off
      {rkCommand, {0, 0, 0, 0, 0, 0}, 0, rvFailed},  // announces 0 but has no head
      {rkCommand, {0, 0, 0, 0, 0, 0, 0, 0}, 0, rvAccepted},
      {rkCommand, TBytes{0, 0, 0, 0, 0x00, 0x01, 0, 0}, 0, rvFailed},  // announces 256, holds 0
      {rkCommand, {1, 0, 0, 0, 0, 0, 0, 0}, 0, rvFailed},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(JudgeKavexReply(cases[i].Kind, cases[i].Reply, cases[i].Count), cases[i].Expected) << "case " << i;
}

TEST(KavexBinaryFrames, AcceptedRepliesYieldTheirData) {
  const TBytes read = {0, 0xA1, 0xA2, 0xA3, 1, 2, 3, 4, 0xEE};  // bytes 1-3 are not data, 0xEE is extra
  EXPECT_EQ(TBytes(KavexReplyData(rkRead, read, 4).begin(), KavexReplyData(rkRead, read, 4).end()),
            (TBytes{1, 2, 3, 4}));
  EXPECT_TRUE(KavexReplyData(rkWrite, TBytes{0, 0, 0, 0, 5}, 1).empty());
  const TBytes command = {0, 0, 0, 0, 3, 0, 0x8F, 0, 'a', 'b', 'c', 'd'};
  const auto data = KavexReplyData(rkCommand, command, 0);
  EXPECT_EQ(std::string(data.begin(), data.end()), "abc");

  TBytes big = {0, 0, 0, 0, 0x2C, 0x01, 0x8F, 0};  // announces 300 bytes
  for (int i = 0; i < 300; ++i) big.push_back(static_cast<uint8_t>(i));
  EXPECT_EQ(KavexReplyData(rkCommand, big, 0).size(), 300u);
}

TEST(KavexBinaryFrames, IdentificationTextHasBlanksForZeroBytesAndIsUTF8) {
  // Zero bytes inside the identification become blanks; the text is converted from CP1251.
  const TBytes id = {'D', 0, 0xC4, 0, 'x'};
  EXPECT_EQ(KavexIdentificationText(id, 4), "D Д ");
  EXPECT_EQ(KavexIdentificationText(id, 0), "");
  EXPECT_EQ(KavexIdentificationText(id, 200), "D Д x");  // never beyond the buffer
  // Only the first 255 bytes have their zeros blanked.
  TBytes full(256, 'a');
  full[254] = 0;
  full[255] = 0;
  const std::string text = KavexIdentificationText(full, 256);
  ASSERT_EQ(text.size(), 256u);
  EXPECT_EQ(text[254], ' ');
  EXPECT_EQ(text[255], '\0');
}

}  // namespace
}  // namespace km
