// The self-configuring instruments against their kavex-emu profiles: the HALV transmitters and
// the Block2014 display blocks build their channels from the instrument's tables on the first
// poll, poll in the exact reads they need, decode status and value-state bits, download and
// parse their archives, and never read past a table for an index outside it.
#include "InstrumentTestValues.h"
#include "TestInstrument.h"

#include "base/IniFilesClassHelperUnit.h"
#include "instruments/DeviceBlock2009Unit.h"
#include "instruments/DeviceBlock2014Unit.h"
#include "instruments/DeviceBlockBULM516TUnit.h"
#include "instruments/DeviceBlockBULM52Unit.h"
#include "instruments/DeviceBlockBULM516Unit.h"
#include "instruments/DeviceHALVUnit.h"
#include "instruments/KavexTimeUnit.h"
#include "instruments/XMVParameterClassesUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceDatabaseUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>
#include <thread>

namespace km::test {
namespace {

// The profiles' first archive record: 2024-05-01 12:00:00 of the local wall clock.

template <class TDeviceClass>
std::unique_ptr<TDeviceClass> MakeConfiguredDevice(const TKavexLink& aLink, const TEmulatorProcess& aEmulator) {
  // The device comes back without channels. They appear with the first ReadDevice, or with
  // BuildDevice for the models whose set is fixed, so a test must do one of these before it looks
  // at parameters.
  auto device = std::make_unique<TDeviceClass>();
  device->SetName("Стенд");
  device->SetTechNumber("10000000");
  device->SetCommunicationTerminal(TerminalFor(aLink, aEmulator));
  return device;
}

// Name, symbol, units, decimals and address of each parameter, one line each.
std::vector<std::string> ParameterSettings(const TDevice& aDevice) {
  // The sixth field is "stat" when the instrument archives the parameter and "-" when it does not.
  // Every parameter has to be a TKavexDoubleParameter, since the cast result is used without a
  // check.
  std::vector<std::string> lines;
  for (TParameter* parameter : aDevice.Parameters()) {
    auto* kavex = dynamic_cast<TKavexDoubleParameter*>(parameter);
    lines.push_back(parameter->Name() + "|" + parameter->Symbol() + "|" + kavex->Units() + "|" +
                    std::to_string(kavex->Decimal()) + "|" + std::to_string(kavex->Address()) + "|" +
                    (kavex->StatisticAvailable() ? "stat" : "-"));
  }
  return lines;
}

std::vector<std::string> ChannelNames(const TDevice& aDevice) {
  std::vector<std::string> names;
  for (const auto& channel : aDevice.Channels()) names.push_back(channel->Name());
  return names;
}

std::vector<double> DoubleValues(const TDevice& aDevice) {
  std::vector<double> values;
  for (TParameter* parameter : aDevice.Parameters())
    values.push_back(dynamic_cast<TKavexDoubleParameter*>(parameter)->GetValue());
  return values;
}

// ---------------------------------------------------------------------------------------------
// HALV

class HALV : public ::testing::Test {
 protected:
  // The profile comes first and the test's "--set" overrides follow it. A second call replaces
  // FEmulator, so a device from an earlier call has nothing left to poll.
  std::unique_ptr<TDeviceHALVHumidity> Start(std::vector<std::string> aOptions = {}) {
    std::vector<std::string> options = {"--profile", "halv-humidity"};
    options.insert(options.end(), aOptions.begin(), aOptions.end());
    FEmulator = StartEmulator(KavexUDPLink(), options);
    return MakeConfiguredDevice<TDeviceHALVHumidity>(KavexUDPLink(), *FEmulator);
  }
  TInstrumentScope FScope;
  std::unique_ptr<TEmulatorProcess> FEmulator;
};

// A value takes 4 bytes at four times its quantity number, so quantity 5 lies at 20. That highest
// address sizes the poll: 20 + 4 = 24 value bytes and 20 / 4 + 1 = 6 state bytes, the unused
// quantities 1 to 4 included.
TEST_F(HALV, DisplayQuantitiesZeroAndFiveBuildTheDeviceFileAndSizeThePoll) {
  auto device = Start();
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  EXPECT_TRUE(device->Initialized());
  EXPECT_EQ(ChannelNames(*device), std::vector<std::string>{"Канал 1"});
  EXPECT_EQ(ParameterSettings(*device),
            (std::vector<std::string>{"Температура|T|°C|1|0|stat", "Влажность|H|%|1|20|stat"}));
  EXPECT_EQ(device->MaxAddress(), 20);
  EXPECT_EQ(DoubleValues(*device), (std::vector<double>{21.5, 45.25}));

  // The test does not save the device itself: the file is written by the poll that built the
  // channels. Loading it must give the same address and parameters without asking the instrument
  // again.
  TMemIniFile file(ConfigFile(*device));
  EXPECT_EQ(file.ReadInteger("DeviceHALV", "MaxAddress", -1), 20);
  EXPECT_TRUE(file.ReadBool("KavexDevice", "Initialized", false));
  auto loaded = LoadDevice(ConfigFile(*device));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(dynamic_cast<TDeviceHALVHumidity&>(*loaded).MaxAddress(), 20);
  EXPECT_EQ(ParameterSettings(*loaded), ParameterSettings(*device));

  // A later poll reads the configuration no more: control word, status, 24 value bytes, 6 states.
  const size_t before = FEmulator->LogLines().size();
  ASSERT_TRUE(device->ReadDevice());
  const auto lines = FEmulator->LogLines();
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<ptrdiff_t>(before), lines.end()),
            (std::vector<std::string>{"read I 0x0018 4", "read R 0x00A4 4", "read R 0x0000 24", "read R 0x0080 6"}));
}

