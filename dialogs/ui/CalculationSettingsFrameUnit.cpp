/*
 * Lets the user bind variables to parameters and write a formula over them, for one calculated
 * parameter or a group. FModel holds the working variables and formula; the grid and the edit only
 * display it, and SetSettings writes from the model, not from the widgets. Typing goes into the
 * model at each text change, while the add, edit and remove commands change the model first and
 * then call VariablesChanged to refresh the grid, the formula's colour and the host. Grid rows and
 * model variables share the same index, so the grid must be refilled after the list of variables
 * changes.
 */
#include "dialogs/ui/CalculationSettingsFrameUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/DevicesUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "navigation/ui/SelectDeviceTreeElementFormUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SCalculationVariables, "Переменные");
KM_RESOURCESTRING(SCalculationDesignation, "Обозначение");
KM_RESOURCESTRING(SCalculationParameter, "Параметр");
KM_RESOURCESTRING(SCalculationAddVariable, "Добавить переменную");
KM_RESOURCESTRING(SCalculationDeleteVariable, "Удалить переменную");
// Without an English twin.
KM_RESOURCESTRING(SCalculationEditVariable, "Изменить переменную");
KM_RESOURCESTRING(SCalculationFormula, "Формула");
KM_RESOURCESTRING(SCalculationHelp, "Помощь");

}  // namespace

TCalculationSettingsFrame::TCalculationSettingsFrame(QWidget* aParent) : TParameterSettingsFrameWidget(aParent) {
  setObjectName("TCalculationSettingsFrame");
  // Both pickers need a target before a button can be clicked, as calling an empty std::function
  // throws. They return false when nothing was chosen.
  PickParameters = [](std::vector<TParameter*>& aParameters) { return SelectParameters(aParameters); };
  PickParameter = [](TParameter*& aParameter) { return SelectParameter(aParameter); };
  auto* bar = new QHBoxLayout;
  VariablesLabel = new QLabel(this);
  AddVaraibleSpeedButton = NewListToolButton(TListCommand::Add);
  RemoveVariableSpeedButton = NewListToolButton(TListCommand::Remove);
  EditVariableSpeedButton = NewListToolButton(TListCommand::Edit);
  bar->addWidget(VariablesLabel, 1);
  for (QToolButton* button : {AddVaraibleSpeedButton, RemoveVariableSpeedButton, EditVariableSpeedButton})
    bar->addWidget(button);
  Column()->addLayout(bar);
  VariablesStringGrid = new QTableWidget(0, 2, this);
  VariablesStringGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  VariablesStringGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  VariablesStringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  VariablesStringGrid->verticalHeader()->hide();
  VariablesStringGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  Column()->addWidget(VariablesStringGrid, 1);
  auto* formula = new QHBoxLayout;
  FormulaEdit = new QLineEdit(this);
  HelpSpeedButton = NewListToolButton(TListCommand::Help);
  formula->addWidget(FormulaEdit, 1);
  formula->addWidget(HelpSpeedButton);
  FormulaLabel = new QLabel(this);
  Column()->addWidget(FormulaLabel);
  Column()->addLayout(formula);
  // Needs every widget above to exist, because it ends in ShowVariables, which fills the grid and,
  // through OnIdle, sets the state of the edit and remove buttons.
  RetranslateUi();
  connect(AddVaraibleSpeedButton, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { AddVaraibleSpeedButtonClick(); }); });
  connect(EditVariableSpeedButton, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { EditVariableSpeedButtonClick(); }); });
  connect(VariablesStringGrid, &QTableWidget::cellDoubleClicked, this,
          [this] { RunGuarded([this] { EditVariableSpeedButtonClick(); }); });
  connect(RemoveVariableSpeedButton, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { RemoveVariableSpeedButtonClick(); }); });
  connect(HelpSpeedButton, &QToolButton::clicked, this, [this] { RunGuarded([this] { HelpSpeedButtonClick(); }); });
  // OnIdle takes its flag by reference, hence the local variable; the value is not used
  // afterwards.
  connect(VariablesStringGrid, &QTableWidget::itemSelectionChanged, this, [this] {
    bool done = false;
    OnIdle(done);
  });
  ForceUpperCase(FormulaEdit);
  // Keeps the model in step with the edit, so SetSettings can write the formula without reading
  // the widget. The model is updated before the colour, which is judged from the new formula.
  connect(FormulaEdit, &QLineEdit::textChanged, this, [this](const QString& aText) {
    FModel.SetFormula(aText.toStdString());
    UpdateFormulaColour();
    Changed();
  });
  // No textChanged has arrived yet for the empty edit, so the first colour and button states are
  // set directly.
  UpdateFormulaColour();
  bool done = false;
  OnIdle(done);
}

