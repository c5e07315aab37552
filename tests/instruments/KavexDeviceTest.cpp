// The instrument base: firmware version from the identity text, parameters by address, the
// Initialized state in the device file and the database, the statistic menu, clock forms and
// record-period conversion.
#include "TestInstrument.h"

#include "base/IniFilesClassHelperUnit.h"
#include "instruments/KavexVersionUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "platform/Clock.h"
#include "tests/model/TimeZoneScope.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace km::test {
namespace {

// Checks the base class of the instruments: parsing the version from the identity text, reading
// and writing registers, finding parameters by address, keeping the Initialized state, the
// statistic menu and time conversion. Parsing and time tests call the functions directly, while
// tests that need a link start an emulator and hand the device a terminal to it. Two states run
// through the device tests: a version part of -1 means unknown and makes EnsureVersion read the
// identity, and Initialized decides whether a database is made and the download menu item is
// enabled.
TEST(KavexVersion, TokenTable) {
  struct TCase {
    const char* Text;
    int32_t Major, Minor;
  };
  // A token is a lower-case "r", one digit, a dot and at least one digit. It may stand inside a
  // word, as in "xr5.9". An incomplete token yields -1 for both parts: "r3." does not give a major
  // version of 3.
  const TCase cases[] = {
      {"DOLM-3 M 4 r3.15 12345678", 3, 15},
      {"r3.15", 3, 15},
      {"EMU r1.0", 1, 0},
      {"EMU r2.123 9", 2, 123},
      {"EMU r2.1234", 2, 123},    // at most three digits are the minor version
      {"EMU r12.5 r4.07", 4, 7},  // two digits before "." make no token: the next one counts
      {"EMU R3.15", -1, -1},      // the "r" is lower case
      {"EMU r3. 15", -1, -1},
      {"EMU r.15", -1, -1},
      {"no token at all", -1, -1},
      {"", -1, -1},
      {"r3.", -1, -1},
      {"xr5.9", 5, 9},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(MajorVersionFromIDString(c.Text), c.Major) << c.Text;
    EXPECT_EQ(MinorVersionFromIDString(c.Text), c.Minor) << c.Text;
  }
}

TEST(KavexDevice, NewObjectIsUninitializedWithUnknownVersion) {
  TTestKavexInstrument device;
  EXPECT_FALSE(device.Initialized());
  // Zero could not stand for unknown, since "r1.0" has a real minor version of 0.
  EXPECT_EQ(device.MajorVersion(), -1);
  EXPECT_EQ(device.MinorVersion(), -1);
  EXPECT_TRUE(device.IsFixed());
  EXPECT_EQ(device.MinimalStatisticPeriod(), 60000);
  EXPECT_FALSE(device.HasSDCard());
}

TEST(KavexDevice, TerminalWithoutTheMakersInterfaceIsRefusedByName) {
  TTestKavexInstrument device;
  // With no terminal set, the two version calls report false, while direct access to the terminal
  // throws. Callers of CommunicationTerminalKavex must be ready for the exception.
  EXPECT_FALSE(device.ReadVersion());
  EXPECT_FALSE(device.EnsureVersion());
  try {
    device.CommunicationTerminalKavex();
    FAIL() << "no terminal accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Некорректный интерфейс связи!");
  }
}

TEST(KavexDevice, VersionFromTheEmulatorAndReadDeviceBuildsTheStructureOnce) {
  TInstrumentScope scope;
  auto emulator = StartEmulator(KavexUDPLink(), {"--profile", "generic-status-block"});
  TTestKavexInstrument device;
  device.SetCommunicationTerminal(TerminalFor(KavexUDPLink(), *emulator));

  // Major known, minor unknown: the poll does not read again, EnsureVersion does.
  device.SetMajorVersion(3);
  // The poll is content with a known major version, so it sends no identity request and the minor
  // version stays at -1.
  ASSERT_TRUE(device.ReadDevice());
  EXPECT_EQ(device.MinorVersion(), -1);
  EXPECT_TRUE(device.Initialized());
  EXPECT_EQ(device.Parameters().size(), 2u);
  // The missing minor version alone makes this call read the identity, the first of the two
  // requests counted below.
  EXPECT_TRUE(device.EnsureVersion());
  EXPECT_EQ(device.MajorVersion(), 3);
  EXPECT_EQ(device.MinorVersion(), 15);

  // A poll start forgets the version; the next read takes it again, the structure stays.
  device.SetMajorVersion(-1);
  device.SetMinorVersion(-1);
  ASSERT_TRUE(device.ReadDevice());
  EXPECT_EQ(device.MinorVersion(), 15);
  // Still two parameters: an initialized device must not add its structure again on later polls.
  EXPECT_EQ(device.Parameters().size(), 2u);
  size_t ids = 0;
  for (const std::string& line : emulator->LogLines()) ids += line == "id";
  // One request from EnsureVersion and one from the second ReadDevice. A third would mean that the
  // first poll had asked as well.
  EXPECT_EQ(ids, 2u);

  // Initialization saved the structure and made the database.
  EXPECT_TRUE(std::filesystem::exists(ConfigFile(device)));
  EXPECT_TRUE(std::filesystem::exists(DatabaseFile(device)));
}

