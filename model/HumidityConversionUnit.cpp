#include "model/HumidityConversionUnit.h"

#include "base/NumberFormat.h"

#include <cmath>
#include <limits>

namespace km {
namespace {

// The converters' fixed atmosphere and absolute zero: 1013 hPa and 273 K, not 1013.25 and 273.15;
// stored values and instrument readings were computed with them.
constexpr double kPressure = 1013.0;
constexpr double kZero = 273.0;

// Both inverse routines search [-100, 100] °C until the bracket is narrower than 0.001 and
// return the last midpoint, not the bracket: 18 halvings, so results keep that granularity.
template <class F>
double Bisect(F aValueAt, double aTarget) {
  double hi = 100.0;
  double lo = -100.0;
  double mid;
  do {
    mid = (hi + lo) / 2.0;
    if (aValueAt(mid) > aTarget)
      hi = mid;
    else
      lo = mid;
  } while (!(std::fabs(hi - lo) < 0.001));
  return mid;
}

// What the converters return: an overflow, a division by zero or an invalid operation on the way
// is no measurement.
double Finite(double aValue) { return std::isfinite(aValue) ? aValue : kNaN; }

double PartialPressure(double aT, double aRelativeHumidity) {
  return aRelativeHumidity * SaturatedVapourPressure(aT) / 100.0;
}
double PPMOf(double e) { return e * 1000000.0 / (kPressure - e); }
double GM3Of(double aT, double e) { return e * 217.0 / (aT + kZero); }

}  // namespace

double SaturatedVapourPressure(double t) {
  const double T = t + 273.15;
  const double T0 = 273.16;
  // At or below absolute zero (or NaN) there is no vapour, and the ratios below would divide by zero.
  if (!(T > 0)) return kNaN;
  double L;
  if (t > 0) {
    L = 10.79574 * (1.0 - T0 / T) - 5.028 * std::log10(T / T0) +
        1.50475e-4 * (1.0 - std::pow(10.0, -8.2969 * (T / T0 - 1.0))) +
        0.42873e-3 * (std::pow(10.0, 4.76955 * (1.0 - T0 / T)) - 1.0) + 0.78614;
  } else {
    L = -9.09685 * (T0 / T - 1.0) - 3.56654 * std::log10(T0 / T) + 0.87682 * (1.0 - T / T0) + 0.78614;
  }
  return std::pow(10.0, L);
}

double SaturatedVapourTemperature(double e) {
  if (std::isnan(e)) return kNaN;
  return Bisect([](double t) { return SaturatedVapourPressure(t); }, e);
}

double WetBulbTemperature(double x) {
  if (std::isnan(x)) return kNaN;
  return Bisect([](double t) { return SaturatedVapourPressure(t) + 0.6707715 * t; }, x);
}

double ConvertHumidity(THumidityQuantity aFrom, THumidityQuantity aTo, double aT, double aValue) {
  if (std::isnan(aT) || std::isnan(aValue)) return kNaN;
  using Q = THumidityQuantity;
  // Dry air is dry in every unit, where the dew-point search would stop at its lower bound. A dew
  // point of 0 °C is an ordinary temperature and converts like any other.
  if (aFrom == Q::RelativeHumidity && aValue == 0) return 0;
  switch (aFrom) {
    case Q::RelativeHumidity:
      switch (aTo) {
        case Q::DewPoint: return Finite(SaturatedVapourTemperature(PartialPressure(aT, aValue)));
        case Q::PPM: return Finite(PPMOf(PartialPressure(aT, aValue)));
        case Q::GM3: return Finite(GM3Of(aT, PartialPressure(aT, aValue)));
        case Q::RelativeHumidity: break;
      }
      break;
    case Q::DewPoint:
      switch (aTo) {
        case Q::RelativeHumidity: return Finite(SaturatedVapourPressure(aValue) / SaturatedVapourPressure(aT) * 100.0);
        case Q::PPM: return Finite(PPMOf(SaturatedVapourPressure(aValue)));
        case Q::GM3: return Finite(GM3Of(aT, SaturatedVapourPressure(aValue)));
        case Q::DewPoint: break;
      }
      break;
    case Q::PPM:
    case Q::GM3: break;
  }
  return aValue;
}

double RelativeHumidityToDewPoint(double aT, double aValue) {
  return ConvertHumidity(THumidityQuantity::RelativeHumidity, THumidityQuantity::DewPoint, aT, aValue);
}

double RelativeHumidityToPPM(double aT, double aValue) {
  return ConvertHumidity(THumidityQuantity::RelativeHumidity, THumidityQuantity::PPM, aT, aValue);
}

double RelativeHumidityToGM3(double aT, double aValue) {
  return ConvertHumidity(THumidityQuantity::RelativeHumidity, THumidityQuantity::GM3, aT, aValue);
}

double DewPointToRelativeHumidity(double aT, double aValue) {
  return ConvertHumidity(THumidityQuantity::DewPoint, THumidityQuantity::RelativeHumidity, aT, aValue);
}

double RelativeHumidityToGKG(double aT, double aValue) {
  if (std::isnan(aT) || std::isnan(aValue)) return kNaN;
  if (aValue == 0) return 0;
  // 622 is the ratio of the molar masses of water and dry air, times 1000 for grams per kilogram.
  const double e = PartialPressure(aT, aValue);
  return Finite(622.0 * e / (kPressure - e));
}

}  // namespace km
