// The fixed-map instruments against their kavex-emu profiles: GARV-8 thermoanemometers (the
// GARV-8-01 store read-out and clear included), the SUMB-11 and VIDN-3 LED meters, the FARN-14
// luxmeter and SUMB-11 K1 thermometer, the ZORK-5 KSR display block with its clear handshake,
// and the KAMB-6 ion meter.
#include "InstrumentTestValues.h"
#include "TestInstrument.h"

#include "base/FormatSettingsUnit.h"
#include "instruments/DeviceFARN14Unit.h"
#include "instruments/DeviceGARV8Unit.h"
#include "instruments/DeviceKAMB6TUnit.h"
#include "instruments/DevicePortableThermometerLEDUnit.h"
#include "instruments/DeviceZORK5KSRUnit.h"
#include "instruments/KavexTimeUnit.h"
#include "model/DeviceDatabaseUnit.h"

#include <gtest/gtest.h>

#include <ctime>

namespace km::test {
namespace {

// The stored rows "time|value|..." of the parameters in time order; the comment stands where
// the value is NULL, "-" where both are.
std::vector<std::string> FixedMapRows(const TDevice& aDevice, const std::string& aWhere = "") {
  // The select list follows the order of aDevice.Parameters(), so the values in a row stand in the
  // same order as those from Values(). aWhere goes into the query as it is and must bring its own
  // WHERE.
  std::string columns = "DataDateTime";
  for (TParameter* parameter : aDevice.Parameters())
    columns += ", coalesce([" + parameter->MeasureFieldName() + "], [" + parameter->CommentFieldName() + "], '-')";
  std::vector<std::string> rows;
  TSQLiteTable table =
      aDevice.FDConnection()->Query("SELECT " + columns + " FROM [STATISTIC] " + aWhere + " ORDER BY DataDateTime");
  for (const auto& row : table.Rows) {
    std::string line;
    // The separator is put before every value but the first; the time comes first and is not
    // empty, so an empty line marks the start.
    for (const TSQLiteValue& value : row) line += (line.empty() ? "" : "|") + value.AsString();
    rows.push_back(line);
  }
  return rows;
}

// Builds an expected row in the format of FixedMapRows. aTime is in milliseconds: a 60 s record
// period appears in the tests as t + 60000.
std::string Row(int64_t aTime, const std::string& aValues) { return std::to_string(aTime) + "|" + aValues; }

// The emulator's log lines after the first aFrom.
std::vector<std::string> LinesAfter(const TEmulatorProcess& aEmulator, size_t aFrom) {
  // The log is copied once so that both iterators below belong to the same vector. The min() keeps
  // the start inside it if the log holds fewer than aFrom lines, and the result is then empty.
  const auto lines = aEmulator.LogLines();
  return {lines.begin() + static_cast<ptrdiff_t>(std::min(aFrom, lines.size())), lines.end()};
}

// Runs one emulator at a time and gives the tests a device connected to it. The usual path is
// Start, a poll or download through the device, then a comparison with Values, FixedMapRows or the
// emulator's log. Devices are locals of the tests, so they are gone before the fixture's members
// are destroyed.
class FixedMapDevices : public ::testing::Test {
 protected:
  // The class's device, built as the add-device wizard builds it, on the profile over aLink.
  template <class TDeviceClass>
  std::unique_ptr<TDeviceClass> Start(const char* aProfile, std::vector<std::string> aOptions = {},
                                      const TKavexLink& aLink = KavexUDPLink(), bool aBuild = true) {
    // The profile comes first and the caller's options after it, so a test can add --set or
    // --fault to a named profile.
    std::vector<std::string> options = {"--profile", aProfile};
    options.insert(options.end(), aOptions.begin(), aOptions.end());
    // The new emulator is started before the assignment destroys the old one. A device from an
    // earlier Start therefore has no emulator left, and log positions taken before this call no
    // longer apply.
    FEmulator = StartEmulator(aLink, options);
    auto device = std::make_unique<TDeviceClass>();
    device->SetName("Стенд");
    device->SetTechNumber("10000000");
    device->SetCommunicationTerminal(TerminalFor(aLink, *FEmulator));
    // aBuild is false for a device that builds its channels on the first poll or needs features
    // passed to BuildDevice by the test.
    if (aBuild) device->BuildDevice({});
    return device;
  }
  static std::vector<std::string> Values(const TDevice& aDevice) {
    std::vector<std::string> values;
    // Dormant is asked first, so a parameter that is switched off shows "dormant" even if it also
    // has an error; an error in turn hides the value.
    for (TParameter* parameter : aDevice.Parameters())
      values.push_back(parameter->Dormant() ? "dormant"
                       : parameter->Error() ? parameter->ErrorString()
                                            : parameter->InvariantValueString());
    return values;
  }
  TInstrumentScope FScope;
  // Members are destroyed in reverse order, so the emulator ends before FScope does.
  std::unique_ptr<TEmulatorProcess> FEmulator;
};

// ---------------------------------------------------------------------------------------------
// GARV-8

TEST_F(FixedMapDevices, GARV8PollsTheirValuesAndSensorBits) {
  // In garv8-01 and garv8-04 status bit 1 marks the first value as faulty, bit 0 the second and
  // bit 2 both. In garv8-02 the status is two bytes, low byte first: 0101 sets bit 0, a fault of
  // the second value, and bit 8, the overflow.
  const struct {
    const char* Profile;
    const char* Status;  // --set of the status
    std::vector<std::string> Values;
  } cases[] = {
      {"garv8-01", "R:1B=00", {"1.25", "22.0"}},
      {"garv8-04", "R:1B=02", {"Сенсор неисправен!", "18.5"}},
      {"garv8-04", "R:1B=01", {"3.50", "Сенсор неисправен!"}},
      {"garv8-01", "R:1B=04", {"Сенсор неисправен!", "Сенсор неисправен!"}},
      {"garv8-02", "R:1A=0000", {"2.25", "23.0"}},
      {"garv8-02", "R:1A=0101", {"2.25", "Сенсор неисправен!"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Profile) + " " + c.Status);
    // The three models are different classes, and Start is a template, so the profile name picks
    // the class at run time and the common base holds the result.
    std::unique_ptr<TDeviceGARV8> device;
    if (std::string(c.Profile) == "garv8-02")
      device = Start<TDeviceGARV802>(c.Profile, {"--set", c.Status});
    else if (std::string(c.Profile) == "garv8-01")
      device = Start<TDeviceGARV801>(c.Profile, {"--set", c.Status});
    else
      device = Start<TDeviceGARV804>(c.Profile, {"--set", c.Status});
    ASSERT_EQ(device->Channels().size(), 1u);
    EXPECT_EQ(device->Channels()[0]->Name(), "Канал 1");
    ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
    // A faulty sensor replaces only its own value. The poll above still succeeds, and the other
    // value must come through unchanged.
    EXPECT_EQ(Values(*device), c.Values);
    // The overflow bit (8) of GARV-8-02 is a warning.
    EXPECT_EQ(device->WarningString(), std::string(c.Status) == "R:1A=0101" ? "Внутренняя память переполнена!" : "");
  }
}

TEST_F(FixedMapDevices, GARV802ConfigurationBitsStopThePoll) {
  // The bytes are 00 0C, so the bits set are 2 and 3 of the second byte, which makes them bits 10
  // and 11 of the word. Each adds its own text, joined with " + ".
  auto device = Start<TDeviceGARV802>("garv8-02", {"--set", "R:1A=000C"});
  EXPECT_FALSE(device->ReadDevice());
  EXPECT_EQ(device->ErrorString(), "Память конфигурации неисправна! + Отсутствует калибровка!");
  // Both parameters still show zero in their own number of decimals: the poll stopped without
  // giving them the instrument's values.
  EXPECT_EQ(Values(*device), (std::vector<std::string>{"0.00", "0.0"}));
}

TEST_F(FixedMapDevices, GARV801ReadsFortyStoredPointsAsLines) {
  auto device = Start<TDeviceGARV801>("garv8-01");
  // The comma has to stay set until the operation has ended, because the memo's numbers are
  // written with it; the point is put back after the wait for the rest of the test.
  SetDecimalSeparator(',');
  // This is the answer to the confirmation question; without a true here the read-out does not
  // start.
  FScope.Dialogs().Answers = {true};
  device->ExtractStoreMenuItemOnClick();
  ASSERT_TRUE(FScope.WaitForOperation(*device));
  SetDecimalSeparator('.');
  EXPECT_EQ(FScope.Dialogs().Confirmations,
            std::vector<std::string>{"Прочитать данные ручной статистики из внутренней памяти прибора?"});
  ASSERT_EQ(FScope.Dialogs().Memos.size(), 1u) << ::testing::PrintToString(FScope.Dialogs().Exceptions);
  EXPECT_EQ(FScope.Dialogs().Memos[0].first, "Данные ручной статистики");
  std::vector<std::string> lines;
  std::string text = FScope.Dialogs().Memos[0].second;
  // Each pass cuts off one line up to its line break. The last point has no break after it, so the
  // rest is added after the loop; a trailing break would make 41 lines.
  for (size_t at; (at = text.find('\n')) != std::string::npos; text.erase(0, at + 1))
    lines.push_back(text.substr(0, at));
  lines.push_back(text);
  ASSERT_EQ(lines.size(), 40u);
  EXPECT_EQ(lines[0], "Точка №1 0,50 м/с");
  EXPECT_EQ(lines[1], "Точка №2 0,75 м/с");
  EXPECT_EQ(lines[39], "Точка №40 10,25 м/с");
  // 160 bytes: the count, a probe, one 128-byte chunk and the 32-byte rest.
  const auto log = FEmulator->LogLines();
  // 40 points in 160 bytes are 4 bytes each. The second chunk starts at 0x107E + 0x80 = 0x10FE.
  // The two-byte probe reads the same start address as the first chunk and comes before it.
  EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
            (std::vector<std::string>{"read R 0x001A 1", "read I 0x107E 2", "read I 0x107E 128", "read I 0x10FE 32"}));
  const auto steps = FScope.Dialogs().Form->Snapshot();
  // The form must open at 0 and end at 100 under the same caption; the steps between are left
  // free.
  EXPECT_EQ(steps.front(), (std::pair<std::string, int>{"Загрузка данных...", 0}));
  EXPECT_EQ(steps.back(), (std::pair<std::string, int>{"Загрузка данных...", 100}));
  EXPECT_TRUE(FScope.Dialogs().Exceptions.empty());
}

TEST_F(FixedMapDevices, GARV801ReadOutEndsInItsMessages) {
  // Each case ends the operation by another path: the user's cancel, a count of zero, and an
  // instrument that refuses to answer. Each path must give exactly one message and no memo.
  const struct {
    const char* Name;
    std::vector<std::string> Options;
    bool Cancel;
    const char* Message;
  } cases[] = {
      {"cancelled", {}, true, "Процесс чтения данных ручной статистики из внутренней памяти прерван пользователем!"},
      {"empty", {"--set", "R:1A=00"}, false, "Внутренняя память прибора не содержит данных ручной статистики!"},
      {"silent", {"--fault", "refuse"}, false, "Ошибка чтения данных ручной статистики из внутренней памяти прибора!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto device = Start<TDeviceGARV801>("garv8-01", c.Options);
    // FScope lives through the whole test, so new dialogs are put in for each case; otherwise
    // messages of the case before would be counted again.
    FScope.Dialogs() = TRecordingDialogs();
    FScope.Dialogs().Answers = {true};
    FScope.Dialogs().CancelAtOnce = c.Cancel;
    device->ExtractStoreMenuItemOnClick();
    ASSERT_TRUE(FScope.WaitForOperation(*device));
    EXPECT_EQ(FScope.Dialogs().Exceptions, std::vector<std::string>{c.Message});
    EXPECT_TRUE(FScope.Dialogs().Memos.empty());
  }
  // No answer Yes: nothing is read.
  auto device = Start<TDeviceGARV801>("garv8-01");
  // The fresh dialogs hold no answers, so the confirmation counts as refused.
  FScope.Dialogs() = TRecordingDialogs();
  const size_t before = FEmulator->LogLines().size();
  device->ExtractStoreMenuItemOnClick();
  // There is no wait here: after a refusal no operation may have been started at all, and the log
  // must not have grown by a single read.
  EXPECT_FALSE(device->StatisticOperationRunning());
  EXPECT_EQ(FEmulator->LogLines().size(), before);
}

TEST_F(FixedMapDevices, GARV801ClearsItsPointsWithoutAClock) {
  auto device = Start<TDeviceGARV801>("garv8-01");
  const TPopupMenu& menu = device->DeviceControlPopupMenu();
  // The checks below index back three items from the end, so a shorter menu has to stop the test
  // here. The order they expect is the read-out item, a separator, then the clear.
  ASSERT_GE(menu.Items.size(), 3u);
  const auto& clear = menu.Items.back();
  EXPECT_EQ(clear->Text, "Очистить данные ручной статистики во внутренней памяти прибора");
  EXPECT_EQ(clear->ImageIndex, 10);
  EXPECT_TRUE(menu.Items[menu.Items.size() - 2]->IsSeparator());
  EXPECT_EQ(menu.Items[menu.Items.size() - 3].get(), device->ExtractStoreMenuItem());
  EXPECT_EQ(device->ExtractStoreMenuItem()->ImageIndex, 13);
  FScope.Dialogs().Answers = {true};
  const size_t before = FEmulator->LogLines().size();
  // The results are checked straight after the click, without WaitForOperation, so the clear must
  // be complete when OnClick returns.
  clear->OnClick();
  // The streamed text is evaluated only when the check fails, and then Exceptions has at least one
  // entry to index.
  EXPECT_TRUE(FScope.Dialogs().Exceptions.empty()) << FScope.Dialogs().Exceptions[0];
  EXPECT_EQ(FScope.Dialogs().Messages,
            std::vector<std::string>{"Внутренняя память ручной статистики прибора успешно очищена"});
  // The count alone is written: the model has no clock to set first.
  EXPECT_EQ(LinesAfter(*FEmulator, before), std::vector<std::string>{"write R 0x001A 1 00"});
}

TEST_F(FixedMapDevices, GARV802ArchiveStoreAndClears) {
  auto device = Start<TDeviceGARV802>("garv8-02");
  // The call is made for its effect: the visibility of the manual items is checked only after the
  // menu has been asked for.
  device->DeviceControlPopupMenu();  // the statistic menu, manual items shown
  EXPECT_TRUE(device->DownloadManualStatisticMenuItem()->Visible);
  EXPECT_TRUE(device->ResetManualStatisticMenuItem()->Visible);
  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, [](int) {}));
  EXPECT_EQ(data.size(), 28u);
  ASSERT_TRUE(device->ParseStatistic(data, [](int) {}));
  const int64_t t = ProfileTime();
  // The profile's period is 10 s, so the three archive records stand 10000 ms apart from its start
  // time.
  EXPECT_EQ(FixedMapRows(*device),
            (std::vector<std::string>{Row(t, "1.25|21.5"), Row(t + 10000, "1.5|22"), Row(t + 20000, "1.75|-0.5")}));
  ASSERT_TRUE(device->DownloadStore(data, [](int) {}));
  EXPECT_EQ(data.size(), 32u);
  ASSERT_TRUE(device->ParseStore(data, [](int) {}));
  // DataSource 2 picks out the rows added by ParseStore, since the three archive rows are still in
  // the same table.
  EXPECT_EQ(FixedMapRows(*device, "WHERE DataSource = 2"),
            (std::vector<std::string>{Row(ProfileTime(15, 4, 13, 0, 30), "2.5|21"),
                                      Row(ProfileTime(16, 4, 16), "3.75|19.5")}));
  size_t before = FEmulator->LogLines().size();
  ASSERT_TRUE(device->ResetStore());
  // Clearing the manual points is a single write of a zero word, with no read before or after it.
  EXPECT_EQ(LinesAfter(*FEmulator, before), std::vector<std::string>{"write I 0x1806 2 0000"});
  // The archive clear writes the status word back only when it was overflowed.
  for (const auto& [status, lines] :
       {std::pair<const char*, std::vector<std::string>>{"0000", {"write R 0x0014 4 00000000", "read R 0x001A 2"}},
        {"0001", {"write R 0x0014 4 00000000", "read R 0x001A 2", "write R 0x001A 2 0000"}}}) {
    // Start replaces the emulator, so the log position has to be taken again on the next line.
    auto cleared = Start<TDeviceGARV802>("garv8-02", {"--set", std::string("R:1A=") + status});
    before = FEmulator->LogLines().size();
    ASSERT_TRUE(cleared->ResetStatistic());
    EXPECT_EQ(LinesAfter(*FEmulator, before), lines);
  }
}

