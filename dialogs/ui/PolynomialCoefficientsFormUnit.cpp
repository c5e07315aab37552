/*
 * Edits up to six polynomial coefficients in a modal dialog, one spin box for each power. The two
 * Show routines load the list into the boxes, run the dialog and, after OK, replace the list with
 * one rebuilt from the box values. The boxes hold doubles in both cases; the integer routine
 * converts on the way in and out.
 */
#include "dialogs/ui/PolynomialCoefficientsFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/NumberFormat.h"
#include "dialogs/ParameterReadSettingsModelUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

#include <cmath>

namespace km {

namespace {

KM_RESOURCESTRING(SPolynomialCaption, "Коэффициенты полинома");
KM_RESOURCESTRING(SPolynomialFree, "Свободный коэффициент");
KM_RESOURCESTRING(SPolynomialX1, "Коэффициент при x¹");
KM_RESOURCESTRING(SPolynomialX2, "Коэффициент при x²");
KM_RESOURCESTRING(SPolynomialX3, "Коэффициент при x³");
KM_RESOURCESTRING(SPolynomialX4, "Коэффициент при x⁴");
KM_RESOURCESTRING(SPolynomialX5, "Коэффициент при x⁵");

// Indexed by the power of x, like Labels and SpinBoxes, so the order here must stay the order of
// the boxes.
const TResourceString* const LabelTexts[] = {&SPolynomialFree, &SPolynomialX1, &SPolynomialX2,
                                             &SPolynomialX3,   &SPolynomialX4, &SPolynomialX5};

}  // namespace

TPolynomialCoefficientsForm::TPolynomialCoefficientsForm(int aDigits, QWidget* aParent) : TOkCancelDialog(aParent) {
  setObjectName("TPolynomialCoefficientsForm");
  auto* layout = new QFormLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  for (size_t k = 0; k < SpinBoxes.size(); ++k) {
    Labels[k] = new QLabel(Body());
    SpinBoxes[k] = new QDoubleSpinBox(Body());
    SpinBoxes[k]->setObjectName(QString("X%1SpinBox").arg(k));
    // Digits are set before range and value because the spin box rounds both to them. The step is
    // one unit of the last digit: 3 digits give 0.001, 0 digits give 1.
    SpinBoxes[k]->setDecimals(aDigits);
    SpinBoxes[k]->setRange(-2147483648.0, 2147483647.0);
    SpinBoxes[k]->setSingleStep(std::pow(10.0, -aDigits));
    SpinBoxes[k]->setMinimumWidth(160);
    layout->addRow(Labels[k], SpinBoxes[k]);
  }
  CancelButton->setShortcut(Qt::Key_Escape);
  // Runs after the loop because it captions labels and boxes that must exist by then.
  TPolynomialCoefficientsForm::RetranslateUi();
}

void TPolynomialCoefficientsForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  setWindowTitle(Q(SPolynomialCaption));
  for (size_t k = 0; k < SpinBoxes.size(); ++k) SetAccessibleCaption(Labels[k], SpinBoxes[k], Q(*LabelTexts[k]));
}

// A list shorter than six clears the remaining boxes to 0. The box rounds what it is given: with 2
// digits, 1.239 is shown and read back as 1.24.
void TPolynomialCoefficientsForm::SetCoefficients(const std::vector<double>& aCoefficients) {
  for (size_t k = 0; k < SpinBoxes.size(); ++k)
    SpinBoxes[k]->setValue(k < aCoefficients.size() ? aCoefficients[k] : 0.0);
}

std::array<double, 6> TPolynomialCoefficientsForm::Boxes() const {
  std::array<double, 6> boxes{};
  for (size_t k = 0; k < SpinBoxes.size(); ++k) boxes[k] = SpinBoxes[k]->value();
  return boxes;
}

bool ShowDoublePolynomialCoefficientsForm(std::vector<double>& aCoefficients, int aDigits) {
  TPolynomialCoefficientsForm form(aDigits, QApplication::activeWindow());
  form.SetCoefficients(aCoefficients);
  if (form.exec() != QDialog::Accepted) return false;
  // The new length comes from the six box values, not from the list that was passed in, so the
  // list can grow or shrink.
  aCoefficients = RebuildPolynomialCoefficients(form.Boxes());
  return true;
}

bool ShowIntegerPolynomialCoefficientsForm(std::vector<int64_t>& aCoefficients) {
  TPolynomialCoefficientsForm form(0, QApplication::activeWindow());
  // The iterator pair builds a temporary vector of doubles from the integers. A double holds whole
  // numbers exactly up to 2^53, well past the range of the boxes.
  form.SetCoefficients({aCoefficients.begin(), aCoefficients.end()});
  if (form.exec() != QDialog::Accepted) return false;
  std::array<int64_t, 6> boxes{};
  const std::array<double, 6> values = form.Boxes();
  // With 0 digits the boxes already hold whole numbers, so this step just turns a value such as
  // 3.0 into the integer 3.
  for (size_t k = 0; k < boxes.size(); ++k) boxes[k] = RoundHalfEven(values[k]);
  aCoefficients = RebuildPolynomialCoefficients(boxes);
  return true;
}

// Entries are tied to the address of the resource string, so a string added above needs its own
// line here to have an English text.
void RegisterPolynomialCoefficientsFormTexts() {
  AddEnglishResourceStrings({{&SPolynomialCaption, "Polynomial coefficients"},
                             {&SPolynomialFree, "Free coefficient"},
                             {&SPolynomialX1, "Coefficient of x¹"},
                             {&SPolynomialX2, "Coefficient of x²"},
                             {&SPolynomialX3, "Coefficient of x³"},
                             {&SPolynomialX4, "Coefficient of x⁴"},
                             {&SPolynomialX5, "Coefficient of x⁵"}});
}

}  // namespace km
