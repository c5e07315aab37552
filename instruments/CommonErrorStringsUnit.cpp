/*
 * Holds the error texts shared by the instruments' code, each defined in Russian under its own
 * identifier, and supplies their English counterparts. The definitions stand on their own, while
 * the English texts are handed over in a single call when RegisterCommonErrorStringsTexts runs.
 * The two lists are tied together by the address of each string, not by position.
 */
#include "instruments/CommonErrorStringsUnit.h"

#include "base/LanguageManagerUnit.h"

namespace km {

KM_RESOURCESTRING(SInternalError, "Внутренняя ошибка!");
// Gives no direction; SBelowLowLimit and SAboveHighLimit are the texts for a value whose side of
// the range is known.
KM_RESOURCESTRING(SValueOutOfRange, "Значение вне допустимого диапазона!");
KM_RESOURCESTRING(SUnknownParameter, "Неизвестный параметр!");
KM_RESOURCESTRING(SSensorFailure, "Сенсор неисправен!");
KM_RESOURCESTRING(STransducerConnectionError, "Ошибка связи с преобразователем!");
KM_RESOURCESTRING(SInvalidTransducerType, "Неверный тип преобзраователя!");
KM_RESOURCESTRING(SCalculationFailure, "Ошибка пересчёта!");
KM_RESOURCESTRING(SBelowLowLimit, "Пренижен допустимый диапазон измерений!");
KM_RESOURCESTRING(SAboveHighLimit, "Превышен допустимый диапазон измерений!");
// Reports statistics memory that is full, whereas SStatisticMemoryFailure reports memory that is
// faulty.
KM_RESOURCESTRING(SStatisticMemoryOverflowed, "Внутренняя память переполнена!");
KM_RESOURCESTRING(SClockOutOfSync, "Внутренние часы не синхронизированы!");
KM_RESOURCESTRING(SROMFailure, "ПЗУ неисправно!");
KM_RESOURCESTRING(SFlashMemoryFailure, "Информационная память неисправна!");
KM_RESOURCESTRING(SStatisticMemoryFailure, "Память статистики неисправна!");
// Missing configuration is kept apart from SConfigurationMemoryFailure, where the memory holding
// it is at fault.
KM_RESOURCESTRING(SConfigurationMissing, "Отсутствует конфигурация!");
KM_RESOURCESTRING(SCalibrationMissing, "Отсутствует калибровка!");
KM_RESOURCESTRING(SConfigurationMemoryFailure, "Память конфигурации неисправна!");
KM_RESOURCESTRING(SLSEGeneratorFailure, "LSE-генератор неисправен!");
KM_RESOURCESTRING(SADCFailure, "АЦП неисправен!");
// The milder of two battery levels; SBatteryCritical is the graver one.
KM_RESOURCESTRING(SBatteryLow, "Низкий уровень заряда!");
KM_RESOURCESTRING(SBatteryCritical, "Критический уровень заряда!");
KM_RESOURCESTRING(SRadioModuleFailure, "Радиомодуль неисправен!");
// Says the card is faulty, while the next text says there is no card.
KM_RESOURCESTRING(SSDCardFailure, "SD-карта неисправна!");
KM_RESOURCESTRING(SSDCardMissing, "Отсутствует SD-карта!");
KM_RESOURCESTRING(STFTIndicatorFailure, "TFT-индикатор неисправен!");
// The version could not be found out at all; SUnknownFirmwareVersion is for one that was obtained
// but is not recognised.
KM_RESOURCESTRING(SFirmwareVersionUndetermined, "Не удалось определить версию прошивки!");
KM_RESOURCESTRING(SUnknownFirmwareVersion, "Неизвестная версия прошивки!");
// Three different outcomes of asking for data follow: none was received, it belongs to another
// type of device, or it is missing.
KM_RESOURCESTRING(SNoDataReceived, "Данные не были получены!");
KM_RESOURCESTRING(SDataOfOtherDeviceType, "Данные принадлежат прибору другого типа!");
KM_RESOURCESTRING(SDataMissing, "Данные отсутствуют!");
// Not a hardware fault: no statistics are kept for this parameter.
KM_RESOURCESTRING(SParameterNotInStatistic, "Статистика измерений параметра не ведётся!");
// One text covers two causes, a badly connected sensor and wrong settings, so it does not tell the
// user which applies.
KM_RESOURCESTRING(SSensorConnectionOrSettings, "Ошибка подключения датчика или неверные настройки!");

// The English twins of this module's texts (their spelling is the instruments' own).
void RegisterCommonErrorStringsTexts() {
  // Every string defined above has an entry. Order does not matter, as the first entry, whose
  // string is defined last, shows. When adding a string, add its pair here too; when changing the
  // meaning of a Russian text, change its English one as well, since nothing here compares the
  // two.
  AddEnglishResourceStrings({
      {&SSensorConnectionOrSettings, "Sensor connection error or incorrect settings!"},
      {&SInternalError, "Internal error!"},
      {&SValueOutOfRange, "Measured value is out of range!"},
      {&SUnknownParameter, "Unknown parameter!"},
      {&SSensorFailure, "Sensor failure!"},
      {&STransducerConnectionError, "Transducer connection error!"},
      {&SInvalidTransducerType, "Invalid transducer type!"},
      {&SCalculationFailure, "Calculation error!"},
      {&SBelowLowLimit, "Measured value is below low limit!"},
      {&SAboveHighLimit, "Measured value is above high limit!"},
      {&SStatisticMemoryOverflowed, "Device statistics memory overflowed!"},
      {&SClockOutOfSync, "The internal clock is out of sync!"},
      {&SROMFailure, "ROM failure!"},
      {&SFlashMemoryFailure, "Flash memory failure!"},
      {&SStatisticMemoryFailure, "Statistics memory failure!"},
      {&SConfigurationMissing, "Configuration is missing!"},
      {&SCalibrationMissing, "Calibration is missing!"},
      {&SConfigurationMemoryFailure, "Configuration memory failure!"},
      {&SLSEGeneratorFailure, "LSE-generator failure!"},
      {&SADCFailure, "ADC failure!"},
      {&SBatteryLow, "Battery low!"},
      {&SBatteryCritical, "Battery critical!"},
      {&SRadioModuleFailure, "Radio module failure!"},
      {&SSDCardFailure, "SD card failure!"},
      {&SSDCardMissing, "SD card is missing!"},
      {&STFTIndicatorFailure, "TFT indicator failure!"},
      {&SFirmwareVersionUndetermined, "Could not determine firmware version!"},
      {&SUnknownFirmwareVersion, "Unknown firmware version!"},
      {&SNoDataReceived, "No measure data was not received!"},
      {&SDataOfOtherDeviceType, "The data belongs to a device of different type!"},
      {&SDataMissing, "The measure data is missing!"},
      {&SParameterNotInStatistic, "The parameter is not included in statistics!"},
  });
}

}  // namespace km
