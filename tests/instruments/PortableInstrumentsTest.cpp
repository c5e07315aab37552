// The portable DOLM-3 and KOLT-2 instruments against their kavex-emu profiles, over the links
// their device types give them: the USB and Bluetooth LE classes through the in-process fake
// backends answering from the profile's memory model, the DOLM-3 M-S over a serial pty. Each is
// polled (channel, values, status texts) and downloads and parses its statistic memory.
#include "InstrumentTestValues.h"
#include "TestInstrument.h"

#include "instruments/DeviceDOLM3K1Unit.h"
#include "instruments/DeviceDOLM3KUnit.h"
#include "instruments/DeviceDOLM3M7Unit.h"
#include "instruments/DeviceKOLT2KPUnit.h"
#include "instruments/DeviceDOLM3M61Unit.h"
#include "instruments/DeviceDOLM3M6Unit.h"
#include "instruments/DeviceDOLM3M71Unit.h"
#include "instruments/DeviceDOLM3MSUnit.h"
#include "instruments/DeviceKOLT2KP1Unit.h"
#include "base/LanguageManagerUnit.h"
#include "instruments/KavexStatisticFormatsUnit.h"
#include "model/CalculatedDoubleParameterUnit.h"
#include "model/DevicePollUnit.h"
#include "model/DevicesUnit.h"
#include "base/StringUtils.h"
#include "comm/KavexUSBFramingUnit.h"
#include "tests/comm/FakeBLEBackend.h"
#include "tests/comm/FakeHIDBackend.h"
#include "tests/support/TempFolder.h"
#include "tools/emulator/EmulatorProfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <fstream>

