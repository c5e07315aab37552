// The DOLM-3 M family, R-02/R-03 and M 3 classes against their kavex-emu profiles: built from
// the alias or from the instrument, polled with their status words, their archives downloaded
// (the page register of the serial line included) and parsed, cleared, and their clocks and
// record periods written in each class's form. USB models are served in-process by the fake HID
// backend from the same profiles.
#include "FakeHIDBackend.h"
#include "InstrumentTestValues.h"
#include "TestInstrument.h"

#include "comm/CommunicationTerminalKavexUnit.h"
#include "instruments/DeviceDOLM3M3EUnit.h"
#include "instruments/DeviceDOLM3M3LegacyUnit.h"
#include "instruments/DeviceDOLM3M3Unit.h"
#include "instruments/DeviceDOLM3MK125DUnit.h"
#include "instruments/DeviceDOLM3MVUnit.h"
#include "instruments/DeviceDOLM3R0203Unit.h"
#include "platform/Clock.h"
#include "tests/model/TimeZoneScope.h"
#include "instruments/KavexTimeUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicesUnit.h"
#include "tools/emulator/EmulatorProfile.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace km::test {
namespace {

using TBytes = std::vector<uint8_t>;

// The profiles' first archive record: 2024-05-01 12:00:00 of the local wall clock.

// The stored rows "minutes after the first record|value|..." in time order; a parameter's
// comment stands where its value is NULL.
std::vector<std::string> RowsByMinute(const TDevice& aDevice) {
  // Each parameter becomes one column expression that falls back from value to comment to '-'. A
  // row where a sensor failed therefore shows the comment text in place of the number, and a
  // parameter with neither shows a dash, which is how archives without a battery reading look.
  std::string columns = "DataDateTime";
  for (TParameter* parameter : aDevice.Parameters())
    columns += ", coalesce([" + parameter->MeasureFieldName() + "], [" + parameter->CommentFieldName() + "], '-')";
  std::vector<std::string> rows;
  // The explicit ORDER BY matters because the tests compare whole vectors and use back() as the
  // latest record.
  TSQLiteTable table = aDevice.FDConnection()->Query("SELECT " + columns + " FROM [STATISTIC] ORDER BY DataDateTime");
  for (const auto& row : table.Rows) {
    // DataDateTime is in milliseconds, so dividing the distance from ProfileTime() by 60000 gives
    // minutes: a record 180000 ms after the first prints as 3. The division truncates, so an
    // offset of less than a minute would not show.
    std::string line = std::to_string((row[0].AsInt64() - ProfileTime()) / 60000);
    for (size_t i = 1; i < row.size(); ++i) line += "|" + row[i].AsString();
    rows.push_back(line);
  }
  return rows;
}

// Each parameter's value, or "E:" and its error text.
std::string ValuesLine(const TDevice& aDevice) {
  // The line is built whatever the poll returned. After a failed poll it shows what the parameters
  // held before, for instance "0.0|0|700|0" on a freshly built device.
  std::string text;
  for (TParameter* parameter : aDevice.Parameters()) {
    if (!text.empty()) text += "|";
    text += parameter->Error() ? "E:" + parameter->ErrorString() : parameter->InvariantValueString();
  }
  return text;
}

// The memory accesses the fake USB instrument was asked for, "read F 0x0080 128" or
// "write R 0x003C 4 00000100", in order (identification requests left out).
std::vector<std::string> USBRequests(TFakeHIDInstrument& aInstrument, bool aWrites) {
  // The position in this string is the memory code of the request, so R is 0 and D is 4. Codes
  // above 4 have no letter and must be skipped before the lookup.
  static const char letters[] = "RFIPD";
  // The request list belongs to the instrument and is guarded by its lock, so the lock is held for
  // the whole walk.
  std::lock_guard guard(aInstrument.Lock);
  std::vector<std::string> lines;
  for (const auto& r : aInstrument.Requests) {
    // A request carries its address in bytes 1 to 4, the code in byte 5, the byte count in byte 6
    // and, for a write, the data from byte 7 on.
    const uint8_t code = r[5], n = r[6];
    // The low seven bits of the code select the memory and the top bit marks a read. Code 0x81 is
    // therefore a read of F and 0x00 a write of R; the second half of the condition drops the
    // direction that was not asked for.
    if ((code & 0x7F) > 4 || ((code & 0x80) == 0) != aWrites) continue;
    // The address is little-endian: bytes 80 00 01 00 give 0x10080. The cast on the top byte keeps
    // the whole expression unsigned.
    const uint32_t address = r[1] | r[2] << 8 | r[3] << 16 | static_cast<uint32_t>(r[4]) << 24;
    char head[48];
    std::snprintf(head, sizeof head, "%s %c 0x%04X %u", aWrites ? "write" : "read", letters[code & 0x7F], address, n);
    std::string line = head;
    // The data is printed in the order it was sent, so a little-endian 0x10000 reads "00000100".
    // Expected strings in the tests must be written in that byte order.
    if (aWrites) line += " " + HexOf(TBytes(r.begin() + 7, r.begin() + 7 + n));
    lines.push_back(line);
  }
  return lines;
}

// A device of the registered class of that name, as a device file names it.
std::unique_ptr<TDevice> CreateDevice(const std::string& aClassName) {
  // The comparison is with the exact registered name. An unknown name gives a null pointer, which
  // callers check before they use the device.
  for (const TDeviceClass* deviceClass : DeviceClasses())
    if (deviceClass->ClassName() == aClassName) return deviceClass->Create();
  return nullptr;
}

// Reads a little-endian 32-bit value straight from the instrument's memory, without adding a
// request to its log. The four bytes must exist there, because the result of Read is dereferenced
// directly.
uint32_t Memory32(const TFakeHIDInstrument& aInstrument, char aMemory, uint32_t aAddress) {
  const TBytes bytes = *aInstrument.Memory.Read(aMemory, aAddress, 4);
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// A USB instrument answering from aProfile, plugged in.
class USBInstrument : public ::testing::Test {
 protected:
  // The profile is applied and the PID set before the instrument is plugged in, so it is complete
  // from the moment the backend can find it. The shared pointer is returned so that a test can go
  // on changing the registers and reading the request log while the backend serves the same
  // object.
  std::shared_ptr<TFakeHIDInstrument> Plug(const std::string& aProfile, uint16_t aPID) {
    auto instrument = std::make_shared<TFakeHIDInstrument>();
    emulator::ApplyProfile(instrument->Memory, emulator::ReadProfile(aProfile, KM_EMULATOR_PATH));
    instrument->PID = aPID;
    FHID.Backend->Plug("/dev/hidraw7", instrument);
    return instrument;
  }
  // A device of the class on a USB terminal of the profiles' tech number, built as the wizard
  // builds it from the alias's features.
  template <class TDeviceClass>
  std::unique_ptr<TDeviceClass> Build(const TDeviceFeatures& aFeatures) {
    // The terminal carries the same tech number as the device.
    auto terminal = std::make_shared<TCommunicationTerminalKavexUSB>();
    terminal->SetTechNumber("10000000");
    auto device = std::make_unique<TDeviceClass>();
    device->SetName("Склад");
    device->SetTechNumber("10000000");
    device->SetCommunicationTerminal(terminal);
    device->BuildDevice(aFeatures);
    return device;
  }

  // Members are built in this order and destroyed in reverse, so the instrument scope is in place
  // before the fake HID backend and outlasts it.
  TInstrumentScope FScope;
  TFakeHIDScope FHID;
};

// ---------------------------------------------------------------------------------------------
// DOLM-3 M family

class DOLM3M : public USBInstrument {};

// Covers the whole path for one model: alias, features, channel, poll, download and parse. Feature
// bit 0 is what sets the fourth alias apart from the third here, and it adds the pressure value,
// the third of the four polled.
TEST_F(DOLM3M, M5DIsBuiltFromItsAliasPollsAndParsesItsProfilesArchive) {
  // The device is a temporary, but auto copies the alias list, so the list can be used after the
  // device is gone.
  const auto aliases = TDeviceDOLM3M125D().DeviceAliases();
  ASSERT_EQ(aliases.size(), 4u);
  EXPECT_EQ(aliases[0].Name, "ДОЛМ-3 М К");
  EXPECT_EQ(aliases[0].Description,
            "Термогигрометр ДОЛМ-3, представляющий собой портативный прибор в чёрном пластиковом корпусе.\r\n"
            "С несъёмным зондом.");
  EXPECT_EQ(aliases[3].Name, "ДОЛМ-3 М 5-Д");
  EXPECT_TRUE(aliases[3].Features.test(0));
  EXPECT_FALSE(aliases[2].Features.test(0));

  auto instrument = Plug("dolm3-m-1", 4133);
  auto device = Build<TDeviceDOLM3M125D>(aliases[3].Features);
  ASSERT_TRUE(device->Initialized());
  ASSERT_EQ(device->Channels().size(), 1u);
  EXPECT_EQ(device->Channels()[0]->Name(), "Канал 1");
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  EXPECT_EQ(ValuesLine(*device), "21.5|45|750|87");

  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, [](int) {}));
  EXPECT_EQ(data.size(), 40u);
  ASSERT_TRUE(device->ParseStatistic(data, [](int) {}));
  // The 40 downloaded bytes give four rows, one per minute. A failed sensor does not drop its row:
  // the row keeps its other values and carries the error text in the failed column. In row 2
  // temperature and pressure fail together while humidity stays 50.
  EXPECT_EQ(RowsByMinute(*device),
            (std::vector<std::string>{"0|21.5|45|750|87", "1|-1.2|Сенсор неисправен!|572|87",
                                      "2|Сенсор неисправен!|50|Сенсор неисправен!|87", "3|22|46|826|87"}));
}

