/*
 * Does the arithmetic behind the functions that formulas reach as CCF, and rewrites formula text
 * so that it names them that way. The humidity functions test their arguments for NaN and pass
 * them on to the conversion routines, while TL1 and TL2 weight the result of one common wet-bulb
 * step. PrepareExpression sends the text through ReplaceTextIgnoreCase once per function name.
 * Nothing here changes state between calls, so one constant instance can serve several threads.
 */
#include "model/CalculationUnit.h"

#include "base/NumberFormat.h"
#include "model/HumidityConversionUnit.h"

#include <cmath>
#include <limits>

namespace km {
namespace {

template <class... A>
bool AnyNaN(A... aArgs) {
  return (std::isnan(aArgs) || ...);
}

// The sum is the actual vapour pressure, aH percent of the saturation pressure at aTa, plus a term
// in air temperature and pressure: at 20 °C and 1000 hPa that term is 20 * 1000 * 0.000662 =
// 13.24.
double WetBulbOf(double aTa, double aH, double aP) {
  return WetBulbTemperature(SaturatedVapourPressure(aTa) * aH / 100.0 + aTa * aP * 0.000662);
}

char LowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool MatchesAt(std::string_view aText, size_t aPos, std::string_view aFind) {
  // aPos must not exceed the text's size, or the unsigned subtraction would wrap; the loop in
  // ReplaceTextIgnoreCase keeps it smaller.
  if (aText.size() - aPos < aFind.size()) return false;
  for (size_t i = 0; i < aFind.size(); ++i)
    if (LowerASCII(aText[aPos + i]) != LowerASCII(aFind[i])) return false;
  return true;
}

// In the order they are replaced; the spelling is the one the functions object declares.
constexpr std::string_view kFunctionNames[] = {"SWVP",      "SWVT",     "RHumToDP", "RHumToPPM", "RHumToGM3",
                                               "RHumToGKG", "DPToRHum", "DPToPPM",  "DPToMGM3",  "TL1",
                                               "TL2",       "Min",      "Max"};

}  // namespace

double TCommonCalculationFunctions::SWVP(double aT) const {
  if (AnyNaN(aT)) return kNaN;
  return SaturatedVapourPressure(aT);
}

double TCommonCalculationFunctions::SWVT(double aP) const {
  if (AnyNaN(aP)) return kNaN;
  return SaturatedVapourTemperature(aP);
}

double TCommonCalculationFunctions::RHumToDP(double aT, double aH) const {
  if (AnyNaN(aT, aH)) return kNaN;
  return RelativeHumidityToDewPoint(aT, aH);
}

double TCommonCalculationFunctions::RHumToPPM(double aT, double aH) const {
  if (AnyNaN(aT, aH)) return kNaN;
  return RelativeHumidityToPPM(aT, aH);
}

double TCommonCalculationFunctions::RHumToGM3(double aT, double aH) const {
  if (AnyNaN(aT, aH)) return kNaN;
  return RelativeHumidityToGM3(aT, aH);
}

double TCommonCalculationFunctions::RHumToGKG(double aT, double aH) const {
  if (AnyNaN(aT, aH)) return kNaN;
  return RelativeHumidityToGKG(aT, aH);
}

double TCommonCalculationFunctions::DPToRHum(double aT, double aH) const {
  if (AnyNaN(aT, aH)) return kNaN;
  return DewPointToRelativeHumidity(aT, aH);
}

double TCommonCalculationFunctions::DPToPPM(double aT, double aH) const {
  if (AnyNaN(aT, aH)) return kNaN;
  return ConvertHumidity(THumidityQuantity::DewPoint, THumidityQuantity::PPM, aT, aH);
}

double TCommonCalculationFunctions::DPToMGM3(double aT, double aH) const {
  if (AnyNaN(aT, aH)) return kNaN;
  return ConvertHumidity(THumidityQuantity::DewPoint, THumidityQuantity::GM3, aT, aH);
}

double TCommonCalculationFunctions::TL1(double aTa, double aTbb, double aH, double aP) const {
  if (AnyNaN(aTa, aTbb, aH, aP)) return kNaN;
  // The weights add up to 1: wet bulb 20 and sphere 30 give 14 + 9 = 23.
  return 0.7 * WetBulbOf(aTa, aH, aP) + 0.3 * aTbb;
}

double TCommonCalculationFunctions::TL2(double aTa, double aTbb, double aH, double aP) const {
  if (AnyNaN(aTa, aTbb, aH, aP)) return kNaN;
  return 0.7 * WetBulbOf(aTa, aH, aP) + 0.2 * aTbb + 0.1 * aTa;
}

double TCommonCalculationFunctions::Min(double aA, double aB) const {
  // Must come before the comparison, which is false for NaN: Min(5, NaN) would otherwise return 5.
  if (AnyNaN(aA, aB)) return kNaN;
  return aB <= aA ? aB : aA;
}

double TCommonCalculationFunctions::Max(double aA, double aB) const {
  if (AnyNaN(aA, aB)) return kNaN;
  return aB >= aA ? aB : aA;
}

std::string TCommonCalculationFunctions::PrepareExpression(std::string_view aExpression) {
  std::string result(aExpression);
  // No listed name contains another, so later passes leave earlier results alone; adding a name
  // such as Min2 would turn "Min2(" into "CCF.CCF.Min2(".
  for (std::string_view name : kFunctionNames) result = ReplaceTextIgnoreCase(result, name, "CCF." + std::string(name));
  return result;
}

const TCommonCalculationFunctions& CommonCalculationFunctions() {
  static const TCommonCalculationFunctions instance;
  return instance;
}

std::string ReplaceTextIgnoreCase(std::string_view aText, std::string_view aFind, std::string_view aReplacement) {
  // An empty aFind would match everywhere and advance by zero, so the loop would never end.
  if (aFind.empty()) return std::string(aText);
  std::string result;
  result.reserve(aText.size());
  size_t pos = 0;
  while (pos < aText.size()) {
    if (MatchesAt(aText, pos, aFind)) {
      // The scan reads only aText, so the "Min" inside an inserted "CCF.Min" is not matched again.
      result += aReplacement;
      pos += aFind.size();
    } else {
      result += aText[pos++];
    }
  }
  return result;
}

}  // namespace km
