#pragma once
// The three-step wizard that makes a new parameter for a channel, or a copy of one into it: value
// type, common settings, the family's special settings. The parameter is returned with the
// channel as owner but not inserted; the caller adds it, saves and journals.
#include "dialogs/ParameterWizardModelUnit.h"

#include <QDialog>

#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace km {

class TChannel;
class TDevice;
class TParameterCommonSettingsFrame;
class TParameterSettingsFrameWidget;

class TAddParameterForm : public QDialog {
 public:
  TAddParameterForm(TParameterFamily aFamily, bool aCopy, TChannel& aChannel, QWidget* aParent = nullptr);

  // Replaces the special frame with a fresh one of the selected class's family.
  void ParameterTypesComboBoxChange();
  // The buttons for the active step and the validity of its frame.
  void UpdateButtons();
  void BackwardButtonClick();
  void ForwardButtonClick();
  // The selected value type's class.
  const TParameterClass& SelectedClass() const;
  // Selects the entry of the class (a copy's source class).
  void SelectClass(const TParameterClass& aClass);

  // Fills a new parameter of the selected class owned by the channel (after Done).
  std::unique_ptr<TParameter> MakeParameter(const TParameter* aSource) const;
  // A copy reads the source into both frames.
  void ReadSource(const TParameter& aSource);

  QStackedWidget* TabControl;
  QLabel* ParameterTypeLabel;
  QComboBox* ParameterTypesComboBox;
  TParameterCommonSettingsFrame* ParameterCommonSettingsFrame;
  QWidget* SpecialSettingsTabItem;
  TParameterSettingsFrameWidget* ParameterSpecialSettingsFrame = nullptr;
  QPushButton* CancelButton;
  QPushButton* BackwardButton;
  QPushButton* ForwardButton;
  QPushButton* DoneButton;

 protected:
  void changeEvent(QEvent* aEvent) override;

 private:
  void RetranslateUi();
  void CommonSettingsDecimalChanged(int aDecimal);

  TParameterFamily FFamily;
  bool FCopy;
  TChannel& FChannel;
  TDevice* FDevice;
  TAddParameterWizardSteps FSteps;
  std::vector<TParameterValueType> FTypes;
  QVBoxLayout* FSpecialLayout;
};

// Nothing on Cancel.
std::unique_ptr<TParameter> AddCalculatedParameterWizard(TChannel& aChannel);
std::unique_ptr<TParameter> CopyCalculatedParameterWizard(const TParameter& aParameter, TChannel& aChannel);
std::unique_ptr<TParameter> AddKavexParameterWizard(TChannel& aChannel);
std::unique_ptr<TParameter> CopyKavexParameterWizard(const TParameter& aParameter, TChannel& aChannel);
std::unique_ptr<TParameter> AddModbusParameterWizard(TChannel& aChannel);
std::unique_ptr<TParameter> CopyModbusParameterWizard(const TParameter& aParameter, TChannel& aChannel);
std::unique_ptr<TParameter> AddOPCParameterWizard(TChannel& aChannel);
std::unique_ptr<TParameter> CopyOPCParameterWizard(const TParameter& aParameter, TChannel& aChannel);

}  // namespace km