// The archive bytes are the same as in the test above. Without feature bit 0 the device has no
// pressure parameter, so the last row shrinks from "3|22|46|826|87" to "3|22|46|87", and the
// battery value must still come from its own place in the record.
TEST_F(DOLM3M, WithoutThePressureFeatureTheArchivesPressureIsIgnored) {
  Plug("dolm3-m-1", 4133);
  auto device = Build<TDeviceDOLM3M125D>({});
  ASSERT_TRUE(device->ReadDevice());
  EXPECT_EQ(ValuesLine(*device), "21.5|45|87");
  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, [](int) {}));
  ASSERT_TRUE(device->ParseStatistic(data, [](int) {}));
  EXPECT_EQ(RowsByMinute(*device).back(), "3|22|46|87");
}

// An error bit makes the poll fail, leaves the parameters at their starting values and suppresses
// the warnings: with bits 15, 3 and 13 set, only the two error texts appear. Warning bits and
// sensor bits let the poll succeed, and a sensor bit marks just the parameters it concerns.
// Several texts are joined with " + " in a fixed order.
TEST_F(DOLM3M, StatusWordDecidesErrorsWarningsAndValues) {
  struct TCase {
    uint32_t Status;
    bool Result;
    const char* Errors;
    const char* Warnings;
    const char* Values;
  };
  const TCase cases[] = {
      {0, true, "", "", "21.5|45|750|87"},
      {1u << 3, false, "Критический уровень заряда!", "", "0.0|0|700|0"},
      {1u << 15 | 1u << 3 | 1u << 13, false, "Информационная память неисправна! + Критический уровень заряда!", "",
       "0.0|0|700|0"},
      {1u << 8 | 1u << 12 | 1u << 13, true, "",
       "Низкий уровень заряда! + Внутренние часы не синхронизированы! + Внутренняя память переполнена!",
       "21.5|45|750|87"},
      {1u << 1 | 1u << 9, true, "", "", "E:Сенсор неисправен!|45|E:Сенсор неисправен!|87"},
      {1u << 2, true, "", "", "21.5|E:Сенсор неисправен!|750|87"},
  };
  auto instrument = Plug("dolm3-m-1", 4133);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Status);
    // R 28 holds the status word little-endian. The cases use only its low 16 bits, so the upper
    // two bytes are zero; bit 8 ends up as 1 in the second byte.
    instrument->Memory.Set('R', 28, {static_cast<uint8_t>(c.Status), static_cast<uint8_t>(c.Status >> 8), 0, 0});
    // A new device is built for each case, so errors, warnings and values of the previous case
    // cannot carry over. The failing cases depend on this to see the starting values.
    auto device = Build<TDeviceDOLM3M125D>(MakeDeviceFeatures({0}));
    EXPECT_EQ(device->ReadDevice(), c.Result);
    EXPECT_EQ(device->Error(), !c.Result);
    EXPECT_EQ(device->ErrorString(), c.Errors);
    EXPECT_EQ(device->WarningString(), c.Warnings);
    EXPECT_EQ(ValuesLine(*device), c.Values);
  }
}

