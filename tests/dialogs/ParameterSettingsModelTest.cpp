// The parameter settings frames' rules without widgets: read settings of the maker's and Modbus
// parameters (examples, colours, masks, polynomials) and the calculation frame's variables.
#include "base/FormatSettingsUnit.h"
#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalModbusUnit.h"
#include "comm/CommunicationTerminalOPCUnit.h"
#include "comm/ModbusFramingUnit.h"
#include "dialogs/CalculationSettingsModelUnit.h"
#include "dialogs/DialogsRegistrationUnit.h"
#include "dialogs/OPCParameterSettingsModelUnit.h"
#include "dialogs/ParameterReadSettingsModelUnit.h"
#include "model/CalculatedDoubleParameterUnit.h"
#include "model/ChannelUnit.h"
#include "model/DevicesUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "model/KavexIntegerParameterUnit.h"
#include "model/MeasuredDoubleParameterUnit.h"
#include "model/ModbusDoubleParameterUnit.h"
#include "model/ModbusIntegerParameterUnit.h"
#include "model/OPCDoubleParameterUnit.h"
#include "model/OPCIntegerParameterUnit.h"
#include "model/ParameterSuggestionsUnit.h"
#include "tests/dialogs/OPCBrowseServerFake.h"
#include "tests/support/MeasurementDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <typeinfo>

