#pragma once
// The read settings of measured parameters (maker's memory-access protocol and Modbus) without
// widgets: what the two frames show and write back, their validation and colours, the request
// example of the device's link, the byte-order example, the mask text, and the polynomial
// coefficients with their caption and the rebuild the coefficient dialogs apply on OK.
#include "dialogs/ParameterSettingsFrameInterfaceUnit.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace km {

class TDevice;
class TParameter;

// What the controls of either frame hold; texts where the operator types (a text need not be a
// number while it is typed).
struct TReadSettingsValues {
  // Maker's protocol.
  std::string Memory = "R";
  std::string AddressText = "0";
  // Modbus.
  std::string FunctionText = "0";
  std::string RegisterText = "0";
  bool ByteSwap = false;
  bool WordSwap = false;
  bool DWordSwap = false;
  // Both.
  std::string SizeText = "4";
  bool Unsigned = false;
  int RightShift = 0;
  std::string Mask = "FFFFFFFFFFFFFFFF";
  std::vector<double> FloatPolynomialCoefficients{0.0, 1.0};
  std::vector<int64_t> IntegerPolynomialCoefficients{0, 1};
  // Digits after the point of double coefficients in the caption.
  int Decimal = 0;
};

// A whole decimal number, optionally signed, nothing else; false otherwise.
bool ReadSettingsWholeNumber(const std::string& aText, int64_t& aValue);

// The memory type code of a letter: R 0, F 1, I 2, P 3, D 4; any other its own code.
uint8_t MemoryTypeCode(char aMemory);

// "0x" + aText reads as an unsigned 64-bit number: 1 to 16 hexadecimal digits.
bool MaskTextValid(const std::string& aText);
// The mask of the text; all ones when it cannot be read.
uint64_t MaskFromText(const std::string& aText);
// Sixteen upper-case hexadecimal digits.
std::string MaskText(uint64_t aMask);

// Size allowed for the class: 4 or 8 for double classes, 1, 2, 4 or 8 for integer classes.
bool SizeAllowedForClass(const TParameterClassSupport& aSupport, int64_t aSize);

// The first failure makes them false (null class: false).
bool ValidateKavexReadSettings(const TReadSettingsValues& aValues, const TParameterClass* aParameterClass);
bool ValidateModbusReadSettings(const TReadSettingsValues& aValues, const TParameterClass* aParameterClass);

// Which boxes a size text leaves enabled; a box that is disabled is also unchecked. A text that
// is no whole number changes nothing (Known false).
struct TReadSettingsEnables {
  bool Known = false;
  bool Unsigned = true;
  bool ByteSwap = true;
  bool WordSwap = true;
  bool DWordSwap = true;
};
TReadSettingsEnables ReadSettingsEnables(const std::string& aSizeText);
// Applies the enables to the values (unchecks what is disabled).
void ApplyReadSettingsEnables(const TReadSettingsEnables& aEnables, TReadSettingsValues& aValues);
// A box of the enables with, while it is disabled, the sizes that enable it (aSizeCaption: the
// size field's caption).
enum class TReadSettingsBox { Unsigned, ByteSwap, WordSwap, DWordSwap };
TControlState ReadSettingsBoxState(const TReadSettingsEnables& aEnables, TReadSettingsBox aBox,
                                   const std::string& aSizeCaption);
void RegisterParameterReadSettingsModelTexts();

// The parameter's values into aValues. Raises std::bad_cast for a parameter of another family.
void GetKavexReadSettings(const TParameter& aParameter, TReadSettingsValues& aValues);
void GetModbusReadSettings(const TParameter& aParameter, TReadSettingsValues& aValues);
// The values into the parameter; std::bad_cast for another family.
void SetKavexReadSettings(const TReadSettingsValues& aValues, TParameter& aParameter);
void SetModbusReadSettings(const TReadSettingsValues& aValues, TParameter& aParameter);

// The request the device's link would send: empty unless the values are valid and the device's
// terminal is one that shows an example.
std::string KavexRequestExample(const TDevice* aDevice, const TReadSettingsValues& aValues,
                                const TParameterClass* aParameterClass);
std::string ModbusPollExample(const TDevice* aDevice, const TReadSettingsValues& aValues,
                              const TParameterClass* aParameterClass);
// The first Size bytes of 01 23 45 67 89 AB CD EF in the order the swaps give; empty without a
// class or a size.
std::string ModbusByteOrderExample(const TReadSettingsValues& aValues, const TParameterClass* aParameterClass);
// Bytes as "0x%.2X " each.
std::string BytesExampleText(const std::vector<uint8_t>& aBytes);

// The caption of the polynomial button: "0 + 1 • x" for the defaults; double coefficients with
// aDecimal digits and the user's decimal separator.
std::string PolynomialCoefficientsText(const std::vector<double>& aCoefficients, int aDecimal);
std::string PolynomialCoefficientsText(const std::vector<int64_t>& aCoefficients);
// The caption for the class (empty without one).
std::string PolynomialCoefficientsText(const TReadSettingsValues& aValues, const TParameterClass* aParameterClass);

// The coefficients the six boxes of the dialog give on OK: always 0 and 1, then each further one
// up to the last that is not zero.
std::vector<double> RebuildPolynomialCoefficients(const std::array<double, 6>& aBoxes);
std::vector<int64_t> RebuildPolynomialCoefficients(const std::array<int64_t, 6>& aBoxes);

}  // namespace km