TEST_F(FixedMapDevices, GARV802ArchiveMarkers) {
  auto device = Start<TDeviceGARV802>("garv8-02");
  // Velocity 0xFFFF is unsigned, temperature 0xFFFF signed; "NEXT" without a header writes nothing.
  TKavexDevice::TBytes data = {'T', 'I', 'M', 'E'};
  // The header is 12:00:00 on 1.5.24, which is ProfileTime(), followed by the period 10 as two
  // bytes. The record FFFF FFFF then gives 65535 / 100 = 655.35 unsigned and -1 / 10 = -0.1
  // signed.
  for (uint8_t b : {0, 0, 12, 1, 5, 24, 10, 0, 0xFF, 0xFF, 0xFF, 0xFF}) data.push_back(b);
  ASSERT_TRUE(device->ParseStatistic(data, [](int) {}));
  EXPECT_EQ(FixedMapRows(*device), std::vector<std::string>{Row(ProfileTime(), "655.35|-0.1")});
  // Both calls pass the same four data bytes with no time header. Only the one that carries a
  // marker counts as an archive; the bare bytes in the next call are refused.
  EXPECT_TRUE(device->ParseStatistic({1, 0, 2, 0, 'N', 'E', 'X', 'T'}, [](int) {}));
  EXPECT_FALSE(device->ParseStatistic({1, 0, 2, 0}, [](int) {}));
}