namespace km {
namespace {

// Dereferences the lookup result at once, so the class must be registered already. Call it from
// test bodies or fixtures and not from static initializers, which run before SetUpTestSuite.
const TParameterClass& ClassOf(const TGUID& aIdentifier) { return *FindParameterClass(aIdentifier); }
const TParameterClass& KavexDouble() { return ClassOf(TKavexDoubleParameter::ClassIdentifier()); }
const TParameterClass& KavexInteger() { return ClassOf(TKavexIntegerParameter::ClassIdentifier()); }
const TParameterClass& ModbusDouble() { return ClassOf(TModbusDoubleParameter::ClassIdentifier()); }
const TParameterClass& ModbusInteger() { return ClassOf(TModbusIntegerParameter::ClassIdentifier()); }

// Expected texts pass through the same formatter as the examples, so these comparisons check the
// byte values and not how bytes are printed.
std::string Bytes(const std::vector<uint8_t>& aBytes) { return BytesExampleText(aBytes); }

class ParameterSettingsModel : public ::testing::Test {
 protected:
  // The derived fixtures inherit this, so it runs once for each suite and the registration has to
  // bear being repeated in one process.
  static void SetUpTestSuite() { RegisterDialogsClasses(); }
  // Language and decimal separator are process-wide. Without this reset a test that switches to
  // English or to a comma would change the texts expected by the tests after it.
  void TearDown() override {
    TLanguageManager::GetInstance().SetRussianLanguage();
    SetDecimalSeparator('.');
  }
  // A device on the given link.
  static std::unique_ptr<TDevice> DeviceOn(ICommunicationTerminalRef aTerminal) {
    // The caller owns the device, while the terminal is a shared reference, so one terminal can
    // serve several devices in turn.
    auto device = std::make_unique<test::TTestDevice>();
    device->SetCommunicationTerminal(std::move(aTerminal));
    return device;
  }
};

TEST_F(ParameterSettingsModel, SuggestionListsKeepTheirOrderAndTranslate) {
  // The sizes are asserted, not just expected, because the indexed reads below would run past a
  // shorter list.
  ASSERT_EQ(ParameterNameSuggestions().size(), 22u);
  ASSERT_EQ(ParameterSymbolSuggestions().size(), 22u);
  ASSERT_EQ(UnitSuggestions().size(), 15u);
  EXPECT_EQ(ParameterNameSuggestions()[12], "Азот");
  EXPECT_EQ(ParameterSymbolSuggestions()[19], "Eₕ");
  EXPECT_EQ(UnitSuggestions()[9], "г/м³");
  // The lists are fetched again after the switch: the same index must now give the English text,
  // as index 9 does with "г/м³" and "g/m³".
  TLanguageManager::GetInstance().SetEnglishLanguage();
  EXPECT_EQ(ParameterNameSuggestions()[3], "Heat flux density");
  EXPECT_EQ(ParameterNameSuggestions()[21], "Signal");
  EXPECT_EQ(UnitSuggestions()[2], "mmHg");
  EXPECT_EQ(UnitSuggestions()[9], "g/m³");
  EXPECT_EQ(UnitSuggestions()[14], "*");
  EXPECT_EQ(ParameterSymbolSuggestions()[4], "CH₄");
}

TEST_F(ParameterSettingsModel, MakerRequestExampleFollowsTheDevicesLink) {
  auto com = std::make_shared<TCommunicationTerminalKavexCOM>();
  com->SetAddress(1);
  struct TCase {
    const char* Name;
    ICommunicationTerminalRef Terminal;
    std::string Memory;
    const TParameterClass* Class;
    std::string Size;
    std::string Example;
  };
  // In the serial row AD is the low byte of the sum of the characters before it: 0x24 + 0xC1 +
  // 0xA4 + 0x124 = 0x2AD. In the USB and network rows the memory byte is the letter's code with
  // bit 7 set: F gives 0x81, and Q, whose code is 0x51, gives 0xD1. USB sends memory before size,
  // UDP and Wi-Fi send size first in two bytes. The last three rows have no example: the link has
  // none, or the settings are not valid for the class.
  const TCase cases[] = {
      {"serial", com, "R", &KavexDouble(), "4", "$0001RR000004AD<0x0D>"},
      {"USB", std::make_shared<TCommunicationTerminalKavexUSB>(), "R", &KavexDouble(), "4",
       "0x00 0x00 0x00 0x00 0x80 0x04 0x83 "},
      // A letter without a code of its own goes out as its character code with bit 7 set.
      {"USB, memory Q", std::make_shared<TCommunicationTerminalKavexUSB>(), "Q", &KavexInteger(), "2",
       "0x00 0x00 0x00 0x00 0xD1 0x02 0xD2 "},
      {"UDP", std::make_shared<TCommunicationTerminalKavexUDP>(), "F", &KavexDouble(), "8",
       "0x00 0x00 0x00 0x00 0x08 0x00 0x81 0x00 "},
      {"Wi-Fi", std::make_shared<TCommunicationTerminalKavexWiFi>(), "R", &KavexInteger(), "1",
       "0x00 0x00 0x00 0x00 0x01 0x00 0x80 0x00 "},
      {"Bluetooth LE", std::make_shared<TCommunicationTerminalKavexBLE>(), "R", &KavexDouble(), "4", ""},
      {"double of size 2", com, "R", &KavexDouble(), "2", ""},
      {"two memory letters", com, "RR", &KavexDouble(), "4", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The raw pointer passed below belongs to this local, so the device has to stay in scope until
    // the comparison is done.
    const auto device = DeviceOn(c.Terminal);
    TReadSettingsValues values;
    values.Memory = c.Memory;
    values.SizeText = c.Size;
    EXPECT_EQ(KavexRequestExample(device.get(), values, c.Class), c.Example);
  }
  TReadSettingsValues values;
  EXPECT_EQ(KavexRequestExample(nullptr, values, &KavexDouble()), "") << "no device, no example";
  // The temporary device lives until the end of the full expression, so its pointer is still good
  // inside the call.
  EXPECT_EQ(KavexRequestExample(DeviceOn(com).get(), values, nullptr), "") << "no class, no example";
  // D has a code of its own, whereas Q falls back to its character code, the value behind 0xD1 in
  // the table above.
  EXPECT_EQ(MemoryTypeCode('D'), 4);
  EXPECT_EQ(MemoryTypeCode('Q'), 0x51);
}

// The size field counts bytes while a Modbus request counts registers of two bytes, so the
// expected frames also pin that conversion. The function and register fields are decimal text.
TEST_F(ParameterSettingsModel, ModbusPollExampleIsTheFramingsRequest) {
  auto rtu = std::make_shared<TCommunicationTerminalModbusRTU>();
  auto ascii = std::make_shared<TCommunicationTerminalModbusASCII>();
  ascii->SetSlaveID(0x11);
  auto tcp = std::make_shared<TCommunicationTerminalModbusTCP>();
  tcp->SetUnitID(7);
  TReadSettingsValues values;
  values.FunctionText = "3";
  values.RegisterText = "107";
  values.SizeText = "2";
  // Register 107 is 0x6B and two bytes make one register. The slave byte 1 is the terminal's
  // default, as no address was set; the last two bytes are the CRC.
  EXPECT_EQ(ModbusPollExample(DeviceOn(rtu).get(), values, &ModbusInteger()),
            Bytes({0x01, 0x03, 0x00, 0x6B, 0x00, 0x01, 0xF5, 0xD6}));
  const std::string request = BuildModbusASCIIRequest(0x11, 3, 107, 1);
  // The built request ends in a real carriage return and line feed. Those two characters are cut
  // off and replaced by the visible tags that the example shows.
  EXPECT_EQ(ModbusPollExample(DeviceOn(ascii).get(), values, &ModbusInteger()),
            request.substr(0, request.size() - 2) + "<0x0D><0x0A>");
  values.FunctionText = "4";
  values.RegisterText = "0";
  values.SizeText = "8";
  // A TCP frame has no checksum. Its length field is 6, for the unit, the function, two register
  // bytes and two count bytes; 8 bytes of data make a count of 4.
  EXPECT_EQ(ModbusPollExample(DeviceOn(tcp).get(), values, &ModbusDouble()),
            Bytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x07, 0x04, 0x00, 0x00, 0x00, 0x04}));
  // The framing tests' first vector: slave 1, function 3, register 0, one register.
  values.FunctionText = "3";
  // One byte still takes a whole register, so the count is rounded up to 1 and not down to 0.
  values.SizeText = "1";
  EXPECT_EQ(ModbusPollExample(DeviceOn(rtu).get(), values, &ModbusInteger()),
            Bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));
  ascii->SetSlaveID(1);
  // The check byte is the two's complement of the sum: 1 + 3 + 1 = 5, which gives FB.
  EXPECT_EQ(ModbusPollExample(DeviceOn(ascii).get(), values, &ModbusInteger()), ":010300000001FB<0x0D><0x0A>");
  values.SizeText = "2";
  EXPECT_EQ(ModbusPollExample(DeviceOn(rtu).get(), values, &ModbusDouble()), "") << "a double of two bytes";
  // A link that does not speak Modbus gives an empty example although the settings themselves are
  // fine.
  EXPECT_EQ(
      ModbusPollExample(DeviceOn(std::make_shared<TCommunicationTerminalKavexCOM>()).get(), values, &ModbusInteger()),
      "");
}

