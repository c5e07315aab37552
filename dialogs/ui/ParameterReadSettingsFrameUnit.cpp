/*
 * Provides the shared half of a read settings frame, which a derived family completes through
 * virtual hooks. The settings live in two places: the controls, and FValues for the coefficients
 * and decimals that have no control. ShowValues spreads a set of values over both and Values()
 * joins them again. Edits refresh the colours and examples and end in Changed(), while
 * ApplyRestrictions stores the device and class on which these depend. A family must make its
 * rows, and with them the labels, before it calls RetranslateUi or restricts the frame to a class.
 */
#include "dialogs/ui/ParameterReadSettingsFrameUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "dialogs/ui/PolynomialCoefficientsFormUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>

namespace km {

namespace {

KM_RESOURCESTRING(SReadSize, "Размер");
KM_RESOURCESTRING(SReadSizeHint, "Количество байт в значении");
KM_RESOURCESTRING(SReadRightShift, "Битовый сдвиг");
KM_RESOURCESTRING(SReadMask, "Маска");
KM_RESOURCESTRING(SReadMaskHint, "Применяется после битового сдвига");
KM_RESOURCESTRING(SReadUnsigned, "Беззнаковое значение");
KM_RESOURCESTRING(SReadPolynomial, "Полиномиальное преобразование");
KM_RESOURCESTRING(SReadExample, "Пример запроса");

}  // namespace

// Creates the controls but places none and connects nothing; the family does that, calling Connect
// itself. The hooks are still pure virtual while this runs, so nothing here may refresh the
// examples.
TParameterReadSettingsFrame::TParameterReadSettingsFrame(QWidget* aParent) : TParameterSettingsFrameWidget(aParent) {
  SizeSpinBox = NewSpinBox(1, 8, 4);
  RightShiftSpinBox = NewSpinBox(0, 64, 0);
  MaskEdit = new QLineEdit(this);
  // Sixteen hexadecimal digits make eight bytes, the largest size the size box allows. The
  // validator also accepts an empty mask.
  MaskEdit->setMaxLength(16);
  MaskEdit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9A-Fa-f]{0,16}"), MaskEdit));
  MaskEdit->setText(QString::fromStdString(FValues.Mask));
  UnsignedCheckBox = new QCheckBox(this);
  PolynomialCoefficientsButton = new QPushButton(this);
  PolynomialCoefficientsButton->setObjectName("PolynomialCoefficientsButton");
  ExampleEdit = new QLineEdit(this);
  ExampleEdit->setReadOnly(true);
  // Labels are made by the families' rows, in their order.
  SizeLabel = RightShiftLabel = MaskLabel = PolynomialCoefficientsLabel = ExampleLabel = nullptr;
}

// Size and mask also refresh the colours and examples; shift and sign are only reported.
void TParameterReadSettingsFrame::Connect() {
  connect(SizeSpinBox, &QSpinBox::textChanged, this, [this] {
    UpdateColours();
    UpdateExamples();
    Changed();
  });
  connect(RightShiftSpinBox, &QSpinBox::valueChanged, this, [this] { Changed(); });
  ForceUpperCase(MaskEdit);
  connect(MaskEdit, &QLineEdit::textChanged, this, [this] {
    UpdateColours();
    UpdateExamples();
    Changed();
  });
  connect(UnsignedCheckBox, &QCheckBox::toggled, this, [this] { Changed(); });
  connect(PolynomialCoefficientsButton, &QPushButton::clicked, this,
          [this] { RunGuarded([this] { PolynomialCoefficientsButtonClick(); }); });
}

// Needs all the labels, which are null until the family has made its rows.
void TParameterReadSettingsFrame::RetranslateUi() {
  SetAccessibleCaption(SizeLabel, SizeSpinBox, Q(SReadSize));
  SizeSpinBox->setToolTip(Q(SReadSizeHint));
  SetAccessibleCaption(RightShiftLabel, RightShiftSpinBox, Q(SReadRightShift));
  SetAccessibleCaption(MaskLabel, MaskEdit, Q(SReadMask));
  MaskEdit->setToolTip(Q(SReadMaskHint));
  SetAccessibleText(UnsignedCheckBox, Q(SReadUnsigned));
  // The button shows the polynomial: its caption names it.
  SetAccessibleCaption(PolynomialCoefficientsLabel, PolynomialCoefficientsButton, Q(SReadPolynomial));
  SetAccessibleCaption(ExampleLabel, ExampleEdit, Q(SReadExample));
  // The button's text is composed from the coefficients rather than taken from a resource, so it
  // is rebuilt separately.
  UpdatePolynomialCoefficientsText();
}

// Starts from a copy of FValues so that the coefficients and decimals come along, then overwrites
// what the controls hold. The family's hook comes last and can therefore adjust any field. The
// size stays text and is not checked here.
TReadSettingsValues TParameterReadSettingsFrame::Values() const {
  TReadSettingsValues values = FValues;
  values.SizeText = SizeSpinBox->text().toStdString();
  values.RightShift = RightShiftSpinBox->value();
  values.Mask = MaskEdit->text().toStdString();
  values.Unsigned = UnsignedCheckBox->isChecked();
  ReadFamilyControls(values);
  return values;
}

void TParameterReadSettingsFrame::ShowValues(const TReadSettingsValues& aValues) {
  // Each setter below emits signals while the controls are half old and half new. The flag stops
  // UpdateExamples from building a request out of such a mixture, say the new size with the old
  // mask; Changed() is not held back.
  FShowing = true;
  FValues = aValues;
  int64_t size = 0;
  // A size that is not a whole number leaves the box at its former value; 12 would be clamped to
  // 8, the top of its range.
  if (ReadSettingsWholeNumber(aValues.SizeText, size)) SizeSpinBox->setValue(static_cast<int>(size));
  RightShiftSpinBox->setValue(aValues.RightShift);
  MaskEdit->setText(QString::fromStdString(aValues.Mask));
  UnsignedCheckBox->setChecked(aValues.Unsigned);
  ShowFamilyControls(aValues);
  // Has to be cleared before the refresh, since UpdateExamples returns at once while it is set.
  FShowing = false;
  UpdateColours();
  UpdatePolynomialCoefficientsText();
  UpdateExamples();
}