// The test instrument with the register helpers reachable.
class TRegisterInstrument : public TTestKavexInstrument {
 public:
  using TKavexDevice::ReadUnsigned;
  using TKavexDevice::StatusBit;
  using TKavexDevice::WriteUnsigned;
};

TEST(KavexDevice, RegistersAndStatusBits) {
  TInstrumentScope scope;
  // The bytes are given in memory order, 09 81 FF FF. Two of them read little-endian make 0x8109,
  // all four 0xFFFF8109.
  auto emulator = StartEmulator(KavexUDPLink(), {"--set", "R:10=0981FFFF"});
  TRegisterInstrument device;
  device.SetCommunicationTerminal(TerminalFor(KavexUDPLink(), *emulator));
  uint32_t word = 0;
  ASSERT_TRUE(device.ReadUnsigned('R', 0x10, 2, word));
  EXPECT_EQ(word, 0x8109u);
  // 0x8109 has bits 0, 3, 8 and 15 set.
  EXPECT_TRUE(TRegisterInstrument::StatusBit(word, 0));
  EXPECT_FALSE(TRegisterInstrument::StatusBit(word, 1));
  EXPECT_TRUE(TRegisterInstrument::StatusBit(word, 3));
  EXPECT_TRUE(TRegisterInstrument::StatusBit(word, 8));
  EXPECT_TRUE(TRegisterInstrument::StatusBit(word, 15));
  // Bit 32 is outside the word. It has to be answered with false before any shift, because
  // shifting a 32-bit value by 32 is undefined.
  EXPECT_FALSE(TRegisterInstrument::StatusBit(word, 32));
  ASSERT_TRUE(device.ReadUnsigned('R', 0x10, 4, word));
  EXPECT_EQ(word, 0xFFFF8109u);
  // Five bytes do not fit the 32-bit result, so the read is refused.
  EXPECT_FALSE(device.ReadUnsigned('R', 0x10, 5, word));
  EXPECT_TRUE(device.WriteUnsigned('I', 0x1802, 2, 65535));
  EXPECT_FALSE(device.WriteUnsigned('I', 0x1802, 2, 65536));  // refused, never cut to 0
  // One byte holds at most 255.
  EXPECT_FALSE(device.WriteUnsigned('I', 0x1802, 1, 256));
  // The last line logged is still the accepted write, which shows that the two refused ones never
  // reached the instrument.
  EXPECT_EQ(emulator->LogLines().back(), "write I 0x1802 2 FFFF");
}

TEST(KavexDevice, FailedIdentityLeavesTheVersionUnknown) {
  TInstrumentScope scope;
  TTestKavexInstrument device;
  auto silent = StartEmulator(KavexUDPLink(), {"--fault", "silence"});
  device.SetCommunicationTerminal(TerminalFor(KavexUDPLink(), *silent));
  // Without an answer the read itself fails and the version keeps its unknown value.
  EXPECT_FALSE(device.ReadVersion());
  EXPECT_EQ(device.MajorVersion(), -1);
  EXPECT_FALSE(device.EnsureVersion());

  auto tokenless = StartEmulator(KavexUDPLink(), {"--id", "EMU without token"});
  device.SetCommunicationTerminal(TerminalFor(KavexUDPLink(), *tokenless));
  EXPECT_TRUE(device.ReadVersion());  // answered, but the text holds no token
  EXPECT_EQ(device.MajorVersion(), -1);
  EXPECT_EQ(device.MinorVersion(), -1);
  // ReadVersion tells only whether the instrument answered; EnsureVersion also requires a usable
  // version, so it fails on the same text that ReadVersion accepted.
  EXPECT_FALSE(device.EnsureVersion());
}

