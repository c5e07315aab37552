#pragma once
// What the chart, grid, summary and journal windows share on the screen: the document window over
// one data side (identity, caption, size and file through it), the data side's live changes shown
// once per turn of the main thread, the per-object window of a device, channel or parameter and
// the kind's views; and, for the grid, summary and journal windows, the tool bar with its period,
// its update, settings, save, auto-update, autoreport and item buttons and the settings items they
// share. A kind adds its controls and what it shows. The view never reads a window file: the
// shared start loads the data sides, the view wraps them.
#include "navigation/ui/DocumentViewsUnit.h"
#include "shell/AttachableFrameUnit.h"
#include "shell/MainFormUnit.h"
#include "statistics/StatisticFrameUnit.h"
#include "statistics/ui/AddStatisticViewFormUnit.h"
#include "statistics/ui/StatisticTableViewUnit.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class QTableView;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace km {

class TGlowEffect;
class TStatisticTableFrame;

// Texts the windows share.
KM_RESOURCESTRING_EXTERN(SSlidingFrameItem);
KM_RESOURCESTRING_EXTERN(SSlidingFramePrompt);
KM_RESOURCESTRING_EXTERN(SStatisticViewsSettingsHint);
KM_RESOURCESTRING_EXTERN(SStatisticParameterItem);
KM_RESOURCESTRING_EXTERN(SStatisticParameterAddedComment);
KM_RESOURCESTRING_EXTERN(SStatisticViewAddedComment);
KM_RESOURCESTRING_EXTERN(SStatisticViewSettingsComment);

// What the main window knows of a kind's windows besides their data side.
struct TStatisticViewKind {
  // The kind's class name, which the window's object name is.
  const char* ClassName = "";
  // Its tab and its "new window" menu item show it.
  int IconImageIndex = -1;
  TUserPermission AddDeletePermission = TUserPermission::upAddDeleteGrids;
  TUserPermission EditPermission = TUserPermission::upEditGrids;
  int DesignWidth = 760;
  int DesignHeight = 420;
  // Takes a persistent data side out of the kind's list (the window left the configuration).
  std::function<void(const TStatisticFrame*)> Free;
};

class TStatisticFrameView : public TAttachableFrame {
 public:
  ~TStatisticFrameView() override;

  const std::shared_ptr<TStatisticFrame>& StatisticDocument() const { return FStatisticDocument; }
  TAttachableFrameKind FrameKind() const override { return FStatisticDocument->FrameKind(); }
  int GetFrameIconImageIndex() const override { return FKind.IconImageIndex; }
  TUserPermission GetAddDeletePermission() const override { return FKind.AddDeletePermission; }
  TUserPermission GetEditPermission() const override { return FKind.EditPermission; }
  void Discard() override { FKind.Free(FStatisticDocument.get()); }
  void OnRename() override;
  std::string ConfigDirectory() const override { return FStatisticDocument->KindConfigDirectory(); }
  void SaveAttachableFrameIfPersistent() override;
  // Shows the data side again: rows, list, summary or chart.
  virtual void Present() = 0;
  // The period edits show the data side's period; the data side takes the edits' period.
  void ShowPeriod();
  void ReadPeriodEdits();
  // What the window shows, read from its widgets, as one line: its caption, the period its edits
  // show, whether the update button glows, and what the kind shows under them (ShownContent).
  std::string ShownText() const;

  // The period: start time, start date, end time, end date, in the kind's tool bar.
  TPeriodEdits PeriodEdits;
  // The update button's glow, and the add button's while no parameter is attached (none in a
  // window without that button).
  TGlowEffect* UpdateGlowEffect = nullptr;
  TGlowEffect* AddGlowEffect = nullptr;

 protected:
  // Named by the kind, designed at its size, at the data side's size.
  TStatisticFrameView(std::shared_ptr<TStatisticFrame> aDocument, TStatisticViewKind aKind);
  // After a rename: what the kind names by the caption.
  virtual void CaptionChanged() {}
  // What the kind shows under the period, read from its widgets: "rows <n>" of a table (with
  // "hint" when its empty-period hint shows), the slice and the text of a summary (its lines
  // joined by " | "), "plot <first> - <last>" of the times a chart's lines span.
  virtual std::string ShownContent() const = 0;
  // Present once at the next turn of the main thread, however often asked before it.
  void PresentLater();
  // aProc at the next turn of the main thread, unless the view is gone by then.
  void QueueWhileAlive(std::function<void()> aProc);
  // The glows of the kind's update and add buttons (aAdd may be null).
  void CreateGlows(QToolButton* aUpdate, QToolButton* aAdd);
  // The glows as the data side's rule has them now.
  void ShowGlows();
  void resizeEvent(QResizeEvent* aEvent) override;