// The words are given low byte first. Status "06000000" has bits 1 and 2 set, one text each, and
// "00010000" is bit 8. Control "00000001" is bit 24, the overflow flag; in the first case it is
// set too, but the status error leaves the warning text empty.
TEST_F(HALV, StatusBitsGiveTheirTextsJoined) {
  const struct {
    const char* Status;
    const char* Control;
    bool Result;
    const char* Errors;
    const char* Warnings;
  } cases[] = {
      {"06000000", "00000001", false, "Отсутствует конфигурация! + Информационная память неисправна!", ""},
      {"00010000", "00000000", false, "LSE-генератор неисправен!", ""},
      {"80000000", "00000000", true, "", ""},  // bit 7 is the velocity model's LSE bit, not this one's
      {"01000000", "00000001", true, "", "Внутренние часы не синхронизированы! + Внутренняя память переполнена!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Status);
    auto device = Start({"--set", std::string("R:A4=") + c.Status, "--set", std::string("I:18=") + c.Control});
    EXPECT_EQ(device->ReadDevice(), c.Result);
    EXPECT_EQ(device->ErrorString(), c.Errors);
    EXPECT_EQ(device->WarningString(), c.Warnings);
  }
}

// State bytes are indexed by quantity, not by display position, so the sixth byte, 02, belongs to
// quantity 5. A value marked bad does not fail the poll, and the channel stays free of error while
// its other parameter is measured.
TEST_F(HALV, ValueStateBitsDecideEachValue) {
  // Quantity 0: bits 3, 4 and 5 only; quantity 5: below its low limit.
  auto device = Start({"--set", "R:80=380000000002"});
  ASSERT_TRUE(device->ReadDevice());
  auto parameters = device->Parameters();
  EXPECT_FALSE(parameters[0]->Error());
  EXPECT_EQ(DoubleValues(*device)[0], 21.5);
  EXPECT_TRUE(parameters[1]->Error());
  EXPECT_EQ(parameters[1]->ErrorString(), "Пренижен допустимый диапазон измерений!");
  EXPECT_FALSE(device->Channels()[0]->Error());
}

// 0x28 is 40, 05 is the humidity and FF marks an unused position. The bad index costs only its own
// parameter: quantity 5 keeps address 20, because the address follows from the quantity and not
// from how many were built.
TEST_F(HALV, AnIndexOutsideTheAttributeTableIsSkippedWithAText) {
  // Display quantities 40 (past the 32 entries) and 5.
  auto device = Start({"--set", "I:840=2805FFFFFFFF"});
  ASSERT_TRUE(device->ReadDevice());
  EXPECT_EQ(ParameterSettings(*device), std::vector<std::string>{"Влажность|H|%|1|20|stat"});
  EXPECT_EQ(device->WarningString(), "Величина 40 лежит вне таблицы атрибутов прибора (32 записей) и пропущена!");
}

// A build that finds nothing to show still counts as done: the channel exists, the device is
// initialized and the poll succeeds.
TEST_F(HALV, AllUnusedDisplayBytesGiveAnEmptyChannel) {
  auto device = Start({"--set", "I:840=FFFFFFFFFFFF"});
  ASSERT_TRUE(device->ReadDevice());
  EXPECT_EQ(ChannelNames(*device), std::vector<std::string>{"Канал 1"});
  EXPECT_TRUE(device->Parameters().empty());
  EXPECT_TRUE(device->Initialized());
}

// The first poll must come before the parsing, because it builds the parameters that the archive
// columns belong to.
TEST_F(HALV, ArchiveRowsAndClear) {
  auto device = Start();
  ASSERT_TRUE(device->ReadDevice());
  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, [](int) {}));
  EXPECT_EQ(data.size(), 34u);
  ASSERT_TRUE(device->ParseStatistic(data, [](int) {}));
  const int64_t t = ProfileTime();
  EXPECT_EQ(StoredRows(*device),
            (std::vector<std::string>{std::to_string(t) + "|21.5|45.3", std::to_string(t + 60000) + "|22.5|46.3"}));
  // An archive that has not overflowed is cleared by its fill word alone.
  const size_t before = FEmulator->LogLines().size();
  // The control word is read after the fill is zeroed. Its overflow flag is clear here, so no
  // further write follows; a set flag is not covered by this case.
  ASSERT_TRUE(device->ResetStatistic());
  const auto lines = FEmulator->LogLines();
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<ptrdiff_t>(before), lines.end()),
            (std::vector<std::string>{"write I 0x0000 4 00000000", "read I 0x0018 4"}));
}

// 70000 s is 0x00011170, written as 70 11 01 00. It is more than 16 bits can hold, so the case
// also shows that the period register is written as four bytes.
TEST_F(HALV, PeriodInWholeSecondsAndTheClockSince2000) {
  auto device = Start();
  uint32_t ms = 0;
  ASSERT_TRUE(device->ReadStatisticPeriod(ms));
  EXPECT_EQ(ms, 60000u);
  ASSERT_TRUE(device->WriteStatisticPeriod(70000500));  // 70000.5 s: the half goes to the even 70000
  ASSERT_TRUE(device->SynchronizeDateTime());
  const auto lines = FEmulator->LogLines();
  ASSERT_EQ(lines.size(), 4u);  // the emulator's clock notes the setting last
  EXPECT_EQ(lines[1], "write I 0x0004 4 70110100");
  ASSERT_TRUE(lines[2].starts_with("write R 0x00A0 4 "));
  // The prefix is 17 characters long, so the hex digits start at index 17, two for each byte and
  // the low byte first.
  const uint32_t written = static_cast<uint32_t>(
      std::stoul(lines[2].substr(17, 2), nullptr, 16) | std::stoul(lines[2].substr(19, 2), nullptr, 16) << 8 |
      std::stoul(lines[2].substr(21, 2), nullptr, 16) << 16 | std::stoul(lines[2].substr(23, 2), nullptr, 16) << 24);
  // The real clock is in use here and moves between the write and this line, hence the tolerance
  // of five seconds.
  EXPECT_NEAR(static_cast<double>(written), static_cast<double>(Kavex2000TimeNow()), 5.0);
}

// This model needs no tables from the instrument: BuildDevice gives its three parameters at 0, 4
// and 8 before any poll. The word set at R:0C, just past those 12 bytes of values, has bit 1 set;
// the third parameter gets the fault text while the first two values still read.
TEST_F(HALV, VelocityIsBuiltWhenAddedAndJudgedBySensorBits) {
  FEmulator = StartEmulator(KavexUDPLink(), {"--profile", "halv-velocity", "--set", "R:C=02000000"});
  auto device = MakeConfiguredDevice<TDeviceHALVVelocity>(KavexUDPLink(), *FEmulator);
  device->BuildDevice({});
  EXPECT_TRUE(device->Initialized());
  EXPECT_EQ(device->MaxAddress(), 8);
  ASSERT_TRUE(device->ReadDevice());
  auto parameters = device->Parameters();
  ASSERT_EQ(parameters.size(), 3u);
  EXPECT_EQ(DoubleValues(*device)[0], 1.25);
  EXPECT_EQ(DoubleValues(*device)[1], 30.5);
  EXPECT_EQ(parameters[2]->ErrorString(), "Сенсор неисправен!");
}

// ---------------------------------------------------------------------------------------------
// Block2014

class Block2014 : public ::testing::TestWithParam<size_t> {
 protected:
  // The test parameter is an index into KavexLinks. The emulator and the device's terminal must be
  // given the same link, so both take it from here.
  const TKavexLink& Link() const { return KavexLinks()[GetParam()]; }
  TInstrumentScope FScope;
};

// Channels are named after the display number, so a display without a channel leaves a gap: "Канал
// 1" is followed by "Канал 3". The whole path runs once per link: build, poll, download, parse and
// store.
TEST_P(Block2014, Block357BuildsChannelsPerDisplayPollsAndStoresItsArchive) {
  auto emulator = StartEmulator(Link(), {"--profile", "block357"});
  auto device = MakeConfiguredDevice<TDeviceBlock357>(Link(), *emulator);
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  EXPECT_EQ(ChannelNames(*device), (std::vector<std::string>{"Канал 1", "Канал 3"}));
  EXPECT_EQ(ParameterSettings(*device), (std::vector<std::string>{"Температура|T|°C|1|0|stat", "Влажность|H|%|1|4|stat",
                                                                  "Давление|P|кПа|2|8|stat"}));
  EXPECT_EQ(device->MaxAddress(), 8);
  const std::vector<double> values = DoubleValues(*device);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0], 21.5);
  EXPECT_EQ(values[1], 45.25);
  // 101.33 has no exact binary form, so it is compared as a float; 21.5 and 45.25 are exact and
  // can be compared for equality.
  EXPECT_FLOAT_EQ(values[2], 101.33f);

  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, [](int) {}));
  EXPECT_EQ(data.size(), 2u * TDeviceBlock357::RecordSize);
  ASSERT_TRUE(device->ParseStatistic(data, [](int) {}));
  const int64_t t = ProfileTime();
  EXPECT_EQ(StoredRows(*device), (std::vector<std::string>{std::to_string(t) + "|20.5|40.3|100.5",
                                                           std::to_string(t + 60000) + "|21.5|41.3|100.5"}));
}

