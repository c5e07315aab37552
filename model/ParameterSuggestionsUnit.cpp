/*
 * Builds the suggestion lists from three constant tables. Names and most units are kept as
 * resource references and turned into text on each call, while symbols are plain literals. The
 * name and symbol tables are matched by position only, so an entry added, moved or removed in one
 * needs the same change in the other.
 */
#include "model/ParameterSuggestionsUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/DoubleParameterTypesUnit.h"
#include "model/NumericParameterInterfaceUnit.h"

namespace km {

namespace {

// The names share their texts (and English twins) with the standard parameter types.
const TResourceString* const NameSuggestions[] = {&SParameterTemperature,       &SParameterHumidity,
                                                  &SParameterPressure,          &SParameterHeatFlux,
                                                  &SParameterMethane,           &SParameterOxygen,
                                                  &SParameterCarbonDioxide,     &SParameterCarbonMonoxide,
                                                  &SParameterAmmonia,           &SParameterHydrogenSulfide,
                                                  &SParameterNitrogenDioxide,   &SParameterSulfurDioxide,
                                                  &SParameterNitrogen,          &SParameterFlowRate,
                                                  &SParameterFlowConsumption,   &SParameterIlluminance,
                                                  &SParameterParticulateMatter, &SParameterIonicActivityIndex,
                                                  &SParameterRedoxPotential,    &SParameterMeasuringPotential,
                                                  &SParameterBattery,           &SParameterSignal};

// Index 4 is methane in the names and CH₄ here. Both sizes are deduced and nothing compares them.
// "F" stands at indexes 3 and 14, so a symbol does not identify its name.
const char* const SymbolSuggestions[] = {"T",   "H",  "P", "F", "CH₄", "O₂", "CO₂", "CO",  "NH₃", "H₂S", "NO₂",
                                         "SO₂", "N₂", "V", "F", "Eᵥ",  "PM", "pX",  "ORP", "Eₕ",  "B",   "S"};

// A unit that is the same in every language has no resource.
struct TUnit {
  // When set, it wins and Literal is ignored; when null, Literal is the text shown.
  const TResourceString* Resource;
  const char* Literal;
};
const TUnit Units[] = {{nullptr, "°C"},  {nullptr, "%"},    {&SUnitsMMHg, ""}, {&SUnitsWM2, ""},   {&SUnitsV, ""},
                       {&SUnitsMV, ""},  {nullptr, "ppm"},  {&SUnitsMGM3, ""}, {&SUnitsMKGM3, ""}, {&SUnitsGM3, ""},
                       {&SUnitsMPS, ""}, {&SUnitsM3PH, ""}, {&SUnitsLux, ""},  {&SUnitsDBM, ""},   {nullptr, "*"}};

}  // namespace

std::vector<std::string> ParameterNameSuggestions() {
  std::vector<std::string> names;
  // Resolved here rather than in the table, so a list made earlier keeps the texts it was built
  // with.
  for (const TResourceString* name : NameSuggestions) names.push_back(LoadResString(*name));
  return names;
}

std::vector<std::string> ParameterSymbolSuggestions() {
  return {std::begin(SymbolSuggestions), std::end(SymbolSuggestions)};
}

std::vector<std::string> UnitSuggestions() {
  std::vector<std::string> units;
  for (const TUnit& unit : Units) units.push_back(unit.Resource ? LoadResString(*unit.Resource) : unit.Literal);
  return units;
}

// The module defines no resource strings of its own, so it has no English twins to add.
void RegisterParameterSuggestionsTexts() {}

}  // namespace km
