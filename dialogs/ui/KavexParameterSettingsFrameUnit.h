#pragma once
// The read settings of a parameter read with the maker's memory-access protocol: memory letter,
// address and size, the integer value's shift, mask and sign, the polynomial, and the request
// the device's link would send.
#include "dialogs/ui/ParameterReadSettingsFrameUnit.h"

namespace km {

class TKavexParameterSettingsFrame : public TParameterReadSettingsFrame {
 public:
  explicit TKavexParameterSettingsFrame(QWidget* aParent = nullptr);

  // Raise std::bad_cast for a parameter of another family.
  void GetSettings(const TParameter& aParameter) override;
  void SetSettings(TParameter& aParameter) override;
  TControlState SettingsState() override;

  QLabel* MemoryLabel;
  QLineEdit* MemoryEdit;
  QLabel* AddressLabel;
  QSpinBox* AddressSpinBox;

 protected:
  void RetranslateUi() override;
  void ReadFamilyControls(TReadSettingsValues& aValues) const override;
  void ShowFamilyControls(const TReadSettingsValues& aValues) override;
  bool PolynomialRowVisible(const TParameterClassSupport&) const override { return true; }
  std::string RequestExample() const override;
};

}  // namespace km
