// The DOLM-3 M 4, DOLM-3 M 4-1 and RALK-9 classes: their structure from the configuration word,
// live values and status bits over the USB cable (the fake HID device answering from each
// model's kavex-emu profile), their statistic memory downloaded into rows, their radio records
// and pushed documents as live values and downloaded rows, and the statistic menu by link.
#include "InstrumentTestValues.h"
#include "TestInstrument.h"

#include "tests/comm/FakeHIDBackend.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalXMVInternalUnit.h"
#include "comm/KavexPassiveJSONWiFiConfigurationUnit.h"
#include "instruments/ClientDataTOVK3LUnit.h"
#include "instruments/DeviceDOLM3M41Unit.h"
#include "instruments/DeviceDOLM3M4Unit.h"
#include "instruments/DeviceRALK9Unit.h"
#include "tools/emulator/EmulatorProfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace km::test {
namespace {

// Stands for a sensor that gave no reading. A NaN field becomes the sensor fault text, while a
// field set to Absent becomes the missing data text, so the two must not be swapped in the records
// below.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Keeps the device's own parameter order, so the tests that compare this list check the order as
// well as the presence of each address. The cast is unchecked and relies on a Kavex device holding
// nothing but TKavexParameter objects.
std::vector<int32_t> Addresses(const TKavexDevice& aDevice) {
  std::vector<int32_t> result;
  for (TParameter* parameter : aDevice.Parameters())
    result.push_back(static_cast<TKavexParameter*>(parameter)->Address());
  return result;
}

// Callers dereference the result at once, so ask only for addresses that the built structure
// contains. A test that changes the configuration word changes which addresses those are.
TParameter* ParameterAt(const TKavexDevice& aDevice, int32_t aAddress) {
  return aDevice.FindKavexParameter<TKavexParameter>(aAddress);
}

// The rows of aSource in time order as "value|value|…" of the parameters at aAddresses, a
// comment in place of a NULL value ("-" when both are empty); aDeviceComment first when asked.
std::vector<std::string> RadioRows(const TKavexDevice& aDevice, const std::vector<int32_t>& aAddresses, int aSource = 1,
                                   bool aDeviceComment = false) {
  // The device comment is selected even when it isn't wanted. That fixes the layout: column 0 is
  // the device comment, and each address then takes two columns, value and comment, starting at
  // column 1.
  std::string columns = "[" + aDevice.CommentFieldName() + "]";
  for (int32_t address : aAddresses)
    columns += ", [" + ParameterAt(aDevice, address)->MeasureFieldName() + "], [" +
               ParameterAt(aDevice, address)->CommentFieldName() + "]";
  // Tests compare rows by position, so the time order has to be asked for; SQL promises no order
  // without it.
  TSQLiteTable table = aDevice.FDConnection()->Query("SELECT " + columns + " FROM [STATISTIC] WHERE DataSource = " +
                                                     std::to_string(aSource) + " ORDER BY DataDateTime");
  std::vector<std::string> rows;
  for (const auto& row : table.Rows) {
    std::string line = aDeviceComment ? (row[0].IsNull() ? "-" : row[0].AsString()) : "";
    // Steps over value and comment pairs: i is the value, i + 1 its comment.
    for (size_t i = 1; i + 1 < row.size(); i += 2) {
      // Without a device comment the line is still empty at i = 1, so no bar leads it. With one,
      // the first value needs a bar too: "comment|22|0.5".
      if (!line.empty() || i > 1) line += "|";
      line += !row[i].IsNull() ? row[i].AsString() : !row[i + 1].IsNull() ? row[i + 1].AsString() : "-";
    }
    rows.push_back(line);
  }
  return rows;
}

// The wall-clock seconds of 2026-12-01 12:00:00, the profiles' first archive record.
constexpr uint32_t kFirstRecord = 1796126400;

// An instrument on a USB cable, answering from a kavex-emu profile changed by aSets.
class CableInstrument : public ::testing::Test {
 protected:
  // Builds the instrument in layers: the profile first, then the aSets that override single
  // registers, then the identification. Each set has the form "area:hex address=hex bytes", the
  // bytes standing in memory order. The returned device has its terminal but has read nothing yet;
  // its structure comes with the first Poll.
  template <class TDeviceClass>
  std::unique_ptr<TDeviceClass> Plug(const char* aProfile, std::vector<std::string> aSets = {},
                                     const std::string& aIdentification = {}) {
    // A new instrument for each call, so settings of an earlier case can't leak into the next.
    // FInstrument, and with it Memory(), then refers to the one plugged last.
    FInstrument = std::make_shared<TFakeHIDInstrument>();
    emulator::ApplyProfile(FInstrument->Memory, emulator::ReadProfile(aProfile, KM_EMULATOR_PATH));
    for (const std::string& set : aSets) emulator::ApplySet(FInstrument->Memory, set);
    if (!aIdentification.empty()) FInstrument->Memory.SetIdentification(aIdentification);
    FInstrument->PID = 0x111B;
    FHID.Backend->Plug("/dev/hidraw7", FInstrument);
    auto terminal = std::make_shared<TCommunicationTerminalKavexUSB>();
    const std::string id = FInstrument->Memory.WireIdentification();
    // The technical number is whatever follows the last space, so an identification ending in "
    // 20000041" gives 20000041. It's taken from the final memory, after aIdentification has been
    // applied, so that terminal and instrument agree.
    terminal->SetTechNumber(id.substr(id.rfind(' ') + 1));
    auto device = std::make_unique<TDeviceClass>();
    device->SetCommunicationTerminal(terminal);
    return device;
  }
  // The first poll's reading (structure, then values) with the poll's own clearing first.
  static bool Poll(TKavexDevice& aDevice) {
    aDevice.DropErrors();
    aDevice.DropWarnings();
    for (TParameter* parameter : aDevice.Parameters()) parameter->DropErrors();
    return aDevice.ReadDevice();
  }
  // Reads the fake instrument directly, past the device class, to show what really reached its
  // memory. The lock keeps the read apart from a transfer in progress. A read that yields nothing
  // compares unequal to any vector, so it fails the expectation instead of passing as empty.
  std::optional<std::vector<uint8_t>> Memory(char aArea, uint32_t aAddress, uint32_t aCount) {
    std::lock_guard guard(FInstrument->Lock);
    return FInstrument->Memory.Read(aArea, aAddress, aCount);
  }
  // Download and parse as the menu does, without the questions.
  void Download(TKavexDevice& aDevice) {
    // The answer has to be in place before the download starts, because the operation may ask
    // while the test is already waiting for it.
    FScope.Dialogs().Answers = {true};
    aDevice.DownloadAndParseStatistic(false);
    // The rows exist only once the operation has ended. A fatal assertion leaves just this helper,
    // not the test, which is why callers wrap Download in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(FScope.WaitForOperation(aDevice));
    // front() is evaluated only when the expectation fails, that is, when the list has at least
    // one entry.
    EXPECT_TRUE(FScope.Dialogs().Exceptions.empty()) << FScope.Dialogs().Exceptions.front();
  }