// The values are indexes into KavexLinks, 0 being the serial line. The link's name becomes part of
// the test's name, for which GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Links, Block2014, ::testing::Values(0, 1),
                         [](const auto& aInfo) { return std::string(KavexLinks()[aInfo.param].Name); });

// The common ground of the block tests: one emulator, one device made for it and a view of the
// access log. Fixtures derived from it that define their own Start hide this template and call it
// by its qualified name.
class Block2014Details : public ::testing::Test {
 protected:
  template <class TDeviceClass>
  std::unique_ptr<TDeviceClass> Start(const char* aProfile, std::vector<std::string> aOptions = {},
                                      const TKavexLink& aLink = KavexUDPLink()) {
    std::vector<std::string> options = {"--profile", aProfile};
    options.insert(options.end(), aOptions.begin(), aOptions.end());
    FEmulator = StartEmulator(aLink, options);
    return MakeConfiguredDevice<TDeviceClass>(aLink, *FEmulator);
  }
  // The bytes go through the device's own terminal, so they appear in the emulator's log like the
  // program's own writes. A test that counts log lines has to take its mark after calling this.
  static void Write(TDevice& aDevice, char aMemory, uint32_t aAddress, std::vector<uint8_t> aBytes) {
    ASSERT_TRUE(dynamic_cast<TKavexDevice&>(aDevice).CommunicationTerminalKavex()->Write(
        aMemory, aAddress, static_cast<uint16_t>(aBytes.size()), aBytes.data()));
  }
  // aBefore is the log size noted earlier on the same emulator. Each Start begins a new log, so a
  // mark must not be carried over from one emulator to the next.
  std::vector<std::string> LinesSince(size_t aBefore) const {
    const auto lines = FEmulator->LogLines();
    return {lines.begin() + static_cast<ptrdiff_t>(aBefore), lines.end()};
  }
  TInstrumentScope FScope;
  std::unique_ptr<TEmulatorProcess> FEmulator;
};

// The table blocks follow one another without a gap from 0x0900: eight of 1024 bytes and a last
// one of 128 at 0x2900, 8320 bytes in all. Later polls drop these and the "id" request, keeping
// the control word, the status, 8 + 4 = 12 value bytes and 3 state bytes.
TEST_F(Block2014Details, TheConfigurationIsReadInTwoTransfersAndLaterPollsInFourReads) {
  auto device = Start<TDeviceBlock357>("block357");
  ASSERT_TRUE(device->ReadDevice());
  // Over UDP each transfer goes in blocks of 1024 bytes.
  const auto lines = FEmulator->LogLines();
  EXPECT_EQ(lines, (std::vector<std::string>{"read I 0x3F1C 4", "read R 0x0568 4", "id", "read I 0x0900 1024",
                                             "read I 0x0D00 1024", "read I 0x1100 1024", "read I 0x1500 1024",
                                             "read I 0x1900 1024", "read I 0x1D00 1024", "read I 0x2100 1024",
                                             "read I 0x2500 1024", "read I 0x2900 128", "read R 0x0000 12",
                                             "read R 0x0464 3"}));
  const size_t before = lines.size();
  ASSERT_TRUE(device->ReadDevice());
  EXPECT_EQ(LinesSince(before),
            (std::vector<std::string>{"read I 0x3F1C 4", "read R 0x0568 4", "read R 0x0000 12", "read R 0x0464 3"}));
}

// The first byte, A2, sets bits 1, 5 and 7, and a single error text comes out with no warning
// beside it. The status is judged before the tables are read, so this first poll leaves the device
// without parameters.
TEST_F(Block2014Details, AStatusErrorStopsThePollBeforeTheValues) {
  auto device = Start<TDeviceBlock357>("block357", {"--set", "R:568=A2000000"});
  EXPECT_FALSE(device->ReadDevice());
  EXPECT_EQ(device->ErrorString(), "SD-карта неисправна!");
  EXPECT_EQ(device->WarningString(), "");
  EXPECT_TRUE(device->Parameters().empty());  // not even built
}

// State byte 0 is 08 (bit 3) and byte 1 is 10 (bit 4). The meaning of a bit depends on the model:
// on the BULM516T below, the same 08 makes the value an error.
TEST_F(Block2014Details, StateBitThreeLetsTheValueThroughAndBitFourDoesNot) {
  auto device = Start<TDeviceBlock357>("block357", {"--set", "R:464=081000"});
  ASSERT_TRUE(device->ReadDevice());
  auto parameters = device->Parameters();
  EXPECT_FALSE(parameters[0]->Error());
  EXPECT_EQ(parameters[1]->ErrorString(), "Внутренняя ошибка!");
  EXPECT_FALSE(device->Channels()[0]->Error());  // one of two is still measured
}

// C8 is 200. As on the HALV, the index is checked against the table's size before it is used, and
// the display keeps its valid quantity.
TEST_F(Block2014Details, AnIndexOutsideTheAttributeTableIsSkipped) {
  // The panel block's table has 32 entries; its display 1 names quantities 0 and 200.
  auto device = Start<TDeviceBlockDIN18>("block-din18", {"--set", "I:E1C=00C8FFFFFFFF"});
  ASSERT_TRUE(device->ReadDevice());
  EXPECT_EQ(ParameterSettings(*device), std::vector<std::string>{"Температура|T|°C|1|0|stat"});
  EXPECT_EQ(device->WarningString(), "Величина 200 лежит вне таблицы атрибутов прибора (32 записей) и пропущена!");
}

// The four positions in use hold quantity 0 once and quantity 1 three times, and the same quantity
// named again still gives a parameter of its own. 0000C07F is 0x7FC00000 low byte first, a float
// NaN; placed at F:0C it falls into the second record, so only that row shows the error text.
TEST_F(Block2014Details, ThePanelBlockUsesFourPositionsAndMarksNaNAndUnarchivedValues) {
  // Display 1 names six quantities; positions 4 and 5 are not the panel block's.
  auto device = Start<TDeviceBlockDIN18>("block-din18", {"--set", "I:E1C=000101010101", "--set", "F:C=0000C07F"});
  ASSERT_TRUE(device->ReadDevice());
  EXPECT_EQ(device->Parameters().size(), 4u);
  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, [](int) {}));
  ASSERT_TRUE(device->ParseStatistic(data, [](int) {}));
  const std::string off = "|Статистика измерений параметра не ведётся!";
  EXPECT_EQ(StoredRows(*device), (std::vector<std::string>{std::to_string(ProfileTime()) + "|20.5" + off + off + off,
                                                           std::to_string(ProfileTime() + 60000) +
                                                               "|Неизвестная ошибка!" + off + off + off}));
}

// The control word is read, changed and written back. It starts as 0x01000000, bit 24 for the
// overflow; adding bit 26 gives 0x05000000, sent as 00 00 00 05. The bit already set survives and
// no write to a fill register follows.
TEST_F(Block2014Details, ClearingSetsBitTwentySixAndLeavesTheFill) {
  auto device = Start<TDeviceBlockOLED>("block-oled", {"--set", "I:3F1C=00000001"});
  const size_t before = FEmulator->LogLines().size();
  ASSERT_TRUE(device->ResetStatistic());
  EXPECT_EQ(LinesSince(before), (std::vector<std::string>{"read I 0x3F1C 4", "write I 0x3F1C 4 00000005"}));
}

