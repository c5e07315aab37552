/*
 * Adds the Modbus controls to the shared read settings frame and moves their contents through one
 * TReadSettingsValues record, on which loading, saving, validation and both examples work. Loading
 * goes from the parameter into the record and then into the controls, saving the opposite way. An
 * edit refreshes the examples it affects and then reports the change, while OnIdle keeps the swap
 * boxes in line with the size entered. The base frame drives this through the virtual functions
 * overridden here.
 */
#include "dialogs/ui/ModbusParameterSettingsFrameUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SModbusFunction, "Функция");
KM_RESOURCESTRING(SModbusRegister, "Регистр");
KM_RESOURCESTRING(SModbusRegisterHint, "В десятичном формате");
KM_RESOURCESTRING(SModbusByteSwap, "Перевернуть байты");
KM_RESOURCESTRING(SModbusByteSwapHint, "Поменять местами порядок следования байт в регистре");
KM_RESOURCESTRING(SModbusWordSwap, "Перевернуть слова");
KM_RESOURCESTRING(SModbusWordSwapHint, "Поменять местами порядок следования регистров");
KM_RESOURCESTRING(SModbusDWordSwap, "Перевернуть двойные слова");
KM_RESOURCESTRING(SModbusDWordSwapHint, "Поменять местами порядок следования пар регистров");
// The sample has eight different bytes, which make four registers or two register pairs, so each
// of the three swaps visibly alters it. Swapping the bytes of its first register, for instance,
// turns 0123 into 2301.
KM_RESOURCESTRING(SModbusByteOrder, "Порядок байт (на примере 0x0123456789ABCDEF)");

// A box that is disabled is cleared too, so a swap that does not apply cannot stay ticked and be
// read into the settings. Clearing a box that is already clear emits no signal, so repeated idle
// calls do not report changes over and over.
void Enable(QCheckBox* aBox, const TControlState& aState) {
  ApplyControlState(aBox, aState);
  if (!aState.Enabled) aBox->setChecked(false);
}

}  // namespace

TModbusParameterSettingsFrame::TModbusParameterSettingsFrame(QWidget* aParent) : TParameterReadSettingsFrame(aParent) {
  setObjectName("TModbusParameterSettingsFrame");
  // A Modbus function code takes one byte and a register address two, hence the limits 255 and
  // 65535.
  FunctionSpinBox = NewSpinBox(0, 255, 0);
  FunctionLabel = AddRow(FunctionSpinBox);
  RegisterSpinBox = NewSpinBox(0, 65535, 0);
  RegisterLabel = AddRow(RegisterSpinBox);
  // The size, shift, mask, sign and polynomial controls come from the base; they are only placed
  // here. The order of these calls is the order of the rows on the page.
  SizeLabel = AddRow(SizeSpinBox);
  RightShiftLabel = AddRow(RightShiftSpinBox);
  MaskLabel = AddRow(MaskEdit);
  Column()->addWidget(UnsignedCheckBox);
  ByteSwapCheckBox = new QCheckBox(this);
  WordSwapCheckBox = new QCheckBox(this);
  DWordSwapCheckBox = new QCheckBox(this);
  for (QCheckBox* swap : {ByteSwapCheckBox, WordSwapCheckBox, DWordSwapCheckBox}) Column()->addWidget(swap);
  ByteOrderExampleEdit = new QLineEdit(this);
  ByteOrderExampleEdit->setReadOnly(true);
  ByteOrderExampleLabel = AddRow(ByteOrderExampleEdit);
  PolynomialCoefficientsLabel = AddRow(PolynomialCoefficientsButton);
  // A second name for the base's edit and not another widget: whatever the base writes to
  // ExampleEdit appears here.
  PollExampleEdit = ExampleEdit;
  ExampleLabel = AddRow(ExampleEdit);
  AddStretch();
  // Needs all the labels and boxes created above. A virtual call made in this constructor stops at
  // this class.
  RetranslateUi();
  Connect();
  // The text signal is used, so the example follows the typing, unfinished numbers included.
  for (QSpinBox* spin : {FunctionSpinBox, RegisterSpinBox})
    connect(spin, &QSpinBox::textChanged, this, [this] {
      UpdateExamples();
      Changed();
    });
  // The swaps refresh just the byte order example, while the function and register above go
  // through the base's UpdateExamples.
  for (QCheckBox* swap : {ByteSwapCheckBox, WordSwapCheckBox, DWordSwapCheckBox})
    connect(swap, &QCheckBox::toggled, this, [this] {
      UpdateFamilyExamples();
      Changed();
    });
  UpdateColours();
}

