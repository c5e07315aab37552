// The parameter classes of the maker's protocol, Modbus, OPC and plain measured values: raw
// decoding, polynomials, texts, keys of the device file and the rules of each family.
#include "ModelTestSupport.h"
#include "base/IniFilesClassHelperUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "model/KavexIntegerParameterUnit.h"
#include "model/MeasuredDoubleParameterUnit.h"
#include "model/MeasuredIntegerParameterUnit.h"
#include "model/ModbusDoubleParameterUnit.h"
#include "model/ModbusIntegerParameterUnit.h"
#include "model/OPCDoubleParameterUnit.h"
#include "model/OPCIntegerParameterUnit.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace km::test {
namespace {

// Int64Min is one below -Int64Max, so the tables below can tell a clamp to the lower bound from a
// negated clamp to the upper one.
constexpr int64_t Int64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t Int64Min = std::numeric_limits<int64_t>::min();

// Copies the bit pattern in the byte order of the machine. The decoders expect the least
// significant byte first, so on a little-endian machine these bytes can be passed to them
// directly.
std::vector<uint8_t> FloatBytes(float aValue) {
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), &aValue, 4);
  return bytes;
}
std::vector<uint8_t> DoubleBytes(double aValue) {
  std::vector<uint8_t> bytes(8);
  std::memcpy(bytes.data(), &aValue, 8);
  return bytes;
}

// Adds no state of its own. Each test starts in Russian with a decimal comma and TearDown sets
// Russian again, so tests may switch the language without switching back.
class ParameterFamilies : public TRussianLocaleTest {};

// The bytes are read least significant first, widened to 64 bits with or without the sign, shifted
// right and then masked. For 34 12 with shift 4 and mask FF that is 0x1234, then 0x123, then 0x23.
// Lengths of 1, 2, 4 and 8 bytes decode; 3 bytes and none are refused. The sign is extended before
// the shift, so a signed -2 shifted by one fills all the lower 63 bits and gives Int64Max.
TEST_F(ParameterFamilies, IntegerDecodingTable) {
  struct {
    std::vector<uint8_t> bytes;
    bool isUnsigned;
    uint8_t shift;
    uint64_t mask;
    // Empty when the length is refused, which is kept apart from a decoded zero.
    std::optional<int64_t> raw;
  } cases[] = {
      {{0xFF, 0xFF}, false, 0, ~0ull, -1},
      {{0xFF, 0xFF}, true, 0, ~0ull, 65535},
      {{0x34, 0x12}, true, 4, 0xFF, 0x23},
      {{0x34, 0x12}, false, 64, ~0ull, 0x1234},  // the shift counts modulo 64
      {{0x80}, false, 0, ~0ull, -128},
      {{0x80}, true, 0, ~0ull, 128},
      {{0xFE, 0xFF, 0xFF, 0xFF}, false, 0, ~0ull, -2},
      {{0xFE, 0xFF, 0xFF, 0xFF}, true, 0, ~0ull, 4294967294},
      {{0xFE, 0xFF, 0xFF, 0xFF}, false, 1, ~0ull, Int64Max},                   // logical shift: zero fill
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true, 0, ~0ull, -1},  // 8 bytes taken whole
      {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, false, 8, 0xFFFF, 0x0302},
      {{0x01, 0x02, 0x03}, false, 0, ~0ull, std::nullopt},
      {{}, false, 0, ~0ull, std::nullopt},
  };
  for (const auto& c : cases) {
    // The unary plus prints the shift as a number; a plain uint8_t would be streamed as a
    // character.
    EXPECT_EQ(DecodeRawInteger(c.bytes, c.isUnsigned, c.shift, c.mask), c.raw) << c.bytes.size() << " " << +c.shift;
    // Parameters can be used without an owning channel, which keeps these tables free of a device.
    TKavexIntegerParameter parameter(nullptr);
    parameter.SetUnsigned(c.isUnsigned);
    parameter.SetRightShift(c.shift);
    parameter.SetMask(c.mask);
    // The 99 is there to show that refused bytes leave the previous value in place. For accepted
    // bytes Value() equals the raw number, because the default polynomial changes nothing.
    parameter.SetValue(99);
    EXPECT_EQ(parameter.SetValueFromBytes(c.bytes), c.raw.has_value());
    EXPECT_EQ(parameter.Value(), c.raw.value_or(99));
  }
}