// With the overflow bit set the whole memory is downloaded, 512 * 128 = 65536 bytes. The device is
// not polled first, because a read of the configuration tables can also end in 128 bytes, as the
// Block357's does, and would be counted.
TEST_F(Block2014Details, AnOverflowedOLEDArchiveIsFiveHundredTwelveChunks) {
  auto device = Start<TDeviceBlockOLED>("block-oled", {"--set", "I:3F1C=00000001"});
  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, nullptr));
  EXPECT_EQ(data.size(), 65536u);
  const auto lines = FEmulator->LogLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.ends_with(" 128"); }), 512);
}

// Bit 24 makes the archive the full memory of 1073741824 bytes, 2 to the power of 30, while the
// serial link addresses 16 bits. The refusal comes as an exception before the first archive read,
// so the buffer stays empty and the log has no "read F".
TEST_F(Block2014Details, ASerialLineRefusesAnArchivePastSixteenAddressBits) {
  auto device = Start<TDeviceBlock357>("block357", {"--set", "I:3F1C=00000001"}, KavexLinks()[0]);
  TKavexDevice::TBytes data;
  try {
    device->DownloadStatistic(data, false, nullptr);
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "Память статистики прибора (1073741824 байт) простирается за адрес 0xFFFF, недоступный по этому "
              "интерфейсу связи!");
  }
  EXPECT_TRUE(data.empty());
  const auto lines = FEmulator->LogLines();
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("read F"); }));
}

// ---------------------------------------------------------------------------------------------
// Block2009

class Block2009 : public Block2014Details {
 protected:
  // The access log's page-register writes and archive reads since aBefore.
  std::vector<std::string> ArchiveAccessSince(size_t aBefore) const {
    // The two kinds of line are kept in one list in their logged order, which lets a test check
    // that a page is selected before the reads that depend on it.
    std::vector<std::string> lines;
    for (const std::string& line : LinesSince(aBefore))
      if (line.starts_with("read F") || line.starts_with("write I 0x1FE4")) lines.push_back(line);
    return lines;
  }
};

// Two quantities make MaxAddress 4, so a later poll reads 8 value bytes and 2 state bytes. The
// humidity is measured but not archived: its setting ends in "-" and its column in each stored row
// holds the text that no statistics are kept.
TEST_F(Block2009, BuildsUsedDisplaysPollsAndStoresItsArchiveOverTheSerialLine) {
  auto device = Start<TDeviceBlock2009>("block2009", {}, KavexLinks()[0]);
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  // Display 2 names quantity 2 but is not in use.
  EXPECT_EQ(ChannelNames(*device), std::vector<std::string>{"Канал 1"});
  EXPECT_EQ(ParameterSettings(*device), (std::vector<std::string>{"Температура|T|°C|1|0|stat", "Влажность|H|%|1|4|-"}));
  EXPECT_EQ(device->MaxAddress(), 4);
  EXPECT_EQ(DoubleValues(*device), (std::vector<double>{21.5, 45.25}));
  EXPECT_EQ(TMemIniFile(ConfigFile(*device)).ReadInteger("DeviceBlock2009", "MaxAddress", -1), 4);

  const size_t before = FEmulator->LogLines().size();
  ASSERT_TRUE(device->ReadDevice());
  EXPECT_EQ(LinesSince(before),
            (std::vector<std::string>{"read I 0x1FF4 4", "read R 0x02CC 4", "read R 0x0000 8", "read R 0x0264 2"}));

  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, nullptr));
  EXPECT_EQ(data.size(), 24u);
  ASSERT_TRUE(device->ParseStatistic(data, nullptr));
  const std::string off = "|Статистика измерений параметра не ведётся!";
  EXPECT_EQ(StoredRows(*device), (std::vector<std::string>{std::to_string(ProfileTime()) + "|20.5" + off,
                                                           std::to_string(ProfileTime() + 60000) + "|21.5" + off}));
}

// 22 sets bits 1 and 5, both errors, and their texts are joined. In the second part the attribute
// bytes 07 41 give class 7 from the first, and units 2 with one decimal from the second; the
// expected names are looked up, so the test does not repeat those tables.
TEST_F(Block2009, AStatusErrorStopsThePollAndTheAttributeWordGivesClassUnitsAndDecimals) {
  auto device = Start<TDeviceBlock2009>("block2009", {"--set", "R:2CC=22000000"});
  EXPECT_FALSE(device->ReadDevice());
  EXPECT_EQ(device->ErrorString(), "Отсутствует конфигурация! + LSE-генератор неисправен!");
  auto other = Start<TDeviceBlock2009>("block2009", {"--set", "I:BE0=0741"});
  ASSERT_TRUE(other->ReadDevice());
  std::string name, units;
  GetParameterClassName(7, name);
  GetParameterUnits(2, units);
  EXPECT_EQ(
      ParameterSettings(*other)[0],
      name + "|" + dynamic_cast<TKavexDoubleParameter*>(other->Parameters()[0])->Symbol() + "|" + units + "|1|0|stat");
}

// The memory is 2048 * 128 = 262144 bytes, seen through a window of 65536. The page register is
// written once before every 512 reads, and the read address starts again from 0 in each page: read
// 512 is page 1, address 0x0000.
TEST_F(Block2009, AnOverflowedArchiveIsReadInFourPages) {
  auto device = Start<TDeviceBlock2009>("block2009", {"--set", "I:1FF4=00000001"});
  const size_t before = FEmulator->LogLines().size();
  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, nullptr));
  EXPECT_EQ(data.size(), 262144u);
  std::vector<std::string> expected;
  for (uint32_t i = 0; i < 2048; ++i) {
    const char* pages[] = {"0000", "0100", "0200", "0300"};
    if (i % 512 == 0) expected.push_back(std::string("write I 0x1FE4 2 ") + pages[i / 512]);
    char line[32];
    std::snprintf(line, sizeof line, "read F 0x%04X 128", (i * 128) % 65536);
    expected.push_back(line);
  }
  // The whole sequence is compared, since a page written late would return bytes of the page
  // before it while the number of reads stayed right.
  EXPECT_EQ(ArchiveAccessSince(before), expected);
  // The records come from page 0, not from an alias of it in later pages.
  EXPECT_EQ(data[8], 0x00);
  // Bytes 8 to 11 hold the first record's value, 20.5, which is 0x41A40000 as a float, so its last
  // byte is 41. The same offset in page 1 is blank, which tells the two pages apart.
  EXPECT_EQ(data[11], 0x41);
  EXPECT_EQ(data[65536 + 11], 0x00);
}

// The fill 40000100 is 0x00010040, that is 65536 + 64 bytes. The first page takes 512 reads and
// the remaining 64 bytes need a page change and one short read. The byte AB set at F:10000 must
// arrive at offset 65536 of the data.
TEST_F(Block2009, AFillPastOnePageReadsItsTailFromTheNextPage) {
  auto device = Start<TDeviceBlock2009>("block2009", {"--set", "I:1FC8=40000100", "--set", "F:10000=AB"});
  const size_t before = FEmulator->LogLines().size();
  TKavexDevice::TBytes data;
  std::vector<int> progress;
  ASSERT_TRUE(device->DownloadStatistic(data, false, [&](int aPercent) { progress.push_back(aPercent); }));
  ASSERT_EQ(data.size(), 65600u);
  EXPECT_EQ(data[65536], 0xAB);
  const auto lines = ArchiveAccessSince(before);
  // One page write, 512 full reads, then the second page write and the tail: entry 512 is
  // therefore the last read of page 0 and entry 513 the change to page 1.
  ASSERT_EQ(lines.size(), 1u + 512u + 2u);
  EXPECT_EQ(lines.front(), "write I 0x1FE4 2 0000");
  EXPECT_EQ(lines[512], "read F 0xFF80 128");
  EXPECT_EQ(lines[513], "write I 0x1FE4 2 0100");
  EXPECT_EQ(lines[514], "read F 0x0000 64");
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);
}

