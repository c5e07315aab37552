// The OSTAK DIN-rail meters, the MARN-4 gas analysers, the portable LED gas analysers and the
// thermohygrometers N and NI against their kavex-emu profiles: what each model builds, the
// status and value-state tables in both languages, the archives with their time headers and
// erased records, and the clear sequences.
#include "TestInstrument.h"

#include "base/LanguageManagerUnit.h"
#include "instruments/DeviceMARN4Unit.h"
#include "instruments/DeviceOstakBlockDIN18Unit.h"
#include "instruments/DevicePortableGasanalyzerLEDUnit.h"
#include "instruments/DeviceThermohygrometerNUnit.h"
#include "instruments/KavexTimeUnit.h"
#include "model/CalculatedDoubleParameterUnit.h"
#include "model/DeviceConfigFileUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ctime>
#include <chrono>
#include <stdexcept>

namespace km::test {
namespace {

// Local wall-clock time as a row's time.
int64_t LocalTime(int aYear, int aMonth, int aDay, int aHour, int aMinute) {
  // timegm reads the fields as if they were UTC, so no time zone or daylight shift gets in here;
  // the step from wall clock to Unix milliseconds is left to WallClockSecondsToUnixMs alone. For 1
  // May 2024 12:00 the fields are tm_year 124 and tm_mon 4, and timegm gives 1714564800, which is
  // also the time C02E3266 (low byte first) used in the LED archive test.
  std::tm tm{};
  tm.tm_year = aYear - 1900;
  tm.tm_mon = aMonth - 1;
  tm.tm_mday = aDay;
  tm.tm_hour = aHour;
  tm.tm_min = aMinute;
  return WallClockSecondsToUnixMs(static_cast<int64_t>(timegm(&tm)));
}

// Turns a hex dump into bytes in the order written, so multi-byte numbers in these tests appear
// low byte first: "A206" is the word 0x06A2. The loop needs two digits for each step, so an empty
// string gives no bytes and a single digit left at the end is dropped. std::stoi throws if a pair
// does not start with a hex digit.
std::vector<uint8_t> Bytes(const std::string& aHex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < aHex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(aHex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Makes an unbuilt device with a fixed name and number. With an emulator it also gets a terminal
// and can be polled; with nullptr it has none set here, which is enough for tests that only build
// parameters or parse bytes. The caller still has to call BuildDevice, or ReadDevice for the
// models that build themselves from their configuration.
template <class TDeviceClass>
std::unique_ptr<TDeviceClass> MakeFixedMapDevice(const TEmulatorProcess* aEmulator) {
  auto device = std::make_unique<TDeviceClass>();
  device->SetName("Стенд");
  device->SetTechNumber("10000000");
  if (aEmulator != nullptr) device->SetCommunicationTerminal(TerminalFor(KavexUDPLink(), *aEmulator));
  return device;
}

// "name@address" of each parameter (calculated ones without an address).
std::vector<std::string> ParameterNames(const TDevice& aDevice) {
  std::vector<std::string> lines;
  for (TParameter* parameter : aDevice.Parameters()) {
    // The cast tells measured parameters from calculated ones: it gives null for a calculated one,
    // which then gets no "@address". The MARN-4 P-U nitrogen share therefore appears as plain
    // "Азот" after entries such as "Кислород@32".
    auto* kavex = dynamic_cast<TKavexDoubleParameter*>(parameter);
    const std::string description = parameter->Description();
    lines.push_back(parameter->Name() + (description.empty() ? "" : " (" + description + ")") +
                    (kavex ? "@" + std::to_string(kavex->Address()) : ""));
  }
  return lines;
}

// Each measured parameter's error text, or its value.
std::vector<std::string> Outcome(const TDevice& aDevice) {
  std::vector<std::string> lines;
  for (TParameter* parameter : aDevice.Parameters()) {
    auto* kavex = dynamic_cast<TKavexDoubleParameter*>(parameter);
    // Calculated parameters are left out, so a MARN-4 P-U with oxygen, carbon dioxide and nitrogen
    // yields two entries, not three.
    if (kavex == nullptr) continue;
    char value[32];
    // %g keeps up to six significant digits and drops trailing zeros, so 24.0 is compared as "24"
    // and 745.5 as "745.5".
    std::snprintf(value, sizeof value, "%g", kavex->GetValue());
    lines.push_back(kavex->Error() ? kavex->ErrorString() : value);
  }
  return lines;
}

// One poll after the writes, in Russian and in English: its result, the device's texts and each
// parameter's text or value (values left from before stay -1).
struct TPollCase {
  // The letter before the colon is the memory area and the rest is a hex address. Nothing restores
  // the emulator between cases, so a written value stays in force for the later cases of the same
  // table; a case that needs a state cleared must write it itself.
  std::vector<std::pair<std::string, std::string>> Writes;  // "R:004E" -> hex bytes
  bool Result;
  // In the three arrays index 0 is the Russian expectation and index 1 the English one, matching
  // the language loop of RunPollCases.
  std::string Errors[2];
  std::string Warnings[2];
  std::vector<std::string> Parameters[2];
};

// Applies the writes of a case once and then polls twice, once in each language, comparing result,
// error text, warning text and parameter outcomes. The device must already be built and have a
// terminal. Cases run in order on the same device and emulator, so their order is part of the
// test.
void RunPollCases(TKavexDevice& aDevice, const std::vector<TPollCase>& aCases) {
  TLanguageManager& languages = TLanguageManager::GetInstance();
  for (size_t c = 0; c < aCases.size(); ++c) {
    const TPollCase& poll = aCases[c];
    for (const auto& [place, hex] : poll.Writes) {
      const std::vector<uint8_t> bytes = Bytes(hex);
      // The place string is cut by position: character 0 is the area, and the digits from
      // character 2 on are read as hex. "R:004E" becomes area 'R', address 78. A refused write is
      // a fatal failure that leaves this helper, since polling without it would judge the wrong
      // state.
      ASSERT_TRUE(aDevice.CommunicationTerminalKavex()->Write(
          place[0], static_cast<uint32_t>(std::stoul(place.substr(2), nullptr, 16)),
          static_cast<uint16_t>(bytes.size()), bytes.data()));
    }
    for (int language = 0; language < 2; ++language) {
      SCOPED_TRACE("case " + std::to_string(c) + (language == 0 ? " in Russian" : " in English"));
      if (language == 0)
        languages.SetRussianLanguage();
      else
        languages.SetEnglishLanguage();
      // The state of the previous poll is cleared first. Without it, a poll stopped by a status
      // error right after a sensor fault could still show the old sensor text or value where the
      // table expects "-1".
      aDevice.DropErrors();
      aDevice.DropWarnings();
      // -1 marks a value that the poll did not touch. It differs from the readings the tables
      // expect, so a "-1" in a table says that the poll ended before storing that parameter.
      for (TParameter* parameter : aDevice.Parameters())
        if (auto* kavex = dynamic_cast<TKavexDoubleParameter*>(parameter)) kavex->SetValue(-1);
      EXPECT_EQ(aDevice.ReadDevice(), poll.Result);
      EXPECT_EQ(aDevice.ErrorString(), poll.Errors[language]);
      EXPECT_EQ(aDevice.WarningString(), poll.Warnings[language]);
      EXPECT_EQ(Outcome(aDevice), poll.Parameters[language]);
    }
  }
  // The language manager is a single shared object. Later checks compare Russian names such as
  // "Метан@0", so the language must not be left at English.
  languages.SetRussianLanguage();
}

// The requests of the emulator's log after aBefore lines.
std::vector<std::string> RequestsSince(const TEmulatorProcess& aEmulator, size_t aBefore) {
  const auto lines = aEmulator.LogLines();
  // The start is capped at the log's length, because an iterator past the end would be undefined
  // behaviour if the log held fewer lines than aBefore. In that case the result is empty.
  return {lines.begin() + static_cast<ptrdiff_t>(std::min(aBefore, lines.size())), lines.end()};
}

// ---------------------------------------------------------------------------------------------
// What the add-device wizard offers

TEST(FixedMapModels, AliasesAndTypesInBothLanguages) {
  // Count is the number of aliases the class must offer in total, while Index picks the single
  // alias whose category, features and texts are compared. Features lists bit numbers, not a mask:
  // {0, 1, 3} stands for a set with bits 0, 1 and 3.
  struct TAliasCase {
    std::unique_ptr<TDevice> Device;
    size_t Count;
    size_t Index;
    int32_t Category;
    std::vector<uint8_t> Features;
    const char* Russian[2];  // name, description
    const char* English[2];
  };
  TAliasCase cases[] = {
      {std::make_unique<TDeviceOstakBlockDIN18>(),
       10,
       0,
       14,
       {0},
       {"ОСТАК-П-Г (CH₄)",
        "Измеритель концентрации газов ОСТАК, представляющий собой прибор в светлом металлическом корпусе без "
        "индикатора."},
       {"OSTAK-P-G (CH₄)",
        "Gas concentration meter OSTAK, which is a device in a light metal case without an indicator."}},
      {std::make_unique<TDeviceOstakBlockDIN18>(),
       10,
       8,
       14,
       {8},
       {"ОСТАК-П-ДП",
        "Измеритель концентрации пыли ОСТАК, представляющий собой прибор в светлом металлическом корпусе без "
        "индикатора."},
       {"OSTAK-P-DP", "Dust concentration meter OSTAK, which is a device in a light metal case without an indicator."}},
      {std::make_unique<TDeviceMARN4SP>(),
       1,
       0,
       8,
       {},
       {"МАРН-4 С-П",
        "Газоанализатор МАРН-4, представляющий собой стационарный прибор в сером пластиковом корпусе с однострочным "
        "сегментным светодиодным индикатором.\r\nПрибор имеет 2 реле."},
       {"MARN-4 S-P",
        "Gas analyzer MARN-4, which is a stationary device in a gray plastic case with a one-line segment LED "
        "indicator.\r\nThe device has 2 relays."}},
      {std::make_unique<TDeviceMARN4PU>(),
       1,
       0,
       8,
       {},
       {"МАРН-4 П-У",
        "Газоанализатор МАРН-4, представляющий собой стационарный прибор, выполненный в светлом пластиковом корпусе с "
        "TFT-индикатором."},
       {"MARN-4 P-U", "Gas analyzer MARN-4, stationary device in a light plastic case with a TFT indicator."}},
      {std::make_unique<TDevicePortableGasanalyzerLED>(),
       9,
       3,
       10,
       {2},
       {"ЗОРК-5 Н-СО-П",
        "Газоанализатор ЗОРК-5, представляющий собой портативный прибор, выполненный в чёрном пластиковом корпусе с "
        "однострочным жидкокристаллическим индикатором."},
       {"ZORK-5 N-CO-P",
        "Gas analyzer ZORK-5, which is a portable device in a black plastic case with a one-line liquid crystal "
        "display."}},
      {std::make_unique<TDevicePortableGasanalyzerLED>(),
       9,
       8,
       11,
       {1},
       {"ТУЛМ-6 В-П-Д",
        "Газоанализатор ТУЛМ-6, представляющий собой портативный прибор, выполненный в чёрном пластиковом корпусе с "
        "однострочным жидкокристаллическим индикатором."},
       {"TULM-6 V-P-D",
        "Gas analyzer TULM-6, which is a portable device in a black plastic case with a one-line liquid crystal "
        "display."}},
      {std::make_unique<TDeviceThermohygrometerN>(),
       13,
       6,
       2,
       {0, 1},
       {"ДОЛМ-3 Н-14",
        "Термогигрометр ДОЛМ-3, представляющий собой портативный прибор без индикатора.\r\nПрибор выполнен в светлом "
        "металлическом корпусе или в чёрном пластиковом корпусе.\r\nКорпус прибора имеет пылевлагозащиту (IP54)"},
       {"DOLM-3 N-14",
        "Thermohygrometer DOLM-3, which is a portable device without an indicator.\r\nThe device is made in a light "
        "metal case or in a black plastic case.\r\nWith dust and splash protection (IP54)."}},
      {std::make_unique<TDeviceThermohygrometerN>(),
       13,
       11,
       14,
       {0, 1, 3},
       {"ОСТАК-П-Т-В-Д",
        "Измеритель температуры, влажности и давления ОСТАК, представляющий собой портативный прибор без "
        "индикатора.\r\nПрибор выполнен в светлом металлическом корпусе."},
       {"OSTAK-P-T-V-D",
        "Temperature, humidity and pressure meter OSTAK, which is a portable device without an indicator.\r\nThe "
        "device is made in a light metal case."}},
      {std::make_unique<TDeviceThermohygrometerNI>(),
       3,
       2,
       1,
       {1},
       {"КОЛТ-2 Н-В-И",
        "Гигрометр КОЛТ-2, представляющий собой портативный прибор в металлическом корпусе с двухстрочным "
        "жидкокристаллическим индикатором.\r\nВзрывозащищённое исполнение."},
       {"KOLT-2 N-V-I",
        "Hygrometer KOLT-2, which is a portable device in a metal case with a two-line liquid crystal "
        "indicator.\r\nWith explosion protection."}},
  };
  TLanguageManager& languages = TLanguageManager::GetInstance();
  for (const TAliasCase& c : cases) {
    SCOPED_TRACE(c.Russian[0]);
    TDeviceFeatures features;
    for (uint8_t feature : c.Features) features.set(feature);
    for (int language = 0; language < 2; ++language) {
      if (language == 0)
        languages.SetRussianLanguage();
      else
        languages.SetEnglishLanguage();
      // The aliases are fetched again after each language switch, so their texts are the ones made
      // under that language. A list kept from the Russian pass could not be compared with the
      // English texts.
      const std::vector<TDeviceAlias> aliases = c.Device->DeviceAliases();
      // The count is asserted before indexing, since a shorter list would make aliases[c.Index]
      // read past its end.
      ASSERT_EQ(aliases.size(), c.Count);
      const TDeviceAlias& alias = aliases[c.Index];
      EXPECT_EQ(alias.Category, c.Category);
      EXPECT_EQ(alias.Features, features);
      EXPECT_EQ(alias.Name, (language == 0 ? c.Russian : c.English)[0]);
      EXPECT_EQ(alias.Description, (language == 0 ? c.Russian : c.English)[1]);
    }
  }
  languages.SetRussianLanguage();

  // Terminals, PIDs and Majors are compared as whole vectors, so the order counts as well as the
  // contents. The DIN-rail meter offers both COM and USB terminals but expects an empty PIDs list,
  // so an empty list does not mean that a class has no USB terminal.
  struct TTypeCase {
    std::unique_ptr<TDevice> Device;
    const char* Identifier;
    std::vector<std::string> Terminals;
    std::vector<int32_t> PIDs, Majors;
  } types[] = {
      {std::make_unique<TDeviceOstakBlockDIN18>(),
       "{9A8F4D34-E5BA-49D2-9DFC-29D91235679F}",
       {"TCommunicationTerminalKavexCOM", "TCommunicationTerminalKavexUSB"},
       {},
       {1}},
      {std::make_unique<TDeviceMARN4SP>(),
       "{9E08CC4B-34FD-42C0-9F70-2D592EDF6BC0}",
       {"TCommunicationTerminalKavexUSB"},
       {4104},
       {1}},
      {std::make_unique<TDeviceMARN4PKV>(),
       "{D7A9415F-A0B2-4768-9B95-4A4C6597ED99}",
       {"TCommunicationTerminalKavexUSB"},
       {4107},
       {2, 3, 4, 5}},
      {std::make_unique<TDeviceMARN4PDV>(),
       "{67FEA118-8DB7-46AB-8BD4-6FCB9620415E}",
       {"TCommunicationTerminalKavexUSB"},
       {4106},
       {1}},
      {std::make_unique<TDeviceMARN4PU>(),
       "{B641E5D1-8794-4274-B98A-91C519311F6F}",
       {"TCommunicationTerminalKavexUSB"},
       {4114},
       {1}},
      {std::make_unique<TDevicePortableGasanalyzerLED>(),
       "{DCEAFB98-1B05-414D-A1A1-6761FFF24894}",
       {"TCommunicationTerminalKavexUSB"},
       {4381},
       {2}},
      {std::make_unique<TDeviceThermohygrometerN>(),
       "{7BCB0AD5-28E0-4D51-9BBE-139A04549EDB}",
       {"TCommunicationTerminalKavexCOM"},
       {},
       {2}},
      {std::make_unique<TDeviceThermohygrometerNI>(),
       "{C056C4EB-12D6-4232-BBB3-BFA875DF0DA0}",
       {"TCommunicationTerminalKavexCOM"},
       {},
       {1}},
  };
  for (const TTypeCase& c : types) {
    SCOPED_TRACE(c.Identifier);
    const TDeviceType type = c.Device->DeviceType();
    EXPECT_EQ(type.Identifier.ToString(), c.Identifier);
    std::vector<std::string> terminals;
    for (const TCommunicationTerminalClass* terminal : type.CommunicationTerminals)
      terminals.push_back(terminal->ClassName());
    EXPECT_EQ(terminals, c.Terminals);
    EXPECT_EQ(type.PIDs, c.PIDs);
    EXPECT_EQ(type.MajorVersions, c.Majors);
    // The registry finds the class by its identifier.
    EXPECT_NE(FindDeviceClass(type.Identifier), nullptr);
  }
}

// The flag in each pair is the expectation for both commands together: a model offers the
// statistic download and the clock synchronisation, or neither. The scope is declared before the
// devices and so is destroyed after them.
TEST(FixedMapModels, OnlyTheModelsWithAnArchiveOfferTheStatisticCommands) {
  TInstrumentScope scope;
  const std::pair<std::unique_ptr<TKavexDevice>, bool> cases[] = {
      {std::make_unique<TDeviceOstakBlockDIN18>(), false},
      {std::make_unique<TDeviceMARN4SP>(), false},
      {std::make_unique<TDeviceMARN4PKV>(), true},
      {std::make_unique<TDeviceMARN4PDV>(), true},
      {std::make_unique<TDeviceMARN4PU>(), true},
      {std::make_unique<TDevicePortableGasanalyzerLED>(), true},
      {std::make_unique<TDeviceThermohygrometerN>(), false},
      {std::make_unique<TDeviceThermohygrometerNI>(), false},
  };
  for (const auto& [device, statistic] : cases) {
    SCOPED_TRACE(device->DeviceType().Identifier.ToString());
    // The menu is requested before the two items are looked at; the test relies on this call
    // having made them.
    device->DeviceControlPopupMenu();
    EXPECT_EQ(device->DownloadStatisticMenuItem() != nullptr, statistic);
    EXPECT_EQ(device->SynchronizeDateTimeMenuItem() != nullptr, statistic);
  }
}

// ---------------------------------------------------------------------------------------------
// OSTAK DIN-rail meters

TEST(OstakBlockDIN18, EachFeatureBuildsItsParameters) {
  // Runs without an emulator: BuildDevice takes the parameters from the feature alone. Dust,
  // feature 8, is the case with two values, PM2.5 at address 0 and PM10 four bytes further on,
  // while the others listed put a single value at address 0.
  TInstrumentScope scope;
  const struct {
    uint8_t Feature;
    std::vector<std::string> Parameters;
  } cases[] = {
      {0, {"Метан@0"}},
      {7, {"Диоксид серы@0"}},
      {8, {"Взвешенные частицы (PM2.5)@0", "Взвешенные частицы (PM10)@4"}},
      {9, {"Освещённость@0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.Feature});
    auto device = MakeFixedMapDevice<TDeviceOstakBlockDIN18>(nullptr);
    device->BuildDevice(MakeDeviceFeatures({c.Feature}));
    EXPECT_TRUE(device->Initialized());
    ASSERT_EQ(device->Channels().size(), 1u);
    EXPECT_EQ(device->Channels()[0]->Name(), "Канал 1");
    EXPECT_EQ(ParameterNames(*device), c.Parameters);
    // The device file keeps the build.
    auto loaded = LoadDevice(ConfigFile(*device));
    // The loaded device is dereferenced next, so a failed load has to end the test here. Comparing
    // names and addresses shows that the saved file carries enough to rebuild the same parameters.
    ASSERT_TRUE(loaded);
    EXPECT_EQ(ParameterNames(*loaded), c.Parameters);
  }
}

// SetUp runs before each test, so each one begins with a new emulator in the profile's own state
// and writes of one test do not reach another. The emulator is declared after the scope and is
// therefore destroyed before it.
class OstakBlockDIN18Poll : public ::testing::Test {
 protected:
  void SetUp() override { FEmulator = StartEmulator(KavexUDPLink(), {"--profile", "ostak-din18"}); }
  TInstrumentScope FScope;
  std::unique_ptr<TEmulatorProcess> FEmulator;
};

TEST_F(OstakBlockDIN18Poll, StatusWordAndValueStates) {
  auto device = MakeFixedMapDevice<TDeviceOstakBlockDIN18>(FEmulator.get());
  device->BuildDevice(MakeDeviceFeatures({TDeviceOstakBlockDIN18::FeatureDust}));
  // Address 0x0090 holds one state byte for each value. In "0208" the first byte has bit 1 set,
  // giving "below low limit", and the second only bit 3, so 153 stays. In "3080" bits 4 and 5 are
  // set in the first byte and bit 4 wins, while bit 7 gives the calculation error. "06040000" is
  // the status word 0x00000406: bits 1, 2 and 10.
  RunPollCases(
      *device,
      {
          {{}, true, {"", ""}, {"", ""}, {{"24", "153"}, {"24", "153"}}},
          // Bit 3 of a state byte is not tested; the first set bit decides.
          {{{"R:0090", "0208"}},
           true,
           {"", ""},
           {"", ""},
           {{"Пренижен допустимый диапазон измерений!", "153"}, {"Measured value is below low limit!", "153"}}},
          {{{"R:0090", "3080"}},
           true,
           {"", ""},
           {"", ""},
           {{"Внутренняя ошибка!", "Ошибка пересчёта!"}, {"Internal error!", "Calculation error!"}}},
          {{{"R:0090", "2001"}},
           true,
           {"", ""},
           {"", ""},
           {{"Неверный тип преобзраователя!", "Ошибка связи с преобразователем!"},
            {"Invalid transducer type!", "Transducer connection error!"}}},
          // Status errors stop the poll before any value, in the order bit 10, 1, 2.
          {{{"R:0090", "0000"}, {"R:00C0", "06040000"}},
           false,
           {"LSE-генератор неисправен! + Отсутствует конфигурация! + Информационная память неисправна!",
            "LSE-generator failure! + Configuration is missing! + Flash memory failure!"},
           {"", ""},
           {{"-1", "-1"}, {"-1", "-1"}}},
      });
}

// A gas model has one parameter, yet the request still covers 8 bytes of values and 2 state bytes,
// the same block as for the two dust values. The second value is simply not shown.
TEST_F(OstakBlockDIN18Poll, AGasMeterReadsBothValuesAndUsesTheFirst) {
  auto device = MakeFixedMapDevice<TDeviceOstakBlockDIN18>(FEmulator.get());
  device->BuildDevice(MakeDeviceFeatures({3}));
  const size_t before = FEmulator->LogLines().size();
  ASSERT_TRUE(device->ReadDevice());
  EXPECT_EQ(Outcome(*device), std::vector<std::string>{"24"});
  const auto requests = RequestsSince(*FEmulator, before);
  // Only the last three requests are compared, because the first poll of a device may log others
  // ahead of them. The values and their states are requested before the status word.
  EXPECT_EQ(std::vector<std::string>(requests.end() - 3, requests.end()),
            (std::vector<std::string>{"read R 0x0000 8", "read R 0x0090 2", "read R 0x00C0 4"}));
}

// ---------------------------------------------------------------------------------------------
// MARN-4

class MARN4 : public ::testing::Test {
 protected:
  // Called by a test itself rather than from SetUp, because each test picks its own profile. Extra
  // options follow the profile, as with "--set" pairs that preset memory before the first poll.
  // Tests that only parse bytes never call it, and FEmulator stays null there.
  void Start(const std::string& aProfile, std::vector<std::string> aOptions = {}) {
    std::vector<std::string> options = {"--profile", aProfile};
    options.insert(options.end(), aOptions.begin(), aOptions.end());
    FEmulator = StartEmulator(KavexUDPLink(), options);
  }
  TInstrumentScope FScope;
  std::unique_ptr<TEmulatorProcess> FEmulator;
};

// The device is not built by hand here: the first ReadDevice reads the configuration and builds
// the parameters, so it must succeed before names or polls can be checked. Of the two announced
// sensors only the lower bit becomes a parameter.
TEST_F(MARN4, SPBuildsTheLowestAnnouncedSensorAndJudgesIt) {
  Start("marn4-sp");
  auto device = MakeFixedMapDevice<TDeviceMARN4SP>(FEmulator.get());
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  EXPECT_TRUE(device->Initialized());
  // Bits 9 and 12: oxygen only.
  EXPECT_EQ(ParameterNames(*device), std::vector<std::string>{"Кислород@4"});
  // The status is a single byte. 0x50 sets bits 4 and 6 and yields a sensor fault plus a pressure
  // warning, with the poll still succeeding. 0x70 adds bit 5, which is a real error: the poll
  // fails, the pressure warning is not given and the value stays -1.
  RunPollCases(*device, {
                            {{}, true, {"", ""}, {"", ""}, {{"20.9"}, {"20.9"}}},
                            {{{"R:0048", "50"}},
                             true,
                             {"", ""},
                             {"Сенсор давления неисправен или отсутствует, используется значение по умолчанию",
                              "The pressure sensor is broken or missing, default pressure value is used"},
                             {{"Сенсор неисправен!"}, {"Sensor failure!"}}},
                            {{{"R:0048", "70"}},
                             false,
                             {"Информационная память неисправна!", "Flash memory failure!"},
                             {"", ""},
                             {{"-1"}, {"-1"}}},
                        });
}

TEST_F(MARN4, PKVStatusTableAndSensorFaults) {
  Start("marn4-pkv");
  auto device = MakeFixedMapDevice<TDeviceMARN4PKV>(FEmulator.get());
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  EXPECT_EQ(ParameterNames(*device), (std::vector<std::string>{"Метан@0", "Кислород@4", "Монооксид углерода@12"}));
  // The status is a 16-bit word, low byte first. "A206" is 0x06A2: bits 1, 5 and 7 give the three
  // warnings, and bits 9 and 10 are sensor faults. A gas at address 4*n has its fault at bit 8+n,
  // so oxygen at 4 takes bit 9. "A100" is 0x00A1: bit 0 stops the poll, so the warnings of bits 5
  // and 7 are not reported.
  RunPollCases(
      *device,
      {
          {{}, true, {"", ""}, {"", ""}, {{"1.25", "20.9", "12"}, {"1.25", "20.9", "12"}}},
          // Fault bit 9 marks oxygen; 10 belongs to a slot the device has not.
          {{{"R:004E", "A206"}},
           true,
           {"", ""},
           {"Сенсор давления неисправен или отсутствует, используется ручное значение + Низкий уровень заряда! + "
            "Внутренняя память переполнена!",
            "The pressure sensor is broken or missing, manual pressure value is used + Battery low! + Device "
            "statistics memory overflowed!"},
           {{"1.25", "Сенсор неисправен!", "12"}, {"1.25", "Sensor failure!", "12"}}},
          {{{"R:004E", "A100"}},
           false,
           {"Информационная память неисправна!", "Flash memory failure!"},
           {"", ""},
           {{"-1", "-1", "-1"}, {"-1", "-1", "-1"}}},
      });
}

TEST_F(MARN4, PKVWithoutAPressureCompensatedGasGivesNoPressureWarning) {
  // I:1800 becomes 0x0800, so only bit 11 is set: slot 3, carbon monoxide at address 12. R:004E
  // becomes 0x0002, the bit that gives the pressure warning in the status table above. With no gas
  // that depends on pressure the same bit has to stay silent.
  Start("marn4-pkv", {"--set", "I:1800=0008", "--set", "R:004E=0200"});
  auto device = MakeFixedMapDevice<TDeviceMARN4PKV>(FEmulator.get());
  ASSERT_TRUE(device->ReadDevice());
  EXPECT_EQ(ParameterNames(*device), std::vector<std::string>{"Монооксид углерода@12"});
  EXPECT_EQ(device->WarningString(), "");
  EXPECT_EQ(Outcome(*device), std::vector<std::string>{"12"});
}

TEST_F(MARN4, PDVTellsTheCriticalBatteryEvenWhenItStops) {
  Start("marn4-pdv");
  auto device = MakeFixedMapDevice<TDeviceMARN4PDV>(FEmulator.get());
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  EXPECT_EQ(ParameterNames(*device), (std::vector<std::string>{"Диоксид углерода@8", "Аммиак@16"}));
  // "2100" is 0x0021: the poll fails on the memory error, but the critical battery warning is
  // still given, unlike on the P-K-V, where an error leaves the warnings empty. "C210" is 0x10C2,
  // whose bit 12 is the fault of the gas at address 16, ammonia; carbon dioxide would be bit 10
  // and keeps its 153.
  RunPollCases(*device,
               {
                   {{{"R:004E", "2100"}},
                    false,
                    {"Информационная память неисправна!", "Flash memory failure!"},
                    {"Критический уровень заряда!", "Battery critical!"},
                    {{"-1", "-1"}, {"-1", "-1"}}},
                   {{{"R:004E", "C210"}},
                    true,
                    {"", ""},
                    {"Сенсор давления неисправен или отсутствует, используется значение по умолчанию + Низкий "
                     "уровень заряда! + Внутренняя память переполнена!",
                     "The pressure sensor is broken or missing, default pressure value is used + Battery low! + "
                     "Device statistics memory overflowed!"},
                    {{"153", "Сенсор неисправен!"}, {"153", "Sensor failure!"}}},
               });
}

// Takes the archive the long way, from the instrument's memory to stored rows, then clears it.
// Record times are not kept in the records: the first row has the header's time and the second
// comes one period, 60000 ms, later.
TEST_F(MARN4, PKVArchiveFromTheInstrumentAndItsClear) {
  Start("marn4-pkv");
  auto device = MakeFixedMapDevice<TDeviceMARN4PKV>(FEmulator.get());
  ASSERT_TRUE(device->ReadDevice());
  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, [](int) {}));
  EXPECT_EQ(data.size(), 32u);
  ASSERT_TRUE(device->ParseStatistic(data, [](int) {}));
  const int64_t t = LocalTime(2024, 5, 1, 12, 0);
  EXPECT_EQ(StoredRows(*device), (std::vector<std::string>{std::to_string(t) + "|1.25|20.9|12",
                                                           std::to_string(t + 60000) + "|1.3|20.8|13"}));
  // The overflow bit is cleared only when it is set.
  ASSERT_TRUE(device->CommunicationTerminalKavex()->Write('R', 78, 2, Bytes("8100").data()));
  const size_t before = FEmulator->LogLines().size();
  // With 0x0081 in the status word the clear first zeroes the archive length at 0x004C, then reads
  // the status and writes it back as 0x0001. Bit 7, the overflow, is dropped and bit 0 is kept,
  // which is why the word is read before it is written.
  ASSERT_TRUE(device->ResetStatistic());
  EXPECT_EQ(RequestsSince(*FEmulator, before),
            (std::vector<std::string>{"write R 0x004C 2 0000", "read R 0x004E 2", "write R 0x004E 2 0100"}));
}

// A П-К-В device of the given gas slots, built without an instrument, whose parse writes rows.
std::unique_ptr<TDeviceMARN4PKV> PKVWithSlots(std::initializer_list<int> aSlots) {
  // Builds by hand what a poll would build from the configuration. Slot numbers index the types
  // table, so they must lie in 0 to 7, and each gas gets address 4 * slot. An empty list is
  // allowed and gives a channel without parameters.
  auto device = MakeFixedMapDevice<TDeviceMARN4PKV>(nullptr);
  TChannel* channel = device->AddChannel(std::make_unique<TChannel>(device.get()));
  const TDoubleParameterType types[] = {TDoubleParameterType::dptCH4PercentTwo, TDoubleParameterType::dptO2PercentOne,
                                        TDoubleParameterType::dptCO2PPMZero,    TDoubleParameterType::dptCOMGM3Zero,
                                        TDoubleParameterType::dptNH3MGM3One,    TDoubleParameterType::dptH2SMGM3One,
                                        TDoubleParameterType::dptNO2MGM3One,    TDoubleParameterType::dptSO2MGM3One};
  for (int slot : aSlots) {
    // The parameter is set up while this function still owns it; AddParameter then takes the
    // ownership and the local pointer is empty. The channel pointer stays usable because the
    // device holds the channel.
    auto parameter = TKavexDoubleParameter::CreateParameter(channel, types[slot]);
    parameter->InitializeParameter('R', 4 * slot, 4, true);
    channel->AddParameter(std::move(parameter));
  }
  // The qualified name calls the base class version directly, without virtual dispatch, so no
  // instrument is needed to finish the set-up.
  device->TKavexDevice::InitializeDevice();
  return device;
}

// "TIME", the six date bytes and the period.
std::string TimeHeader(const char* aDate, uint16_t aPeriod) {
  // The period goes out low byte first: 60 s becomes "3C00". With 4 bytes of "TIME", 6 of date, 2
  // of period and 4 zero bytes, a header is always 16 bytes. Four digits and the terminator fit
  // the buffer for any uint16_t.
  char period[8];
  std::snprintf(period, sizeof period, "%02X%02X", aPeriod & 0xFF, aPeriod >> 8);
  return std::string("54494D45") + aDate + period + "00000000";
}

TEST_F(MARN4, PKVArchiveParse) {
  // A record has two bytes for each gas, low byte first: "7D002A08" is 0x007D = 125 and 0x082A =
  // 2090, stored as 1.25 and 20.9. In the last case the second header sets the time to 11:00, so
  // its record lands 3600000 ms after ten and not one period after the first record.
  const int64_t ten = LocalTime(2024, 2, 1, 10, 0);
  const std::string header = TimeHeader("00000A010218", 60);  // 01.02.2024 10:00:00, 60 s
  const struct {
    const char* Name;
    std::string Data;
    bool Result;
    std::vector<std::string> Rows;
  } cases[] = {
      {"the end marker first", "4E455854" + header + "7D002A08", false, {}},
      {"records before any header are consumed without rows",
       "11112222" + header + "7D002A08" + "82002008",
       true,
       {std::to_string(ten) + "|1.25|20.9", std::to_string(ten + 60000) + "|1.3|20.8"}},
      {"a truncated last record is dropped", header + "7D002A08" + "8200", true, {std::to_string(ten) + "|1.25|20.9"}},
      {"a second header restarts the time",
       header + "7D002A08" + TimeHeader("00000B010218", 120) + "82002008",
       true,
       {std::to_string(ten) + "|1.25|20.9", std::to_string(ten + 3600000) + "|1.3|20.8"}},
  };
  // Each case gets its own scope and device, so rows stored by one case cannot be counted in the
  // next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TInstrumentScope scope;
    auto device = PKVWithSlots({0, 1});
    EXPECT_EQ(device->ParseStatistic(Bytes(c.Data), [](int) {}), c.Result);
    EXPECT_EQ(StoredRows(*device), c.Rows);
  }
  // The slot order of П-К-В with bits 8, 10 and 15: records of 6 bytes, each slot its scale.
  auto device = PKVWithSlots({0, 2, 7});
  // "7D00C43B7800" holds 125, 15300 and 120. The first two are divided by 100 and the sulphur
  // dioxide by 10, giving 1.25, 153 and 12; reading a slot with its neighbour's scale would show
  // up here.
  ASSERT_TRUE(device->ParseStatistic(Bytes(header + "7D00C43B7800"), [](int) {}));
  EXPECT_EQ(StoredRows(*device), std::vector<std::string>{std::to_string(ten) + "|1.25|153|12"});
}

TEST_F(MARN4, PKVImpossibleHeaderDateRaisesTheParseError) {
  auto device = PKVWithSlots({0});
  const TKavexDevice::TBytes data = Bytes(TimeHeader("00000A1E0218", 60) + "7D00");  // 30 February
  // An impossible date must leave ParseStatistic as an exception, not as a false result. Only
  // std::runtime_error is caught, so an exception of another type would fail the test as well.
  try {
    device->ParseStatistic(data, [](int) {});
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Ошибка распознавания статистики!");
  }
}

TEST_F(MARN4, PKVDownloadWithAnImpossibleDateIsRolledBackWhole) {
  // A good header and record, then a header of 30 February.
  Start("marn4-pkv",
        {"--set",
         "F:0=" + TimeHeader("00000A010218", 60) + "7D002A087800" + TimeHeader("00000A1E0218", 60) + "7D002A087800",
         "--set", "R:004C=2C00"});
  auto device = MakeFixedMapDevice<TDeviceMARN4PKV>(FEmulator.get());
  ASSERT_TRUE(device->ReadDevice());
  // The dialog answer has to be in place before the download starts, because the operation may ask
  // while it runs.
  FScope.Dialogs().Answers = {true};
  device->DownloadAndParseStatistic(false);
  // The download continues after DownloadAndParseStatistic returns, so the exception text and the
  // stored rows are only meaningful once the operation has ended.
  ASSERT_TRUE(FScope.WaitForOperation(*device));
  EXPECT_EQ(FScope.Dialogs().Exceptions, std::vector<std::string>{"Ошибка распознавания статистики!"});
  EXPECT_TRUE(StoredRows(*device).empty());
}

// A record has two bytes per gas, so without a gas its length is 0 and a loop advancing by whole
// records would never move on. The parse has to end with false in both cases, before any header
// and after a valid one.
TEST_F(MARN4, PKVParseWithoutAGasParameterEnds) {
  const struct {
    const char* Name;
    std::string Data;
    bool Result;
  } cases[] = {
      {"no header", "0102030405060708", false},
      {"data after a header", TimeHeader("00000A010218", 60) + "0102030405060708", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto device = PKVWithSlots({});
    // The progress report, made once per record, cancels a parse still running at its time limit.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto progress = [&](int) {
      if (std::chrono::steady_clock::now() > limit) throw std::runtime_error("the parse does not end");
    };
    EXPECT_EQ(device->ParseStatistic(Bytes(c.Data), progress), c.Result);
  }
}

// The low configuration byte decides the build: bit 0 is oxygen at 32, bit 1 carbon dioxide at 36,
// bit 2 carbon dioxide at 40 and bit 3 the calculated nitrogen. 0x0B is bits 0, 1 and 3. With both
// carbon dioxide sensors, 0x0F, both are built but the formula subtracts only the one at 40, so
// the gas is not counted twice.
TEST_F(MARN4, PUBuildsTheNitrogenFormulaFromItsSensors) {
  Start("marn4-pu");
  const struct {
    const char* Configuration;
    std::vector<std::string> Parameters;
    const char* Formula;
    std::vector<int32_t> Variables;  // addresses of X0, X1
  } cases[] = {
      {"0B000000", {"Кислород@32", "Диоксид углерода@36", "Азот"}, "100-X0-X1", {32, 36}},
      {"0D000000", {"Кислород@32", "Диоксид углерода@40", "Азот"}, "100-X0-X1", {32, 40}},
      {"0F000000", {"Кислород@32", "Диоксид углерода@36", "Диоксид углерода@40", "Азот"}, "100-X0-X1", {32, 40}},
      {"09000000", {"Кислород@32", "Азот"}, "100-X0", {32}},
      {"0A000000", {"Диоксид углерода@36", "Азот"}, "100-X0", {36}},
      {"08000000", {"Азот"}, "100", {}},
      {"03000000", {"Кислород@32", "Диоксид углерода@36"}, nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Configuration);
    // A new device is made for each case, and the configuration is written before its first poll,
    // since that poll is what builds the parameters.
    auto device = MakeFixedMapDevice<TDeviceMARN4PU>(FEmulator.get());
    ASSERT_TRUE(device->CommunicationTerminalKavex()->Write('I', 176, 4, Bytes(c.Configuration).data()));
    ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
    EXPECT_EQ(ParameterNames(*device), c.Parameters);
    const auto parameters = device->Parameters();
    auto* oxygen = device->FindKavexParameter<TKavexDoubleParameter>(32);
    // The lookup by address gives null when the configuration has no oxygen sensor, as for 0x0A
    // and 0x08, so the check is made only where oxygen exists.
    if (oxygen != nullptr) {
      EXPECT_EQ(oxygen->Decimal(), 1);
    }
    // Nitrogen, when built, is the last parameter. If the last one is a measured parameter the
    // cast gives null, which is exactly what configuration 0x03 without bit 3 must produce.
    auto* nitrogen = dynamic_cast<TCalculatedDoubleParameter*>(parameters.back());
    if (c.Formula == nullptr) {
      EXPECT_EQ(nitrogen, nullptr);
      continue;
    }
    ASSERT_NE(nitrogen, nullptr);
    EXPECT_EQ(nitrogen->Formula(), c.Formula);
    EXPECT_EQ(nitrogen->Symbol(), "N₂");
    EXPECT_EQ(nitrogen->Units(), "%");
    EXPECT_EQ(nitrogen->Decimal(), 2);  // the larger of the two decimals bytes
    // Formula variables refer to parameters by GUID, so each is traced back to its parameter and
    // noted by address, in the order X0, X1. The cast to a reference throws std::bad_cast if a
    // variable pointed at a calculated parameter.
    std::vector<int32_t> variables;
    for (const TFormulaVariable& variable : nitrogen->Variables())
      for (TParameter* parameter : parameters)
        if (parameter->GUID() == variable.GUID)
          variables.push_back(dynamic_cast<TKavexDoubleParameter&>(*parameter).Address());
    EXPECT_EQ(variables, c.Variables);
  }
}

TEST_F(MARN4, PUStatusAndValueStates) {
  Start("marn4-pu");
  auto device = MakeFixedMapDevice<TDeviceMARN4PU>(FEmulator.get());
  ASSERT_TRUE(device->ReadDevice()) << device->ErrorString();
  // The state bytes start at 0x005C: 0x42 has bits 1 and 6 and shows only "below low limit", while
  // 0x38 leaves 0.5 untouched. I:00B3 is the top byte of the configuration word at 0x00B0, so
  // writing that single byte changes flags without changing the sensors. "0E01" is 0x010E, whose
  // bits 1, 2, 3 and 8 give the four errors that stop the poll.
  RunPollCases(
      *device,
      {
          {{}, true, {"", ""}, {"", ""}, {{"20.9", "0.5"}, {"20.9", "0.5"}}},
          // Bits 1 and 6 of a state byte: the first tested wins; bits 3 to 5 are not tested.
          {{{"R:005C", "42380001"}, {"R:0054", "1100"}, {"I:00B3", "0B"}},
           true,
           {"", ""},
           {"Сенсор давления неисправен! + Внутренние часы не синхронизированы! + TFT-индикатор неисправен! + "
            "Внутренняя память переполнена!",
            "The pressure sensor failed! + The internal clock is out of sync! + TFT indicator failure! + Device "
            "statistics memory overflowed!"},
           {{"Пренижен допустимый диапазон измерений!", "0.5"}, {"Measured value is below low limit!", "0.5"}}},
          {{{"R:005C", "00000000"}, {"R:0054", "0E01"}, {"I:00B3", "00"}},
           false,
           {"LSE-генератор неисправен! + Отсутствует конфигурация! + Информационная память неисправна! + АЦП "
            "неисправен!",
            "LSE-generator failure! + Configuration is missing! + Flash memory failure! + ADC failure!"},
           {"", ""},
           {{"-1", "-1"}, {"-1", "-1"}}},
      });
}

// Unlike the P-K-V archive this one has no headers: each 16-byte record starts with its own time,
// followed by the values as floats. 3333A741 is 20.9 and 0000003F is 0.5, so the calculated share
// is 100 - 20.9 - 0.5 = 78.6.
TEST_F(MARN4, PUArchiveSkipsErasedTimesAndClearsInItsOrder) {
  Start("marn4-pu");
  auto device = MakeFixedMapDevice<TDeviceMARN4PU>(FEmulator.get());
  ASSERT_TRUE(device->ReadDevice());
  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, [](int) {}));
  ASSERT_EQ(data.size(), 32u);
  // An erased and an overflowed record after the two; a 15-byte tail is no record.
  const TKavexDevice::TBytes erased = Bytes("000000003333A7410000003F00000000FFFFFFFF3333A7410000003F00000000");
  data.insert(data.end(), erased.begin(), erased.end());
  data.insert(data.end(), 15, 0x11);
  ASSERT_TRUE(device->ParseStatistic(data, [](int) {}));
  const int64_t t = LocalTime(2024, 5, 1, 12, 0);
  // The nitrogen share is calculated for each stored record.
  EXPECT_EQ(StoredRows(*device), (std::vector<std::string>{std::to_string(t) + "|20.9|0.5|78.6",
                                                           std::to_string(t + 60000) + "|21|0.75|78.25"}));
  // The count is taken before the test's own write, so that write is the first line expected
  // below.
  const size_t before = FEmulator->LogLines().size();
  ASSERT_TRUE(device->CommunicationTerminalKavex()->Write('I', 176, 4, Bytes("0B000005").data()));
  // The flags sit in the last byte of the word, here 0x05. The clear reads the word, drops bit 0
  // of that byte, zeroes the four bytes at 0x00DC and only then drops bit 2. The sensor bits 0x0B
  // must be written back unchanged each time, as they decide which parameters the device builds.
  ASSERT_TRUE(device->ResetStatistic());
  EXPECT_EQ(RequestsSince(*FEmulator, before),
            (std::vector<std::string>{"write I 0x00B0 4 0B000005", "read I 0x00B0 4", "write I 0x00B0 4 0B000004",
                                      "write I 0x00DC 4 00000000", "write I 0x00B0 4 0B000000"}));
}

// ---------------------------------------------------------------------------------------------
// Portable LED gas analysers

class PortableGasanalyzerLED : public MARN4 {};

// Uses the MARN4 fixture for its Start method, but the model is built from a feature instead of
// from a configuration. "0202" is 0x0202: bit 1 gives the pressure warning and bit 9 is ignored.
// "6404" is 0x0464: bit 10 is the fault of carbon dioxide at address 8, and bits 2, 5 and 6
// account for the three warnings. With "2100" the error again leaves the warnings empty.
TEST_F(PortableGasanalyzerLED, StatusTableOfACarbonDioxideModel) {
  Start("portable-gasanalyzer-led");
  auto device = MakeFixedMapDevice<TDevicePortableGasanalyzerLED>(FEmulator.get());
  device->BuildDevice(MakeDeviceFeatures({TDevicePortableGasanalyzerLED::FeatureCarbonDioxide}));
  EXPECT_EQ(ParameterNames(*device), std::vector<std::string>{"Диоксид углерода@8"});
  RunPollCases(*device,
               {
                   {{}, true, {"", ""}, {"", ""}, {{"800"}, {"800"}}},
                   // Bit 9 is oxygen's fault bit, not this gas's.
                   {{{"R:004E", "0202"}},
                    true,
                    {"", ""},
                    {"Сенсор давления неисправен или отсутствует, используется ручное значение",
                     "The pressure sensor is broken or missing, manual pressure value is used"},
                    {{"800"}, {"800"}}},
                   {{{"R:004E", "6404"}},
                    true,
                    {"", ""},
                    {"Низкий уровень заряда! + Внутренняя память переполнена! + Внутренние часы не синхронизированы!",
                     "Battery low! + Device statistics memory overflowed! + The internal clock is out of sync!"},
                    {{"Сенсор неисправен!"}, {"Sensor failure!"}}},
                   {{{"R:004E", "2100"}},
                    false,
                    {"Информационная память неисправна!", "Flash memory failure!"},
                    {"", ""},
                    {{"-1"}, {"-1"}}},
               });
}

TEST_F(PortableGasanalyzerLED, ACarbonMonoxideModelGetsNoPressureWarning) {
  // 00004041 is the float 12.0, low byte first, placed at address 12 where carbon monoxide is
  // read. The status 0x0002 is the pressure bit that warns on the carbon dioxide model.
  Start("portable-gasanalyzer-led", {"--set", "R:004E=0200", "--set", "R:000C=00004041"});
  auto device = MakeFixedMapDevice<TDevicePortableGasanalyzerLED>(FEmulator.get());
  device->BuildDevice(MakeDeviceFeatures({TDevicePortableGasanalyzerLED::FeatureCarbonMonoxide}));
  ASSERT_TRUE(device->ReadDevice());
  EXPECT_EQ(device->WarningString(), "");
  EXPECT_EQ(Outcome(*device), std::vector<std::string>{"12"});
}

// A record is 8 bytes, a 4-byte time and a float, so the profile's 16 bytes hold two. The rules
// for odd tails, erased times and an empty archive are checked on the same device, so the rows of
// the first parse are still stored during the later ones.
TEST_F(PortableGasanalyzerLED, ArchiveRecordsAndClear) {
  Start("portable-gasanalyzer-led");
  auto device = MakeFixedMapDevice<TDevicePortableGasanalyzerLED>(FEmulator.get());
  device->BuildDevice(MakeDeviceFeatures({TDevicePortableGasanalyzerLED::FeatureCarbonDioxide}));
  TKavexDevice::TBytes data;
  ASSERT_TRUE(device->DownloadStatistic(data, false, [](int) {}));
  ASSERT_EQ(data.size(), 16u);
  // A 20-byte archive is two records and 4 ignored bytes.
  data.insert(data.end(), 4, 0x55);
  std::vector<int> percents;
  ASSERT_TRUE(device->ParseStatistic(data, [&](int aPercent) { percents.push_back(aPercent); }));
  // Progress is the share of bytes consumed out of the whole length: 8 of 20 is 40 and 16 of 20 is
  // 80. The four ignored bytes keep it from reaching 100.
  EXPECT_EQ(percents, (std::vector<int>{40, 80}));
  const int64_t t = LocalTime(2024, 5, 1, 12, 0);
  EXPECT_EQ(StoredRows(*device),
            (std::vector<std::string>{std::to_string(t) + "|800", std::to_string(t + 60000) + "|810"}));
  // Erased and overflowed times are not stored; the last record's time decides the result.
  EXPECT_TRUE(device->ParseStatistic(Bytes("FFFFFFFF00004844C02E326600004844"), [](int) {}));
  // The first record is valid, but the last one has time 0, so the result is false. The odd digit
  // at the end of the string is dropped by Bytes, leaving exactly two records.
  EXPECT_FALSE(device->ParseStatistic(Bytes("C02E32660000484400000000000048440"), [](int) {}));
  // The valid record in the two parses above has the time of the first stored row, 1 May 2024
  // 12:00, so parsing it again adds no third row.
  EXPECT_EQ(StoredRows(*device).size(), 2u);
  EXPECT_FALSE(device->ParseStatistic({}, [](int) {}));
  // The clear ends with the command word, also when the overflow bit was clear.
  const size_t before = FEmulator->LogLines().size();
  // The length word at 0x004C is zeroed first. The status word is read but not written back, since
  // its overflow bit is clear, and the command at 0x0060 still has to follow.
  ASSERT_TRUE(device->ResetStatistic());
  EXPECT_EQ(RequestsSince(*FEmulator, before),
            (std::vector<std::string>{"write R 0x004C 2 0000", "read R 0x004E 2", "write R 0x0060 2 0100"}));
}

// ---------------------------------------------------------------------------------------------
// Thermohygrometers N and NI

class Thermohygrometer : public MARN4 {};

TEST_F(Thermohygrometer, NModelsAndTheirStatusByte) {
  Start("thermohygrometer-n");
  auto pressure = MakeFixedMapDevice<TDeviceThermohygrometerN>(FEmulator.get());
  pressure->BuildDevice(MakeDeviceFeatures({TDeviceThermohygrometerN::FeaturePressure}));  // ОСТАК-П-Д
  EXPECT_EQ(ParameterNames(*pressure), std::vector<std::string>{"Давление@30"});
  const size_t before = FEmulator->LogLines().size();
  // The second request starts at the status byte, 0x14 = 20, and its 14 bytes end at 33, so the
  // pressure float at 30 to 33 comes with it in one read. The first 8 bytes are requested even
  // though this model shows neither of their values.
  ASSERT_TRUE(pressure->ReadDevice());
  const auto requests = RequestsSince(*FEmulator, before);
  EXPECT_EQ(std::vector<std::string>(requests.end() - 2, requests.end()),
            (std::vector<std::string>{"read R 0x0000 8", "read R 0x0014 14"}));
  EXPECT_EQ(Outcome(*pressure), std::vector<std::string>{"745.5"});

  auto dewPoint = MakeFixedMapDevice<TDeviceThermohygrometerN>(FEmulator.get());
  dewPoint->BuildDevice(MakeDeviceFeatures({0, 2}));  // КОЛТ-2 Н
  EXPECT_EQ(ParameterNames(*dewPoint), (std::vector<std::string>{"Температура@0", "Температура (точка росы)@4"}));

  auto full = MakeFixedMapDevice<TDeviceThermohygrometerN>(FEmulator.get());
  full->BuildDevice(MakeDeviceFeatures({0, 1, 3}));  // ОСТАК-П-Т-В-Д
  // In the status byte 0x40 marks humidity and pressure as failed together, while 0x80 marks only
  // the temperature. Neither makes the poll fail: the result stays true and the other values are
  // kept.
  RunPollCases(
      *full,
      {
          {{}, true, {"", ""}, {"", ""}, {{"21.5", "45.25", "745.5"}, {"21.5", "45.25", "745.5"}}},
          {{{"R:0014", "40"}},
           true,
           {"", ""},
           {"", ""},
           {{"21.5", "Сенсор неисправен!", "Сенсор неисправен!"}, {"21.5", "Sensor failure!", "Sensor failure!"}}},
          {{{"R:0014", "80"}},
           true,
           {"", ""},
           {"", ""},
           {{"Сенсор неисправен!", "45.25", "745.5"}, {"Sensor failure!", "45.25", "745.5"}}},
      });
}

TEST_F(Thermohygrometer, NIStatusWord) {
  Start("thermohygrometer-ni");
  auto device = MakeFixedMapDevice<TDeviceThermohygrometerNI>(FEmulator.get());
  device->BuildDevice(MakeDeviceFeatures({TDeviceThermohygrometerNI::FeatureDewPoint}));  // КОЛТ-2 Н-И
  EXPECT_EQ(ParameterNames(*device), (std::vector<std::string>{"Температура@0", "Температура (точка росы)@4"}));
  // The status word is low byte first: "5000" is 0x0050. Bits 7 and 6 are the sensor faults of the
  // first and second value, bits 5 and 4 their range faults, and the range text wins: 0x50 has
  // bits 6 and 4 but shows only "out of range". 0xC0 shows the sensor text for both. Bit 0 is the
  // memory error and stops the poll.
  RunPollCases(*device,
               {
                   {{}, true, {"", ""}, {"", ""}, {{"21.5", "45.25"}, {"21.5", "45.25"}}},
                   {{{"R:0016", "5000"}},
                    true,
                    {"", ""},
                    {"", ""},
                    {{"21.5", "Значение вне допустимого диапазона!"}, {"21.5", "Measured value is out of range!"}}},
                   {{{"R:0016", "A000"}},
                    true,
                    {"", ""},
                    {"", ""},
                    {{"Значение вне допустимого диапазона!", "45.25"}, {"Measured value is out of range!", "45.25"}}},
                   {{{"R:0016", "C000"}},
                    true,
                    {"", ""},
                    {"", ""},
                    {{"Сенсор неисправен!", "Сенсор неисправен!"}, {"Sensor failure!", "Sensor failure!"}}},
                   {{{"R:0016", "0100"}},
                    false,
                    {"Информационная память неисправна!", "Flash memory failure!"},
                    {"", ""},
                    {{"-1", "-1"}, {"-1", "-1"}}},
               });
}

}  // namespace
}  // namespace km::test