namespace km::test {
namespace {

using TBytes = TKavexDevice::TBytes;

// 2024-05-01 12:00:00 of the local wall clock: the profiles' first record.
std::string ProfileTimeAt(int aMinutes) { return std::to_string(ProfileTime() + aMinutes * 60000); }

// "symbol description|address" of each parameter (the formula for a calculated one).
std::vector<std::string> ParameterSources(const TDevice& aDevice) {
  // A parameter that is neither a register one nor a calculated one leaves nothing after the bar.
  // The lines keep the order of Parameters(), so comparing two lists also checks the order of the
  // channel.
  std::vector<std::string> lines;
  for (TParameter* parameter : aDevice.Parameters()) {
    std::string line = parameter->Symbol() + " " + parameter->Description() + "|";
    if (auto* kavex = dynamic_cast<TKavexParameter*>(parameter))
      line += std::to_string(kavex->Address());
    else if (auto* calculated = dynamic_cast<TCalculatedDoubleParameter*>(parameter))
      line += calculated->Formula();
    lines.push_back(line);
  }
  return lines;
}

// Each parameter's value, or its error text.
std::vector<std::string> ValueTexts(const TDevice& aDevice) {
  // A parameter that matches none of the branches adds no entry, and those after it move up by
  // one. Tests that pick values by position therefore rely on the size or on the whole list being
  // checked.
  std::vector<std::string> values;
  for (TParameter* parameter : aDevice.Parameters()) {
    // The error is looked at first, so a faulty parameter gives its text and its number is not
    // read. "%g" drops trailing zeros: 30.0 becomes "30" and 45.25 stays as it is.
    if (parameter->Error())
      values.push_back(parameter->ErrorString());
    else if (auto* integer = dynamic_cast<TKavexIntegerParameter*>(parameter))
      values.push_back(std::to_string(integer->GetValue()));
    else if (auto* value = dynamic_cast<IDoubleParameter*>(parameter))
      values.push_back(Format("%g", value->GetValue()));
  }
  return values;
}

// What a poll clears before it reads.
void ClearTexts(TDevice& aDevice) {
  // Device and parameters share the TStatusTexts base, so one lambda serves both. Tests that poll
  // the same device under several status words call this between polls; otherwise the texts of the
  // last case could still stand when the next is compared.
  auto clear = [](TStatusTexts& aTexts) {
    aTexts.SetErrorFlag(false);
    aTexts.SetErrorString("");
    aTexts.SetWarningString("");
  };
  clear(aDevice);
  for (TParameter* parameter : aDevice.Parameters()) clear(*parameter);
}

bool DownloadAndParse(TKavexDevice& aDevice, TBytes& aData) {
  // The && keeps the parser from running on a failed download. The raw bytes stay in aData, so a
  // caller can check their count as well as the stored rows.
  return aDevice.DownloadStatistic(aData, false, kNoProgress) && aDevice.ParseStatistic(aData, kNoProgress);
}

// The instrument of a profile, as the fake backends hold it.
template <class TInstrument>
std::shared_ptr<TInstrument> Profiled(const char* aProfile) {
  // The memory is filled before the instrument reaches a backend. The caller shares ownership, so
  // a test can still change registers or read them back while the device is talking to it.
  auto instrument = std::make_shared<TInstrument>();
  emulator::ApplyProfile(instrument->Memory, emulator::ReadProfile(aProfile, KM_EMULATOR_PATH));
  return instrument;
}

// Puts the value together from the lowest byte up: bytes 00 00 03 00 give 0x00030000. aSize may be
// 4 at most, as a larger one would shift a 32-bit value by 32 or more.
uint32_t Register(const emulator::TEmulatedInstrument& aMemory, char aArea, uint32_t aAddress, uint32_t aSize = 4) {
  const auto bytes = aMemory.Read(aArea, aAddress, aSize).value();
  uint32_t value = 0;
  for (uint32_t i = 0; i < aSize; ++i) value |= uint32_t{bytes[i]} << (8 * i);
  return value;
}
void SetRegister(emulator::TEmulatedInstrument& aMemory, char aArea, uint32_t aAddress, uint32_t aValue,
                 uint32_t aSize = 4) {
  // Stores the low aSize bytes, lowest first, the reverse of Register: 0x0800 in two bytes is 00
  // 08. Bytes past aSize are left as they were, which matters for 16-bit registers with
  // neighbours.
  TBytes bytes;
  for (uint32_t i = 0; i < aSize; ++i) bytes.push_back(static_cast<uint8_t>(aValue >> (8 * i)));
  aMemory.Set(aArea, aAddress, bytes);
}

// The device of class T named "Стенд", tech number 10000000, on aTerminal; built from its alias
// aAlias when the class builds itself when added.
template <class T>
std::unique_ptr<T> MakePortableDevice(ICommunicationTerminalRef aTerminal, int aAlias = -1) {
  // With the default alias of -1 BuildDevice is not called, as needed for a class that finds its
  // channel at the first poll. Otherwise aAlias is an index into DeviceAliases(), and at() throws
  // if it is out of range.
  auto device = std::make_unique<T>();
  device->SetName("Стенд");
  device->SetTechNumber("10000000");
  device->SetCommunicationTerminal(std::move(aTerminal));
  if (aAlias >= 0) device->BuildDevice(device->DeviceAliases().at(static_cast<size_t>(aAlias)).Features);
  return device;
}

// The USB instruments: the fake HID backend holds the profile's instrument under its product id.
class PortableUSB : public ::testing::Test {
 protected:
  // The path is the same at each call, so a test that plugs in a loop expects the newest
  // instrument to answer. The product id is set before plugging, and the returned pointer lets the
  // test change the memory afterwards.
  std::shared_ptr<TFakeHIDInstrument> Plug(const char* aProfile, uint16_t aPID) {
    auto instrument = Profiled<TFakeHIDInstrument>(aProfile);
    instrument->PID = aPID;
    FHID.Backend->Plug("/dev/hidraw3", instrument);
    return instrument;
  }
  static std::shared_ptr<TCommunicationTerminalKavexUSB> Terminal() {
    auto terminal = std::make_shared<TCommunicationTerminalKavexUSB>();
    // The same number as MakePortableDevice gives the device and as the profiles and card files of
    // these tests carry.
    terminal->SetTechNumber("10000000");
    return terminal;
  }
  // Members are destroyed in reverse order, the backend before the scope. A device made inside a
  // test body is a local and goes before both of them.
  TInstrumentScope FScope;
  TFakeHIDScope FHID;
};

// ---------------------------------------------------------------------------------------------
// DOLM-3 K-1

TEST_F(PortableUSB, DOLM3K1BuildsItsChannelFromTheInstrumentsSensorsAtTheFirstPoll) {
  // Bit 17 of the status word brings the sphere and the two indexes: 0x00010000 has it clear,
  // 0x00030000 has it set. Bit 11 of the configuration word, 0x0800, brings P when the sphere is
  // there; the indexes then take X3*1.3332, for example 745 * 1.3332 = 993.2 hPa, and without P
  // they take the constant 1013.25.
  const struct {
    uint32_t Configuration, Status;
    int Alias;
    std::vector<std::string> Parameters;
  } cases[] = {
      {0x0000, 0x00010000, 0, {"T |0", "H |4", "B |54"}},
      // Added as the pressure variant, but the instrument has no pressure sensor.
      {0x0000, 0x00010000, 1, {"T |0", "H |4", "B |54"}},
      {0x0800,
       0x00030000,
       0,
       {"T воздух|0", "T чёрная сфера|12", "H |4", "P |8", "T ТНС1|TL1(X0, X1, X2, X3*1.3332)",
        "T ТНС2|TL2(X0, X1, X2, X3*1.3332)", "B |54"}},
      {0x0000,
       0x00030000,
       1,
       {"T воздух|0", "T чёрная сфера|12", "H |4", "T ТНС1|TL1(X0, X1, X2, 1013.25)", "T ТНС2|TL2(X0, X1, X2, 1013.25)",
        "B |54"}},
  };
  for (const auto& c : cases) {
    auto instrument = Plug("dolm3-k1", 4359);
    // Both words must be in memory before ReadDevice, since the channel is built from them during
    // that first poll. The configuration word is two bytes in area I, the status word four bytes
    // at R 28.
    SetRegister(instrument->Memory, 'I', 0x1800, c.Configuration, 2);
    SetRegister(instrument->Memory, 'R', 28, c.Status);
    auto device = MakePortableDevice<TDeviceDOLM3K1>(Terminal());
    // No alias was given, so nothing is built yet. This shows that the parameters compared below
    // come from the poll.
    EXPECT_TRUE(device->Parameters().empty());
    ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
    EXPECT_TRUE(device->Initialized());
    // The message prints the words in decimal: a status of 0x00030000 shows as 196608.
    EXPECT_EQ(ParameterSources(*device), c.Parameters) << c.Configuration << " " << c.Status;
    EXPECT_EQ(device->Channels()[0]->Name(), "Канал 1");
  }
}

TEST_F(PortableUSB, DOLM3K1PollsItsValuesAndHeatLoadIndexes) {
  Plug("dolm3-k1", 4359);
  auto device = MakePortableDevice<TDeviceDOLM3K1>(Terminal());
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  // The formulas read their variables only from a device that a polling thread holds.
  static char thread;
  // The address of a char stands in for a thread, because the formulas need a holder that is not
  // null. It is taken back right after the calculation, so the device does not keep a pointer to
  // something that is no thread.
  device->SetDeviceCommunicationThread(reinterpret_cast<TDeviceCommunicationThread*>(&thread));
  ProceedCalculatedVariables(*device);
  device->SetDeviceCommunicationThread(nullptr);
  const std::vector<std::string> values = ValueTexts(*device);
  // An ASSERT, because the lines below go to begin() + 4 and to index 6. The order is air, sphere,
  // humidity, pressure, the two indexes, battery.
  ASSERT_EQ(values.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(values.begin(), values.begin() + 4),
            (std::vector<std::string>{"21.5", "30", "45.25", "745"}));
  EXPECT_EQ(values[6], "87");
  // The indexes: on the instrument's pressure in hectopascals, between the air and the sphere.
  for (int i : {4, 5}) {
    // The cast to a reference throws if the parameter is of another type, so a changed order fails
    // here and is not read through a null pointer.
    auto& index = dynamic_cast<TCalculatedDoubleParameter&>(*device->Parameters()[static_cast<size_t>(i)]);
    EXPECT_FALSE(index.Error()) << index.ErrorString();
    // A range and not an exact figure: 15 lies below the air's 21.5, and 30 is the sphere's own
    // reading. It catches a formula fed with wrong variables or units without tying the test to
    // rounding.
    EXPECT_GT(index.Value(), 15.0);
    EXPECT_LT(index.Value(), 30.0);
  }
}

TEST_F(PortableUSB, PortablePlatformStatusWordGivesItsTextsInOrder) {
  // Warnings and sensor faults let the poll succeed, while bit 3 makes it fail. The texts are
  // joined with " + " in an order of their own, not by bit number: for 0x00038008 the text of bit
  // 15 comes before that of bit 3. The third word adds up to 0x00033101. In the last two cases
  // bits 1 and 19 mark air and sphere, bits 2 and 9 humidity and pressure.
  const struct {
    uint32_t Status;
    int16_t Battery;
    bool Result;
    const char* Errors;
    const char* Warnings;
    std::vector<std::string> Values;
  } cases[] = {
      {0x00030000, 87, true, "", "", {"21.5", "30", "45.25", "745"}},
      // Card missing: a warning, the poll goes on.
      {0x00020000, 87, true, "", "Отсутствует SD-карта!", {"21.5", "30", "45.25", "745"}},
      {0x00031000 | (1u << 13) | (1u << 8) | 1u,
       -1,
       true,
       "",
       "Низкий уровень заряда! + Внутренние часы не синхронизированы! + Внутренняя память переполнена! + SD-карта "
       "неисправна!",
       {"21.5", "30", "45.25", "745"}},
      {0x00030008, 87, false, "Критический уровень заряда!", "", {}},
      {0x00038008, 87, false, "Информационная память неисправна! + Критический уровень заряда!", "", {}},
      // Sensor faults: temperature, black sphere, humidity, pressure.
      {0x000B0000 | 2u, 87, true, "", "", {"Сенсор неисправен!", "Сенсор неисправен!", "45.25", "745"}},
      {0x00030204 | 0u, 87, true, "", "", {"21.5", "30", "Сенсор неисправен!", "Сенсор неисправен!"}},
  };
  auto instrument = Plug("dolm3-k1", 4359);
  auto device = MakePortableDevice<TDeviceDOLM3K1>(Terminal());
  // One device serves all cases, so its layout is settled here by the profile's own words. The
  // cases all keep bit 17, the sphere's, set, which matches the seven parameters built now.
  ASSERT_TRUE(device->ReadDevice());  // built with the sphere and pressure
  for (const auto& c : cases) {
    SetRegister(instrument->Memory, 'R', 28, c.Status);
    // The battery is a signed 16-bit register: -1 is written as FF FF and has to come back as "-1"
    // in the comparison at the end of the loop.
    SetRegister(instrument->Memory, 'R', 54, static_cast<uint16_t>(c.Battery), 2);
    ClearTexts(*device);
    EXPECT_EQ(device->ReadDevice(), c.Result) << c.Status;
    EXPECT_EQ(device->ErrorString(), c.Errors) << c.Status;
    EXPECT_EQ(device->WarningString(), c.Warnings) << c.Status;
    // A failed poll stops before the values, so there is nothing new to compare; those cases carry
    // an empty list.
    if (!c.Result) continue;
    const std::vector<std::string> values = ValueTexts(*device);
    // The two calculated indexes between pressure and battery are passed over, as no polling
    // thread holds the device here. The battery is taken from the end instead.
    EXPECT_EQ(std::vector<std::string>(values.begin(), values.begin() + 4), c.Values) << c.Status;
    EXPECT_EQ(values.back(), std::to_string(c.Battery));
  }
}

// The two records take 2 * 16 = 32 of the 40 bytes downloaded. The battery column is filled from
// the record as well, unlike in the card file's rows.
TEST_F(PortableUSB, DOLM3K1DownloadsSixteenByteRecordsInByteModeAndClears) {
  auto instrument = Plug("dolm3-k1", 4359);
  auto device = MakePortableDevice<TDeviceDOLM3K1>(Terminal());
  ASSERT_TRUE(device->ReadDevice());
  TBytes data;
  ASSERT_TRUE(DownloadAndParse(*device, data));
  EXPECT_EQ(data.size(), 40u);
  // Temperature, black sphere, humidity, pressure, battery.
  EXPECT_EQ(StoredRows(*device, true), (std::vector<std::string>{ProfileTimeAt(0) + "|20.5|25|40|745|87",
                                                                 ProfileTimeAt(1) + "|21.5|26|41|746|87"}));
  // The indexes are calculated for the downloaded rows too.
  auto* index = device->Parameters()[4];
  // Counts the rows in which the first index has a value. Both rows must have one, although the
  // instrument does not store the index and the parser has to work it out.
  EXPECT_EQ(device->FDConnection()
                ->Query("SELECT count(*) FROM [STATISTIC] WHERE [" + index->MeasureFieldName() + "] IS NOT NULL")
                .Rows[0][0]
                .AsString(),
            "2");

  uint32_t period = 0;
  ASSERT_TRUE(device->ReadStatisticPeriod(period));
  // The period is in milliseconds: 60000 is the one minute between the two rows above.
  EXPECT_EQ(period, 60000u);
  // Sets bit 8, the overflow flag, beside bits 16 and 17. The clear must take away bit 8 and leave
  // the other two, so 0x00030100 becomes 0x00030000, and the length at R 24 becomes 0.
  SetRegister(instrument->Memory, 'R', 28, 0x00030100);
  ASSERT_TRUE(device->ResetStatistic());
  EXPECT_EQ(Register(instrument->Memory, 'R', 24), 0u);
  EXPECT_EQ(Register(instrument->Memory, 'R', 28), 0x00030000u);
}

TEST_F(PortableUSB, DOLM3K1CardFileFillsTheSphereOnlyFromLinesOfFourFields) {
  Plug("dolm3-k1", 4359);
  auto device = MakePortableDevice<TDeviceDOLM3K1>(Terminal());
  ASSERT_TRUE(device->ReadDevice());
  TTempFolder folder;
  const std::string file = folder.File("10000000.xls");
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // it is read. The lines carry three, four and five fields after the time, with decimal commas.
  // The sphere is the last field in the file but the second column in the rows; with three or five
  // fields it stays empty.
  std::ofstream(file, std::ios::binary) << "10000000\tДОЛМ-3 К-1\r\nДата\tT\tH\tP\tTbb\r\n"
                                        << "01.05.2024 12:02:00\t23,5\t45\t760\r\n"
                                        << "01.05.2024 12:03:00\t23,6\t46\t761\t31,5\r\n"
                                        << "01.05.2024 12:04:00\t23,7\t47\t762\t31,6\t1\r\n";
  TBytes data;
  // Reading and parsing are separate steps, as with a download: the first fills data, the second
  // stores the rows from it. Both are given the file's name.
  ASSERT_TRUE(device->ReadSDCardStatistic(file, data, kNoProgress));
  ASSERT_TRUE(device->ParseSDCardStatistic(file, data, kNoProgress));
  // Temperature, black sphere, humidity, pressure, battery.
  EXPECT_EQ(StoredRows(*device, true),
            (std::vector<std::string>{ProfileTimeAt(2) + "|23.5|-|45|760|-", ProfileTimeAt(3) + "|23.6|31.5|46|761|-",
                                      ProfileTimeAt(4) + "|23.7|-|47|762|-"}));
}

// ---------------------------------------------------------------------------------------------
// DOLM-3 K, on the DOLM-3 M base

TEST_F(PortableUSB, DOLM3KBuildsTheSphereChannelWithoutPressureAndDownloadsItsRecords) {
  auto instrument = Plug("dolm3-k", 4391);
  auto device = MakePortableDevice<TDeviceDOLM3K>(Terminal());
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  static char thread;
  // As in the K-1 poll test, the formulas need a holder while they are calculated. Here their
  // fourth argument is a constant, so X0 to X2 are the variables they take.
  device->SetDeviceCommunicationThread(reinterpret_cast<TDeviceCommunicationThread*>(&thread));
  ProceedCalculatedVariables(*device);
  device->SetDeviceCommunicationThread(nullptr);
  // The configuration word names a pressure sensor; this model has none.
  EXPECT_EQ(ParameterSources(*device),
            (std::vector<std::string>{"T воздух|0", "T чёрная сфера|12", "H |4", "T ТНС1|TL1(X0, X1, X2, 1013.25)",
                                      "T ТНС2|TL2(X0, X1, X2, 1013.25)", "B |54"}));
  const std::vector<std::string> values = ValueTexts(*device);
  ASSERT_EQ(values.size(), 6u);
  // Indexes 3 and 4 are the calculated parameters and are left out of the exact comparison; for
  // the first of them the next line checks that it raised no error.
  EXPECT_EQ(values[0] + " " + values[1] + " " + values[2] + " " + values[5], "21.5 30 45.25 87");
  EXPECT_FALSE(device->Parameters()[3]->Error()) << device->Parameters()[3]->ErrorString();

  // A 16-byte record puts the sphere into its own column, the air into the temperature's.
  TBytes data;
  ASSERT_TRUE(DownloadAndParse(*device, data));
  EXPECT_EQ(StoredRows(*device, true),
            (std::vector<std::string>{ProfileTimeAt(0) + "|20.5|25|40|87", ProfileTimeAt(1) + "|21.5|26|41|87"}));

  // The base's status word: a critical battery stops the poll before the values.
  SetRegister(instrument->Memory, 'R', 28, 0x00020008);
  ClearTexts(*device);
  EXPECT_FALSE(device->ReadDevice());
  EXPECT_EQ(device->ErrorString(), "Критический уровень заряда!");
}

// ---------------------------------------------------------------------------------------------
// KOLT-2 K-P, on the DOLM-3 M base

TEST_F(PortableUSB, KOLT2KPPollsItsDewPointAndStopsOnAWrongTransducer) {
  auto instrument = Plug("kolt2-kp", 4391);
  // Alias 0 builds the channel at once, so the sources can be compared before any poll.
  auto device = MakePortableDevice<TDeviceKOLT2KP>(Terminal(), 0);
  EXPECT_EQ(ParameterSources(*device), (std::vector<std::string>{"T воздух|0", "T точка росы|4", "B |54"}));
  // Bit 2 marks the dew point sensor as faulty and leaves the air temperature readable. Bit 18 is
  // an error of the whole device: the poll returns false and no values are compared.
  const struct {
    uint32_t Status;
    bool Result;
    const char* Errors;
    std::vector<std::string> Values;
  } cases[] = {
      {0, true, "", {"21.5", "-3.25", "87"}},
      {1u << 2, true, "", {"21.5", "Сенсор неисправен!", "87"}},
      {1u << 18, false, "Неверный тип преобразователя!", {}},
  };
  for (const auto& c : cases) {
    SetRegister(instrument->Memory, 'R', 28, c.Status);
    ClearTexts(*device);
    EXPECT_EQ(device->ReadDevice(), c.Result) << c.Status;
    EXPECT_EQ(device->ErrorString(), c.Errors) << c.Status;
    if (c.Result) {
      EXPECT_EQ(ValueTexts(*device), c.Values) << c.Status;
    }
  }
  // The last case left bit 18 in the register. It is taken out so that the download starts from a
  // status without errors.
  SetRegister(instrument->Memory, 'R', 28, 0);
  TBytes data;
  ASSERT_TRUE(DownloadAndParse(*device, data));
  // A dew point of FFFF is the sensor's fault, the temperature beside it stays.
  EXPECT_EQ(StoredRows(*device, true), (std::vector<std::string>{ProfileTimeAt(0) + "|-5.5|-12.3|87",
                                                                 ProfileTimeAt(1) + "|-5.4|Сенсор неисправен!|87"}));
}

// ---------------------------------------------------------------------------------------------
// KOLT-2 K-P-1

TEST_F(PortableUSB, KOLT2KP1ReadsItsTextImageInPagesAndParsesItAsText) {
  // A page is read in one transfer: its reports carry more than 128 bytes.
  Plug("kolt2-kp1", 4359)->ReportLength = 128 + KavexUSBReportOverhead;
  auto device = MakePortableDevice<TDeviceKOLT2KP1>(Terminal(), 0);
  EXPECT_TRUE(device->Initialized());
  EXPECT_EQ(ParameterSources(*device), (std::vector<std::string>{"T |0", "T точка росы|4", "B |54"}));
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  EXPECT_EQ(ValueTexts(*device), (std::vector<std::string>{"21.5", "-3.25", "87"}));

  TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, kNoProgress));
  // An ASSERT, since the next line reads the first eight bytes. Those are the tech number as
  // characters, which shows that the image is text and starts at its beginning.
  ASSERT_EQ(data.size(), 4u * 128);  // four pages of 128 bytes
  EXPECT_EQ(std::string(data.begin(), data.begin() + 8), "10000000");
  ASSERT_TRUE(device->ParseStatistic(data, kNoProgress));
  // The row of three fields is not the hygrometer's.
  EXPECT_EQ(StoredRows(*device, true), std::vector<std::string>{ProfileTimeAt(0) + "|-5.5|-12.3|80"});
}

