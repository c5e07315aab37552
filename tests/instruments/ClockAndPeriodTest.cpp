// The clock written to kavex-emu under time zones the test sets (one with daylight saving,
// across both of its changes), the three clock forms, and the record-period and clear handlers.
#include "TestInstrument.h"

#include "platform/Clock.h"
#include "tests/model/TimeZoneScope.h"

#include <gtest/gtest.h>

#include <fstream>

namespace km::test {
namespace {

// The test instrument with the other two clock forms reachable.
class TClockInstrument : public TTestKavexInstrument {
 public:
  using TKavexDevice::Write2000Clock;
  using TKavexDevice::WriteSixByteClock;
};

// The fake clock for the life of the scope.
class TClockScope {
 public:
  // The destructor passes nullptr to SetClock, so each fake time lasts for one loop turn or test.
  explicit TClockScope(int64_t aUnixMs) { SetClock(std::make_shared<TFakeClock>(aUnixMs)); }
  ~TClockScope() { SetClock(nullptr); }
};

// The parts are taken as they stand, with no zone applied, so this gives the same instant inside a
// TZoneScope as outside it.
int64_t UTC(int aYear, int aMonth, int aDay, int aHour, int aMinute, int aSecond) {
  return DateTimeToUnixMs(EncodeDateTime({aYear, aMonth, aDay, aHour, aMinute, aSecond, 0}));
}

// Takes eight hex digits, low byte first: "2C010000" gives 0x12C, 300. An empty string, which
// LastWrite returns when nothing was written, makes substr throw.
uint32_t LittleHex32(const std::string& aHex) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<uint32_t>(std::stoul(aHex.substr(i * 2, 2), nullptr, 16));
  return value;
}

// The bytes of the last write to aPlace ("write R 0x0020 4 ") in the emulator's log.
std::string LastWrite(const TEmulatorProcess& aEmulator, const std::string& aPlace) {
  // There is no break, so a later match replaces an earlier one. aPlace has to end with the space
  // after the byte count for the result to be bare hex digits.
  std::string bytes;
  for (const std::string& line : aEmulator.LogLines())
    if (line.rfind(aPlace, 0) == 0) bytes = line.substr(aPlace.size());
  return bytes;
}

class ClockAndPeriod : public ::testing::Test {
 protected:
  // The profile goes in front of the case's own options. Each call replaces both the emulator and
  // the device, so a loop that calls it starts every case with a fresh log and fresh registers.
  void Start(std::vector<std::string> aOptions = {}) {
    aOptions.insert(aOptions.begin(), {"--profile", "generic-status-block"});
    FEmulator = StartEmulator(KavexUDPLink(), aOptions);
    FDevice = std::make_unique<TClockInstrument>();
    FDevice->SetCommunicationTerminal(TerminalFor(KavexUDPLink(), *FEmulator));
  }

