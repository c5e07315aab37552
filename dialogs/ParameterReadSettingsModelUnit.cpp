/*
 * Moves the read settings of Kavex and Modbus parameters between the parameter object and the
 * plain texts and flags an editor holds. A Get function fills TReadSettingsValues, the validators
 * and ReadSettingsEnables judge those values as they are edited, and a Set function writes them
 * back. The Set functions do not validate, so that has to happen before them. The example
 * functions reuse the same values to print a request or a byte order without sending anything.
 * What a class supports comes from ParameterClassSupport, and where both number kinds are possible
 * the Get and Set functions try the integer fields before the double ones.
 */
#include "dialogs/ParameterReadSettingsModelUnit.h"

#include "base/FormatSettingsUnit.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalModbusUnit.h"
#include "comm/ExchangeCOMUnit.h"
#include "comm/KavexFramingUnit.h"
#include "comm/KavexUSBFramingUnit.h"
#include "comm/ModbusFramingUnit.h"
#include "model/DeviceUnit.h"
#include "model/KavexIntegerParameterUnit.h"
#include "model/KavexParameterUnit.h"
#include "model/ModbusIntegerParameterUnit.h"
#include "model/ModbusParameterUnit.h"
#include "model/NumericParameterInterfaceUnit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <typeinfo>

