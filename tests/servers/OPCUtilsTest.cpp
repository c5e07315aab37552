// What every OPC object of the server shares: the switches file, the result texts, the quality of
// a value, the time conversions, the relative times of historical reads and the area masks.
#include "servers/OPCUtilsUnit.h"

#include "comm/OPCInterfacesUnit.h"
#include "model/ChannelUnit.h"
#include "model/ParameterUnit.h"
#include "servers/OPCServerSettingsUnit.h"
#include "tests/model/TimeZoneScope.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"

#include <gtest/gtest.h>

namespace km {
namespace {

// Each case loads into a fresh settings object, so a flag the file does not set shows its default
// and not the value of the case before.
TEST(OPCServerSettings, FileValuesAndDefaults) {
  test::TConfigurationScope configuration;
  struct TCase {
    const char* File;
    TOPCServerSettings Expected;
  };
  // The flags of Expected stand in the order DA2, HDA, AE, SP. An integer other than zero switches
  // a flag on, so 0x10, -1 and 2 all count; "true", "1.0" and an empty value are not integers and
  // leave the default, which is on for SPActive alone. A key under another section is ignored.
  const TCase cases[] = {
      {"", {false, false, false, true}},
      {"[OPCServer]\nDA2Active=1\n", {true, false, false, true}},
      {"[OPCServer]\nDA2Active=true\n", {false, false, false, true}},
      {"[OPCServer]\nDA2Active=0x10\nHDAActive=-1\nAEActive=2\nSPActive=0\n", {true, true, true, false}},
      {"[OPCServer]\nSPActive=\nAEActive=1.0\n", {false, false, false, true}},
      {"[Other]\nDA2Active=1\n", {false, false, false, true}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    configuration.Write("opcserver.ini", c.File);
    TOPCServerSettings settings;
    settings.LoadOPCServerSettings();
    EXPECT_EQ(settings, c.Expected);
  }
  // What is saved reads back, and only the four keys are written.
  const TOPCServerSettings saved{true, false, true, false};
  // Three of these flags differ from their defaults, and the last case left a file that yields
  // only defaults, so a save that wrote nothing would fail the comparison below.
  saved.SaveOPCServerSettings();
  TOPCServerSettings loaded;
  loaded.LoadOPCServerSettings();
  EXPECT_EQ(loaded, saved);
  // The free function fills the settings shared by the whole process, which OPCServerSettings()
  // returns, from the same file.
  LoadOPCServerSettings();
  EXPECT_EQ(OPCServerSettings(), saved);
  // The shared settings outlive this test, so they go back to defaults before another test reads
  // them.
  SetOPCServerSettings({});
}

TEST(OPCErrorText, OwnOPCAndSystemCodes) {
  // The codes are kept unsigned because those with the top bit set do not fit a positive HRESULT;
  // the cast comes at the call. 0xA0510104 lies just past the server's own DA2, HDA and AE codes
  // and shows that an unknown code gives an empty text.
  const std::pair<uint32_t, const char*> cases[] = {
      {0xA0510101u, "DA2 server is down due to user settings."},
      {0xA0510102u, "HDA server is down due to user settings."},
      {0xA0510103u, "AE server is down due to user settings."},
      {0xA0510201u, "Object is inaccessible for logged user."},
      {0xC004000Cu, "Duplicate name not allowed."},
      {0x0004000Fu, "The operation cannot be completed because the object still has references that exist."},
      {0xC0040206u, "Information is not available."},
      // A system code: the text without its final full stop.
      {0x80070005u, "Access is denied"},
      {0x80070057u, "The parameter is incorrect"},
      // Nobody's code.
      {0xA0510104u, ""},
      {0x12345678u, ""},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(OPCErrorText(static_cast<HRESULT>(code)), text) << std::hex << code;
}

TEST(OPCParameterQuality, FromTheStateOfParameterAndDevice) {
  // No object lives at this address: the pointer only has to be non-null to mark the device as
  // polled, and must not be dereferenced.
  TDeviceCommunicationThread* const someThread = reinterpret_cast<TDeviceCommunicationThread*>(0x1000);
  auto device = test::MakeTestDevice(1);
  TParameter& parameter = *device->Channels()[0]->Parameters()[0];
  struct TCase {
    const char* Name;
    bool Active;
    bool Polling;
    int64_t CurrentData;
    int64_t LastPoll;
    bool Error;
    uint8_t Quality;
  };
  // In OPC DA the top two bits of the quality byte give the main status: 0xC0 is good, while the
  // other values here are all bad and differ in the reason held by the lower bits. The inactive
  // and error rows repeat the good row but for one flag, so that flag alone decides.
  const TCase cases[] = {
      {"good", true, true, 1700000000000, 1700000000000, false, 0xC0},
      {"inactive", false, true, 1700000000000, 1700000000000, false, 0x04},
      {"not polled", true, false, 0, 0, false, 0x1C},
      {"polling started, no poll finished", true, true, 0, 0, false, 0x20},
      {"after a poll in error", true, true, 1700000000000, 1700000000000, true, 0x00},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    parameter.SetActive(c.Active);
    device->SetDeviceCommunicationThread(c.Polling ? someThread : nullptr);
    device->SetCurrentDataTimestamp(c.CurrentData);
    device->SetLastPoll(c.LastPoll);
    // All rows share one parameter, so an error left from an earlier row would spoil the next.
    parameter.DropErrors();
    if (c.Error) parameter.SetError("нет связи");
    EXPECT_EQ(OPCParameterQuality(parameter), c.Quality);
  }
  // The last row leaves the made-up pointer set; it is taken off before the device is destroyed.
  device->SetDeviceCommunicationThread(nullptr);
}

// Rows of a season other than the present one keep their own offset.
TEST(OPCTimes, ZoneRulesOfTheDateNotOfNow) {
  test::TZoneScope zone("Europe/Berlin");
  const TDateTime january = EncodeDateTime({2026, 1, 15, 12, 0, 0, 0});
  const TDateTime july = EncodeDateTime({2026, 7, 15, 12, 0, 0, 0});
  // 11:00 and 10:00 UTC.
  const int64_t januaryUTC = UnixMsToFileTime(1768474800000);
  const int64_t julyUTC = UnixMsToFileTime(1784109600000);
  // Berlin is one hour ahead of UTC in January and two in July, so applying today's offset to both
  // dates would put one of them an hour out, whatever the season of the run.
  EXPECT_EQ(LocalDateTimeToFileTime(january), januaryUTC);
  EXPECT_EQ(LocalDateTimeToFileTime(july), julyUTC);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", FileTimeToLocalDateTime(januaryUTC)), "2026-01-15 12:00:00");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", FileTimeToLocalDateTime(julyUTC)), "2026-07-15 12:00:00");
  // Stored milliseconds become whole seconds, halves to even.
  EXPECT_EQ(UnixMsToOPCFileTime(1768474800499), januaryUTC);
  // Second 1768474800 is even, so its half rounds down to it; 1768474801.5 rounds up to
  // 1768474802, hence two seconds of 10,000,000 file time units each.
  EXPECT_EQ(UnixMsToOPCFileTime(1768474800500), januaryUTC);
  EXPECT_EQ(UnixMsToOPCFileTime(1768474801500), januaryUTC + 2 * 10000000);
}

// Every relative time against one instant: Sunday 2026-03-29 14:30:15.250 in Berlin, the day
// the clocks went forward at 02:00.
TEST(ParseOPCHDATime, RelativeTimesAgainstOneInstant) {
  test::TZoneScope zone("Europe/Berlin");
  const TDateTime now = EncodeDateTime({2026, 3, 29, 14, 30, 15, 250});
  struct TCase {
    const char* Text;
    const char* Expected;  // nullptr: not a relative time
  };
  // A word cuts the instant down to the start of its unit, with weeks starting on Monday, then
  // offsets apply from left to right: MONTH+1MO-1D goes from 1 March to 1 April and back to 31
  // March. M means minutes and MO months, so NOW-90S+2M adds 30 seconds. Offsets too large to
  // represent are refused.
  const TCase cases[] = {
      {"NOW", "2026-03-29 14:30:15.250"},
      {"now", "2026-03-29 14:30:15.250"},
      {"  Now  ", "2026-03-29 14:30:15.250"},
      {"SECOND", "2026-03-29 14:30:15.000"},
      {"MINUTE", "2026-03-29 14:30:00.000"},
      {"HOUR", "2026-03-29 14:00:00.000"},
      {"DAY", "2026-03-29 00:00:00.000"},
      {"WEEK", "2026-03-23 00:00:00.000"},
      {"MONTH", "2026-03-01 00:00:00.000"},
      {"YEAR", "2026-01-01 00:00:00.000"},
      {" NOW - 1D ", nullptr},
      {"NOW -1D", "2026-03-28 14:30:15.250"},
      {"NOW-1 D", "2026-03-28 14:30:15.250"},
      {"DAY-1D+8H", "2026-03-28 08:00:00.000"},
      {"MONTH+1MO-1D", "2026-03-31 00:00:00.000"},
      {"NOW+5", "2026-03-29 14:30:15.250"},
      {"NOW+5MS", "2026-03-29 14:30:15.250"},
      {"NOW+5X", nullptr},
      {"+1H", nullptr},
      {"", nullptr},
      {"TODAY", nullptr},
      {"YEAR-1Y", "2025-01-01 00:00:00.000"},
      {"MONTH+1Y", "2027-03-01 00:00:00.000"},
      {"NOW-90S+2M", "2026-03-29 14:30:45.250"},
      {"WEEK+2W-1D", "2026-04-05 00:00:00.000"},
      {"DAY+30MO", "2028-09-29 00:00:00.000"},
      {"NOW+99999999999999Y", nullptr},
      {"NOW+9223372036854775807S", nullptr},
      {"NOW--1D", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TDateTime result = -1;
    const bool parsed = ParseOPCHDATime(c.Text, result, now);
    // A mismatch must end the test here, since the comparison below would otherwise be given a
    // null Expected.
    ASSERT_EQ(parsed, c.Expected != nullptr);
    if (parsed)
      EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", result), c.Expected);
    else
      EXPECT_EQ(result, -1) << "the out value is left alone";
  }
}

// Offsets count on the wall clock: across the change a day back is 23 hours of real time, and
// the result's own offset applies when it becomes a file time.
TEST(ParseOPCHDATime, AcrossADaylightSavingChange) {
  test::TZoneScope zone("Europe/Berlin");
  const TDateTime now = EncodeDateTime({2026, 3, 29, 12, 0, 0, 0});
  TDateTime yesterday = 0;
  ASSERT_TRUE(ParseOPCHDATime("NOW-1D", yesterday, now));
  // Noon on the 29th is 10:00 UTC and noon on the 28th is 11:00 UTC, which leaves 23 hours between
  // them.
  EXPECT_EQ(LocalDateTimeToFileTime(now) - LocalDateTimeToFileTime(yesterday), 23LL * 3600 * 10000000);
  TDateTime threeOClock = 0;
  // Three real hours after midnight would read 04:00 on the wall clock, because the hour from
  // 02:00 is skipped; the offset gives 03:00.
  ASSERT_TRUE(ParseOPCHDATime("DAY+3H", threeOClock, now));
  EXPECT_EQ(LocalDateTimeToFileTime(threeOClock), UnixMsToFileTime(1774746000000));  // 01:00 UTC
  // A Sunday's week began six days before.
  TDateTime week = 0;
  // The last minute of a Sunday still belongs to the week begun on Monday the 19th, even on the
  // day the clocks go back.
  ASSERT_TRUE(ParseOPCHDATime("WEEK", week, EncodeDateTime({2026, 10, 25, 23, 59, 0, 0})));
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", week), "2026-10-19 00:00");
}

TEST(MatchesMask, FileNameMasksWithoutEscape) {
  struct TCase {
    const char* Text;
    const char* Mask;
    bool Matches;
  };
  // Case is ignored, for Cyrillic too. Brackets form a set, negated by a leading "!", so "*[12]*"
  // looks for a 1 or a 2 anywhere; an unclosed bracket and a backslash stand for themselves.
  // Spaces count, so "(?) T " needs the trailing one. In "котел?ня*" the "?" takes "ь" and "н"
  // fits, but "я" meets "а". For "*abd" the star must try again after the first "ab" is followed
  // by "c".
  const TCase cases[] = {
      {"Room 1 [123]", "*[12]*", true},
      {"Room 3 [345]", "*[12]*", false},
      {"Склад [002]", "*[12]*", true},
      {"(0) T ", "(?) t *", true},
      {"(0) T", "(?) T ", false},
      {"Котельная [001]", "КОТЕЛЬ*", true},
      {"Котельная [001]", "котел?ня*", false},
      {"Room 1 [123]", "Room [0-9]*", true},
      {"Room A [123]", "Room [!0-9]*", true},
      {"Room 1 [123]", "Room [!0-9]*", false},
      {"a\\b", "a\\b", true},
      {"a\\b", "a?b", true},
      {"[x", "[x", true},
      {"", "*", true},
      {"", "?", false},
      {"abc", "a*b*c*", true},
      {"abcabd", "*abd", true},
  };
  for (const TCase& c : cases) EXPECT_EQ(MatchesMask(c.Text, c.Mask), c.Matches) << c.Text << " ~ " << c.Mask;
}

}  // namespace
}  // namespace km
