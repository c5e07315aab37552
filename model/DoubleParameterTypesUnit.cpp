#include "model/DoubleParameterTypesUnit.h"

#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"

#include <iterator>
#include <stdexcept>

namespace km {

KM_RESOURCESTRING(SParameterTemperature, "Температура");
KM_ENGLISH(SParameterTemperature, "Temperature");
KM_RESOURCESTRING(SParameterHumidity, "Влажность");
KM_ENGLISH(SParameterHumidity, "Humidity");
KM_RESOURCESTRING(SParameterPressure, "Давление");
KM_ENGLISH(SParameterPressure, "Pressure");
KM_RESOURCESTRING(SParameterHeatFlux, "Плотность теплового потока");
KM_ENGLISH(SParameterHeatFlux, "Heat flux density");
KM_RESOURCESTRING(SParameterMethane, "Метан");
KM_ENGLISH(SParameterMethane, "Methane");
KM_RESOURCESTRING(SParameterOxygen, "Кислород");
KM_ENGLISH(SParameterOxygen, "Oxygen");
KM_RESOURCESTRING(SParameterCarbonDioxide, "Диоксид углерода");
KM_ENGLISH(SParameterCarbonDioxide, "Carbon dioxide");
KM_RESOURCESTRING(SParameterCarbonMonoxide, "Монооксид углерода");
KM_ENGLISH(SParameterCarbonMonoxide, "Carbon monoxide");
KM_RESOURCESTRING(SParameterAmmonia, "Аммиак");
KM_ENGLISH(SParameterAmmonia, "Ammonia");
KM_RESOURCESTRING(SParameterHydrogenSulfide, "Сероводород");
KM_ENGLISH(SParameterHydrogenSulfide, "Hydrogen sulfide");
KM_RESOURCESTRING(SParameterNitrogenDioxide, "Диоксид азота");
KM_ENGLISH(SParameterNitrogenDioxide, "Nitrogen dioxide");
KM_RESOURCESTRING(SParameterSulfurDioxide, "Диоксид серы");
KM_ENGLISH(SParameterSulfurDioxide, "Sulfur dioxide");
KM_RESOURCESTRING(SParameterFlowRate, "Скорость потока");
KM_ENGLISH(SParameterFlowRate, "Flow rate");
KM_RESOURCESTRING(SParameterFlowConsumption, "Расход");
KM_ENGLISH(SParameterFlowConsumption, "Flow consumption");
KM_RESOURCESTRING(SParameterIlluminance, "Освещённость");
KM_ENGLISH(SParameterIlluminance, "Illuminance");
KM_RESOURCESTRING(SParameterParticulateMatter, "Взвешенные частицы");
KM_ENGLISH(SParameterParticulateMatter, "Particulate matter");
KM_RESOURCESTRING(SParameterIonicActivityIndex, "Показатель активности ионов");
KM_ENGLISH(SParameterIonicActivityIndex, "Ionic activity index");
KM_RESOURCESTRING(SParameterRedoxPotential, "Окислительно-восстановительный потенциал");
KM_ENGLISH(SParameterRedoxPotential, "Oxidation-reduction potential");
KM_RESOURCESTRING(SParameterMeasuringPotential, "Измерительный потенциал");
KM_ENGLISH(SParameterMeasuringPotential, "Measuring potential");
KM_RESOURCESTRING(SParameterBattery, "Батарея");
KM_ENGLISH(SParameterBattery, "Battery");
KM_RESOURCESTRING(SParameterNitrogen, "Азот");
KM_ENGLISH(SParameterNitrogen, "Nitrogen");
KM_RESOURCESTRING(SParameterSignal, "Сигнал");
KM_ENGLISH(SParameterSignal, "Signal");
KM_RESOURCESTRING(SDescriptionAir, "воздух");
KM_ENGLISH(SDescriptionAir, "air");
KM_RESOURCESTRING(SDescriptionDewPoint, "точка росы");
KM_ENGLISH(SDescriptionDewPoint, "dew point");
KM_RESOURCESTRING(SDescriptionBlackSphere, "чёрная сфера");
KM_ENGLISH(SDescriptionBlackSphere, "black sphere");
KM_RESOURCESTRING(SDescriptionWBGT, "ТНС");
KM_ENGLISH(SDescriptionWBGT, "TL");

namespace {

// A text of the table: a resource string, or a literal that is the same in both languages.
struct TText {
  const TResourceString* Resource = nullptr;
  const char* Literal = "";
  std::string Load() const { return Resource ? LoadResString(*Resource) : std::string(Literal); }
};
constexpr TText R(const TResourceString& aResource) { return {&aResource, ""}; }
constexpr TText L(const char* aLiteral) { return {nullptr, aLiteral}; }

struct TRow {
  TText Name;
  const char* Symbol;
  TText Description;
  const char* DescriptionSuffix;
  TText Units;
  int Decimals;
};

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

bool DoubleParameterTypeTexts(TDoubleParameterType aType, TDoubleParameterTypeTexts& aTexts) {
  auto index = static_cast<size_t>(aType);
  if (index >= std::size(Rows)) return false;
  const TRow& row = Rows[index];
  aTexts = {row.Name.Load(), row.Symbol, row.Description.Load() + row.DescriptionSuffix, row.Units.Load(),
            row.Decimals};
  return true;
}

void InitializeDoubleParameterType(TParameter& aParameter, TDoubleParameterType aType) {
  TDoubleParameterTypeTexts texts;
  if (!DoubleParameterTypeTexts(aType, texts)) return;
  auto value = dynamic_cast<IDoubleParameter*>(&aParameter);
  if (!value) throw std::invalid_argument("a double parameter type applied to a parameter without a double value");
  aParameter.InitializeParameter(texts.Name, texts.Symbol, texts.Description);
  value->SetUnits(texts.Units);
  value->SetDecimal(texts.Decimals);
}

}  // namespace km
