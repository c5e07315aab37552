#pragma once
// The chart window on screen: the toolbar, the period edits, the chart drawn by Qt Charts with a
// legend of check boxes, the menus and the display settings, over a TChartStatisticFrame that the
// shared start loaded (persistent windows) or that the view made (per-object windows).
#include "statistics/ChartStatisticFrameUnit.h"
#include "statistics/ui/StatisticFrameViewUnit.h"

#include <QtCharts/QChartView>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QDateEdit;
class QHBoxLayout;
class QLabel;
class QMenu;
class QTimeEdit;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace km {

class TChartStatisticChartView;
class TMainForm;
struct TChartZoom;

class TChartStatisticFrameView : public TStatisticFrameView {
 public:
  explicit TChartStatisticFrameView(TChartStatisticFrameRef aDocument);
  ~TChartStatisticFrameView() override;

  // Its tab and its "new window" menu item show it.
  static constexpr int IconImageIndex = 6;
  bool OnIdle() override;

  const TChartStatisticFrameRef& Document() const { return FDocument; }

  // The commands of the toolbar and menus; failures raise (the handlers show them).
  void UpdateFromToolbar();
  void StepPeriod(bool aForward);
  void AddParameters();
  void AddStatisticView();
  void SwitchAutoUpdateMode(bool aOn);
  void SaveChartAs(const std::string& aExtension);
  void EditExportSize();
  void OrderSeries();
  void EditAutoreport();
  // Redraws the chart, the legend and the texts from the data side.
  void Present() override;
  // The chart holds a line only as far as its width shows it: a zoom or a wider chart has the
  // lines handed over again for the part then shown (on the next turn of the main thread).
  void ChartAreaChanged();
  // The pixel columns the chart's lines were last handed over for.
  int ChartColumns() const { return FChartColumns; }
  // The menus' items are made when a menu opens; tests open them through these.
  void FillSettingsMenu();
  void FillSaveChartMenu();
  void FillLineMenus();

  QToolBar* ToolBar = nullptr;
  QToolButton* UpdateSpeedButton = nullptr;
  QTimeEdit*& StartTimeTimeEdit = PeriodEdits.StartTime;
  QDateEdit*& StartDateDateEdit = PeriodEdits.StartDate;
  QTimeEdit*& EndTimeTimeEdit = PeriodEdits.EndTime;
  QDateEdit*& EndDateDateEdit = PeriodEdits.EndDate;
  QToolButton* SettingsSpeedButton = nullptr;
  QToolButton* SaveChartSpeedButton = nullptr;
  QToolButton* AddSeriesSpeedButton = nullptr;
  QToolButton* RemoveSeriesSpeedButton = nullptr;
  QToolButton* AutoUpdateModeSpeedButton = nullptr;
  QToolButton* ColorsSpeedButton = nullptr;
  QToolButton* DataForwardSpeedButton = nullptr;
  QToolButton* DataBackwardSpeedButton = nullptr;
  QToolButton* AutoreportSpeedButton = nullptr;
  QToolButton* StatisticViewsSettingsSpeedButton = nullptr;
  QToolButton* OrderSpeedButton = nullptr;
  QMenu* SettingsPopupMenu = nullptr;
  QMenu* SaveChartPopupMenu = nullptr;
  QMenu* AddSeriesPopupMenu = nullptr;
  QMenu* RemoveSeriesPopupMenu = nullptr;
  QMenu* SeriesColorPopupMenu = nullptr;
  QMenu* StatisticViewsSettingsPopupMenu = nullptr;
  QWidget* Legend = nullptr;
  TChartStatisticChartView* ChartView = nullptr;
  QLabel* FooterLabel = nullptr;

 protected:
  void RetranslateUi() override;
  void CaptionChanged() override { Present(); }
  std::string ShownContent() const override;
  void keyPressEvent(QKeyEvent* aEvent) override;

 private:
  void CreateControls();
  // The update button, the period edits and the command buttons.
  void CreateToolBar(QVBoxLayout& aLayout);
  void CreateChartArea(QVBoxLayout& aLayout);
  // The tool bar's buttons and the add menu run their commands guarded, then show the result.
  void ConnectCommands();
  // Saves, journals with aComment and redraws (replots after a data setting when plotted).
  void SettingChanged(const std::string& aComment, bool aReplot);
  void PresentLegend();
  void UpdateFooter();
  void PresentChart(const TChartZoom* aZoom);

  TChartStatisticFrameRef FDocument;
  QHBoxLayout* FLegendLayout = nullptr;
  int FChartColumns = 0;
  bool FChartRebuildQueued = false;
};

// The chart's widget: Qt Charts' view with the window's labels, marker and footer painted over it.
class TChartStatisticChartView : public QChartView {
 public:
  explicit TChartStatisticChartView(TChartStatisticFrameView& aOwner);
  // The local date-time under the mouse, NaN while the mouse is not over the plot.
  double CursorX() const { return FCursorX; }
  void SetCursorX(double aValue) { FCursorX = aValue; }
  // The bottom axis's range as local date-times; false without an axis.
  bool AxisRange(double& aMin, double& aMax) const;

 protected:
  void paintEvent(QPaintEvent* aEvent) override;
  void mouseMoveEvent(QMouseEvent* aEvent) override;
  void leaveEvent(QEvent* aEvent) override;
  void resizeEvent(QResizeEvent* aEvent) override;
  // The wheel zooms in and out around the plot's middle.
  void wheelEvent(QWheelEvent* aEvent) override;

 private:
  TChartStatisticFrameView& FOwner;
  double FCursorX;
};

// ---- the kind

// Views over the loaded persistent windows that have none yet.
std::vector<TAttachableFrame*> WrapChartStatisticFrames();
// A per-object window for a device, channel or parameter, captioned as the devices tree asks.
TChartStatisticFrameView* CreateNonPersistentChartStatisticFrameView(TVisualObject* aObject);
TChartStatisticFrameView* FindNonPersistentChartStatisticFrameView(const TVisualObject* aObject);
// The main window's procedure for the chart of one device, channel or parameter: its window is
// brought forward when it is open, else made, docked and shown.
TChartStatisticFrameView* CreateOrActivateNonPersistentChartStatisticFrame(TMainForm& aMainForm,
                                                                           TVisualObject* aObject);
void RegisterChartStatisticFrameView();

}  // namespace km