TEST_F(DOLM3M, OverUSBTheArchiveGoesIn128ByteChunksWithoutThePageRegister) {
  auto instrument = Plug("dolm3-m-1", 4133);
  // Reports long enough that one chunk is one request.
  instrument->ReportLength = 128 + 9;
  // The length is 65736 bytes, 200 past the 64 KiB boundary, so the download has to cross it and
  // finish with a partial chunk.
  TBytes archive(65536 + 200);
  // This pattern repeats every 256 bytes, so a chunk read exactly 64 KiB too low would return the
  // same data. That is why the request addresses are checked below as well as the bytes.
  for (size_t i = 0; i < archive.size(); ++i) archive[i] = static_cast<uint8_t>(i * 13 + 1);
  instrument->Memory.Set('F', 0, archive);
  // R 24 is the archive length, little-endian: C8 00 01 00 is 0x100C8, which is 65736.
  instrument->Memory.Set('R', 24, {0xC8, 0x00, 0x01, 0x00});
  auto device = Build<TDeviceDOLM3M125D>({});
  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, [](int) {}));
  EXPECT_EQ(data, archive);
  // No write at all means the page register was not touched: over USB the request carries the full
  // 32-bit address.
  EXPECT_TRUE(USBRequests(*instrument, true).empty());
  const auto reads = USBRequests(*instrument, false);
  // Two register reads come first, then 513 full chunks covering 65664 bytes, then one chunk for
  // the remaining 72.
  ASSERT_EQ(reads.size(), 2u + 513u + 1u);
  EXPECT_EQ(reads[0], "read R 0x001C 2");
  EXPECT_EQ(reads[1], "read R 0x0018 4");
  EXPECT_EQ(reads[2], "read F 0x0000 128");
  // Index 514 is chunk number 512, counted from zero after the two register reads, and 512 * 128
  // is 0x10000: the first address that needs more than 16 bits.
  EXPECT_EQ(reads[514], "read F 0x10000 128");
  EXPECT_EQ(reads.back(), "read F 0x10080 72");
}

TEST_F(DOLM3M, ClearingPeriodAndTheOverflowedLength) {
  auto instrument = Plug("dolm3-m-1", 4133);
  // The status word is 0x80000102. Bit 8 is the overflow flag; bits 1 and 31 are set to show that
  // clearing leaves them alone.
  instrument->Memory.Set('R', 28, {0x02, 0x01, 0x00, 0x80});
  auto device = Build<TDeviceDOLM3M125D>({});
  ASSERT_TRUE(device->ResetStatistic());
  // The length goes to zero first. Then the status word is written back with only bit 8 removed,
  // so 02010080 becomes 02000080. The write to R 0x38 comes last.
  EXPECT_EQ(USBRequests(*instrument, true),
            (std::vector<std::string>{"write R 0x0018 4 00000000", "write R 0x001C 4 02000080",
                                      "write R 0x0038 4 05000000"}));
  EXPECT_EQ(Memory32(*instrument, 'R', 24), 0u);

  uint32_t period = 0;
  ASSERT_TRUE(device->ReadStatisticPeriod(period));
  EXPECT_EQ(period, 60000u);
  // Milliseconds are turned into whole seconds that must fit 16 bits. 70000 s is limited to 65535,
  // and halves go to the even neighbour: 2.5 s is stored as 2 and 3.5 s as 4.
  for (auto [ms, seconds] : {std::pair{70000000u, 65535u}, std::pair{2500u, 2u}, std::pair{3500u, 4u}}) {
    ASSERT_TRUE(device->WriteStatisticPeriod(ms));
    const TBytes bytes = *instrument->Memory.Read('I', 0x1802, 2);
    EXPECT_EQ(bytes[0] | bytes[1] << 8, static_cast<int>(seconds)) << ms;
  }

  // The memory overflowed: the full length R 50 is read instead of R 24.
  instrument->Memory.Set('R', 28, {0x00, 0x01, 0x00, 0x00});
  // 0x28 is 40. R 24 is still zero after the reset above, so a download of 40 bytes can only have
  // taken its length from R 50.
  instrument->Memory.Set('R', 50, {0x28, 0x00, 0x00, 0x00});
  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, [](int) {}));
  EXPECT_EQ(data.size(), 40u);
}

