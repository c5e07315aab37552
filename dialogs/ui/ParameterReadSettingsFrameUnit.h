#pragma once
// What the read settings frames of the maker's and of Modbus parameters share: size, bit shift,
// mask and sign of integer values, the polynomial behind its button, the request example of the
// device's link, the colours of size and mask, and the device and class they were restricted to.
#include "dialogs/ParameterReadSettingsModelUnit.h"
#include "dialogs/ui/ParameterSettingsFrameWidgetUnit.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace km {

class TParameterReadSettingsFrame : public TParameterSettingsFrameWidget {
 public:
  void ApplyRestrictions(const TDevice* aDevice) override;
  void ApplyRestrictions(const TParameter& aParameter) override;
  void ApplyRestrictions(const TParameterClass& aParameterClass) override;
  void OnIdle(bool& aDone) override;

  // Digits after the point of double coefficients in the button's caption.
  int Decimal() const { return FValues.Decimal; }
  void SetDecimal(int aDecimal);
  // What the controls and the kept coefficients hold.
  TReadSettingsValues Values() const;

  QLabel* SizeLabel;
  QSpinBox* SizeSpinBox;
  QLabel* RightShiftLabel;
  QSpinBox* RightShiftSpinBox;
  QLabel* MaskLabel;
  QLineEdit* MaskEdit;
  QCheckBox* UnsignedCheckBox;
  QLabel* PolynomialCoefficientsLabel;
  QPushButton* PolynomialCoefficientsButton;
  QLabel* ExampleLabel;
  QLineEdit* ExampleEdit;

 protected:
  explicit TParameterReadSettingsFrame(QWidget* aParent);
  void RetranslateUi() override;
  // The family's own fields into and out of the values.
  virtual void ReadFamilyControls(TReadSettingsValues& aValues) const = 0;
  virtual void ShowFamilyControls(const TReadSettingsValues& aValues) = 0;
  virtual bool PolynomialRowVisible(const TParameterClassSupport& aSupport) const = 0;
  virtual std::string RequestExample() const = 0;
  // Examples of the family beyond the request (the byte order).
  virtual void UpdateFamilyExamples() {}
  // Shows the values (after GetSettings) and refreshes colours, caption and examples.
  void ShowValues(const TReadSettingsValues& aValues);
  void UpdateColours();
  void UpdatePolynomialCoefficientsText();
  void UpdateExamples();
  void PolynomialCoefficientsButtonClick();
  // Reports a change of any control.
  void Connect();

  const TDevice* FDevice = nullptr;
  const TParameterClass* FParameterClass = nullptr;
  // The coefficients and decimals, which have no control of their own.
  TReadSettingsValues FValues;
  bool FShowing = false;
};

}  // namespace km
