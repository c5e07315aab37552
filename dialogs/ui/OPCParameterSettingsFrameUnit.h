#pragma once
// The OPC item an OPC parameter reads from its device's OPC DA server: the item identifier
// (typed, or found by browsing the server as a list or a tree), whether values of uncertain
// quality are taken, and the item's properties.
#include "dialogs/ui/ParameterSettingsFrameWidgetUnit.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace km {

class TOPCParameterSettingsFrame : public TParameterSettingsFrameWidget {
 public:
  explicit TOPCParameterSettingsFrame(QWidget* aParent = nullptr);

  // A parameter that is not an OPC parameter raises std::bad_cast.
  void GetSettings(const TParameter& aParameter) override;
  void SetSettings(TParameter& aParameter) override;
  void ApplyRestrictions(const TDevice* aDevice) override;
  void ApplyRestrictions(const TParameter& aParameter) override;
  // Refuses a class that is not an OPC parameter's with an empty message.
  void ApplyRestrictions(const TParameterClass& aParameterClass) override;
  void OnIdle(bool& aDone) override;
  TControlState SettingsState() override;

  // Kept for the wizard, which forwards the common frame's decimals; not used here.
  int Decimal() const { return FDecimal; }
  void SetDecimal(int aDecimal) { FDecimal = aDecimal; }

  void ItemIDButtonClick();
  void ItemPropertiesSpeedButtonClick();

  QLabel* ItemIDLabel;
  QLineEdit* ItemIDEdit;
  QPushButton* ItemIDButton;
  QToolButton* ItemPropertiesSpeedButton;
  QCheckBox* AcceptUncertainQualityCheckBox;
  QLabel* WindowsOnlyLabel;

 protected:
  void RetranslateUi() override;

 private:
  const TDevice* FDevice = nullptr;
  const TParameterClass* FOPCParameterClass = nullptr;
  int FDecimal = 0;
};

}  // namespace km