// Over a serial line the F address carries 16 bits: the page register R 60 selects the 64 KiB
// page, written before the first chunk and again at the chunk that starts the next page.
TEST(DOLM3MSerial, ReadsPastSixtyFourKiBSelectThePageFirst) {
  TInstrumentScope scope;
  TTempFolder folder;
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the emulator is started with it. Register addresses in the profile are hexadecimal: R:18 is R
  // 24, R:32 is R 50 and R:3C is R 60. The pattern of 65664 bytes reaches two 64-byte chunks into
  // the second page.
  std::ofstream(folder.File("profile.ini"))
      << "[Instrument]\nIdentification=DOLM-3 M3 r1.02 10000000\n[Statistic]\nPattern=65664\n"
         "LengthRegister=R:18\nFullLengthRegister=R:32\nPageRegister=R:3C\n";
  // Shorter protocol pauses for the thousand requests.
  TPauseRecorder pauses(10);
  const TKavexLink& serial = KavexLinks()[0];
  auto emulator = StartEmulator(serial, {"--profile", folder.File("profile.ini")});
  auto device = std::make_unique<TDeviceDOLM3M3>();
  device->SetCommunicationTerminal(TerminalFor(serial, *emulator));
  device->BuildDevice({});
  TKavexDevice::TBytes data;
  std::vector<int> steps;
  const bool downloaded = device->DownloadStatistic(data, false, [&](int aPercent) { steps.push_back(aPercent); });
  // The log is fetched before the assertion so that a failed download can report the last request
  // and how many were made.
  const auto lines = emulator->LogLines();
  ASSERT_TRUE(downloaded) << (lines.empty() ? "no request" : lines.back()) << " after " << lines.size();
  ASSERT_EQ(data.size(), 65664u);
  const auto expected = test::Pattern(65664);
  // Stops at the first wrong byte, which names the offset instead of printing two 64 KiB vectors.
  for (size_t i = 0; i < data.size(); ++i)
    if (data[i] != expected[i]) FAIL() << "byte " << i;
  EXPECT_EQ(steps.front(), 0);
  EXPECT_EQ(steps.back(), 100);
  // Two register reads, two page selections and 65664 / 64 = 1026 chunks.
  ASSERT_EQ(lines.size(), 2u + 2u + 1026u);
  EXPECT_EQ(lines[0], "read R 0x001C 2");
  EXPECT_EQ(lines[1], "read R 0x0018 4");
  EXPECT_EQ(lines[2], "write R 0x003C 4 00000000");
  EXPECT_EQ(lines[3], "read F 0x0000 64");
  // The last chunk of the first page: chunk 1023 starts at 1023 * 64 = 0xFFC0 and ends exactly at
  // the page boundary.
  EXPECT_EQ(lines[1026], "read F 0xFFC0 64");
  // The bytes 00000100 are 0x10000 little-endian, so the register takes the page's start address
  // and not a page number. The chunk addresses after it begin again at zero.
  EXPECT_EQ(lines[1027], "write R 0x003C 4 00000100");
  EXPECT_EQ(lines[1028], "read F 0x0000 64");
  EXPECT_EQ(lines[1029], "read F 0x0040 64");
}

// ---------------------------------------------------------------------------------------------
// DOLM-3

class DOLM3R0203 : public USBInstrument {
 protected:
  // Unlike Build, this does not call BuildDevice: the device starts without parameters and gets
  // them at the first poll.
  std::unique_ptr<TDeviceDOLM3R0203> Device() {
    auto terminal = std::make_shared<TCommunicationTerminalKavexUSB>();
    terminal->SetTechNumber("10000000");
    auto device = std::make_unique<TDeviceDOLM3R0203>();
    device->SetName("Регистратор");
    device->SetTechNumber("10000000");
    device->SetCommunicationTerminal(terminal);
    return device;
  }
};

// The live battery value and the archived one have different sources: the poll computes 50 from
// the measured voltage, while the rows show the 87 stored in the records.
TEST_F(DOLM3R0203, BuiltAtTheFirstPollFromItsConfigurationAndParsesItsProfilesArchive) {
  Plug("dolm3-r0203", 4099);
  auto device = Device();
  EXPECT_FALSE(device->Initialized());
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  ASSERT_TRUE(device->Initialized());
  ASSERT_EQ(device->Parameters().size(), 4u);
  EXPECT_EQ(dynamic_cast<TKavexDoubleParameter*>(device->Parameters()[3])->Units(), "%");
  // 2.7 V of a 2.2 V to 3.2 V battery is half its charge.
  EXPECT_EQ(ValuesLine(*device), "21.5|45|750|50");

  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, [](int) {}));
  ASSERT_TRUE(device->ParseStatistic(data, [](int) {}));
  EXPECT_EQ(RowsByMinute(*device),
            (std::vector<std::string>{"0|21.5|45|750|87", "1|-1.2|Сенсор неисправен!|572|87",
                                      "2|Сенсор неисправен!|50|Сенсор неисправен!|87", "3|22|46|826|87"}));
  device->DeviceControlPopupMenu();
  EXPECT_TRUE(device->RestoreStatisticMenuItem()->Visible);
}

