#pragma once
// The dialog that edits one threshold: active, significance, direction and value, the value box
// fitted to the threshold's parameter (its decimals and units; integers only for an integer one).
#include "dialogs/ThresholdsSettingsModelUnit.h"
#include "shell/CommonFormsUnit.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;

namespace km {

class TThresholdSettingsForm : public TOkCancelDialog {
 public:
  explicit TThresholdSettingsForm(QWidget* aParent = nullptr);

  void ApplyRestrictions(const TThreshold& aThreshold);
  void GetSettings(const TThreshold& aThreshold);
  void SetSettings(TThreshold& aThreshold) const;
  // The significance, direction and value are enabled while the threshold is active.
  void UpdateControls();

  QCheckBox* ActiveCheckBox;
  QLabel* SignificanceLabel;
  QComboBox* SignificanceComboBox;
  QLabel* DirectionLabel;
  QComboBox* DirectionComboBox;
  QLabel* NumericValueLabel;
  QDoubleSpinBox* NumericValueSpinBox;

 protected:
  void RetranslateUi() override;

 private:
  TThresholdRestrictions FRestrictions;
};

// Edits the threshold in place; true on OK, false (untouched) otherwise.
bool ShowThresholdSettingsForm(TThreshold& aThreshold);

}  // namespace km