// ---------------------------------------------------------------------------------------------
// DOLM-3 M 6

TEST_F(PortableUSB, DOLM3M6PollsDownloadsAndImportsItsCardFile) {
  Plug("dolm3-m6", 4134);
  // Alias 1 is the variant with pressure, hence the P parameter at register 8 between humidity and
  // battery.
  auto device = MakePortableDevice<TDeviceDOLM3M6>(Terminal(), 1);
  EXPECT_EQ(ParameterSources(*device), (std::vector<std::string>{"T |0", "H |4", "P |8", "B |54"}));
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  EXPECT_EQ(ValueTexts(*device), (std::vector<std::string>{"21.5", "45.25", "745", "87"}));
  EXPECT_EQ(device->WarningString(), "");
  device->DeviceAdditionalPopupMenu();  // made on first use
  ASSERT_NE(device->ReadStatisticFromSDCardMenuItem(), nullptr);
  EXPECT_TRUE(device->HasSDCard());

  TBytes data;
  ASSERT_TRUE(DownloadAndParse(*device, data));
  EXPECT_EQ(StoredRows(*device, true),
            (std::vector<std::string>{ProfileTimeAt(0) + "|20.5|40|745|87", ProfileTimeAt(1) + "|21.5|41|746|87"}));

  // The card's file: a fourth field is ignored, a bare field is a sensor fault.
  TTempFolder folder;
  // The rows of the card file are expected after the two downloaded ones, four in all. Their
  // times, minutes 2 and 3, do not meet the downloaded minutes 0 and 1.
  const std::string file = folder.File("10000000.xls");
  // The fourth field after the time is dropped here, while the K-1 takes it as the sphere. In the
  // second line two tabs in a row make an empty temperature, stored as a sensor fault and not as
  // the "-" of a missing value.
  std::ofstream(file, std::ios::binary) << "10000000\tДОЛМ-3 М 6\r\nДата\tT\tH\tP\r\n"
                                        << "01.05.2024 12:02:00\t23,5\t45\t760\t1\r\n"
                                        << "01.05.2024 12:03:00\t\t46\t761\r\n";
  ASSERT_TRUE(device->ReadSDCardStatistic(file, data, kNoProgress));
  ASSERT_TRUE(device->ParseSDCardStatistic(file, data, kNoProgress));
  const std::vector<std::string> rows = StoredRows(*device, true);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2], ProfileTimeAt(2) + "|23.5|45|760|-");
  EXPECT_EQ(rows[3], ProfileTimeAt(3) + "|Сенсор неисправен!|46|761|-");
}

