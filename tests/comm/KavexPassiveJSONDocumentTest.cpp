// What the instrument classes read of a pushed document, and the instrument's Wi-Fi block as the
// Wi-Fi dialog edits it.
#include "comm/KavexPassiveJSONDocumentUnit.h"
#include "comm/KavexPassiveJSONWiFiConfigurationUnit.h"
#include "base/DateUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace km {
namespace {

// The same document object is parsed into twice, so the second half also shows that values of an
// earlier parse do not survive: pressure is absent from the second text and must come out empty,
// not as 101.325.
TEST(KavexPassiveJSONDocument, ReadsTheMembersAndCountsWhatDoesNotConvertAsMissing) {
  TKavexPassiveJSONDocument document;
  ASSERT_TRUE(ParseKavexPassiveJSONDocument(
      R"({"techNumber":"1","configs":2317,"timestamp":1700000000,"errors":514,"temperature":21.5,)"
      R"("humidity":45,"pressure":101.325,"battery":87,"signal":-67})",
      document));
  EXPECT_EQ(document.Configs, 2317u);
  EXPECT_EQ(document.Timestamp, 1700000000);
  EXPECT_EQ(document.Errors, 514u);
  EXPECT_EQ(document.Temperature, 21.5);
  EXPECT_EQ(document.Humidity, 45.0);
  EXPECT_EQ(document.Pressure, 101.325);
  EXPECT_EQ(document.Battery, 87);
  EXPECT_EQ(document.Signal, -67);

  ASSERT_TRUE(ParseKavexPassiveJSONDocument(
      R"({"configs":-1,"errors":"2","temperature":"21.5","humidity":null,"battery":87.5,"signal":true,)"
      R"("timestamp":18446744073709551615})",
      document));
  // Numbers in quotes, null, true, a fraction for a whole number, a negative value for an unsigned
  // one and a timestamp beyond the signed 64-bit range are not converted. Errors differs from the
  // rest: it falls back to 0 instead of being empty.
  EXPECT_EQ(document.Configs, std::nullopt);
  EXPECT_EQ(document.Errors, 0u);
  EXPECT_EQ(document.Temperature, std::nullopt);
  EXPECT_EQ(document.Humidity, std::nullopt);
  EXPECT_EQ(document.Pressure, std::nullopt);
  EXPECT_EQ(document.Battery, std::nullopt);
  EXPECT_EQ(document.Signal, std::nullopt);
  EXPECT_EQ(document.Timestamp, std::nullopt);

  // The text must be a complete JSON object; an array, a bare number, a bare string and a cut-off
  // object are refused.
  for (const char* text : {"", "[1]", "12", "{", "\"a\""})
    EXPECT_FALSE(ParseKavexPassiveJSONDocument(text, document)) << text;
}

TEST(KavexPassiveJSONDocument, ARowTakesTheInstrumentsLocalTimeElseTheReceiveTime) {
  // POSIX zone strings count hours west of Greenwich as positive, so UTC-3 lies three hours east.
  // The setting holds for the whole process, hence the reset at the end.
  setenv("TZ", "UTC-3", 1);
  tzset();
  TKavexPassiveJSONDeviceData data{1700000500, "???", "10.0.0.5", ""};
  TKavexPassiveJSONDocument document;
  document.Timestamp = 1700000000 + 3 * 3600;  // the instrument's wall clock three hours east
  EXPECT_EQ(KavexPassiveJSONRecordTime(data, document), 1700000000000);
  document.Timestamp = 0;
  EXPECT_EQ(KavexPassiveJSONRecordTime(data, document), 1700000500000);
  document.Timestamp.reset();
  EXPECT_EQ(KavexPassiveJSONRecordTime(data, document), 1700000500000);
  // A time too large to be turned into milliseconds is treated like a missing or zero one: the
  // receive time 1700000500 s is used.
  document.Timestamp = INT64_MAX;
  EXPECT_EQ(KavexPassiveJSONRecordTime(data, document), 1700000500000);
  unsetenv("TZ");
  tzset();
}

using TBlock = std::vector<uint8_t>;

// The generator is passed by reference so that it advances and successive blocks differ, while the
// fixed seeds in the tests keep a failure repeatable.
TBlock RandomBlock(std::mt19937& aRandom) {
  TBlock block(KavexPassiveJSONWiFiBlockSize);
  for (uint8_t& b : block) b = static_cast<uint8_t>(aRandom());
  return block;
}

// Whatever the instrument holds, decoding and writing back unchanged gives the same bytes.
TEST(KavexPassiveJSONWiFiConfiguration, AnUneditedBlockGoesBackAsItWasRead) {
  std::mt19937 random(7);
  for (int i = 0; i < 2000; ++i) {
    const TBlock read = RandomBlock(random);
    TKavexPassiveJSONWiFiConfiguration configuration;
    ASSERT_TRUE(DecodeKavexPassiveJSONWiFiConfiguration(read, configuration));
    // Random blocks rarely hold a send period that is a multiple of the record period. With 60 and
    // 149 the factor decodes to 2, yet 149 must be written back, not 120. Leftover bytes behind
    // the zero that ends a text must survive as well.
    TBlock written = read;
    ASSERT_TRUE(EncodeKavexPassiveJSONWiFiConfiguration(configuration, written));
    ASSERT_EQ(written, read) << i;
  }
}

TEST(KavexPassiveJSONWiFiConfiguration, FieldsLieWhereTheInstrumentKeepsThem) {
  std::mt19937 random(11);
  const TBlock read = RandomBlock(random);
  TKavexPassiveJSONWiFiConfiguration configuration;
  ASSERT_TRUE(DecodeKavexPassiveJSONWiFiConfiguration(read, configuration));
  SetKavexPassiveJSONWiFiText(configuration.AccessPoint, "Цех-1");
  SetKavexPassiveJSONWiFiText(configuration.Password, std::string(40, 'p'));
  configuration.ServerAddress = 0xC0A8000A;  // 192.168.0.10
  configuration.ServerPort = 16445;
  configuration.RecordPeriod = 60;
  configuration.SendPeriodFactor = 10;
  // Flipping the flag, rather than setting it, guarantees a change whatever the random block held.
  configuration.Active = !configuration.Active;
  TBlock written = read;
  ASSERT_TRUE(EncodeKavexPassiveJSONWiFiConfiguration(configuration, written));

  // Starting from the block as read makes the comparison cover the untouched bytes too, such as 4
  // to 23. Numbers are stored low byte first: the send period is 60 * 10 = 600 = 0x0258, and the
  // port 16445 = 0x403D.
  TBlock expected = read;
  // Configuration word: only bit 9 changes.
  expected[1] ^= 0x02;
  expected[2] = 60;
  expected[3] = 0;
  expected[24] = 0x58;  // 600 s
  expected[25] = 0x02;
  const TBlock accessPoint = {0xD6, 0xE5, 0xF5, '-', '1'};
  // The whole 32-byte field is cleared first, since no random bytes may remain behind the five
  // CP1251 characters of the new name.
  std::fill(expected.begin() + 26, expected.begin() + 58, 0);
  std::copy(accessPoint.begin(), accessPoint.end(), expected.begin() + 26);
  std::fill(expected.begin() + 58, expected.begin() + 89, 'p');
  expected[89] = 0;  // 31 characters and a zero
  const TBlock tail = {10, 0, 168, 192, 0x3D, 0x40};
  std::copy(tail.begin(), tail.end(), expected.begin() + 90);
  EXPECT_EQ(written, expected);

  TKavexPassiveJSONWiFiConfiguration back;
  ASSERT_TRUE(DecodeKavexPassiveJSONWiFiConfiguration(written, back));
  EXPECT_EQ(back, configuration);
  EXPECT_EQ(KavexPassiveJSONWiFiText(back.AccessPoint), "Цех-1");
  EXPECT_EQ(KavexPassiveJSONWiFiText(back.Password), std::string(31, 'p'));

  SetKavexPassiveJSONWiFiText(configuration.AccessPoint, "");
  EXPECT_EQ(configuration.AccessPoint, (std::array<uint8_t, 32>{}));
}

TEST(KavexPassiveJSONWiFiConfiguration, TheSendPeriodBecomesTheNearestFactor) {
  // Exact halves go to the even factor: 150 / 60 = 2.5 gives 2, 90 / 60 = 1.5 gives 2 and 30 / 60
  // = 0.5 gives 0. A record period of 0 gives factor 0 instead of a division by zero.
  struct {
    uint16_t record, send, factor;
  } cases[] = {{60, 600, 10}, {60, 149, 2}, {60, 150, 2}, {60, 151, 3}, {60, 90, 2}, {60, 30, 0}, {0, 600, 0}};
  for (const auto& c : cases) {
    TBlock block(KavexPassiveJSONWiFiBlockSize);
    block[2] = static_cast<uint8_t>(c.record);
    block[3] = static_cast<uint8_t>(c.record >> 8);
    block[24] = static_cast<uint8_t>(c.send);
    block[25] = static_cast<uint8_t>(c.send >> 8);
    TKavexPassiveJSONWiFiConfiguration configuration;
    ASSERT_TRUE(DecodeKavexPassiveJSONWiFiConfiguration(block, configuration));
    EXPECT_EQ(configuration.SendPeriodFactor, c.factor) << c.record << " " << c.send;
  }
  TKavexPassiveJSONWiFiConfiguration configuration;
  // The last field, the port, ends at byte 95, so 95 bytes are one too few. Both directions refuse
  // such a block, and encoding must leave it unchanged.
  TBlock shortBlock(95);
  EXPECT_FALSE(DecodeKavexPassiveJSONWiFiConfiguration(shortBlock, configuration));
  EXPECT_FALSE(EncodeKavexPassiveJSONWiFiConfiguration(configuration, shortBlock));
  EXPECT_EQ(shortBlock, TBlock(95));
}

}  // namespace
}  // namespace km
