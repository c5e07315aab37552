#pragma once
// The calculation settings of calculated parameters: the variables grid (name and the parameter
// each is bound to), its tool bar, the formula (red while it would not calculate) and the help
// window. The pickers are the devices-tree element pickers.
#include "dialogs/CalculationSettingsModelUnit.h"
#include "dialogs/ui/ParameterSettingsFrameWidgetUnit.h"

#include <functional>

class QLabel;
class QLineEdit;
class QTableWidget;
class QToolButton;

namespace km {

class TChannel;

class TCalculationSettingsFrame : public TParameterSettingsFrameWidget, public IParameterGroupSettingsFrame {
 public:
  explicit TCalculationSettingsFrame(QWidget* aParent = nullptr);

  // A parameter that is not calculated raises std::bad_cast.
  void GetSettings(const TParameter& aParameter) override;
  void SetSettings(TParameter& aParameter) override;
  void ApplyRestrictions(const TDevice*) override {}
  void ApplyRestrictions(const TParameter&) override {}
  void ApplyRestrictions(const TParameterClass&) override {}
  void OnIdle(bool& aDone) override;
  TControlState SettingsState() override;

  void GetSettings(const std::vector<TParameter*>& aParameters) override;
  // Every member of the group gets the same variables and formula.
  void SetSettings(const std::vector<TParameter*>& aParameters) override;
  void ApplyRestrictions(const std::vector<TParameter*>&) override {}

  // A copy of aSourceParameter into aDestinationChannel.
  void SmartGetSettings(const TCalculatedParameter& aSourceParameter, const TChannel& aDestinationChannel);
  // Refills the grid from the variables.
  void ShowVariables();

  void AddVaraibleSpeedButtonClick();
  void EditVariableSpeedButtonClick();
  void RemoveVariableSpeedButtonClick();
  void HelpSpeedButtonClick();

  // The pickers (the devices-tree pickers unless a test puts its own).
  std::function<bool(std::vector<TParameter*>&)> PickParameters;
  std::function<bool(TParameter*&)> PickParameter;

  const TCalculationSettingsModel& Model() const { return FModel; }

  QLabel* VariablesLabel;
  QTableWidget* VariablesStringGrid;
  QToolButton* AddVaraibleSpeedButton;
  QToolButton* RemoveVariableSpeedButton;
  QToolButton* EditVariableSpeedButton;
  QLabel* FormulaLabel;
  QLineEdit* FormulaEdit;
  QToolButton* HelpSpeedButton;

 protected:
  void RetranslateUi() override;

 private:
  void UpdateFormulaColour();
  // The grid, the formula's colour and the host after the variables changed.
  void VariablesChanged();
  int SelectedRow() const;
  TCalculationSettingsModel FModel;
};

}  // namespace km
