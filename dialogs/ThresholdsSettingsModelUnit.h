#pragma once
// The thresholds of a parameter without widgets: their display order, the values the threshold
// dialog shows and writes back, and the working copies the thresholds frame edits and writes
// back into one parameter or a group. The parameter's list is exchanged under its device's
// monitor, between two polls, since the polling thread judges the thresholds after every poll.
#include "model/NumericThresholdUnit.h"
#include "model/ParameterUnit.h"
#include "platform/ResourceString.h"

#include <memory>
#include <string>
#include <vector>

namespace km {

// Negative when a is listed before b, positive after, zero when equal: nil last, the thresholds
// whose value is not a number after the others, Up before Down, the larger value first, then
// the higher significance first. A strict weak order, so that sorting with it is defined.
int ThresholdComparer(const TThreshold* a, const TThreshold* b);
// Stable, so that equal thresholds keep the order they had.
void SortThresholds(std::vector<std::unique_ptr<TThreshold>>& aThresholds);

// What the threshold dialog shows and takes.
struct TThresholdSettings {
  bool Active = true;
  TThreshold::TSignificance Significance = TThreshold::TSignificance::Low;
  TNumericThreshold::TDirection Direction = TNumericThreshold::TDirection::Down;
  double Value = 0;
};
// How the dialog's value box fits the threshold's owner parameter.
struct TThresholdRestrictions {
  bool Numeric = false;      // direction and value shown
  std::string ValueLabel;    // "Значение", or "Значение (units)"
  int Decimals = 6;          // decimal places of the value box
  bool IntegerOnly = false;  // the box takes integers only
};
TThresholdRestrictions ThresholdRestrictions(const TThreshold& aThreshold);
TThresholdSettings GetThresholdSettings(const TThreshold& aThreshold);
// An integer threshold takes the value to the nearest integer, halves to the even neighbour,
// clamped to the 64-bit range.
void SetThresholdSettings(TThreshold& aThreshold, const TThresholdSettings& aSettings);

class TThresholdsSettingsModel {
 public:
  // Copies of the parameter's thresholds, each keeping the GUID of the one it copies so that
  // notification rules and event sources that name it still find it after the write-back.
  void GetSettings(const TParameter& aParameter);
  // A group starts from an empty list; thresholds are made of the group's single class.
  void GetSettings(const std::vector<TParameter*>& aParameters);
  // Replaces the parameter's thresholds with the working ones, in the displayed order, and frees
  // the replaced ones; the model is left empty.
  void SetSettings(TParameter& aParameter);
  // Gives every parameter of the group copies of the working thresholds in the displayed order.
  void SetSettings(const std::vector<TParameter*>& aParameters) const;

  // A new threshold for Add (active, Low, Down, 0); nullptr when the group has no single class.
  std::unique_ptr<TThreshold> NewThreshold() const;
  // Takes a threshold confirmed in the dialog and sorts the list again.
  TThreshold* Add(std::unique_ptr<TThreshold> aThreshold);
  // After an edit in place.
  void Resort() { SortThresholds(FThresholds); }
  // Frees the threshold, searching from the last entry.
  void Remove(const TThreshold* aThreshold);
  // "Удалить пороговое значение \"%s\"?" of its description.
  std::string RemoveQuestion(const TThreshold& aThreshold) const;

  // In the displayed order.
  const std::vector<std::unique_ptr<TThreshold>>& Thresholds() const { return FThresholds; }
  TParameter* Parameter() const { return FParameter; }
  TThresholdClass ThresholdClass() const { return FThresholdClass; }

 private:
  TParameter* FParameter = nullptr;
  TThresholdClass FThresholdClass = TThresholdClass::None;
  std::vector<std::unique_ptr<TThreshold>> FThresholds;
};

// A threshold of the class without an owner (group editing); nullptr for None.
std::unique_ptr<TThreshold> CreateThresholdOfClass(TThresholdClass aClass);

KM_RESOURCESTRING_EXTERN(SThresholdValue);
KM_RESOURCESTRING_EXTERN(SThresholdRemoveQuestion);

}  // namespace km