TEST_F(PortableUSB, DOLM3M6ClearWritesTheCommandAfterTheOverflowFlag) {
  auto instrument = Plug("dolm3-m6", 4134);
  auto device = MakePortableDevice<TDeviceDOLM3M6>(Terminal(), 0);
  // Bit 8 is the overflow flag and bit 16 must survive the clear: 0x00010100 becomes 0x00010000.
  // The command itself is the value 5 at R 56.
  SetRegister(instrument->Memory, 'R', 28, 0x00010100);
  ASSERT_TRUE(device->ResetStatistic());
  EXPECT_EQ(Register(instrument->Memory, 'R', 24), 0u);
  EXPECT_EQ(Register(instrument->Memory, 'R', 28), 0x00010000u);
  EXPECT_EQ(Register(instrument->Memory, 'R', 56), 5u);
  ASSERT_TRUE(device->SynchronizeDateTime());
  // The clock is a 32-bit count of seconds at R 32. The instrument's clock runs on between the
  // write and this comparison, so two seconds of difference are allowed.
  EXPECT_NEAR(static_cast<double>(Register(instrument->Memory, 'R', 32)),
              static_cast<double>(instrument->Memory.ClockSeconds()), 2.0);
}

// ---------------------------------------------------------------------------------------------
// DOLM-3 M 6-1

