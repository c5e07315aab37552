/*
 * Moves a parameter's name, symbol, units, description and decimals between the parameter and its
 * controls. GetSettings fills the controls and SetSettings writes them back, while the
 * ApplyRestrictions overloads decide which rows are editable or visible. Units and decimals are
 * reached through interfaces the parameter may or may not have, so each is handled only when the
 * cast succeeds. An edit in a control ends in Changed(), and a new decimals value is first handed
 * to DecimalChangedEvent. The overloads taking a list serve a group, for which only the decimals
 * count.
 */
#include "dialogs/ui/ParameterCommonSettingsFrameUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterSuggestionsUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace km {

namespace {

// Handed to ControlState as the reason shown when the fields are locked.
KM_RESOURCESTRING(SParameterFixedByDeviceReason, "Название, символ, единицы и описание этого параметра задаёт прибор");
KM_RESOURCESTRING(SCommonName, "Название");
KM_RESOURCESTRING(SCommonSymbol, "Символ");
KM_RESOURCESTRING(SCommonUnits, "Единицы измерения");
KM_RESOURCESTRING(SCommonDescription, "Описание");
KM_RESOURCESTRING(SCommonDecimal, "Разрядность");
KM_RESOURCESTRING(SCommonDecimalHint, "Количество знаков после запятой");

// The list only suggests: other text may be typed, and NoInsert keeps Enter from adding that text
// to the list.
QComboBox* NewComboEdit(QWidget* aParent) {
  auto* combo = new QComboBox(aParent);
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);
  return combo;
}

// The suggestions in the interface language; the typed text stays.
void FillSuggestions(QComboBox* aCombo, const std::vector<std::string>& aItems) {
  // Clearing an editable combo box also wipes its text, so the text is saved first and put back at
  // the end. Signals are blocked meanwhile, or a mere change of language would be reported as an
  // edit; the earlier blocking state is restored rather than simply switched off.
  const QString text = aCombo->currentText();
  const bool blocked = aCombo->blockSignals(true);
  aCombo->clear();
  for (const std::string& item : aItems) aCombo->addItem(Q(item));
  // Adding the first item to an empty combo box selects it. Without this reset the first
  // suggestion would count as chosen although the user typed something else or nothing.
  aCombo->setCurrentIndex(-1);
  aCombo->setEditText(text);
  aCombo->blockSignals(blocked);
}

}  // namespace

// Rows appear in the order of the AddRow calls. The texts and suggestions are filled in before the
// signals are connected, so building the frame reports no change.
TParameterCommonSettingsFrame::TParameterCommonSettingsFrame(QWidget* aParent)
    : TParameterSettingsFrameWidget(aParent) {
  setObjectName("TParameterCommonSettingsFrame");
  NameComboEdit = NewComboEdit(this);
  NameLabel = AddRow(NameComboEdit);
  SymbolComboEdit = NewComboEdit(this);
  SymbolLabel = AddRow(SymbolComboEdit);
  UnitsComboEdit = NewComboEdit(this);
  UnitsLabel = AddRow(UnitsComboEdit);
  DescriptionEdit = new QLineEdit(this);
  DescriptionLabel = AddRow(DescriptionEdit);
  DecimalSpinBox = NewSpinBox(0, 8, 0);
  DecimalLabel = AddRow(DecimalSpinBox);
  AddStretch();
  RetranslateUi();
  for (QComboBox* combo : {NameComboEdit, SymbolComboEdit, UnitsComboEdit})
    connect(combo, &QComboBox::editTextChanged, this, [this] { Changed(); });
  connect(DescriptionEdit, &QLineEdit::textChanged, this, [this] { Changed(); });
  connect(DecimalSpinBox, &QSpinBox::valueChanged, this, [this] {
    // An empty std::function throws when called, hence the test. The event precedes Changed(), so
    // its receiver has the new decimals before the change is reported.
    if (DecimalChangedEvent) RunGuarded([this] { DecimalChangedEvent(*this, Decimal()); });
    Changed();
  });
}

// The suggestions depend on the interface language and are therefore refilled here too;
// FillSuggestions keeps what the user has typed.
void TParameterCommonSettingsFrame::RetranslateUi() {
  SetAccessibleCaption(NameLabel, NameComboEdit, Q(SCommonName));
  SetAccessibleCaption(SymbolLabel, SymbolComboEdit, Q(SCommonSymbol));
  SetAccessibleCaption(UnitsLabel, UnitsComboEdit, Q(SCommonUnits));
  SetAccessibleCaption(DescriptionLabel, DescriptionEdit, Q(SCommonDescription));
  SetAccessibleCaption(DecimalLabel, DecimalSpinBox, Q(SCommonDecimal));
  DecimalSpinBox->setToolTip(Q(SCommonDecimalHint));
  FillSuggestions(NameComboEdit, ParameterNameSuggestions());
  FillSuggestions(SymbolComboEdit, ParameterSymbolSuggestions());
  FillSuggestions(UnitsComboEdit, UnitSuggestions());
}