// ---------------------------------------------------------------------------------------------
// Portable LED meters

TEST_F(FixedMapDevices, VIDN3SamplesDecodeIntoTheirQuantity) {
  auto device = Start<TDeviceVIDN3>("vidn3");
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  // Heat-flux mode: the temperature reads 32768 and is dormant.
  EXPECT_EQ(Values(*device), (std::vector<std::string>{"35.5", "dormant"}));
  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, [](int) {}));
  ASSERT_TRUE(device->ParseStatistic(data, [](int) {}));
  const int64_t t = ProfileTime();
  // Samples 10215, -10005 and 150, one second apart.
  EXPECT_EQ(FixedMapRows(*device), (std::vector<std::string>{Row(t, "Неактивен|215"), Row(t + 1000, "Неактивен|-5"),
                                                             Row(t + 2000, "150|Неактивен")}));
}

TEST_F(FixedMapDevices, VIDN3TemperatureModeAndStatusBits) {
  // 0000AC41 is the float 0x41AC0000, or 21.5; a real temperature switches the mode and makes the
  // first value dormant. 44 sets bits 2 and 6 and marks only the measured value. A2 sets bits 1, 5
  // and 7, three warnings with a good poll. 09 sets bits 0 and 3, which end the poll and leave
  // both values at zero.
  const struct {
    const char* Set;
    bool Result;
    std::vector<std::string> Values;
    const char* Errors;
    const char* Warnings;
  } cases[] = {
      {"R:4=0000AC41", true, {"dormant", "21.5"}, "", ""},
      {"R:10=44", true, {"Ошибка измерения!", "dormant"}, "", ""},
      {"R:10=A2",
       true,
       {"35.5", "dormant"},
       "",
       "Память статистики неисправна! + Низкий уровень заряда! + Внутренняя память переполнена!"},
      {"R:10=09", false, {"0.0", "0.0"}, "АЦП неисправен! + Критический уровень заряда!", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Set);
    auto device = Start<TDeviceVIDN3>("vidn3", {"--set", c.Set});
    // The result is compared and not asserted, because the last case must fail its poll and still
    // have its texts checked.
    EXPECT_EQ(device->ReadDevice(), c.Result);
    EXPECT_EQ(Values(*device), c.Values);
    EXPECT_EQ(device->ErrorString(), c.Errors);
    EXPECT_EQ(device->WarningString(), c.Warnings);
  }
}

