/*
 * Builds the editor of a calculated view and moves its settings between the widgets and a
 * TStatisticView. The caption, decimals and formula live in the widgets, while the variables live
 * in FModel, which also judges the formula; the table is just a picture of the model. An owner
 * sets the available parameters, fills the editor with GetSettings, lets the operator work, asks
 * SettingsState and then writes back with SetSettings. Edits of the formula or the variables run
 * through FormulaEditChangeTracking, which recolours the formula and ends in Changed, where the
 * owner's OnChange is told.
 */
#include "statistics/ui/StatisticViewSettingsFrameUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/StatisticViewUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/AccessibleTextUnit.h"
#include "shell/CommonFormsUnit.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace km {

namespace {

// The texts here are the Russian ones; RegisterStatisticViewSettingsFrameTexts at the end pairs
// them with English ones by address, so a new string needs an entry there too.
KM_RESOURCESTRING(SViewVariables, "Переменные");
KM_RESOURCESTRING(SViewVariableName, "Обозначение");
KM_RESOURCESTRING(SViewVariablePath, "Параметр");
KM_RESOURCESTRING(SViewAddVariable, "Добавить переменную");
KM_RESOURCESTRING(SViewDeleteVariable, "Удалить переменную");
KM_RESOURCESTRING(SViewFormula, "Формула");
// Given by SettingsState for a formula that is filled in but not valid. It speaks of red, so it
// has to agree with the colour set in FormulaEditChangeTracking.
KM_RESOURCESTRING(SViewFormulaInvalid, "Исправьте формулу, показанную красным");
KM_RESOURCESTRING(SViewHelp, "Помощь");
KM_RESOURCESTRING(SViewCaption, "Обозначение");
KM_RESOURCESTRING(SViewDecimal, "Разрядность");
KM_RESOURCESTRING(SViewDecimalHint, "Количество знаков после запятой");
KM_RESOURCESTRING(SViewAvailableParameters, "Доступные параметры");
// %s takes the variable's name as shown in the first column; a translation has to keep the
// placeholder.
KM_RESOURCESTRING(SViewDeleteVariableQuestion, "Удалить переменную %s?");
KM_RESOURCESTRING(SViewHelpCaption, "Вычисляемые представления");

// The help text, line by line; an empty line stands between the groups.
KM_RESOURCESTRING(SViewHelp01, "Общая информация о пересчёте:");
KM_RESOURCESTRING(SViewHelp02,
                  "Поддерживаемые операнды: константы и переменные (присутсвующие в таблице/графике параметры).");
KM_RESOURCESTRING(SViewHelp03,
                  "Поддерживаемые операции и операторы: сложение (+), вычитание (-), умножение (*), деление (/).");
KM_RESOURCESTRING(SViewHelp04, "Десятичный разделитель - точка (.).");
KM_RESOURCESTRING(SViewHelp05, "Специальные переменные вычисляемых представлений:");
KM_RESOURCESTRING(SViewHelp06, "LastValidValue - предыдущее успешно вычисленное значение;");
// Adjacent literals join into one string, so a text split here is still a single line of the help;
// ShowHelp puts breaks just between the entries of kHelpLines.
KM_RESOURCESTRING(SViewHelp07,
                  "LastValidTimestamp - метка времени предыдущего успешного вычисленного значения в формате UNIX (в "
                  "миллисекундах);");
KM_RESOURCESTRING(SViewHelp08, "Timestamp - метка времени выводимой точки в формате UNIX (в миллисекундах).");
KM_RESOURCESTRING(SViewHelp09, "Функции общего назначения:");
KM_RESOURCESTRING(SViewHelp10, "Min(A, B) - возвращает минимальный аргумент (возможно каскадное использование);");
KM_RESOURCESTRING(SViewHelp11, "Max(A, B) - возвращает максимальный аргумент (возможно каскадное использование);");
KM_RESOURCESTRING(SViewHelp12, "Функции пересчёта единиц измерения влажности:");
KM_RESOURCESTRING(SViewHelp13,
                  "RHumToDP(°C, %) - конвертирует значение процентов относительной влажности в градусы точки росы;");
KM_RESOURCESTRING(SViewHelp14,
                  "RHumToPPM(°C, %) - конвертирует значение процентов относительной влажности в миллионные доли;");
KM_RESOURCESTRING(SViewHelp15,
                  "RHumToGM3(°C, %) - конвертирует значение процентов относительной влажности в граммы на "
                  "кубический метр;");
KM_RESOURCESTRING(SViewHelp16,
                  "DPToRHum(°C, °Cтр) - конвертирует значение градусов точки росы в проценты относительной влажности;");
KM_RESOURCESTRING(SViewHelp17, "DPToPPM(°C, °Cтр) - конвертирует значение градусов точки росы в миллионные доли;");
KM_RESOURCESTRING(SViewHelp18,
                  "DPToMGM3(°C, °Cтр) - конвертирует значение относительной влажности в миллиграммы на "
                  "кубический метр.");
KM_RESOURCESTRING(SViewHelp19, "Функции расчёта температурных значений:");
KM_RESOURCESTRING(SViewHelp20,
                  "SWVT(мбар) - подбирает значение температуры, соответствующей данному давлению "
                  "(упругости) насыщенного водяного пара;");
KM_RESOURCESTRING(SViewHelp21,
                  "TL1(°Cв, °Cчс, %, гПа) - исходя из значений температуры воздуха, температуры внутри чёрной сферы и "
                  "относительной влажности вычисляет первый индекс тепловой нагрузки среды (ТНС1);");
KM_RESOURCESTRING(SViewHelp22,
                  "TL2(°Cв, °Cчс, %, гПа) - исходя из значений температуры воздуха, температуры внутри чёрной сферы и "
                  "относительной влажности вычисляет второй индекс тепловой нагрузки среды (ТНС2).");
KM_RESOURCESTRING(SViewHelp23, "Функции расчёта значений давления:");
KM_RESOURCESTRING(SViewHelp24,
                  "SWVP(°C) - вычисляет значение давления (упругости) [мбар] насыщенного водяного пара при "
                  "данной температуре.");

// nullptr stands for an empty line.
const TResourceString* const kHelpLines[] = {
    &SViewHelp01, &SViewHelp02, &SViewHelp03, &SViewHelp04, nullptr,      &SViewHelp05, &SViewHelp06, &SViewHelp07,
    &SViewHelp08, nullptr,      &SViewHelp09, &SViewHelp10, &SViewHelp11, nullptr,      &SViewHelp12, &SViewHelp13,
    &SViewHelp14, &SViewHelp15, &SViewHelp16, &SViewHelp17, &SViewHelp18, nullptr,      &SViewHelp19, &SViewHelp20,
    &SViewHelp21, &SViewHelp22, nullptr,      &SViewHelp23, &SViewHelp24};

}  // namespace