int TParameterCommonSettingsFrame::Decimal() const { return DecimalSpinBox->value(); }

// Setting a control to a different value emits its signal, so loading also runs Changed(). A
// parameter without units or decimals leaves those controls as they were.
void TParameterCommonSettingsFrame::GetSettings(const TParameter& aParameter) {
  NameComboEdit->setEditText(Q(aParameter.Name()));
  SymbolComboEdit->setEditText(Q(aParameter.Symbol()));
  DescriptionEdit->setText(Q(aParameter.Description()));
  if (auto numeric = dynamic_cast<const INumericParameter*>(&aParameter))
    UnitsComboEdit->setEditText(Q(numeric->GetUnits()));
  // The spin box holds 0 to 8 and clamps anything else: 10 decimals would show as 8, and
  // SetSettings would then write 8.
  if (auto value = dynamic_cast<const IDoubleParameter*>(&aParameter)) DecimalSpinBox->setValue(value->GetDecimal());
}

// Locked fields are written as well, which is harmless only because they still hold what
// GetSettings loaded. Called without it, this would write empty texts.
void TParameterCommonSettingsFrame::SetSettings(TParameter& aParameter) {
  aParameter.SetName(NameComboEdit->currentText().toStdString());
  aParameter.SetSymbol(SymbolComboEdit->currentText().toStdString());
  aParameter.SetDescription(DescriptionEdit->text().toStdString());
  if (auto numeric = dynamic_cast<INumericParameter*>(&aParameter))
    numeric->SetUnits(UnitsComboEdit->currentText().toStdString());
  if (auto value = dynamic_cast<IDoubleParameter*>(&aParameter)) value->SetDecimal(Decimal());
}

void TParameterCommonSettingsFrame::GetSettings(const std::vector<TParameter*>&) {}

void TParameterCommonSettingsFrame::SetSettings(const std::vector<TParameter*>& aParameters) {
  // The cast gives null for a member without decimals and for a null pointer alike, so both are
  // skipped. The others all receive the same value, even if the user never touched it.
  for (TParameter* parameter : aParameters)
    if (auto value = dynamic_cast<IDoubleParameter*>(parameter)) value->SetDecimal(Decimal());
}

void TParameterCommonSettingsFrame::ApplyRestrictions(const TDevice*) {}

// The decimals are left out of the locked fields, so they can be edited even when the device fixes
// the rest. Visibility is then left to the class overload.
void TParameterCommonSettingsFrame::ApplyRestrictions(const TParameter& aParameter) {
  ApplyControlState({NameComboEdit, SymbolComboEdit, UnitsComboEdit, DescriptionEdit},
                    ControlState(aParameter.Fluid(), SParameterFixedByDeviceReason));
  ApplyRestrictions(ParameterClassOf(aParameter));
}

// Units and decimals are decided separately: a numeric class that is not double shows its units
// but no decimals.
void TParameterCommonSettingsFrame::ApplyRestrictions(const TParameterClass& aParameterClass) {
  const TParameterClassSupport support = ParameterClassSupport(aParameterClass);
  ShowUnits(support.Numeric);
  ShowDecimals(support.Double);
}

void TParameterCommonSettingsFrame::ApplyRestrictions(const std::vector<TParameter*>&) {
  // The element type is spelled out because labels, combo boxes and edits have no common type to
  // deduce. No other overload shows these rows again, so a frame restricted to a group stays a
  // group's frame.
  for (QWidget* row : std::initializer_list<QWidget*>{NameLabel, NameComboEdit, SymbolLabel, SymbolComboEdit,
                                                      DescriptionLabel, DescriptionEdit})
    row->hide();
  ShowUnits(false);
  ShowDecimals(true);
}

// The label and its control are switched together, or a caption would be left without a field.
void TParameterCommonSettingsFrame::ShowUnits(bool aVisible) {
  UnitsLabel->setVisible(aVisible);
  UnitsComboEdit->setVisible(aVisible);
}

void TParameterCommonSettingsFrame::ShowDecimals(bool aVisible) {
  DecimalLabel->setVisible(aVisible);
  DecimalSpinBox->setVisible(aVisible);
}

void TParameterCommonSettingsFrame::OnIdle(bool& aDone) { aDone = true; }

// Must run before the frame's texts are needed in English.
void RegisterParameterCommonSettingsFrameTexts() {
  AddEnglishResourceStrings(
      {{&SParameterFixedByDeviceReason, "The device fixes this parameter's name, symbol, units and description"},
       {&SCommonName, "Name"},
       {&SCommonSymbol, "Symbol"},
       {&SCommonUnits, "Units"},
       {&SCommonDescription, "Description"},
       {&SCommonDecimal, "Precision"},
       {&SCommonDecimalHint, "Number of decimal places"}});
}

}  // namespace km