// FF in the first byte spoils the time of the first record, so only the second one, a minute
// later, is stored. The poll before the parsing is needed to build the parameters.
TEST_F(Block2009, ARecordWithoutAValidTimeIsSkippedAndClearingWritesTheComplement) {
  auto device = Start<TDeviceBlock2009>("block2009", {"--set", "F:0=FF", "--set", "I:1FF4=00000001"});
  ASSERT_TRUE(device->ReadDevice());
  EXPECT_EQ(device->WarningString(), "Внутренняя память переполнена!");
  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, nullptr));
  // The overflow flag makes the download return the whole memory; the first 24 bytes are the two
  // 12-byte records of the profile.
  data.resize(24);
  ASSERT_TRUE(device->ParseStatistic(data, nullptr));
  EXPECT_EQ(StoredRows(*device), std::vector<std::string>{std::to_string(ProfileTime() + 60000) + "|21.5" +
                                                          "|Статистика измерений параметра не ведётся!"});
  const size_t before = FEmulator->LogLines().size();
  ASSERT_TRUE(device->ResetStatistic());
  // The word read, 0x01000000, goes back as 0x05010000 with bits 16 and 26 added. The next
  // register gets its bitwise complement, 0xFAFEFFFF, so the two writes have to be changed
  // together.
  EXPECT_EQ(LinesSince(before),
            (std::vector<std::string>{"read I 0x1FF4 4", "write I 0x1FF4 4 00000105", "write I 0x1FF8 4 FFFFFEFA"}));
}

// ---------------------------------------------------------------------------------------------
// BULM-5 TFT

class BULM516T : public Block2014Details {
 protected:
  std::unique_ptr<TDeviceBlockBULM516T> Start(std::vector<std::string> aOptions = {}) {
    return Block2014Details::Start<TDeviceBlockBULM516T>("bulm5-16t", std::move(aOptions));
  }
  // The device file's lines that differ between two of its texts, "-old" and "+new".
  static std::vector<std::string> Changed(const std::string& aBefore, const std::string& aAfter) {
    // Splits at "\n" and drops a "\r" before it. Text after the last line end is not returned.
    auto split = [](const std::string& aText) {
      std::vector<std::string> lines;
      size_t start = 0;
      for (size_t end; (end = aText.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(aText.substr(start, end - start - (end > start && aText[end - 1] == '\r' ? 1 : 0)));
      return lines;
    };
    const auto before = split(aBefore), after = split(aAfter);
    std::vector<std::string> changed;
    // Lines are compared by position, which suits values changed in place. A line inserted in the
    // middle would shift the ones after it and report them as changed too.
    for (size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
      const std::string a = i < before.size() ? before[i] : "", b = i < after.size() ? after[i] : "";
      if (a == b) continue;
      if (!a.empty()) changed.push_back("-" + a);
      if (!b.empty()) changed.push_back("+" + b);
    }
    return changed;
  }
};

// The channel takes the display's number while the address follows the quantity: display 3 shows
// quantity 2, at address 8.
TEST_F(BULM516T, OneChannelPerDisplayNamedByItsDisplayWithValuesAndArchive) {
  auto device = Start();
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  EXPECT_EQ(ChannelNames(*device), (std::vector<std::string>{"Канал 1", "Канал 3"}));
  EXPECT_EQ(ParameterSettings(*device),
            (std::vector<std::string>{"Температура|T|°C|1|0|stat", "Давление|P|кПа|2|8|stat"}));
  EXPECT_EQ(device->MaxAddress(), 8);
  EXPECT_EQ(DoubleValues(*device)[0], 21.5);
  EXPECT_EQ(TMemIniFile(ConfigFile(*device)).ReadInteger("DeviceBlockBULM516T", "MaxAddress", -1), 8);

  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, nullptr));
  ASSERT_TRUE(device->ParseStatistic(data, nullptr));
  const int64_t t = ProfileTime();
  EXPECT_EQ(StoredRows(*device),
            (std::vector<std::string>{std::to_string(t) + "|20.5|100.5", std::to_string(t + 60000) + "|21.5|100.5"}));
  uint32_t length = 0;
  // With true the length is the whole memory, 2 to the power of 30, although the archive holds
  // just two records.
  ASSERT_TRUE(device->StatisticLength(length, true));
  EXPECT_EQ(length, 1073741824u);
}

// A new start of polling applies the instrument's changed configuration to the objects the device
// has: the same GUIDs, a new class for quantity 0, display 3 switched off; the first poll of a
// running session reads the tables no more.
TEST_F(BULM516T, ASecondPollingStartKeepsTheIdentitiesAndAppliesTheNewConfiguration) {
  auto device = Start();
  // A poll counter of 1 stands for the first poll after polling starts. The test sets the counter
  // by hand, since no polling loop runs here.
  device->SetPollCounter(1);
  ASSERT_TRUE(device->ReadDevice());
  const std::string before = ReadFileToString(ConfigFile(*device));
  device->SetPollCounter(2);
  Write(*device, 'I', 0x90C, {3});   // quantity 0: the pressure class
  Write(*device, 'I', 0x1C00, {0});  // display 3 off
  // The mark comes after the two writes, which are logged as well. The four lines that follow are
  // the control word, the status, the values and the states.
  const size_t mark = FEmulator->LogLines().size();
  ASSERT_TRUE(device->ReadDevice());
  EXPECT_EQ(LinesSince(mark).size(), 4u) << "a running session re-read the configuration";
  EXPECT_EQ(ParameterSettings(*device)[0], "Температура|T|°C|1|0|stat");

  device->SetPollCounter(1);  // polling started again
  ASSERT_TRUE(device->ReadDevice());
  // A display switched off keeps its channel and parameter; the parameter only becomes inactive.
  // Removing it would lose the identity that the stored data and the windows refer to.
  EXPECT_EQ(ChannelNames(*device), (std::vector<std::string>{"Канал 1", "Канал 3"}));
  EXPECT_EQ(ParameterSettings(*device),
            (std::vector<std::string>{"Давление|P|°C|1|0|stat", "Давление|P|кПа|2|8|stat"}));
  EXPECT_TRUE(device->Parameters()[0]->Active());
  EXPECT_FALSE(device->Parameters()[1]->Active());
  // The difference holds no GUID line, which shows that the objects were updated and not built
  // again. Only the class byte was changed, so the units and decimals of quantity 0 stay as they
  // were.
  EXPECT_EQ(Changed(before, ReadFileToString(ConfigFile(*device))),
            (std::vector<std::string>{"-Name=Температура", "+Name=Давление", "-Symbol=T", "+Symbol=P", "-Active=1",
                                      "+Active=0"}));
}

