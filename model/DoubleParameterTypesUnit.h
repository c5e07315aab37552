#pragma once
// The standard double parameter types: name, symbol, description, units and decimals that
// instrument classes give their parameters.
#include "base/LanguageManagerUnit.h"

#include <string>

namespace km {

class TParameter;

enum class TDoubleParameterType : int {
  dptTemperatureCelsiusOne,
  dptHumidityPercentZero,
  dptPressureMMHgZero,
  dptHeatFluxOneWM2One,
  dptCH4PercentTwo,
  dptO2PercentOne,
  dptCO2PPMZero,
  dptCOMGM3Zero,
  dptNH3MGM3One,
  dptH2SMGM3One,
  dptNO2MGM3One,
  dptSO2MGM3One,
  dptVelocityMPSTwo,
  dptFlowRateM3PHOne,
  dptIlluminanceLuxOne,
  dptParticulateMatterMKGM3Zero,
  dptIonicActivityIndexTwo,
  dptRedoxPotentialOne,
  dptElectrodeVoltageOne,
  dptBatteryVoltageTwo,
  dptBatteryPercentZero,
  dptAirTemperature,
  dptDewPointTemperature,
  dptBlackBallTemperature,
  dptN2,
  dptWBGT1,
  dptWBGT2,
  dptPM25,
  dptPM10,
};

// One row of the table in the current language.
struct TDoubleParameterTypeTexts {
  std::string Name;
  std::string Symbol;
  std::string Description;
  std::string Units;
  int Decimals = 0;
};
// False for an ordinal outside the table.
bool DoubleParameterTypeTexts(TDoubleParameterType aType, TDoubleParameterTypeTexts& aTexts);

// Names, symbol and description through TParameter, units and decimals through
// IDoubleParameter. An ordinal outside the table leaves the parameter unchanged; a parameter
// that does not answer IDoubleParameter raises std::invalid_argument and is left unchanged.
void InitializeDoubleParameterType(TParameter& aParameter, TDoubleParameterType aType);

// Kind names of the standard types (also offered as name suggestions).
KM_RESOURCESTRING_EXTERN(SParameterTemperature);
KM_RESOURCESTRING_EXTERN(SParameterHumidity);
KM_RESOURCESTRING_EXTERN(SParameterPressure);
KM_RESOURCESTRING_EXTERN(SParameterHeatFlux);
KM_RESOURCESTRING_EXTERN(SParameterMethane);
KM_RESOURCESTRING_EXTERN(SParameterOxygen);
KM_RESOURCESTRING_EXTERN(SParameterCarbonDioxide);
KM_RESOURCESTRING_EXTERN(SParameterCarbonMonoxide);
KM_RESOURCESTRING_EXTERN(SParameterAmmonia);
KM_RESOURCESTRING_EXTERN(SParameterHydrogenSulfide);
KM_RESOURCESTRING_EXTERN(SParameterNitrogenDioxide);
KM_RESOURCESTRING_EXTERN(SParameterSulfurDioxide);
KM_RESOURCESTRING_EXTERN(SParameterFlowRate);
KM_RESOURCESTRING_EXTERN(SParameterFlowConsumption);
KM_RESOURCESTRING_EXTERN(SParameterIlluminance);
KM_RESOURCESTRING_EXTERN(SParameterParticulateMatter);
KM_RESOURCESTRING_EXTERN(SParameterIonicActivityIndex);
KM_RESOURCESTRING_EXTERN(SParameterRedoxPotential);
KM_RESOURCESTRING_EXTERN(SParameterMeasuringPotential);
KM_RESOURCESTRING_EXTERN(SParameterBattery);
KM_RESOURCESTRING_EXTERN(SParameterNitrogen);
KM_RESOURCESTRING_EXTERN(SParameterSignal);
KM_RESOURCESTRING_EXTERN(SDescriptionAir);
KM_RESOURCESTRING_EXTERN(SDescriptionDewPoint);
KM_RESOURCESTRING_EXTERN(SDescriptionBlackSphere);
KM_RESOURCESTRING_EXTERN(SDescriptionWBGT);

}  // namespace km