void TModbusParameterSettingsFrame::RetranslateUi() {
  SetAccessibleCaption(FunctionLabel, FunctionSpinBox, Q(SModbusFunction));
  SetAccessibleCaption(RegisterLabel, RegisterSpinBox, Q(SModbusRegister));
  RegisterSpinBox->setToolTip(Q(SModbusRegisterHint));
  SetAccessibleText(ByteSwapCheckBox, Q(SModbusByteSwap));
  SetControlHint(ByteSwapCheckBox, Q(SModbusByteSwapHint));
  SetAccessibleText(WordSwapCheckBox, Q(SModbusWordSwap));
  SetControlHint(WordSwapCheckBox, Q(SModbusWordSwapHint));
  SetAccessibleText(DWordSwapCheckBox, Q(SModbusDWordSwap));
  SetControlHint(DWordSwapCheckBox, Q(SModbusDWordSwapHint));
  SetAccessibleCaption(ByteOrderExampleLabel, ByteOrderExampleEdit, Q(SModbusByteOrder));
  // Nothing above captions the shared rows such as size and mask; they are left to the base.
  TParameterReadSettingsFrame::RetranslateUi();
}

// The numbers are passed as text because value() keeps the last valid number during editing: when
// 40 is deleted, the text is empty while value() still gives 40, and validation could not notice
// the gap.
void TModbusParameterSettingsFrame::ReadFamilyControls(TReadSettingsValues& aValues) const {
  aValues.FunctionText = FunctionSpinBox->text().toStdString();
  aValues.RegisterText = RegisterSpinBox->text().toStdString();
  aValues.ByteSwap = ByteSwapCheckBox->isChecked();
  aValues.WordSwap = WordSwapCheckBox->isChecked();
  aValues.DWordSwap = DWordSwapCheckBox->isChecked();
}

// The reverse of ReadFamilyControls. A text that is not a whole number leaves its spin box as it
// was, and an accepted number outside the range is clamped, so a function of 300 would appear as
// 255.
void TModbusParameterSettingsFrame::ShowFamilyControls(const TReadSettingsValues& aValues) {
  int64_t number = 0;
  if (ReadSettingsWholeNumber(aValues.FunctionText, number)) FunctionSpinBox->setValue(static_cast<int>(number));
  if (ReadSettingsWholeNumber(aValues.RegisterText, number)) RegisterSpinBox->setValue(static_cast<int>(number));
  ByteSwapCheckBox->setChecked(aValues.ByteSwap);
  WordSwapCheckBox->setChecked(aValues.WordSwap);
  DWordSwapCheckBox->setChecked(aValues.DWordSwap);
}

void TModbusParameterSettingsFrame::GetSettings(const TParameter& aParameter) {
  // Starts from what the controls hold, so a value that the parameter does not supply stays as
  // shown. If the parameter is of another family, the exception comes before ShowValues and the
  // controls remain unchanged.
  TReadSettingsValues values = Values();
  GetModbusReadSettings(aParameter, values);
  ShowValues(values);
}

void TModbusParameterSettingsFrame::SetSettings(TParameter& aParameter) { SetModbusReadSettings(Values(), aParameter); }

void TModbusParameterSettingsFrame::OnIdle(bool& aDone) {
  TParameterReadSettingsFrame::OnIdle(aDone);
  const TReadSettingsEnables enables = ReadSettingsEnables(SizeSpinBox->text().toStdString());
  // With a size that gives no answer, for example while it is being retyped, the boxes are left
  // alone; otherwise an unfinished number could clear ticks for good.
  if (!enables.Known) return;
  // This is the caption of the size row, not the number entered.
  const std::string size = SizeLabel->text().toStdString();
  Enable(ByteSwapCheckBox, ReadSettingsBoxState(enables, TReadSettingsBox::ByteSwap, size));
  Enable(WordSwapCheckBox, ReadSettingsBoxState(enables, TReadSettingsBox::WordSwap, size));
  Enable(DWordSwapCheckBox, ReadSettingsBoxState(enables, TReadSettingsBox::DWordSwap, size));
}

// Validity depends on the parameter class as well as on the values, so the same entries may be
// judged differently for another class.
TControlState TModbusParameterSettingsFrame::SettingsState() {
  return CorrectValuesState(ValidateModbusReadSettings(Values(), FParameterClass));
}

std::string TModbusParameterSettingsFrame::RequestExample() const {
  return ModbusPollExample(FDevice, Values(), FParameterClass);
}

void TModbusParameterSettingsFrame::UpdateFamilyExamples() {
  // While FShowing is set the controls may be only partly filled, and an example made from them
  // would mix old and new swaps.
  if (FShowing) return;
  ByteOrderExampleEdit->setText(QString::fromStdString(ModbusByteOrderExample(Values(), FParameterClass)));
}

void RegisterModbusParameterSettingsFrameTexts() {
  AddEnglishResourceStrings({{&SModbusFunction, "Function"},
                             {&SModbusRegister, "Register"},
                             {&SModbusRegisterHint, "Decimal format"},
                             {&SModbusByteSwap, "Swap bytes"},
                             {&SModbusByteSwapHint, "Swap the order of bytes in a register"},
                             {&SModbusWordSwap, "Swap words"},
                             {&SModbusWordSwapHint, "Swap the order of registers"},
                             {&SModbusDWordSwap, "Swap double words"},
                             {&SModbusDWordSwapHint, "Swap the order of register pairs"},
                             {&SModbusByteOrder, "Byte order (by example of 0x0123456789ABCDEF)"}});
}

}  // namespace km
