/*
 * Checks reads and writes of bit spans in byte buffers, and two string predicates. Bits count from
 * the least significant bit of byte 0 upwards, and a span includes both its ends. Tables cover
 * ordinary and reversed spans; later tests cover single bits, narrow arguments and refused ranges.
 */
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <vector>

#include "comm/AnsiStringRecordHelperUnit.h"
#include "comm/BitOperationsUnit.h"

namespace km {
namespace {

struct TGetBitsCase {
  std::vector<uint8_t> Data;
  uint16_t First, Last;
  uint32_t Expected;
};

// The bytes 0x34, 0x12 read as 0x1234, so bits 4 to 11 give 0x23. The last case crosses three
// bytes: bits 15 to 24 are ten ones, 0x3FF.
TEST(BitOperations, GetBitsPicksTheSpanFromTheLeastSignificantBitOfTheFirstByte) {
  const TGetBitsCase cases[] = {
      {{0x34, 0x12}, 4, 11, 0x23},
      {{0x34, 0x12}, 0, 15, 0x1234},
      {{0x34, 0x12}, 11, 4, 0},  // last before first
      {{0x34, 0x12}, 2, 2, 1},
      {{0x34, 0x12}, 3, 3, 0},
      {{0x78, 0x56, 0x34, 0x12}, 0, 31, 0x12345678},
      {{0x00, 0x80, 0xFF, 0x01}, 15, 24, 0x3FF},
  };
  for (const TGetBitsCase& c : cases) {
    EXPECT_EQ(GetBits(c.Data, c.First, c.Last), c.Expected) << c.First << ".." << c.Last;
  }
}

struct TSetBitsCase {
  std::vector<uint8_t> Before;
  uint16_t First, Last;
  uint32_t Value;
  std::vector<uint8_t> After;
};

// In the case of span 6 to 9, only the low four bits of the value, 0101, are stored: they set bits
// 6 and 8, giving 0x40, 0x01.
TEST(BitOperations, SetBitsChangesOnlyTheSpan) {
  const TSetBitsCase cases[] = {
      {{0xFF, 0xFF}, 4, 5, 0, {0xCF, 0xFF}},
      {{0xAA, 0x55}, 9, 3, 0xFFFFFFFF, {0xAA, 0x55}},  // last before first: nothing
      {{0x00, 0x00}, 4, 11, 0x23, {0x30, 0x02}},
      {{0x00, 0x00}, 6, 9, 0xFFFFFFF5, {0x40, 0x01}},  // value bits beyond the span are ignored
      {{0x12, 0x34, 0x56, 0x78}, 0, 31, 0xCAFEBABE, {0xBE, 0xBA, 0xFE, 0xCA}},
  };
  for (const TSetBitsCase& c : cases) {
    // SetBits edits its buffer in place, so each const case works on a copy.
    std::vector<uint8_t> data = c.Before;
    SetBits(data, c.First, c.Last, c.Value);
    EXPECT_EQ(data, c.After) << c.First << ".." << c.Last;
  }
}

TEST(BitOperations, SingleBitsKeepTheirNeighbours) {
  std::array<uint8_t, 2> data{0x00, 0xFF};
  SetBit(data, 3, true);
  // Bit 12 is bit 4 of the second byte, so clearing it turns 0xFF into 0xEF.
  SetBit(data, 12, false);
  EXPECT_EQ(data[0], 0x08);
  EXPECT_EQ(data[1], 0xEF);
  EXPECT_TRUE(GetBit(data, 3));
  EXPECT_FALSE(GetBit(data, 12));
  SetBit(data, 3, true);  // setting a set bit leaves it set
  EXPECT_EQ(data[0], 0x08);
}

TEST(BitOperations, EightBitFormsWidenTheirArguments) {
  const std::vector<uint8_t> data{0x34, 0x12};
  EXPECT_EQ(GetBits(data, uint8_t{4}, uint8_t{11}), 0x23u);
  std::vector<uint8_t> target{0xFF, 0xFF};
  SetBits(target, uint8_t{4}, uint8_t{5}, uint8_t{0});
  EXPECT_EQ(target, (std::vector<uint8_t>{0xCF, 0xFF}));
}

TEST(BitOperations, BitsOutsideTheBufferOrWiderThan32BitsAreRefused) {
  std::vector<uint8_t> data{0x01, 0x02};
  EXPECT_THROW(GetBit(data, 16), std::out_of_range);
  EXPECT_THROW(SetBit(data, 16, true), std::out_of_range);
  EXPECT_THROW(GetBits(data, 8, 16), std::out_of_range);
  // Bit 15 lies inside the buffer and bit 16 outside, so the range must be refused before anything
  // is written.
  EXPECT_THROW(SetBits(data, 15, 16, 3), std::out_of_range);
  EXPECT_EQ(data, (std::vector<uint8_t>{0x01, 0x02}));
  std::vector<uint8_t> wide(8, 0xFF);
  // Bits 0 to 32 fit the eight bytes but make 33 bits, hence a different exception.
  EXPECT_THROW(GetBits(wide, 0, 32), std::invalid_argument);
  EXPECT_THROW(SetBits(wide, 1, 33, 0), std::invalid_argument);
  EXPECT_EQ(wide, std::vector<uint8_t>(8, 0xFF));
}

TEST(ByteStringTests, FilledWithAndDigits) {
  struct TCase {
    std::string Text;
    bool FilledWithFF, Digits;
  };
  // An empty string satisfies neither predicate. The last text has an explicit length to keep its
  // zero byte, and its literal is split so that the 4 does not join the octal escape.
  const TCase cases[] = {
      {"", false, false},
      {"\xFF\xFF\xFF", true, false},
      {"\xFF\xFF!", false, false},
      {"12345678", false, true},
      {"1234567a", false, false},
      {" 1234", false, false},
      {std::string("12\0"
                   "4",
                   4),
       false, false},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(IsFilledWith(c.Text, 0xFF), c.FilledWithFF) << c.Text;
    EXPECT_EQ(IsDigits(c.Text), c.Digits) << c.Text;
  }
}

}  // namespace
}  // namespace km