TEST_F(FixedMapDevices, SUMB11SBlocksPeriodAndClear) {
  auto device = Start<TDeviceSUMB11S>("sumb11-s");
  ASSERT_TRUE(device->ReadDevice());
  EXPECT_EQ(Values(*device), std::vector<std::string>{"21.5"});
  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, [](int) {}));
  ASSERT_TRUE(device->ParseStatistic(data, [](int) {}));
  const int64_t t = ProfileTime();
  // Period 240 quarter seconds; -123 is stored as -12.3 with a point.
  EXPECT_EQ(FixedMapRows(*device),
            (std::vector<std::string>{Row(t, "21.5"), Row(t + 60000, "21.6"), Row(t + 120000, "-12.3")}));

  // Sixteen samples close a block; the next two bytes begin a new header.
  TKavexDevice::TBytes blocks = {0, 0, 12, 2, 5, 24, 240, 0};
  for (int i = 0; i < 16; ++i) blocks.insert(blocks.end(), {static_cast<uint8_t>(i), 0});
  blocks.insert(blocks.end(), {0, 0, 12, 3, 5, 24, 4, 0, 100, 0});
  ASSERT_TRUE(device->ParseStatistic(blocks, [](int) {}));
  // The filter leaves out the three rows stored from the profile's own archive, the last of which
  // is at t + 120000.
  const auto rows = FixedMapRows(*device, "WHERE DataDateTime > " + std::to_string(t + 120000));
  ASSERT_EQ(rows.size(), 17u);
  // Sample 15 is 1.5 and lies 15 periods of 60 s after the header, 900000 ms.
  EXPECT_EQ(rows[15], Row(ProfileTime(2) + 900000, "1.5"));
  EXPECT_EQ(rows[16], Row(ProfileTime(3), "10"));
  // A header that is no date fails the parse.
  EXPECT_THROW(device->ParseStatistic({0, 0, 12, 0, 13, 24, 4, 0, 1, 0}, [](int) {}), std::runtime_error);

  uint32_t ms = 0;
  ASSERT_TRUE(device->ReadStatisticPeriod(ms));
  // The register holds 240 quarter seconds and the method reports milliseconds: 240 * 250 = 60000.
  EXPECT_EQ(ms, 60000u);
  size_t before = FEmulator->LogLines().size();
  // 20000000 / 250 is 80000, more than the two-byte register can hold, so 65535 is written as
  // FFFF. The period write is followed by 0400 to R 0x000E, a write that the archive clear below
  // makes too.
  ASSERT_TRUE(device->WriteStatisticPeriod(20000000));  // 80000 quarter seconds are clamped
  EXPECT_EQ(LinesAfter(*FEmulator, before),
            (std::vector<std::string>{"write I 0x1004 2 FFFF", "write R 0x000E 2 0400"}));
  before = FEmulator->LogLines().size();
  ASSERT_TRUE(device->ResetStatistic());
  // The vectors compare in order, so the sequence is fixed: the zero to R 0x000C comes first, and
  // the word at I 0x1000 and the byte at R 0x0010 are each read before they are written.
  EXPECT_EQ(LinesAfter(*FEmulator, before),
            (std::vector<std::string>{"write R 0x000C 2 0000", "write R 0x000E 2 0400", "read I 0x1000 2",
                                      "write I 0x1000 2 0080", "read R 0x0010 1", "write R 0x0010 1 00"}));
}

