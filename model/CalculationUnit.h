#pragma once
// The physical functions formulas call as "CCF.<name>(...)", and the first rewriting step that
// turns the names an operator writes into those calls.
#include <string>
#include <string_view>

namespace km {

// Stateless: the one instance (CommonCalculationFunctions) is shared by every thread. Every
// function gives NaN when any argument is NaN, before computing anything.
class TCommonCalculationFunctions {
 public:
  // Saturation water vapour pressure, hPa, at aT °C.
  double SWVP(double aT) const;
  // Temperature, °C, at which the saturation pressure is aP hPa.
  double SWVT(double aP) const;
  // From air temperature aT (°C) and relative humidity aH (%).
  double RHumToDP(double aT, double aH) const;
  double RHumToPPM(double aT, double aH) const;
  double RHumToGM3(double aT, double aH) const;
  double RHumToGKG(double aT, double aH) const;
  // From air temperature aT (°C) and dew point aH (°C).
  double DPToRHum(double aT, double aH) const;
  double DPToPPM(double aT, double aH) const;
  double DPToMGM3(double aT, double aH) const;
  // Heat-load indices from air temperature aTa, black-sphere temperature aTbb (°C), relative
  // humidity aH (%) and pressure aP (hPa).
  double TL1(double aTa, double aTbb, double aH, double aP) const;
  double TL2(double aTa, double aTbb, double aH, double aP) const;
  // Equal operands give aB.
  double Min(double aA, double aB) const;
  double Max(double aA, double aB) const;

  // Prefixes every function name with "CCF.", spelt as declared above. The match ignores case
  // and word boundaries: "rhumtodp(" becomes "CCF.RHumToDP(", a name inside a longer word is
  // replaced as well, and an already prefixed "CCF.SWVP" becomes "CCF.CCF.SWVP" (which does not
  // compile).
  static std::string PrepareExpression(std::string_view aExpression);
};

// The instance every compiled formula knows as "CCF".
const TCommonCalculationFunctions& CommonCalculationFunctions();

// Replaces every occurrence of aFind, compared without regard to ASCII letter case, by aReplacement;
// the scan resumes after each replaced occurrence.
std::string ReplaceTextIgnoreCase(std::string_view aText, std::string_view aFind, std::string_view aReplacement);

}  // namespace km
