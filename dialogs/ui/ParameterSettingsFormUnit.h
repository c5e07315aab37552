#pragma once
// The dialog in which one settings frame edits one parameter or a group. Each routine names the
// dialog and its one tab, prepares the frame, allows OK only while every frame is valid and
// writes the frame into the parameters on OK only; it neither saves nor journals (the caller
// does that when it returns true).
#include "dialogs/ParameterWizardModelUnit.h"
#include "shell/CommonFormsUnit.h"

#include <vector>

class QTabWidget;

namespace km {

class TCalculatedParameter;
class TParameterSettingsFrameWidget;

class TParameterSettingsForm : public TOkCancelDialog {
 public:
  explicit TParameterSettingsForm(TParameterSettingsKind aKind, QWidget* aParent = nullptr);

  // One tab titled like the dialog holding the frame (none: an empty tab); the form owns it.
  void AddFrame(TParameterSettingsFrameWidget* aFrame);
  // OK only while every frame is valid.
  void UpdateButtons();

  QTabWidget* TabControl;
  std::vector<TParameterSettingsFrameWidget*> Frames;

 protected:
  void RetranslateUi() override;

 private:
  TParameterSettingsKind FKind;
};

bool ShowParameterCommonSettingsForm(TParameter& aParameter);
bool ShowParametersCommonSettingsForm(const std::vector<TParameter*>& aParameters);
bool ShowParameterThresholdsSettingsForm(TParameter& aParameter);
bool ShowParametersThresholdsSettingsForm(const std::vector<TParameter*>& aParameters);
bool ShowParameterCalculationSettingsForm(TCalculatedParameter& aParameter);
bool ShowParametersCalculationSettingsForm(const std::vector<TParameter*>& aParameters);
// The maker's or the Modbus read frame; a parameter of neither family gets an empty tab.
bool ShowParameterReadSettingsForm(TParameter& aParameter);
bool ShowParameterOPCSettingsForm(TParameter& aParameter);

}  // namespace km