TEST_F(PortableUSB, DOLM3M61ChoosesItsMapByFirmware) {
  // The firmware is taken from the " rX.YY" part of the identification. A major version of 4 and a
  // missing version give two different errors, and both stop the poll. Firmware 2 ignores bit 12
  // and the clear bit 16, while firmware 3 warns about both. The battery becomes dormant, with the
  // value 0, after a successful poll on firmware 2; a poll stopped by an error leaves it as it was
  // built.
  const struct {
    const char* Identification;
    uint32_t Status;
    bool Result;
    const char* Errors;
    const char* Warnings;
    std::vector<std::string> Values;
    bool BatteryDormant;
  } cases[] = {
      // Firmware 2: no battery reading, no clock or card-missing warnings, the card's fault a warning.
      {"DOLM-3 M 6-1 r2.01 10000000",
       (1u << 12) | 1u,
       true,
       "",
       "SD-карта неисправна!",
       {"21.5", "45.25", "745", "0"},
       true},
      // Its warnings stand beside an error.
      {"DOLM-3 M 6-1 r2.01 10000000",
       (1u << 3) | (1u << 8),
       false,
       "Критический уровень заряда!",
       "Внутренняя память переполнена!",
       {},
       false},
      {"DOLM-3 M 6-1 r3.00 10000000", 0x00010000, true, "", "", {"21.5", "45.25", "745", "87"}, false},
      {"DOLM-3 M 6-1 r3.00 10000000",
       1u << 12,
       true,
       "",
       "Внутренние часы не синхронизированы! + Отсутствует SD-карта!",
       {"21.5", "45.25", "745", "87"},
       false},
      {"DOLM-3 M 6-1 r4.00 10000000", 0, false, "Неизвестная версия прошивки!", "", {}, false},
      {"DOLM-3 M 6-1 10000000", 0, false, "Не удалось определить версию прошивки!", "", {}, false},
  };
  for (const auto& c : cases) {
    // Instrument and device are both made anew in each pass, so neither texts nor a map chosen by
    // an earlier firmware carry over, and ClearTexts is not needed.
    auto instrument = Plug("dolm3-m61", 4379);
    instrument->Memory.SetIdentification(c.Identification);
    // The later firmware keeps its clock at R 32, clear of the status word.
    if (std::string(c.Identification).find(" r3.") != std::string::npos)
      instrument->Memory.SetClock('R', 32, emulator::TEmulatedInstrument::TClockForm::Unix, 0);
    SetRegister(instrument->Memory, 'R', 28, c.Status);
    auto device = MakePortableDevice<TDeviceDOLM3M61>(Terminal(), 1);
    EXPECT_EQ(device->ReadDevice(), c.Result) << c.Identification;
    EXPECT_EQ(device->ErrorString(), c.Errors) << c.Identification;
    EXPECT_EQ(device->WarningString(), c.Warnings) << c.Identification;
    if (c.Result) {
      EXPECT_EQ(ValueTexts(*device), c.Values) << c.Identification;
    }
    // The battery is the last parameter. It is checked after failed polls too, where it must not
    // have become dormant.
    EXPECT_EQ(device->Parameters().back()->Dormant(), c.BatteryDormant) << c.Identification;
  }
}

