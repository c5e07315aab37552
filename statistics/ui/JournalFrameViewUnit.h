#pragma once
// The journal window on the screen: the tool bar of the statistics windows over one journal data
// side, its event-type and filter menus, and the virtual grid of the events shown.
#include "statistics/JournalFrameUnit.h"
#include "statistics/ui/StatisticFrameViewUnit.h"

namespace km {

class TJournalFrameView : public TStatisticToolBarView {
 public:
  explicit TJournalFrameView(TJournalFrameRef aDocument);
  ~TJournalFrameView() override;

  const TJournalFrameRef& Document() const { return FDocument; }
  // Its tab and its "new window" menu item show it.
  static constexpr int IconImageIndex = 14;
  // The rows shown again from the data side, and the columns' widths.
  void Present() override;
  // The menus' check marks and texts from the data side.
  void RefreshControls();

  QToolButton*& SaveJournalSpeedButton = SaveSpeedButton;
  QToolButton* FilterSpeedButton = nullptr;
  QMenu* SeverityMenuItem = nullptr;
  QAction* InfoSeverityMenuItem = nullptr;
  QAction* WarningSeverityMenuItem = nullptr;
  QAction* ErrorSeverityMenuItem = nullptr;
  QMenu* FilterPopupMenu = nullptr;
  QAction* FilterSourceMenuItem = nullptr;
  QAction* FilterUserMenuItem = nullptr;
  QAction* FilterTextMenuItem = nullptr;

 protected:
  void RetranslateUi() override;
  void RefreshMenus() override;
  void TakeSetting(TSettingEffect aEffect) override;
  void AdjustColumns() override;
  std::string ShownContent() const override { return ShownRows(nullptr); }

 private:
  void CreateControls();
  void CreateFilterMenu();
  void CreateGridModel();
  void EditFilter(std::string& aFilter, const TResourceString& aCaption);

  TJournalFrameRef FDocument;
};

// A new data side in the model's list and its view.
TJournalFrameView* CreateJournalView(bool aPersistent);
// Views over the model's persistent journal windows that have none yet, in list order.
std::vector<TAttachableFrame*> WrapJournalFrames();
// The open common journal window; null when none is open.
TJournalFrameView* FindNonPersistentJournalView();

// Registers the window kind "TJournalFrame" and the view's texts.
void RegisterJournalFrameView();

}  // namespace km
