#pragma once
// The summary window on the screen: the tool bar of the statistics windows over one summary data
// side, its slice button and summary factors, the list of its items with their check boxes and
// the summary text.
#include "statistics/SummaryStatisticFrameUnit.h"
#include "statistics/ui/StatisticFrameViewUnit.h"

#include <memory>

class QListWidget;
class QPlainTextEdit;
class QSplitter;

namespace km {

class TSummaryStatisticFrameView : public TStatisticToolBarView {
 public:
  explicit TSummaryStatisticFrameView(std::shared_ptr<TSummaryStatisticFrame> aDocument);
  ~TSummaryStatisticFrameView() override;

  const std::shared_ptr<TSummaryStatisticFrame>& Document() const { return FDocument; }
  // Its tab and its "new window" menu item show it.
  static constexpr int IconImageIndex = 38;
  // The items and the summary text again from the data side.
  void Present() override;
  // Items, menus, check marks and the memo again from the data side.
  void Refresh();

  QToolButton* TimeChunkButton = nullptr;
  QToolButton*& AddListBoxItemSpeedButton = AddSpeedButton;
  QToolButton*& SaveSummarySpeedButton = SaveSpeedButton;
  QToolButton*& RemoveListBoxItemSpeedButton = RemoveSpeedButton;
  QMenu* SummaryFactorsMenuItem = nullptr;
  QAction* SummaryFactorMaximumMenuItem = nullptr;
  QAction* SummaryFactorMinimumMenuItem = nullptr;
  QAction* SummaryFactorAverageMenuItem = nullptr;
  QAction* SummaryFactorLowSignificanceThresholdsMenuItem = nullptr;
  QAction* SummaryFactorMediumSignificanceThresholdsMenuItem = nullptr;
  QAction* SummaryFactorHighSignificanceThresholdsMenuItem = nullptr;
  QMenu*& AddListBoxItemPopupMenu = AddPopupMenu;
  QMenu*& SaveSummaryPopupMenu = SavePopupMenu;
  QAction*& SaveSummaryTxtMenuItem = SaveTxtMenuItem;
  QAction*& SaveSummaryPdfMenuItem = SavePdfMenuItem;
  QMenu*& RemoveListBoxItemPopupMenu = RemovePopupMenu;
  QSplitter* Splitter = nullptr;
  QListWidget* ObjectsListBox = nullptr;
  QPlainTextEdit* SummaryMemo = nullptr;

 protected:
  void RetranslateUi() override;
  void CaptionChanged() override;
  void RefreshMenus() override;
  void TakeSetting(TSettingEffect aEffect) override;
  std::vector<QWidget*> ManualModeControls() const override;
  std::string ShownContent() const override;

 private:
  void CreateControls();
  void CreateFactorItems();
  void CreateDataLayout();
  void RefreshItems();
  void ItemChanged(int aRow, bool aChecked);
  void EditTimeChunk();

  std::shared_ptr<TSummaryStatisticFrame> FDocument;
  bool FRefreshing = false;
};

// A new data side and its view (persistent windows join the model's list).
TSummaryStatisticFrameView* CreateSummaryStatisticView(bool aPersistent);
// The per-object window of a device, channel or parameter: a new data side for the object, its
// settings of the logged user loaded, wrapped.
TSummaryStatisticFrameView* CreateNonPersistentSummaryStatisticView(TVisualObject* aObject);
// The devices tree's per-object summary window: the open one of that object brought forward,
// else a new one docked in the main window.
TSummaryStatisticFrameView* CreateOrActivateNonPersistentSummaryStatisticForm(TMainForm& aForm, TVisualObject* aObject);
// Views over the model's persistent summary windows that have none yet, in list order.
std::vector<TAttachableFrame*> WrapSummaryStatisticFrames();

// Registers the window kind "TSummaryStatisticFrame" and the view's texts.
void RegisterSummaryStatisticFrameView();

}  // namespace km