TEST_F(PortableUSB, DOLM3M61Firmware1DownloadsRecordsByIndex) {
  auto instrument = Plug("dolm3-m61", 4379);
  auto device = MakePortableDevice<TDeviceDOLM3M61>(Terminal(), 1);
  TBytes data;
  ASSERT_TRUE(DownloadAndParse(*device, data));
  // The length register holds the index of the last record, so the count is one more: 3 records of
  // 36 bytes, 108 in all. Two of them become rows, and their battery column stays empty.
  EXPECT_EQ(data.size(), 3u * 36);  // R 24 = 2: records 0 to 2
  // Record 0 is the header; record 2 reports its humidity sensor faulty.
  EXPECT_EQ(StoredRows(*device, true), (std::vector<std::string>{ProfileTimeAt(0) + "|20.5|40|745|-",
                                                                 ProfileTimeAt(1) + "|21.5|Сенсор неисправен!|746|-"}));
  // The clear: length, overflow flag in 2 bytes, then 1 in the 16-bit command register R 50.
  SetRegister(instrument->Memory, 'R', 28, 0x0100, 2);
  ASSERT_TRUE(device->ResetStatistic());
  EXPECT_EQ(Register(instrument->Memory, 'R', 28, 2), 0u);
  EXPECT_EQ(Register(instrument->Memory, 'R', 50, 2), 1u);
  EXPECT_EQ(Register(instrument->Memory, 'R', 56, 2), 0u);
}

// ---------------------------------------------------------------------------------------------
// DOLM-3 M 7-1 over USB and Bluetooth LE

class DOLM3M71 : public ::testing::TestWithParam<bool> {
 protected:
  // The profile's instrument on the link of the test; its memory model.
  emulator::TEmulatedInstrument& Connect() {
    // The parameter is true for Bluetooth LE and false for USB. In both branches the memory is the
    // only thing a test needs to know of the link, so the test body stays the same.
    if (GetParam()) {
      FBLEInstrument = Profiled<TFakeBLEInstrument>("dolm3-m71");
      // The paired name ends in the tech number that the terminal is given below.
      FBLE.Backend->Pair("KAVEX-007-10000000", "01:02:03:04:05:06", FBLEInstrument);
      auto terminal = std::make_shared<TCommunicationTerminalKavexBLE>();
      terminal->SetTechNumber("10000000");
      FDevice = MakePortableDevice<TDeviceDOLM3M71>(terminal, 1);
      // The reference stays valid because the fixture keeps the instrument alive until the test
      // ends.
      return FBLEInstrument->Memory;
    }
    FHIDInstrument = Profiled<TFakeHIDInstrument>("dolm3-m71");
    FHIDInstrument->PID = 4379;
    FHID.Backend->Plug("/dev/hidraw5", FHIDInstrument);
    auto terminal = std::make_shared<TCommunicationTerminalKavexUSB>();
    terminal->SetTechNumber("10000000");
    FDevice = MakePortableDevice<TDeviceDOLM3M71>(terminal, 1);
    return FHIDInstrument->Memory;
  }
  TInstrumentScope FScope;
  TFakeHIDScope FHID;
  TFakeBLEScope FBLE;
  std::shared_ptr<TFakeHIDInstrument> FHIDInstrument;
  std::shared_ptr<TFakeBLEInstrument> FBLEInstrument;
  // Declared last and so destroyed first, while the fake backends and the instruments it talks to
  // still exist.
  std::unique_ptr<TDeviceDOLM3M71> FDevice;
};

TEST_P(DOLM3M71, PollsAndDownloadsItsRecords) {
  auto& memory = Connect();
  ASSERT_TRUE(FDevice->ReadDevice()) << FDevice->ErrorString();
  EXPECT_EQ(ValueTexts(*FDevice), (std::vector<std::string>{"21.5", "45.25", "745", "87"}));
  // No SD card on this model: bit 16 clear says nothing.
  EXPECT_EQ(FDevice->WarningString(), "");
  TBytes data;
  ASSERT_TRUE(DownloadAndParse(*FDevice, data));
  EXPECT_EQ(StoredRows(*FDevice, true),
            (std::vector<std::string>{ProfileTimeAt(0) + "|20.5|40|745|87", ProfileTimeAt(1) + "|21.5|41|746|87"}));

  // Bit 3 stops the poll on this model too. The device is the one that has just polled and
  // downloaded without error, so its texts are cleared before the new poll.
  SetRegister(memory, 'R', 28, 1u << 3);
  ClearTexts(*FDevice);
  EXPECT_FALSE(FDevice->ReadDevice());
  EXPECT_EQ(FDevice->ErrorString(), "Критический уровень заряда!");
}

// The lambda names the two runs USB and BLE in place of 0 and 1. Such names must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Links, DOLM3M71, ::testing::Values(false, true),
                         [](const auto& aInfo) { return aInfo.param ? std::string("BLE") : std::string("USB"); });

// DOLM-3 M 7 on the fixed DOLM-3 M map, over the same two links.
class DOLM3M7 : public DOLM3M71 {};