namespace km::test {
namespace {

// The period is given in milliseconds by the device methods but kept in seconds in the instrument,
// in a field whose width depends on the model: 120000 ms is 120 = 0x78, written as "7800" in two
// bytes or "78000000" in four. The clock field likewise takes six bytes on the P-K-V and four on
// the other two.
TEST(FixedMapModelsClock, PeriodAndClockFields) {
  const struct {
    const char* Profile;
    // A factory is stored instead of a device so that each device is created inside the loop,
    // after its own scope and emulator, and destroyed before them.
    std::function<std::unique_ptr<TKavexDevice>()> Create;
    const char* PeriodWrite;  // of 120 s
    const char* ClockWrite;   // the request, without its bytes
  } cases[] = {
      {"marn4-pkv", [] { return std::make_unique<TDeviceMARN4PKV>(); }, "write I 0x1802 2 7800", "write R 0x0050 6 "},
      {"marn4-pu", [] { return std::make_unique<TDeviceMARN4PU>(); }, "write I 0x00E0 4 78000000", "write R 0x0050 4 "},
      {"portable-gasanalyzer-led", [] { return std::make_unique<TDevicePortableGasanalyzerLED>(); },
       "write I 0x1802 2 7800", "write R 0x0050 4 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Profile);
    TInstrumentScope scope;
    auto emulator = StartEmulator(KavexUDPLink(), {"--profile", c.Profile});
    auto device = c.Create();
    device->SetCommunicationTerminal(TerminalFor(KavexUDPLink(), *emulator));
    uint32_t period = 0;
    ASSERT_TRUE(device->ReadStatisticPeriod(period));
    EXPECT_EQ(period, 60000u);
    // The count is taken after the period was read, so the first new line has to be the period
    // write and the second the clock write.
    const size_t before = emulator->LogLines().size();
    ASSERT_TRUE(device->WriteStatisticPeriod(120000));
    ASSERT_TRUE(device->SynchronizeDateTime());
    const auto requests = RequestsSince(*emulator, before);
    ASSERT_GE(requests.size(), 2u) << ::testing::PrintToString(requests);  // then the clock's own line
    EXPECT_EQ(requests[0], c.PeriodWrite);
    // Only the start of the request is compared, because the bytes after it hold the current time
    // and differ from run to run. rfind with position 0 can match only at the beginning, so a
    // result of 0 means that the line has this prefix.
    EXPECT_EQ(requests[1].rfind(c.ClockWrite, 0), 0u) << requests[1];
  }
}

}  // namespace
}  // namespace km::test
