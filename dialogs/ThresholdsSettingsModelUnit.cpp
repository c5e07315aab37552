/*
 * Orders, copies and writes back the thresholds of one parameter or of a group. GetSettings comes
 * first: for one parameter it stores copies and a pointer to it, for a group an empty list and the
 * class its members share. Add, Remove and Resort then work on the model's own list, and
 * SetSettings exchanges it into the parameters under the lock of their device. The free functions
 * carry a single threshold's values to and from the dialog, choosing the fields by its concrete
 * type.
 */
#include "dialogs/ThresholdsSettingsModelUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/NumberFormat.h"
#include "base/StringUtils.h"
#include "model/DeviceUnit.h"
#include "model/DoubleThresholdUnit.h"
#include "model/IntegerThresholdUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "platform/Monitor.h"

#include <algorithm>
#include <cmath>

namespace km {

// These two stand outside the unnamed namespace because the header declares them for other units.
KM_RESOURCESTRING(SThresholdValue, "Значение");
KM_RESOURCESTRING(SThresholdRemoveQuestion, "Удалить пороговое значение \"%s\"?");

namespace {

// Compares instead of subtracting, so integers far apart cannot overflow. Descending(5, 3) is -1,
// which puts the larger first. A NaN would compare as equal to everything, so callers have to deal
// with it beforehand.
template <class T>
int Descending(T a, T b) {
  if (a > b) return -1;
  if (a < b) return 1;
  return 0;
}

// A null pointer or a threshold of another type fails the cast and gives false.
bool IsNotANumber(const TThreshold* aThreshold) {
  auto threshold = dynamic_cast<const TDoubleThreshold*>(aThreshold);
  return threshold != nullptr && std::isnan(threshold->Value());
}

// Between two polls: the polling thread judges the thresholds after each of them.
TMonitorLock LockDeviceOf(const TParameter& aParameter) {
  // The caller must keep the result in a variable for as long as it needs the lock. A parameter
  // without a device has no monitor to take and gets a default-constructed lock.
  TDevice* device = aParameter.OwnerDevice();
  return device != nullptr ? TMonitorLock(device->Monitor()) : TMonitorLock();
}

}  // namespace

int ThresholdComparer(const TThreshold* a, const TThreshold* b) {
  // The bools count as 0 and 1: null against a threshold gives 1 - 0 = 1, so null goes last, and
  // two nulls give 0.
  if (a == nullptr || b == nullptr) return (a == nullptr) - (b == nullptr);
  // A value that is not a number has no place among the others: it goes after them all.
  if (int nan = IsNotANumber(a) - IsNotANumber(b); nan != 0) return nan;
  // Direction outranks value: an Up threshold at 1 is listed before a Down threshold at 100.
  auto numericA = dynamic_cast<const TNumericThreshold*>(a);
  auto numericB = dynamic_cast<const TNumericThreshold*>(b);
  if (numericA != nullptr && numericB != nullptr && numericA->Direction() != numericB->Direction())
    return numericA->Direction() == TNumericThreshold::TDirection::Up ? -1 : 1;
  auto doubleA = dynamic_cast<const TDoubleThreshold*>(a);
  auto doubleB = dynamic_cast<const TDoubleThreshold*>(b);
  // Two NaN thresholds pass the earlier check with a difference of 0; they skip this step and are
  // ordered by significance.
  if (doubleA != nullptr && doubleB != nullptr && !std::isnan(doubleA->Value()) && !std::isnan(doubleB->Value()))
    if (int order = Descending(doubleA->Value(), doubleB->Value()); order != 0) return order;
  // Integers are compared as integers, because a detour through double would make large
  // neighbouring values look equal.
  auto integerA = dynamic_cast<const TIntegerThreshold*>(a);
  auto integerB = dynamic_cast<const TIntegerThreshold*>(b);
  if (integerA != nullptr && integerB != nullptr)
    if (int order = Descending(integerA->Value(), integerB->Value()); order != 0) return order;
  // The last key relies on the enumerators' numbers growing with significance.
  return Descending(static_cast<int>(a->Significance()), static_cast<int>(b->Significance()));
}

void SortThresholds(std::vector<std::unique_ptr<TThreshold>>& aThresholds) {
  // Only a negative result means "before"; equal thresholds must yield false here, or the sort
  // would be undefined.
  std::stable_sort(aThresholds.begin(), aThresholds.end(),
                   [](const auto& a, const auto& b) { return ThresholdComparer(a.get(), b.get()) < 0; });
}

TThresholdRestrictions ThresholdRestrictions(const TThreshold& aThreshold) {
  TThresholdRestrictions restrictions;
  restrictions.Numeric = dynamic_cast<const TNumericThreshold*>(&aThreshold) != nullptr;
  restrictions.ValueLabel = LoadResString(SThresholdValue);
  const TParameter* parameter = aThreshold.Owner();
  // A threshold without an owner keeps the bare label and the default number of decimals.
  if (parameter == nullptr) return restrictions;
  // With units "V" the label "Value" becomes "Value (V)"; empty units add no brackets.
  if (auto numeric = dynamic_cast<const INumericParameter*>(parameter);
      numeric != nullptr && !numeric->GetUnits().empty())
    restrictions.ValueLabel = Format("%s (%s)", restrictions.ValueLabel.c_str(), numeric->GetUnits().c_str());
  if (auto doubleParameter = dynamic_cast<const IDoubleParameter*>(parameter))
    restrictions.Decimals = doubleParameter->GetDecimal();
  // Comes after the double case, so zero decimals win if a parameter offers both interfaces.
  if (dynamic_cast<const IIntegerParameter*>(parameter) != nullptr) {
    restrictions.IntegerOnly = true;
    restrictions.Decimals = 0;
  }
  return restrictions;
}

// Direction and Value keep the struct's defaults when the threshold has none of the types that
// supply them.
TThresholdSettings GetThresholdSettings(const TThreshold& aThreshold) {
  TThresholdSettings settings;
  settings.Active = aThreshold.Active();
  settings.Significance = aThreshold.Significance();
  if (auto numeric = dynamic_cast<const TNumericThreshold*>(&aThreshold)) settings.Direction = numeric->Direction();
  if (auto threshold = dynamic_cast<const TDoubleThreshold*>(&aThreshold)) settings.Value = threshold->Value();
  if (auto threshold = dynamic_cast<const TIntegerThreshold*>(&aThreshold))
    settings.Value = static_cast<double>(threshold->Value());
  return settings;
}

// Changes the sorting keys in place, so a threshold that is already in a model's list needs Resort
// afterwards. For an integer threshold 2.5 is stored as 2 and 3.5 as 4.
void SetThresholdSettings(TThreshold& aThreshold, const TThresholdSettings& aSettings) {
  aThreshold.SetActive(aSettings.Active);
  aThreshold.SetSignificance(aSettings.Significance);
  if (auto numeric = dynamic_cast<TNumericThreshold*>(&aThreshold)) numeric->SetDirection(aSettings.Direction);
  if (auto threshold = dynamic_cast<TDoubleThreshold*>(&aThreshold)) threshold->SetValue(aSettings.Value);
  // The box holds any double: RoundHalfEven clamps to the 64-bit range instead of overflowing.
  if (auto threshold = dynamic_cast<TIntegerThreshold*>(&aThreshold))
    threshold->SetValue(RoundHalfEven(aSettings.Value));
}

std::unique_ptr<TThreshold> CreateThresholdOfClass(TThresholdClass aClass) {
  switch (aClass) {
    case TThresholdClass::Double: return std::make_unique<TDoubleThreshold>(nullptr);
    case TThresholdClass::Integer: return std::make_unique<TIntegerThreshold>(nullptr);
    case TThresholdClass::None: break;
  }
  return nullptr;
}

void TThresholdsSettingsModel::GetSettings(const TParameter& aParameter) {
  // The const is cast away because Parameter() and CreateThreshold work on a mutable parameter.
  // The pointer does not own it, so the parameter must outlive its use here.
  FParameter = const_cast<TParameter*>(&aParameter);
  FThresholdClass = aParameter.ThresholdClass();
  FThresholds.clear();
  for (const auto& source : aParameter.Thresholds()) {
    std::unique_ptr<TThreshold> copy = FParameter->CreateThreshold();
    copy->Assign(*source);
    // Set after Assign, so that this GUID is the one that stands.
    copy->SetGUID(source->GUID());
    FThresholds.push_back(std::move(copy));
  }
  SortThresholds(FThresholds);
}

void TThresholdsSettingsModel::GetSettings(const std::vector<TParameter*>& aParameters) {
  // A null parameter marks group editing and makes NewThreshold go by the class.
  FParameter = nullptr;
  FThresholds.clear();
  FThresholdClass = TThresholdClass::None;
  if (aParameters.empty()) return;
  FThresholdClass = aParameters.front()->ThresholdClass();
  // Once None, the class stays None: with Double, Integer, Double the second entry resets it, and
  // the third differs from None and resets it again.
  for (const TParameter* parameter : aParameters)
    if (parameter->ThresholdClass() != FThresholdClass) FThresholdClass = TThresholdClass::None;
}

void TThresholdsSettingsModel::SetSettings(TParameter& aParameter) {
  // Declared outside the locked block, so that it outlives the lock.
  std::vector<std::unique_ptr<TThreshold>> replaced;
  {
    TMonitorLock lock = LockDeviceOf(aParameter);
    while (!aParameter.Thresholds().empty())
      replaced.push_back(aParameter.ExtractThreshold(aParameter.Thresholds().front().get()));
    // Ownership moves into the parameter, in the sorted order of the working list.
    for (auto& threshold : FThresholds) aParameter.AddThreshold(std::move(threshold));
  }
  // Drops the moved-from entries; the model needs another GetSettings before it can edit this
  // parameter again.
  FThresholds.clear();
  // The replaced thresholds are freed here, after the polling thread may use the list again.
}

void TThresholdsSettingsModel::SetSettings(const std::vector<TParameter*>& aParameters) const {
  for (TParameter* parameter : aParameters) {
    // The copies are made before the lock is taken, which keeps allocation and Assign out of the
    // time the polling thread may have to wait. Each parameter gets objects of its own, and the
    // working list remains.
    std::vector<std::unique_ptr<TThreshold>> copies;
    for (const auto& threshold : FThresholds) {
      copies.push_back(parameter->CreateThreshold());
      copies.back()->Assign(*threshold);
    }
    // Locked anew for each parameter, since members of a group may belong to different devices.
    TMonitorLock lock = LockDeviceOf(*parameter);
    parameter->ClearThresholds();
    for (auto& copy : copies) parameter->AddThreshold(std::move(copy));
  }
}

std::unique_ptr<TThreshold> TThresholdsSettingsModel::NewThreshold() const {
  if (FParameter != nullptr) return FParameter->CreateThreshold();
  return CreateThresholdOfClass(FThresholdClass);
}

TThreshold* TThresholdsSettingsModel::Add(std::unique_ptr<TThreshold> aThreshold) {
  // Taken before the move. The pointer survives sorting, which only moves the unique_ptrs around,
  // and ends with the removal of the threshold.
  TThreshold* added = aThreshold.get();
  FThresholds.push_back(std::move(aThreshold));
  SortThresholds(FThresholds);
  return added;
}

void TThresholdsSettingsModel::Remove(const TThreshold* aThreshold) {
  auto found = std::find_if(FThresholds.rbegin(), FThresholds.rend(),
                            [aThreshold](const auto& threshold) { return threshold.get() == aThreshold; });
  // A reverse iterator's base() lies one past its element, hence the extra step: if the last of
  // three entries is found, base() is index 3 and that of the next is 2. A pointer not in the list
  // changes nothing.
  if (found != FThresholds.rend()) FThresholds.erase(std::next(found).base());
}

std::string TThresholdsSettingsModel::RemoveQuestion(const TThreshold& aThreshold) const {
  return LoadResStringFormat(SThresholdRemoveQuestion, {aThreshold.Description()});
}

void RegisterThresholdsSettingsModelTexts() {
  AddEnglishResourceStrings({{&SThresholdValue, "Value"}, {&SThresholdRemoveQuestion, "Delete threshold \"%s\"?"}});
}

}  // namespace km
