/*
 * Checks the humidity functions offered to formulas, the conversion routine behind such
 * quantities, and the rewriting of formula text into calls on CCF. Most tests walk a table of
 * cases and attach the case to the failure message, so one bad row does not hide the rest. Beyond
 * reference values they fix the behaviour at the edges: NaN arguments, zero humidity, pairs
 * without a conversion, division by zero and overflow.
 */
#include "model/CalculationUnit.h"
#include "model/HumidityConversionUnit.h"
#include "TestValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace km {
namespace {

// Carries the same name as the prefix that PrepareExpression puts before function names, so calls
// here read like rewritten formulas.
const TCommonCalculationFunctions& CCF = CommonCalculationFunctions();
using test::kInf;

// A call with its expected result. The call is stored and made only in CheckReferences. A
// tolerance other than 0 is half a unit of the last digit given, as 5e-5 for 23.3708.
struct TReference {
  std::string Name;
  std::function<double()> Call;
  double Expected;
  double Tolerance;  // 0: bit for bit
};

void CheckReferences(const std::vector<TReference>& aCases) {
  for (const auto& c : aCases) {
    const double actual = c.Call();
    // EXPECT_EQ compares doubles with ==, whereas EXPECT_DOUBLE_EQ would accept a result a few
    // units in the last place away.
    if (c.Tolerance == 0)
      EXPECT_EQ(actual, c.Expected) << c.Name;
    else
      EXPECT_NEAR(actual, c.Expected, c.Tolerance) << c.Name;
  }
}

TEST(CommonCalculationFunctions, ReferenceValues) {
  // The rows can be checked against each other. At 20 °C and 50 % the pressure e is 23.3708 / 2 =
  // 11.6854 hPa, which gives e * 1e6 / (1013 - e) = 11670.06 ppm and e * 217 / 293 = 8.6544 g/m3.
  // A dew point of 10 °C gives 12.2709 / 23.3708 = 52.505 %.
  CheckReferences({
      {"SWVP(20) over water", [] { return CCF.SWVP(20); }, 23.3708, 5e-5},
      {"SWVP(0) over ice", [] { return CCF.SWVP(0); }, 6.1064, 5e-5},
      {"SWVP(-10)", [] { return CCF.SWVP(-10); }, 2.5966, 5e-5},
      {"SWVP(100)", [] { return CCF.SWVP(100); }, 1013.25, 5e-3},
      // The bisection's last midpoint, not the bracket around it.
      {"RHumToDP(20, 50)", [] { return CCF.RHumToDP(20, 50); }, 9.272003173828125, 0},
      {"RHumToPPM(20, 50)", [] { return CCF.RHumToPPM(20, 50); }, 11670.06, 5e-3},
      {"RHumToGM3(20, 50)", [] { return CCF.RHumToGM3(20, 50); }, 8.6544, 5e-5},
      {"DPToRHum(20, 10)", [] { return CCF.DPToRHum(20, 10); }, 52.505, 5e-4},
      {"TL1(25, 30, 50, 1013.25)", [] { return CCF.TL1(25, 30, 50, 1013.25); }, 21.565, 5e-4},
      {"TL2(25, 30, 50, 1013.25)", [] { return CCF.TL2(25, 30, 50, 1013.25); }, 21.065, 5e-4},
      {"wet bulb of TL1(25, 30, 50, 1013.25)",
       [] { return WetBulbTemperature(SaturatedVapourPressure(25) * 50 / 100 + 25 * 1013.25 * 0.000662); }, 17.9497,
       5e-5},
      // Mixing ratio at 1013 hPa: 622 * e / (1013 - e) with e = 11.6854 hPa.
      {"RHumToGKG(20, 50)", [] { return CCF.RHumToGKG(20, 50); }, 7.2588, 5e-5},
      // e = SWVP(10) = 12.2709 hPa.
      {"DPToPPM(20, 10)", [] { return CCF.DPToPPM(20, 10); }, 12261.95, 5e-3},
      {"DPToMGM3(20, 10)", [] { return CCF.DPToMGM3(20, 10); }, 9.0880, 5e-5},
  });
}

TEST(CommonCalculationFunctions, SaturatedVapourTemperatureStaysInsideItsRange) {
  // Low and High are exclusive bounds: the search closes in on -100 or 100 for pressures outside
  // its range but must not return the limit itself.
  struct {
    double Pressure;
    double Low, High;
  } cases[] = {
      {2000, 99.99, 100},                    // above SWVP(100)
      {1e300, 99.99, 100},                   //
      {0, -100, -99.99},                     //
      {-5, -100, -99.99},                    //
      {23.370801979165698, 19.999, 20.001},  // the inverse of SWVP(20)
  };
  for (auto c : cases) {
    const double t = CCF.SWVT(c.Pressure);
    EXPECT_GT(t, c.Low) << c.Pressure;
    EXPECT_LT(t, c.High) << c.Pressure;
  }
}

TEST(CommonCalculationFunctions, AnyNaNArgumentGivesNaN) {
  using TCall = std::function<double(const double*)>;
  struct {
    const char* Name;
    // How many entries of the argument array the call reads; the loop below puts the NaN into each
    // of these in turn.
    int Arity;
    TCall Call;
  } functions[] = {
      {"SWVP", 1, [](const double* a) { return CCF.SWVP(a[0]); }},
      {"SWVT", 1, [](const double* a) { return CCF.SWVT(a[0]); }},
      {"RHumToDP", 2, [](const double* a) { return CCF.RHumToDP(a[0], a[1]); }},
      {"RHumToPPM", 2, [](const double* a) { return CCF.RHumToPPM(a[0], a[1]); }},
      {"RHumToGM3", 2, [](const double* a) { return CCF.RHumToGM3(a[0], a[1]); }},
      {"RHumToGKG", 2, [](const double* a) { return CCF.RHumToGKG(a[0], a[1]); }},
      {"DPToRHum", 2, [](const double* a) { return CCF.DPToRHum(a[0], a[1]); }},
      {"DPToPPM", 2, [](const double* a) { return CCF.DPToPPM(a[0], a[1]); }},
      {"DPToMGM3", 2, [](const double* a) { return CCF.DPToMGM3(a[0], a[1]); }},
      {"TL1", 4, [](const double* a) { return CCF.TL1(a[0], a[1], a[2], a[3]); }},
      {"TL2", 4, [](const double* a) { return CCF.TL2(a[0], a[1], a[2], a[3]); }},
      {"Min", 2, [](const double* a) { return CCF.Min(a[0], a[1]); }},
      {"Max", 2, [](const double* a) { return CCF.Max(a[0], a[1]); }},
  };
  for (const auto& f : functions) {
    for (int i = 0; i < f.Arity; ++i) {
      // 0 as the other arguments: the zero guards must not answer before the NaN check.
      for (double other : {0.0, 20.0}) {
        // Refilled for each call, so exactly one argument is NaN. Min and Max need the check as
        // well: a comparison with NaN is false, and a bare conditional could return the ordinary
        // operand.
        double args[4] = {other, other, other, other};
        args[i] = kNaN;
        EXPECT_TRUE(std::isnan(f.Call(args))) << f.Name << " argument " << i << " others " << other;
      }
    }
  }
  for (auto routine : {SaturatedVapourPressure, SaturatedVapourTemperature, WetBulbTemperature})
    EXPECT_TRUE(std::isnan(routine(kNaN)));
  // This pair has no conversion and would hand back the 5 unchanged. The NaN temperature has to be
  // noticed before that.
  EXPECT_TRUE(std::isnan(ConvertHumidity(THumidityQuantity::PPM, THumidityQuantity::GM3, kNaN, 5)));
}

TEST(CommonCalculationFunctions, MinAndMax) {
  struct {
    double A, B, Min, Max;
  } cases[] = {
      {1, 2, 1, 2}, {2, 1, 1, 2}, {-3, -3, -3, -3}, {-kInf, 5, -kInf, 5}, {kInf, -1, -1, kInf}, {0.1, 0.2, 0.1, 0.2},
  };
  for (auto c : cases) {
    EXPECT_EQ(CCF.Min(c.A, c.B), c.Min) << c.A << ", " << c.B;
    EXPECT_EQ(CCF.Max(c.A, c.B), c.Max) << c.A << ", " << c.B;
  }
  // Equal operands return the second one.
  EXPECT_TRUE(std::signbit(CCF.Min(0.0, -0.0)));
  // 0.0 == -0.0 holds, so only the sign bit can show which of two equal operands came back.
  EXPECT_FALSE(std::signbit(CCF.Min(-0.0, 0.0)));
  EXPECT_TRUE(std::signbit(CCF.Max(0.0, -0.0)));
}

TEST(HumidityConversion, ZeroIsGuardedForRelativeHumidityOnly) {
  using Q = THumidityQuantity;
  // Calculated instead of typed in, which lets the rows that use it have tolerances far below the
  // four decimals of 6.1064.
  const double e0 = SaturatedVapourPressure(0);  // 6.1064 hPa
  // Zero relative humidity must give exactly 0, hence the zero tolerance. Zero as a dew point is
  // an ordinary temperature and must be converted: 6.1064 / 23.3708 = 26.128 %.
  struct {
    Q From, To;
    double Value, Expected, Tolerance;
  } cases[] = {
      // Dry air: the dew-point search would otherwise stop near -100 °C.
      {Q::RelativeHumidity, Q::DewPoint, 0, 0, 0},
      {Q::RelativeHumidity, Q::PPM, 0, 0, 0},
      {Q::RelativeHumidity, Q::GM3, 0, 0, 0},
      // A dew point of 0 °C is water vapour at 6.1064 hPa.
      {Q::DewPoint, Q::RelativeHumidity, 0, 26.128, 5e-4},
      {Q::DewPoint, Q::PPM, 0, e0 * 1e6 / (1013 - e0), 1e-9},
      {Q::DewPoint, Q::GM3, 0, e0 * 217 / 293, 1e-12},
  };
  for (auto c : cases)
    EXPECT_NEAR(ConvertHumidity(c.From, c.To, 20, c.Value), c.Expected, c.Tolerance)
        << static_cast<int>(c.From) << "->" << static_cast<int>(c.To);
  EXPECT_NEAR(CCF.DPToRHum(20, 0), 26.128, 5e-4);
  EXPECT_EQ(CCF.RHumToGKG(20, 0), 0);
}

TEST(HumidityConversion, UnknownPairsReturnTheValue) {
  using Q = THumidityQuantity;
  const Q all[] = {Q::RelativeHumidity, Q::DewPoint, Q::PPM, Q::GM3};
  for (Q from : all)
    for (Q to : all) {
      // Conversions start from relative humidity or dew point and lead to one of the three other
      // quantities, six pairs in all. The remaining ten, including each quantity to itself, must
      // return 42.5 untouched.
      const bool known = (from == Q::RelativeHumidity || from == Q::DewPoint) && from != to;
      if (known) continue;
      EXPECT_EQ(ConvertHumidity(from, to, 20, 42.5), 42.5) << static_cast<int>(from) << static_cast<int>(to);
    }
}

TEST(HumidityConversion, ArithmeticFailureGivesNaN) {
  // In plain floating-point arithmetic a positive number divided by zero is infinity, not NaN. The
  // functions therefore have to turn such a result into NaN, and an infinity fails these cases.
  struct {
    const char* Name;
    std::function<double()> Call;
  } cases[] = {
      // aT + 273 = 0 divides by zero.
      {"DPToMGM3 at -273", [] { return CCF.DPToMGM3(-273, 10); }},
      {"RHumToGM3 at -273", [] { return CCF.RHumToGM3(-273, 50); }},
      // The partial pressure overflows.
      {"RHumToPPM of 1e308 %", [] { return CCF.RHumToPPM(20, 1e308); }},
      {"RHumToGKG of 1e308 %", [] { return CCF.RHumToGKG(20, 1e308); }},
      {"RHumToDP at absolute zero", [] { return CCF.RHumToDP(-273.15, 50); }},
      {"DPToRHum at absolute zero", [] { return CCF.DPToRHum(-273.15, 10); }},
      {"DPToPPM below absolute zero", [] { return CCF.DPToPPM(20, -300); }},
  };
  // The second call runs only when the check fails, to show the value in the message.
  for (const auto& c : cases) EXPECT_TRUE(std::isnan(c.Call())) << c.Name << " = " << c.Call();
  EXPECT_TRUE(std::isnan(CCF.SWVP(-273.15)));
}

TEST(CommonCalculationFunctions, PrepareExpression) {
  // Function names match in any letter case and come out in one fixed spelling behind "CCF.",
  // while variables keep their case, as x0 does. Text that already has the prefix gets a second
  // one, so an expression must be rewritten only once. Operators, numbers and non-Latin text pass
  // through unchanged.
  struct {
    const char* Source;
    const char* Expected;
  } cases[] = {
      {"rhumtodp(X0, X1)", "CCF.RHumToDP(X0, X1)"},
      {"MIN(X0, MAX(X1, X2))", "CCF.Min(X0, CCF.Max(X1, X2))"},
      {"sWvP(x0)+SWVT(1)", "CCF.SWVP(x0)+CCF.SWVT(1)"},
      {"TL1(X0, X1, X2, X3*1.3332)", "CCF.TL1(X0, X1, X2, X3*1.3332)"},
      {"dptorhum(X0,X1)-DPTOPPM(X0,X1)*dptomgm3(X0,X1)", "CCF.DPToRHum(X0,X1)-CCF.DPToPPM(X0,X1)*CCF.DPToMGM3(X0,X1)"},
      {"RHUMTOPPM(1,2)+rhumtogm3(1,2)+RHumToGKG(1,2)+tl2(1,2,3,4)",
       "CCF.RHumToPPM(1,2)+CCF.RHumToGM3(1,2)+CCF.RHumToGKG(1,2)+CCF.TL2(1,2,3,4)"},
      // No word boundaries: names inside longer words are replaced too.
      {"CCF.SWVP(1)", "CCF.CCF.SWVP(1)"},
      {"TimestampMin", "TimestampCCF.Min"},
      {"MINMAX", "CCF.MinCCF.Max"},
      {"tl12", "CCF.TL12"},
      {"X0 * 2 - (X1 / 3)", "X0 * 2 - (X1 / 3)"},
      {"", ""},
      {"Привет, min", "Привет, CCF.Min"},
  };
  for (auto c : cases) EXPECT_EQ(TCommonCalculationFunctions::PrepareExpression(c.Source), c.Expected) << c.Source;
}

}  // namespace
}  // namespace km