TEST_P(DOLM3M7, PollsAndDownloadsOnTheFixedMap) {
  // A local device, as FDevice has the type of the M 7-1 and stays null here. The fakes and the
  // instrument pointers of the base fixture are used directly, without Connect().
  std::unique_ptr<TDeviceDOLM3M7> device;
  if (GetParam()) {
    FBLEInstrument = Profiled<TFakeBLEInstrument>("dolm3-m7");
    FBLE.Backend->Pair("KAVEX-007-10000000", "01:02:03:04:05:06", FBLEInstrument);
    auto terminal = std::make_shared<TCommunicationTerminalKavexBLE>();
    terminal->SetTechNumber("10000000");
    device = MakePortableDevice<TDeviceDOLM3M7>(terminal, 1);
  } else {
    FHIDInstrument = Profiled<TFakeHIDInstrument>("dolm3-m7");
    FHIDInstrument->PID = 4390;
    FHID.Backend->Plug("/dev/hidraw6", FHIDInstrument);
    auto terminal = std::make_shared<TCommunicationTerminalKavexUSB>();
    terminal->SetTechNumber("10000000");
    device = MakePortableDevice<TDeviceDOLM3M7>(terminal, 1);
  }
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  EXPECT_EQ(ValueTexts(*device), (std::vector<std::string>{"21.5", "45.25", "745", "87"}));
  TBytes data;
  ASSERT_TRUE(DownloadAndParse(*device, data));
  EXPECT_EQ(StoredRows(*device, true),
            (std::vector<std::string>{ProfileTimeAt(0) + "|20.5|40|745|87", ProfileTimeAt(1) + "|21.5|41|746|87"}));
}

// The inherited fixture does not bring its parameters along: the framework wants an instantiation
// for each suite name, and without this one the M 7 test would not run on either link.
INSTANTIATE_TEST_SUITE_P(Links, DOLM3M7, ::testing::Values(false, true),
                         [](const auto& aInfo) { return aInfo.param ? std::string("BLE") : std::string("USB"); });

TEST_F(PortableUSB, DOLM3M71ClearWritesItsCommandEvenWhenTheOverflowFlagWasRefused) {
  auto instrument = Plug("dolm3-m71", 4379);
  auto device = MakePortableDevice<TDeviceDOLM3M71>(Terminal(), 0);
  SetRegister(instrument->Memory, 'R', 28, 0x0100);
  // The instrument refuses the write of R 28.
  instrument->OnRequest = [raw = instrument.get()](const std::vector<uint8_t>& aReport) {
    if (aReport[5] == 0 && aReport[1] == 28) raw->Refusals = 1;
  };
  TPauseRecorder pauses;  // the link's retries of the refused write take no real time
  // The writes of R memory in order, a retried one once.
  auto writes = [&] {
    std::vector<std::string> result;
    for (const auto& report : instrument->Requests) {
      if (report[5] != 0) continue;
      const std::string write = std::to_string(report[1]) + ":" + std::to_string(report[7]);
      if (result.empty() || result.back() != write) result.push_back(write);
    }
    return result;
  };
  // The refused overflow flag does not fail the clear: the command 5 still follows at R 56 and
  // decides the result.
  ASSERT_TRUE(device->ResetStatistic());
  EXPECT_EQ(writes(), (std::vector<std::string>{"24:0", "28:0", "56:5"}));
  EXPECT_EQ(Register(instrument->Memory, 'R', 56), 5u);

  // A refused command is the clear's result.
  instrument->OnRequest = [raw = instrument.get()](const std::vector<uint8_t>& aReport) {
    if (aReport[5] == 0 && aReport[1] == 56) raw->Refusals = 1;
  };
  // The new handler replaces the first, so R 28 is accepted now and the refusal at R 56 alone
  // makes the clear return false.
  EXPECT_FALSE(device->ResetStatistic());
}

// ---------------------------------------------------------------------------------------------
// DOLM-3 M-S over a serial pty

class DOLM3MS : public ::testing::Test {
 protected:
  // The process is kept in the fixture, since the device's terminal is connected to it. A second
  // call replaces the process, so the earlier device should be gone by then, as it is in the loop
  // below. Extra options go after the profile's.
  std::unique_ptr<TDeviceDOLM3MS> Start(std::vector<std::string> aOptions = {}) {
    std::vector<std::string> options = {"--profile", "dolm3-ms"};
    options.insert(options.end(), aOptions.begin(), aOptions.end());
    FEmulator = StartEmulator(KavexLinks()[0], options);
    return MakePortableDevice<TDeviceDOLM3MS>(TerminalFor(KavexLinks()[0], *FEmulator), 0);
  }
  // aBefore is a line count taken earlier from the same emulator, so it must not be greater than
  // the present one.
  std::vector<std::string> LinesSince(size_t aBefore) const {
    const auto lines = FEmulator->LogLines();
    return {lines.begin() + static_cast<ptrdiff_t>(aBefore), lines.end()};
  }
  TInstrumentScope FScope;
  std::unique_ptr<TEmulatorProcess> FEmulator;
};

TEST_F(DOLM3MS, PollsItsShortBlockAndDownloadsTheMarkedStream) {
  auto device = Start();
  EXPECT_EQ(ParameterSources(*device), (std::vector<std::string>{"T |0", "H |4"}));
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  EXPECT_EQ(ValueTexts(*device), (std::vector<std::string>{"21.5", "45.25"}));
  TBytes data;
  ASSERT_TRUE(DownloadAndParse(*device, data));
  // Twenty-four bytes for two rows of temperature and humidity. The humidity is stored as the
  // whole number 45, while the poll gives 45.25.
  EXPECT_EQ(data.size(), 24u);
  EXPECT_EQ(StoredRows(*device, true),
            (std::vector<std::string>{ProfileTimeAt(0) + "|21.5|45", ProfileTimeAt(1) + "|22.1|45"}));
}

