#pragma once
// The device and parameter error texts every instrument class shares: device errors and
// warnings, a parameter's error text and the comments of downloaded rows.
// "Неизвестная ошибка!" (SUnknownError) is the communication layer's.
#include "comm/DeviceXMVRemoteUnit.h"
#include "platform/ResourceString.h"

namespace km {

KM_RESOURCESTRING_EXTERN(SInternalError);
KM_RESOURCESTRING_EXTERN(SValueOutOfRange);
KM_RESOURCESTRING_EXTERN(SUnknownParameter);
KM_RESOURCESTRING_EXTERN(SSensorFailure);
KM_RESOURCESTRING_EXTERN(STransducerConnectionError);
KM_RESOURCESTRING_EXTERN(SInvalidTransducerType);
KM_RESOURCESTRING_EXTERN(SCalculationFailure);
KM_RESOURCESTRING_EXTERN(SBelowLowLimit);
KM_RESOURCESTRING_EXTERN(SAboveHighLimit);
KM_RESOURCESTRING_EXTERN(SStatisticMemoryOverflowed);
KM_RESOURCESTRING_EXTERN(SClockOutOfSync);
KM_RESOURCESTRING_EXTERN(SROMFailure);
KM_RESOURCESTRING_EXTERN(SFlashMemoryFailure);
KM_RESOURCESTRING_EXTERN(SStatisticMemoryFailure);
KM_RESOURCESTRING_EXTERN(SConfigurationMissing);
KM_RESOURCESTRING_EXTERN(SCalibrationMissing);
KM_RESOURCESTRING_EXTERN(SConfigurationMemoryFailure);
KM_RESOURCESTRING_EXTERN(SLSEGeneratorFailure);
KM_RESOURCESTRING_EXTERN(SADCFailure);
KM_RESOURCESTRING_EXTERN(SBatteryLow);
KM_RESOURCESTRING_EXTERN(SBatteryCritical);
KM_RESOURCESTRING_EXTERN(SRadioModuleFailure);
KM_RESOURCESTRING_EXTERN(SSDCardFailure);
KM_RESOURCESTRING_EXTERN(SSDCardMissing);
KM_RESOURCESTRING_EXTERN(STFTIndicatorFailure);
KM_RESOURCESTRING_EXTERN(SFirmwareVersionUndetermined);
KM_RESOURCESTRING_EXTERN(SUnknownFirmwareVersion);
KM_RESOURCESTRING_EXTERN(SNoDataReceived);
KM_RESOURCESTRING_EXTERN(SDataOfOtherDeviceType);
KM_RESOURCESTRING_EXTERN(SDataMissing);
KM_RESOURCESTRING_EXTERN(SParameterNotInStatistic);
KM_RESOURCESTRING_EXTERN(SSensorConnectionOrSettings);

}  // namespace km