// The refill at the end replaces the cell texts as well, so that texts the model builds for the
// rows are asked for again along with the headers.
void TCalculationSettingsFrame::RetranslateUi() {
  VariablesLabel->setText(Q(SCalculationVariables));
  VariablesStringGrid->setHorizontalHeaderLabels({Q(SCalculationDesignation), Q(SCalculationParameter)});
  VariablesStringGrid->setAccessibleName(Q(SCalculationVariables));
  VariablesLabel->setBuddy(VariablesStringGrid);
  SetAccessibleHint(AddVaraibleSpeedButton, Q(SCalculationAddVariable));
  SetAccessibleHint(RemoveVariableSpeedButton, Q(SCalculationDeleteVariable));
  SetAccessibleHint(EditVariableSpeedButton, Q(SCalculationEditVariable));
  SetAccessibleCaption(FormulaLabel, FormulaEdit, Q(SCalculationFormula));
  SetAccessibleHint(HelpSpeedButton, Q(SCalculationHelp));
  ShowVariables();
}

// The model is loaded first because the grid and the edit are filled from it. setText sends
// textChanged only when the text differs, so the colour is updated explicitly: two parameters with
// the same formula but different variables may not be equally valid.
void TCalculationSettingsFrame::GetSettings(const TParameter& aParameter) {
  FModel.GetSettings(dynamic_cast<const TCalculatedParameter&>(aParameter));
  ShowVariables();
  FormulaEdit->setText(Q(FModel.Formula()));
  UpdateFormulaColour();
}

// Parameters of other classes are passed over here, whereas the overload for a single parameter
// throws on them.
void TCalculationSettingsFrame::GetSettings(const std::vector<TParameter*>& aParameters) {
  std::vector<const TCalculatedParameter*> parameters;
  for (const TParameter* parameter : aParameters)
    if (auto calculated = dynamic_cast<const TCalculatedParameter*>(parameter)) parameters.push_back(calculated);
  FModel.GetSettings(parameters);
}

// Differs from GetSettings only in how the model is loaded: it is also given the destination
// channel. The display steps and their order are the same.
void TCalculationSettingsFrame::SmartGetSettings(const TCalculatedParameter& aSourceParameter,
                                                 const TChannel& aDestinationChannel) {
  FModel.SmartGetSettings(aSourceParameter, aDestinationChannel);
  ShowVariables();
  FormulaEdit->setText(Q(FModel.Formula()));
  UpdateFormulaColour();
}

void TCalculationSettingsFrame::SetSettings(TParameter& aParameter) {
  FModel.SetSettings(dynamic_cast<TCalculatedParameter&>(aParameter));
}

// Writes the one model into each calculated parameter in turn and skips the others, matching the
// filter used when the group was read.
void TCalculationSettingsFrame::SetSettings(const std::vector<TParameter*>& aParameters) {
  for (TParameter* parameter : aParameters)
    if (auto calculated = dynamic_cast<TCalculatedParameter*>(parameter)) FModel.SetSettings(*calculated);
}

// Editing and removing need a selected row; without one both buttons are disabled with the reason
// attached. The flag passed in is left unchanged.
void TCalculationSettingsFrame::OnIdle(bool&) {
  ApplyControlState({EditVariableSpeedButton, RemoveVariableSpeedButton},
                    ControlState(SelectedRow() >= 0, SelectRowReason()));
}

