#pragma once
// The journal window on the screen: a document window over one journal data side. The view
// never reads a window file: the shared start loads the data sides, the view wraps them.
#include "shell/AttachableFrameUnit.h"
#include "statistics/JournalFrameUnit.h"
#include "statistics/ui/StatisticTableViewUnit.h"

class QAction;
class QActionGroup;
class QMenu;
class QTableView;
class QToolBar;
class QToolButton;

namespace km {

class TJournalFrameView : public TAttachableFrame {
 public:
  explicit TJournalFrameView(TJournalFrameRef aDocument);
  ~TJournalFrameView() override;

  const TJournalFrameRef& Document() const { return FDocument; }
  TAttachableFrameKind FrameKind() const override { return TAttachableFrameKind::Journal; }
  // Its tab and its "new window" menu item show it.
  static constexpr int IconImageIndex = 14;
  int GetFrameIconImageIndex() const override { return IconImageIndex; }
  TUserPermission GetAddDeletePermission() const override { return TUserPermission::upAddDeleteJournals; }
  TUserPermission GetEditPermission() const override { return TUserPermission::upEditJournals; }
  void OnRename() override;
  std::string ConfigDirectory() const override;
  void SaveAttachableFrameIfPersistent() override;
  void Discard() override;

  // The update button: the period of the edits read.
  void UpdateJournal();
  // The menus' check marks and texts from the data side.
  void RefreshControls();
  // The rows shown again from the data side.
  void ShowRows();

  QToolBar* ToolBar = nullptr;
  QToolButton* UpdateSpeedButton = nullptr;
  TPeriodEdits PeriodEdits;
  QToolButton* SettingsSpeedButton = nullptr;
  QToolButton* SaveJournalSpeedButton = nullptr;
  QToolButton* FilterSpeedButton = nullptr;
  QToolButton* AutoreportSpeedButton = nullptr;
  QMenu* SettingsPopupMenu = nullptr;
  QMenu* SeverityMenuItem = nullptr;
  QAction* InfoSeverityMenuItem = nullptr;
  QAction* WarningSeverityMenuItem = nullptr;
  QAction* ErrorSeverityMenuItem = nullptr;
  QMenu* OrderMenuItem = nullptr;
  QAction* AscendingMenuItem = nullptr;
  QAction* DescendingMenuItem = nullptr;
  QAction* AutoResizeColumnsMenuItem = nullptr;
  QMenu* SavePopupMenu = nullptr;
  QAction* SaveTxtMenuItem = nullptr;
  QAction* SaveCsvMenuItem = nullptr;
  QAction* SavePdfMenuItem = nullptr;
  QMenu* FilterPopupMenu = nullptr;
  QAction* FilterSourceMenuItem = nullptr;
  QAction* FilterUserMenuItem = nullptr;
  QAction* FilterTextMenuItem = nullptr;
  QTableView* Grid = nullptr;
  TStatisticTableModel* Model = nullptr;

 protected:
  void RetranslateUi() override;
  void resizeEvent(QResizeEvent* aEvent) override;
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

 private:
  void CreateControls();
  void Changed(const std::string& aComment);
  void Export(int aFormat);
  void EditFilter(std::string& aFilter, const TResourceString& aCaption);
  void AdjustColumns();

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