// The example starts from the bytes 01 23 45 67 89 AB CD EF, cut to the size, and shows them after
// the chosen swaps.
TEST_F(ParameterSettingsModel, ByteOrderExampleAppliesTheSwaps) {
  struct TCase {
    const char* Size;
    bool Byte, Word, DWord;
    const TParameterClass* Class;
    std::string Example;
  };
  // With all three swaps on eight bytes, the byte swap gives 23 01 67 45 AB 89 EF CD, the word
  // swap 67 45 23 01 EF CD AB 89, and the double word swap EF CD AB 89 67 45 23 01, a full
  // reversal. A size that is not a number gives no text.
  const TCase cases[] = {
      {"4", false, true, false, &ModbusDouble(), Bytes({0x45, 0x67, 0x01, 0x23})},
      {"2", true, false, false, &ModbusInteger(), Bytes({0x23, 0x01})},
      {"8", true, true, true, &ModbusInteger(), Bytes({0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01})},
      // A size the class refuses still shows its bytes.
      {"2", false, false, false, &ModbusDouble(), Bytes({0x01, 0x23})},
      {"x", false, false, false, &ModbusDouble(), ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Size) + (c.Byte ? " byte" : "") + (c.Word ? " word" : "") + (c.DWord ? " dword" : ""));
    TReadSettingsValues values;
    values.SizeText = c.Size;
    values.ByteSwap = c.Byte;
    values.WordSwap = c.Word;
    values.DWordSwap = c.DWord;
    EXPECT_EQ(ModbusByteOrderExample(values, c.Class), c.Example);
  }
  EXPECT_EQ(ModbusByteOrderExample(TReadSettingsValues{}, nullptr), "");
}

TEST_F(ParameterSettingsModel, ValidationAndEnablesFollowTheSize) {
  struct TCase {
    const TParameterClass* Class;
    const char* Size;
    const char* Mask;
    bool Valid;
  };
  // A double takes 4 or 8 bytes and has no use for a mask, so an empty one passes. An integer
  // needs a readable hexadecimal mask: an empty one, a letter beyond F and one too long for 64
  // bits are refused, the last for its length and not its value.
  const TCase cases[] = {
      {&KavexDouble(), "4", "", true},     {&KavexDouble(), "8", "", true},
      {&KavexDouble(), "2", "", false},    {&KavexInteger(), "2", "FF", true},
      {&KavexInteger(), "3", "FF", false}, {&KavexInteger(), "8", "", false},
      {&KavexInteger(), "1", "G", false},  {&KavexInteger(), "4", "00000000000000000", false},
      {&KavexInteger(), "", "FF", false},  {nullptr, "4", "FF", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Size) + " " + c.Mask);
    TReadSettingsValues values;
    values.SizeText = c.Size;
    values.Mask = c.Mask;
    EXPECT_EQ(ValidateKavexReadSettings(values, c.Class), c.Valid);
    // The row without a class stops here, since the lookup below dereferences it. The other rows
    // must give the same verdict for the Modbus class of the same kind, double or integer.
    if (c.Class != nullptr) {
      const TParameterClass& modbus = ParameterClassSupport(*c.Class).Double ? ModbusDouble() : ModbusInteger();
      EXPECT_EQ(ValidateModbusReadSettings(values, &modbus), c.Valid);
    }
  }
  // The unsigned box needs a size below 8; swaps need whole registers, words and double words.
  TReadSettingsValues values;
  // Every box starts ticked so that a box found clear afterwards was cleared by
  // ApplyReadSettingsEnables.
  values.Unsigned = values.ByteSwap = values.WordSwap = values.DWordSwap = true;
  values.SizeText = "8";
  ApplyReadSettingsEnables(ReadSettingsEnables(values.SizeText), values);
  EXPECT_FALSE(values.Unsigned);
  EXPECT_TRUE(values.ByteSwap && values.WordSwap && values.DWordSwap);
  // Ticked again because the size of 8 has just cleared it; applying the enables clears boxes but
  // does not bring them back.
  values.Unsigned = true;
  values.SizeText = "2";
  ApplyReadSettingsEnables(ReadSettingsEnables(values.SizeText), values);
  EXPECT_TRUE(values.Unsigned && values.ByteSwap);
  EXPECT_FALSE(values.WordSwap || values.DWordSwap);
  // Seven is below 8, so the value may be unsigned, but it is not a whole number of registers, so
  // no swap is offered.
  const TReadSettingsEnables seven = ReadSettingsEnables("7");
  EXPECT_TRUE(seven.Unsigned);
  EXPECT_FALSE(seven.ByteSwap || seven.WordSwap || seven.DWordSwap);
  EXPECT_FALSE(ReadSettingsEnables("").Known);
}

// A disabled box names the sizes that enable it, by the size field's caption, in both languages.
TEST_F(ParameterSettingsModel, DisabledReadBoxesNameTheSizesThatEnableThem) {
  using enum TReadSettingsBox;
  struct TCase {
    const char* Size;
    TReadSettingsBox Box;
    std::string Russian, English;  // empty: enabled
  };
  // The rows stand on both sides of the limits: 8 against 7 for the unsigned box, 3 against 2 for
  // the byte swap, 4 against 8 for the double word swap.
  const TCase cases[] = {
      {"8", Unsigned, "Укажите в поле \"Размер\" значение меньше 8: значение из 8 байт только знаковое",
       "Set \"Size\" below 8: an 8-byte value is signed only"},
      {"7", Unsigned, "", ""},
      {"8", DWordSwap, "", ""},
      {"3", ByteSwap, "Укажите в поле \"Размер\" значение 2, 4 или 8", "Set \"Size\" to 2, 4 or 8"},
      {"2", ByteSwap, "", ""},
      {"2", WordSwap, "Укажите в поле \"Размер\" значение 4 или 8", "Set \"Size\" to 4 or 8"},
      {"4", DWordSwap, "Укажите в поле \"Размер\" значение 8", "Set \"Size\" to 8"},
  };
  for (const auto language : {TLanguageManager::TLanguage::Russian, TLanguageManager::TLanguage::English}) {
    TLanguageManager::GetInstance().SetLanguage(language);
    const bool russian = language == TLanguageManager::TLanguage::Russian;
    for (const TCase& c : cases) {
      const std::string& reason = russian ? c.Russian : c.English;
      // The caption is passed in by the caller and quoted in the reason, so it has to be in the
      // same language as the current setting. An empty expected reason also means that the box is
      // enabled.
      EXPECT_EQ(ReadSettingsBoxState(ReadSettingsEnables(c.Size), c.Box, russian ? "Размер" : "Size"),
                (TControlState{reason.empty(), reason}))
          << c.Size;
    }
  }
  TLanguageManager::GetInstance().SetLanguage(TLanguageManager::TLanguage::Russian);
}