// Bit 12 of the word is set only in the third case, the one with a pressure value. Bits 0 and 2
// decide how the battery is shown: with exactly one of them set the voltage becomes a percentage,
// while with both or neither it stays in volts and the archive's battery byte is not kept, leaving
// '-' in the row.
TEST_F(DOLM3R0203, BatteryKindAndPressureSensorFollowTheConfigurationWord) {
  struct TCase {
    uint8_t Configuration[2];
    float Volts;
    const char* Values;
    const char* LastRow;  // the archive's battery and pressure bytes are kept only where they apply
  };
  const TCase cases[] = {
      {{0x05, 0x00}, 2.7f, "21.5|45|2.70", "3|22|46|-"},
      {{0x01, 0x00}, 4.2f, "21.5|45|100", "3|22|46|87"},
      {{0x04, 0x10}, 3.3f, "21.5|45|750|0", "3|22|46|826|87"},
      {{0x00, 0x00}, 3.0f, "21.5|45|3.00", "3|22|46|-"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Values);
    // Each case starts from a fresh copy of the profile, so only the configuration word and the
    // voltage differ between cases.
    auto instrument = Plug("dolm3-r0203", 4099);
    instrument->Memory.Set('I', 0x1800, {c.Configuration[0], c.Configuration[1]});
    // R 16 holds the voltage as a 32-bit float, little-endian. 2.7f has the bits 0x402CCCCD and is
    // stored as CD CC 2C 40.
    const uint32_t volts = std::bit_cast<uint32_t>(c.Volts);
    instrument->Memory.Set('R', 16,
                           {static_cast<uint8_t>(volts), static_cast<uint8_t>(volts >> 8),
                            static_cast<uint8_t>(volts >> 16), static_cast<uint8_t>(volts >> 24)});
    auto device = Device();
    ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
    EXPECT_EQ(ValuesLine(*device), c.Values);
    TKavexDevice::TBytes data;
    ASSERT_TRUE(device->DownloadStatistic(data, false, [](int) {}));
    ASSERT_TRUE(device->ParseStatistic(data, [](int) {}));
    EXPECT_EQ(RowsByMinute(*device).back(), c.LastRow);
  }
}

TEST_F(DOLM3R0203, StatusBitsAndClearing) {
  auto instrument = Plug("dolm3-r0203", 4099);
  instrument->Memory.Set('R', 28, {0xD6, 0x00});  // bits 1, 2, 4, 6, 7
  auto device = Device();
  ASSERT_TRUE(device->ReadDevice());
  // These are warnings only, so the poll succeeds and the battery is still computed although all
  // three sensors report a fault.
  EXPECT_EQ(device->WarningString(), "Внутренние часы не синхронизированы! + Внутренняя память переполнена!");
  EXPECT_EQ(ValuesLine(*device), "E:Сенсор неисправен!|E:Сенсор неисправен!|E:Сенсор неисправен!|50");

  // Bits 1 and 4 were also set in the word above and came with warnings there. With bit 0 the poll
  // fails and no warning is reported.
  instrument->Memory.Set('R', 28, {0x13, 0x00});  // bits 0, 1, 4
  auto failed = Device();
  EXPECT_FALSE(failed->ReadDevice());
  EXPECT_EQ(failed->ErrorString(), "Информационная память неисправна!");
  EXPECT_EQ(failed->WarningString(), "");

  instrument->Requests.clear();
  ASSERT_TRUE(device->ResetStatistic());
  // Bit 4 is removed from 0x13, leaving 0x03. This device last polled 0xD6, so the result also
  // shows that clearing works on the register's current value and not on the one remembered from
  // the poll.
  EXPECT_EQ(USBRequests(*instrument, true),
            (std::vector<std::string>{"write R 0x0014 4 00000000", "write R 0x001C 2 0300"}));
}

// ---------------------------------------------------------------------------------------------
// DOLM-3 M 3-E

class DOLM3M3E : public USBInstrument {};

TEST_F(DOLM3M3E, LearnsItsSensorsAtTheFirstPollWhateverItsAlias) {
  // The configuration word at I 16 is little-endian, so 0x02 in the third byte is bit 17, the
  // pressure sensor. Clearing it leaves temperature and humidity.
  for (auto [configuration, values] : {std::pair{TBytes{0x00, 0x00, 0x02, 0x00}, "21.5|45|750"},
                                       std::pair{TBytes{0x00, 0x00, 0x00, 0x00}, "21.5|45"}}) {
    SCOPED_TRACE(values);
    auto instrument = Plug("dolm3-m3e", 4131);
    instrument->Memory.Set('I', 16, configuration);
    auto terminal = std::make_shared<TCommunicationTerminalKavexUSB>();
    terminal->SetTechNumber("10000000");
    TDeviceDOLM3M3E device;
    device.SetCommunicationTerminal(terminal);
    // Added as ДОЛМ-3 М 3-Д-Е: the alias builds nothing.
    device.BuildDevice(device.DeviceAliases()[1].Features);
    EXPECT_TRUE(device.Channels().empty());
    ASSERT_TRUE(device.ReadDevice()) << device.ErrorString();
    EXPECT_EQ(ValuesLine(device), values);
  }
}

