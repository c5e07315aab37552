#pragma once
// The grid window on the screen: a document window over one grid data side. The view never
// reads a window file: the shared start loads the data sides, the view wraps them; a per-object
// window is made as a data side first, then wrapped.
#include "shell/AttachableFrameUnit.h"
#include "statistics/GridStatisticFrameUnit.h"
#include "statistics/ui/StatisticTableViewUnit.h"

#include <memory>

class QAction;
class QLabel;
class QMenu;
class QTableView;
class QToolBar;
class QToolButton;

namespace km {

class TGridStatisticFrameView : public TAttachableFrame {
 public:
  explicit TGridStatisticFrameView(std::shared_ptr<TGridStatisticFrame> aDocument);
  ~TGridStatisticFrameView() override;

  const std::shared_ptr<TGridStatisticFrame>& Document() const { return FDocument; }
  TAttachableFrameKind FrameKind() const override { return TAttachableFrameKind::GridStatistic; }
  // Its tab and its "new window" menu item show it.
  static constexpr int IconImageIndex = 7;
  int GetFrameIconImageIndex() const override { return IconImageIndex; }
  TUserPermission GetAddDeletePermission() const override { return TUserPermission::upAddDeleteGrids; }
  TUserPermission GetEditPermission() const override { return TUserPermission::upEditGrids; }
  bool OnIdle() override;
  void OnRename() override;
  std::string ConfigDirectory() const override;
  void SaveAttachableFrameIfPersistent() override;
  void Discard() override;

  void UpdateGrid();
  // Columns, menus, check marks and rows again from the data side.
  void Refresh();

  QToolBar* ToolBar = nullptr;
  QToolButton* UpdateSpeedButton = nullptr;
  TPeriodEdits PeriodEdits;
  QToolButton* SettingsSpeedButton = nullptr;
  QToolButton* AddColumnSpeedButton = nullptr;
  QToolButton* SaveGridSpeedButton = nullptr;
  QToolButton* RemoveColumnSpeedButton = nullptr;
  QToolButton* VisibilitySpeedButton = nullptr;
  QToolButton* OrderSpeedButton = nullptr;
  QToolButton* AutoUpdateModeSpeedButton = nullptr;
  QToolButton* AutoreportSpeedButton = nullptr;
  QToolButton* StatisticViewsSettingsSpeedButton = nullptr;
  QMenu* SettingsPopupMenu = nullptr;
  QAction* ShowDataSourceMenuItem = nullptr;
  QAction* ShowErrorWarningStringMenuItem = nullptr;
  QAction* HighlightThresholdsMenuItem = nullptr;
  QAction* RelativeDateTimeMenuItem = nullptr;
  QMenu* DataTypeMenuItem = nullptr;
  QAction* RealTimeDataMenuItem = nullptr;
  QAction* AutomaticStatisticDataMenuItem = nullptr;
  QAction* ManualStatisticDataMenuItem = nullptr;
  QMenu* OrderMenuItem = nullptr;
  QAction* AscendingMenuItem = nullptr;
  QAction* DescendingMenuItem = nullptr;
  QAction* AutoupdateSlidingFrameMenuItem = nullptr;
  QAction* CommentMenuItem = nullptr;
  QAction* AutoResizeColumnsMenuItem = nullptr;
  QMenu* AddColumnPopupMenu = nullptr;
  QAction* ParameterMenuItem = nullptr;
  QAction* StatisticViewMenuItem = nullptr;
  QMenu* SavePopupMenu = nullptr;
  QAction* SaveTxtMenuItem = nullptr;
  QAction* SaveCsvMenuItem = nullptr;
  QAction* SavePdfMenuItem = nullptr;
  QMenu* RemoveColumnPopupMenu = nullptr;
  QMenu* VisibilityPopupMenu = nullptr;
  QMenu* StatisticViewsSettingsPopupMenu = nullptr;
  QTableView* Grid = nullptr;
  TStatisticTableModel* Model = nullptr;
  QLabel* EmptyGridHintLabel = nullptr;

 protected:
  void RetranslateUi() override;
  void resizeEvent(QResizeEvent* aEvent) override;
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

 private:
  void CreateControls();
  void RefreshMenus();
  void AdjustColumns();
  void ShowRows();
  void Changed(const std::string& aComment);
  void Export(int aFormat);
  void AddParameters();
  void AddView();
  void RemoveColumn(const TGUID& aGUID);
  void EditView(TStatisticViewGrid* aView);
  void OrderColumns();

  std::shared_ptr<TGridStatisticFrame> FDocument;
};

// A new data side and its view (persistent windows join the model's list).
TGridStatisticFrameView* CreateGridStatisticView(bool aPersistent);
// The per-object window of a device, channel or parameter: a new data side for the object,
// its settings of the logged user loaded, wrapped.
TGridStatisticFrameView* CreateNonPersistentGridStatisticView(TVisualObject* aObject);
class TMainForm;
// The devices tree's per-object grid window: the open one of that object brought forward, else a
// new one docked in the main window.
TGridStatisticFrameView* CreateOrActivateNonPersistentGridStatisticForm(TMainForm& aForm, TVisualObject* aObject);
// Views over the model's persistent grid windows that have none yet, in list order.
std::vector<TAttachableFrame*> WrapGridStatisticFrames();

// Registers the window kind "TGridStatisticFrame" and the view's texts.
void RegisterGridStatisticFrameView();

}  // namespace km
