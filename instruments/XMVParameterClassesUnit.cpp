/*
 * Translates the numeric codes of a parameter's class and unit into display texts. Three tables
 * hold pointers to resource strings, and the code is the position in the table. The three getters
 * share one look-up, which tells apart a known code, a code without a text and a code past the
 * table's end. Names and symbols are indexed by the same class code, while units have a code of
 * their own. RegisterXMVParameterClassesTexts supplies the English texts for strings defined here.
 */
#include "instruments/XMVParameterClassesUnit.h"

#include <array>

#include "base/LanguageManagerUnit.h"
#include "model/DoubleParameterTypesUnit.h"
#include "model/NumericParameterInterfaceUnit.h"

namespace km {

namespace {

// Every text is a resource string of its own, so each is shown in the language current at look-up.
KM_RESOURCESTRING(SParameterClassName0, "Не определен");
// The number in a string's name is its table index. This text equals the fallback for a symbol
// code past the table, so "?" alone does not tell the two cases apart.
KM_RESOURCESTRING(SParameterClassSymbol0, "?");
// Indexes 1 to 6 have only a symbol of their own; their names in kNames are shared strings such as
// SParameterTemperature.
KM_RESOURCESTRING(SParameterClassSymbol1, "T");
KM_RESOURCESTRING(SParameterClassSymbol2, "H");
KM_RESOURCESTRING(SParameterClassSymbol3, "P");
KM_RESOURCESTRING(SParameterClassSymbol4, "O₂");
KM_RESOURCESTRING(SParameterClassSymbol5, "CO₂");
KM_RESOURCESTRING(SParameterClassSymbol6, "CO");
// The first class after index 0 with its own name, and so with its own English twin below.
KM_RESOURCESTRING(SParameterClassName7, "Водород");
KM_RESOURCESTRING(SParameterClassSymbol7, "H₂");
// Index 8 takes its name from the shared SParameterMethane.
KM_RESOURCESTRING(SParameterClassSymbol8, "CH₄");
KM_RESOURCESTRING(SParameterClassName9, "Оксид азота");
KM_RESOURCESTRING(SParameterClassSymbol9, "NO");
KM_RESOURCESTRING(SParameterClassName10, "Скорость потока");
KM_RESOURCESTRING(SParameterClassSymbol10, "V");
KM_RESOURCESTRING(SParameterClassName11, "Напряжение");
KM_RESOURCESTRING(SParameterClassSymbol11, "U");
KM_RESOURCESTRING(SParameterClassName12, "Темп. управления");
KM_RESOURCESTRING(SParameterClassSymbol12, "Т упр.");
KM_RESOURCESTRING(SParameterClassName13, "Аккумулятор");
// The same symbol as index 3. Symbols are not unique, so a class cannot be found back from its
// symbol.
KM_RESOURCESTRING(SParameterClassSymbol13, "P");
KM_RESOURCESTRING(SParameterClassName14, "Расход");
KM_RESOURCESTRING(SParameterClassSymbol14, "F");
KM_RESOURCESTRING(SParameterClassName15, "Управление O₂");
// Shares its symbol with index 4; only the name tells the control quantity from the measured one.
KM_RESOURCESTRING(SParameterClassSymbol15, "O₂");
KM_RESOURCESTRING(SParameterClassName16, "Кол-во частиц (>0.3 мкм)");
// Indexes 16 to 18 carry the particle size in both name and symbol; index 42 is the count without
// a size.
KM_RESOURCESTRING(SParameterClassSymbol16, "D>0.3");
KM_RESOURCESTRING(SParameterClassName17, "Кол-во частиц (>0.5 мкм)");
KM_RESOURCESTRING(SParameterClassSymbol17, "D>0.5");
KM_RESOURCESTRING(SParameterClassName18, "Кол-во частиц (>5.0 мкм)");
KM_RESOURCESTRING(SParameterClassSymbol18, "D>5.0");
KM_RESOURCESTRING(SParameterClassName19, "Объем жидкости");
KM_RESOURCESTRING(SParameterClassSymbol19, "W");
// Indexes 20 and 21 again define only symbols, with the names SParameterAmmonia and
// SParameterHydrogenSulfide.
KM_RESOURCESTRING(SParameterClassSymbol20, "NH₃");
KM_RESOURCESTRING(SParameterClassSymbol21, "H₂S");
KM_RESOURCESTRING(SParameterClassName22, "Сигнал");
KM_RESOURCESTRING(SParameterClassSymbol22, "S");
// The same letter as index 14, here for the heat flux whose name is the shared SParameterHeatFlux.
KM_RESOURCESTRING(SParameterClassSymbol23, "F");
KM_RESOURCESTRING(SParameterClassName24, "ТНС");
KM_RESOURCESTRING(SParameterClassSymbol24, "ТНС");
KM_RESOURCESTRING(SParameterClassName25, "Термосопротивление");
KM_RESOURCESTRING(SParameterClassSymbol25, "R");
KM_RESOURCESTRING(SParameterClassName26, "Дельта");
KM_RESOURCESTRING(SParameterClassSymbol26, "Δ");
// Indexes 27 and 28 use shared names, so a change of those names has to be made where the shared
// strings are defined.
KM_RESOURCESTRING(SParameterClassSymbol27, "NO₂");
KM_RESOURCESTRING(SParameterClassSymbol28, "SO₂");
KM_RESOURCESTRING(SParameterClassName29, "Широта");
KM_RESOURCESTRING(SParameterClassSymbol29, "N");
KM_RESOURCESTRING(SParameterClassName30, "Долгота");
// The same letter as index 19, the liquid volume.
KM_RESOURCESTRING(SParameterClassSymbol30, "W");
KM_RESOURCESTRING(SParameterClassName31, "Тип питания");
KM_RESOURCESTRING(SParameterClassSymbol31, "Питание");
// Number 32 is left out because both class tables hold nullptr there. Index 33 has no symbol
// string: this name serves as its symbol too.
KM_RESOURCESTRING(SParameterClassName33, "Состояние");
KM_RESOURCESTRING(SParameterClassName34, "Измерительный потенциал");
KM_RESOURCESTRING(SParameterClassSymbol34, "Eп");
// The English name is "pH", so in English the name and the symbol of this class read the same.
KM_RESOURCESTRING(SParameterClassName35, "Водородный показатель");
KM_RESOURCESTRING(SParameterClassSymbol35, "pH");
KM_RESOURCESTRING(SParameterClassName36, "Пользовательский параметр");
KM_RESOURCESTRING(SParameterClassSymbol36, "*");
KM_RESOURCESTRING(SParameterClassName37, "Заряд");
// Has an English twin, "V", although it is a single letter.
KM_RESOURCESTRING(SParameterClassSymbol37, "B");
KM_RESOURCESTRING(SParameterClassName38, "Температура в чёрной сфере");
KM_RESOURCESTRING(SParameterClassSymbol38, "T чс");
KM_RESOURCESTRING(SParameterClassName39, "Освещённость");
KM_RESOURCESTRING(SParameterClassSymbol39, "Ev");
KM_RESOURCESTRING(SParameterClassName40, "Количество");
KM_RESOURCESTRING(SParameterClassSymbol40, "#");
KM_RESOURCESTRING(SParameterClassName41, "Коэффициент");
KM_RESOURCESTRING(SParameterClassSymbol41, "C");
KM_RESOURCESTRING(SParameterClassName42, "Кол-во частиц");
KM_RESOURCESTRING(SParameterClassSymbol42, "D");
KM_RESOURCESTRING(SParameterClassName43, "Концентрация");
KM_RESOURCESTRING(SParameterClassSymbol43, "n");
// The name for index 44 is the shared SParameterNitrogen.
KM_RESOURCESTRING(SParameterClassSymbol44, "N₂");
KM_RESOURCESTRING(SParameterClassName45, "Масса");
KM_RESOURCESTRING(SParameterClassSymbol45, "m");
// Name and symbol differ by a blank here, but the English twins of both read "TL1"; index 47 does
// the same with "TL2".
KM_RESOURCESTRING(SParameterClassName46, "ТНС 1");
KM_RESOURCESTRING(SParameterClassSymbol46, "ТНС1");
KM_RESOURCESTRING(SParameterClassName47, "ТНС 2");
KM_RESOURCESTRING(SParameterClassSymbol47, "ТНС2");
// Missing numbers in this group are either shared strings in kUnits (4, 5, 7, 10, 11, 14, 22, 32,
// 35, 37), repeats of number 15 (16, 17) or the empty slot 31.
KM_RESOURCESTRING(SParameterUnits0, "?");
KM_RESOURCESTRING(SParameterUnits1, "%");
// Indexes 2, 23, 24 and 25 are all °C with a suffix of their own. They are separate strings
// because each suffix has a different English form.
KM_RESOURCESTRING(SParameterUnits2, "°Cтр");
KM_RESOURCESTRING(SParameterUnits3, "ppm");
KM_RESOURCESTRING(SParameterUnits6, "°C");
KM_RESOURCESTRING(SParameterUnits8, "об.%");
KM_RESOURCESTRING(SParameterUnits9, "атм.");
KM_RESOURCESTRING(SParameterUnits12, "кгс/см²");
KM_RESOURCESTRING(SParameterUnits13, "ом");
// Used for three codes, 15, 16 and 17, so changing this text changes all three.
KM_RESOURCESTRING(SParameterUnits15, "ед.");
KM_RESOURCESTRING(SParameterUnits18, "кПа");
KM_RESOURCESTRING(SParameterUnits19, "*");
KM_RESOURCESTRING(SParameterUnits20, "мл");
KM_RESOURCESTRING(SParameterUnits21, "кг/ч");
KM_RESOURCESTRING(SParameterUnits23, "°Cвт");
KM_RESOURCESTRING(SParameterUnits24, "°Cст");
KM_RESOURCESTRING(SParameterUnits25, "°Cшт");
KM_RESOURCESTRING(SParameterUnits26, "м³/с");
KM_RESOURCESTRING(SParameterUnits27, "°C/Вт");
KM_RESOURCESTRING(SParameterUnits28, "гПа");
KM_RESOURCESTRING(SParameterUnits29, "Па");
KM_RESOURCESTRING(SParameterUnits30, "°");
// Code 31 just before the shared millivolt unit has no string, and its look-up gives an empty
// text.
KM_RESOURCESTRING(SParameterUnits33, "бар");
KM_RESOURCESTRING(SParameterUnits34, "МПа");
KM_RESOURCESTRING(SParameterUnits36, "шт");
KM_RESOURCESTRING(SParameterUnits38, "мкг/м³");
KM_RESOURCESTRING(SParameterUnits39, "мл/с");
KM_RESOURCESTRING(SParameterUnits40, "г/кг");
KM_RESOURCESTRING(SParameterUnits41, "кг/кг");
KM_RESOURCESTRING(SParameterUnits42, "г");

// The position is the code sent by the instrument, so an entry must not be inserted or removed in
// the middle: everything after it would get a wrong name. A code without a text keeps its place as
// nullptr, as 32 does. Code 7 gives SParameterClassName7, "Hydrogen" in English.
const std::array<const TResourceString*, 48> kNames = {
    &SParameterClassName0,      &SParameterTemperature,   &SParameterHumidity,
    &SParameterPressure,        &SParameterOxygen,        &SParameterCarbonDioxide,
    &SParameterCarbonMonoxide,  &SParameterClassName7,    &SParameterMethane,
    &SParameterClassName9,      &SParameterClassName10,   &SParameterClassName11,
    &SParameterClassName12,     &SParameterClassName13,   &SParameterClassName14,
    &SParameterClassName15,     &SParameterClassName16,   &SParameterClassName17,
    &SParameterClassName18,     &SParameterClassName19,   &SParameterAmmonia,
    &SParameterHydrogenSulfide, &SParameterClassName22,   &SParameterHeatFlux,
    &SParameterClassName24,     &SParameterClassName25,   &SParameterClassName26,
    &SParameterNitrogenDioxide, &SParameterSulfurDioxide, &SParameterClassName29,
    &SParameterClassName30,     &SParameterClassName31,   nullptr,
    &SParameterClassName33,     &SParameterClassName34,   &SParameterClassName35,
    &SParameterClassName36,     &SParameterClassName37,   &SParameterClassName38,
    &SParameterClassName39,     &SParameterClassName40,   &SParameterClassName41,
    &SParameterClassName42,     &SParameterClassName43,   &SParameterNitrogen,
    &SParameterClassName45,     &SParameterClassName46,   &SParameterClassName47,
};

// Must stay in step with kNames, since one class code indexes both: 25 gives the thermal
// resistance name there and "R" here. Position 33 points at a name on purpose of the look-up,
// which then returns the same text for both.
const std::array<const TResourceString*, 48> kSymbols = {
    &SParameterClassSymbol0,  &SParameterClassSymbol1,  &SParameterClassSymbol2,
    &SParameterClassSymbol3,  &SParameterClassSymbol4,  &SParameterClassSymbol5,
    &SParameterClassSymbol6,  &SParameterClassSymbol7,  &SParameterClassSymbol8,
    &SParameterClassSymbol9,  &SParameterClassSymbol10, &SParameterClassSymbol11,
    &SParameterClassSymbol12, &SParameterClassSymbol13, &SParameterClassSymbol14,
    &SParameterClassSymbol15, &SParameterClassSymbol16, &SParameterClassSymbol17,
    &SParameterClassSymbol18, &SParameterClassSymbol19, &SParameterClassSymbol20,
    &SParameterClassSymbol21, &SParameterClassSymbol22, &SParameterClassSymbol23,
    &SParameterClassSymbol24, &SParameterClassSymbol25, &SParameterClassSymbol26,
    &SParameterClassSymbol27, &SParameterClassSymbol28, &SParameterClassSymbol29,
    &SParameterClassSymbol30, &SParameterClassSymbol31, nullptr,
    &SParameterClassName33,   &SParameterClassSymbol34, &SParameterClassSymbol35,
    &SParameterClassSymbol36, &SParameterClassSymbol37, &SParameterClassSymbol38,
    &SParameterClassSymbol39, &SParameterClassSymbol40, &SParameterClassSymbol41,
    &SParameterClassSymbol42, &SParameterClassSymbol43, &SParameterClassSymbol44,
    &SParameterClassSymbol45, &SParameterClassSymbol46, &SParameterClassSymbol47,
};

// Indexed by the unit code, not by the class code, and shorter than the other two: valid codes are
// 0 to 42. Code 12 gives "kgf/cm²" in English.
const std::array<const TResourceString*, 43> kUnits = {
    &SParameterUnits0,  &SParameterUnits1,  &SParameterUnits2,  &SParameterUnits3,
    &SUnitsGM3,         &SUnitsMGM3,        &SParameterUnits6,  &SUnitsMMHg,
    &SParameterUnits8,  &SParameterUnits9,  &SUnitsMPS,         &SUnitsV,
    &SParameterUnits12, &SParameterUnits13, &SUnitsM3PH,        &SParameterUnits15,
    &SParameterUnits15, &SParameterUnits15, &SParameterUnits18, &SParameterUnits19,
    &SParameterUnits20, &SParameterUnits21, &SUnitsWM2,         &SParameterUnits23,
    &SParameterUnits24, &SParameterUnits25, &SParameterUnits26, &SParameterUnits27,
    &SParameterUnits28, &SParameterUnits29, &SParameterUnits30, nullptr,
    &SUnitsMV,          &SParameterUnits33, &SParameterUnits34, &SUnitsLux,
    &SParameterUnits36, &SUnitsDBM,         &SParameterUnits38, &SParameterUnits39,
    &SParameterUnits40, &SParameterUnits41, &SParameterUnits42,
};

// N is deduced from the table, so the bound follows its length when entries are appended. Three
// results are possible: the string's text, an empty text for a nullptr entry, or aBeyond for an
// index of N or more.
template <size_t N>
void Look(const std::array<const TResourceString*, N>& aTable, uint32_t aIndex, const char* aBeyond,
          std::string& aText) {
  // Needed for nullptr entries, which write nothing below. ApplyConfiguredParameter reuses one
  // string for name, symbol and units, so without this unit code 31 would show the symbol as the
  // unit.
  aText.clear();
  // The first index past the table already counts as beyond: 48 for names and symbols, 43 for
  // units. aBeyond is a plain literal and reads the same in each language.
  if (aIndex >= N) {
    aText = aBeyond;
    return;
  }
  if (aTable[aIndex] != nullptr) aText = LoadResString(*aTable[aIndex]);
}

}  // namespace

void GetParameterClassName(uint32_t aIndex, std::string& aText) { Look(kNames, aIndex, "???", aText); }
void GetParameterClassSymbol(uint32_t aIndex, std::string& aText) { Look(kSymbols, aIndex, "?", aText); }
// Codes 0 and 43 both give "?", while 31 gives an empty text.
void GetParameterUnits(uint32_t aIndex, std::string& aText) { Look(kUnits, aIndex, "?", aText); }

// The English twins; a text that reads the same in English has none.
void RegisterXMVParameterClassesTexts() {
  // Each pair is keyed by the string's address, not by its table position, so one pair covers each
  // use of a string: the one for SParameterUnits15 serves codes 15 to 17, and the one for
  // SParameterClassName33 serves both name and symbol. Shared strings used in the tables are not
  // listed here. A new string whose English text differs needs a pair as well as a table entry.
  AddEnglishResourceStrings({
      {&SParameterClassName0, "Unknown"},
      {&SParameterClassName7, "Hydrogen"},
      {&SParameterClassName9, "Nitric oxide"},
      {&SParameterClassName10, "Flow speed"},
      {&SParameterClassName11, "Voltage"},
      {&SParameterClassName12, "Control temperature"},
      {&SParameterClassSymbol12, "T cntrl"},
      {&SParameterClassName13, "Battery"},
      {&SParameterClassName14, "Flow rate"},
      {&SParameterClassName15, "Control oxygen"},
      {&SParameterClassName16, "Particle count (>0.3 µm)"},
      {&SParameterClassName17, "Particle count (>0.5 µm)"},
      {&SParameterClassName18, "Particle count (>5.0 µm)"},
      {&SParameterClassName19, "Liquid volume"},
      {&SParameterClassName22, "Signal strength"},
      {&SParameterClassName24, "Thermal load"},
      {&SParameterClassName25, "Thermal resistance"},
      {&SParameterClassName26, "Delta"},
      {&SParameterClassName29, "Latitude"},
      {&SParameterClassName30, "Longitude"},
      {&SParameterClassName31, "Power supply type"},
      {&SParameterClassSymbol31, "Power supply"},
      {&SParameterClassName33, "State"},
      {&SParameterClassName34, "Electrode potential"},
      {&SParameterClassSymbol34, "Ep"},
      {&SParameterClassName35, "pH"},
      {&SParameterClassName36, "User parameter"},
      {&SParameterClassName37, "Charge"},
      {&SParameterClassSymbol37, "V"},
      {&SParameterClassName38, "Black spehere temperature"},
      {&SParameterClassSymbol38, "T bs"},
      {&SParameterClassName39, "Illumination"},
      {&SParameterClassName40, "Count"},
      {&SParameterClassName41, "Coefficient"},
      {&SParameterClassName42, "Particle count"},
      {&SParameterClassName43, "Concentration"},
      {&SParameterClassName45, "Mass"},
      {&SParameterClassName46, "TL1"},
      {&SParameterClassSymbol46, "TL1"},
      {&SParameterClassName47, "TL2"},
      {&SParameterClassSymbol47, "TL2"},
      {&SParameterUnits2, "°Cdp"},
      {&SParameterUnits8, "vol. %"},
      {&SParameterUnits9, "atm"},
      {&SParameterUnits12, "kgf/cm²"},
      {&SParameterUnits13, "ohm"},
      {&SParameterUnits15, "units"},
      {&SParameterUnits18, "kPa"},
      {&SParameterUnits20, "ml"},
      {&SParameterUnits21, "kg/h"},
      {&SParameterUnits23, "°Cmt"},
      {&SParameterUnits24, "°Cdt"},
      {&SParameterUnits25, "°Cst"},
      {&SParameterUnits26, "m³/s"},
      {&SParameterUnits27, "°C/W"},
      {&SParameterUnits28, "hPa"},
      {&SParameterUnits29, "Pa"},
      {&SParameterUnits33, "bar"},
      {&SParameterUnits34, "MPa"},
      {&SParameterUnits36, "pcs"},
      {&SParameterUnits38, "μg/m³"},
      {&SParameterUnits39, "ml/s"},
      {&SParameterUnits40, "g/kg"},
      {&SParameterUnits41, "kg/kg"},
      {&SParameterUnits42, "g"},
  });
}

}  // namespace km
