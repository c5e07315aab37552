/*
 * Turns a double parameter type into the texts, units and decimals that a parameter of that type
 * starts with. The numeric value of the type is an index into a constant table, whose rows refer
 * to resource strings or hold fixed literals. DoubleParameterTypeTexts resolves a row into plain
 * strings at the moment of the call, and InitializeDoubleParameterType passes that result on to a
 * parameter. The English texts are registered separately, against the same resource objects the
 * table points to.
 */
#include "model/DoubleParameterTypesUnit.h"

#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"

#include <iterator>
#include <stdexcept>

namespace km {

// The Russian texts. Each one has its English twin in RegisterDoubleParameterTypesTexts, matched
// by the address of the string object, so a string added here needs an entry there too.
KM_RESOURCESTRING(SParameterTemperature, "Температура");
KM_RESOURCESTRING(SParameterHumidity, "Влажность");
KM_RESOURCESTRING(SParameterPressure, "Давление");
KM_RESOURCESTRING(SParameterHeatFlux, "Плотность теплового потока");
KM_RESOURCESTRING(SParameterMethane, "Метан");
KM_RESOURCESTRING(SParameterOxygen, "Кислород");
KM_RESOURCESTRING(SParameterCarbonDioxide, "Диоксид углерода");
KM_RESOURCESTRING(SParameterCarbonMonoxide, "Монооксид углерода");
KM_RESOURCESTRING(SParameterAmmonia, "Аммиак");
KM_RESOURCESTRING(SParameterHydrogenSulfide, "Сероводород");
KM_RESOURCESTRING(SParameterNitrogenDioxide, "Диоксид азота");
KM_RESOURCESTRING(SParameterSulfurDioxide, "Диоксид серы");
KM_RESOURCESTRING(SParameterFlowRate, "Скорость потока");
KM_RESOURCESTRING(SParameterFlowConsumption, "Расход");
KM_RESOURCESTRING(SParameterIlluminance, "Освещённость");
KM_RESOURCESTRING(SParameterParticulateMatter, "Взвешенные частицы");
KM_RESOURCESTRING(SParameterIonicActivityIndex, "Показатель активности ионов");
KM_RESOURCESTRING(SParameterRedoxPotential, "Окислительно-восстановительный потенциал");
KM_RESOURCESTRING(SParameterMeasuringPotential, "Измерительный потенциал");
KM_RESOURCESTRING(SParameterBattery, "Батарея");
KM_RESOURCESTRING(SParameterNitrogen, "Азот");
KM_RESOURCESTRING(SParameterSignal, "Сигнал");
KM_RESOURCESTRING(SDescriptionAir, "воздух");
KM_RESOURCESTRING(SDescriptionDewPoint, "точка росы");
KM_RESOURCESTRING(SDescriptionBlackSphere, "чёрная сфера");
// Stored without a number: the two rows that use it add "1" or "2" through DescriptionSuffix,
// which gives "ТНС1" and "ТНС2".
KM_RESOURCESTRING(SDescriptionWBGT, "ТНС");

namespace {

// A text of the table: a resource string, or a literal that is the same in both languages.
struct TText {
  // When set, it wins over Literal; null marks a literal text.
  const TResourceString* Resource = nullptr;
  const char* Literal = "";
  // The resource is looked up at each call, so the table itself never holds a loaded text.
  std::string Load() const { return Resource ? LoadResString(*Resource) : std::string(Literal); }
};
// Keeps only the address, so the resource string must outlive the table; the ones used here are
// namespace-scope objects.
constexpr TText R(const TResourceString& aResource) { return {&aResource, ""}; }
constexpr TText L(const char* aLiteral) { return {nullptr, aLiteral}; }

struct TRow {
  TText Name;
  const char* Symbol;
  TText Description;
  // Appended to the loaded description with no space between. It must be "" rather than null when
  // there is nothing to add, since it is joined to a std::string.
  const char* DescriptionSuffix;
  TText Units;
  int Decimals;
};

// Row order is the contract with TDoubleParameterType: the value 19 gives the battery in volts
// with 2 decimals, 20 the battery in percent with 0. A row inserted or moved in the middle shifts
// the meaning of all values after it, so a new type goes at the end of both.
const TRow Rows[] = {
    {R(SParameterTemperature), "T", L(""), "", L("°C"), 1},
    {R(SParameterHumidity), "H", L(""), "", L("%"), 0},
    {R(SParameterPressure), "P", L(""), "", R(SUnitsMMHg), 0},
    {R(SParameterHeatFlux), "F", L(""), "", R(SUnitsWM2), 1},
    {R(SParameterMethane), "CH₄", L(""), "", L("%"), 2},
    {R(SParameterOxygen), "O₂", L(""), "", L("%"), 1},
    {R(SParameterCarbonDioxide), "CO₂", L(""), "", L("ppm"), 0},
    {R(SParameterCarbonMonoxide), "CO", L(""), "", R(SUnitsMGM3), 0},
    {R(SParameterAmmonia), "NH₃", L(""), "", R(SUnitsMGM3), 1},
    {R(SParameterHydrogenSulfide), "H₂S", L(""), "", R(SUnitsMGM3), 1},
    {R(SParameterNitrogenDioxide), "NO₂", L(""), "", R(SUnitsMGM3), 1},
    {R(SParameterSulfurDioxide), "SO₂", L(""), "", R(SUnitsMGM3), 1},
    {R(SParameterFlowRate), "V", L(""), "", R(SUnitsMPS), 2},
    {R(SParameterFlowConsumption), "F", L(""), "", R(SUnitsM3PH), 1},
    {R(SParameterIlluminance), "Eᵥ", L(""), "", R(SUnitsLux), 1},
    {R(SParameterParticulateMatter), "PM", L(""), "", R(SUnitsMKGM3), 0},
    {R(SParameterIonicActivityIndex), "pX", L(""), "", L(""), 2},
    {R(SParameterRedoxPotential), "ORP", L(""), "", R(SUnitsMV), 1},
    {R(SParameterMeasuringPotential), "Eₕ", L(""), "", R(SUnitsMV), 1},
    {R(SParameterBattery), "B", L(""), "", R(SUnitsV), 2},
    {R(SParameterBattery), "B", L(""), "", L("%"), 0},
    {R(SParameterTemperature), "T", R(SDescriptionAir), "", L("°C"), 1},
    {R(SParameterTemperature), "T", R(SDescriptionDewPoint), "", L("°C"), 1},
    {R(SParameterTemperature), "T", R(SDescriptionBlackSphere), "", L("°C"), 1},
    {R(SParameterNitrogen), "N₂", L(""), "", L("%"), 1},
    {R(SParameterTemperature), "T", R(SDescriptionWBGT), "1", L("°C"), 1},
    {R(SParameterTemperature), "T", R(SDescriptionWBGT), "2", L("°C"), 1},
    {R(SParameterParticulateMatter), "PM", L("PM2.5"), "", R(SUnitsMKGM3), 0},
    {R(SParameterParticulateMatter), "PM", L("PM10"), "", R(SUnitsMKGM3), 0},
};

}  // namespace

// Returns false and leaves aTexts as it was for a type that has no row.
bool DoubleParameterTypeTexts(TDoubleParameterType aType, TDoubleParameterTypeTexts& aTexts) {
  // A negative value becomes a huge unsigned one, so the single upper bound check below rejects it
  // as well.
  auto index = static_cast<size_t>(aType);
  if (index >= std::size(Rows)) return false;
  const TRow& row = Rows[index];
  aTexts = {row.Name.Load(), row.Symbol, row.Description.Load() + row.DescriptionSuffix, row.Units.Load(),
            row.Decimals};
  return true;
}

// A type without a row leaves the parameter untouched and raises nothing, even if the parameter
// holds no double.
void InitializeDoubleParameterType(TParameter& aParameter, TDoubleParameterType aType) {
  TDoubleParameterTypeTexts texts;
  if (!DoubleParameterTypeTexts(aType, texts)) return;
  // The pointer form of the cast gives null on a mismatch. It is tested before the first change to
  // aParameter, so the exception leaves the parameter as it was.
  auto value = dynamic_cast<IDoubleParameter*>(&aParameter);
  if (!value) throw std::invalid_argument("a double parameter type applied to a parameter without a double value");
  aParameter.InitializeParameter(texts.Name, texts.Symbol, texts.Description);
  value->SetUnits(texts.Units);
  value->SetDecimal(texts.Decimals);
}

// The English twins of this module's texts.
void RegisterDoubleParameterTypesTexts() {
  // Only whole resource strings are listed: literals such as "ppm" or "PM2.5" and the suffixes "1"
  // and "2" are the same in both languages.
  AddEnglishResourceStrings({
      {&SParameterTemperature, "Temperature"},
      {&SParameterHumidity, "Humidity"},
      {&SParameterPressure, "Pressure"},
      {&SParameterHeatFlux, "Heat flux density"},
      {&SParameterMethane, "Methane"},
      {&SParameterOxygen, "Oxygen"},
      {&SParameterCarbonDioxide, "Carbon dioxide"},
      {&SParameterCarbonMonoxide, "Carbon monoxide"},
      {&SParameterAmmonia, "Ammonia"},
      {&SParameterHydrogenSulfide, "Hydrogen sulfide"},
      {&SParameterNitrogenDioxide, "Nitrogen dioxide"},
      {&SParameterSulfurDioxide, "Sulfur dioxide"},
      {&SParameterFlowRate, "Flow rate"},
      {&SParameterFlowConsumption, "Flow consumption"},
      {&SParameterIlluminance, "Illuminance"},
      {&SParameterParticulateMatter, "Particulate matter"},
      {&SParameterIonicActivityIndex, "Ionic activity index"},
      {&SParameterRedoxPotential, "Oxidation-reduction potential"},
      {&SParameterMeasuringPotential, "Measuring potential"},
      {&SParameterBattery, "Battery"},
      {&SParameterNitrogen, "Nitrogen"},
      {&SParameterSignal, "Signal"},
      {&SDescriptionAir, "air"},
      {&SDescriptionDewPoint, "dew point"},
      {&SDescriptionBlackSphere, "black sphere"},
      {&SDescriptionWBGT, "TL"},
  });
}

}  // namespace km