TEST(KavexDevice, FindKavexParameterByAddressAndClass) {
  TTestKavexInstrument device;
  TChannel* first = device.AddChannel(std::make_unique<TChannel>(&device));
  TChannel* second = device.AddChannel(std::make_unique<TChannel>(&device));
  // Adds a two-byte integer or a four-byte double parameter at the address. The channel takes over
  // the object, so the returned pointer serves only for comparison and must not be deleted.
  auto add = [](TChannel* aChannel, bool aInteger, int32_t aAddress) -> TKavexParameter* {
    if (aInteger) {
      auto p = std::make_unique<TKavexIntegerParameter>(aChannel);
      p->InitializeParameter('R', aAddress, 2, false);
      return static_cast<TKavexParameter*>(aChannel->AddParameter(std::move(p)));
    }
    auto p = std::make_unique<TKavexDoubleParameter>(aChannel);
    p->InitializeParameter('R', aAddress, 4, false);
    return static_cast<TKavexParameter*>(aChannel->AddParameter(std::move(p)));
  };
  // Address 8 exists in both channels with different classes, and address 4 twice with the same
  // class, so both the class filter and the search order are exercised.
  TKavexParameter* integer8 = add(first, true, 8);
  TKavexParameter* double4 = add(first, false, 4);
  TKavexParameter* double8 = add(second, false, 8);
  TKavexParameter* secondDouble4 = add(second, false, 4);
  EXPECT_EQ(device.FindKavexParameter<TKavexDoubleParameter>(8), double8);  // the integer at 8 is skipped
  EXPECT_EQ(device.FindKavexParameter<TKavexIntegerParameter>(8), integer8);
  EXPECT_EQ(device.FindKavexParameter<TKavexDoubleParameter>(4), double4);  // the first in channel order
  EXPECT_EQ(device.FindKavexParameter<TKavexIntegerParameter>(4), nullptr);
  EXPECT_EQ(device.FindKavexParameter<TKavexDoubleParameter>(-1), nullptr);
  // Results are grouped by channel, not by address: double4 of the first channel comes before
  // double8 of the second, although 8 was asked first.
  EXPECT_EQ(device.FindKavexParameters({8, 4}),
            (std::vector<TKavexParameter*>{integer8, double4, double8, secondDouble4}));
  // An address asked twice does not return its parameters twice.
  EXPECT_EQ(device.FindKavexParameters({4, 4}), (std::vector<TKavexParameter*>{double4, secondDouble4}));
}

TEST(KavexDevice, InitializedInTheDeviceFileAndAssign) {
  TInstrumentScope scope;
  TTestKavexInstrument device;
  TMemIniFile ini;
  device.SaveDevice(ini);
  // The default "?" tells a missing key from a stored "0".
  EXPECT_EQ(ini.ReadString("KavexDevice", "Initialized", "?"), "0");

  // A file without the section keeps the current value.
  ini.EraseSection("KavexDevice");
  TTestKavexInstrument loaded;
  // Set to true beforehand, so that a load which falls back to false when the section is missing
  // would be noticed.
  loaded.SetInitialized(true);
  loaded.LoadDevice(ini);
  EXPECT_TRUE(loaded.Initialized());
  ini.WriteBool("KavexDevice", "Initialized", false);
  loaded.LoadDevice(ini);
  EXPECT_FALSE(loaded.Initialized());

  // No database until the structure is known.
  loaded.InitializeDatabase();
  EXPECT_FALSE(std::filesystem::exists(DatabaseFile(loaded)));
  TTestKavexInstrument copy;
  loaded.SetInitialized(true);
  // The copy starts uninitialized, so the true checked next can only come from Assign.
  copy.Assign(loaded);
  EXPECT_TRUE(copy.Initialized());
}

