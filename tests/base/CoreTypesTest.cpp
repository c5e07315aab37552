#include "base/DateUtils.h"
#include "base/GUID.h"
#include "base/InlineList.h"
#include "base/NumberFormat.h"
#include "base/StringUtils.h"
#include "base/WholeSecondsUnit.h"
#include "tests/model/TimeZoneScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <clocale>
#include <set>
#include <stdexcept>

namespace km {
namespace {

TEST(GUID, TextFormsAndId) {
  auto g = StringToGUID("{ffffffff-0001-4abc-8def-0123456789ab}");
  EXPECT_EQ(g.ToString(), "{FFFFFFFF-0001-4ABC-8DEF-0123456789AB}");
  EXPECT_EQ(g.Id(), 4294967295u);
  EXPECT_EQ(TGUID::FromBytes(g.ToBytes().data()), g);
  for (const char* bad : {"", "{FFFFFFFF-0001-4ABC-8DEF-0123456789A}", "FFFFFFFF-0001-4ABC-8DEF-0123456789ABCD",
                          "{FFFFFFFF-0001-4ABC-8DEF-0123456789AG}", "{FFFFFFFF+0001-4ABC-8DEF-0123456789AB}"}) {
    EXPECT_FALSE(TryStringToGUID(bad).has_value()) << bad;
  }
  EXPECT_THROW(StringToGUID("nope"), std::invalid_argument);
}

TEST(GUID, NewGUIDsDiffer) {
  std::set<TGUID> seen;
  for (int i = 0; i < 1000; ++i) {
    auto g = TGUID::NewGUID();
    EXPECT_FALSE(g.IsEmpty());
    EXPECT_EQ(g.D3 >> 12, 4);
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(GUID, IniFileNames) {
  struct {
    const char* name;
    bool expected;
  } cases[] = {{"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}.ini", true},
               {"{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}.INI", true},
               {"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}.ini.bak", false},
               {"copy of {0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}.ini", false},
               {"device.ini", false}};
  for (auto c : cases) EXPECT_EQ(IsGUIDIniFileName(c.name), c.expected) << c.name;
}

TEST(NumberFormat, FloatToStrGeneralForm) {
  struct {
    double value;
    const char* text;
  } cases[] = {{0, "0"},
               {12.5, "12.5"},
               {-12.5, "-12.5"},
               {0.1, "0.1"},
               {1.0 / 3, "0.333333333333333"},
               {100, "100"},
               {1e20, "1E20"},
               {1.5e-6, "1.5E-6"},
               {0.00001, "0.00001"},
               {123456789012345.0, "123456789012345"},
               {1234567890123456.0, "1.23456789012346E15"},
               {NAN, "NAN"},
               {-INFINITY, "-INF"}};
  for (auto c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << c.text;
  for (auto c : cases) {
    double back;
    ASSERT_TRUE(TryStrToFloat(c.text, back)) << c.text;
    if (std::isinf(c.value)) {
      EXPECT_EQ(back, c.value);
    } else if (!std::isnan(c.value)) {
      EXPECT_NEAR(back, c.value, std::fabs(c.value) * 1e-14) << c.text;
    }
  }
}

TEST(NumberFormat, ParsingIsStrict) {
  double d;
  for (const char* bad : {"", " ", "1.2.3", "1,234.5", "12a", "--1", "0x10"})
    EXPECT_FALSE(TryStrToFloat(bad, d)) << bad;
  EXPECT_TRUE(TryStrToFloat(" +1,5e1 ", d));
  EXPECT_DOUBLE_EQ(d, 15);
  int32_t i;
  EXPECT_TRUE(TryStrToInt("-2147483648", i));
  EXPECT_FALSE(TryStrToInt("2147483648", i));
  EXPECT_TRUE(TryStrToInt("0x7F", i));
  EXPECT_EQ(i, 127);
  int64_t l;
  EXPECT_TRUE(TryStrToInt64("-9223372036854775808", l));
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", l));
  uint64_t u;
  EXPECT_FALSE(TryStrToUInt64("-1", u));
  EXPECT_FALSE(TryStrToUInt64("18446744073709551616", u));
}

TEST(NumberFormat, RoundHalfEven) {
  struct {
    double v;
    int64_t r;
  } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {2.4999, 2}, {1e300, INT64_MAX}, {NAN, 0}};
  for (auto c : cases) EXPECT_EQ(RoundHalfEven(c.v), c.r) << c.v;
}

// Milliseconds to whole seconds, halves to the even second, before the epoch too, and without a
// detour through floating point that would lose the half far from it.
TEST(DateUtils, MillisecondsRoundToWholeSecondsHalvesToEven) {
  struct {
    int64_t Ms;
    int64_t Seconds;
  } cases[] = {{0, 0},
               {499, 0},
               {500, 0},
               {501, 1},
               {1499, 1},
               {1500, 2},
               {2500, 2},
               {-499, 0},
               {-500, 0},
               {-501, -1},
               {-1500, -2},
               {-2500, -2},
               {1764592298500, 1764592298},
               {1764592299500, 1764592300},
               {9007199254740993500, 9007199254740994},
               {INT64_MAX, INT64_MAX / 1000 + 1},
               {INT64_MIN, INT64_MIN / 1000 - 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(RoundMsToSeconds(c.Ms), c.Seconds) << c.Ms;
    if (c.Ms != INT64_MAX && c.Ms != INT64_MIN) {
      EXPECT_EQ(RoundMsToWholeSecondMs(c.Ms), c.Seconds * 1000) << c.Ms;
    }
  }
  // Within half a second of either end the second is out of range: the end itself.
  EXPECT_EQ(RoundMsToWholeSecondMs(INT64_MAX), INT64_MAX);
  EXPECT_EQ(RoundMsToWholeSecondMs(INT64_MIN), INT64_MIN);
}

TEST(DateUtils, CalendarAndUnixForms) {
  EXPECT_DOUBLE_EQ(EncodeDate(1970, 1, 1), 25569);
  EXPECT_EQ(DateTimeToUnixMs(EncodeDate(1970, 1, 2) + EncodeTime(0, 0, 1, 500)), 86401500);
  EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", UnixMsToDateTime(1781438400123)), "14.06.2026 12:00:00.123");
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2026, 12, 14)), 1);
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2026, 12, 20)), 7);
  EXPECT_EQ(DaysInAMonth(2028, 2), 29);
  EXPECT_EQ(DaysInAMonth(2100, 2), 28);
  TDateTime d;
  EXPECT_FALSE(TryEncodeDate(2026, 2, 29, d));
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), std::invalid_argument);
  // Before 1899-12-30 the fraction still counts forwards within the day.
  auto p = DecodeDateTime(-1.25);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", -1.25), "1899-12-29 06:00");
  EXPECT_EQ(p.Hour, 6);
}