namespace km {

namespace {

// The placeholder in each of these texts receives the size field's caption in
// ReadSettingsBoxState, so every translation has to keep it.
KM_RESOURCESTRING(SSignedOnlyReason, "Укажите в поле \"%s\" значение меньше 8: значение из 8 байт только знаковое");
KM_RESOURCESTRING(SByteSwapReason, "Укажите в поле \"%s\" значение 2, 4 или 8");
KM_RESOURCESTRING(SWordSwapReason, "Укажите в поле \"%s\" значение 4 или 8");
KM_RESOURCESTRING(SDWordSwapReason, "Укажите в поле \"%s\" значение 8");

// aValue is also written when the number is out of range, so it may be used only after a true
// result.
bool WholeNumberIn(const std::string& aText, int64_t aMin, int64_t aMax, int64_t& aValue) {
  return ReadSettingsWholeNumber(aText, aValue) && aValue >= aMin && aValue <= aMax;
}

// The class facts, or nothing for a missing class.
bool SupportOf(const TParameterClass* aParameterClass, TParameterClassSupport& aSupport) {
  if (aParameterClass == nullptr) return false;
  // Each call creates and frees a scratch parameter of the class, so callers fetch the facts once
  // and pass them on.
  aSupport = ParameterClassSupport(*aParameterClass);
  return true;
}

// Steps shared by both families once their own fields are known to be numbers.
bool ValidateSizeAndMask(const TReadSettingsValues& aValues, const TParameterClassSupport& aSupport) {
  int64_t size = 0;
  if (!ReadSettingsWholeNumber(aValues.SizeText, size)) return false;
  // A class that is neither double nor integer passes with any readable size. The mask is checked
  // for integer classes only, so an unreadable mask does not block a double class.
  if (aSupport.Double && !SizeAllowedForClass(aSupport, size)) return false;
  if (aSupport.Integer && (!SizeAllowedForClass(aSupport, size) || !MaskTextValid(aValues.Mask))) return false;
  return true;
}

// The integer levels of either family: unsigned, shift, mask.
template <class TInteger>
bool GetIntegerFields(const TParameter& aParameter, TReadSettingsValues& aValues) {
  // The cast tests the concrete integer class of the family. False leaves aValues untouched and
  // tells the caller to try the double fields.
  auto integer = dynamic_cast<const TInteger*>(&aParameter);
  if (integer == nullptr) return false;
  aValues.Decimal = 0;
  aValues.Unsigned = integer->Unsigned();
  aValues.RightShift = integer->RightShift();
  aValues.Mask = MaskText(integer->Mask());
  aValues.IntegerPolynomialCoefficients = integer->GetPolynomialCoefficients();
  return true;
}

// Returns false with the parameter unchanged when it is not a TInteger, and the caller then goes
// on to SetDoubleFields.
template <class TInteger>
bool SetIntegerFields(const TReadSettingsValues& aValues, TParameter& aParameter) {
  auto integer = dynamic_cast<TInteger*>(&aParameter);
  if (integer == nullptr) return false;
  integer->SetUnsigned(aValues.Unsigned);
  // Clamping comes before the narrowing: 300 becomes 255, where a bare cast would wrap it to 44.
  integer->SetRightShift(static_cast<uint8_t>(std::clamp(aValues.RightShift, 0, 255)));
  // A text that is no valid mask is stored as all ones.
  integer->SetMask(MaskFromText(aValues.Mask));
  // An empty list means no coefficients were given, so the parameter keeps its own.
  if (!aValues.IntegerPolynomialCoefficients.empty())
    integer->SetPolynomialCoefficients(aValues.IntegerPolynomialCoefficients);
  return true;
}

// A parameter without the double interface leaves aValues as it was. The polynomial is a separate
// interface, so a double parameter without one still delivers its digits.
void GetDoubleFields(const TParameter& aParameter, TReadSettingsValues& aValues) {
  auto value = dynamic_cast<const IDoubleParameter*>(&aParameter);
  if (value == nullptr) return;
  aValues.Decimal = value->GetDecimal();
  if (auto polynomial = dynamic_cast<const IDoublePolynomialTransformation*>(&aParameter))
    aValues.FloatPolynomialCoefficients = polynomial->GetPolynomialCoefficients();
}

// Decimal is not written back: here it only shapes the caption of the coefficients.
void SetDoubleFields(const TReadSettingsValues& aValues, TParameter& aParameter) {
  if (dynamic_cast<const IDoubleParameter*>(&aParameter) == nullptr) return;
  if (auto polynomial = dynamic_cast<IDoublePolynomialTransformation*>(&aParameter))
    if (!aValues.FloatPolynomialCoefficients.empty())
      polynomial->SetPolynomialCoefficients(aValues.FloatPolynomialCoefficients);
}

// Gives the fallback for text that is no whole number; the Set functions pass the parameter's
// present value so that it survives such text.
int64_t NumberOr(const std::string& aText, int64_t aFallback) {
  int64_t value = 0;
  return ReadSettingsWholeNumber(aText, value) ? value : aFallback;
}

// The index of a coefficient is its exponent. Index 0 has no power text, and from 6 on the form is
// "x^6".
std::string PowerOfX(size_t aIndex) {
  static const char* const powers[] = {"", "x", "x²", "x³", "x⁴", "x⁵"};
  if (aIndex < std::size(powers)) return powers[aIndex];
  return "x^" + std::to_string(aIndex);
}

// Joins the printed terms with " + ".
std::string JoinTerms(const std::vector<std::string>& aNumbers) {
  // The constant term stands alone and each later one carries its power, zeros included: 5, 0, 2
  // gives "5 + 0 • x + 2 • x²".
  std::string text;
  for (size_t i = 0; i < aNumbers.size(); ++i) {
    if (i > 0) text += " + ";
    text += aNumbers[i];
    if (i > 0) text += " • " + PowerOfX(i);
  }
  return text;
}

// The first two boxes are kept even when zero, and trailing zeros are dropped. Boxes 3, 2, 0, 5,
// 0, 0 give 3, 2, 0, 5.
template <class T>
std::vector<T> Rebuild(const std::array<T, 6>& aBoxes) {
  std::vector<T> coefficients{aBoxes[0], aBoxes[1]};
  for (size_t k = 2; k < aBoxes.size(); ++k)
    if (aBoxes[k] != T{}) {
      // k only rises, so this only grows the list. It also fills skipped boxes with zero, which
      // keeps each coefficient at the index of its exponent.
      coefficients.resize(k + 1, T{});
      coefficients[k] = aBoxes[k];
    }
  return coefficients;
}

}  // namespace

bool ReadSettingsWholeNumber(const std::string& aText, int64_t& aValue) {
  size_t at = 0;
  bool negative = false;
  if (at < aText.size() && (aText[at] == '-' || aText[at] == '+')) negative = aText[at++] == '-';
  // Refuses an empty text and a lone sign. At most 18 digits, leading zeros included, keep the
  // loop below from overflowing, since 999999999999999999 fits in 64 signed bits.
  if (at == aText.size() || aText.size() - at > 18) return false;
  int64_t value = 0;
  for (; at < aText.size(); ++at) {
    if (aText[at] < '0' || aText[at] > '9') return false;
    value = value * 10 + (aText[at] - '0');
  }
  // The only write to aValue, so a failed read leaves the caller's value as it was.
  aValue = negative ? -value : value;
  return true;
}

// Letters are matched by case: 'R' gives 0, but 'r' falls to the default and gives its character
// code, 114.
uint8_t MemoryTypeCode(char aMemory) {
  switch (aMemory) {
    case 'R': return 0;
    case 'F': return 1;
    case 'I': return 2;
    case 'P': return 3;
    case 'D': return 4;
    default: return static_cast<uint8_t>(aMemory);
  }
}

// Sixteen digits of four bits fill the 64-bit mask exactly; a longer text would push its first
// digits out in MaskFromText.
bool MaskTextValid(const std::string& aText) {
  if (aText.empty() || aText.size() > 16) return false;
  return std::all_of(aText.begin(), aText.end(), [](char c) { return HexDigitValue(c) >= 0; });
}

uint64_t MaskFromText(const std::string& aText) {
  if (!MaskTextValid(aText)) return std::numeric_limits<uint64_t>::max();
  uint64_t mask = 0;
  // Each digit shifts the earlier ones up by four bits: "F0" goes from 0 to 15 to 240.
  for (char c : aText) mask = (mask << 4) | static_cast<uint64_t>(HexDigitValue(c));
  return mask;
}

std::string MaskText(uint64_t aMask) {
  // Sixteen digits and the terminating zero. The padding makes 255 read "00000000000000FF", which
  // MaskFromText turns back into 255.
  char text[17];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(aMask));
  return text;
}

