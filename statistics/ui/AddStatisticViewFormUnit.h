#pragma once
// The new-view wizard of the chart, grid and summary windows: the value type of the view, then
// its settings; Done gives a new view with a GUID of its own.
#include "model/StatisticViewUnit.h"

#include <QDialog>

#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace km {

class TParameter;
class TStatisticViewSettingsFrame;

// The window family a view is made for.
enum class TStatisticViewFamily { Grid, Chart, Summary };

class TAddStatisticViewForm : public QDialog {
 public:
  // Opens on the settings page with the one value type of the family chosen.
  TAddStatisticViewForm(TStatisticViewFamily aFamily, const std::vector<const TParameter*>& aParameters,
                        QWidget* aParent = nullptr);

  // Shows and enables Back, Next and Done by the page and the frame's validity.
  void UpdateState();
  void Backward();
  void Forward();
  // The view of the chosen type, filled from the frame.
  std::unique_ptr<TStatisticView> NewStatisticView() const;

  QWidget* ControlPanel;
  QPushButton* CancelButton;
  QPushButton* BackwardButton;
  QPushButton* ForwardButton;
  QPushButton* DoneButton;
  QStackedWidget* TabControl;
  QWidget* StatisticViewTypeTabItem;
  QLabel* StaitisticViewTypeLabel;
  QComboBox* StatisticViewTypesComboBox;
  QWidget* StatisticViewSettingsTabItem;
  TStatisticViewSettingsFrame* StatisticViewSettingsFrame;

 protected:
  void changeEvent(QEvent* aEvent) override;

 private:
  void RetranslateUi();
  const TStatisticViewClass* SelectedClass() const;
  std::vector<const TStatisticViewClass*> FClasses;
};

// The wizard; nullptr when cancelled.
std::unique_ptr<TStatisticView> AddStatisticView(const std::vector<const TParameter*>& aParameters,
                                                 TStatisticViewFamily aFamily);
std::unique_ptr<TStatisticViewChart> AddStatisticViewChart(const std::vector<const TParameter*>& aParameters);
std::unique_ptr<TStatisticViewGrid> AddStatisticViewGrid(const std::vector<const TParameter*>& aParameters);
std::unique_ptr<TStatisticViewSummary> AddStatisticViewSummary(const std::vector<const TParameter*>& aParameters);

}  // namespace km
