#include "model/NumericParameterInterfaceUnit.h"

namespace km {

std::string NameWithUnits(const std::string& aName, const std::string& aUnits) {
  if (aUnits.empty()) return aName;
  if (aName.empty()) return aUnits;
  return aName + ", " + aUnits;
}

KM_RESOURCESTRING(SUnitsMMHg, "мм.рт.ст.");
KM_ENGLISH(SUnitsMMHg, "mmHg");
KM_RESOURCESTRING(SUnitsWM2, "Вт/м²");
KM_ENGLISH(SUnitsWM2, "W/m²");
KM_RESOURCESTRING(SUnitsMGM3, "мг/м³");
KM_ENGLISH(SUnitsMGM3, "mg/m³");
KM_RESOURCESTRING(SUnitsMPS, "м/с");
KM_ENGLISH(SUnitsMPS, "m/s");
KM_RESOURCESTRING(SUnitsM3PH, "м³/ч");
KM_ENGLISH(SUnitsM3PH, "m³/h");
KM_RESOURCESTRING(SUnitsLux, "лк");
KM_ENGLISH(SUnitsLux, "lux");
KM_RESOURCESTRING(SUnitsMKGM3, "мкг/м³");
KM_ENGLISH(SUnitsMKGM3, "µg/m³");
KM_RESOURCESTRING(SUnitsMV, "мВ");
KM_ENGLISH(SUnitsMV, "mV");
KM_RESOURCESTRING(SUnitsV, "В");
KM_ENGLISH(SUnitsV, "V");
KM_RESOURCESTRING(SUnitsDBM, "дБм");
KM_ENGLISH(SUnitsDBM, "dBm");

}  // namespace km