 private:
  TStatisticViewKind FKind;
  std::shared_ptr<TStatisticFrame> FStatisticDocument;
  // Lives as long as the view, for the turns it asked for.
  std::shared_ptr<bool> FAlive;
  bool FPresentQueued = false;
};

// Every statistics window's shown state (ShownText), one line each, in the order of the widgets.
std::vector<std::string> StatisticWindowsShown();

// The grid, summary and journal windows: a tool bar over what they show.
class TStatisticToolBarView : public TStatisticFrameView {
 public:
  bool OnIdle() override;
  // The update button: the period of the edits read.
  void UpdateFromToolbar();

  QToolBar* ToolBar = nullptr;
  QToolButton* UpdateSpeedButton = nullptr;
  QToolButton* SettingsSpeedButton = nullptr;
  QToolButton* SaveSpeedButton = nullptr;
  QToolButton* AddSpeedButton = nullptr;
  QToolButton* RemoveSpeedButton = nullptr;
  QToolButton* OrderSpeedButton = nullptr;
  QToolButton* AutoUpdateModeSpeedButton = nullptr;
  QToolButton* AutoreportSpeedButton = nullptr;
  QToolButton* StatisticViewsSettingsSpeedButton = nullptr;
  QMenu* SettingsPopupMenu = nullptr;
  QMenu* SavePopupMenu = nullptr;
  QAction* SaveTxtMenuItem = nullptr;
  QAction* SaveCsvMenuItem = nullptr;
  QAction* SavePdfMenuItem = nullptr;
  QMenu* AddPopupMenu = nullptr;
  QAction* ParameterMenuItem = nullptr;
  QAction* StatisticViewMenuItem = nullptr;
  QMenu* RemovePopupMenu = nullptr;
  QMenu* StatisticViewsSettingsPopupMenu = nullptr;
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
  // The virtual table of the grid and journal windows.
  QTableView* Grid = nullptr;
  TStatisticTableModel* Model = nullptr;

 protected:
  // What a settings change asks of the data side beside the save: to show what it holds again, or
  // to let the update button glow (what it shows waits for an update, which reads the rows).
  enum class TSettingEffect { Show, Glow };
  // The tool bar's texts of a kind, and its edit and view rights.
  struct TToolBarTexts {
    const TResourceString* UpdateHint = nullptr;
    const TResourceString* SaveHint = nullptr;
    const TResourceString* AddHint = nullptr;
    const TResourceString* RemoveHint = nullptr;
    const TResourceString* OrderHint = nullptr;
    const TResourceString* AutoUpdateModeHint = nullptr;
    const TResourceString* ViewsSettingsHint = nullptr;
    const TResourceString* SaveCsvItem = nullptr;
    const TResourceString* SavePdfItem = nullptr;
    // The export's save dialog and the message after it.
    const TResourceString* FileTitle = nullptr;
    const TResourceString* Saved = nullptr;
    // The rights of the settings and item buttons, of the update and auto-update buttons, and
    // of the save button.
    TUserPermission EditRight = TUserPermission::upEditGrids;
    TUserPermission ViewRight = TUserPermission::upViewGridStatistic;
    TUserPermission SaveRight = TUserPermission::upViewGridStatistic;
    // The items of a grid or summary window: the family of their calculated views, the removal
    // question, the journal comments of the item commands and what they ask of the data side.
    TStatisticViewFamily ViewFamily = TStatisticViewFamily::Grid;
    const TResourceString* RemovePrompt = nullptr;
    const TResourceString* ParameterAddedComment = nullptr;
    const TResourceString* ViewAddedComment = nullptr;
    const TResourceString* ViewSettingsComment = nullptr;
    const TResourceString* ItemRemovedComment = nullptr;
    const TResourceString* ItemsOrderComment = nullptr;
    TSettingEffect ItemsEffect = TSettingEffect::Show;
  };
  TStatisticToolBarView(std::shared_ptr<TStatisticFrame> aDocument, TStatisticViewKind aKind, TToolBarTexts aTexts);