// Makes the controls, then their texts, then the connections. The widgets have this frame or a
// child of it as parent, so Qt deletes them with it and no destructor is needed.
TStatisticViewSettingsFrame::TStatisticViewSettingsFrame(QWidget* aParent) : QWidget(aParent) {
  setObjectName("TStatisticViewSettingsFrame");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* top = new QGridLayout;
  CaptionLabel = new QLabel(this);
  CaptionEdit = new QLineEdit(this);
  DecimalLabel = new QLabel(this);
  DecimalSpinBox = new QSpinBox(this);
  // QSpinBox clamps to this range: a view with 20 decimals would show 15, and SetSettings would
  // then write 15.
  DecimalSpinBox->setRange(0, 15);
  top->addWidget(CaptionLabel, 0, 0);
  top->addWidget(CaptionEdit, 0, 1);
  top->addWidget(DecimalLabel, 1, 0);
  top->addWidget(DecimalSpinBox, 1, 1, Qt::AlignLeft);
  top->setColumnStretch(1, 1);
  layout->addLayout(top);

  auto* variablesTop = new QHBoxLayout;
  VariablesLabel = new QLabel(this);
  variablesTop->addWidget(VariablesLabel, 1);
  VariablesToolBar = new QWidget(this);
  auto* bar = new QHBoxLayout(VariablesToolBar);
  bar->setContentsMargins(0, 0, 0, 0);
  AddVaraibleSpeedButton = new QToolButton(VariablesToolBar);
  RemoveVariableSpeedButton = new QToolButton(VariablesToolBar);
  bar->addWidget(AddVaraibleSpeedButton);
  bar->addWidget(RemoveVariableSpeedButton);
  variablesTop->addWidget(VariablesToolBar);
  layout->addLayout(variablesTop);
  VariablesStringGrid = new QTableWidget(0, 2, this);
  VariablesStringGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  // One row at a time, because DeleteVariable works on the current row alone.
  VariablesStringGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  // The cells are not editable because DeleteVariable reads the name back from column 0 and looks
  // it up in the model; a name typed over would no longer match.
  VariablesStringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  VariablesStringGrid->verticalHeader()->hide();
  VariablesStringGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // The path column takes the width left over by the name column, which the operator can still
  // drag.
  VariablesStringGrid->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(VariablesStringGrid, 1);

  FormulaLabel = new QLabel(this);
  layout->addWidget(FormulaLabel);
  auto* formula = new QHBoxLayout;
  FormulaEdit = new QLineEdit(this);
  HelpSpeedButton = new QToolButton(this);
  formula->addWidget(FormulaEdit, 1);
  formula->addWidget(HelpSpeedButton);
  layout->addLayout(formula);
  // Runs after the last control is made, since it touches the labels, the table, the edits and the
  // buttons without testing them for null.
  RetranslateUi();

  connect(AddVaraibleSpeedButton, &QToolButton::clicked, this, [this] { RunGuarded([this] { AddVariable(); }); });
  connect(RemoveVariableSpeedButton, &QToolButton::clicked, this, [this] { RunGuarded([this] { DeleteVariable(); }); });
  connect(HelpSpeedButton, &QToolButton::clicked, this, [this] { RunGuarded([this] { ShowHelp(); }); });
  // textChanged comes from setText as well as from typing, so a formula loaded by GetSettings
  // takes the same path as one entered by hand.
  connect(FormulaEdit, &QLineEdit::textChanged, this, [this] { FormulaEditChangeTracking(); });
  connect(VariablesStringGrid, &QTableWidget::itemSelectionChanged, this, [this] { Changed(); });
  // Nothing has been typed yet, so no signal has come; this call sets the first colour of the
  // empty formula.
  FormulaEditChangeTracking();
}