TEST(DateUtils, LocalTimeFollowsTheZone) {
  const char* old = getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  // 2026-03-29 01:30 UTC is 03:30 summer time; 2026-01-15 12:00 UTC is 13:00 winter time.
  EXPECT_EQ(FormatDateTime("hh:nn", UnixMsToLocalDateTime(1774747800000)), "03:30");
  EXPECT_EQ(LocalDateTimeToUnixMs(EncodeDate(2026, 1, 15) + EncodeTime(13, 0, 0, 0)), 1768478400000);
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// What the system's mktime makes of a local time. Where a clock change skips or repeats it, the
// answer depends on the calls made before (in any thread): the two answers after a call on either
// side are taken, and of a repeated time the earlier, of a skipped one the later (moved on by
// the jump), as the conversions under test give them whatever came before.
int64_t SystemLocalToUnixMs(TDateTime aLocal) {
  auto make = [](TDateTime aValue) {
    const TDateParts p = DecodeDateTime(aValue);
    struct tm lt {};
    lt.tm_year = p.Year - 1900;
    lt.tm_mon = p.Month - 1;
    lt.tm_mday = p.Day;
    lt.tm_hour = p.Hour;
    lt.tm_min = p.Minute;
    lt.tm_sec = p.Second;
    lt.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&lt)) * 1000 + p.Millisecond;
  };
  make(aLocal - 3);
  const int64_t afterEarlier = make(aLocal);
  make(aLocal + 3);
  const int64_t afterLater = make(aLocal);
  const bool repeated = DateTimeToUnixMs(UnixMsToLocalDateTime(afterEarlier)) == DateTimeToUnixMs(aLocal);
  return repeated ? std::min(afterEarlier, afterLater) : std::max(afterEarlier, afterLater);
}