  // The layout with the tool bar on top: update button, period edits, separator.
  QVBoxLayout* CreateToolBar();
  // A button of the tool bar; one of a persistent window only is hidden in a per-object window.
  QToolButton* AddToolButton(const char* aName, int aImage, bool aPersistentOnly = false);
  // Runs aRun guarded when the button is clicked.
  void OnClick(QToolButton* aButton, std::function<void()> aRun);
  // Wires the buttons made so far: the glows of update and add, settings, save (aFormats of 0
  // text, 1 CSV, 2 PDF), add, remove and views-settings menus, order, auto-update and autoreport.
  void WireToolBar(const std::vector<int>& aFormats);
  // A check item of a menu: aSet takes the check mark, then the change is saved and journalled
  // with aComment.
  QAction* AddSettingItem(QMenu* aMenu, const char* aName, std::function<void(bool)> aSet,
                          const TResourceString& aComment, TSettingEffect aEffect = TSettingEffect::Show);
  // The settings items the kinds share.
  void AddRelativeTimeItem(bool* aValue, TSettingEffect aEffect);
  void AddDataTypeItems(bool* aRealTime, bool* aAutomatic, bool* aManual, const TResourceString& aComment,
                        TSettingEffect aEffect);
  void AddSortItems(const TResourceString& aComment);
  void AddSlidingFrameItem(int64_t* aValue);
  void AddCommentItem(std::string* aValue, const TResourceString& aCaption, const TResourceString& aPrompt);
  void AddAutoResizeColumnsItem(bool* aValue);
  // Texts and check marks of the shared items and buttons, in the current language.
  void RetranslateToolBar();
  void RefreshToolBar();

  // A settings change: the data side takes it (aEffect), saves and journals; the window shows it.
  void Changed(const std::string& aComment, TSettingEffect aEffect = TSettingEffect::Show);
  // What the kind's data side does on a settings change.
  virtual void TakeSetting(TSettingEffect aEffect) = 0;
  // Check marks and items of the kind's own menus.
  virtual void RefreshMenus() {}
  // The item commands of a grid or summary window.
  void AddParameters();
  void AddView();
  void EditView(TStatisticDatasetView* aView);
  void RemoveItem(const TGUID& aGUID);
  void OrderItems();
  // The auto-update toggle: the data side switched (its rows emptied), saved and journalled.
  void SwitchAutoUpdateMode(bool aOn);
  // The kind's controls usable in manual mode only (besides the shared ones).
  virtual std::vector<QWidget*> ManualModeControls() const { return {}; }
  // The virtual table of the rows shown, named "Grid", whose model asks the window for its cells.
  QTableView* CreateGrid(int aGlyphColumn);
  // A kind's destructor calls this first: the table and its headers outlive the kind's data side
  // while the window is taken apart, and must not ask it for cells or captions any more.
  void ForgetModel();
  // The rows the table shows, and "hint" when aHint shows.
  std::string ShownRows(const QWidget* aHint) const;
  // The table's columns shown and as wide as the window's settings say.
  virtual void AdjustColumns() {}
  void CaptionChanged() override;
  void resizeEvent(QResizeEvent* aEvent) override;
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

  TToolBarTexts FTexts;

 private:
  void Export(int aFormat);
  // The data side of a grid or summary window; null for a journal.
  TStatisticTableFrame* TableDocument() const;
  std::vector<const TParameter*> ConstParameters() const;
  void RefreshItemMenus();
  QVBoxLayout* FLayout = nullptr;
  bool* FRelativeDateTime = nullptr;
  bool* FDataTypes[3] = {};
  int64_t* FSlidingFrame = nullptr;
  bool* FAutoResizeColumns = nullptr;
};

// The views of one kind: found by data side or by root object; the per-object window of a
// device, channel or parameter made or brought forward.
template <class TView, class TFrame>
class TStatisticViews : public TDocumentViews<TView> {
 public:
  // A new data side for the object, its settings of the logged user loaded, wrapped.
  TView* CreateNonPersistent(TVisualObject* aObject) {
    return new TView(CreateObjectWindow<TFrame>(*aObject, LoggedUser().get()));
  }
  // The open per-object window of the object; null when there is none.
  TView* FindNonPersistent(const TVisualObject* aObject) const {
    return this->FindIf([aObject](const TView& aView) {
      return !aView.Persistent() && aView.StatisticDocument()->RootObject() == aObject;
    });
  }
  // The open per-object window of the object brought forward, else a new one docked.
  TView* CreateOrActivateNonPersistent(TMainForm& aForm, TVisualObject* aObject) {
    TView* view = FindNonPersistent(aObject);
    if (!view) {
      view = CreateNonPersistent(aObject);
      aForm.WireAttachableFrame(view);
      aForm.AttachFrame(view, true);
    }
    aForm.ActivateFrame(view);
    return view;
  }
  // Views over the persistent data sides that have none yet, in list order.
  std::vector<TAttachableFrame*> WrapPersistent(std::vector<std::shared_ptr<TFrame>> aDocuments) const {
    std::erase_if(aDocuments, [](const auto& aDocument) { return !aDocument->Persistent(); });
    return this->Wrap(aDocuments);
  }
};

}  // namespace km