// ---------------------------------------------------------------------------------------------
// FARN-14 and SUMB-11 K1

TEST_F(FixedMapDevices, FARN14BatteryCarriesOverToLaterRecords) {
  auto device = Start<TDeviceFARN14>("farn14");
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  EXPECT_EQ(Values(*device), (std::vector<std::string>{"512.5", "87"}));
  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, [](int) {}));
  ASSERT_TRUE(device->ParseStatistic(data, [](int) {}));
  const int64_t t = ProfileTime();
  // The first record comes before any battery value, so both of its battery fields are empty and
  // the row shows "-". The second brings 87, and the third keeps it although its own illuminance
  // is out of range.
  EXPECT_EQ(FixedMapRows(*device),
            (std::vector<std::string>{Row(t, "512.5|-"), Row(t + 60000, "513|87"),
                                      Row(t + 120000, "Значение вне допустимого диапазона!|87")}));
  // The status word is written back even when its overflow bit was clear.
  const size_t before = FEmulator->LogLines().size();
  ASSERT_TRUE(device->ResetStatistic());
  // The archive word is zeroed before the status is read, and all four status bytes go back.
  EXPECT_EQ(LinesAfter(*FEmulator, before),
            (std::vector<std::string>{"write R 0x0008 4 00000000", "read R 0x000C 4", "write R 0x000C 4 00000000"}));
}

TEST_F(FixedMapDevices, FARN14StatusBits) {
  // In 92000000 the first byte has bits 1, 4 and 7 set, three errors that end the poll and leave
  // illuminance at zero. 60010000 sets bits 5 and 6 and bit 0 of the second byte: two warnings and
  // an out-of-range value, while the poll succeeds.
  const struct {
    const char* Status;
    bool Result;
    const char* Errors;
    const char* Warnings;
    const char* Illuminance;
  } cases[] = {
      {"92000000", false, "АЦП неисправен! + Критический уровень заряда! + Информационная память неисправна!", "",
       "0.0"},
      {"60010000", true, "", "Внутренние часы не синхронизированы! + Внутренняя память переполнена!",
       "Значение вне допустимого диапазона!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Status);
    auto device = Start<TDeviceFARN14>("farn14", {"--set", std::string("R:C=") + c.Status});
    EXPECT_EQ(device->ReadDevice(), c.Result);
    EXPECT_EQ(device->ErrorString(), c.Errors);
    EXPECT_EQ(device->WarningString(), c.Warnings);
    EXPECT_EQ(Values(*device)[0], c.Illuminance);
  }
}

TEST_F(FixedMapDevices, SUMB11K1BatteryThroughItsPolynomialLiveButNotInTheArchive) {
  auto device = Start<TDeviceSUMB11K1>("sumb11-k1");
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  EXPECT_EQ(Values(*device)[0], "21.5");
  // The live battery value is the result of a floating-point polynomial, so it is compared with a
  // tolerance and not as text.
  EXPECT_NEAR(dynamic_cast<TKavexDoubleParameter*>(device->Parameters()[1])->GetValue(), 50.0, 1e-4);
  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, [](int) {}));
  // Three bytes are less than a whole record, so the parse must still succeed and add no row for
  // them.
  data.insert(data.end(), {1, 2, 3});  // a 3-byte tail is dropped
  ASSERT_TRUE(device->ParseStatistic(data, [](int) {}));
  const int64_t t = ProfileTime();
  EXPECT_EQ(FixedMapRows(*device), (std::vector<std::string>{Row(t, "21.5|50"), Row(t + 60000, "-1.2|50")}));
  // The first byte 98 has bits 3, 4 and 7 set and the second byte 08 has bit 3. Together they give
  // three warnings and the sensor fault on the first value, none of which fails the poll.
  auto faulty = Start<TDeviceSUMB11K1>("sumb11-k1", {"--set", "R:10=98080000"});
  EXPECT_TRUE(faulty->ReadDevice());
  EXPECT_EQ(faulty->WarningString(),
            "Внутренние часы не синхронизированы! + Внутренняя память переполнена! + Низкий уровень заряда!");
  EXPECT_EQ(Values(*faulty)[0], "Сенсор неисправен!");
  const size_t before = FEmulator->LogLines().size();
  // The status is read before the archive word is zeroed, then written back with only the overflow
  // bit cleared: 98 becomes 88 and the second byte 08 is kept.
  ASSERT_TRUE(faulty->ResetStatistic());
  EXPECT_EQ(LinesAfter(*FEmulator, before),
            (std::vector<std::string>{"read R 0x0010 4", "write R 0x0008 4 00000000", "write R 0x0010 4 88080000"}));
}

// ---------------------------------------------------------------------------------------------
// ZORK-5 KSR