// Both conversions give what the system gives, to the millisecond, across clock changes, the one
// that reads the zone once included: the skipped spring hour and the repeated autumn hour of both
// hemispheres, a half-hour change, a zone that moved its standard offset for good, one that
// skipped a whole day, one with leap seconds, and a rule given in the TZ variable itself.
TEST(DateUtils, LocalTimeConversionsAgreeWithTheSystemAcrossClockChanges) {
  struct {
    const char* zone;
    int64_t change;  // a UTC instant near the change, ms
  } cases[] = {
      {"Europe/Berlin", 1774746000000},           // 2026-03-29 01:00 UTC: 02:00 → 03:00
      {"Europe/Berlin", 1792890000000},           // 2026-10-25 01:00 UTC: 03:00 → 02:00
      {"America/New_York", 1773039600000},        // 2026-03-08 07:00 UTC
      {"America/New_York", 1793599200000},        // 2026-11-01 06:00 UTC
      {"Australia/Sydney", 1775318400000},        // 2026-04-05, autumn in the south
      {"Australia/Lord_Howe", 1775314800000},     // a half-hour change
      {"Europe/Moscow", 1301180400000},           // 2011-03-27: summer time kept for good (+3 → +4)
      {"Europe/Moscow", 1414274400000},           // 2014-10-26: back to +3 for good
      {"Pacific/Apia", 1325239200000},            // 2011-12-30 skipped whole
      {"Asia/Kathmandu", 504901800000},           // 1986-01-01: +5:30 → +5:45
      {"right/Europe/Berlin", 1483228800000},     // 2017-01-01, a leap second before it
      {"EST5EDT,M3.2.0,M11.1.0", 1773039600000},  // the rule in the variable
      {"UTC", 1773039600000},
  };
  for (const auto& c : cases) {
    test::TZoneScope scope(c.zone);
    TLocalTimeZone zone;
    const int64_t from = c.change - 2 * MSecsPerDay;
    const int64_t to = c.change + 2 * MSecsPerDay;
    for (int64_t t = from; t <= to; t += 431017) {
      EXPECT_EQ(zone.UnixMsToLocalDateTime(t), UnixMsToLocalDateTime(t)) << c.zone << " " << t;
      // Times a day apart meet the hours out of order.
      EXPECT_EQ(zone.UnixMsToLocalDateTime(to - (t - from)), UnixMsToLocalDateTime(to - (t - from))) << c.zone;
    }
    const TDateTime localFrom = UnixMsToDateTime(from);
    for (int64_t step = 0; step <= 4 * MSecsPerDay; step += 431017) {
      const TDateTime local = localFrom + static_cast<double>(step) / MSecsPerDay;
      const TDateTime halfPast = DateOf(local) + EncodeTime(DecodeDateTime(local).Hour, 30, 0, 0);
      for (const TDateTime time : {local, halfPast}) {
        const int64_t expected = SystemLocalToUnixMs(time);
        EXPECT_EQ(LocalDateTimeToUnixMs(time), expected)
            << c.zone << " " << FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", time);
        EXPECT_EQ(zone.LocalDateTimeToUnixMs(time), expected)
            << c.zone << " " << FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", time);
      }
    }
  }
}

TEST(DateUtils, SkippedAndRepeatedLocalTimes) {
  struct {
    const char* zone;
    TDateTime local;
    int64_t unixMs;
  } cases[] = {
      // Berlin, 29 March 2026: 02:00 becomes 03:00, so 02:30 is 03:30 summer time.
      {"Europe/Berlin", EncodeDate(2026, 3, 29) + EncodeTime(2, 30, 0, 0), 1774747800000},
      {"Europe/Berlin", EncodeDate(2026, 3, 29) + EncodeTime(3, 0, 0, 0), 1774746000000},
      // Berlin, 25 October 2026: 03:00 becomes 02:00 again; 02:30 is taken the first time.
      {"Europe/Berlin", EncodeDate(2026, 10, 25) + EncodeTime(2, 30, 0, 0), 1792888200000},
      {"Europe/Berlin", EncodeDate(2026, 10, 25) + EncodeTime(3, 0, 0, 0), 1792893600000},
      // New York, 8 March and 1 November 2026.
      {"America/New_York", EncodeDate(2026, 3, 8) + EncodeTime(2, 30, 0, 0), 1772955000000},
      {"America/New_York", EncodeDate(2026, 11, 1) + EncodeTime(1, 30, 0, 0), 1793511000000},
      // Apia skipped 30 December 2011 (−10 to +14): its noon is moved on to 31 December's noon.
      {"Pacific/Apia", EncodeDate(2011, 12, 30) + EncodeTime(12, 0, 0, 0), 1325282400000},
  };
  for (const auto& c : cases) {
    test::TZoneScope scope(c.zone);
    TLocalTimeZone zone;
    EXPECT_EQ(LocalDateTimeToUnixMs(c.local), c.unixMs) << c.zone << " " << FormatDateTime("dd.mm.yyyy hh:nn", c.local);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(zone.LocalDateTimeToUnixMs(c.local), c.unixMs) << c.zone;
  }
}

