/*
 * Holds a working copy of a calculated parameter's variables and formula while they are edited.
 * The copy is filled from one parameter or carried over from a parameter of another channel,
 * changed row by row, and reaches a parameter only through SetSettings. Each change to the
 * variables sorts them again, so a row number the caller passes is an index into the sorted list
 * and holds only until the next change. Choices are checked against the parameters being edited,
 * and refusals are thrown as runtime errors carrying the text for the user. SettingsState tells
 * whether the current formula can be accepted.
 */
#include "dialogs/CalculationSettingsModelUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/FormulaCheckUnit.h"
#include "platform/Monitor.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <stdexcept>

namespace km {

KM_RESOURCESTRING(SCalculationSelfVariable,
                  "Вычисляемый параметр не может быть использован в качестве переменной для самого себя!");
KM_RESOURCESTRING(SCalculationHigherVariable,
                  "Параметр этого же прибора, расположенный выше по структуре, не может быть использован в "
                  "качестве переменной!");
// The %s is the name of the variable that already holds the parameter, so the user can find its
// row.
KM_RESOURCESTRING(SCalculationDuplicateVariable, "Параметр уже присутствует в списке как переменная %s!");
KM_RESOURCESTRING(SCalculationParameterNotFound, "<параметр не найден!>");
KM_RESOURCESTRING(SCalculationFormulaReason,
                  "Исправьте формулу: в ней могут быть только числа, переменные списка с найденными параметрами и "
                  "функции из справки");

namespace {

KM_RESOURCESTRING(SCalculationRemoveVariable, "Удалить переменную %s?");
KM_RESOURCESTRING(SCalculationHelpCaption, "Вычисляемые (пересчётные) параметры");
// The help texts appear in the order of HelpLines, not of their declaration: a new one has to be
// entered there, and in the English table at the end.
KM_RESOURCESTRING(SHelp1, "Общая информация о пересчёте:");
KM_RESOURCESTRING(SHelp2,
                  "Поддерживаемые операнды: константы и переменные (другие измеряемые и вычисляемые параметры).");
KM_RESOURCESTRING(SHelp3,
                  "Поддерживаемые операции и операторы: сложение (+), вычитание (-), умножение (*), деление (/).");
KM_RESOURCESTRING(SHelp4, "Десятичный разделитель - точка (.).");
KM_RESOURCESTRING(SHelp5, "Функции общего назначения:");
KM_RESOURCESTRING(SHelp6, "Min(A, B) - возвращает минимальный аргумент (возможно каскадное использование);");
KM_RESOURCESTRING(SHelp7, "Max(A, B) - возвращает максимальный аргумент (возможно каскадное использование);");
KM_RESOURCESTRING(SHelp8, "Функции пересчёта единиц измерения влажности:");
KM_RESOURCESTRING(SHelp9,
                  "RHumToDP(°C, %) - конвертирует значение процентов относительной влажности в градусы точки росы;");
KM_RESOURCESTRING(SHelp10,
                  "RHumToPPM(°C, %) - конвертирует значение процентов относительной влажности в миллионные доли;");
KM_RESOURCESTRING(SHelp11,
                  "RHumToGM3(°C, %) - конвертирует значение процентов относительной влажности в граммы на "
                  "кубический метр;");
KM_RESOURCESTRING(SHelp12,
                  "DPToRHum(°C, °Cтр) - конвертирует значение градусов точки росы в проценты относительной влажности;");
KM_RESOURCESTRING(SHelp13, "DPToPPM(°C, °Cтр) - конвертирует значение градусов точки росы в миллионные доли;");
KM_RESOURCESTRING(SHelp14,
                  "DPToMGM3(°C, °Cтр) - конвертирует значение относительной влажности в миллиграммы на "
                  "кубический метр.");
KM_RESOURCESTRING(SHelp15, "Функции расчёта температурных значений:");
KM_RESOURCESTRING(SHelp16,
                  "SWVT(мбар) - вычисляет значение температуры, соответствующей данному давлению "
                  "(упругости) насыщенного водяного пара;");
KM_RESOURCESTRING(SHelp17,
                  "TL1(°Cв, °Cчс, %, гПа) - исходя из значений температуры воздуха, температуры внутри "
                  "чёрной сферы, относительной влажности и атмосферного давления вычисляет первый индекс "
                  "тепловой нагрузки среды (ТНС1);");
KM_RESOURCESTRING(SHelp18,
                  "TL2(°Cв, °Cчс, %, гПа) - исходя из значений температуры воздуха, температуры внутри "
                  "чёрной сферы, относительной влажности и атмосферного давления вычисляет второй индекс "
                  "тепловой нагрузки среды (ТНС2).");
KM_RESOURCESTRING(SHelp19, "Функции расчёта значений давления:");
KM_RESOURCESTRING(SHelp20,
                  "SWVP(°C) - вычисляет значение давления (упругости) [мбар] насыщенного водяного пара при данной "
                  "температуре;");

// Null marks an empty line.
const TResourceString* const HelpLines[] = {&SHelp1,  &SHelp2,  &SHelp3,  &SHelp4,  nullptr,  &SHelp5,
                                            &SHelp6,  &SHelp7,  nullptr,  &SHelp8,  &SHelp9,  &SHelp10,
                                            &SHelp11, &SHelp12, &SHelp13, &SHelp14, nullptr,  &SHelp15,
                                            &SHelp16, &SHelp17, &SHelp18, nullptr,  &SHelp19, &SHelp20};

// Compares byte by byte, ignoring the case of letters, so digits are not read as numbers and X10
// comes before X2. The unsigned casts are needed because tolower is undefined for negative values
// other than EOF.
bool LessText(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

void TCalculationSettingsModel::GetSettings(const TCalculatedParameter& aParameter) {
  // Only the address is kept, for the checks on later choices, so the parameter must outlive its
  // use here.
  FCalculatedParameters = {&aParameter};
  FVariables = aParameter.Variables();
  ShowVariables();
  FFormula = UpperCaseASCII(aParameter.Formula());
}

// Sets only which parameters the choices are checked against; the variables and the formula stay
// as they were.
void TCalculationSettingsModel::GetSettings(const std::vector<const TCalculatedParameter*>& aParameters) {
  FCalculatedParameters = aParameters;
}

// Carries a calculation to another channel. Variables that point into the source's own device are
// redirected to the parameters at the same indexes of the destination's device; those pointing to
// other devices, or to parameters no longer found, keep their GUIDs.
void TCalculationSettingsModel::SmartGetSettings(const TCalculatedParameter& aSource,
                                                 const TChannel& aDestinationChannel) {
  FCalculatedParameters = {&aSource};
  const TDevice* sourceDevice = aSource.OwnerDevice();
  const TDevice* destination = aDestinationChannel.Owner();
  const std::vector<TParameter*> destinationParameters =
      destination != nullptr ? destination->Parameters() : std::vector<TParameter*>{};
  // The variable's parameter when it lies in the source's own device.
  const auto ownDeviceParameter = [&](const TFormulaVariable& aVariable) -> std::shared_ptr<TParameter> {
    std::shared_ptr<TParameter> parameter = FindParameter(aVariable.GUID);
    if (!parameter || sourceDevice == nullptr || parameter->OwnerDevice() != sourceDevice) return nullptr;
    return parameter;
  };
  const TFormulaVariables source = aSource.Variables();
  // Redirection is all or nothing, so that a formula never mixes parameters of the two devices
  // through a partial match. With own variables at indexes 0 and 3, a destination of four
  // parameters takes both; with three, 3 < 3 fails and both keep the source's GUIDs.
  bool remap = destination != nullptr;
  for (const TFormulaVariable& variable : source) {
    if (auto parameter = ownDeviceParameter(variable)) {
      const int index = parameter->IndexInDevice();
      // The sign is tested first, because -1 cast to size_t would be a huge index. Without a
      // destination the list is empty, so the test fails and remap stays false.
      remap = index >= 0 && static_cast<size_t>(index) < destinationParameters.size();
      if (!remap) break;
    }
  }
  FVariables.clear();
  for (const TFormulaVariable& variable : source) {
    TFormulaVariable copy = variable;
    // The index needs no further test here: the first pass has checked it for every variable this
    // lookup accepts.
    if (remap)
      if (auto parameter = ownDeviceParameter(variable))
        copy.GUID = destinationParameters[static_cast<size_t>(parameter->IndexInDevice())]->GUID();
    FVariables.push_back(copy);
  }
  ShowVariables();
  FFormula = UpperCaseASCII(aSource.Formula());
}

void TCalculationSettingsModel::SetSettings(TCalculatedParameter& aParameter) const {
  // Between two polls: the polling thread reads the variables and formula after each of them.
  TDevice* device = aParameter.OwnerDevice();
  // Declared outside the condition so that the lock lasts until both setters are done; inside it,
  // the lock would be released at once and a poll could see new variables with the old formula. A
  // parameter without a device is written with no lock.
  TMonitorLock lock;
  if (device != nullptr) lock = TMonitorLock(device->Monitor());
  aParameter.SetVariables(FVariables);
  aParameter.SetFormula(FFormula);
}

// Compares the GUID as well as the address, so another object standing for the same parameter is
// refused too. With several parameters edited, a match with one of them is enough.
void TCalculationSettingsModel::CheckSelf(const TParameter& aChosen) const {
  for (const TCalculatedParameter* edited : FCalculatedParameters)
    if (edited == &aChosen || edited->GUID() == aChosen.GUID())
      throw std::runtime_error(LoadResString(SCalculationSelfVariable));
}

// Within one device only parameters with a smaller index may be used: for an edited parameter at
// index 5, index 3 passes and index 7 throws. An equal index passes here and is left to CheckSelf.
// Parameters of other devices, or of none, are not restricted.
void TCalculationSettingsModel::CheckOrder(const TParameter& aChosen) const {
  const TDevice* device = aChosen.OwnerDevice();
  if (device == nullptr) return;
  for (const TCalculatedParameter* edited : FCalculatedParameters)
    if (edited->OwnerDevice() == device && aChosen.IndexInDevice() > edited->IndexInDevice())
      throw std::runtime_error(LoadResString(SCalculationHigherVariable));
}

void TCalculationSettingsModel::AddVariables(const std::vector<const TParameter*>& aChosen) {
  // Both checks run over the whole choice before anything is added, so a refusal leaves the list
  // unchanged instead of half extended.
  for (const TParameter* chosen : aChosen) CheckSelf(*chosen);
  for (const TParameter* chosen : aChosen) CheckOrder(*chosen);
  for (const TParameter* chosen : aChosen) {
    const TGUID guid = chosen->GUID();
    // A parameter already listed is passed over silently, and so is one chosen twice, since the
    // first copy is in the list by then.
    if (std::ranges::any_of(FVariables, [&](const TFormulaVariable& v) { return v.GUID == guid; })) continue;
    // Numbering starts at the count and climbs past names in use. An empty list gives X0; with X0
    // and X2 left after a removal, the count 2 gives X2, which is taken, so the new one is X3 and
    // the gap at X1 stays.
    size_t n = FVariables.size();
    std::string name;
    for (;; ++n) {
      name = Format("X%zu", n);
      if (std::ranges::none_of(FVariables, [&](const TFormulaVariable& v) { return v.Name == name; })) break;
    }
    FVariables.push_back({name, guid});
  }
  ShowVariables();
}

void TCalculationSettingsModel::EditVariable(size_t aRow, const TParameter& aChosen) {
  // A row outside the list, such as when nothing is selected, is ignored without an error.
  if (aRow >= FVariables.size()) return;
  CheckOrder(aChosen);
  CheckSelf(aChosen);
  const TGUID guid = aChosen.GUID();
  // Choosing the parameter the row already has is allowed and changes nothing; only a parameter
  // held by another row is refused.
  for (const TFormulaVariable& variable : FVariables)
    if (variable.GUID == guid && guid != FVariables[aRow].GUID)
      throw std::runtime_error(LoadResStringFormat(SCalculationDuplicateVariable, {variable.Name}));
  // The name stays, so the formula keeps its text and simply reads the new parameter under it.
  FVariables[aRow].GUID = guid;
  ShowVariables();
}

void TCalculationSettingsModel::RemoveVariable(size_t aRow) {
  if (aRow >= FVariables.size()) return;
  // The formula is not touched. If it still uses the removed name, that name is missing from the
  // bound ones in SettingsState.
  FVariables.erase(FVariables.begin() + static_cast<std::ptrdiff_t>(aRow));
  ShowVariables();
}

std::string TCalculationSettingsModel::RemoveQuestion(size_t aRow) const {
  // A row outside the list gives a question with an empty name rather than a read past the end.
  const std::string name = aRow < FVariables.size() ? FVariables[aRow].Name : std::string();
  return LoadResStringFormat(SCalculationRemoveVariable, {name});
}

void TCalculationSettingsModel::ShowVariables() {
  // Stable, so names that differ only in case, which compare as equal, keep their order between
  // calls.
  std::stable_sort(FVariables.begin(), FVariables.end(),
                   [](const TFormulaVariable& a, const TFormulaVariable& b) { return LessText(a.Name, b.Name); });
}

// The rows match FVariables one to one, including variables whose parameter is gone, so a shown
// row can be passed straight to EditVariable or RemoveVariable.
std::vector<TCalculationSettingsModel::TRow> TCalculationSettingsModel::Rows() const {
  std::vector<TRow> rows;
  for (const TFormulaVariable& variable : FVariables) {
    const std::shared_ptr<TParameter> parameter = FindParameter(variable.GUID);
    rows.push_back({variable.Name, parameter ? parameter->ShortPath() + parameter->ShortName()
                                             : LoadResString(SCalculationParameterNotFound)});
  }
  return rows;
}

// Goes through the same conversion as a loaded formula: "Min(x0, X1)" is kept as "MIN(X0, X1)",
// which lets typed names match the generated X names.
void TCalculationSettingsModel::SetFormula(const std::string& aFormula) { FFormula = UpperCaseASCII(aFormula); }

TControlState TCalculationSettingsModel::SettingsState() const {
  // Only variables whose parameter is found count as known names. A formula that uses one shown as
  // not found therefore lacks that name in the check, while an unused one does not matter by
  // itself.
  std::vector<std::string> bound;
  for (const TFormulaVariable& variable : FVariables)
    if (FindParameter(variable.GUID)) bound.push_back(variable.Name);
  return ControlState(FormulaValid(FFormula, bound, TFormulaCheckKind::Parameter), SCalculationFormulaReason);
}

std::string CalculationHelpCaption() { return LoadResString(SCalculationHelpCaption); }

// The texts are loaded on each call, since the table holds only pointers to the resources.
std::string CalculationHelpText() {
  std::string text;
  for (size_t i = 0; i < std::size(HelpLines); ++i) {
    // The break goes before each entry but the first, so a null entry between two texts leaves one
    // empty line and the help ends without a break.
    if (i > 0) text += "\n";
    if (HelpLines[i] != nullptr) text += LoadResString(*HelpLines[i]);
  }
  return text;
}

void RegisterCalculationSettingsModelTexts() {
  // Each entry is tied to its Russian text by address, so the order here does not affect the order
  // of the help.
  AddEnglishResourceStrings(
      {{&SCalculationFormulaReason,
        "Correct the formula: it may hold only numbers, variables of the list with their parameters found and "
        "the functions of the help"},
       {&SCalculationSelfVariable, "A calculated parameter cannot be used as a variable for itself!"},
       {&SCalculationHigherVariable,
        "A parameter of the same device located higher in the structure cannot be used as a variable!"},
       {&SCalculationDuplicateVariable, "The parameter is already present in the list as variable %s!"},
       {&SCalculationParameterNotFound, "<parameter not found!>"},
       {&SCalculationRemoveVariable, "Delete variable %s?"},
       {&SCalculationHelpCaption, "Calculated parameters"},
       {&SHelp1, "General information about the calculation:"},
       {&SHelp2, "Supported operands: constants and variables (other measured and calculated parameters)."},
       {&SHelp3,
        "Supported operations and operators: addition (+), subtraction (-), multiplication (*), division (/)."},
       {&SHelp4, "The decimal separator is a period (.)."},
       {&SHelp5, "General purpose functions:"},
       {&SHelp6, "Min(A, B) - returns the minimum argument (cascading is possible);"},
       {&SHelp7, "Max(A, B) - returns the maximum argument (cascading is possible);"},
       {&SHelp8, "Humidity units conversion functions:"},
       {&SHelp9, "RHumToDP(°C, %) - converts the relative humidity percentage value to dew point;"},
       {&SHelp10, "RHumToPPM(°C, %) - converts relative humidity percentage values \u200B\u200Bto parts per million;"},
       {&SHelp11, "RHumToGM3(°C, %) - converts the relative humidity percentage value to grams per cubic meter;"},
       {&SHelp12, "DPToRHum(°C, °Cdp) - converts dew point values to percent relative humidity;"},
       {&SHelp13, "DPToPPM(°C, °Cdp) - converts dew point values to parts per million;"},
       {&SHelp14, "DPToMGM3(°C, °Cdp) - converts relative humidity to milligrams per cubic meter."},
       {&SHelp15, "Temperature values calculation functions:"},
       {&SHelp16,
        "SWVT(mbar) - finds the temperature value corresponding to the given pressure (elasticity) of "
        "saturated water vapor;"},
       {&SHelp17,
        "TL1(°Ca, °Cbs, %, hPa) - from the values of air temperature, temperature inside the black sphere "
        "and relative humidity, calculates the first index of heat load of the environment (THL1);"},
       {&SHelp18,
        "TL2(°Ca, °Cbs, %, hPa) - from the values of air temperature, temperature inside the black sphere "
        "and relative humidity, calculates the second index of heat load of the environment (THL2);"},
       {&SHelp19, "Pressure values calculation functions:"},
       {&SHelp20,
        "SWVP(°C) - calculates the value of pressure (elasticity) [mbar] of saturated water vapor at a "
        "given temperature."}});
}

}  // namespace km