// Values go from text fields into a parameter and are read back into a second set of values, so a
// field lost on either way shows up. The polynomial coefficients run from the constant term
// upwards.
TEST_F(ParameterSettingsModel, SettingsGoIntoTheParameterAndBack) {
  TKavexIntegerParameter integer(nullptr);
  TReadSettingsValues values;
  values.Memory = "F";
  // Above 65535 on purpose: the maker's address must not be cut to 16 bits.
  values.AddressText = "70000";
  values.SizeText = "2";
  values.Unsigned = true;
  values.RightShift = 3;
  values.Mask = "00FF00";
  values.IntegerPolynomialCoefficients = {1, 2, 0, 3};
  SetKavexReadSettings(values, integer);
  EXPECT_EQ(integer.Memory(), 'F');
  EXPECT_EQ(integer.Address(), 70000);
  EXPECT_EQ(integer.Size(), 2);
  EXPECT_TRUE(integer.Unsigned());
  EXPECT_EQ(integer.RightShift(), 3);
  EXPECT_EQ(integer.Mask(), 0xFF00u);
  EXPECT_EQ(integer.PolynomialCoefficients(), (std::vector<int64_t>{1, 2, 0, 3}));
  TReadSettingsValues back;
  GetKavexReadSettings(integer, back);
  // The mask comes back padded to 16 digits, so "00FF00" and "FF00" read back alike.
  EXPECT_EQ(back.Mask, "000000000000FF00");
  EXPECT_EQ(back.AddressText, "70000");
  EXPECT_EQ(back.Memory, "F");
  // An unreadable mask is written as all ones.
  values.Mask = "";
  // With all ones no bit of the value is masked away, so a blank field does not turn readings into
  // zero.
  SetKavexReadSettings(values, integer);
  EXPECT_EQ(integer.Mask(), ~uint64_t{0});

  TModbusDoubleParameter modbus(nullptr);
  // Set on the parameter and not in modbusValues; it must still be 3 when read back after the
  // other settings have been written.
  modbus.SetDecimal(3);
  TReadSettingsValues modbusValues;
  modbusValues.FunctionText = "4";
  // The highest register number that fits the two register bytes of a request.
  modbusValues.RegisterText = "65535";
  modbusValues.SizeText = "8";
  modbusValues.WordSwap = true;
  modbusValues.FloatPolynomialCoefficients = {0.5, 2.0};
  SetModbusReadSettings(modbusValues, modbus);
  EXPECT_EQ(modbus.Function(), 4);
  EXPECT_EQ(modbus.Register(), 65535);
  EXPECT_TRUE(modbus.WordSwap());
  EXPECT_FALSE(modbus.ByteSwap());
  EXPECT_EQ(modbus.PolynomialCoefficients(), (std::vector<double>{0.5, 2.0}));
  TReadSettingsValues modbusBack;
  GetModbusReadSettings(modbus, modbusBack);
  EXPECT_EQ(modbusBack.Decimal, 3);
  EXPECT_EQ(modbusBack.SizeText, "8");

  // Kavex functions refuse a Modbus parameter and the other way round. The cast throws, so a
  // mix-up does not pass silently.
  EXPECT_THROW(GetKavexReadSettings(modbus, back), std::bad_cast);
  EXPECT_THROW(SetModbusReadSettings(values, integer), std::bad_cast);
}

TEST_F(ParameterSettingsModel, PolynomialsRebuildAndPrint) {
  // The six edit fields are cut after the last coefficient that is not zero, and zeros before it
  // stay because position gives the power.
  EXPECT_EQ(RebuildPolynomialCoefficients(std::array<int64_t, 6>{1, 2, 0, 3, 0, 0}),
            (std::vector<int64_t>{1, 2, 0, 3}));
  // At least two coefficients remain, so a constant of 5 is kept as {5, 0}.
  EXPECT_EQ(RebuildPolynomialCoefficients(std::array<int64_t, 6>{5, 0, 0, 0, 0, 0}), (std::vector<int64_t>{5, 0}));
  EXPECT_EQ(RebuildPolynomialCoefficients(std::array<double, 6>{0, 0, 0, 0, 0, 1.5}),
            (std::vector<double>{0, 0, 0, 0, 0, 1.5}));
  EXPECT_EQ(PolynomialCoefficientsText(std::vector<double>{0.0, 1.0}, 0), "0 + 1 • x");
  SetDecimalSeparator(',');
  EXPECT_EQ(PolynomialCoefficientsText(std::vector<double>{-0.25, 1.5, 0, 2}, 2),
            "-0,25 + 1,50 • x + 0,00 • x² + 2,00 • x³");
  // Terms are joined with a plus whatever their sign, hence "+ -5". Integer coefficients take no
  // number of decimals.
  EXPECT_EQ(PolynomialCoefficientsText(std::vector<int64_t>{1, 2, 0, 3, 4, -5}),
            "1 + 2 • x + 0 • x² + 3 • x³ + 4 • x⁴ + -5 • x⁵");
  TReadSettingsValues values;
  values.Decimal = 1;
  // Values left at their defaults print as 0 + 1 • x, which returns the reading unchanged. The
  // class decides which coefficients are printed, and Decimal counts for the double but not for
  // the integer.
  EXPECT_EQ(PolynomialCoefficientsText(values, &KavexDouble()), "0,0 + 1,0 • x");
  EXPECT_EQ(PolynomialCoefficientsText(values, &ModbusInteger()), "0 + 1 • x");
}