// Four bytes are a float widened to double, eight bytes a double, and other lengths are refused.
// The expected value for -0.1f is itself widened from float, since it differs from the double
// -0.1.
TEST_F(ParameterFamilies, DoubleDecodingTable) {
  struct {
    std::vector<uint8_t> bytes;
    std::optional<double> raw;
  } cases[] = {
      {FloatBytes(2.5f), 2.5},      {FloatBytes(-0.1f), static_cast<double>(-0.1f)},
      {DoubleBytes(-0.1), -0.1},    {{0x00, 0x00, 0x80, 0x3F}, 1.0},
      {{0x00, 0x00}, std::nullopt}, {{0, 0, 0, 0, 0, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeRawDouble(c.bytes), c.raw) << c.bytes.size();
    TModbusDoubleParameter parameter(nullptr);
    EXPECT_EQ(parameter.SetValueFromBytes(c.bytes), c.raw.has_value());
  }
}

// Each flag swaps the two halves of a larger unit: bytes within 2, words within 4, double words
// within 8. Only complete units are touched, and leftover bytes keep their place. With byte and
// word swap 01 02 03 04 05 06 becomes 02 01 04 03 06 05 and then 04 03 02 01 06 05, the last word
// having no partner. All three flags together reverse eight bytes.
TEST_F(ParameterFamilies, ModbusByteOrderTable) {
  const std::vector<uint8_t> eight = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  struct {
    std::vector<uint8_t> data;
    bool byteSwap, wordSwap, dwordSwap;
    std::vector<uint8_t> result;
  } cases[] = {
      {eight, true, false, false, {0x23, 0x01, 0x67, 0x45, 0xAB, 0x89, 0xEF, 0xCD}},
      {eight, false, true, false, {0x45, 0x67, 0x01, 0x23, 0xCD, 0xEF, 0x89, 0xAB}},
      {eight, false, false, true, {0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67}},
      {eight, true, true, true, {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}},
      {eight, false, false, false, eight},
      {{0x01, 0x02, 0x03}, true, false, false, {0x02, 0x01, 0x03}},
      {{0x01, 0x02, 0x03}, false, true, false, {0x01, 0x02, 0x03}},
      {{0x01, 0x02, 0x03}, false, false, true, {0x01, 0x02, 0x03}},
      {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, true, true, false, {0x04, 0x03, 0x02, 0x01, 0x06, 0x05}},
      {{}, true, true, true, {}},
  };
  for (const auto& c : cases) {
    TModbusIntegerParameter parameter(nullptr);
    parameter.SetByteSwap(c.byteSwap);
    parameter.SetWordSwap(c.wordSwap);
    parameter.SetDWordSwap(c.dwordSwap);
    EXPECT_EQ(parameter.ApplyByteOrder(c.data), c.result) << c.data.size() << c.byteSwap << c.wordSwap << c.dwordSwap;
  }
}

// The decoder wants the low byte first, so a register sent as 12 34 needs the byte swap to read
// 0x1234, which is 4660; unswapped it reads 0x3412, which is 13330. For two registers 00 01 86 A0
// becomes 01 00 A0 86 by the byte swap and A0 86 01 00 by the word swap, which is 100000.
TEST_F(ParameterFamilies, ModbusRegistersArriveHighByteFirst) {
  struct {
    std::vector<uint8_t> reply;
    bool byteSwap, wordSwap;
    int32_t size;
    int64_t value;
  } cases[] = {
      {{0x12, 0x34}, true, false, 2, 4660},
      {{0x12, 0x34}, false, false, 2, 13330},
      {{0x00, 0x01, 0x86, 0xA0}, true, true, 4, 100000},  // 32-bit value, high register first
  };
  for (const auto& c : cases) {
    TModbusIntegerParameter parameter(nullptr);
    parameter.InitializeParameter(3, 100, c.size);
    parameter.SetByteSwap(c.byteSwap);
    parameter.SetWordSwap(c.wordSwap);
    // SetValueFromBytes does not reorder by itself, so a caller has to pass the reply through
    // ApplyByteOrder first, and do so once.
    ASSERT_TRUE(parameter.SetValueFromBytes(parameter.ApplyByteOrder(c.reply)));
    EXPECT_EQ(parameter.Value(), c.value);
  }
  // A register holds two bytes. The count is half the size rounded down but at least 1, so sizes
  // 0, 1, 3 and even -2 still ask for one register.
  struct {
    int32_t size;
    uint16_t registers;
  } counts[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {8, 4}, {-2, 1}};
  for (auto c : counts) {
    TModbusDoubleParameter parameter(nullptr);
    parameter.SetSize(c.size);
    EXPECT_EQ(parameter.RegisterCount(), c.registers) << c.size;
  }
}

// Codes with a text of their own are 1 to 8, 10 and 11. The others, including 0 and the gap at 9,
// fall back to a general text with the code as two upper-case hexadecimal digits, so 12 shows as
// 0C.
TEST_F(ParameterFamilies, ModbusExceptionTexts) {
  struct {
    uint8_t code;
    const char* russian;
    const char* english;
  } cases[] = {
      {1, "Недопустимая функция!", "Illegal function!"},
      {2, "Недопустимый номер регистра!", "Illegal data address!"},
      {3, "Недопустимые данные!", "Illegal data value!"},
      {4, "Сбой устройства!", "Slave device failure!"},
      {5, "Запрос принят!", "Acknowledge!"},
      {6, "Устройство занято!", "Slave device busy!"},
      {7, "Невозможно выполнить действие!", "Negative acknowledge!"},
      {8, "Ошибка паритета памяти устройства!", "Memory parity error!"},
      {10, "Шлюз недоступен!", "Gateway path unavailable!"},
      {11, "Шлюз не отвечает!", "Gateway target device failed to respond!"},
      {0, "Код ошибки Modbus: 00!", "Modbus error code: 00"},
      {9, "Код ошибки Modbus: 09!", "Modbus error code: 09"},
      {12, "Код ошибки Modbus: 0C!", "Modbus error code: 0C"},
      {255, "Код ошибки Modbus: FF!", "Modbus error code: FF"},
  };
  TModbusIntegerParameter parameter(nullptr);
  for (const auto& c : cases) {
    // The parameter keeps the code and not the text, so one stored code reads correctly in both
    // languages without being set again.
    parameter.SetModbusErrorCode(c.code);
    TLanguageManager::GetInstance().SetRussianLanguage();
    EXPECT_EQ(parameter.ModbusErrorString(), c.russian);
    TLanguageManager::GetInstance().SetEnglishLanguage();
    EXPECT_EQ(parameter.ModbusErrorString(), c.english);
  }
  // DropErrors has to clear both kinds of error: the text set here and the Modbus code 255 left
  // over from the last row.
  parameter.SetError("x");
  parameter.DropErrors();
  EXPECT_EQ(parameter.ModbusErrorCode(), 0);
  EXPECT_FALSE(parameter.Error());
}

// Coefficients start with the constant term, so {1, 2, 3} at 2.5 gives 1 + 5 + 18.75 = 24.75. The
// reading is kept raw, which is why new coefficients change Value() without a new reading while
// RawValue() stays at 2.5.
TEST_F(ParameterFamilies, DoublePolynomialIsComputedAtEachRead) {
  TKavexDoubleParameter parameter(nullptr);
  parameter.SetValue(2.5);
  EXPECT_EQ(parameter.Value(), 2.5);
  parameter.SetPolynomialCoefficients({1, 2, 3});
  EXPECT_EQ(parameter.Value(), 24.75);
  EXPECT_EQ(parameter.RawValue(), 2.5);
  EXPECT_EQ(ApplyDoublePolynomial({0, 0, 0, 1}, -2), -8);
  // An empty list is refused before anything is replaced, so the three coefficients set above are
  // still there.
  EXPECT_THROW(parameter.SetPolynomialCoefficients({}), std::invalid_argument);
  EXPECT_EQ(parameter.PolynomialCoefficients().size(), 3u);
}

// Two different rules meet here: powers of the raw value are clamped to the 64-bit range, while
// products and sums wrap around. The plain row is {10, 2, 1} at 3, which gives 10 + 6 + 9 = 25. In
// the row with 3037000500 the square is clamped to Int64Max and the coefficient -1 makes it
// -Int64Max, not Int64Min. A lone constant ignores the raw value.
TEST_F(ParameterFamilies, IntegerPolynomialWrapsAndClampsWithoutUndefinedBehaviour) {
  struct {
    std::vector<int64_t> coefficients;
    int64_t raw;
    int64_t value;
  } cases[] = {
      {{0, 1}, -5, -5},
      {{10, 2, 1}, 3, 25},
      {{0, Int64Max}, 2, -2},                         // product wraps in two's complement
      {{Int64Max, 1}, 1, Int64Min},                   // sum wraps
      {{0, 0, 1}, int64_t{1} << 40, Int64Max},        // 2^80 clamped before conversion
      {{0, 0, 0, 1}, -(int64_t{1} << 30), Int64Min},  // -2^90 clamped
      {{0, 0, -1}, 3037000500, -Int64Max},            // just past sqrt(2^63): clamped, then negated
      {{7}, 123, 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ApplyIntegerPolynomial(c.coefficients, c.raw), c.value) << c.raw;
    // The same row goes through a parameter as well, whose Value() must agree with the free
    // function.
    TModbusIntegerParameter parameter(nullptr);
    parameter.SetPolynomialCoefficients(c.coefficients);
    parameter.SetValue(c.raw);
    EXPECT_EQ(parameter.Value(), c.value);
  }
}

// Setting NaN or an infinity marks the parameter as in error, in each of the four families. The
// error stays until it is cleared separately, even when good values follow.
TEST_F(ParameterFamilies, NonFiniteValuesAreErrorsNeverNumbers) {
  struct {
    // Factories are used because the rows create different classes, returned here through their
    // common base TParameter.
    std::function<std::unique_ptr<TParameter>()> make;
    double raw;
  } cases[] = {
      {[] { return std::make_unique<TKavexDoubleParameter>(nullptr); }, std::nan("")},
      {[] { return std::make_unique<TModbusDoubleParameter>(nullptr); }, -INFINITY},
      {[] { return std::make_unique<TOPCDoubleParameter>(nullptr); }, INFINITY},
      {[] { return std::make_unique<TMeasuredDoubleParameter>(nullptr); }, std::nan("")},
  };
  for (const auto& c : cases) {
    auto parameter = c.make();
    // SetValue and GetValue are reached through the interface shared by the double parameters. The
    // reference form of dynamic_cast throws if a class does not implement it, so the test cannot
    // go on with a null pointer.
    auto& value = dynamic_cast<IDoubleParameter&>(*parameter);
    value.SetValue(c.raw);
    EXPECT_TRUE(parameter->Error());
    EXPECT_EQ(parameter->ErrorString(), "Значение не является числом с плавающей точкой!");
    value.SetValue(1.5);  // a valid value does not clear the error
    EXPECT_EQ(value.GetValue(), 1.5);
    EXPECT_TRUE(parameter->Error());
  }

  TKavexDoubleParameter overflow(nullptr);
  // The square of 1e10 is 1e20, and times 1e300 it exceeds the largest double, which is about
  // 1.8e308. The check therefore has to look at the computed value and not just at the reading.
  overflow.SetPolynomialCoefficients({0, 0, 1e300});
  overflow.SetValue(1e10);  // finite reading, infinite value
  EXPECT_TRUE(overflow.Error());
  // The infinite result goes to the database field as NULL.
  EXPECT_EQ(overflow.MeasureFieldData(overflow.Value()).second, "NULL");
}

// The pair holds the column name and the text for it. The fixture sets a decimal comma, yet the
// text must carry a point, rounded to the parameter's decimals, and values that are not finite
// become NULL.
TEST_F(ParameterFamilies, MeasureFieldDataIsInvariant) {
  TKavexDoubleParameter parameter(nullptr);
  parameter.SetGUID(StringToGUID("{00000001-0000-0000-0000-000000000000}"));
  parameter.SetDecimal(2);
  struct {
    double value;
    const char* text;
  } cases[] = {{3.14159, "3.14"}, {-0.005, "-0.01"}, {NAN, "NULL"}, {INFINITY, "NULL"}, {-INFINITY, "NULL"}};
  for (auto c : cases) {
    auto field = parameter.MeasureFieldData(c.value);
    EXPECT_EQ(field.first, "{00000001-0000-0000-0000-000000000000}__measure");
    EXPECT_EQ(field.second, c.text);
  }
  // The integer family gives the plain number with its sign.
  TKavexIntegerParameter integer(nullptr);
  EXPECT_EQ(integer.MeasureFieldData(-42).second, "-42");
}

// A failed result is reported first, whatever the quality says, as the last row shows with good
// quality. Otherwise the top two bits of the quality byte decide: 11 is good, 01 uncertain and 00
// bad. The number in the text has the two lowest bits removed, so 0x56 is shown as 54. The accept
// flag matters for uncertain quality only: with it the value is stored with a warning, without it
// the same text becomes an error and nothing is stored.
TEST_F(ParameterFamilies, OPCItemReadsBecomeValuesWarningsOrErrors) {
  struct {
    int32_t result;
    uint16_t quality;
    bool accept;
    bool stored;
    const char* error;
    const char* warning;
  } cases[] = {
      {0, 0xC0, false, true, "", ""},
      {0, 0xD8, false, true, "", ""},
      {0, 0x56, true, true, "", "Неопределённое качество (54)!"},
      {0, 0x56, false, false, "Неопределённое качество (54)!", ""},
      {0, 0x18, true, false, "Плохое качество (18)!", ""},
      // The two top bits 10 are no quality the reader knows: nothing stored, nothing said.
      {0, 0x9C, true, false, "", ""},
      {static_cast<int32_t>(0x80004005), 0xC0, true, false, "Ошибка чтения (80004005)!", ""},
  };
  for (const auto& c : cases) {
    TOPCDoubleParameter parameter(nullptr);
    parameter.SetAcceptUncertainQuality(c.accept);
    bool stored = false;
    // The callback does the storing and must run only when the item's result and quality allow it,
    // so a rejected read leaves the old value alone.
    parameter.ProceedItemRead(c.result, c.quality, [&] { stored = true; });
    EXPECT_EQ(stored, c.stored) << c.quality;
    // The error flag is expected exactly where the row has a non-empty error text.
    EXPECT_EQ(parameter.Error(), *c.error != 0);
    EXPECT_EQ(parameter.ErrorString(), c.error);
    EXPECT_EQ(parameter.WarningString(), c.warning);
  }
}

// The definition is what a parameter asks an OPC server for: its item, a handle to recognise it
// by, and the widest type of its kind, VT_R8 for doubles and VT_I8 for integers.
TEST_F(ParameterFamilies, OPCItemDefinitionsAndTypeLists) {
  TOPCDoubleParameter real(nullptr);
  real.SetGUID(StringToGUID("{12345678-0000-0000-0000-000000000000}"));
  real.SetItemID("Plant.T1");
  auto definition = real.OPCItemDefinition();
  // The client handle is the first 32-bit field of the parameter's GUID, so parameters whose GUIDs
  // agree in that field would get the same handle.
  EXPECT_EQ(definition.ClientHandle, 0x12345678u);
  EXPECT_EQ(definition.ItemID, "Plant.T1");
  EXPECT_EQ(definition.AccessPath, "");
  EXPECT_TRUE(definition.Active);
  EXPECT_EQ(definition.RequestedDataType, VT_R8);
  EXPECT_EQ(TOPCIntegerParameter(nullptr).OPCItemDefinition().RequestedDataType, VT_I8);
  // The type lists are compared element by element, so their order is checked along with their
  // contents.
  EXPECT_EQ(real.SupportedVarTypes(), (std::vector<uint16_t>{4, 5}));
  EXPECT_EQ(TOPCIntegerParameter(nullptr).SupportedVarTypes(),
            (std::vector<uint16_t>{16, 17, 2, 18, 3, 19, 20, 22, 23}));
  // A new parameter shows no decimals, so 21.7 is rounded to 22 in the text.
  EXPECT_EQ(real.Decimal(), 0);
  real.SetValue(21.7);
  EXPECT_EQ(real.ValueString(), "22");
}

// Assign takes over what a user configures: item, quality rule, units and decimals. The server
// handle and the value belong to the running source object, so the copy keeps its own initial 0
// for both.
TEST_F(ParameterFamilies, CopiesKeepTheFamilySettingsButNotRunTimeState) {
  TOPCDoubleParameter source(nullptr);
  source.SetItemID("A.B");
  source.SetAcceptUncertainQuality(true);
  source.SetUnits("бар");
  source.SetDecimal(3);
  source.SetOPCHandle(17);
  source.SetValue(5);
  TOPCDoubleParameter copy(nullptr);
  copy.Assign(source);
  EXPECT_EQ(copy.ItemID(), "A.B");
  EXPECT_TRUE(copy.AcceptUncertainQuality());
  EXPECT_EQ(copy.Units(), "бар");
  EXPECT_EQ(copy.Decimal(), 3);
  EXPECT_EQ(copy.OPCHandle(), 0u);
  EXPECT_EQ(copy.Value(), 0.0);

  // Copies across families take the common levels only.
  TModbusIntegerParameter modbus(nullptr);
  modbus.SetUnits("шт");
  modbus.SetMask(0xF);
  TKavexIntegerParameter kavex(nullptr);
  // Both classes have units and a mask, yet neither is carried over, since those settings belong
  // to levels that the two families do not share. The target keeps its defaults: no units and a
  // mask with all 64 bits set.
  kavex.Assign(modbus);
  EXPECT_EQ(kavex.Units(), "");
  EXPECT_EQ(kavex.Mask(), ~uint64_t{0});
}

// A parameter may be edited and deleted only on a generic device of its own family. Of the 16
// combinations of class and device family three qualify; in the others the parameter is fixed, not
// deletable and not fluid.
TEST_F(ParameterFamilies, FixedAndDeletableFollowTheGenericDevice) {
  // Lets each round choose the family that the device reports, through the virtual function the
  // parameters ask.
  struct TGenericDevice : TTestDevice {
    TGenericParameterFamily Family = TGenericParameterFamily::None;
    TGenericParameterFamily GenericParameterFamily() const override { return Family; }
  };
  struct {
    std::function<std::unique_ptr<TParameter>(TChannel*)> make;
    TGenericParameterFamily family;
  } cases[] = {
      {[](TChannel* c) { return std::make_unique<TKavexDoubleParameter>(c); }, TGenericParameterFamily::Kavex},
      {[](TChannel* c) { return std::make_unique<TModbusIntegerParameter>(c); }, TGenericParameterFamily::Modbus},
      {[](TChannel* c) { return std::make_unique<TOPCDoubleParameter>(c); }, TGenericParameterFamily::OPC},
      {[](TChannel* c) { return std::make_unique<TMeasuredDoubleParameter>(c); }, TGenericParameterFamily::None},
  };
  for (const auto& c : cases) {
    for (auto family : {TGenericParameterFamily::None, TGenericParameterFamily::Kavex, TGenericParameterFamily::Modbus,
                        TGenericParameterFamily::OPC}) {
      // A new device for each combination keeps channels and parameters of earlier rounds out of
      // the result.
      TGenericDevice device;
      device.Family = family;
      TChannel* channel = device.AddChannel(std::make_unique<TChannel>(&device));
      // The factory gets the channel as owner, because the parameter finds its device, and with it
      // the family, through that channel.
      TParameter* parameter = channel->AddParameter(c.make(channel));
      // The test for None is needed for the measured class: on a device of family None the two
      // sides are equal, but the parameter still counts as fixed.
      bool generic = c.family != TGenericParameterFamily::None && family == c.family;
      EXPECT_EQ(parameter->Fixed(), !generic);
      EXPECT_EQ(parameter->Deletable(), generic);
      EXPECT_EQ(parameter->Fluid(), generic);
    }
  }
  // Without an owner there is no generic device, so the parameter starts fixed and not fluid.
  // Fluidity can be switched on by itself and does not make the parameter any less fixed.
  TKavexIntegerParameter fluid(nullptr);
  EXPECT_FALSE(fluid.Fluid());
  fluid.SetFluidity(true);
  EXPECT_TRUE(fluid.Fluid());
  EXPECT_TRUE(fluid.Fixed());
}

// A standard type supplies name, symbol, description, units and decimals in one step. The full
// names show the description in brackets, such as the dew point or PM2.5, and a type without units
// ends without a comma.
TEST_F(ParameterFamilies, StandardTypesInBothLanguages) {
  struct {
    TDoubleParameterType type;
    const char* fullNameRussian;
    const char* fullNameEnglish;
    const char* symbol;
    int decimals;
  } cases[] = {
      {TDoubleParameterType::dptTemperatureCelsiusOne, "Температура, °C", "Temperature, °C", "T", 1},
      {TDoubleParameterType::dptPressureMMHgZero, "Давление, мм.рт.ст.", "Pressure, mmHg", "P", 0},
      {TDoubleParameterType::dptCH4PercentTwo, "Метан, %", "Methane, %", "CH₄", 2},
      {TDoubleParameterType::dptIlluminanceLuxOne, "Освещённость, лк", "Illuminance, lux", "Eᵥ", 1},
      {TDoubleParameterType::dptIonicActivityIndexTwo, "Показатель активности ионов", "Ionic activity index", "pX", 2},
      {TDoubleParameterType::dptElectrodeVoltageOne, "Измерительный потенциал, мВ", "Measuring potential, mV", "Eₕ", 1},
      {TDoubleParameterType::dptDewPointTemperature, "Температура (точка росы), °C", "Temperature (dew point), °C", "T",
       1},
      {TDoubleParameterType::dptWBGT2, "Температура (ТНС2), °C", "Temperature (TL2), °C", "T", 1},
      {TDoubleParameterType::dptPM25, "Взвешенные частицы (PM2.5), мкг/м³", "Particulate matter (PM2.5), µg/m³", "PM",
       0},
  };
  for (const auto& c : cases) {
    TLanguageManager::GetInstance().SetRussianLanguage();
    auto russian = TKavexDoubleParameter::CreateParameter(nullptr, c.type);
    EXPECT_EQ(russian->FullName(), c.fullNameRussian);
    EXPECT_EQ(russian->Symbol(), c.symbol);
    EXPECT_EQ(russian->Decimal(), c.decimals);
    TLanguageManager::GetInstance().SetEnglishLanguage();
    // A new parameter is created after the switch, because CreateParameter takes its texts in the
    // language that is current at that moment.
    EXPECT_EQ(TKavexDoubleParameter::CreateParameter(nullptr, c.type)->FullName(), c.fullNameEnglish);
  }
  TLanguageManager::GetInstance().SetRussianLanguage();
  auto signal = TKavexIntegerParameter::CreateParameter(nullptr, TIntegerParameterType::ipSignalDBM);
  EXPECT_EQ(signal->FullName(), "Сигнал, дБм");
  EXPECT_EQ(signal->Description(), "");

  // Outside the table nothing changes; a parameter of the other kind is refused untouched.
  TMeasuredDoubleParameter untouched(nullptr);
  untouched.SetName("свой");
  // Numbers outside the table are ignored without an exception. The -1 is an integer type given to
  // a double parameter and still does not throw, so the range matters before the kind of parameter
  // does.
  InitializeDoubleParameterType(untouched, static_cast<TDoubleParameterType>(29));
  InitializeIntegerParameterType(untouched, static_cast<TIntegerParameterType>(-1));
  EXPECT_EQ(untouched.Name(), "свой");
  // A type from the table does throw when the parameter is of the other kind, and it must do so
  // before any text is written, as the unchanged name shows.
  EXPECT_THROW(InitializeIntegerParameterType(untouched, TIntegerParameterType::iptBatteryPercent),
               std::invalid_argument);
  EXPECT_EQ(untouched.Name(), "свой");
}

// One configured object of every class and the section it writes, byte for byte.
struct TGoldenCase {
  // Appears in the failure message, to tell which class went wrong.
  const char* name;
  std::function<std::unique_ptr<TParameter>()> make;
  // The complete expected text with plain line feeds. Key order counts, because the comparison
  // covers the whole string.
  const char* golden;
};

// Each case sets its GUIDs explicitly, as they are part of the compared text. The keys common to
// all parameters come first, then those of the family, then units, decimals and coefficients where
// the class has them; thresholds follow in sections of their own named P_Threshold and an index.
std::vector<TGoldenCase> GoldenCases() {
  // The factories capture this helper by value, since they are called after the function has
  // returned and its local variables are gone.
  auto guid = [](TParameter& p, const char* text) { p.SetGUID(StringToGUID(text)); };
  return {
      {"TKavexDoubleParameter",
       [=] {
         auto p = std::make_unique<TKavexDoubleParameter>(nullptr);
         guid(*p, "{00000001-0000-4000-8000-000000000001}");
         p->InitializeParameter("Температура", "T", "воздух");
         // This overload fills Memory, Address, Size and StatisticAvailable, in that order, beside
         // the one above that sets the three texts.
         p->InitializeParameter('R', 16, 4, true);
         p->SetUnits("°C");
         p->SetDecimal(1);
         p->SetPolynomialCoefficients({0.5, 1.25, -0.001});
         // AddThreshold takes ownership and returns the object, so t is borrowed from the
         // parameter. The cast relies on CreateThreshold making the kind that fits the parameter's
         // own values.
         auto* t = static_cast<TDoubleThreshold*>(p->AddThreshold(p->CreateThreshold()));
         t->SetGUID(StringToGUID("{00000001-0000-4000-8000-0000000000F1}"));
         t->SetValue(30.5);
         // Direction and significance are stored as numbers: Up is written as 1 and High as 2.
         t->SetDirection(TNumericThreshold::TDirection::Up);
         t->SetSignificance(TThreshold::TSignificance::High);
         return p;
       },
       "[P]\nIdentifier={10B0B361-95B9-43E6-AF47-1DB95B6EFEEE}\nGUID={00000001-0000-4000-8000-000000000001}\n"
       "Name=Температура\nSymbol=T\nDescription=воздух\nActive=1\nFluid=0\nMemory=R\nAddress=16\nSize=4\n"
       "StatisticAvailable=1\nInitialized=1\nUnits=°C\nDecimal=1\nPolynomialCoefficient0=0.5\n"
       "PolynomialCoefficient1=1.25\nPolynomialCoefficient2=-0.001\n\n"
       "[P_Threshold0]\nGUID={00000001-0000-4000-8000-0000000000F1}\nActive=1\nSignificance=2\nDirection=1\n"
       "Value=30.5\n\n"},
      {"TKavexIntegerParameter",
       [=] {
         auto p = std::make_unique<TKavexIntegerParameter>(nullptr);
         guid(*p, "{00000002-0000-4000-8000-000000000002}");
         p->InitializeParameter("Батарея", "B", "");
         p->InitializeParameter('I', 200, 2, false);
         // Fluid and Active are moved away from the values in the case above, so that a key
         // written as a constant would be noticed.
         p->SetFluidity(true);
         p->SetActive(false);
         p->SetUnits("%");
         p->SetUnsigned(true);
         p->SetRightShift(4);
         // The file holds the mask as a decimal number, so 0xFF is written as 255.
         p->SetMask(0xFF);
         p->SetPolynomialCoefficients({-3, 2});
         // Significance and direction are left alone here, which pins down their defaults as 0 in
         // the file.
         auto* t = static_cast<TIntegerThreshold*>(p->AddThreshold(p->CreateThreshold()));
         t->SetGUID(StringToGUID("{00000002-0000-4000-8000-0000000000F2}"));
         t->SetValue(-10);
         t->SetActive(false);
         return p;
       },
       "[P]\nIdentifier={14405ADA-450F-4604-B44C-BBA0547AA7FA}\nGUID={00000002-0000-4000-8000-000000000002}\n"
       "Name=Батарея\nSymbol=B\nDescription=\nActive=0\nFluid=1\nMemory=I\nAddress=200\nSize=2\n"
       "StatisticAvailable=0\nInitialized=1\nUnits=%\nUnsigned=1\nRightShift=4\nMask=255\n"
       "PolynomialCoefficient0=-3\nPolynomialCoefficient1=2\n\n"
       "[P_Threshold0]\nGUID={00000002-0000-4000-8000-0000000000F2}\nActive=0\nSignificance=0\nDirection=0\n"
       "Value=-10\n\n"},
      {"TModbusDoubleParameter",
       [=] {
         auto p = std::make_unique<TModbusDoubleParameter>(nullptr);
         guid(*p, "{00000003-0000-4000-8000-000000000003}");
         p->InitializeParameter("Давление", "P", "");
         // The numbers are function, register and size in bytes.
         p->InitializeParameter(4, 40001, 4);
         // Two of the three swaps are set and the middle one is left off, so a key that wrote a
         // neighbour's flag would show up.
         p->SetByteSwap(true);
         p->SetDWordSwap(true);
         p->SetUnits("бар");
         p->SetDecimal(3);
         // No coefficients were set, yet the section lists 0 and 1: the polynomial that changes
         // nothing is written out too.
         return p;
       },
       "[P]\nIdentifier={F4E244CF-8352-45FB-BDA0-21EC5943EFBF}\nGUID={00000003-0000-4000-8000-000000000003}\n"
       "Name=Давление\nSymbol=P\nDescription=\nActive=1\nFunction=4\nRegister=40001\nSize=4\nByteSwap=1\n"
       "WordSwap=0\nDWordSwap=1\nUnits=бар\nDecimal=3\nPolynomialCoefficient0=0\nPolynomialCoefficient1=1\n\n"},
      {"TModbusIntegerParameter",
       [=] {
         auto p = std::make_unique<TModbusIntegerParameter>(nullptr);
         guid(*p, "{00000004-0000-4000-8000-000000000004}");
         // 65535 is the highest register a 16-bit number can hold, and it must survive writing and
         // reading.
         p->InitializeParameter(3, 65535, 8);
         p->SetWordSwap(true);
         // The mask was not set, so all 64 bits are on. It has to be written as an unsigned
         // number, 18446744073709551615, and not as -1.
         return p;
       },
       "[P]\nIdentifier={1FC8B457-AEC4-4916-92AE-ECBCB98A4B22}\nGUID={00000004-0000-4000-8000-000000000004}\n"
       "Name=\nSymbol=\nDescription=\nActive=1\nFunction=3\nRegister=65535\nSize=8\nByteSwap=0\nWordSwap=1\n"
       "DWordSwap=0\nUnits=\nUnsigned=0\nRightShift=0\nMask=18446744073709551615\nPolynomialCoefficient0=0\n"
       "PolynomialCoefficient1=1\n\n"},
      {"TOPCDoubleParameter",
       [=] {
         auto p = std::make_unique<TOPCDoubleParameter>(nullptr);
         guid(*p, "{00000005-0000-4000-8000-000000000005}");
         p->InitializeParameter("Уровень", "L", "бак 2");
         p->SetItemID("Plant.Tank2.Level");
         // OPC parameters write their item and the quality rule in place of an address, and no
         // polynomial coefficients.
         p->SetAcceptUncertainQuality(true);
         p->SetUnits("м");
         p->SetDecimal(2);
         return p;
       },
       "[P]\nIdentifier={A0BE9E12-1F71-47E0-A34F-2C6BD6538037}\nGUID={00000005-0000-4000-8000-000000000005}\n"
       "Name=Уровень\nSymbol=L\nDescription=бак 2\nActive=1\nItemID=Plant.Tank2.Level\nAcceptUncertainQuality=1\n"
       "Units=м\nDecimal=2\n\n"},
      {"TOPCIntegerParameter",
       [=] {
         auto p = std::make_unique<TOPCIntegerParameter>(nullptr);
         guid(*p, "{00000006-0000-4000-8000-000000000006}");
         // Just the item is set, so the rest of the section shows the defaults. Integer classes
         // have no Decimal key.
         p->SetItemID("Plant.Counter");
         return p;
       },
       "[P]\nIdentifier={4F47FC0F-4DA6-4D8E-8583-22A0A9BCE38A}\nGUID={00000006-0000-4000-8000-000000000006}\n"
       "Name=\nSymbol=\nDescription=\nActive=1\nItemID=Plant.Counter\nAcceptUncertainQuality=0\nUnits=\n\n"},
      {"TMeasuredDoubleParameter",
       [=] {
         auto p = std::make_unique<TMeasuredDoubleParameter>(nullptr);
         guid(*p, "{00000007-0000-4000-8000-000000000007}");
         p->InitializeParameter("Влажность", "H", "");
         p->SetUnits("%");
         p->SetDecimal(1);
         p->SetValue(55.5);  // values are not stored
         return p;
       },
       "[P]\nIdentifier={B2461D2E-9C0B-4DF7-A53D-26F2CE6D1A42}\nGUID={00000007-0000-4000-8000-000000000007}\n"
       "Name=Влажность\nSymbol=H\nDescription=\nActive=1\nUnits=%\nDecimal=1\n\n"},
      {"TMeasuredIntegerParameter",
       [=] {
         // The shortest section of all: past the common keys a measured integer stores nothing but
         // its units.
         auto p = std::make_unique<TMeasuredIntegerParameter>(nullptr);
         guid(*p, "{00000008-0000-4000-8000-000000000008}");
         p->InitializeParameter("Сигнал", "S", "");
         p->SetUnits("дБм");
         return p;
       },
       "[P]\nIdentifier={F4A54320-9AF9-46A4-9F67-F0A73C777F0D}\nGUID={00000008-0000-4000-8000-000000000008}\n"
       "Name=Сигнал\nSymbol=S\nDescription=\nActive=1\nUnits=дБм\n\n"},
  };
}

// Saves into an ini file held in memory under the section name the golden texts use. Line ends are
// reduced to a single line feed so that the expected strings can be written with plain \n.
std::string SavedText(const TParameter& aParameter) {
  TMemIniFile ini;
  aParameter.SaveParameter(ini, "P");
  return ReplaceAll(ini.GetStrings(), "\r\n", "\n");
}

// Two directions are checked against one text: a configured object must write it, and an object
// loaded from it must write it again. A key that is saved but not loaded, or the reverse, fails in
// the second half.
TEST_F(ParameterFamilies, EveryClassWritesItsGoldenSectionAndReadsItBack) {
  for (const auto& c : GoldenCases()) {
    auto configured = c.make();
    EXPECT_EQ(SavedText(*configured), c.golden) << c.name;

    TMemIniFile golden;
    golden.SetStrings(c.golden);
    // The Identifier key alone decides which class is created, the same way for every family. The
    // object starts without a channel and with default settings, so what it saves afterwards must
    // have come from the file.
    auto loaded = FindParameterClass(golden.ReadGUID("P", "Identifier", {}))->Create(nullptr);
    loaded->LoadParameter(golden, "P");
    // The comparison includes the threshold sections, so loading must also rebuild the thresholds
    // with their GUIDs and values.
    EXPECT_EQ(SavedText(*loaded), c.golden) << c.name;
    EXPECT_EQ(loaded->ParameterIdentifier(), configured->ParameterIdentifier());
  }
}

// Reading starts at index 0 and stops at the first missing key. In the third row index 2 is
// missing, so the 9 at index 3 is ignored; in the last row index 0 is missing, so nothing is taken
// and the default {0, 1} stays. The third row also shows that 2,5 with a comma is read as 2.5.
TEST_F(ParameterFamilies, CoefficientsLoadFromIndexZeroUntilTheFirstGap) {
  struct {
    const char* keys;
    std::vector<double> coefficients;
  } cases[] = {
      {"", {0, 1}},
      {"PolynomialCoefficient0=4\n", {4}},
      {"PolynomialCoefficient0=1\nPolynomialCoefficient1=2,5\nPolynomialCoefficient3=9\n", {1, 2.5}},
      {"PolynomialCoefficient1=7\n", {0, 1}},
  };
  for (const auto& c : cases) {
    TMemIniFile ini;
    ini.SetStrings(std::string("[P]\n") + c.keys);
    TKavexDoubleParameter parameter(nullptr);
    parameter.LoadParameter(ini, "P");
    EXPECT_EQ(parameter.PolynomialCoefficients(), c.coefficients) << c.keys;
  }
  TMemIniFile ini;
  // One stored coefficient must replace the whole default list. If the default factor 1 stayed
  // behind it, a reading of 1000 would give 1005 and not 5.
  ini.SetStrings("[P]\nPolynomialCoefficient0=5\n");
  TModbusIntegerParameter constant(nullptr);
  constant.LoadParameter(ini, "P");
  constant.SetValue(1000);
  EXPECT_EQ(constant.Value(), 5);
}

// A new parameter has no memory letter. Its key must still be present but empty, and no zero
// character may slip into the text of the file.
TEST_F(ParameterFamilies, AParameterWithoutAMemoryLetterWritesAnEmptyValue) {
  TKavexDoubleParameter fresh(nullptr);
  TMemIniFile ini;
  fresh.SaveParameter(ini, "P");
  EXPECT_TRUE(ini.ValueExists("P", "Memory"));
  // The default "x" tells an empty value from a missing key, which would return "x".
  EXPECT_EQ(ini.ReadString("P", "Memory", "x"), "");
  EXPECT_EQ(ini.GetStrings().find('\0'), std::string::npos);
}

// A loaded section changes only the settings it holds. Address and Mask are missing here and keep
// their values, and an empty Memory counts as missing too, so the letter F stays.
TEST_F(ParameterFamilies, MissingKeysKeepCurrentValues) {
  TMemIniFile ini;
  // Both objects load this same section and each takes the keys of its own family. The two numbers
  // are too large for their fields on purpose: 260 is 256 + 4 and 65537 is 65536 + 1.
  ini.SetStrings("[P]\nMemory=\nFunction=260\nRegister=65537\n");
  TKavexIntegerParameter kavex(nullptr);
  kavex.InitializeParameter('F', 5, 4, true);
  kavex.SetMask(0xF0);
  kavex.LoadParameter(ini, "P");
  EXPECT_EQ(kavex.Memory(), 'F');
  EXPECT_EQ(kavex.Address(), 5);
  EXPECT_EQ(kavex.Mask(), 0xF0u);
  TModbusDoubleParameter modbus(nullptr);
  modbus.LoadParameter(ini, "P");
  EXPECT_EQ(modbus.Function(), 4);  // low 8 bits of 260
  EXPECT_EQ(modbus.Register(), 1);  // low 16 bits of 65537
}

}  // namespace
}  // namespace km::test