// Sets the texts in the current language, from the constructor and again on a language change. The
// entered caption, decimals and formula are not assigned here, so a switch in mid-edit keeps them.
void TStatisticViewSettingsFrame::RetranslateUi() {
  SetAccessibleCaption(CaptionLabel, CaptionEdit, Q(SViewCaption));
  SetAccessibleCaption(DecimalLabel, DecimalSpinBox, Q(SViewDecimal));
  DecimalSpinBox->setToolTip(Q(SViewDecimalHint));
  SetAccessibleCaption(VariablesLabel, VariablesStringGrid, Q(SViewVariables));
  VariablesStringGrid->setHorizontalHeaderLabels({Q(SViewVariableName), Q(SViewVariablePath)});
  SetAccessibleText(AddVaraibleSpeedButton, Q(SViewAddVariable));
  SetAccessibleText(RemoveVariableSpeedButton, Q(SViewDeleteVariable));
  SetAccessibleCaption(FormulaLabel, FormulaEdit, Q(SViewFormula));
  SetAccessibleText(HelpSpeedButton, Q(SViewHelp));
  // The hint is a copy of the button's own text, so the loop has to stay below the lines that give
  // the buttons their texts.
  for (QToolButton* button : {AddVaraibleSpeedButton, RemoveVariableSpeedButton, HelpSpeedButton})
    SetControlHint(button, button->text());
  ShowVariables();
  // The reasons of the closed controls in the new language.
  Changed();
}

// The event still goes on to QWidget after the texts are renewed, as Qt expects of an override.
void TStatisticViewSettingsFrame::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::LanguageChange) RetranslateUi();
  QWidget::changeEvent(aEvent);
}

// Hands the model the parameters in its own form, then redraws both things that depend on them:
// the rows, whose paths come from the model, and the formula's verdict.
void TStatisticViewSettingsFrame::SetAvailableParameters(const std::vector<const TParameter*>& aParameters) {
  FModel.SetAvailableParameters(AvailableParameters(aParameters));
  ShowVariables();
  FormulaEditChangeTracking();
}