// Double is tested first, so a class reporting both kinds is held to 4 or 8. A class of neither
// kind accepts any size.
bool SizeAllowedForClass(const TParameterClassSupport& aSupport, int64_t aSize) {
  if (aSupport.Double) return aSize == 4 || aSize == 8;
  if (aSupport.Integer) return aSize == 1 || aSize == 2 || aSize == 4 || aSize == 8;
  return true;
}

bool ValidateKavexReadSettings(const TReadSettingsValues& aValues, const TParameterClass* aParameterClass) {
  // The memory type must be exactly one byte, because the setter and the request example use only
  // the first one.
  if (aValues.Memory.size() != 1) return false;
  int64_t number = 0;
  // number is a throwaway: only readability matters here, and KavexRequestExample applies its own
  // ranges afterwards.
  if (!ReadSettingsWholeNumber(aValues.AddressText, number) || !ReadSettingsWholeNumber(aValues.SizeText, number))
    return false;
  TParameterClassSupport support;
  if (!SupportOf(aParameterClass, support)) return false;
  return ValidateSizeAndMask(aValues, support);
}

// The swap flags play no part in the result; ReadSettingsEnables and ApplyReadSettingsEnables keep
// them in step with the size.
bool ValidateModbusReadSettings(const TReadSettingsValues& aValues, const TParameterClass* aParameterClass) {
  TParameterClassSupport support;
  if (!SupportOf(aParameterClass, support)) return false;
  int64_t number = 0;
  if (!ReadSettingsWholeNumber(aValues.FunctionText, number) ||
      !ReadSettingsWholeNumber(aValues.RegisterText, number) || !ReadSettingsWholeNumber(aValues.SizeText, number))
    return false;
  return ValidateSizeAndMask(aValues, support);
}

TReadSettingsEnables ReadSettingsEnables(const std::string& aSizeText) {
  TReadSettingsEnables enables;
  int64_t size = 0;
  // While the text is no number the defaults go back with Known false, so ApplyReadSettingsEnables
  // does not clear any checks halfway through typing.
  if (!ReadSettingsWholeNumber(aSizeText, size)) return enables;
  enables.Known = true;
  // Size 4 enables all but DWordSwap; size 3 enables Unsigned alone, as swaps need a size of 2, 4
  // or 8.
  enables.Unsigned = size < 8;
  enables.ByteSwap = size == 2 || size == 4 || size == 8;
  enables.WordSwap = size == 4 || size == 8;
  enables.DWordSwap = size == 8;
  return enables;
}