  // Members are destroyed in reverse order: the device goes first, then the emulator it talks to,
  // then the scope.
  TInstrumentScope FScope;
  std::unique_ptr<TEmulatorProcess> FEmulator;
  std::unique_ptr<TClockInstrument> FDevice;
};

// The register holds local wall-clock time counted as if it were UTC. In the July case 10:00 UTC
// is 12:00 in the zone, so the value written is 7200 seconds more than the real instant.
TEST_F(ClockAndPeriod, ClockDecodesToTheLocalTimeOfTheZone) {
  struct TCase {
    const char* Zone;
    int64_t Instant;
    TDateParts Local;
    bool Repeated;  // a wall-clock hour that the autumn change shows twice
  };
  // A POSIX zone rule: one hour east of UTC, daylight saving from the last Sunday of March until
  // 03:00 on the last Sunday of October.
  const char* berlin = "CET-1CEST,M3.5.0,M10.5.0/3";
  const TCase cases[] = {
      {berlin, UTC(2024, 3, 31, 0, 59, 59), {2024, 3, 31, 1, 59, 59}, false},  // the last second of winter time
      {berlin, UTC(2024, 3, 31, 1, 0, 0), {2024, 3, 31, 3, 0, 0}, false},      // 02:00 is skipped
      {berlin, UTC(2024, 10, 27, 0, 59, 59), {2024, 10, 27, 2, 59, 59}, true},
      {berlin, UTC(2024, 10, 27, 1, 0, 0), {2024, 10, 27, 2, 0, 0}, true},  // 02:00 once more
      {berlin, UTC(2024, 7, 1, 10, 0, 0), {2024, 7, 1, 12, 0, 0}, false},
      {"<+0530>-5:30", UTC(2024, 3, 31, 0, 59, 59), {2024, 3, 31, 6, 29, 59}, false},
      {"<+0530>-5:30", UTC(2023, 12, 31, 20, 0, 0), {2024, 1, 1, 1, 30, 0}, false},
  };
  ASSERT_NO_FATAL_FAILURE(Start());
  for (const TCase& c : cases) {
    TZoneScope zone(c.Zone);
    TClockScope clock(c.Instant);
    FScope.Dialogs().Answers = {true};
    FDevice->SynchronizeDateTimeMenuItemOnClick();
    ASSERT_TRUE(FScope.Dialogs().Exceptions.empty()) << FScope.Dialogs().Exceptions.front();
    EXPECT_EQ(FScope.Dialogs().Messages.back(), "Дата/время в приборе успешно синхронизированы с компьютером");

    // One emulator serves all the cases, so its log also holds the earlier writes; LastWrite picks
    // the one of this turn.
    const uint32_t written = LittleHex32(LastWrite(*FEmulator, "write R 0x0020 4 "));
    const int64_t expected = DateTimeToUnixMs(EncodeDateTime(c.Local)) / 1000;
    EXPECT_EQ(written, expected) << c.Zone << " " << c.Instant;
    // A record stamped with that time reads back as the instant (an hour shown twice may take
    // either of its two instants).
    if (!c.Repeated) {
      EXPECT_EQ(KavexUnixTimeToUnixMs(written), c.Instant) << c.Zone << " " << c.Instant;
    }

    // The emulated clock runs on from what was written.
    uint8_t bytes[4];
    ASSERT_TRUE(FDevice->CommunicationTerminalKavex()->Read('R', 0x20, 4, bytes));
    // The top byte is cast before its shift, because a uint8_t is promoted to int and 24 places
    // could reach the sign bit.
    const uint32_t running = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    // The computer's clock is frozen but the emulator's runs in real time, hence a span of five
    // seconds and not equality.
    EXPECT_GE(running, written);
    EXPECT_LE(running, written + 5);
  }
}

TEST_F(ClockAndPeriod, TheOtherTwoClockFormsInAProfileOfTheTest) {
  TTempFolder folder;
  const std::string profile = folder.File("six.ini");
  std::ofstream(profile) << "[Clock]\nRegister=R:0040\nForm=six\nStart=2020-02-29 23:59:58\n";
  FEmulator = StartEmulator(KavexUDPLink(), {"--profile", profile});
  TClockInstrument device;
  device.SetCommunicationTerminal(TerminalFor(KavexUDPLink(), *FEmulator));

  uint8_t start[6];
  ASSERT_TRUE(device.CommunicationTerminalKavex()->Read('R', 0x40, 6, start));
  EXPECT_EQ(start[3], 29);
  EXPECT_EQ(start[4], 2);
  EXPECT_EQ(start[5], 20);

  TZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
  TClockScope clock(UTC(2023, 12, 31, 22, 59, 58));
  ASSERT_TRUE(device.WriteSixByteClock('R', 0x40));
  // Second, minute, hour, day, month and year less 2000, a byte each: 3A 3B 17 is 58, 59, 23 and
  // 1F 0C 17 is 31, 12, 23.
  EXPECT_EQ(LastWrite(*FEmulator, "write R 0x0040 6 "), "3A3B171F0C17");  // 23:59:58 local
  ASSERT_TRUE(device.Write2000Clock('R', 0x50));
  // 946684800 is the number of seconds from 1970 to 2000, the start of this form's count. The
  // value is again local time, 23:59:58.
  EXPECT_EQ(LittleHex32(LastWrite(*FEmulator, "write R 0x0050 4 ")),
            DateTimeToUnixMs(EncodeDateTime({2023, 12, 31, 23, 59, 58, 0})) / 1000 - 946684800);
  // The six-byte register runs on from the time written.
  uint8_t running[6];
  ASSERT_TRUE(device.CommunicationTerminalKavex()->Read('R', 0x40, 6, running));
  EXPECT_EQ(running[4], 12);
  EXPECT_EQ(running[5], 23);
}

TEST_F(ClockAndPeriod, RecordPeriodReadEditedAndWritten) {
  struct TCase {
    const char* Name;
    int64_t Edited;       // -1: the editor is cancelled
    const char* Written;  // nullptr: nothing written
    bool Warned;
  };
  // The register is 16 bits of seconds, low byte first: 300 s is 0x012C, "2C01". 19 hours is 68400
  // s, above 65535, so FFFF is written, which is 18:12:15.
  const TCase cases[] = {
      {"five minutes", 300000, "2C01", false},
      {"below the minimum, raised by the editor", 30000, "3C00", false},
      {"19 hours, limited with a warning", 68400000, "FFFF", true},
      {"cancelled", -1, nullptr, false},
  };
  for (const TCase& c : cases) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // Fresh dialogs for each case keep the message and warning counts below from adding up across
    // the loop.
    FScope.Dialogs() = TRecordingDialogs();
    FScope.Dialogs().EditedPeriod = c.Edited;
    FDevice->SetWritePeriodMenuItemOnClick();
    EXPECT_TRUE(FScope.Dialogs().Exceptions.empty()) << c.Name;
    EXPECT_EQ(FScope.Dialogs().InputTimeShown, 60000) << c.Name;  // the profile's 60 s
    EXPECT_EQ(FScope.Dialogs().InputTimeMinimum, 60000) << c.Name;
    EXPECT_EQ(LastWrite(*FEmulator, "write I 0x1802 2 "), c.Written ? c.Written : "") << c.Name;
    EXPECT_EQ(FScope.Dialogs().Warnings.size(), c.Warned ? 1u : 0u) << c.Name;
    if (c.Warned) {
      EXPECT_EQ(FScope.Dialogs().Warnings[0],
                "Прибор не принимает период записи длиннее 18:12:15: вместо 19:00:00 будет записан период 18:12:15");
    }
    EXPECT_EQ(FScope.Dialogs().Messages.size(), c.Written ? 1u : 0u) << c.Name;
  }
}