// Fills the editor from a view without changing the view. The variables go into the model before
// the formula is set, so the check that setText sets off already knows the names the formula uses.
void TStatisticViewSettingsFrame::GetSettings(const TStatisticView& aStatisticView) {
  CaptionEdit->setText(Q(aStatisticView.Caption()));
  // The three floating-point views are asked one by one because Decimal is called on the concrete
  // class. Another kind of view matches no branch and leaves the spin box as it was. SetSettings
  // and AdjustFrame list the same three classes, so a new one belongs in all three places.
  if (auto* grid = dynamic_cast<const TStatisticDoubleViewGrid*>(&aStatisticView))
    DecimalSpinBox->setValue(grid->Decimal());
  else if (auto* chart = dynamic_cast<const TStatisticDoubleViewChart*>(&aStatisticView))
    DecimalSpinBox->setValue(chart->Decimal());
  else if (auto* summary = dynamic_cast<const TStatisticDoubleViewSummary*>(&aStatisticView))
    DecimalSpinBox->setValue(summary->Decimal());
  FModel.AddVariables(aStatisticView.Variables());
  ShowVariables();
  // QLineEdit sends textChanged just when the text differs. A view with an empty formula loaded
  // into an empty edit sends nothing, which is why FormulaEditChangeTracking is also called by
  // hand below.
  FormulaEdit->setText(Q(aStatisticView.Formula()));
  FormulaEditChangeTracking();
}

// Writes the editor's contents to the view with no check of its own: a formula that does not
// calculate is passed on as it stands. The caller has to ask SettingsState or ValidateSettings
// first.
void TStatisticViewSettingsFrame::SetSettings(TStatisticView& aStatisticView) const {
  aStatisticView.SetCaption(CaptionEdit->text().toStdString());
  // The spin box has a value even while AdjustFrame hides it, but for a view that is none of the
  // three classes below the value goes nowhere.
  const int32_t decimal = DecimalSpinBox->value();
  if (auto* grid = dynamic_cast<TStatisticDoubleViewGrid*>(&aStatisticView))
    grid->SetDecimal(decimal);
  else if (auto* chart = dynamic_cast<TStatisticDoubleViewChart*>(&aStatisticView))
    chart->SetDecimal(decimal);
  else if (auto* summary = dynamic_cast<TStatisticDoubleViewSummary*>(&aStatisticView))
    summary->SetDecimal(decimal);
  // The whole collection is replaced through the reference, so variables deleted in the editor
  // disappear from the view as well.
  aStatisticView.Variables() = FModel.Variables();
  aStatisticView.SetFormula(FormulaEdit->text().toStdString());
}

// Matches the class by its identifier, since there is no view object to cast yet. A null class
// counts as not floating, so the label and the spin box are hidden together.
void TStatisticViewSettingsFrame::AdjustFrame(const TStatisticViewClass* aStatisticViewClass) {
  const bool floating =
      aStatisticViewClass && (aStatisticViewClass->Identifier == TStatisticDoubleViewGrid::ClassIdentifier() ||
                              aStatisticViewClass->Identifier == TStatisticDoubleViewChart::ClassIdentifier() ||
                              aStatisticViewClass->Identifier == TStatisticDoubleViewSummary::ClassIdentifier());
  DecimalLabel->setVisible(floating);
  DecimalSpinBox->setVisible(floating);
}

// The text goes to the model as typed, blanks included; the answer depends on the variables bound
// in FModel as well as on the text, so it can change without a keystroke.
bool TStatisticViewSettingsFrame::ValidateSettings() const {
  return FModel.FormulaValid(FormulaEdit->text().toStdString());
}

// Tells the operator the nearest step. A formula of blanks alone, such as "  ", trims to nothing
// and gives the reason to fill in the formula; one with text in it that does not calculate gives
// the reason to correct it.
TControlState TStatisticViewSettingsFrame::SettingsState() const {
  if (FormulaEdit->text().trimmed().isEmpty()) return ControlState(false, FillInReason(LoadResString(SViewFormula)));
  return ControlState(ValidateSettings(), SViewFormulaInvalid);
}