// Status bit 1 makes the poll fail and leaves the values at zero. Bits 2, 3 and 4 together mark
// all three sensors as faulty, yet the poll succeeds. The third case adds status bit 5 and
// configuration bit 24 to the second, which brings two more warnings.
TEST_F(DOLM3M3E, StatusAndConfigurationWords) {
  struct TCase {
    TBytes Status, Configuration;
    bool Result;
    const char* Errors;
    const char* Warnings;
    const char* Values;
  };
  const TCase cases[] = {
      {{0x02, 0, 0, 0}, {0, 0, 0x02, 0}, false, "Отсутствует конфигурация!", "", "0.0|0|0"},
      {{0x01, 0, 0, 0}, {0, 0, 0x02, 0}, true, "", "Внутренние часы не синхронизированы!", "21.5|45|750"},
      {{0x21, 0, 0, 0},
       {0, 0, 0x02, 0x01},
       true,
       "",
       "LSE-генератор неисправен! + Внутренние часы не синхронизированы! + Внутренняя память переполнена!",
       "21.5|45|750"},
      {{0x1C, 0, 0, 0},
       {0, 0, 0x02, 0},
       true,
       "",
       "",
       "E:Сенсор неисправен!|E:Сенсор неисправен!|E:Сенсор неисправен!"},
  };
  // One instrument serves all the cases, so the words set by one case are still in its memory when
  // the next device is initialized. Every configuration here keeps bit 17 set.
  auto instrument = Plug("dolm3-m3e", 4131);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Values);
    auto terminal = std::make_shared<TCommunicationTerminalKavexUSB>();
    terminal->SetTechNumber("10000000");
    TDeviceDOLM3M3E device;
    device.SetCommunicationTerminal(terminal);
    // Initialization comes before the case's words are written, so the parameters already exist
    // when the first case fails and their starting values can be compared.
    ASSERT_TRUE(device.InitializeDevice());
    instrument->Memory.Set('R', 32, c.Status);
    instrument->Memory.Set('I', 16, c.Configuration);
    EXPECT_EQ(device.ReadDevice(), c.Result);
    EXPECT_EQ(device.ErrorString(), c.Errors);
    EXPECT_EQ(device.WarningString(), c.Warnings);
    EXPECT_EQ(ValuesLine(device), c.Values);
  }
}

TEST(DOLM3M3EOverUDP, DownloadsItsProfilesRecordsAndClearsThroughTheConfigurationWord) {
  TInstrumentScope scope;
  auto emulator = StartEmulator(KavexUDPLink(), {"--profile", "dolm3-m3e"});
  TDeviceDOLM3M3E device;
  device.SetName("Лаборатория");
  device.SetCommunicationTerminal(TerminalFor(KavexUDPLink(), *emulator));
  ASSERT_TRUE(device.ReadDevice()) << device.ErrorString();
  TKavexDevice::TBytes data;
  ASSERT_TRUE(device.DownloadStatistic(data, false, [](int) {}));
  ASSERT_TRUE(device.ParseStatistic(data, [](int) {}));
  EXPECT_EQ(RowsByMinute(device), (std::vector<std::string>{"0|21.5|45|750", "1|22|Сенсор неисправен!|751"}));
  ASSERT_TRUE(device.ResetStatistic());
  uint8_t configuration[4];
  // The emulator is reached over UDP here, so the word is read back through the device's own
  // terminal instead of from its memory.
  ASSERT_TRUE(device.CommunicationTerminalKavex()->Read('I', 16, 4, configuration));
  // Little-endian this is 0x04020000: clearing has set bit 26 and kept bit 17, the pressure
  // sensor.
  EXPECT_EQ(HexOf(TBytes(configuration, configuration + 4)), "00000204");
}

// ---------------------------------------------------------------------------------------------
// DOLM-3 M 2-V and M 3-V

class DOLM3MV : public USBInstrument {};

TEST_F(DOLM3MV, M2VWithFirmware3PollsAndParsesItsEightByteArchive) {
  auto instrument = Plug("dolm3-m2v", 4125);
  auto device = Build<TDeviceDOLM3M2V>(MakeDeviceFeatures({0}));
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  EXPECT_EQ(ValuesLine(*device), "21.5|45|750|87");
  // The battery byte is signed.
  instrument->Memory.Set('R', 54, {200});
  ASSERT_TRUE(device->ReadDevice());
  EXPECT_EQ(ValuesLine(*device), "21.5|45|750|-56");

  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, [](int) {}));
  ASSERT_TRUE(device->ParseStatistic(data, [](int) {}));
  EXPECT_EQ(RowsByMinute(*device), (std::vector<std::string>{"0|21.5|45|750|87", "1|-1.2|Сенсор неисправен!|572|87"}));

  instrument->Requests.clear();
  instrument->Memory.Set('R', 28, {0x00, 0x01, 0x00, 0x00});
  ASSERT_TRUE(device->ResetStatistic());
  // Clearing this model is a single write that sets bit 31 of the status word. Bit 8, the overflow
  // flag, is sent back as it was, unlike in the M family above, where the host removes it and
  // zeroes the length itself.
  EXPECT_EQ(USBRequests(*instrument, true), (std::vector<std::string>{"write R 0x001C 4 00010080"}));
}

// The same bit can mean different things by major version. Version 2 fails on bit 10 while version
// 3 ignores it and fails on bit 15, which version 1 ignores. Bit 12 brings the clock warning with
// version 3 and nothing with version 1.
TEST_F(DOLM3MV, StatusBitsFollowTheFirmware) {
  struct TCase {
    const char* Identification;
    uint16_t Status;
    bool Result;
    const char* Errors;
    const char* Warnings;
  };
  const TCase cases[] = {
      {"DOLM-3 M2-V r1.04 10000000", 1u << 15 | 1u << 12, true, "", ""},
      {"DOLM-3 M2-V r2.00 10000000", 1u << 10 | 1u << 3, false, "Информационная память неисправна!", ""},
      {"DOLM-3 M2-V r1.04 10000000", 1u << 3 | 1u << 8, true, "",
       "Низкий уровень заряда! + Внутренняя память переполнена!"},
      {"DOLM-3 M2-V r3.01 10000000", 1u << 10, true, "", ""},
      {"DOLM-3 M2-V r3.01 10000000", 1u << 15, false, "Информационная память неисправна!", ""},
      {"DOLM-3 M2-V r3.01 10000000", 1u << 3 | 1u << 8 | 1u << 12, true, "",
       "Внутренние часы не синхронизированы! + Низкий уровень заряда! + Внутренняя память переполнена!"},
  };
  auto instrument = Plug("dolm3-m2v", 4125);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Identification) + " " + std::to_string(c.Status));
    // The identification has to be replaced before the poll, since the reported version decides
    // how the status bits are read.
    instrument->Memory.SetIdentification(c.Identification);
    instrument->Memory.Set('R', 28, {static_cast<uint8_t>(c.Status), static_cast<uint8_t>(c.Status >> 8), 0, 0});
    auto device = Build<TDeviceDOLM3M2V>({});
    EXPECT_EQ(device->ReadDevice(), c.Result);
    EXPECT_EQ(device->ErrorString(), c.Errors);
    EXPECT_EQ(device->WarningString(), c.Warnings);
  }
}