// The zone is read when the object is made: a later change of the process's zone reaches the next
// object, not hours the object already knows.
TEST(DateUtils, LocalTimeZoneIsReadOnce) {
  test::TZoneScope berlin("Europe/Berlin");
  const TDateTime winterNoon = EncodeDate(2026, 1, 15) + EncodeTime(12, 0, 0, 0);
  TLocalTimeZone zone;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(FormatDateTime("hh:nn", zone.UnixMsToLocalDateTime(1768478400000)), "13:00");
    EXPECT_EQ(zone.LocalDateTimeToUnixMs(winterNoon), 1768478400000 - 3600000);
  }
  test::TZoneScope tokyo("Asia/Tokyo");
  EXPECT_EQ(FormatDateTime("hh:nn", zone.UnixMsToLocalDateTime(1768478400000)), "13:00");
  EXPECT_EQ(zone.LocalDateTimeToUnixMs(winterNoon), 1768478400000 - 3600000);
  TLocalTimeZone next;
  EXPECT_EQ(FormatDateTime("hh:nn", next.UnixMsToLocalDateTime(1768478400000)), "21:00");
}

TEST(StringUtils, CodePagesAndSanitizing) {
  EXPECT_EQ(CP1251ToUTF8("\xCF\xD0\xC8\xC1\xCE\xD0 1"), "ПРИБОР 1");
  EXPECT_EQ(UTF8ToCP1251("Прибор №5"),
            "\xCF\xF0\xE8\xE1\xEE\xF0 \xB9"
            "5");
  EXPECT_EQ(UTF8ToCP1251("日"), "?");
  EXPECT_EQ(SanitizeUTF8("ok\xE2\x82"), "ok\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_TRUE(IsValidUTF8("Ёлка"));
  EXPECT_FALSE(IsValidUTF8("\xED\xA0\x80"));  // an encoded surrogate
}

TEST(StringUtils, ExceptionTextOfEveryKindOfCaughtException) {
  EXPECT_EQ(ExceptionText(nullptr), "");
  EXPECT_EQ(ExceptionText(std::make_exception_ptr(std::runtime_error("Нет связи с прибором"))), "Нет связи с прибором");
  EXPECT_EQ(ExceptionText(std::make_exception_ptr(42)), "unknown exception");
}

TEST(StringUtils, AppendUTF8WritesEachLengthOfSequence) {
  struct {
    char32_t code;
    const char* bytes;
  } cases[] = {{U'A', "A"},
               {0x7F, "\x7F"},
               {U'Ё', "Ё"},
               {0x7FF, "\xDF\xBF"},
               {U'€', "€"},
               {0xFFFF, "\xEF\xBF\xBF"},
               {0x1F600, "\xF0\x9F\x98\x80"}};
  for (const auto& c : cases) {
    std::string text = "<";
    AppendUTF8(text, c.code);
    EXPECT_EQ(text, std::string("<") + c.bytes) << static_cast<uint32_t>(c.code);
    EXPECT_TRUE(IsValidUTF8(text));
  }
}

}  // namespace
}  // namespace km