// Rebuilds the table from the model. Going from three variables to two, setRowCount drops the last
// row and the loop overwrites the other two; setItem deletes the item it replaces, so no pointer
// to an old cell may be kept across this call.
void TStatisticViewSettingsFrame::ShowVariables() {
  const auto rows = FModel.VariableRows();
  VariablesStringGrid->setRowCount(static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    VariablesStringGrid->setItem(static_cast<int>(i), 0, new QTableWidgetItem(Q(rows[i].Name)));
    VariablesStringGrid->setItem(static_cast<int>(i), 1, new QTableWidgetItem(Q(rows[i].Path)));
  }
}

// Brings the formula to upper case, colours it by its validity and reports the change. It is also
// called directly after the variables or parameters change, because they can alter the verdict
// while the text stays the same.
void TStatisticViewSettingsFrame::FormulaEditChangeTracking() {
  // The formula is always upper case.
  const QString upper = FormulaEdit->text().toUpper();
  // Typing x0+1 gives X0+1 here. The setText below sends textChanged, so a nested call finds the
  // text already in upper case, sets the colour and calls Changed; the outer call then just
  // restores the cursor and leaves. Without the comparison the function would have no end to its
  // rewriting.
  if (upper != FormulaEdit->text()) {
    // setText moves the cursor to the end, so without the saved position a letter typed in the
    // middle would throw the operator out of place.
    const int cursor = FormulaEdit->cursorPosition();
    FormulaEdit->setText(upper);
    FormulaEdit->setCursorPosition(cursor);
    return;  // the change comes back here
  }
  QPalette palette = FormulaEdit->palette();
  // The values are opaque ARGB: black for a formula that calculates, red for one that does not.
  palette.setColor(QPalette::Text, QColor::fromRgba(ValidateSettings() ? 0xFF000000 : 0xFFFF0000));
  FormulaEdit->setPalette(palette);
  Changed();
}

// The common end of a change: sets the state of the delete button, then tells the owner.
void TStatisticViewSettingsFrame::Changed() {
  // Both tests are needed: a table can keep a current row while nothing is selected, and deleting
  // a row the operator does not see marked would surprise him.
  ApplyControlState(RemoveVariableSpeedButton, ControlState(VariablesStringGrid->currentRow() >= 0 &&
                                                                !VariablesStringGrid->selectedItems().isEmpty(),
                                                            SelectRowReason()));
  // The constructor comes through here before an owner can have set OnChange, and calling an empty
  // std::function throws.
  if (OnChange) OnChange();
}

// Lets the operator pick a parameter and has the model bind a variable to it; just the GUID is
// handed over, so the variable's name is the model's choice.
void TStatisticViewSettingsFrame::AddVariable() {
  TStringRows rows;
  // One row for each parameter, in the model's order, so the chosen index is also the index into
  // AvailableParameters.
  for (const TAvailableParameter& parameter : FModel.AvailableParameters()) rows.push_back({parameter.Path});
  int index = -1;
  if (!SelectStringGridRow(LoadResString(SViewAvailableParameters), {LoadResString(SViewVariablePath)}, rows, index))
    return;
  // Covers a dialog accepted with no row chosen, where index is still -1. The negative test comes
  // first because the cast would turn -1 into a huge number.
  if (index < 0 || static_cast<size_t>(index) >= FModel.AvailableParameters().size()) return;
  // A refusal by the model leaves the table and the formula untouched.
  if (!FModel.AddVariable(FModel.AvailableParameters()[static_cast<size_t>(index)].GUID)) return;
  ShowVariables();
  // A formula naming a variable that was not bound before may become valid now, so it is judged
  // again.
  FormulaEditChangeTracking();
}

// Removes the current row's variable after a question. The second test covers a row that has no
// item in the name column.
void TStatisticViewSettingsFrame::DeleteVariable() {
  const int row = VariablesStringGrid->currentRow();
  if (row < 0 || !VariablesStringGrid->item(row, 0)) return;
  // The name is copied out because the later steps need it on its own: ShowVariables replaces the
  // table's items.
  const std::string name = VariablesStringGrid->item(row, 0)->text().toStdString();
  if (!UserDialogs().AskYesNo(LoadResStringFormat(SViewDeleteVariableQuestion, {name}))) return;
  FModel.DeleteVariable(name);
  ShowVariables();
  // The formula's text is not edited, so one that still uses the deleted name is judged again and
  // can turn red.
  FormulaEditChangeTracking();
}

