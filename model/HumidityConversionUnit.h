#pragma once
// Physical routines behind the formula functions: saturation water vapour pressure over water
// and ice, its inverse, the wet-bulb temperature of the heat-load indices, and conversions
// between humidity quantities. Every routine is pure and thread-safe; a NaN argument gives NaN.
namespace km {

// Quantity codes of ConvertHumidity; the numbers are part of the formulas' contract.
enum class THumidityQuantity : int {
  RelativeHumidity = 0,  // %
  DewPoint = 1,          // °C
  PPM = 2,               // volume fraction of water vapour, ppm
  GM3 = 3,               // absolute humidity, g/m³
};

// hPa over water above 0 °C, over ice at and below 0 °C; NaN at or below absolute zero.
double SaturatedVapourPressure(double t);
// °C in [-100, 100] whose saturation pressure is e (hPa), by bisection; pressures outside that
// range give a value near a bound.
double SaturatedVapourTemperature(double e);
// °C in [-100, 100] solving SaturatedVapourPressure(t) + 0.6707715 * t = x, by bisection.
double WetBulbTemperature(double x);

// aT: air temperature, °C. A relative humidity of exactly 0 is 0 in every quantity; pairs the
// converter does not know return aValue unchanged; an arithmetic failure gives NaN.
double ConvertHumidity(THumidityQuantity aFrom, THumidityQuantity aTo, double aT, double aValue);

double RelativeHumidityToDewPoint(double aT, double aValue);
double RelativeHumidityToPPM(double aT, double aValue);
double RelativeHumidityToGM3(double aT, double aValue);
double DewPointToRelativeHumidity(double aT, double aValue);
// Mixing ratio, g of water per kg of dry air, at the fixed pressure of 1013 hPa.
double RelativeHumidityToGKG(double aT, double aValue);

}  // namespace km
