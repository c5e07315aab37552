#pragma once
// The calculated-view editor the chart, grid and summary windows embed: the view's caption and
// decimals, the variables X0, X1, … bound to the parameters the window shows, and the formula,
// whose text turns red while it would not calculate.
#include "base/ControlStateUnit.h"
#include "statistics/StatisticViewSettingsModelUnit.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QSpinBox;
class QTableWidget;
class QToolButton;

namespace km {

class TParameter;
class TStatisticView;
struct TStatisticViewClass;

class TStatisticViewSettingsFrame : public QWidget {
 public:
  explicit TStatisticViewSettingsFrame(QWidget* aParent = nullptr);

  // The parameters a variable may stand for; set before GetSettings.
  void SetAvailableParameters(const std::vector<const TParameter*>& aParameters);
  void GetSettings(const TStatisticView& aStatisticView);
  void SetSettings(TStatisticView& aStatisticView) const;
  // The decimals show only for the views of floating-point numbers.
  void AdjustFrame(const TStatisticViewClass* aStatisticViewClass);
  // The formula calculates with the variables bound (it is coloured by this).
  bool ValidateSettings() const;
  // Whether the settings may be taken, and when not what the operator has to do first.
  TControlState SettingsState() const;

  // The tool bar's and the help button's operations.
  void AddVariable();
  void DeleteVariable();
  void ShowHelp();

  // Called after every change that may change ValidateSettings or the selection.
  std::function<void()> OnChange;

  QLabel* CaptionLabel;
  QLineEdit* CaptionEdit;
  QLabel* DecimalLabel;
  QSpinBox* DecimalSpinBox;
  QLabel* VariablesLabel;
  QTableWidget* VariablesStringGrid;
  QWidget* VariablesToolBar;
  QToolButton* AddVaraibleSpeedButton;
  QToolButton* RemoveVariableSpeedButton;
  QLabel* FormulaLabel;
  QLineEdit* FormulaEdit;
  QToolButton* HelpSpeedButton;

 protected:
  void changeEvent(QEvent* aEvent) override;

 private:
  void RetranslateUi();
  void ShowVariables();
  void FormulaEditChangeTracking();
  void Changed();
  TStatisticViewSettingsModel FModel;
};

}  // namespace km