class DOLM3Serial : public ::testing::Test {
 protected:
  template <class TDeviceClass>
  std::unique_ptr<TDeviceClass> Start(const char* aProfile, const TDeviceFeatures& aFeatures) {
    // The emulator process is kept in the fixture, so it keeps running after this function returns
    // and outlives the device the test holds.
    FEmulator = StartEmulator(KavexLinks()[0], {"--profile", aProfile});
    auto device = std::make_unique<TDeviceClass>();
    device->SetName("Цех");
    device->SetCommunicationTerminal(TerminalFor(KavexLinks()[0], *FEmulator));
    device->BuildDevice(aFeatures);
    return device;
  }
  // Returns the requests logged after the first aBefore ones. Take the count just before the
  // action under test; it must not exceed the present length of the log.
  std::vector<std::string> LinesSince(size_t aBefore) const {
    const auto lines = FEmulator->LogLines();
    return {lines.begin() + static_cast<ptrdiff_t>(aBefore), lines.end()};
  }
  TInstrumentScope FScope;
  std::unique_ptr<TEmulatorProcess> FEmulator;
};

TEST_F(DOLM3Serial, M3PollsAndParsesItsProfileOverTheSerialLine) {
  auto device = Start<TDeviceDOLM3M3>("dolm3-m3", MakeDeviceFeatures({0}));
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  EXPECT_EQ(ValuesLine(*device), "21.5|45|750|87");
  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, [](int) {}));
  ASSERT_TRUE(device->ParseStatistic(data, [](int) {}));
  EXPECT_EQ(RowsByMinute(*device),
            (std::vector<std::string>{"0|21.5|45|750|87", "1|-1.2|Сенсор неисправен!|572|87",
                                      "2|Сенсор неисправен!|50|Сенсор неисправен!|87", "3|22|46|826|87"}));
}

TEST_F(DOLM3Serial, M3VWithFirmware1ReadsItsMarkedStreamThroughPageRegisterR36) {
  auto device = Start<TDeviceDOLM3M3V>("dolm3-m3v", MakeDeviceFeatures({0}));
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  EXPECT_EQ(ValuesLine(*device), "21.5|45|750|87");
  const size_t before = FEmulator->LogLines().size();
  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, [](int) {}));
  // R 0x24 is R 36, the page register of this firmware. It is written even though the 24-byte
  // archive lies wholly in the first page.
  EXPECT_EQ(LinesSince(before), (std::vector<std::string>{"read R 0x001C 2", "read R 0x0018 4",
                                                          "write R 0x0024 4 00000000", "read F 0x0000 24"}));
  ASSERT_TRUE(device->ParseStatistic(data, [](int) {}));
  // The poll reports a battery value, but this archive format yields none, so the last column
  // falls through to '-'.
  EXPECT_EQ(RowsByMinute(*device), (std::vector<std::string>{"0|21.5|45|750|-", "1|22|46|751|-"}));

  const size_t cleared = FEmulator->LogLines().size();
  ASSERT_TRUE(device->ResetStatistic());
  // The length is zeroed as a 16-bit register, then the status word is read and written back, so
  // its current value decides what is written.
  EXPECT_EQ(LinesSince(cleared),
            (std::vector<std::string>{"write R 0x0018 2 0000", "read R 0x001C 2", "write R 0x001C 2 0000"}));
}

TEST_F(DOLM3Serial, TheModelBefore2019ParsesOnlyWithFirmware4) {
  auto device = Start<TDeviceDOLM3M3Legacy>("dolm3-m3-legacy", MakeDeviceFeatures({0}));
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  EXPECT_EQ(ValuesLine(*device), "21.5|45|750");
  const size_t before = FEmulator->LogLines().size();
  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, [](int) {}));
  // This model is read in 16-byte chunks and without a page register: 28 bytes take one full chunk
  // and one of 12.
  EXPECT_EQ(LinesSince(before),
            (std::vector<std::string>{"read R 0x000E 2", "read R 0x0010 2", "read F 0x0000 16", "read F 0x0010 12"}));
  ASSERT_TRUE(device->ParseStatistic(data, [](int) {}));
  EXPECT_EQ(RowsByMinute(*device), (std::vector<std::string>{"0|21.5|45|750", "1|22|46|751"}));

  // The same bytes from an instrument reporting firmware 2 are not recognised.
  TDeviceDOLM3M3Legacy other;
  // The version is set by hand on a device without a terminal, so the refusal comes from parsing
  // alone and not from a failed exchange.
  other.SetMajorVersion(2);
  other.SetMinorVersion(0);
  EXPECT_FALSE(other.ParseStatistic(data, [](int) {}));

  const size_t cleared = FEmulator->LogLines().size();
  ASSERT_TRUE(device->ResetStatistic());
  // The order is part of the check. I 0 and R 0x0E are each read before they are written; the
  // value sent to I 0 is 0x8000 little-endian, which has only bit 15 set.
  EXPECT_EQ(LinesSince(cleared),
            (std::vector<std::string>{"write R 0x0010 2 0000", "write R 0x0012 2 0A00", "read I 0x0000 2",
                                      "write I 0x0000 2 0080", "read R 0x000E 2", "write R 0x000E 2 0000"}));
}