TEST(KavexDevice, StatisticMenuItemsInOrderAndEnabledOnlyWhenInitialized) {
  TInstrumentScope scope;
  TTestKavexInstrument device;
  TPopupMenu& menu = device.DeviceControlPopupMenu();
  struct TItem {
    const char* Text;
    int Image;
    bool Visible;
  };
  // The order and the hidden entries matter: the menu keeps items an instrument does not offer and
  // only makes them invisible, so positions stay the same. Separators are "-" with image -1.
  const TItem expected[] = {
      {"Восстановить данные автоматической статистики из внутренней памяти прибора", 0, false},
      {"Загрузить данные автоматической статистики из внутренней памяти прибора", 0, true},
      {"Загрузить данные ручной статистики из внутренней памяти прибора", 9, false},
      {"-", -1, true},
      {"Установить период записи во внутреннюю память прибора", 3, true},
      {"Синхронизировать дату/время в приборе", 2, true},
      {"-", -1, true},
      {"Очистить данные автоматической статистики во внутренней памяти прибора", 1, true},
      {"Очистить данные ручной статистики во внутренней памяти прибора", 10, false},
  };
  // Stops the test on a wrong count, before the loop indexes both lists.
  ASSERT_EQ(menu.Items.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(menu.Items[i]->Text, expected[i].Text) << i;
    EXPECT_EQ(menu.Items[i]->ImageIndex, expected[i].Image) << i;
    EXPECT_EQ(menu.Items[i]->Visible, expected[i].Visible) << i;
  }
  EXPECT_EQ(device.DownloadStatisticMenuItem(), menu.Items[1].get());

  // The enabled states are worked out when the menu opens, so the test calls the handler itself,
  // and again after Initialized changes.
  menu.OnPopup(menu);
  EXPECT_FALSE(device.RestoreStatisticMenuItem()->Enabled);
  EXPECT_FALSE(device.DownloadStatisticMenuItem()->Enabled);
  // Setting the write period does not depend on the device's structure and stays available before
  // initialization.
  EXPECT_TRUE(device.SetWritePeriodMenuItem()->Enabled);
  device.SetInitialized(true);
  menu.OnPopup(menu);
  EXPECT_TRUE(device.DownloadStatisticMenuItem()->Enabled);

  // A handler's failure reaches the exception handler, never the caller.
  device.SetWritePeriodMenuItem()->OnClick();
  // No terminal was set, so the click fails with the same text that CommunicationTerminalKavex
  // throws.
  ASSERT_EQ(scope.Dialogs().Exceptions.size(), 1u);
  EXPECT_EQ(scope.Dialogs().Exceptions[0], "Некорректный интерфейс связи!");
}

TEST(KavexTime, SixByteFormAndItsReadingBack) {
  // A fixed zone keeps local time equal to UTC, so the expected values do not depend on the
  // machine's settings.
  TZoneScope zone("UTC0");
  SetClock(std::make_shared<TFakeClock>(DateTimeToUnixMs(EncodeDateTime({2023, 12, 31, 23, 59, 58, 0}))));
  // The order is second, minute, hour, day, month and year, the year counted from 2000.
  EXPECT_EQ(TKavexDevice::KavexTimeNow(), (std::array<uint8_t, 6>{58, 59, 23, 31, 12, 23}));
  // The clock set here is shared state. EXPECT_EQ does not end the test on a mismatch, so the fake
  // clock is taken out again either way.
  SetClock(nullptr);
  int64_t ms = 0;
  const uint8_t good[] = {58, 59, 23, 31, 12, 23};
  ASSERT_TRUE(KavexTimeToUnixMs(good, ms));
  EXPECT_EQ(ms, DateTimeToUnixMs(EncodeDateTime({2023, 12, 31, 23, 59, 58, 0})));
  // One field is out of range in each: second 60, hour 24, day 0, 30 February and month 13. 2024
  // is a leap year, yet February still ends at 29, so the day must be checked against its month.
  for (auto bad : {std::array<uint8_t, 6>{60, 0, 0, 1, 1, 24}, std::array<uint8_t, 6>{0, 0, 24, 1, 1, 24},
                   std::array<uint8_t, 6>{0, 0, 0, 0, 1, 24}, std::array<uint8_t, 6>{0, 0, 0, 30, 2, 24},
                   std::array<uint8_t, 6>{0, 0, 0, 1, 13, 24}})
    EXPECT_FALSE(KavexTimeToUnixMs(bad.data(), ms));
  // 946684800 is the number of seconds from 1970 to the start of 2000 in UTC. The product needs 64
  // bits.
  EXPECT_EQ(Kavex2000TimeToUnixMs(0), int64_t{946684800} * 1000);
}

TEST(KavexTime, RecordPeriodInWholeSeconds) {
  struct TCase {
    uint32_t Ms;
    uint16_t Seconds;
    bool Limited;
  };
  // The limit applies after rounding: 65535499 ms rounds down to 65535 and fits, while 65535500 ms
  // rounds to 65536 and is cut with the flag set. A short period may become 0 without being
  // flagged. The largest value guards against 32-bit wrap: adding 500 to it before dividing would
  // leave 499 and give 0 seconds.
  const TCase cases[] = {
      {60000, 60, false},         {1500, 2, false},        {2500, 2, false},  // halves to even
      {2501, 3, false},           {499, 0, false},         {65535000, 65535, false},
      {65535499, 65535, false},   {65535500, 65535, true}, {68400000, 65535, true},  // 19 h
      {0xFFFFFFFFu, 65535, true},
  };
  for (const TCase& c : cases) {
    bool limited = false;
    EXPECT_EQ(StatisticPeriodToSeconds(c.Ms, limited), c.Seconds) << c.Ms;
    EXPECT_EQ(limited, c.Limited) << c.Ms;
  }
}

}  // namespace
}  // namespace km::test