TEST_F(ClockAndPeriod, FailuresOfTheHandlersAreShown) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Options;
    void (TKavexDevice::*Handler)();
    const char* Message;
  };
  // "refuse-write" lets the read of the period succeed, so the handler gets as far as the write;
  // "silence" stops it at the read.
  const TCase cases[] = {
      {"period read",
       {"--fault", "silence"},
       &TKavexDevice::SetWritePeriodMenuItemOnClick,
       "Ошибка чтения периода записи автоматической статистики!"},
      {"period write",
       {"--fault", "refuse-write"},
       &TKavexDevice::SetWritePeriodMenuItemOnClick,
       "Ошибка записи периода записи автоматической статистики!"},
      {"clock", {"--fault", "refuse"}, &TKavexDevice::SynchronizeDateTimeMenuItemOnClick, "Ошибка синхронизации!"},
      {"clear with a clock that cannot be set",
       {"--fault", "refuse"},
       &TKavexDevice::ResetStatisticMenuItemOnClick,
       "Ошибка очистки внутренней памяти автоматической статистики прибора!"},
  };
  for (const TCase& c : cases) {
    ASSERT_NO_FATAL_FAILURE(Start(c.Options));
    FScope.Dialogs() = TRecordingDialogs();
    FScope.Dialogs().Answers = {true};
    FScope.Dialogs().EditedPeriod = 120000;
    (FDevice.get()->*c.Handler)();
    // The whole list is compared, so a second exception after the expected one would fail the case
    // too.
    EXPECT_EQ(FScope.Dialogs().Exceptions, (std::vector<std::string>{c.Message})) << c.Name;
    EXPECT_TRUE(FScope.Dialogs().Messages.empty()) << c.Name;
    // A clock that cannot be set prevents the clearing.
    EXPECT_EQ(LastWrite(*FEmulator, "write R 0x0014 4 "), "") << c.Name;
  }
}

}  // namespace
}  // namespace km::test