// ---------------------------------------------------------------------------------------------
// Clock forms and record periods of every class

class TFakeClockScope {
 public:
  explicit TFakeClockScope(int64_t aUnixMs) { SetClock(std::make_shared<TFakeClock>(aUnixMs)); }
  // Passing null takes the fake clock out again, so the frozen time does not reach later tests.
  ~TFakeClockScope() { SetClock(nullptr); }
};

TEST_F(USBInstrument, EachClassWritesItsClockFormToItsRegister) {
  struct TCase {
    const char* Class;
    const char* Identification;
    bool Result;
    const char* Write;  // the one write request
  };
  // Local 2000-01-01 00:00:30: Unix form 946684830, 2000 form 30, six bytes 30 s 0 min 0 h 1.1.00.
  const TCase cases[] = {
      {"TDeviceDOLM3M125D", "r1.05 10000000", true, "write R 0x0020 4 9E436D38"},
      {"TDeviceDOLM3R0203", "r4.01 10000000", true, "write R 0x0018 4 9E436D38"},
      {"TDeviceDOLM3M3E", "r1.03 10000000", true, "write R 0x0024 4 1E000000"},
      {"TDeviceDOLM3M2V", "r1.04 10000000", true, "write R 0x001E 6 1E0000010100"},
      {"TDeviceDOLM3M2V", "r2.00 10000000", true, "write R 0x001E 6 1E0000010100"},
      {"TDeviceDOLM3M2V", "r3.01 10000000", true, "write R 0x0020 4 9E436D38"},
      {"TDeviceDOLM3M2V", "no version", false, ""},
      {"TDeviceDOLM3M3Legacy", "r4.00 10000000", true, "write R 0x0014 6 1E0000010100"},
  };
  // POSIX zone strings count westward, so "-5:30" means five and a half hours ahead of UTC. The
  // clock below, 18:30:30 UTC on 31 December 1999, is then 00:00:30 local on 1 January 2000.
  TZoneScope zone("<+0530>-5:30");
  // The instruments receive local wall time. 946684830 is 0x386D439E, sent as 9E436D38; true Unix
  // time would be 19800 lower. Crossing midnight and the year makes a missing zone offset visible
  // in every form.
  TFakeClockScope clock(DateTimeToUnixMs(EncodeDateTime({1999, 12, 31, 18, 30, 30, 0})));
  // One instrument stands in for all the classes, since only the write request is compared. The
  // identification is what changes from case to case.
  auto instrument = Plug("dolm3-m-1", 4133);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Class) + " " + c.Identification);
    instrument->Memory.SetIdentification(c.Identification);
    // Drops the requests of the previous case, so the comparison below sees only this device's
    // writes.
    instrument->Requests.clear();
    std::unique_ptr<TDevice> made = CreateDevice(c.Class);
    ASSERT_TRUE(made);
    auto* device = dynamic_cast<TKavexDevice*>(made.get());
    auto terminal = std::make_shared<TCommunicationTerminalKavexUSB>();
    terminal->SetTechNumber("10000000");
    device->SetCommunicationTerminal(terminal);
    EXPECT_EQ(device->SynchronizeDateTime(), c.Result);
    const auto writes = USBRequests(*instrument, true);
    // With no readable version the M 2-V class cannot choose between its two clock forms, so it
    // must fail without writing anything.
    EXPECT_EQ(writes, c.Result ? std::vector<std::string>{c.Write} : std::vector<std::string>{});
  }
}

TEST_F(USBInstrument, EachClassKeepsItsRecordPeriodInWholeSeconds) {
  struct TCase {
    const char* Class;
    uint32_t Address;  // I memory
  };
  // Only the address differs between the classes; each stores the period as 16-bit little-endian
  // seconds.
  const TCase cases[] = {{"TDeviceDOLM3M125D", 0x1802}, {"TDeviceDOLM3R0203", 0x1802}, {"TDeviceDOLM3M3E", 20},
                         {"TDeviceDOLM3M2V", 0x1802},   {"TDeviceDOLM3M3V", 0x1802},   {"TDeviceDOLM3M3Legacy", 16}};
  auto instrument = Plug("dolm3-m-1", 4133);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Class);
    std::unique_ptr<TDevice> made = CreateDevice(c.Class);
    ASSERT_TRUE(made);
    auto* device = dynamic_cast<TKavexDevice*>(made.get());
    auto terminal = std::make_shared<TCommunicationTerminalKavexUSB>();
    terminal->SetTechNumber("10000000");
    device->SetCommunicationTerminal(terminal);
    // The cases are the upper limit, a half that goes to the even second, and an exact value.
    // 70000000 ms is stored as 65535 s and 2500 ms as 2 s.
    for (auto [ms, seconds] : {std::pair{70000000u, 65535u}, std::pair{2500u, 2u}, std::pair{90000u, 90u}}) {
      ASSERT_TRUE(device->WriteStatisticPeriod(ms));
      const TBytes bytes = *instrument->Memory.Read('I', c.Address, 2);
      EXPECT_EQ(bytes[0] | bytes[1] << 8, static_cast<int>(seconds)) << ms;
      uint32_t period = 0;
      ASSERT_TRUE(device->ReadStatisticPeriod(period));
      // Reading gives back the stored seconds in milliseconds, not the value that was passed in:
      // after writing 2500 the period reads 2000.
      EXPECT_EQ(period, seconds * 1000u);
    }
  }
}

}  // namespace
}  // namespace km::test
