#pragma once
// The modal dialog of the six polynomial coefficients of a measured parameter: the free one and
// those of x¹ to x⁵. OK rebuilds the list: coefficients 0 and 1 always, then up to the last one
// that is not zero.
#include "shell/CommonFormsUnit.h"

#include <array>
#include <cstdint>
#include <vector>

class QDoubleSpinBox;
class QLabel;

namespace km {

class TPolynomialCoefficientsForm : public TOkCancelDialog {
 public:
  // aDigits: digits after the point (0 for whole numbers); each box steps by 10^-aDigits.
  explicit TPolynomialCoefficientsForm(int aDigits = 0, QWidget* aParent = nullptr);

  // Box k shows coefficient k, or 0 past the list's end.
  void SetCoefficients(const std::vector<double>& aCoefficients);
  std::array<double, 6> Boxes() const;

  std::array<QLabel*, 6> Labels;
  std::array<QDoubleSpinBox*, 6> SpinBoxes;  // X0SpinBox … X5SpinBox

 protected:
  void RetranslateUi() override;
};

// True on OK with the coefficients rebuilt; the list is unchanged on cancel.
bool ShowDoublePolynomialCoefficientsForm(std::vector<double>& aCoefficients, int aDigits);
bool ShowIntegerPolynomialCoefficientsForm(std::vector<int64_t>& aCoefficients);

}  // namespace km
