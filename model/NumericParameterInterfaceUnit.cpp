/*
 * Joins names with units for display and holds the unit texts, Russian in the code with English
 * twins added at registration.
 */
#include "model/NumericParameterInterfaceUnit.h"

namespace km {

std::string NameWithUnits(const std::string& aName, const std::string& aUnits) {
  // When both are empty this returns the empty name, so no lone comma appears.
  if (aUnits.empty()) return aName;
  if (aName.empty()) return aUnits;
  // "Voltage" and "V" give "Voltage, V"; an empty name with "V" has already returned "V".
  return aName + ", " + aUnits;
}

KM_RESOURCESTRING(SUnitsMMHg, "мм.рт.ст.");
KM_RESOURCESTRING(SUnitsWM2, "Вт/м²");
KM_RESOURCESTRING(SUnitsMGM3, "мг/м³");
KM_RESOURCESTRING(SUnitsMPS, "м/с");
KM_RESOURCESTRING(SUnitsM3PH, "м³/ч");
KM_RESOURCESTRING(SUnitsLux, "лк");
KM_RESOURCESTRING(SUnitsMKGM3, "мкг/м³");
KM_RESOURCESTRING(SUnitsGM3, "г/м³");
KM_RESOURCESTRING(SUnitsMV, "мВ");
KM_RESOURCESTRING(SUnitsV, "В");
KM_RESOURCESTRING(SUnitsDBM, "дБм");

// The English twins of this module's texts.
void RegisterNumericParameterInterfaceTexts() {
  AddEnglishResourceStrings({
      {&SUnitsMMHg, "mmHg"},
      {&SUnitsWM2, "W/m²"},
      {&SUnitsMGM3, "mg/m³"},
      {&SUnitsMPS, "m/s"},
      {&SUnitsM3PH, "m³/h"},
      {&SUnitsLux, "lux"},
      {&SUnitsMKGM3, "µg/m³"},
      {&SUnitsGM3, "g/m³"},
      {&SUnitsMV, "mV"},
      {&SUnitsV, "V"},
      {&SUnitsDBM, "dBm"},
  });
}

}  // namespace km
