#pragma once
// The common settings of a parameter: name, symbol and units (editable lists with the usual
// suggestions), description and decimals. A parameter whose names are fixed shows them read-only;
// rows the class does not support are hidden; a group edits the decimals only.
#include "dialogs/ui/ParameterSettingsFrameWidgetUnit.h"

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace km {

class TParameterCommonSettingsFrame : public TParameterSettingsFrameWidget, public IParameterGroupSettingsFrame {
 public:
  // Called on every change of the decimals with the frame and the value; what it raises is shown
  // by the application's exception handler.
  using TDecimalChangedEvent = std::function<void(TParameterCommonSettingsFrame& aSender, int aDecimal)>;

  explicit TParameterCommonSettingsFrame(QWidget* aParent = nullptr);

  void GetSettings(const TParameter& aParameter) override;
  void SetSettings(TParameter& aParameter) override;
  void ApplyRestrictions(const TDevice* aDevice) override;
  void ApplyRestrictions(const TParameter& aParameter) override;
  void ApplyRestrictions(const TParameterClass& aParameterClass) override;
  void OnIdle(bool& aDone) override;
  TControlState SettingsState() override { return {}; }

  // A group: nothing is read (the decimals keep their value), only decimals are written, into
  // the members with decimals; only the decimals row is shown.
  void GetSettings(const std::vector<TParameter*>& aParameters) override;
  void SetSettings(const std::vector<TParameter*>& aParameters) override;
  void ApplyRestrictions(const std::vector<TParameter*>& aParameters) override;

  int Decimal() const;
  TDecimalChangedEvent DecimalChangedEvent;

  QLabel* NameLabel;
  QComboBox* NameComboEdit;
  QLabel* SymbolLabel;
  QComboBox* SymbolComboEdit;
  QLabel* UnitsLabel;
  QComboBox* UnitsComboEdit;
  QLabel* DescriptionLabel;
  QLineEdit* DescriptionEdit;
  QLabel* DecimalLabel;
  QSpinBox* DecimalSpinBox;

 protected:
  void RetranslateUi() override;

 private:
  void ShowUnits(bool aVisible);
  void ShowDecimals(bool aVisible);
};

}  // namespace km