// Affects only how the coefficients are written on the button, so no change is reported.
void TParameterReadSettingsFrame::SetDecimal(int aDecimal) {
  FValues.Decimal = aDecimal;
  UpdatePolynomialCoefficientsText();
}

// The device is kept as a plain pointer and not owned, so it must live as long as the frame may
// use it.
void TParameterReadSettingsFrame::ApplyRestrictions(const TDevice* aDevice) {
  FDevice = aDevice;
  UpdateExamples();
}

void TParameterReadSettingsFrame::ApplyRestrictions(const TParameter& aParameter) {
  ApplyRestrictions(ParameterClassOf(aParameter));
}

// Keeps the address of the class, which must therefore outlive its use here. The class is stored
// first because the colours, the examples' refresh and the button's text at the end come after it
// and the first and last read it.
void TParameterReadSettingsFrame::ApplyRestrictions(const TParameterClass& aParameterClass) {
  FParameterClass = &aParameterClass;
  const TParameterClassSupport support = ParameterClassSupport(aParameterClass);
  for (QWidget* row :
       std::initializer_list<QWidget*>{UnsignedCheckBox, RightShiftLabel, RightShiftSpinBox, MaskLabel, MaskEdit})
    row->setVisible(support.Integer);
  // The family decides about this row, while the integer rows above follow the class alone.
  const bool polynomial = PolynomialRowVisible(support);
  PolynomialCoefficientsLabel->setVisible(polynomial);
  PolynomialCoefficientsButton->setVisible(polynomial);
  UpdateColours();
  UpdateExamples();
  UpdatePolynomialCoefficientsText();
}

// Derives the sign box's state from the current size text on each idle pass. If the size tells
// nothing, the box is left as it is.
void TParameterReadSettingsFrame::OnIdle(bool& aDone) {
  const TReadSettingsEnables enables = ReadSettingsEnables(SizeSpinBox->text().toStdString());
  if (enables.Known) {
    ApplyControlState(UnsignedCheckBox,
                      ReadSettingsBoxState(enables, TReadSettingsBox::Unsigned, SizeLabel->text().toStdString()));
    // A box that no longer applies is also cleared, so Values() cannot return a sign setting the
    // user can't change. Clearing an empty box emits nothing, so repeated idle passes report no
    // further change.
    if (!enables.Unsigned) UnsignedCheckBox->setChecked(false);
  }
  aDone = true;
}

void TParameterReadSettingsFrame::UpdateColours() {
  int64_t size = 0;
  // The order matters: the null test guards the class, and the parse fills size before it is
  // compared. Until a class is known, the size is shown in red.
  const bool sizeAllowed = FParameterClass != nullptr &&
                           ReadSettingsWholeNumber(SizeSpinBox->text().toStdString(), size) &&
                           SizeAllowedForClass(ParameterClassSupport(*FParameterClass), size);
  SetTextColor(SizeSpinBox, sizeAllowed ? ParameterTextBlack : ParameterTextRed);
  SetTextColor(MaskEdit, MaskTextValid(MaskEdit->text().toStdString()) ? ParameterTextBlack : ParameterTextRed);
}

// Reads FValues and not the controls, so it must be called after each change of the coefficients,
// decimals or class.
void TParameterReadSettingsFrame::UpdatePolynomialCoefficientsText() {
  PolynomialCoefficientsButton->setText(QString::fromStdString(PolynomialCoefficientsText(FValues, FParameterClass)));
}

// The central refresh of the examples; it calls the family's hooks, first for the request and then
// for any examples of its own.
void TParameterReadSettingsFrame::UpdateExamples() {
  if (FShowing) return;
  ExampleEdit->setText(QString::fromStdString(RequestExample()));
  UpdateFamilyExamples();
}

// Without a class there is no telling which kind of coefficients to edit, so nothing opens. Double
// is tested before integer, and a class that is neither opens no dialog and reports nothing.
void TParameterReadSettingsFrame::PolynomialCoefficientsButtonClick() {
  if (FParameterClass == nullptr) return;
  const TParameterClassSupport support = ParameterClassSupport(*FParameterClass);
  bool changed = false;
  if (support.Double)
    changed = ShowDoublePolynomialCoefficientsForm(FValues.FloatPolynomialCoefficients, 6);
  else if (support.Integer)
    changed = ShowIntegerPolynomialCoefficientsForm(FValues.IntegerPolynomialCoefficients);
  // The text is rebuilt whatever the dialog returned, but Changed() runs only when the dialog says
  // the coefficients differ.
  UpdatePolynomialCoefficientsText();
  if (changed) Changed();
}

// Registers the English texts of the shared rows only; texts a family adds for its own controls
// are not covered here.
void RegisterParameterReadSettingsFrameTexts() {
  AddEnglishResourceStrings({{&SReadSize, "Size"},
                             {&SReadSizeHint, "Number of bytes in the value"},
                             {&SReadRightShift, "Bit shift"},
                             {&SReadMask, "Mask"},
                             {&SReadMaskHint, "Applied after the bit shift"},
                             {&SReadUnsigned, "Unsigned value"},
                             {&SReadPolynomial, "Polynomial transformation"},
                             {&SReadExample, "Example request frame"}});
}

}  // namespace km