void TStatisticViewSettingsFrame::ShowHelp() {
  std::string text;
  for (const TResourceString* line : kHelpLines) {
    if (!text.empty()) text += "\n";
    if (line) text += LoadResString(*line);
  }
  ShowMemo(LoadResString(SViewHelpCaption), text, false);
}

// Adds the English texts. It has to live in this unit because the strings are in the unnamed
// namespace above; RegisterStatisticsUiClasses declares it by hand and calls it.
void RegisterStatisticViewSettingsFrameTexts() {
  AddEnglishResourceStrings({
      {&SViewVariables, "Variables"},
      {&SViewVariableName, "Designation"},
      {&SViewVariablePath, "Parameter"},
      {&SViewAddVariable, "Add variable"},
      {&SViewDeleteVariable, "Delete variable"},
      {&SViewFormula, "Formula"},
      {&SViewFormulaInvalid, "Correct the formula shown in red"},
      {&SViewHelp, "Help"},
      {&SViewCaption, "Designation"},
      {&SViewDecimal, "Precision"},
      {&SViewDecimalHint, "Number of digits after the decimal point"},
      {&SViewAvailableParameters, "Available parameters"},
      {&SViewDeleteVariableQuestion, "Delete variable %s?"},
      {&SViewHelpCaption, "Calculated views"},
      {&SViewHelp01, "General information about the calculation:"},
      {&SViewHelp02, "Supported operands: constants and variables (parameters present in the grid/chart)."},
      {&SViewHelp03,
       "Supported operations and operators: addition (+), subtraction (-), multiplication (*), division (/)."},
      {&SViewHelp04, "The decimal separator is a period (.)."},
      {&SViewHelp05, "Special variables of calculated views:"},
      {&SViewHelp06, "LastValidValue - the previous successfully calculated value;"},
      {&SViewHelp07,
       "LastValidTimestamp - timestamp of the previous successful calculated value in UNIX format (in "
       "milliseconds);"},
      {&SViewHelp08, "Timestamp - timestamp of the current value in UNIX format (in milliseconds)."},
      {&SViewHelp09, "General purpose functions:"},
      {&SViewHelp10, "Min(A, B) - returns the minimum argument (cascading is possible);"},
      {&SViewHelp11, "Max(A, B) - returns the maximum argument (cascading is possible);"},
      {&SViewHelp12, "Humidity units conversion functions:"},
      {&SViewHelp13, "RHumToDP(°C, %) - converts the relative humidity percentage value to dew point;"},
      {&SViewHelp14, "RHumToPPM(°C, %) - converts relative humidity percentage values to parts per million;"},
      {&SViewHelp15, "RHumToGM3(°C, %) - converts the relative humidity percentage value to grams per cubic meter;"},
      {&SViewHelp16, "DPToRHum(°C, °Cdp) - converts dew point values to percent relative humidity;"},
      {&SViewHelp17, "DPToPPM(°C, °Cdp) - converts dew point values to parts per million;"},
      {&SViewHelp18, "DPToMGM3(°C, °Cdp) - converts relative humidity to milligrams per cubic meter."},
      {&SViewHelp19, "Temperature values calculation functions:"},
      {&SViewHelp20,
       "SWVT(mbar) - finds the temperature value corresponding to the given pressure (elasticity) of "
       "saturated water vapor;"},
      {&SViewHelp21,
       "TL1(°Ca, °Cbs, %, hPa) - from the values of air temperature, temperature inside the black sphere "
       "and relative humidity, calculates the first index of heat load of the environment (THL1);"},
      {&SViewHelp22,
       "TL2(°Ca, °Cbs, %, hPa) - from the values of air temperature, temperature inside the black sphere "
       "and relative humidity, calculates the second index of heat load of the environment (THL2);"},
      {&SViewHelp23, "Pressure values calculation functions:"},
      {&SViewHelp24,
       "SWVP(°C) - calculates the value of pressure (elasticity) [mbar] of saturated water vapor at a "
       "given temperature."},
  });
}

}  // namespace km