TControlState TCalculationSettingsFrame::SettingsState() { return FModel.SettingsState(); }

// Returns an index valid for FModel.Variables(), or -1. The bound is checked against the model
// because the grid can lag behind it during a refill: if row 2 is still selected while the model
// holds two variables, 2 < 2 fails and the result is -1.
int TCalculationSettingsFrame::SelectedRow() const {
  const QList<QTableWidgetSelectionRange> ranges = VariablesStringGrid->selectedRanges();
  if (ranges.isEmpty()) return -1;
  const int row = ranges.first().topRow();
  return row < static_cast<int>(FModel.Variables().size()) ? row : -1;
}

// The row count is set before the items, since setItem needs an existing row. The grid owns the
// items and deletes the ones they replace. OnIdle follows because the selection may no longer
// point at a variable.
void TCalculationSettingsFrame::ShowVariables() {
  const std::vector<TCalculationSettingsModel::TRow> rows = FModel.Rows();
  VariablesStringGrid->setRowCount(static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    VariablesStringGrid->setItem(static_cast<int>(i), 0, new QTableWidgetItem(Q(rows[i].Name)));
    VariablesStringGrid->setItem(static_cast<int>(i), 1, new QTableWidgetItem(Q(rows[i].Parameter)));
  }
  bool done = false;
  OnIdle(done);
}

// The colour is recomputed although the text is the same, as adding, rebinding or removing a
// variable can change whether the formula is valid.
void TCalculationSettingsFrame::VariablesChanged() {
  ShowVariables();
  UpdateFormulaColour();
  Changed();
}

void TCalculationSettingsFrame::UpdateFormulaColour() {
  SetTextColor(FormulaEdit, ValidateSettings() ? ParameterTextBlack : ParameterTextRed);
}

void TCalculationSettingsFrame::AddVaraibleSpeedButtonClick() {
  std::vector<TParameter*> chosen;
  if (!PickParameters(chosen)) return;
  FModel.AddVariables({chosen.begin(), chosen.end()});
  VariablesChanged();
}

// A double click gets here too, so the row is checked rather than relying on the button being
// disabled. The shared pointer keeps the bound parameter alive while the picker is open, and the
// picker starts from it, or from null if the GUID is not found. A null choice is treated like a
// cancel.
void TCalculationSettingsFrame::EditVariableSpeedButtonClick() {
  const int row = SelectedRow();
  if (row < 0) return;
  const std::shared_ptr<TParameter> bound = FindParameter(FModel.Variables()[static_cast<size_t>(row)].GUID);
  TParameter* chosen = bound.get();
  if (!PickParameter(chosen) || chosen == nullptr) return;
  FModel.EditVariable(static_cast<size_t>(row), *chosen);
  VariablesChanged();
}

// The row is read once, before the question, so the variable named in the question is the one
// removed.
void TCalculationSettingsFrame::RemoveVariableSpeedButtonClick() {
  const int row = SelectedRow();
  if (row < 0) return;
  if (!UserDialogs().AskYesNo(FModel.RemoveQuestion(static_cast<size_t>(row)))) return;
  FModel.RemoveVariable(static_cast<size_t>(row));
  VariablesChanged();
}

void TCalculationSettingsFrame::HelpSpeedButtonClick() {
  UserDialogs().ShowMemo(CalculationHelpCaption(), CalculationHelpText());
}

void RegisterCalculationSettingsFrameTexts() {
  AddEnglishResourceStrings({{&SCalculationVariables, "Variables"},
                             {&SCalculationDesignation, "Designation"},
                             {&SCalculationParameter, "Parameter"},
                             {&SCalculationAddVariable, "Add variable"},
                             {&SCalculationDeleteVariable, "Delete variable"},
                             {&SCalculationFormula, "Formula"},
                             {&SCalculationHelp, "Help"}});
}

}  // namespace km