// On this model status bit 7 (80) is an error and ends the poll, while bits 0 and 6 (41) are
// warnings and let it go on. The overflow text comes from the control word and is added last. Each
// channel has a single parameter, so a bad value puts its channel in error too.
TEST_F(BULM516T, StatusAndValueStateTexts) {
  auto device = Start({"--set", "R:568=80000000"});
  EXPECT_FALSE(device->ReadDevice());
  EXPECT_EQ(device->ErrorString(), "АЦП неисправен!");
  EXPECT_EQ(FEmulator->LogLines().back(), "read R 0x0568 4") << "values read after a status error";

  auto other = Start({"--set", "R:568=41000000", "--set", "I:3F1C=00000001", "--set", "R:464=080000"});
  ASSERT_TRUE(other->ReadDevice());
  EXPECT_EQ(other->WarningString(),
            "Внутренние часы не синхронизированы! + TFT-индикатор неисправен! + Внутренняя память переполнена!");
  EXPECT_EQ(other->Parameters()[0]->ErrorString(), "Ошибка подключения датчика или неверные настройки!");
  EXPECT_TRUE(other->Channels()[0]->Error());
}

// ---------------------------------------------------------------------------------------------
// BULM-5 two-channel

class BULM52 : public Block2014Details {
 protected:
  // The channels of this model are fixed, so they are built here without a poll. Pause is replaced
  // by a recorder: the waits of the clear are noted and not slept through. The lambda holds the
  // fixture, which outlives a device kept in the test body.
  std::unique_ptr<TDeviceBlockBULM52> Start(std::vector<std::string> aOptions = {}) {
    auto device = Block2014Details::Start<TDeviceBlockBULM52>("bulm5-2", std::move(aOptions), KavexLinks()[0]);
    device->BuildDevice({});
    device->Pause = [this](int aMilliseconds) { FPauses.push_back(aMilliseconds); };
    return device;
  }
  std::vector<int> FPauses;
};

// Byte 0 is the status: 60 sets bits 5 and 6, one for each current output, and these are warnings.
// The next two bytes are the states of the channels, so 02 marks the second. Status 03, bits 0 and
// 1, is a failure of the poll.
TEST_F(BULM52, TwoFixedTemperaturesAndTheirFaults) {
  auto device = Start({"--set", "R:28=600002"});
  ASSERT_TRUE(device->Initialized());
  EXPECT_EQ(ChannelNames(*device), (std::vector<std::string>{"Канал 1", "Канал 2"}));
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  EXPECT_EQ(device->WarningString(), "Токовый выход 1 неисправен! + Токовый выход 2 неисправен!");
  EXPECT_EQ(DoubleValues(*device)[0], 21.5);
  EXPECT_EQ(device->Parameters()[1]->ErrorString(), "Ошибка подключения датчика или неверные настройки!");
  EXPECT_TRUE(dynamic_cast<TKavexDoubleParameter*>(device->Parameters()[0])->Fluid());
  // The link's block size is 32 for this model, which is where the pieces of the archive download
  // below come from.
  EXPECT_EQ(std::dynamic_pointer_cast<TCommunicationTerminalKavexCOM>(device->CommunicationTerminal())->COMBlock(), 32);

  auto failed = Start({"--set", "R:28=03"});
  EXPECT_FALSE(failed->ReadDevice());
  EXPECT_EQ(failed->ErrorString(), "АЦП неисправен! + Информационная память неисправна!");
}

// A fill of 70: two pieces of 32 and one of 6, then the decimals as the trailer; the record
// before the first time block gives no row, the decimals scale the raw values.
TEST_F(BULM52, TheArchiveIsReadInPiecesClosedWithTheDecimalsAndParsedByTags) {
  auto device = Start();
  const size_t before = FEmulator->LogLines().size();
  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, nullptr));
  std::vector<std::string> reads;
  for (const std::string& line : LinesSince(before))
    if (line.starts_with("read F") || line.starts_with("read I")) reads.push_back(line);
  EXPECT_EQ(reads,
            (std::vector<std::string>{"read F 0x0000 32", "read F 0x0020 32", "read F 0x0040 6", "read I 0x1016 2"}));
  // The 70 bytes read, an 8-byte tag and the 2 bytes of decimals make 80. The decimals travel with
  // the data so that the parser can scale the raw values without asking the instrument.
  ASSERT_EQ(data.size(), 80u);
  EXPECT_EQ(std::string(data.begin() + 70, data.begin() + 78), "NEXTPCED");
  // Rows keep a parameter's own decimals: give channel 2 the two the instrument scales it by.
  dynamic_cast<TKavexDoubleParameter*>(device->Parameters()[1])->SetDecimal(2);
  ASSERT_TRUE(device->ParseStatistic(data, nullptr));
  const int64_t t = ProfileTime();
  EXPECT_EQ(StoredRows(*device),
            (std::vector<std::string>{std::to_string(t) + "|23.5|-12.34", std::to_string(t + 60000) + "|23.6|-12.33"}));

  // An impossible date keeps the time before it and still sets the period (30 s here).
  const std::vector<uint8_t> more = {'T', 'I', 'M', 'E', 0, 0, 12, 1, 13, 24, 60, 0, 1,   0,   1,   0,
                                     0,   0,   0,   0,   2, 0, 2,  0, 0,  0,  0,  0, 'N', 'E', 'X', 'T'};
  ASSERT_TRUE(device->ParseStatistic(TKavexDevice::TBytes(more.begin(), more.end()), nullptr));
  EXPECT_EQ(StoredRows(*device).size(), 2u) << "rows stored without a known time";
  TKavexDevice::TBytes timed;  // the profile's records, then the impossible date
  for (size_t i = 0; i < 36; ++i) timed.push_back(data[i]);
  for (uint8_t byte : more) timed.push_back(byte);
  for (uint8_t byte : std::string("NEXTPCED\x01\x02")) timed.push_back(byte);  // decimals 1 and 2
  ASSERT_TRUE(device->ParseStatistic(timed, nullptr));
  // A raw 2 in both channels becomes 0.2 and 0.02 with decimals 1 and 2. The time t + 90000 lies
  // half a minute after a full one, so the new period was taken although the date was refused.
  EXPECT_EQ(StoredRows(*device).back(), std::to_string(t + 90000) + "|0.2|0.02");
}

// 121 half-seconds are 60.5 s and are read as 60 whole seconds; writing 60 s gives 120, which is
// 0x0078 and goes out as "7800".
TEST_F(BULM52, PeriodInHalfSecondsAndAnAcknowledgedClear) {
  auto device = Start();
  uint32_t ms = 0;
  ASSERT_TRUE(device->ReadStatisticPeriod(ms));
  EXPECT_EQ(ms, 60000u);  // 121 half-seconds
  size_t before = FEmulator->LogLines().size();
  ASSERT_TRUE(device->WriteStatisticPeriod(60000));
  EXPECT_EQ(LinesSince(before), std::vector<std::string>{"write I 0x1004 2 7800"});

  before = FEmulator->LogLines().size();
  // The order matters: "id" chooses the registers, I:1000 is zeroed before the fill is reset, and
  // it gets its working value 0x0040 only once R:12 shows the acknowledgement. That is seen at the
  // first look, so no pause is recorded.
  ASSERT_TRUE(device->ResetStatistic());
  EXPECT_EQ(LinesSince(before),
            (std::vector<std::string>{"id", "read I 0x1000 2", "write R 0x0012 2 FFFF", "hook Acknowledge",
                                      "write I 0x1000 2 0000", "write R 0x0010 2 0000", "read R 0x0028 1",
                                      "write R 0x0028 1 00", "read R 0x0012 2", "write I 0x1000 2 4000"}));
  EXPECT_TRUE(FPauses.empty());
}

