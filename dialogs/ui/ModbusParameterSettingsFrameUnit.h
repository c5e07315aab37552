#pragma once
// The read settings of a Modbus parameter: function, first register and size, the three swaps
// of the reply's bytes with their live example, the integer value's shift, mask and sign, the
// polynomial, and the request the device's link would send.
#include "dialogs/ui/ParameterReadSettingsFrameUnit.h"

namespace km {

class TModbusParameterSettingsFrame : public TParameterReadSettingsFrame {
 public:
  explicit TModbusParameterSettingsFrame(QWidget* aParent = nullptr);

  // Raise std::bad_cast for a parameter of another family.
  void GetSettings(const TParameter& aParameter) override;
  void SetSettings(TParameter& aParameter) override;
  void OnIdle(bool& aDone) override;
  TControlState SettingsState() override;

  QLabel* FunctionLabel;
  QSpinBox* FunctionSpinBox;
  QLabel* RegisterLabel;
  QSpinBox* RegisterSpinBox;
  QCheckBox* ByteSwapCheckBox;
  QCheckBox* WordSwapCheckBox;
  QCheckBox* DWordSwapCheckBox;
  QLabel* ByteOrderExampleLabel;
  QLineEdit* ByteOrderExampleEdit;
  // The request example (the shared example edit).
  QLineEdit* PollExampleEdit;

 protected:
  void RetranslateUi() override;
  void ReadFamilyControls(TReadSettingsValues& aValues) const override;
  void ShowFamilyControls(const TReadSettingsValues& aValues) override;
  bool PolynomialRowVisible(const TParameterClassSupport& aSupport) const override {
    return aSupport.Integer || aSupport.Double;
  }
  std::string RequestExample() const override;
  void UpdateFamilyExamples() override;
};

}  // namespace km