// Flags are only ever cleared, never set: going from size 8 to 4 and back to 8 leaves DWordSwap
// unchecked.
void ApplyReadSettingsEnables(const TReadSettingsEnables& aEnables, TReadSettingsValues& aValues) {
  if (!aEnables.Known) return;
  aValues.Unsigned = aValues.Unsigned && aEnables.Unsigned;
  aValues.ByteSwap = aValues.ByteSwap && aEnables.ByteSwap;
  aValues.WordSwap = aValues.WordSwap && aEnables.WordSwap;
  aValues.DWordSwap = aValues.DWordSwap && aEnables.DWordSwap;
}

TControlState ReadSettingsBoxState(const TReadSettingsEnables& aEnables, TReadSettingsBox aBox,
                                   const std::string& aSizeCaption) {
  // Pairs the box's flag with the address of its reason, so the text is loaded and formatted only
  // for a disabled box.
  const auto [enabled, reason] = [&]() -> std::pair<bool, const TResourceString*> {
    switch (aBox) {
      case TReadSettingsBox::Unsigned: return {aEnables.Unsigned, &SSignedOnlyReason};
      case TReadSettingsBox::ByteSwap: return {aEnables.ByteSwap, &SByteSwapReason};
      case TReadSettingsBox::WordSwap: return {aEnables.WordSwap, &SWordSwapReason};
      // Handled after the switch, which gives the lambda a return value on every path.
      case TReadSettingsBox::DWordSwap: break;
    }
    return {aEnables.DWordSwap, &SDWordSwapReason};
  }();
  if (enabled) return {};
  return ControlState(false, LoadResStringFormat(*reason, {aSizeCaption}));
}

// Pairs each reason with its English text by the address of the string; a new reason for a box
// needs its entry here as well.
void RegisterParameterReadSettingsModelTexts() {
  AddEnglishResourceStrings({{&SSignedOnlyReason, "Set \"%s\" below 8: an 8-byte value is signed only"},
                             {&SByteSwapReason, "Set \"%s\" to 2, 4 or 8"},
                             {&SWordSwapReason, "Set \"%s\" to 4 or 8"},
                             {&SDWordSwapReason, "Set \"%s\" to 8"}});
}

void GetKavexReadSettings(const TParameter& aParameter, TReadSettingsValues& aValues) {
  // The reference cast throws before anything is written, so a parameter of the wrong family
  // leaves aValues intact.
  const auto& parameter = dynamic_cast<const TKavexParameter&>(aParameter);
  aValues.Memory = std::string(1, parameter.Memory());
  aValues.AddressText = std::to_string(parameter.Address());
  aValues.SizeText = std::to_string(parameter.Size());
  // The double fields are read only when the parameter is not the family's integer class.
  if (!GetIntegerFields<TKavexIntegerParameter>(aParameter, aValues)) GetDoubleFields(aParameter, aValues);
}

// Memory and AddressText belong to the other family and keep whatever aValues held.
void GetModbusReadSettings(const TParameter& aParameter, TReadSettingsValues& aValues) {
  const auto& parameter = dynamic_cast<const TModbusParameter&>(aParameter);
  aValues.FunctionText = std::to_string(parameter.Function());
  aValues.RegisterText = std::to_string(parameter.Register());
  aValues.SizeText = std::to_string(parameter.Size());
  aValues.ByteSwap = parameter.ByteSwap();
  aValues.WordSwap = parameter.WordSwap();
  aValues.DWordSwap = parameter.DWordSwap();
  if (!GetIntegerFields<TModbusIntegerParameter>(aParameter, aValues)) GetDoubleFields(aParameter, aValues);
}

// Address or size text that cannot be read keeps the parameter's present number, and an empty
// memory text stores a zero byte.
void SetKavexReadSettings(const TReadSettingsValues& aValues, TParameter& aParameter) {
  auto& parameter = dynamic_cast<TKavexParameter&>(aParameter);
  // The memory letter is kept as one byte.
  parameter.SetMemory(aValues.Memory.empty() ? '\0' : aValues.Memory[0]);
  parameter.SetAddress(static_cast<int32_t>(NumberOr(aValues.AddressText, parameter.Address())));
  parameter.SetSize(static_cast<int32_t>(NumberOr(aValues.SizeText, parameter.Size())));
  if (!SetIntegerFields<TKavexIntegerParameter>(aValues, aParameter)) SetDoubleFields(aValues, aParameter);
}