// Firmware 1.4 keeps its fill and command registers at 32 and 34, and the clear writes those;
// an acknowledgement that never comes leaves recording stopped after three looks.
TEST_F(BULM52, OldFirmwareUsesItsOwnRegistersAndAnUnacknowledgedClearFails) {
  // 0x20 and 0x22 are the registers 32 and 34, chosen from the version in the "id" answer. The
  // last write to I:1000 is missing from the list because the acknowledgement did not come. There
  // are two pauses for three looks: nothing is waited for after the last.
  auto device = Start({"--id", "BULM-5/2 r1.04 10000000", "--set", "R:20=1000", "--set", "R:28=04"});
  size_t before = FEmulator->LogLines().size();
  EXPECT_FALSE(device->ResetStatistic());
  EXPECT_EQ(LinesSince(before),
            (std::vector<std::string>{"id", "read I 0x1000 2", "write R 0x0022 2 FFFF", "write I 0x1000 2 0000",
                                      "write R 0x0020 2 0000", "read R 0x0028 1", "write R 0x0028 1 00",
                                      "read R 0x0022 2", "read R 0x0022 2", "read R 0x0022 2"}));
  EXPECT_EQ(FPauses, (std::vector<int>{500, 500}));
}

// ---------------------------------------------------------------------------------------------
// BULM-5 LED

class BULM516 : public Block2014Details {
 protected:
  // The block runs over the serial line, which fixes the address limit that the refusal test below
  // relies on.
  std::unique_ptr<TDeviceBlockBULM516> Start(std::vector<std::string> aOptions = {}) {
    return Block2014Details::Start<TDeviceBlockBULM516>("bulm5-16", std::move(aOptions), KavexLinks()[0]);
  }
};

TEST_F(BULM516, SixteenChannelsWithActivityAndDecimalsFromTheInstrumentAndTheirFaults) {
  // Each word has one bit per channel, low byte first: 0200 is bit 1, 0400 is bit 2 and 0C00 is
  // bits 2 and 3. The third channel thus has two faults at once, and the sensor type is reported
  // before the exceeded characteristic.
  auto device = Start({"--set", "R:2EE=0200", "--set", "R:2E4=0400", "--set", "R:2E2=0C00"});
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  ASSERT_EQ(device->Channels().size(), 16u);
  EXPECT_EQ(device->Channels()[15]->Name(), "Канал 16");
  const auto described = ParameterSettings(*device);
  EXPECT_EQ(described[0], "Температура|T|°C|1|638|-");
  EXPECT_EQ(described[1], "Температура|T|°C|2|642|-");
  auto parameters = device->Parameters();
  // Bit 15 of the activity mask at I:BE is clear (FF 7F is 0x7FFF), so the sixteenth channel is
  // built inactive.
  EXPECT_FALSE(parameters[15]->Active());
  EXPECT_EQ(DoubleValues(*device)[0], 21.5);
  // The first set of the connection, sensor-type and characteristic bits decides.
  EXPECT_EQ(parameters[1]->ErrorString(), "Ошибка подключения датчика или неверные настройки!");
  EXPECT_EQ(parameters[2]->ErrorString(), "Неверный тип датчика!");
  EXPECT_EQ(parameters[3]->ErrorString(), "Измеренное значение превысило НСХ!");
  EXPECT_TRUE(device->Channels()[1]->Error());

  // A channel the instrument reports off sleeps for that poll only.
  Write(*device, 'I', 0xBE, {0xFE, 0x7F});
  ASSERT_TRUE(device->ReadDevice());
  EXPECT_TRUE(parameters[0]->Dormant());
  device->DropErrors();
  Write(*device, 'I', 0xBE, {0xFF, 0x7F});
  ASSERT_TRUE(device->ReadDevice());
  EXPECT_FALSE(parameters[0]->Dormant());

  // A channel the operator gave a second parameter is shown as misconfigured.
  auto extra = TKavexDoubleParameter::CreateParameter(device->Channels()[4].get(),
                                                      TDoubleParameterType::dptTemperatureCelsiusOne);
  device->Channels()[4]->AddParameter(std::move(extra));
  // The channel set is fixed at one parameter each, so an extra one is reported on its own channel
  // while the poll as a whole still succeeds.
  ASSERT_TRUE(device->ReadDevice());
  EXPECT_EQ(device->Channels()[4]->ErrorString(), "Неверная конфигурация канал в XMV!");

  auto damaged = Start({"--set", "R:2E7=01"});
  EXPECT_FALSE(damaged->ReadDevice());
  EXPECT_EQ(damaged->ErrorString(), "Память прибора повреждена!");
}

TEST_F(BULM516, TheArchiveIsReadRecordByRecordAndParsedWithItsTrailer) {
  auto device = Start();
  ASSERT_TRUE(device->ReadDevice());
  const size_t before = FEmulator->LogLines().size();
  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, nullptr));
  std::vector<std::string> records;
  for (const std::string& line : LinesSince(before))
    if (line.starts_with("read P")) records.push_back(line);
  // Each read covers exactly one 10-byte record, with the address going up by 0x0A, and the
  // trailer follows the three records at offset 30.
  EXPECT_EQ(records, (std::vector<std::string>{"read P 0x2600 10", "read P 0x260A 10", "read P 0x2614 10"}));
  ASSERT_EQ(data.size(), 30u + TDeviceBlockBULM516::TrailerSize);
  EXPECT_EQ(std::string(data.begin() + 30, data.begin() + 38), "NEXTINFO");
  ASSERT_TRUE(device->ParseStatistic(data, nullptr));
  std::string off;
  // Only the first two channels are archived, so the other fourteen columns hold the text that no
  // statistics are kept.
  for (int i = 2; i < 16; ++i) off += "|Статистика измерений параметра не ведётся!";
  const int64_t t = ProfileTime();
  // The record with the impossible date comes first and is not stored at any time.
  EXPECT_EQ(StoredRows(*device), (std::vector<std::string>{std::to_string(t) + "|23.5|-12.5" + off,
                                                           std::to_string(t + 60000) + "|23.6|-12.4" + off}));
  // 27 bytes end inside the third record and have no trailer, so the parser must refuse the data
  // rather than guess the layout.
  data.resize(27);
  EXPECT_FALSE(device->ParseStatistic(data, nullptr));

  // Clearing writes the mask back and the period to its register.
  const size_t mark = FEmulator->LogLines().size();
  ASSERT_TRUE(device->ResetStatistic());
  // 0300 is the mask 0x0003, the two archived channels, and 3C00 is 60 s. The list holds no write
  // of a fill counter.
  EXPECT_EQ(LinesSince(mark), (std::vector<std::string>{"read I 0x00E6 2", "read I 0x00E8 2", "write I 0x00E8 2 0300",
                                                        "write I 0x0032 2 3C00"}));
}

// Records in the third external page and later lie past what a serial address reaches.
TEST_F(BULM516, AnArchiveReachingPastSixteenAddressBitsIsRefused) {
  // The archive is 65560 bytes, 24 more than a 16-bit address can reach. The size is checked
  // before the download, so no external memory is read.
  auto device = Start({"--set", "R:30=0400", "--set", "I:EA=00", "--set", "R:2ED=09"});
  TKavexDevice::TBytes data;
  try {
    device->DownloadStatistic(data, false, nullptr);
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "Память статистики прибора (65560 байт) простирается за адрес 0xFFFF, недоступный по этому "
              "интерфейсу связи!");
  }
  const auto lines = FEmulator->LogLines();
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("read F"); }));
}