// ---- calculation ----

class CalculationSettings : public ParameterSettingsModel {
 protected:
  // The device list is global, so devices left in it would be seen by the next test and would
  // shift the names that AddDevice makes from the count.
  ~CalculationSettings() override { Devices().Clear(); }
  // A device in the global list: one channel of aMeasured measured parameters, then a calculated one.
  TDevice& AddDevice(int aMeasured) {
    // The calculated parameter goes in last. Calculated() relies on that, and a parameter's index
    // in the device equals its P number as long as nothing is inserted.
    auto device = MakeDeviceRef(std::make_unique<test::TTestDevice>());
    TChannel* channel = device->AddChannel(std::make_unique<TChannel>(device.get()));
    for (int i = 0; i < aMeasured; ++i) {
      auto* parameter = channel->AddParameter(std::make_unique<TMeasuredDoubleParameter>(channel));
      parameter->SetName("P" + std::to_string(i));
    }
    channel->AddParameter(std::make_unique<TCalculatedDoubleParameter>(channel));
    device->SetName("D" + std::to_string(Devices().Count()));
    Devices().Add(device);
    // The list holds its own reference, so the returned one stays valid until the device is
    // extracted or the list is cleared.
    return *device;
  }
  static TCalculatedDoubleParameter& Calculated(TDevice& aDevice) {
    // The cast is to a reference, so a device whose last parameter is not a calculated one throws
    // here.
    return dynamic_cast<TCalculatedDoubleParameter&>(*aDevice.Parameters().back());
  }
  static TParameter* At(TDevice& aDevice, size_t aIndex) { return aDevice.Parameters().at(aIndex); }
  static std::vector<std::string> Names(const TCalculationSettingsModel& aModel) {
    std::vector<std::string> names;
    for (const auto& variable : aModel.Variables()) names.push_back(variable.Name);
    return names;
  }
};

TEST_F(CalculationSettings, NewVariablesTakeTheFirstFreeNameAndSkipBoundParameters) {
  TDevice& device = AddDevice(6);
  TCalculatedDoubleParameter& edited = Calculated(device);
  // X1 is left out on purpose to show how a gap in the names is treated.
  edited.SetVariables({{"X0", At(device, 0)->GUID()}, {"X2", At(device, 1)->GUID()}});
  TCalculationSettingsModel model;
  model.GetSettings(edited);
  // Index 1 is bound to X2 already and is skipped without an error. Index 2 becomes X3, as the gap
  // at X1 is not filled.
  model.AddVariables({At(device, 1), At(device, 2)});
  EXPECT_EQ(Names(model), (std::vector<std::string>{"X0", "X2", "X3"}));
  EXPECT_EQ(model.Variables()[2].GUID, At(device, 2)->GUID());
  // Sorted as text: X10 comes before X2.
  for (size_t i = 3; i < 6; ++i) model.AddVariables({At(device, i)});
  // Formulas are put into upper case when set, which lets them match the variable names.
  model.SetFormula("x0");
  EXPECT_EQ(model.Formula(), "X0");
  // An empty list is a valid request and changes nothing.
  model.AddVariables({});
  const std::vector<std::string> expected{"X0", "X2", "X3", "X4", "X5", "X6"};
  EXPECT_EQ(Names(model), expected);
}

TEST_F(CalculationSettings, RefusalsKeepTheListAsItWas) {
  TDevice& device = AddDevice(6);  // the calculated parameter is index 6
  TDevice& other = AddDevice(1);
  // Move the edited parameter to index 2 of its device: a calculated parameter third in its device.
  TChannel& channel = *device.Channels()[0];
  // The insertion moves the later parameters down by one: what was index 2 is now 3, and the
  // device's first calculated parameter goes from 6 to 7.
  auto* third = static_cast<TCalculatedDoubleParameter*>(
      channel.InsertParameter(2, std::make_unique<TCalculatedDoubleParameter>(&channel)));
  ASSERT_EQ(third->IndexInDevice(), 2);
  TCalculationSettingsModel model;
  model.GetSettings(*third);
  model.AddVariables({At(device, 1)});
  EXPECT_EQ(model.Variables().size(), 1u);
  try {
    // The first parameter would be accepted by itself, the second stands after the edited one in
    // its device. The whole batch must be refused, so the check has to come before anything is
    // added.
    model.AddVariables({At(other, 0), At(device, 5)});
    FAIL() << "a parameter computed after the edited one was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("выше по структуре"), std::string::npos) << e.what();
  }
  EXPECT_EQ(model.Variables().size(), 1u) << "a refusal adds nothing";
  // The edited parameter cannot feed its own formula.
  EXPECT_THROW(model.AddVariables({third}), std::runtime_error);
  // Position counts within the edited parameter's own device; a parameter of another device is
  // accepted.
  model.AddVariables({At(other, 0)});
  EXPECT_EQ(model.Variables().size(), 2u);
  // Editing to its own parameter is no duplicate; to another variable's parameter is.
  model.EditVariable(0, *At(device, 1));
  try {
    model.EditVariable(0, *At(other, 0));
    FAIL() << "a parameter was bound twice";
  } catch (const std::runtime_error& e) {
    // The message names the variable that already holds the parameter: X0 reads index 1 of the
    // device and X1 reads the other device.
    EXPECT_EQ(std::string(e.what()), "Параметр уже присутствует в списке как переменная X1!");
  }
  EXPECT_THROW(model.EditVariable(0, *At(device, 5)), std::runtime_error);
  // Both refused edits must leave the variable bound as before.
  EXPECT_EQ(model.Variables()[0].GUID, At(device, 1)->GUID());
  model.EditVariable(0, *At(device, 0));
  EXPECT_EQ(model.Variables()[0].GUID, At(device, 0)->GUID());
  // A new parameter (nothing edited yet) takes anything but a duplicate.
  TCalculationSettingsModel fresh;
  // No parameter has been loaded into this model, so there is no position to compare with, and
  // index 5 and the calculated parameter are both taken. The repeated index 5 is skipped, which
  // leaves two variables.
  fresh.AddVariables({At(device, 5), third, At(device, 5)});
  EXPECT_EQ(Names(fresh), (std::vector<std::string>{"X0", "X1"}));
}