  // Members are destroyed in reverse order: the instrument reference, then the fake HID, then this
  // scope. Devices are locals of the tests and are gone before any of them.
  TInstrumentScope FScope;
  TFakeHIDScope FHID;
  std::shared_ptr<TFakeHIDInstrument> FInstrument;
};

// ---------------------------------------------------------------------------------------------
// DOLM-3 M 4 over its cable

TEST_F(CableInstrument, DOLM3M4BuildsFromItsConfigurationWord) {
  // Word holds the two bytes at I 0x1800 in memory order. 0x40 in the first byte removes humidity
  // (address 4), 0x08 in the second adds pressure (address 8), and "4008" does both. Temperature
  // (0), battery (54) and radio signal (-1) stay in each case.
  const struct {
    const char* Word;
    std::vector<int32_t> Addresses;
  } cases[] = {{"0000", {0, 4, 54, -1}}, {"4000", {0, 54, -1}}, {"0008", {0, 4, 8, 54, -1}}, {"4008", {0, 8, 54, -1}}};
  for (const auto& c : cases) {
    auto device = Plug<TDeviceDOLM3M4>("dolm3-m4", {std::string("I:1800=") + c.Word});
    ASSERT_TRUE(Poll(*device)) << c.Word << " " << device->ErrorString();
    EXPECT_EQ(Addresses(*device), c.Addresses) << c.Word;
    EXPECT_TRUE(device->Initialized());
  }
}

TEST_F(CableInstrument, DOLM3M4LiveValuesAndStatusBits) {
  // Status is the register at R 0x1C, low byte first. "00510000" has 0x51 in the second byte, so
  // bits 8, 12 and 14 are set and give three warnings. "04000000" is bit 2, which marks humidity
  // while the poll still succeeds. "00800000" is bit 15, which fails the poll.
  const struct {
    const char* Status;
    bool Result;
    const char* Error;
    const char* Warning;
    const char* HumidityError;
  } cases[] = {
      {"00000000", true, "", "", ""},
      {"00510000", true, "",
       "Внутренние часы не синхронизированы! + Внутренняя память переполнена! + Радиомодуль неисправен!", ""},
      {"04000000", true, "", "", "Сенсор неисправен!"},
      {"00800000", false, "Информационная память неисправна!", "", ""},
  };
  for (const auto& c : cases) {
    auto device = Plug<TDeviceDOLM3M4>("dolm3-m4", {std::string("R:001C=") + c.Status});
    EXPECT_EQ(Poll(*device), c.Result) << c.Status;
    EXPECT_EQ(device->ErrorString(), c.Error) << c.Status;
    // An exact comparison, so it fixes the order of the warnings and the " + " between them too.
    EXPECT_EQ(device->WarningString(), c.Warning) << c.Status;
    // Checked after the failed poll as well, so the structure has to be built before the memory
    // fault ends the reading.
    EXPECT_EQ(ParameterAt(*device, 4)->ErrorString(), c.HumidityError) << c.Status;
    // After a failed poll the parameter values carry no promise, so they aren't compared.
    if (!c.Result) continue;
    EXPECT_EQ(ParameterAt(*device, 0)->InvariantValueString(), "21.5");
    EXPECT_EQ(ParameterAt(*device, 8)->InvariantValueString(), "748");
    EXPECT_EQ(ParameterAt(*device, 54)->InvariantValueString(), "87");
    // The signal level comes with radio records and pushed documents; over the cable the parameter
    // exists but has no value.
    EXPECT_TRUE(ParameterAt(*device, -1)->Dormant());
  }
}

TEST_F(CableInstrument, DOLM3M4ArchiveBecomesDownloadedRows) {
  auto device = Plug<TDeviceDOLM3M4>("dolm3-m4");
  ASSERT_TRUE(Poll(*device));
  ASSERT_NO_FATAL_FAILURE(Download(*device));
  // The battery record's 87 % goes with every record after it; pressure 0x80 is 700 - 128.
  EXPECT_EQ(RadioRows(*device, {0, 4, 8, 54}),
            (std::vector<std::string>{"21.5|45|748|87", "22.5|44|572|87",
                                      "Сенсор неисправен!|Сенсор неисправен!|Сенсор неисправен!|87"}));
  TSQLiteTable times = device->FDConnection()->Query("SELECT DataDateTime FROM [STATISTIC] ORDER BY DataDateTime");
  ASSERT_EQ(times.Rows.size(), 3u);
  EXPECT_EQ(times.Rows[0][0].AsInt64(), KavexUnixTimeToUnixMs(kFirstRecord));

  // 0x7E is the highest pressure; an archive of battery records alone is no archive.
  const std::vector<uint8_t> high = {0x18, 0xB9, 0x0E, 0x6B, 0xD7, 0x00, 0x2D, 0x7E};
  // Parses one more 8-byte record into the same table, next to the three downloaded rows. Its last
  // byte, 0x7E, is 126, and 700 + 126 gives the 826 expected in the fourth row.
  EXPECT_TRUE(device->ParseStatistic(high, [](int) {}));
  ASSERT_EQ(RadioRows(*device, {8}).size(), 4u);
  EXPECT_EQ(RadioRows(*device, {8})[3], "826");
  // Two 8-byte records with zeros in place of the time, carrying 50 and 60. A battery record only
  // supplies the charge for measurements that follow; with none following there is no row to
  // write, so parsing reports failure.
  const std::vector<uint8_t> batteries = {0, 0, 0, 0, 50, 0, 0, 0, 0, 0, 0, 0, 60, 0, 0, 0};
  EXPECT_FALSE(device->ParseStatistic(batteries, [](int) {}));
}

TEST_F(CableInstrument, DOLM3M4PeriodClockAndClear) {
  // The second status byte is 0x01, so bit 8, the memory overflow, is set before the reset that
  // has to clear it.
  auto device = Plug<TDeviceDOLM3M4>("dolm3-m4", {"R:001C=00010000"});
  ASSERT_TRUE(Poll(*device));
  uint32_t period = 0;
  ASSERT_TRUE(device->ReadStatisticPeriod(period));
  EXPECT_EQ(period, 60000u);
  ASSERT_TRUE(device->WriteStatisticPeriod(120000));
  // The device class works in milliseconds, the instrument in seconds: 120000 ms is stored as 120,
  // low byte first.
  EXPECT_EQ(Memory('I', 0x1802, 2), (std::vector<uint8_t>{120, 0}));
  ASSERT_TRUE(device->SynchronizeDateTime());
  ASSERT_TRUE(device->ResetStatistic());
  EXPECT_EQ(Memory('R', 24, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(Memory('R', 28, 4), (std::vector<uint8_t>{0, 0, 0, 0}));  // the overflow bit cleared
}

// ---------------------------------------------------------------------------------------------
// DOLM-3 M 4-1 over its cable

TEST_F(CableInstrument, DOLM3M41BitsFollowTheFirmwareVersion) {
  // Word is again in memory order: "0D40" is the word 0x400D with bit 14 set, "0D80" is 0x800D
  // with bit 15, and "0D09" is 0x090D with bits 8 and 11. The same word gives different structures
  // under major 2 and major 3, so the identification must be known before the bits are read.
  const struct {
    const char* Identification;
    const char* Word;
    std::vector<int32_t> Addresses;
    bool BatteryRead;
  } cases[] = {
      {"DOLM-3 M 4-1 r2.04 20000041", "0D40", {0, 54, -1}, false},        // major 2: bit 14 = no humidity
      {"DOLM-3 M 4-1 r2.04 20000041", "0D80", {0, 4, 8, 54, -1}, false},  // bit 15 = pressure
      {"DOLM-3 M 4-1 r3.01 20000041", "0D40", {0, 4, 54, -1}, true},      // major 3: bit 14 means nothing
      {"DOLM-3 M 4-1 r3.01 20000041", "0D09", {0, 8, 54, -1}, true},      // bit 8 = no humidity, 11 = pressure
  };
  for (const auto& c : cases) {
    auto device = Plug<TDeviceDOLM3M41>("dolm3-m41", {std::string("I:1800=") + c.Word}, c.Identification);
    ASSERT_TRUE(Poll(*device)) << c.Identification << " " << device->ErrorString();
    EXPECT_EQ(Addresses(*device), c.Addresses) << c.Identification << " " << c.Word;
    // With major 2 the battery parameter is present but stays dormant over the cable; with major 3
    // it's read.
    EXPECT_EQ(ParameterAt(*device, 54)->Dormant(), !c.BatteryRead) << c.Identification;
    if (c.BatteryRead) {
      EXPECT_EQ(ParameterAt(*device, 54)->InvariantValueString(), "64");
    }
    // Swaps the two byte pairs before parsing: "0D40" becomes "400D", which in base 16 is the
    // expected word.
    EXPECT_EQ(device->ConfigWord(), std::stoi(std::string(c.Word + 2) + std::string(c.Word, 2), nullptr, 16));
  }
  // Major 2's memory fault is bit 10; an unknown major is reported.
  auto faulty = Plug<TDeviceDOLM3M41>("dolm3-m41", {"R:001C=00040000"}, "DOLM-3 M 4-1 r2.04 20000041");
  EXPECT_FALSE(Poll(*faulty));
  EXPECT_EQ(faulty->ErrorString(), "Информационная память неисправна!");
  auto unknown = Plug<TDeviceDOLM3M41>("dolm3-m41", {}, "DOLM-3 M 4-1 r5.00 20000041");
  EXPECT_FALSE(Poll(*unknown));
  EXPECT_EQ(unknown->ErrorString(), "Неизвестная версия прошивки!");
}

TEST_F(CableInstrument, DOLM3M41ArchiveAndVersionRegisters) {
  // The bytes 78 00 are 120 seconds, read back below as 120000 ms. The DOLM-3 M 4 keeps its period
  // at I 0x1802 instead.
  auto device = Plug<TDeviceDOLM3M41>("dolm3-m41", {"I:1804=7800"}, "DOLM-3 M 4-1 r2.04 20000041");
  ASSERT_TRUE(Poll(*device));
  ASSERT_NO_FATAL_FAILURE(Download(*device));
  EXPECT_EQ(RadioRows(*device, {0, 4}), (std::vector<std::string>{"19.5|50", "20|51"}));
  uint32_t period = 0;
  ASSERT_TRUE(device->ReadStatisticPeriod(period));
  EXPECT_EQ(period, 120000u);  // major 2 keeps its period at I 0x1804
}

// The operator of the Wi-Fi dialog: the edit given, or Cancel when there is none.
class TWiFiDialogs : public TRecordingDialogs {
 public:
  std::function<bool(TKavexPassiveJSONWiFiConfiguration&)> WiFiForm;
  bool ExecutePassiveJSONWiFiConfigurationForm(TKavexPassiveJSONWiFiConfiguration& aConfiguration) override {
    // The first test also protects the call: invoking an empty std::function would throw.
    return WiFiForm && WiFiForm(aConfiguration);
  }
};

TEST_F(CableInstrument, DOLM3M41WiFiBlockIsEditedInPlace) {
  // Replaces the dialogs for this test, so messages and exceptions are looked up in this object
  // and not through FScope.
  auto dialogs = std::make_shared<TWiFiDialogs>();
  SetUserDialogs(dialogs);
  // AABBCCDD is a marker in a field the edit doesn't touch. Finding it unchanged afterwards shows
  // that the block is read, altered and written back, not filled anew.
  auto device = Plug<TDeviceDOLM3M41>("dolm3-m41", {"I:1818=1E00", "I:1810=AABBCCDD"});
  TPopupMenu& menu = device->DeviceControlPopupMenu();
  const auto& items = menu.Items;
  // Stops one short of the end because the body looks at the item after the match.
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    if (items[i].get() == device->SynchronizeDateTimeMenuItem()) {
      EXPECT_EQ(items[i + 1].get(), device->ConfigureWiFiMenuItem());
    }
  }
  // The popup handler decides visibility and enabling, so it has to run before the flags are
  // checked, as it would when the menu opens.
  device->DeviceControlPopupMenuPopup(menu);
  EXPECT_TRUE(device->ConfigureWiFiMenuItem()->Visible && device->ConfigureWiFiMenuItem()->Enabled);

  dialogs->WiFiForm = [](TKavexPassiveJSONWiFiConfiguration& aConfiguration) {
    SetKavexPassiveJSONWiFiText(aConfiguration.AccessPoint, "Sklad");
    aConfiguration.Active = true;
    return true;
  };
  // No Poll comes first, so the handler has to read the configuration from the instrument itself.
  // Memory is checked right after it returns, without waiting, so the write must be complete by
  // then.
  device->ConfigureWiFiMenuItemOnClick();
  EXPECT_TRUE(dialogs->Exceptions.empty());
  EXPECT_EQ(dialogs->Messages, (std::vector<std::string>{"Конфигурация записана"}));
  // The bytes 0D 02 are the word 0x020D. Setting Active adds 0x0200 and must leave the low byte,
  // which describes the instrument, as it was.
  EXPECT_EQ(Memory('I', 0x1800, 2), (std::vector<uint8_t>{0x0D, 0x02}));  // the transfer flag is bit 9
  // Five letters and the closing zero, which ends the name whatever the field held before.
  EXPECT_EQ(Memory('I', 0x181A, 6), (std::vector<uint8_t>{'S', 'k', 'l', 'a', 'd', 0}));
  EXPECT_EQ(Memory('I', 0x1810, 4), (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD}));  // untouched

  // A LoRa instrument has no Wi-Fi block: refused, and the item is hidden from then on.
  auto lora = Plug<TDeviceDOLM3M41>("dolm3-m41", {"I:1800=0100"});
  lora->ConfigureWiFiMenuItemOnClick();
  ASSERT_FALSE(dialogs->Exceptions.empty());
  EXPECT_EQ(dialogs->Exceptions.back(), "В подключенном приборе нет функции передачи данных по Wi-Fi!");
  lora->DeviceControlPopupMenuPopup(lora->DeviceControlPopupMenu());
  EXPECT_FALSE(lora->ConfigureWiFiMenuItem()->Visible);
}

// ---------------------------------------------------------------------------------------------
// RALK-9 over its cable

TEST_F(CableInstrument, RALK9StructureValuesAndArchive) {
  // Bit 3 of the status is the low charge. It's a warning only, so the poll below still succeeds.
  auto device = Plug<TDeviceRALK9>("ralk9", {"R:001C=08000000"});
  ASSERT_TRUE(Poll(*device)) << device->ErrorString();
  // Configuration word 0x0805: pressure, methane, carbon dioxide after humidity.
  EXPECT_EQ(Addresses(*device), (std::vector<int32_t>{0, 4, 8, 64, 72, 54, -1}));
  EXPECT_EQ(device->WarningString(), "Низкий уровень заряда!");
  EXPECT_EQ(ParameterAt(*device, 64)->InvariantValueString(), "0.25");
  EXPECT_EQ(ParameterAt(*device, 72)->InvariantValueString(), "800");
  ASSERT_NO_FATAL_FAILURE(Download(*device));
  // The empty record is skipped; pressure byte 200 is 900 mm Hg; CH4 in hundredths, CO2 as is.
  EXPECT_EQ(RadioRows(*device, {0, 4, 8, 64, 72, 54}),
            (std::vector<std::string>{"22|40|900|0.25|800|90",
                                      "Сенсор неисправен!|Сенсор неисправен!|Сенсор неисправен!|0.5|850|89"}));
  ASSERT_TRUE(device->ResetStatistic());
  EXPECT_EQ(Memory('R', 24, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(CableInstrument, RALK9ArchiveCarriesTheFirstThreeGases) {
  // Methane, carbon dioxide, carbon monoxide and ammonia: the archive's three values go to the
  // first three; two empty records in a row are skipped.
  auto device = Plug<TDeviceRALK9>("ralk9", {"I:1800=1D00"});
  ASSERT_TRUE(Poll(*device));
  // The word is 0x001D, bits 0, 2, 3 and 4, one for each gas. Bit 11 is clear, so pressure
  // (address 8) is missing.
  EXPECT_EQ(Addresses(*device), (std::vector<int32_t>{0, 4, 64, 72, 76, 80, 54, -1}));
  // Records are 16 bytes long, so 32 zero bytes are two empty ones.
  std::vector<uint8_t> archive(32, 0);
  // The last six bytes are the three gas values, low byte first: 0x0019 is 25 and becomes 0.25,
  // 0x0320 is 800 and stays 800, 0x012C is 300 and becomes 3.
  const std::vector<uint8_t> record = {0xC0, 0xB6, 0x0E, 0x6B, 0xDC, 0x00, 0x28, 0xC8,
                                       0x5A, 0x00, 0x19, 0x00, 0x20, 0x03, 0x2C, 0x01};
  archive.insert(archive.end(), record.begin(), record.end());
  EXPECT_TRUE(device->ParseStatistic(archive, [](int) {}));
  // Ammonia, the fourth gas, has no place in the record, so both its value and its comment stay
  // NULL, shown as "-".
  EXPECT_EQ(RadioRows(*device, {64, 72, 76, 80}), (std::vector<std::string>{"0.25|800|3|-"}));
  EXPECT_FALSE(device->ParseStatistic(std::vector<uint8_t>(32, 0), [](int) {}));
}

// ---------------------------------------------------------------------------------------------
// Radio records and pushed documents

template <class TRecord>
TClientDataRef Record(int aSecond, float aTemperature, float aHumidity, float aPressure, int32_t aBattery = 80) {
  auto record = std::make_shared<TRecord>();
  // aSecond counts from the first archive record. It decides the row order and which record is the
  // newest, so records of one test need different values.
  record->Timestamp = KavexUnixTimeToUnixMs(kFirstRecord + aSecond);
  record->Temperature = aTemperature;
  record->Humidity = aHumidity;
  record->Pressure = aPressure;
  record->Battery = aBattery;
  record->Signal = -70;
  return record;
}

class RadioRecords : public ::testing::Test {
 protected:
  // Gives a device its structure without any instrument or terminal. For the DOLM-3 models this
  // structure includes humidity and pressure, so the tests may ask for addresses 0, 4, 8, 54 and
  // -1.
  template <class TDeviceClass>
  std::unique_ptr<TDeviceClass> Built(bool aWriteStatistic) {
    auto device = std::make_unique<TDeviceClass>();
    device->SetWriteStatistic(aWriteStatistic);
    device->BuildDevice(MakeDeviceFeatures({0}));
    return device;
  }
  TInstrumentScope FScope;
};

TEST_F(RadioRecords, TheNewestIsLiveTheOthersRowsWhenStatisticIsWritten) {
  std::vector<TClientDataRef> records;
  // Record i has temperature 20 + i and battery 90 - i, so each value tells which record it came
  // from. The newest, i = 4, must show 24.0 and 86; record 1 carries the humidity fault.
  for (int i = 0; i < 5; ++i)
    records.push_back(Record<TTOVK3LV3ClientDataDOLM3M4>(60 * i, 20.0f + i, i == 1 ? NaN : 40.0f, Absent, 90 - i));
  for (bool write : {true, false}) {
    auto device = Built<TDeviceDOLM3M4>(write);
    ASSERT_TRUE(ReadRadioRecords(*device, records, TDeviceDOLM3M4::RadioFormat()));
    EXPECT_EQ(ParameterAt(*device, 0)->InvariantValueString(), "24.0");
    EXPECT_EQ(ParameterAt(*device, 8)->ErrorString(), "Данные отсутствуют!");
    EXPECT_EQ(ParameterAt(*device, 54)->InvariantValueString(), "86");
    EXPECT_EQ(ParameterAt(*device, -1)->InvariantValueString(), "-70");
    if (!write) {
      EXPECT_TRUE(RadioRows(*device, {0}).empty());
      continue;
    }
    // Four rows from five records: the newest is left as the live reading and isn't written here.
    // The live value is formatted ("24.0"), the stored one is a plain number ("20").
    EXPECT_EQ(RadioRows(*device, {0, 4, 8, 54, -1}),
              (std::vector<std::string>{"20|40|Данные отсутствуют!|90|-70",
                                        "21|Сенсор неисправен!|Данные отсутствуют!|89|-70",
                                        "22|40|Данные отсутствуют!|88|-70", "23|40|Данные отсутствуют!|87|-70"}));
  }
  // A NaN in the newest record marks the parameter.
  auto device = Built<TDeviceDOLM3M4>(false);
  ASSERT_TRUE(ReadRadioRecords(*device, {records[1]}, TDeviceDOLM3M4::RadioFormat()));
  EXPECT_EQ(ParameterAt(*device, 4)->ErrorString(), "Сенсор неисправен!");
}

TEST_F(RadioRecords, AnotherModelsRecordsAreRefusedOrSkipped) {
  auto device = Built<TDeviceDOLM3M41>(true);
  // Foreign records stand on both sides of the device's own. The newest is foreign, so the reading
  // as a whole is refused, yet the own record in the middle still becomes a row.
  const std::vector<TClientDataRef> records = {Record<TTOVK3LV3ClientDataDOLM3M4>(0, 1, 2, 3),
                                               Record<TTOVK3LV1V2ClientDataDOLM3M41>(60, 21, 41, 741),
                                               Record<TTOVK3LV3ClientDataDOLM3M4>(120, 1, 2, 3)};
  EXPECT_FALSE(ReadRadioRecords(*device, records, TDeviceDOLM3M41::RadioFormat()));
  EXPECT_EQ(device->ErrorString(), "Данные принадлежат прибору другого типа!");
  EXPECT_EQ(RadioRows(*device, {0, 4, 8}), (std::vector<std::string>{"21|41|741"}));
  EXPECT_FALSE(ReadRadioRecords(*device, {}, TDeviceDOLM3M41::RadioFormat()));
  // The exact text shows that the error of the previous call has been dropped and not added to.
  EXPECT_EQ(device->ErrorString(), "Данные не были получены!");
}

TEST_F(RadioRecords, RALK9LowBatteryWarnsAndCommentsTheRow) {
  TDeviceRALK9 device;
  device.SetWriteStatistic(true);
  // With no cable to supply the configuration word, it's given by hand: 0x0801 is bit 11 for
  // pressure and bit 0 for methane.
  device.BuildChannel(0x0801);
  // The qualified name calls the base class version directly, passing by any override in the
  // derived class.
  device.TKavexDevice::InitializeDevice();
  auto record = [](int aSecond, uint16_t aErrors) {
    auto r = std::make_shared<TTOVK3LV3ClientDataRALK9>();
    r->Timestamp = KavexUnixTimeToUnixMs(kFirstRecord + aSecond);
    r->Temperature = 22;
    r->Humidity = 40;
    r->Pressure = 745;
    r->CH4 = 0.5f;
    r->Errors = aErrors;
    r->Battery = 10;
    return r;
  };
  // Errors = 8 is bit 3, the low charge. The record at 60 s becomes the live reading and raises
  // the device warning; the one at 0 s becomes the row, with the same text as its device comment.
  ASSERT_TRUE(ReadRadioRecords(device, {record(0, 8), record(60, 8)}, TDeviceRALK9::RadioFormat()));
  EXPECT_EQ(device.WarningString(), "Низкий уровень заряда!");
  EXPECT_EQ(ParameterAt(device, 64)->InvariantValueString(), "0.50");
  EXPECT_EQ(RadioRows(device, {0, 64, 54}, 1, true), (std::vector<std::string>{"Низкий уровень заряда!|22|0.5|10"}));
}

TEST_F(RadioRecords, PushedDocumentsAsLiveValuesAndRows) {
  auto device = Built<TDeviceDOLM3M41>(true);
  // Receive times are in seconds, while the device timestamp and the table use milliseconds, hence
  // the factor 1000 in the checks below.
  const int64_t received = 1796100000;
  auto data = [&](const std::string& aJSON, int aSecond) {
    TKavexPassiveJSONDeviceData d;
    d.Timestamp = received + aSecond;
    d.JSON = aJSON;
    return d;
  };
  // Errors 512 is bit 9, a pressure sensor fault, which outweighs the pressure value sent along
  // with it. Errors 4 is bit 2, the same for humidity. The second document has no pressure and no
  // signal, which must read as missing data and not as a fault.
  const std::vector<TKavexPassiveJSONDeviceData> documents = {
      data(R"({"temperature":20.5,"humidity":40,"pressure":741,"errors":512,"battery":70,"signal":-80})", 0),
      data(R"({"temperature":21.5,"humidity":41,"errors":4,"timestamp":0,"battery":71})", 60),
      data(R"({"temperature":22.5,"humidity":42,"pressure":742,"errors":512,"battery":72,"signal":-82})", 120)};
  ASSERT_TRUE(device->ReadPassiveJSONData(documents));
  EXPECT_EQ(device->CurrentDataTimestamp(), (received + 120) * 1000);
  EXPECT_EQ(ParameterAt(*device, 0)->InvariantValueString(), "22.5");
  EXPECT_EQ(ParameterAt(*device, 8)->ErrorString(), "Сенсор неисправен!");
  // A fault bit marks its own parameter only: humidity stays valid beside the failed pressure.
  EXPECT_FALSE(ParameterAt(*device, 4)->IsError());
  EXPECT_EQ(ParameterAt(*device, -1)->InvariantValueString(), "-82");
  // The third document is the live reading, so only the first two become rows.
  EXPECT_EQ(RadioRows(*device, {0, 4, 8, 54, -1}),
            (std::vector<std::string>{"20.5|40|Сенсор неисправен!|70|-80",
                                      "21.5|Сенсор неисправен!|Данные отсутствуют!|71|Данные отсутствуют!"}));
  TSQLiteTable times = device->FDConnection()->Query("SELECT DataDateTime FROM [STATISTIC] ORDER BY DataDateTime");
  ASSERT_EQ(times.Rows.size(), 2u);
  EXPECT_EQ(times.Rows[1][0].AsInt64(), (received + 60) * 1000);  // "timestamp" 0: the receive time
  EXPECT_FALSE(device->ReadPassiveJSONData({}));
  EXPECT_EQ(device->ErrorString(), "Данные не были получены!");
}

TEST_F(RadioRecords, StatisticItemsWorkOnlyOverTheCable) {
  for (bool cable : {true, false}) {
    auto device = Built<TDeviceDOLM3M4>(false);
    if (cable)
      device->SetCommunicationTerminal(std::make_shared<TCommunicationTerminalKavexUSB>());
    else
      device->SetCommunicationTerminal(std::make_shared<TCommunicationTerminalXMVInternal>());
    TPopupMenu& menu = device->DeviceControlPopupMenu();
    // Enabling follows the terminal in use, so the handler runs after the terminal has been set.
    device->DeviceControlPopupMenuPopup(menu);
    for (TMenuItem* item : {device->DownloadStatisticMenuItem(), device->SetWritePeriodMenuItem(),
                            device->SynchronizeDateTimeMenuItem(), device->ResetStatisticMenuItem()}) {
      // Over radio the items stay visible but disabled, since these operations need direct access
      // to the instrument's memory.
      EXPECT_EQ(item->Enabled, cable) << item->Text;
      EXPECT_TRUE(item->Visible) << item->Text;
    }
    EXPECT_FALSE(device->RestoreStatisticMenuItem()->Visible);
    EXPECT_FALSE(device->DownloadManualStatisticMenuItem()->Visible);
    EXPECT_EQ(device->SetWritePeriodMenuItem()->Text,
              "Установить период записи во внутреннюю память прибора (период передачи данных по радио)");
  }
}

}  // namespace
}  // namespace km::test