// These helpers are static and are tested without an emulator. A size of 10 matches the ten-byte
// reads of the download above. With 1 as the fifth argument, a position of 100 holds 100 / 10 = 10
// records, and scale 3 turns a raw -125 into -12.5 while 10 leaves the value as it is.
TEST(BULM516Archive, RecordSizeCountAndScale) {
  const uint8_t none[8] = {}, two[8] = {4, 0, 5, 0, 0, 0, 0, 0};
  EXPECT_EQ(TDeviceBlockBULM516::RecordSize(0x0003, none), 10u);
  EXPECT_EQ(TDeviceBlockBULM516::RecordSize(0x0001, two), 12u);
  EXPECT_EQ(TDeviceBlockBULM516::RecordCount(8, 2, 10, 0, 1, true), 7372u);
  EXPECT_EQ(TDeviceBlockBULM516::RecordCount(8, 2, 10, 100, 3, false), 4105u);
  EXPECT_EQ(TDeviceBlockBULM516::RecordCount(8, 2, 10, 100, 1, false), 10u);
  EXPECT_FLOAT_EQ(-125 * TDeviceBlockBULM516::ScaleFactor(3), -12.5f);
  EXPECT_EQ(TDeviceBlockBULM516::ScaleFactor(10), 1.0f);
}

}  // namespace
}  // namespace km::test

namespace km::test {
namespace {

// A Block357 archive of 3.2 slices: the profile's two records, then records whose clocks go on
// a minute apart (their values read 0).
class Block357Archive : public Block2014Details {
 protected:
  // Three slices of 170 records and 34 more, 544 in all, so the last slice is a short one and the
  // cancel test can stop inside the third.
  static constexpr uint32_t kRecords = 3 * 170 + 34;
  static constexpr uint32_t kBytes = kRecords * TDeviceBlock357::RecordSize;

  std::unique_ptr<TDeviceBlock357> StartArchive() {
    // Writes a number as eight hex digits with the low byte first, the order in which the
    // emulator's "--set" lays bytes in memory.
    auto le32 = [](uint32_t aValue) {
      return HexOf({static_cast<uint8_t>(aValue), static_cast<uint8_t>(aValue >> 8), static_cast<uint8_t>(aValue >> 16),
                    static_cast<uint8_t>(aValue >> 24)});
    };
    std::vector<std::string> options = {"--set", "I:3F00=" + le32(kBytes)};
    // Starts at 2 because the profile already holds records 0 and 1. Offset 1380 is the clock
    // inside a record, and the constant is the time of record 0 in seconds, so record i is stamped
    // i minutes after it.
    for (uint32_t i = 2; i < kRecords; ++i) {
      options.push_back("--set");
      options.push_back("F:" + Format("%X", i * TDeviceBlock357::RecordSize + 1380) + "=" + le32(0x2DC4EB40 + 60 * i));
    }
    auto device = Start<TDeviceBlock357>("block357", options);
    // EXPECT is used since a function that returns a value cannot contain ASSERT. The mark is
    // taken after this poll, so BlockReads counts the download alone.
    EXPECT_TRUE(device->ReadDevice()) << device->ErrorString();
    FBefore = FEmulator->LogLines().size();
    return device;
  }
  // aWhere goes into the query as it is written, so it must be a complete SQL condition. In the
  // tests below DataSource 1 selects downloaded rows and 0 the live ones.
  int64_t Count(const TDevice& aDevice, const std::string& aWhere) {
    return aDevice.FDConnection()->QueryValue("SELECT COUNT(*) FROM [STATISTIC] WHERE " + aWhere).AsInt64();
  }
  size_t BlockReads() const {
    size_t blocks = 0;
    for (const std::string& line : LinesSince(FBefore)) blocks += line.starts_with("read F");
    return blocks;
  }
  size_t FBefore = 0;
};

TEST_F(Block357Archive, ABackgroundDownloadOfSeveralSlicesLandsWhole) {
  auto device = StartArchive();
  FScope.Dialogs().Answers = {true, false};  // download: Yes; clear afterwards: No
  // The call returns while the download goes on in the background, so the rows and the log may be
  // examined only after WaitForOperation.
  device->DownloadAndParseStatistic(false);
  ASSERT_TRUE(FScope.WaitForOperation(*device));
  EXPECT_TRUE(FScope.Dialogs().Exceptions.empty()) << FScope.Dialogs().Exceptions.front();
  // The reads of one whole download: every 128-byte block once, in order.
  const auto lines = LinesSince(FBefore);
  EXPECT_EQ(BlockReads(), kBytes / 128);
  EXPECT_NE(std::find(lines.begin(), lines.end(), Format("read F 0x%X 128", kBytes - 128)), lines.end());
  EXPECT_EQ(Count(*device, "DataSource = 1"), kRecords);
  const int64_t t = ProfileTime();
  // The first and the last time must each be present exactly once; together with the total count
  // this shows that the slices were joined with no row lost at an end or stored twice.
  EXPECT_EQ(Count(*device, "DataDateTime = " + std::to_string(t)), 1);
  EXPECT_EQ(Count(*device, "DataDateTime = " + std::to_string(t + int64_t{60000} * (kRecords - 1))), 1);
}

TEST_F(Block357Archive, ACancelInTheThirdSliceLeavesNoDownloadedRowAndKeepsLiveOnes) {
  auto device = StartArchive();
  FScope.Dialogs().Answers = {true};
  // Two slices have been parsed (and staged) when the operator presses Cancel; the polling
  // thread has written a row meanwhile. The download waits in the third slice until both are
  // done, however the threads are scheduled.
  std::atomic<bool> inThirdSlice{false}, pressed{false};
  FScope.Dialogs().OnCancelAsked = [&](int aAsked) {
    // Cancel is asked about once per 128-byte block, so the count of two whole slices plus 10
    // falls inside the third. The callback holds the download there until the operator thread is
    // done, for 60 s at most.
    if (aAsked != static_cast<int>(2 * TDeviceBlock357::SliceSize / 128 + 10)) return;
    inThirdSlice = true;
    EXPECT_TRUE(WaitUntil([&] { return pressed.load(); }, "Cancel", std::chrono::seconds(60)));
  };
  device->DownloadAndParseStatistic(false);
  // The live row is written first, then Cancel is pressed, and pressed is set last. Setting it
  // earlier would let the download run on, and perhaps finish, before the cancel was registered.
  std::thread operatorThread([&] {
    ASSERT_TRUE(WaitUntil([&] { return inThirdSlice.load(); }, "the third slice", std::chrono::seconds(60)));
    device->SetDatabaseTimestamp(1000);
    WriteToDatabaseRealTime(*device);
    FScope.Dialogs().Form->Cancel();
    pressed = true;
  });
  ASSERT_TRUE(FScope.WaitForOperation(*device));
  operatorThread.join();
  EXPECT_EQ(FScope.Dialogs().Exceptions,
            std::vector<std::string>{
                "Процесс загрузки данных автоматической статистики из внутренней памяти прерван пользователем!"});
  // Fewer reads than a whole download needs show that it stopped early. The rows of the two parsed
  // slices must be gone, while the live row written during the download has to stay.
  EXPECT_LT(BlockReads(), kBytes / 128);
  EXPECT_EQ(Count(*device, "DataSource = 1"), 0);
  EXPECT_EQ(Count(*device, "DataSource = 0"), 1);
}

}  // namespace
}  // namespace km::test