TEST_F(CalculationSettings, FormulaIsCheckedOnWholeNames) {
  TDevice& device = AddDevice(3);
  TDevice& doomed = AddDevice(1);
  // Copied before the device leaves the list, because the test needs the identifier afterwards.
  const TGUID gone = At(doomed, 0)->GUID();
  TCalculatedDoubleParameter& edited = Calculated(device);
  // X1 is the beginning of X10, so a checker that replaced names as plain text would turn X10 into
  // something else.
  edited.SetVariables({{"X1", At(device, 0)->GUID()}, {"X10", At(device, 1)->GUID()}, {"X2", At(device, 2)->GUID()}});
  TCalculationSettingsModel model;
  model.GetSettings(edited);
  struct TCase {
    const char* Formula;
    bool Valid;
  };
  // Refused are an unknown variable, an unfinished sum, an unknown function and an empty formula.
  // Nested calls and the built-in RHumToDP pass.
  const TCase cases[] = {
      {"X1+X10", true}, {"X1/(X10-X2)", true}, {"min(X1, max(X2, 3))", true}, {"X1+X3", false},
      {"X1+", false},   {"NOSUCH(X1)", false}, {"RHumToDP(X1, X2)", true},    {"", false},
  };
  for (const TCase& c : cases) {
    model.SetFormula(c.Formula);
    EXPECT_EQ(model.ValidateSettings(), c.Valid) << c.Formula;
  }
  edited.SetVariables({{"X1", At(device, 0)->GUID()}, {"X10", gone}});
  // Takes the device out of the global list, where variables look up their parameters. From here
  // on the test uses the copied identifier and not the device.
  Devices().Extract(&doomed);
  model.GetSettings(edited);
  model.SetFormula("X1+X10");
  // The formula has the same form as the valid first case, so the refusal comes from the missing
  // parameter alone.
  EXPECT_FALSE(model.ValidateSettings()) << "X10 reads a deleted parameter";
  // A variable whose parameter is gone keeps its row with a placeholder, so the user can find it
  // and rebind or remove it.
  const auto rows = model.Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Parameter, At(device, 0)->ShortPath() + At(device, 0)->ShortName());
  EXPECT_EQ(rows[1].Parameter, "<параметр не найден!>");
}

TEST_F(CalculationSettings, CopyRemapsOwnDeviceVariablesOnlyWhenAllFit) {
  // Counting the calculated parameter, the source has 5 parameters, the large device 6 and the
  // small one 2.
  TDevice& source = AddDevice(4);
  TDevice& other = AddDevice(1);
  TDevice& large = AddDevice(5);
  TDevice& small = AddDevice(1);
  TCalculatedDoubleParameter& copied = Calculated(source);
  const TGUID missing = TGUID::NewGUID();
  // The variables cover three kinds: two from the source's own device at indexes 0 and 3, one from
  // another device, and one that matches no parameter.
  copied.SetVariables(
      {{"X0", At(source, 0)->GUID()}, {"X1", At(source, 3)->GUID()}, {"X2", At(other, 0)->GUID()}, {"X3", missing}});
  copied.SetFormula("X0+X1");
  TCalculationSettingsModel model;
  // Variables of the source's own device are moved to the parameters with the same indexes in the
  // device of the target channel.
  model.SmartGetSettings(copied, *large.Channels()[0]);
  ASSERT_EQ(model.Variables().size(), 4u);
  EXPECT_EQ(model.Variables()[0].GUID, At(large, 0)->GUID());
  EXPECT_EQ(model.Variables()[1].GUID, At(large, 3)->GUID());
  // Links to other devices and unknown identifiers are carried over untouched, since they have no
  // counterpart in the target.
  EXPECT_EQ(model.Variables()[2].GUID, At(other, 0)->GUID());
  EXPECT_EQ(model.Variables()[3].GUID, missing);
  EXPECT_EQ(model.Formula(), "X0+X1");
  // Index 3 does not exist in a device of two parameters: nothing moves.
  model.SmartGetSettings(copied, *small.Channels()[0]);
  // Index 0 would fit the small device, but moving it alone would leave a formula that reads from
  // two devices, so all variables stay as copied.
  EXPECT_EQ(model.Variables(), copied.Variables());
}