// The swaps are stored just as they stand in aValues, so flags the size does not allow have to be
// cleared with ApplyReadSettingsEnables beforehand. ModbusByteOrderExample also calls this, on a
// scratch parameter.
void SetModbusReadSettings(const TReadSettingsValues& aValues, TParameter& aParameter) {
  auto& parameter = dynamic_cast<TModbusParameter&>(aParameter);
  parameter.SetFunction(static_cast<uint8_t>(NumberOr(aValues.FunctionText, parameter.Function())));
  parameter.SetRegister(static_cast<uint16_t>(NumberOr(aValues.RegisterText, parameter.Register())));
  parameter.SetSize(static_cast<int32_t>(NumberOr(aValues.SizeText, parameter.Size())));
  parameter.SetByteSwap(aValues.ByteSwap);
  parameter.SetWordSwap(aValues.WordSwap);
  parameter.SetDWordSwap(aValues.DWordSwap);
  if (!SetIntegerFields<TModbusIntegerParameter>(aValues, aParameter)) SetDoubleFields(aValues, aParameter);
}

std::string BytesExampleText(const std::vector<uint8_t>& aBytes) {
  std::string text;
  char byte[8];
  for (uint8_t b : aBytes) {
    // Five characters and the terminating zero fit the buffer. Each byte brings its own trailing
    // space, the last one too: 1 and 171 give "0x01 0xAB ".
    std::snprintf(byte, sizeof byte, "0x%02X ", b);
    text += byte;
  }
  return text;
}

std::string KavexRequestExample(const TDevice* aDevice, const TReadSettingsValues& aValues,
                                const TParameterClass* aParameterClass) {
  if (aDevice == nullptr || !ValidateKavexReadSettings(aValues, aParameterClass)) return {};
  // The local reference stays in scope for the whole function, while the raw pointers cast from it
  // below are in use.
  const ICommunicationTerminalRef terminal = aDevice->CommunicationTerminal();
  const char memory = aValues.Memory[0];
  int64_t address = 0, size = 0;
  // A size up to 255 fits the one-byte size of the COM request, and an address that is not
  // negative fits the unsigned field of TKavexRequest.
  if (!WholeNumberIn(aValues.AddressText, 0, std::numeric_limits<int32_t>::max(), address) ||
      !WholeNumberIn(aValues.SizeText, 0, 255, size))
    return {};
  const TKavexRequest request{TKavexReplyKind::rkRead, MemoryTypeCode(memory), static_cast<uint32_t>(address),
                              static_cast<uint16_t>(size)};
  if (auto com = dynamic_cast<const TCommunicationTerminalKavexCOM*>(terminal.get())) {
    // This request is readable text, so it is shown as it is. The checksum is computed over the
    // text before being appended, and the closing carriage return appears as a visible marker.
    const std::string text =
        COMReadRequest(com->Address(), memory, static_cast<uint16_t>(address), static_cast<uint8_t>(size));
    return text + COMChecksum(text) + "<0x0D>";
  }
  if (dynamic_cast<const TCommunicationTerminalKavexUSB*>(terminal.get()) != nullptr) {
    // The report without its id byte: the request and its checksum.
    const std::vector<uint8_t> report = USBRequestReport(request, request.Count + KavexUSBReportOverhead);
    // Bytes 1 to 7 are shown; in a shorter report the end iterator would lie past the data.
    if (report.size() < 8) return {};
    return BytesExampleText({report.begin() + 1, report.begin() + 8});
  }
  // Both links show the same frame. A terminal of any other kind ends in the empty text below.
  if (dynamic_cast<const TCommunicationTerminalKavexUDP*>(terminal.get()) != nullptr ||
      dynamic_cast<const TCommunicationTerminalKavexWiFi*>(terminal.get()) != nullptr)
    return BytesExampleText(KavexRequest(request));
  return {};
}

