#pragma once
// The summary window on the screen: a document window over one summary data side. The view never
// reads a window file: the shared start loads the data sides, the view wraps them; a per-object
// window is made as a data side first, then wrapped.
#include "shell/AttachableFrameUnit.h"
#include "statistics/SummaryStatisticFrameUnit.h"
#include "statistics/ui/StatisticTableViewUnit.h"

#include <memory>

class QAction;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QToolBar;
class QToolButton;

namespace km {

class TSummaryStatisticFrameView : public TAttachableFrame {
 public:
  explicit TSummaryStatisticFrameView(std::shared_ptr<TSummaryStatisticFrame> aDocument);
  ~TSummaryStatisticFrameView() override;

  const std::shared_ptr<TSummaryStatisticFrame>& Document() const { return FDocument; }
  TAttachableFrameKind FrameKind() const override { return TAttachableFrameKind::SummaryStatistic; }
  // Its tab and its "new window" menu item show it.
  static constexpr int IconImageIndex = 38;
  int GetFrameIconImageIndex() const override { return IconImageIndex; }
  TUserPermission GetAddDeletePermission() const override { return TUserPermission::upAddDeleteSummaries; }
  TUserPermission GetEditPermission() const override { return TUserPermission::upEditSummaries; }
  bool OnIdle() override;
  void OnRename() override;
  std::string ConfigDirectory() const override;
  void SaveAttachableFrameIfPersistent() override;
  void Discard() override;

  void UpdateSummary();
  // Items, menus, check marks and the memo again from the data side.
  void Refresh();

  QToolBar* ToolBar = nullptr;
  QToolButton* UpdateSpeedButton = nullptr;
  TPeriodEdits PeriodEdits;
  QToolButton* TimeChunkButton = nullptr;
  QToolButton* SettingsSpeedButton = nullptr;
  QToolButton* AddListBoxItemSpeedButton = nullptr;
  QToolButton* SaveSummarySpeedButton = nullptr;
  QToolButton* RemoveListBoxItemSpeedButton = nullptr;
  QToolButton* OrderSpeedButton = nullptr;
  QToolButton* AutoUpdateModeSpeedButton = nullptr;
  QToolButton* AutoreportSpeedButton = nullptr;
  QToolButton* StatisticViewsSettingsSpeedButton = nullptr;
  QMenu* SettingsPopupMenu = nullptr;
  QMenu* SummaryFactorsMenuItem = nullptr;
  QAction* SummaryFactorMaximumMenuItem = nullptr;
  QAction* SummaryFactorMinimumMenuItem = nullptr;
  QAction* SummaryFactorAverageMenuItem = nullptr;
  QAction* SummaryFactorLowSignificanceThresholdsMenuItem = nullptr;
  QAction* SummaryFactorMediumSignificanceThresholdsMenuItem = nullptr;
  QAction* SummaryFactorHighSignificanceThresholdsMenuItem = nullptr;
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
  QMenu* AddListBoxItemPopupMenu = nullptr;
  QAction* ParameterMenuItem = nullptr;
  QAction* StatisticViewMenuItem = nullptr;
  QMenu* SaveSummaryPopupMenu = nullptr;
  QAction* SaveSummaryTxtMenuItem = nullptr;
  QAction* SaveSummaryPdfMenuItem = nullptr;
  QMenu* RemoveListBoxItemPopupMenu = nullptr;
  QMenu* StatisticViewsSettingsPopupMenu = nullptr;
  QSplitter* Splitter = nullptr;
  QListWidget* ObjectsListBox = nullptr;
  QPlainTextEdit* SummaryMemo = nullptr;

 protected:
  void RetranslateUi() override;

 private:
  void CreateControls();
  void RefreshMenus();
  void RefreshItems();
  void ShowMemo();
  void Changed(const std::string& aComment);
  void ItemChanged(int aRow, bool aChecked);
  void AddParameters();
  void AddView();
  void RemoveItem(const TGUID& aGUID);
  void EditView(TStatisticViewSummary* aView);
  void OrderItems();
  void EditTimeChunk();

  std::shared_ptr<TSummaryStatisticFrame> FDocument;
  bool FRefreshing = false;
};

// A new data side and its view (persistent windows join the model's list).
TSummaryStatisticFrameView* CreateSummaryStatisticView(bool aPersistent);
// The per-object window of a device, channel or parameter: a new data side for the object, its
// settings of the logged user loaded, wrapped.
TSummaryStatisticFrameView* CreateNonPersistentSummaryStatisticView(TVisualObject* aObject);
class TMainForm;
// The devices tree's per-object summary window: the open one of that object brought forward,
// else a new one docked in the main window.
TSummaryStatisticFrameView* CreateOrActivateNonPersistentSummaryStatisticForm(TMainForm& aForm, TVisualObject* aObject);
// Views over the model's persistent summary windows that have none yet, in list order.
std::vector<TAttachableFrame*> WrapSummaryStatisticFrames();

// Registers the window kind "TSummaryStatisticFrame" and the view's texts.
void RegisterSummaryStatisticFrameView();

}  // namespace km
