#pragma once
// The grid window on the screen: the tool bar of the statistics windows over one grid data side,
// its own settings items and column menus, and the virtual grid of the rows shown.
#include "statistics/GridStatisticFrameUnit.h"
#include "statistics/ui/StatisticFrameViewUnit.h"

#include <memory>

class QLabel;

namespace km {

class TGridStatisticFrameView : public TStatisticToolBarView {
 public:
  explicit TGridStatisticFrameView(std::shared_ptr<TGridStatisticFrame> aDocument);
  ~TGridStatisticFrameView() override;

  const std::shared_ptr<TGridStatisticFrame>& Document() const { return FDocument; }
  // Its tab and its "new window" menu item show it.
  static constexpr int IconImageIndex = 7;
  // The rows again from the data side, and the columns' widths.
  void Present() override;
  // Columns, menus, check marks and rows again from the data side.
  void Refresh();

  QToolButton*& AddColumnSpeedButton = AddSpeedButton;
  QToolButton*& SaveGridSpeedButton = SaveSpeedButton;
  QToolButton*& RemoveColumnSpeedButton = RemoveSpeedButton;
  QToolButton* VisibilitySpeedButton = nullptr;
  QAction* ShowDataSourceMenuItem = nullptr;
  QAction* ShowErrorWarningStringMenuItem = nullptr;
  QAction* HighlightThresholdsMenuItem = nullptr;
  QAction* ColumnsVisibilityMenuItem = nullptr;
  QMenu*& AddColumnPopupMenu = AddPopupMenu;
  QMenu*& RemoveColumnPopupMenu = RemovePopupMenu;
  QMenu* VisibilityPopupMenu = nullptr;
  QLabel* EmptyGridHintLabel = nullptr;

 protected:
  void RetranslateUi() override;
  void RefreshMenus() override;
  void TakeSetting(TSettingEffect aEffect) override;
  void AdjustColumns() override;
  std::string ShownContent() const override { return ShownRows(EmptyGridHintLabel); }

 private:
  void CreateControls();
  void CreateGridModel();
  void EditColumnsVisibility();

  std::shared_ptr<TGridStatisticFrame> FDocument;
};

// A new data side and its view (persistent windows join the model's list).
TGridStatisticFrameView* CreateGridStatisticView(bool aPersistent);
// The per-object window of a device, channel or parameter: a new data side for the object, its
// settings of the logged user loaded, wrapped.
TGridStatisticFrameView* CreateNonPersistentGridStatisticView(TVisualObject* aObject);
// The devices tree's per-object grid window: the open one of that object brought forward, else a
// new one docked in the main window.
TGridStatisticFrameView* CreateOrActivateNonPersistentGridStatisticForm(TMainForm& aForm, TVisualObject* aObject);
// Views over the model's persistent grid windows that have none yet, in list order.
std::vector<TAttachableFrame*> WrapGridStatisticFrames();

// Registers the window kind "TGridStatisticFrame" and the view's texts.
void RegisterGridStatisticFrameView();

}  // namespace km