std::string ModbusPollExample(const TDevice* aDevice, const TReadSettingsValues& aValues,
                              const TParameterClass* aParameterClass) {
  if (aDevice == nullptr || !ValidateModbusReadSettings(aValues, aParameterClass)) return {};
  const ICommunicationTerminalRef terminal = aDevice->CommunicationTerminal();
  // Validation has already proved all three texts readable, so the fallback zeros here do not come
  // into play.
  const auto function = static_cast<uint8_t>(NumberOr(aValues.FunctionText, 0));
  const auto first = static_cast<uint16_t>(NumberOr(aValues.RegisterText, 0));
  // The size is in bytes and a Modbus register holds two: size 8 asks for 4 registers. Size 1
  // divides to 0 and is raised to 1.
  const auto count = static_cast<uint16_t>(std::max<int64_t>(1, NumberOr(aValues.SizeText, 0) / 2));
  if (auto rtu = dynamic_cast<const TCommunicationTerminalModbusRTU*>(terminal.get())) {
    const auto request = BuildModbusRTURequest(static_cast<uint8_t>(rtu->SlaveID()), function, first, count);
    return BytesExampleText({request.begin(), request.end()});
  }
  if (auto ascii = dynamic_cast<const TCommunicationTerminalModbusASCII*>(terminal.get())) {
    std::string request = BuildModbusASCIIRequest(static_cast<uint8_t>(ascii->SlaveID()), function, first, count);
    // The line end at the close of the request would not be visible, so its two characters are
    // replaced by markers. The length test keeps the subtraction from wrapping.
    if (request.size() >= 2) request.resize(request.size() - 2);
    return request + "<0x0D><0x0A>";
  }
  if (auto tcp = dynamic_cast<const TCommunicationTerminalModbusTCP*>(terminal.get())) {
    const auto request = BuildModbusTCPRequest(0, 0, tcp->UnitID(), function, first, count);
    return BytesExampleText({request.begin(), request.end()});
  }
  return {};
}

std::string ModbusByteOrderExample(const TReadSettingsValues& aValues, const TParameterClass* aParameterClass) {
  int64_t size = 0;
  if (aParameterClass == nullptr || !ReadSettingsWholeNumber(aValues.SizeText, size)) return {};
  // The settings are tried on a scratch parameter, so the one being edited stays unchanged and the
  // order comes from the parameter's own ApplyByteOrder.
  const std::unique_ptr<TParameter> scratch = aParameterClass->Create(nullptr);
  // This also covers a class that created nothing, as casting a null pointer gives null.
  if (dynamic_cast<TModbusParameter*>(scratch.get()) == nullptr) return {};
  SetModbusReadSettings(aValues, *scratch);
  static const uint8_t example[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  // Keeps the range inside the sample bytes: size 12 takes all 8 and a negative size takes none.
  const auto count = static_cast<size_t>(std::clamp<int64_t>(size, 0, std::size(example)));
  return BytesExampleText(static_cast<const TModbusParameter&>(*scratch).ApplyByteOrder({example, example + count}));
}

// Every coefficient gets the same number of digits, so with aDecimal 0 the fractions do not show
// in the caption.
std::string PolynomialCoefficientsText(const std::vector<double>& aCoefficients, int aDecimal) {
  std::vector<std::string> numbers;
  for (double coefficient : aCoefficients) numbers.push_back(FormatFloatLocale(coefficient, aDecimal));
  return JoinTerms(numbers);
}

std::string PolynomialCoefficientsText(const std::vector<int64_t>& aCoefficients) {
  std::vector<std::string> numbers;
  for (int64_t coefficient : aCoefficients) numbers.push_back(std::to_string(coefficient));
  return JoinTerms(numbers);
}

// Picks the list by the class, because aValues holds both a double and an integer list whatever
// the class is. Double is tested first, as in SizeAllowedForClass.
std::string PolynomialCoefficientsText(const TReadSettingsValues& aValues, const TParameterClass* aParameterClass) {
  TParameterClassSupport support;
  if (!SupportOf(aParameterClass, support)) return {};
  if (support.Double) return PolynomialCoefficientsText(aValues.FloatPolynomialCoefficients, aValues.Decimal);
  if (support.Integer) return PolynomialCoefficientsText(aValues.IntegerPolynomialCoefficients);
  return {};
}

// Both overloads share Rebuild, so the two coefficient types follow the same rule for zeros.
std::vector<double> RebuildPolynomialCoefficients(const std::array<double, 6>& aBoxes) { return Rebuild(aBoxes); }
std::vector<int64_t> RebuildPolynomialCoefficients(const std::array<int64_t, 6>& aBoxes) { return Rebuild(aBoxes); }

}  // namespace km