class ZORK5KSR : public FixedMapDevices {
 protected:
  // The device is left unbuilt, because it takes its inputs from the instrument on the first poll.
  // The handshake pause is replaced by a recorder, so the clear does not wait and a test can act
  // between two reads through OnPause.
  std::unique_ptr<TDeviceZORK5KSR> StartBlock(std::vector<std::string> aOptions = {}) {
    auto device = Start<TDeviceZORK5KSR>("zork5-ksr", std::move(aOptions), KavexLinks()[0], false);
    device->SetHandshakePause([this](uint32_t aMs) {
      Pauses.push_back(aMs);
      // OnPause is empty unless a test sets it, and calling an empty std::function throws.
      if (OnPause) OnPause();
    });
    return device;
  }
  // The pauses add up over all devices of one test, so a section that compares them has to clear
  // the list first.
  std::vector<uint32_t> Pauses;
  std::function<void()> OnPause;
};

TEST_F(ZORK5KSR, BuildsItsInputsOnTheFirstPoll) {
  auto device = StartBlock();
  // No BuildDevice is called in this test; the channels checked below exist only because the poll
  // succeeded.
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  ASSERT_EQ(device->Channels().size(), 2u);
  EXPECT_EQ(device->Channels()[1]->Name(), "Канал 2");
  EXPECT_EQ(Values(*device), (std::vector<std::string>{"20.9", "18.5"}));
  // The low bits of I 0x1000 choose the inputs: 4C in the profile has 04 and 08 for inputs 1 and
  // 2, while 48 has only 08. The one channel left keeps the name of its input, not of its
  // position.
  auto second = StartBlock({"--set", "I:1000=48000000"});
  ASSERT_TRUE(second->ReadDevice());
  ASSERT_EQ(second->Channels().size(), 1u);
  EXPECT_EQ(second->Channels()[0]->Name(), "Канал 2");
  TKavexDevice::TBytes data;
  ASSERT_TRUE(second->DownloadStatistic(data, false, [](int) {}));
  ASSERT_TRUE(second->ParseStatistic(data, [](int) {}));
  const int64_t t = ProfileTime();
  // Records carry both inputs; only the second is stored.
  EXPECT_EQ(FixedMapRows(*second), (std::vector<std::string>{Row(t, "18.5"), Row(t + 60000, "18.6")}));
}

TEST_F(ZORK5KSR, AHeaderWithoutADateKeepsThePreviousTime) {
  auto device = StartBlock();
  // The poll has to come first, since the parameters that receive the records are made by it.
  ASSERT_TRUE(device->ReadDevice());
  auto header = [](uint8_t aMonth) { return std::vector<uint8_t>{'T', 'I', 'M', 'E', 0, 0, 12, 1, aMonth, 24, 60, 0}; };
  TKavexDevice::TBytes data = header(13);  // no date yet: the record is not stored
  data.insert(data.end(), {100, 0, 200, 0});
  for (uint8_t month : {5, 13}) {
    // The month is also used as the first sample, so the records can be told apart: month 5 gives
    // 0.5 and month 13 would give 1.3. The row 0.5|5 shows that the earlier record stayed.
    const auto next = header(month);
    data.insert(data.end(), next.begin(), next.end());
    data.insert(data.end(), {static_cast<uint8_t>(month), 0, 50, 0});
  }
  ASSERT_TRUE(device->ParseStatistic(data, [](int) {}));
  // The header without a date keeps 12:00 and adds no period: its record has the instant of the
  // row already stored and is ignored.
  EXPECT_EQ(FixedMapRows(*device), (std::vector<std::string>{Row(ProfileTime(), "0.5|5")}));
}

TEST_F(ZORK5KSR, StatusBits) {
  // 18 sets bits 3 and 4, one for each input, and the poll still succeeds.
  auto device = StartBlock({"--set", "R:C=18"});
  ASSERT_TRUE(device->ReadDevice());
  EXPECT_EQ(Values(*device), (std::vector<std::string>{"Сенсор неисправен!", "Сенсор неисправен!"}));
  // 07 sets three bits but only two error texts appear, and the failed poll leaves the warning
  // text empty.
  auto failed = StartBlock({"--set", "R:C=07"});
  EXPECT_FALSE(failed->ReadDevice());
  EXPECT_EQ(failed->ErrorString(), "АЦП неисправен! + Информационная память неисправна!");
  EXPECT_EQ(failed->WarningString(), "");
}

