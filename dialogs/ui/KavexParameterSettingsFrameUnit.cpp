/*
 * Builds the settings frame from the inherited controls plus two of its own, a memory letter and
 * an address. Values travel between a parameter and the controls as a TReadSettingsValues, with
 * the family hooks filling in or showing just the memory and address fields. Validation and the
 * request example work from the same collected values, so both follow what is on screen rather
 * than what the parameter holds.
 */
#include "dialogs/ui/KavexParameterSettingsFrameUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

namespace km {

namespace {

KM_RESOURCESTRING(SKavexMemory, "Память");
KM_RESOURCESTRING(SKavexMemoryHint, "Тип памяти");
KM_RESOURCESTRING(SKavexAddress, "Адрес");
KM_RESOURCESTRING(SKavexAddressHint, "В десятичном формате");

}  // namespace

TKavexParameterSettingsFrame::TKavexParameterSettingsFrame(QWidget* aParent) : TParameterReadSettingsFrame(aParent) {
  setObjectName("TKavexParameterSettingsFrame");
  MemoryEdit = new QLineEdit(this);
  MemoryEdit->setMaxLength(1);
  MemoryEdit->setText("R");
  MemoryLabel = AddRow(MemoryEdit);
  // QSpinBox holds an int, so the address range ends at the largest int.
  AddressSpinBox = NewSpinBox(0, std::numeric_limits<int>::max(), 0);
  AddressLabel = AddRow(AddressSpinBox);
  SizeLabel = AddRow(SizeSpinBox);
  RightShiftLabel = AddRow(RightShiftSpinBox);
  MaskLabel = AddRow(MaskEdit);
  Column()->addWidget(UnsignedCheckBox);
  PolynomialCoefficientsLabel = AddRow(PolynomialCoefficientsButton);
  ExampleLabel = AddRow(ExampleEdit);
  AddStretch();
  // Needs both rows to exist, as it writes to their labels and controls. The preset "R" and the
  // first texts are in place before the two handlers below are connected, so they do not trigger
  // them.
  RetranslateUi();
  Connect();
  ForceUpperCase(MemoryEdit);
  connect(MemoryEdit, &QLineEdit::textChanged, this, [this] {
    UpdateExamples();
    Changed();
  });
  connect(AddressSpinBox, &QSpinBox::textChanged, this, [this] {
    UpdateExamples();
    Changed();
  });
  UpdateColours();
}

void TKavexParameterSettingsFrame::RetranslateUi() {
  SetAccessibleCaption(MemoryLabel, MemoryEdit, Q(SKavexMemory));
  MemoryEdit->setToolTip(Q(SKavexMemoryHint));
  SetAccessibleCaption(AddressLabel, AddressSpinBox, Q(SKavexAddress));
  AddressSpinBox->setToolTip(Q(SKavexAddressHint));
  TParameterReadSettingsFrame::RetranslateUi();
}

void TKavexParameterSettingsFrame::ReadFamilyControls(TReadSettingsValues& aValues) const {
  aValues.Memory = MemoryEdit->text().toStdString();
  // The address travels as text and is parsed again in ShowFamilyControls.
  aValues.AddressText = AddressSpinBox->text().toStdString();
}

void TKavexParameterSettingsFrame::ShowFamilyControls(const TReadSettingsValues& aValues) {
  MemoryEdit->setText(QString::fromStdString(aValues.Memory));
  int64_t address = 0;
  // Text that does not parse as a whole number leaves the spin box at its present value.
  if (ReadSettingsWholeNumber(aValues.AddressText, address)) AddressSpinBox->setValue(static_cast<int>(address));
}

void TKavexParameterSettingsFrame::GetSettings(const TParameter& aParameter) {
  // Starting from the current control values means that a field GetKavexReadSettings does not fill
  // keeps what the frame already shows.
  TReadSettingsValues values = Values();
  GetKavexReadSettings(aParameter, values);
  ShowValues(values);
}

void TKavexParameterSettingsFrame::SetSettings(TParameter& aParameter) { SetKavexReadSettings(Values(), aParameter); }

TControlState TKavexParameterSettingsFrame::SettingsState() {
  return CorrectValuesState(ValidateKavexReadSettings(Values(), FParameterClass));
}

std::string TKavexParameterSettingsFrame::RequestExample() const {
  return KavexRequestExample(FDevice, Values(), FParameterClass);
}

void RegisterKavexParameterSettingsFrameTexts() {
  AddEnglishResourceStrings({{&SKavexMemory, "Memory"},
                             {&SKavexMemoryHint, "Memory type"},
                             {&SKavexAddress, "Address (offset)"},
                             {&SKavexAddressHint, "Decimal format"}});
}

}  // namespace km