TEST_F(CalculationSettings, GroupGetsOneFormulaAndTheDevicesPollIsNotCutInto) {
  TDevice& device = AddDevice(2);
  TChannel& channel = *device.Channels()[0];
  auto* second = static_cast<TCalculatedDoubleParameter*>(
      channel.AddParameter(std::make_unique<TCalculatedDoubleParameter>(&channel)));
  auto& first = dynamic_cast<TCalculatedDoubleParameter&>(*At(device, 2));
  first.SetFormula("X0");
  first.SetVariables({{"X0", At(device, 0)->GUID()}});
  TCalculationSettingsModel model;
  // Loading a group starts blank even though the first member has a formula and a variable,
  // because the dialog writes one common setting to all members.
  model.GetSettings(std::vector<const TCalculatedParameter*>{&first, second});
  EXPECT_TRUE(model.Variables().empty());
  EXPECT_EQ(model.Formula(), "");
  model.AddVariables({At(device, 1)});
  model.SetFormula("x0*2");
  // The check for reading itself covers all members of the group and not just the first.
  EXPECT_THROW(model.AddVariables({second}), std::runtime_error) << "a member of the group is itself";
  // A poll holds the device's monitor: the write waits for its end.
  std::unique_lock poll(device.Monitor());
  std::atomic<bool> written{false};
  const std::vector<TCalculatedParameter*> group{&first, second};
  // The writes run on a thread of their own because SetSettings has to wait for the monitor that
  // this thread holds.
  std::thread dialog([&] {
    for (TCalculatedParameter* parameter : group) model.SetSettings(*parameter);
    written = true;
  });
  // This thread still owns the monitor, so the read cannot overlap the write. An ASSERT here would
  // leave the function with a joinable thread, and its destructor would end the process.
  EXPECT_EQ(first.Formula(), "X0") << "written during the poll";
  // Must come before the join: the other thread waits for the monitor, and joining first would
  // block both for good.
  poll.unlock();
  dialog.join();
  EXPECT_TRUE(written);
  for (const TCalculatedParameter* parameter : group) {
    EXPECT_EQ(parameter->Formula(), "X0*2");
    // The variable got the name X0 because the group started with an empty list; the first
    // member's old binding to index 0 is replaced.
    EXPECT_EQ(parameter->Variables(), (TFormulaVariables{{"X0", At(device, 1)->GUID()}}));
  }
}

TEST_F(CalculationSettings, HelpTextHasItsBlankLinesAndTwins) {
  const std::string russian = CalculationHelpText();
  // Read before the switch to English, so it relies on Russian being the language at the start of
  // a test.
  EXPECT_EQ(russian.substr(0, russian.find('\n')), "Общая информация о пересчёте:");
  EXPECT_NE(russian.find("(.).\n\nФункции общего назначения:"), std::string::npos);
  TLanguageManager::GetInstance().SetEnglishLanguage();
  EXPECT_EQ(CalculationHelpCaption(), "Calculated parameters");
  // The English text has two zero-width spaces at this place. They are written as escapes because
  // they would not be seen in the source.
  EXPECT_NE(CalculationHelpText().find("values \u200B\u200Bto parts per million"), std::string::npos);
  // The model is empty, so index 0 has no variable; the question is then built with an empty name
  // instead of failing.
  EXPECT_EQ(TCalculationSettingsModel().RemoveQuestion(0), "Delete variable ?");
}

// ---- OPC item ----

// The texts and item identifiers of a tree, one line per item, indented by depth; grey items
// marked with "~".
void Describe(const TTreeViewSelectionItems& aItems, const std::string& aIndent, std::string& aText) {
  // Appends to aText, so a caller that describes a second tree has to clear the string first.
  for (const auto& item : aItems) {
    // A selectable item prints its identifier after the equals sign, as in "Pressure
    // =Boiler.Pressure"; a grey branch prints as "~Boiler".
    aText += aIndent + (item->Color == 0x80000000 ? "~" : "") + item->Text +
             (item->Selectable ? " =" + item->ItemID : "") + "\n";
    Describe(item->Children, aIndent + "  ", aText);
  }
}

class OPCParameterSettings : public ParameterSettingsModel {
 protected:
  OPCParameterSettings() {
    // The fake is a member, so its class is registered before this body runs and before the
    // terminal is given the class id.
    FServer.FillBoilerHouse();
    auto terminal = std::make_shared<TCommunicationTerminalOPC>();
    terminal->SetClassID(StringToGUID(test::TOPCBrowseServerFake::ClassID));
    // Not an owner: the pointer stays good as long as FDevice holds the terminal.
    FTerminal = terminal.get();
    FDevice = DeviceOn(terminal);
  }
  static const TParameterClass& OPCDouble() { return ClassOf(TOPCDoubleParameter::ClassIdentifier()); }
  static const TParameterClass& OPCInteger() { return ClassOf(TOPCIntegerParameter::ClassIdentifier()); }
  // The session lives for this call alone, so the server is disconnected on return and also when
  // the browse throws. The result must therefore hold nothing that needs the connection.
  TOPCBrowseResult Browse(const TParameterClass& aClass) {
    TOPCDASession session(FDevice.get());
    return BrowseOPCAddressSpace(*session.Server<IOPCBrowseServerAddressSpace>(SOPCNoBrowseInterface),
                                 OPCParameterClassVarTypes(aClass));
  }
  // Declared first and so destroyed last: the class is still registered while the device and its
  // terminal are torn down.
  test::TOPCBrowseServerFake FServer;
  TCommunicationTerminalOPC* FTerminal;
  std::unique_ptr<TDevice> FDevice;
};