TEST_F(ZORK5KSR, ClearHandshake) {
  // The clear writes FFFF to R 0x000A, then I 0x1000 without its 40 bit, so 4C becomes 0C. That
  // write fires the profile's Acknowledge hook. R 0x0008 is zeroed next, and the status is read
  // and written back. These steps are the same whatever the acknowledgement brings.
  const std::vector<std::string> steps = {"read I 0x1000 2",    "write R 0x000A 2 FFFF", "write I 0x1000 2 0C00",
                                          "hook Acknowledge",   "write R 0x0008 2 0000", "read R 0x000C 1",
                                          "write R 0x000C 1 00"};
  {
    SCOPED_TRACE("acknowledged at once");
    auto device = StartBlock({"--set", "R:C=04"});
    const size_t before = FEmulator->LogLines().size();
    ASSERT_TRUE(device->ResetStatistic());
    std::vector<std::string> expected = steps;
    // The first read of R 0x000A already finds the acknowledgement, so no pause is made and the 40
    // bit is set again: 0C becomes 4C.
    expected.insert(expected.end(), {"read R 0x000A 2", "write I 0x1000 2 4C00"});
    EXPECT_EQ(LinesAfter(*FEmulator, before), expected);
    EXPECT_TRUE(Pauses.empty());
  }
  {
    SCOPED_TRACE("never acknowledged");
    Pauses.clear();
    // A block with input 2 alone does not match the profile's acknowledgement.
    auto device = StartBlock({"--set", "I:1000=48000000"});
    EXPECT_FALSE(device->ResetStatistic());
    // Three reads with a 500 ms pause between each pair, and none after the last one.
    EXPECT_EQ(Pauses, (std::vector<uint32_t>{500, 500}));
    const auto lines = FEmulator->LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "read R 0x000A 2"), 3);
    EXPECT_EQ(lines.back(), "read R 0x000A 2");  // the archive bit stays clear
  }
  {
    SCOPED_TRACE("acknowledged on the third read");
    Pauses.clear();
    auto device = StartBlock({"--set", "I:1000=48000000"});
    // The callback stands in for the instrument: during the first pause it writes 2 to the two
    // bytes at R 0x000A over the device's own link. The next read finds it, so just one pause is
    // recorded.
    OnPause = [&] { ASSERT_TRUE(WriteFixedMapField(*device->CommunicationTerminalKavex(), {'R', 10, 2}, 2)); };
    ASSERT_TRUE(device->ResetStatistic());
    EXPECT_EQ(Pauses, std::vector<uint32_t>{500});
    EXPECT_EQ(FEmulator->LogLines().back(), "write I 0x1000 2 4800");
    // The callback holds a reference to the local device, while OnPause belongs to the fixture and
    // outlives this block.
    OnPause = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// KAMB-6

TEST_F(FixedMapDevices, KAMB6ModesStatesAndChannels) {
  // Building is left to the next line, because the number of channels depends on the features
  // passed there.
  auto device = Start<TDeviceKAMB6T>("kamb6-1", {}, KavexUDPLink(), false);
  device->BuildDevice(MakeDeviceFeatures({TDeviceKAMB6T::OneChannelFeature}));
  ASSERT_EQ(device->Channels().size(), 1u);
  const size_t before = FEmulator->LogLines().size();
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  const auto lines = LinesAfter(*FEmulator, before);
  // One poll reads the mode byte first, then the four 4-byte values of the channel as one block,
  // their four state bytes and a further four bytes at 0x02A4.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{"read I 0x00FF 1", "read R 0x0000 16", "read R 0x0080 4", "read R 0x02A4 4"}));
  EXPECT_EQ(Values(*device), (std::vector<std::string>{"7.25", "dormant", "112.5", "24.5"}));
  EXPECT_EQ(device->Parameters()[0]->InfoString(), "Na");

  // The mode decides which of the first two values is dormant: 10 leaves the second active, 01 the
  // first. In 80081000 byte 0 puts the conversion error on the temperature, byte 1 the sensor
  // error on the potential and byte 2 the internal error on the ion index, which is the first
  // value shown.
  const struct {
    const char* Mode;
    const char* States;
    std::vector<std::string> Values;
  } cases[] = {
      {"10", "00000000", {"dormant", "7.3", "112.5", "24.5"}},
      {"01", "00000900", {"Ошибка связи с преобразователем!", "dormant", "112.5", "24.5"}},
      // Byte k belongs to the value at R[4k]: temperature, electrode potential, ion index.
      {"01",
       "80081000",
       {"Внутренняя ошибка!", "dormant", "Ошибка подключения датчика или неверные настройки!", "Ошибка пересчёта!"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.States);
    auto polled = Start<TDeviceKAMB6T>(
        "kamb6-1", {"--set", std::string("I:FF=") + c.Mode, "--set", std::string("R:80=") + c.States}, KavexUDPLink(),
        false);
    polled->BuildDevice(MakeDeviceFeatures({TDeviceKAMB6T::OneChannelFeature}));
    // States spoil single values only; the poll as a whole still succeeds.
    ASSERT_TRUE(polled->ReadDevice());
    EXPECT_EQ(Values(*polled), c.Values);
  }

  auto four = Start<TDeviceKAMB6T>("kamb6-1", {}, KavexUDPLink(), false);
  // With both features given, the four-channel one decides the number of channels.
  four->BuildDevice(MakeDeviceFeatures({TDeviceKAMB6T::OneChannelFeature, TDeviceKAMB6T::FourChannelsFeature}));
  ASSERT_EQ(four->Channels().size(), 4u);
  EXPECT_EQ(four->Channels()[3]->Name(), "Канал 4");
  // Each channel takes 16 bytes with its temperature at the start, so the fourth channel's
  // temperature is at 3 * 16 = 48.
  EXPECT_EQ(dynamic_cast<TKavexDoubleParameter*>(four->Channels()[3]->Parameters()[3].get())->Address(), 48);
  EXPECT_FALSE(dynamic_cast<TKavexDoubleParameter*>(four->Parameters()[0])->StatisticAvailable());
  // A channel that lost a measured parameter fails the poll with the configuration text.
  four->Channels()[2]->ExtractParameter(four->Channels()[2]->Parameters()[1].get());
  EXPECT_FALSE(four->ReadDevice());
  EXPECT_EQ(four->ErrorString(), "Неверная конфигурация канал в XMV!");
}

// ---------------------------------------------------------------------------------------------
// Clocks and record periods

template <class T>
std::unique_ptr<TKavexDevice> MakeBuilt() {
  // Returns every class through the same base pointer, so the table below can keep one function
  // pointer type. The device is only constructed here; BuildDevice is not called.
  return std::make_unique<T>();
}

TEST_F(FixedMapDevices, ClockRegistersAndPeriods) {
  const struct {
    const char* Profile;
    std::unique_ptr<TKavexDevice> (*Make)();
    const char* ClockWrite;  // the start of the clock's write line; "" for a model without a clock
    uint32_t PeriodMs;
  } cases[] = {
      {"garv8-02", &MakeBuilt<TDeviceGARV802>, "write R 0x001C 6 ", 10000},
      {"sumb11-s", &MakeBuilt<TDeviceSUMB11S>, "write R 0x0012 6 ", 60000},
      {"vidn3", &MakeBuilt<TDeviceVIDN3>, "write R 0x0012 6 ", 1000},
      {"farn14", &MakeBuilt<TDeviceFARN14>, "write R 0x0010 4 ", 60000},
      {"sumb11-k1", &MakeBuilt<TDeviceSUMB11K1>, "write R 0x000C 4 ", 60000},
      {"zork5-ksr", &MakeBuilt<TDeviceZORK5KSR>, "write R 0x000F 6 ", 60000},
      {"garv8-01", &MakeBuilt<TDeviceGARV801>, "", 0},
      {"garv8-04", &MakeBuilt<TDeviceGARV804>, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Profile);
    // Start cannot be used here, because it needs the class at compile time and the table supplies
    // only a function.
    FEmulator = StartEmulator(KavexUDPLink(), {"--profile", c.Profile});
    std::unique_ptr<TKavexDevice> device = c.Make();
    device->SetCommunicationTerminal(TerminalFor(KavexUDPLink(), *FEmulator));
    EXPECT_EQ(device->HasClock(), *c.ClockWrite != 0);
    const size_t before = FEmulator->LogLines().size();
    // The odd start value shows that the call writes its argument even when it returns false: a
    // model without a period must give 0, not leave 12345.
    uint32_t period = 12345;
    EXPECT_EQ(device->ReadStatisticPeriod(period), c.PeriodMs != 0);
    EXPECT_EQ(period, c.PeriodMs);
    // Without a clock there is nothing to synchronize, and such a model ends its case here.
    if (!device->HasClock()) continue;
    ASSERT_TRUE(device->SynchronizeDateTime());
    // The period read, then the one write of the clock register.
    const auto lines = LinesAfter(*FEmulator, before);
    ASSERT_GE(lines.size(), 2u);
    // rfind with position 0 is a test for a prefix. The bytes after it are the current time and
    // differ from run to run, so only the register and the length are compared.
    EXPECT_EQ(lines[1].rfind(c.ClockWrite, 0), 0u) << ::testing::PrintToString(lines);
  }
}

// ---------------------------------------------------------------------------------------------
// The classes' identities

TEST_F(FixedMapDevices, TypesAndAliases) {
  // No emulator is started: the identity comes from the class alone. An empty PID list is an
  // expected value of its own and not a gap in the table.
  const struct {
    std::unique_ptr<TDevice> Device;
    const char* Identifier;
    std::vector<int32_t> PIDs;
    std::vector<int32_t> Majors;
    std::vector<std::string> Names;
  } cases[] = {
      {std::make_unique<TDeviceGARV801>(), "{0791477C-0432-47D9-8D47-46AB53444B57}", {}, {1}, {"ГАРВ-8-01"}},
      {std::make_unique<TDeviceGARV802>(), "{84ADE9B9-D255-4CE4-84B1-A1360292C6C2}", {4105}, {1}, {"ГАРВ-8-02"}},
      {std::make_unique<TDeviceGARV804>(), "{E8800839-E59C-4342-B2D5-12D6DA13B36A}", {}, {1}, {"ГАРВ-8-04"}},
      {std::make_unique<TDeviceSUMB11S>(),
       "{18F570F9-2E8F-43F0-8FA8-3929AAD258EF}",
       {},
       {1},
       {"СУМБ-11 С-01", "СУМБ-11 К-01"}},
      {std::make_unique<TDeviceVIDN3>(), "{76956248-066F-4FE8-8E2E-F7602796ECD9}", {}, {1}, {"ВИДН-3"}},
      {std::make_unique<TDeviceFARN14>(), "{F01D674D-8EA1-4179-80DF-C8291BFDEEFD}", {4127, 4383}, {1}, {"ФАРН-14"}},
      {std::make_unique<TDeviceSUMB11K1>(),
       "{1C77A2AC-7D8E-4209-824F-4F8A6E628D6B}",
       {4109},
       {1},
       {"СУМБ-11 К-02-1", "СУМБ-11 К-03-1"}},
      {std::make_unique<TDeviceZORK5KSR>(),
       "{D5EC4551-C692-4FD4-8FB7-5EE8DCB59351}",
       {},
       {2},
       {"ЗОРК-5/1-Щ-К (24 В)", "ЗОРК-5/2-Щ-К (24 В)"}},
      {std::make_unique<TDeviceKAMB6T>(),
       "{294FDA0A-38F4-4268-B469-FE3D31A7A350}",
       {4122},
       {1},
       {"КАМБ-6/1", "КАМБ-6/4"}},
  };
  // The cases own their devices through unique_ptr and cannot be copied, so the loop has to take
  // them by reference.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Identifier);
    const TDeviceType type = c.Device->DeviceType();
    EXPECT_EQ(type.Identifier.ToString(), c.Identifier);
    EXPECT_EQ(type.PIDs, c.PIDs);
    EXPECT_EQ(type.MajorVersions, c.Majors);
    ASSERT_EQ(type.CommunicationTerminals.size(), 1u);
    std::vector<std::string> names;
    for (const TDeviceAlias& alias : c.Device->DeviceAliases()) {
      names.push_back(alias.Name);
      // Each alias must have this phrase in its description, whatever text stands around it.
      EXPECT_NE(alias.Description.find(", представляющий собой "), std::string::npos) << alias.Description;
    }
    EXPECT_EQ(names, c.Names);
  }
  // One description is compared in full, so a change to its wording or to its \r\n line break
  // shows up here.
  EXPECT_EQ(TDeviceGARV804().DeviceAliases()[0].Description,
            "Термоанемометр ГАРВ-8, представляющий собой портативный прибор в чёрном металлическом корпусе без "
            "индикатора.\r\nС разъёмом РС-4 или РС-7.");
}

}  // namespace
}  // namespace km::test