namespace km {
namespace {

// Shown and stored values are rounded on the decimal number the operator reads, a tie away from
// zero; the binary neighbour of a tie (20.25 is exact, 0.15 lies below) must not decide.
TEST(NumberFormat, FixedFormRoundsDecimalTiesAwayFromZero) {
  struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      // ties
      {20.25, 1, "20.3"},
      {0.125, 2, "0.13"},
      {-5.25, 1, "-5.3"},
      {0.15, 1, "0.2"},
      {2.675, 2, "2.68"},
      {1.005, 2, "1.01"},
      {0.5, 0, "1"},
      {-0.5, 0, "-1"},
      {2.5, 0, "3"},
      {9.95, 1, "10.0"},
      {-99.5, 0, "-100"},
      {0.0005, 3, "0.001"},
      // not ties
      {21.456, 2, "21.46"},
      {21.454, 2, "21.45"},
      {3.14159, 4, "3.1416"},
      {0.2, 0, "0"},
      {0.7, 0, "1"},
      {12.0, 3, "12.000"},
      {0.1, 18, "0.100000000000000000"},
      {1e-7, 2, "0.00"},
      {0.004, 2, "0.00"},
      {0.006, 2, "0.01"},
      {123456789.0, 0, "123456789"},
      {1e20, 1, "100000000000000000000.0"},
      {1.5e-20, 18, "0.000000000000000000"},
      {0.0, 2, "0.00"},
      // a value that rounds to zero has no sign
      {-0.004, 2, "0.00"},
      {-0.0, 1, "0.0"},
      {-1e-300, 0, "0"},
      // decimals outside 0..18 are clamped
      {2.5, -3, "3"},
      {1.25, 40, "1.250000000000000000"},
      {NAN, 2, "NAN"},
      {INFINITY, 2, "INF"},
      {-INFINITY, 2, "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStrFixed(c.value, c.decimals), c.text) << c.value << "/" << c.decimals;
  EXPECT_EQ(FloatToStrFixed(1.7976931348623157e308, 1).size(), 311u);
}

// The stored form of a reading is the number its shown text reads back as, bit for bit (the
// sign of a zero included), for every magnitude, tie and carry.
TEST(NumberFormat, RoundedFixedIsTheNumberOfTheFixedText) {
  auto viaText = [](double aValue, int aDecimals) {
    const std::string text = FloatToStrFixed(aValue, aDecimals);
    return std::strtod(text.c_str(), nullptr);
  };
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  std::vector<double> values = {0.0,      -0.0,
                                0.5,      -0.5,
                                2.5,      9.95,
                                -99.5,    0.0005,
                                21.456,   0.125,
                                -5.25,    1e-7,
                                -0.004,   1e20,
                                1.5e-20,  -1e-300,
                                999.9996, 0.9999999999,
                                1e308,    -1.7976931348623157e308,
                                4.9e-324, 123456789.123456789};
  std::mt19937_64 random(53);
  for (int i = 0; i < 200000; ++i) {
    uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (std::isfinite(value)) values.push_back(value);
    values.push_back(std::ldexp(static_cast<double>(random() % 2000000) - 1000000.0, -static_cast<int>(random() % 30)));
  }
  for (double value : values)
    for (int decimals : {-1, 0, 1, 2, 3, 6, 18, 19})
      ASSERT_TRUE(same(FloatRoundedFixed(value, decimals), viaText(value, decimals)))
          << std::hexfloat << value << " / " << decimals << ": " << FloatRoundedFixed(value, decimals) << " against "
          << viaText(value, decimals);
  EXPECT_TRUE(std::isnan(FloatRoundedFixed(NAN, 2)));
  EXPECT_EQ(FloatRoundedFixed(-INFINITY, 2), -INFINITY);
}

// A desktop with a Russian locale installed (as the toolkit does) must not change the forms
// written into files, databases and wires.
TEST(NumberFormat, FormsIgnoreTheProcessLocale) {
  const char* locales[] = {"ru_RU.UTF-8", "de_DE.UTF-8", "C.UTF-8"};
  for (const char* name : locales) {
    if (!std::setlocale(LC_ALL, name)) continue;
    EXPECT_EQ(FloatToStr(12.5), "12.5") << name;
    EXPECT_EQ(FloatToStrFixed(21.456, 2), "21.46") << name;
    double v = 0;
    EXPECT_TRUE(TryStrToFloat("12,5", v));
    EXPECT_DOUBLE_EQ(v, 12.5);
  }
  std::setlocale(LC_ALL, "C");
}

// Pushed or sized, a short list keeps every item in order across the step from the stack to
// the heap.
TEST(InlineList, KeepsItsItemsAcrossTheStepToTheHeap) {
  for (size_t count : {0u, 1u, 3u, 4u, 5u, 9u}) {
    TInlineList<int, 4> pushed;
    TInlineList<int, 4> sized(count);
    for (size_t i = 0; i < count; ++i) {
      pushed.Push(static_cast<int>(i * 10));
      sized[i] = static_cast<int>(i * 10);
    }
    for (const auto& list : {pushed.Items(), sized.Items()}) {
      ASSERT_EQ(list.size(), count);
      for (size_t i = 0; i < count; ++i) EXPECT_EQ(list[i], static_cast<int>(i * 10)) << count << "/" << i;
    }
  }
}

}  // namespace
}  // namespace km
