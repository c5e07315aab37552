#pragma once
// The thresholds of one parameter, or of a group, as a check list sorted for display: add, edit
// and delete, the check box switching a threshold on or off without opening it. Nothing is
// validated: any combination of limits is allowed. The parameters change only on SetSettings.
#include "dialogs/ThresholdsSettingsModelUnit.h"
#include "dialogs/ui/ParameterSettingsFrameWidgetUnit.h"

#include <functional>

class QListWidget;
class QToolButton;

namespace km {

class TThresholdsSettingsFrame : public TParameterSettingsFrameWidget, public IParameterGroupSettingsFrame {
 public:
  explicit TThresholdsSettingsFrame(QWidget* aParent = nullptr);

  void GetSettings(const TParameter& aParameter) override;
  void SetSettings(TParameter& aParameter) override;
  void ApplyRestrictions(const TDevice*) override {}
  void ApplyRestrictions(const TParameter&) override {}
  void ApplyRestrictions(const TParameterClass&) override {}
  void OnIdle(bool& aDone) override;
  TControlState SettingsState() override { return {}; }

  void GetSettings(const std::vector<TParameter*>& aParameters) override;
  void SetSettings(const std::vector<TParameter*>& aParameters) override;
  void ApplyRestrictions(const std::vector<TParameter*>&) override {}

  void AddThresholdSpeedButtonClick();
  void EditThresholdSpeedButtonClick();
  void RemoveThresholdSpeedButtonClick();
  // Rebuilds the list in the display order.
  void UpdateListBox();

  // The threshold dialog (ShowThresholdSettingsForm unless a test puts its own).
  std::function<bool(TThreshold&)> EditThreshold;

  const TThresholdsSettingsModel& Model() const { return FModel; }

  QListWidget* ListBox;
  QToolButton* AddThresholdSpeedButton;
  QToolButton* RemoveThresholdSpeedButton;
  QToolButton* EditThresholdSpeedButton;

 protected:
  void RetranslateUi() override;

 private:
  TThreshold* SelectedThreshold() const;
  TThresholdsSettingsModel FModel;
  bool FUpdating = false;
};

}  // namespace km