TEST_F(DOLM3MS, BatteryBitThreeWarnsAndBitFourStopsThePoll) {
  // The option gives the hexadecimal offset E and the bytes in memory order, lowest first. "0801"
  // is 0x0108, bits 3 and 8; "1000" is 0x0010, bit 4; "1104" is 0x0411, bits 0, 4 and 10. On this
  // model bit 3 is only a warning, while the USB models above stop at it.
  const struct {
    const char* Status;
    bool Result;
    const char* Errors;
    const char* Warnings;
  } cases[] = {
      {"R:E=0801", true, "", "Низкий уровень заряда! + Внутренняя память переполнена!"},
      {"R:E=1000", false, "Критический уровень заряда!", ""},
      {"R:E=1104", false, "ПЗУ неисправно! + Критический уровень заряда! + Информационная память неисправна!", ""},
  };
  for (const auto& c : cases) {
    auto device = Start({"--set", c.Status});
    EXPECT_EQ(device->ReadDevice(), c.Result) << c.Status;
    EXPECT_EQ(device->ErrorString(), c.Errors) << c.Status;
    EXPECT_EQ(device->WarningString(), c.Warnings) << c.Status;
  }
}

TEST_F(DOLM3MS, ClearGoesThroughLengthMarkControlWordAndStatus) {
  // The bytes are again lowest first: 0001 is 0x0100, the overflow bit, and 3412 is 0x1234. The
  // control word starts with bits already set, so that losing them in the clear would show.
  auto device = Start({"--set", "R:E=0001", "--set", "I:0=3412"});
  // Taken after the start, so lines the emulator logged before the clear are not compared.
  const size_t before = FEmulator->LogLines().size();
  ASSERT_TRUE(device->ResetStatistic());
  // The control word and the status are read before they are written, and the other bits are kept:
  // 0x1234 with bit 15 added is 0x9234, logged as 3492. The status 0x0100 loses bit 8 and becomes
  // 0. The length and the mark, 0x000A, are written without a read.
  EXPECT_EQ(LinesSince(before),
            (std::vector<std::string>{"write R 0x0010 2 0000", "write R 0x0012 2 0A00", "read I 0x0000 2",
                                      "write I 0x0000 2 3492", "read R 0x000E 2", "write R 0x000E 2 0000"}));
}

// ---------------------------------------------------------------------------------------------
// Registration

TEST(PortableInstrumentTypes, EveryClassIsRegisteredWithItsAliases) {
  const struct {
    const char* Identifier;
    std::vector<std::string> Aliases;
    int Category;
  } cases[] = {
      {"{D5D62382-3D68-44CE-B9E6-B5DDBF21A032}", {"ДОЛМ-3 К-1", "ДОЛМ-3 К-Д-1"}, 2},
      {"{C8520037-FF37-4437-8BC2-F3D85261A95D}", {"КОЛТ-2 К-П-1"}, 1},
      {"{DC0C5423-1F45-4F49-BEC3-722227D49273}", {"ДОЛМ-3 М 6", "ДОЛМ-3 М 6-Д"}, 2},
      {"{427152C3-73B3-4563-9E63-FD0FB265C759}", {"ДОЛМ-3 М 6-1", "ДОЛМ-3 М 6-Д-1"}, 2},
      {"{F3098AE1-AB08-476C-B077-64D5847DA851}", {"ДОЛМ-3 М 7-1", "ДОЛМ-3 М 7-Д-1"}, 2},
      {"{61B64CEC-1F76-41A8-9726-EEE0255F81F2}", {"ДОЛМ-3 М-С"}, 2},
      {"{E893B568-1C61-4BC1-AD30-EE1BCDAE1ED7}", {"ДОЛМ-3 К"}, 2},
      {"{34EA3F1D-4814-476B-8875-1979416310C2}", {"КОЛТ-2 К-П"}, 1},
      {"{F1C08728-B28F-4BB9-AB4B-5A9C7992EF0C}", {"ДОЛМ-3 М 7", "ДОЛМ-3 М 7-Д"}, 2},
  };
  for (const auto& c : cases) {
    const TDeviceClass* deviceClass = FindDeviceClass(StringToGUID(c.Identifier));
    // An identifier without a class gives null, and the ASSERT ends the test before Create() is
    // called on it.
    ASSERT_NE(deviceClass, nullptr) << c.Identifier;
    std::unique_ptr<TDevice> device = deviceClass->Create();
    std::vector<std::string> names;
    for (const TDeviceAlias& alias : device->DeviceAliases()) {
      names.push_back(alias.Name);
      EXPECT_EQ(alias.Category, c.Category);
    }
    // The order counts as well as the names, because the tests above choose a variant by its index
    // in this list.
    EXPECT_EQ(names, c.Aliases);
  }
  const auto aliases = TDeviceDOLM3K1().DeviceAliases();
  EXPECT_EQ(aliases[0].Description,
            "Термогигрометр ДОЛМ-3, представляющий собой портативный прибор в чёрном пластиковом корпусе с "
            "двухстрочным жидкокристаллическим сегментным индикатором.");
  // The second variant's text is the first one's with a sentence added on a new line, so a change
  // to the shared part has to reach both.
  EXPECT_EQ(aliases[1].Description, aliases[0].Description + "\r\nС возможностью измерения атмосферного давления.");
  // USB and Bluetooth LE, the two links the M 7-1 tests run over.
  EXPECT_EQ(TDeviceDOLM3M71().DeviceType().CommunicationTerminals.size(), 2u);
  // This description ends in a line break with nothing after it, unlike that of the K-1, which
  // ends at the full stop.
  EXPECT_TRUE(TDeviceDOLM3K().DeviceAliases()[0].Description.ends_with("индикатором.\r\n"));

  // In English the M 7-1 is offered under the M 7's names.
  TLanguageManager::GetInstance().SetLanguage(TLanguageManager::TLanguage::English);
  std::vector<std::string> m7, m71;
  for (const TDeviceAlias& alias : TDeviceDOLM3M7().DeviceAliases()) m7.push_back(alias.Name);
  for (const TDeviceAlias& alias : TDeviceDOLM3M71().DeviceAliases()) m71.push_back(alias.Name);
  const std::string kolt = TDeviceKOLT2KP1().DeviceAliases()[0].Description;
  TLanguageManager::GetInstance().SetLanguage(TLanguageManager::TLanguage::Russian);
  EXPECT_EQ(m7, (std::vector<std::string>{"DOLM-3 M 7", "DOLM-3 M 7-D"}));
  // In Russian the two models have names of their own, as the table above shows; in English their
  // lists are equal, in the same order.
  EXPECT_EQ(m71, m7);
  EXPECT_EQ(kolt,
            "Hygrometer KOLT-2, which is a portable device in a black plastic case with a two-line liquid crystal "
            "display.");
}

}  // namespace
}  // namespace km::test