TEST_F(OPCParameterSettings, TreeListsReadableLeavesOfTheClassTypesBeforeBranches) {
  // Setpoint must be missing because it cannot be read, and Starts and Hours because they are
  // integers.
  TOPCBrowseResult found = Browse(OPCDouble());
  ASSERT_TRUE(found.Hierarchical);
  std::string tree;
  Describe(found.Tree, "", tree);
  // Leaves by the class's type order (single before double), then the branches; a branch without
  // such leaves stays grey and empty.
  EXPECT_EQ(tree,
            "Outside =Outside\n~Boiler\n  Pressure =Boiler.Pressure\n  Temperature =Boiler.Temperature\n~Counters\n");
  // The terminal lets go of the server when the session ends, not just when the terminal itself is
  // destroyed.
  EXPECT_FALSE(FTerminal->OPCDAServer()) << "disconnected after the browse";
  // A server that cannot browse to its root is climbed up to it.
  FServer->NoBrowseTo = true;
  // The position is left inside Boiler. A browse that did not climb first would list that branch's
  // leaves as if they were the root.
  FServer->Position = {"Boiler"};
  found = Browse(OPCInteger());
  // Describe appends, so the first tree has to go before the second is described.
  tree.clear();
  Describe(found.Tree, "", tree);
  EXPECT_EQ(tree, "~Boiler\n  Starts =Boiler.Starts\n~Counters\n  Hours =Counters.Hours\n");
}

TEST_F(OPCParameterSettings, FlatServersGiveOneListAndOthersNothing) {
  // 2 is the flat organization of the OPC DA standard. The address space itself is unchanged; the
  // client just has to ask for it in another way.
  FServer->Organization = 2;
  TOPCBrowseResult found = Browse(OPCInteger());
  EXPECT_TRUE(found.Flat);
  // A flat list has full identifiers, since it has no branches to show where a leaf belongs.
  EXPECT_EQ(found.ItemIDs, (std::vector<std::string>{"Boiler.Starts", "Counters.Hours"}));
  // An organization that is neither flat nor hierarchical gives an empty result with both flags
  // clear, and no exception.
  FServer->Organization = 7;
  found = Browse(OPCDouble());
  EXPECT_FALSE(found.Flat || found.Hierarchical);
  EXPECT_TRUE(found.ItemIDs.empty() && found.Tree.empty());
}

TEST_F(OPCParameterSettings, MissingInterfacesAndLinksAreRefused) {
  FServer->HasBrowse = false;
  try {
    Browse(OPCDouble());
    FAIL() << "browsed without the interface";
  } catch (const std::runtime_error& e) {
    // The interface is missing although the server was created, so the message has to name the
    // interface and not the connection.
    EXPECT_EQ(std::string(e.what()),
              "OPC-сервер не поддерживает интерфейс IOPCBrowseServerAddressSpace просмотра своей структуры!");
  }
  EXPECT_FALSE(FTerminal->OPCDAServer()) << "disconnected after the error too";
  const auto kavex = DeviceOn(std::make_shared<TCommunicationTerminalKavexUSB>());
  // Both a link that is not OPC and the lack of a device are refused when the session is built,
  // before any server is asked.
  EXPECT_THROW(TOPCDASession{kavex.get()}, std::runtime_error);
  EXPECT_THROW(TOPCDASession{nullptr}, std::runtime_error);
  try {
    CheckOPCParameterClass(KavexDouble());
    FAIL() << "a maker's class was taken";
  } catch (const std::runtime_error& e) {
    // The refusal has an empty text, so whoever shows the error has no message to print for it.
    EXPECT_STREQ(e.what(), "");
  }
  EXPECT_NO_THROW(CheckOPCParameterClass(OPCInteger()));
}

TEST_F(OPCParameterSettings, PropertiesReadWithoutErrorBecomeLines) {
  // Property 5 has a value but also an error code, so it must get no line even though its value
  // could be printed.
  FServer->Properties["Boiler.Temperature"] = {{1, "Item Canonical DataType", TVariant(int16_t{5})},
                                               {2, "Item Value", TVariant(21.5)},
                                               {5, "Item Access Rights", TVariant(int32_t{1}), E_FAIL},
                                               {101, "Item Description", TVariant("boiler water")}};
  FServer->Properties["Boiler.Broken"] = {{2, "Item Value", TVariant(1.0), E_FAIL}};
  // Has to outlive the interface pointer taken from it, because ending the session disconnects the
  // server.
  TOPCDASession session(FDevice.get());
  auto properties = session.Server<IOPCItemProperties>(SOPCNoPropertiesInterface);
  // A line is the description, the value and its variant type, so the 16-bit 5 ends in VT_I2 and
  // the text in VT_BSTR.
  EXPECT_EQ(OPCItemPropertiesLines(*properties, "Boiler.Temperature"),
            (std::vector<std::string>{"Item Canonical DataType: 5 [VT_I2]", "Item Value: 21.5 [VT_R8]",
                                      "Item Description: boiler water [VT_BSTR]"}));
  // This item has a property whose reading fails, which gives an empty list. An item with no
  // properties at all throws instead, as the next step shows.
  EXPECT_TRUE(OPCItemPropertiesLines(*properties, "Boiler.Broken").empty()) << "every read failed: an empty window";
  try {
    OPCItemPropertiesLines(*properties, "Boiler.Pressure");
    FAIL() << "an item without properties";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Этот элемент не имеет свойств!");
  }
}

}  // namespace
}  // namespace km
