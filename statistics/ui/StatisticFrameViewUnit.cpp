/*
 * Connects a statistics window to its shared data side, and gives such windows a common tool bar,
 * menus and grid. Changes flow both ways: a control writes a setting and goes through Changed,
 * which tells the data side and redraws, while events of the data side queue a redraw or put the
 * period back into the edits. A derived window first calls CreateToolBar, then makes its own
 * buttons and menu items, and then calls WireToolBar, which attaches menus to the buttons it
 * finds. Settings are edited through pointers kept by the view, so menu check marks can be read
 * back from the same values. Buttons or items a window does not create stay null and are skipped.
 */
#include "statistics/ui/StatisticFrameViewUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/ParameterUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "navigation/ui/SelectDeviceTreeElementFormUnit.h"
#include "shell/AccessibleTextUnit.h"
#include "shell/CommonFormsUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "shell/GlowEffectUnit.h"
#include "shell/ImageListIconsUnit.h"
#include "shell/text/QtTextUnit.h"
#include "statistics/StatisticTableFrameUnit.h"
#include "statistics/SummaryReportUnit.h"
#include "statistics/ui/AutoreportSettingsFormUnit.h"
#include "statistics/ui/InputDialogsUnit.h"
#include "statistics/ui/StatisticViewSettingsFormUnit.h"

#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QTableView>
#include <QDateEdit>
#include <QTimeEdit>
#include <QMenu>
#include <QResizeEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace km {

KM_RESOURCESTRING(SStatisticParameterItem, "Параметр");
KM_RESOURCESTRING(SStatisticViewItem, "Вычисляемое представление");
KM_RESOURCESTRING(SStatisticRelativeTimeItem, "Относительное время");
KM_RESOURCESTRING(SStatisticDataTypeItem, "Тип данных");
KM_RESOURCESTRING(SStatisticRealTimeDataItem, "Полученные в результате опроса прибора в реальном времени");
KM_RESOURCESTRING(SStatisticAutomaticDataItem, "Загруженные из внутренней памяти прибора (автоматическая статистика)");
KM_RESOURCESTRING(SStatisticManualDataItem, "Загруженные из внутренней памяти прибора (ручная статистика)");
KM_RESOURCESTRING(SStatisticCommentItem, "Комментарий");
KM_RESOURCESTRING(SStatisticViewsSettingsHint, "Настройки вычисляемых представлений");
// The %s takes the formatted duration that RefreshToolBar puts in, so a translation has to keep
// it.
KM_RESOURCESTRING(SSlidingFrameItem, "Период скользящего окна: %s");
KM_RESOURCESTRING(SSlidingFramePrompt, "Введите период скользящего окна");
// The strings from here on are not labels: they are handed to SettingsChanged to tell which
// setting was changed.
KM_RESOURCESTRING(SStatisticRelativeTimeComment, "относительное время");
KM_RESOURCESTRING(SStatisticAutoUpdateComment, "режим автообновления");
KM_RESOURCESTRING(SStatisticParameterAddedComment, "добавлен параметр");
KM_RESOURCESTRING(SStatisticViewAddedComment, "добавлено вычисляемое представление");
KM_RESOURCESTRING(SStatisticViewSettingsComment, "настройки вычисляемых представлений");
KM_RESOURCESTRING(SStatisticSlidingFrameComment, "период скользящего окна");
KM_RESOURCESTRING(SStatisticFormCommentComment, "комментарий окна");

// ---- TStatisticFrameView

TStatisticFrameView::TStatisticFrameView(std::shared_ptr<TStatisticFrame> aDocument, TStatisticViewKind aKind)
    : TAttachableFrame(aDocument->Persistent(), aKind.DesignWidth, aKind.DesignHeight),
      FKind(std::move(aKind)),
      FStatisticDocument(std::move(aDocument)),
      FAlive(std::make_shared<bool>(true)) {
  // The base class read aDocument and aKind before they were moved into the members, so from here
  // on only FKind and FStatisticDocument may be used.
  setObjectName(FKind.ClassName);
  SetGUID(FStatisticDocument->GUID());
  resize(static_cast<int>(FStatisticDocument->Width()), static_cast<int>(FStatisticDocument->Height()));
  // The data side tells its changes; the window shows them once per turn of the main thread.
  FStatisticDocument->ChangedEvent = [this] { PresentLater(); };
  // The period the window holds is the one its edits show, however it took it, so that Update
  // reads it again.
  FStatisticDocument->PeriodChangedEvent = [this] { ShowPeriod(); };
  // The window's own event is tested when the data side fires, not now, so its owner can set it
  // after construction.
  FStatisticDocument->NonPersistentFrameBecameMeaninglessEvent = [this] {
    if (NonPersistentFrameBecameMeaninglessEvent) NonPersistentFrameBecameMeaninglessEvent(*this);
  };
}

// The data side is shared and can outlive the window. Its handlers capture this, so they are taken
// away here; a redraw already queued is stopped by FAlive instead.
TStatisticFrameView::~TStatisticFrameView() {
  FStatisticDocument->ChangedEvent = nullptr;
  FStatisticDocument->PeriodChangedEvent = nullptr;
  FStatisticDocument->NonPersistentFrameBecameMeaninglessEvent = nullptr;
}

// Does nothing until the period edits exist, as the data side may change its period before the
// tool bar is built. CreateToolBar calls it again once they do.
void TStatisticFrameView::ShowPeriod() {
  if (PeriodEdits.StartTime) PeriodEdits.Set(FStatisticDocument->StartDateTime(), FStatisticDocument->EndDateTime());
}

void TStatisticFrameView::ReadPeriodEdits() { FStatisticDocument->SetPeriod(PeriodEdits.Start(), PeriodEdits.End()); }

// Builds one line describing the window from what its controls show rather than from the data
// side. A window without period edits, captioned Log, with a glowing update button and 12 rows
// gives "Log" glow rows 12, if its content comes from ShownRows.
std::string TStatisticFrameView::ShownText() const {
  const auto text = [](const QAbstractSpinBox* aEdit) { return aEdit->text().toStdString(); };
  std::string line = "\"" + Caption() + "\"";
  if (PeriodEdits.StartTime)
    line += " period " + text(PeriodEdits.StartDate) + " " + text(PeriodEdits.StartTime) + " - " +
            text(PeriodEdits.EndDate) + " " + text(PeriodEdits.EndTime);
  if (UpdateGlowEffect && UpdateGlowEffect->Glowing()) line += " glow";
  return line + " " + ShownContent();
}

// Walks every widget of the application, child and hidden ones included, and keeps those that are
// statistics windows. The order of the lines follows Qt's widget list and should not be relied on.
std::vector<std::string> StatisticWindowsShown() {
  std::vector<std::string> lines;
  for (QWidget* widget : QApplication::allWidgets())
    if (const auto* view = dynamic_cast<const TStatisticFrameView*>(widget)) lines.push_back(view->ShownText());
  return lines;
}

// Joins a burst of changes into one redraw: after ten changes in a row the first queues Present
// and the other nine return at the flag.
void TStatisticFrameView::PresentLater() {
  if (FPresentQueued) return;
  FPresentQueued = true;
  QueueWhileAlive([this] {
    // Cleared before Present, so that a change made while presenting queues another pass instead
    // of being lost.
    FPresentQueued = false;
    Present();
  });
}

// The queued call holds only a weak pointer to FAlive. Once the window is destroyed lock() gives
// null and aProc, which usually captures this, is dropped without being run.
void TStatisticFrameView::QueueWhileAlive(std::function<void()> aProc) {
  MainThread().Queue([alive = std::weak_ptr<bool>(FAlive), proc = std::move(aProc)] {
    if (alive.lock()) proc();
  });
}

// Hands the new caption to the data side, then lets derived windows follow through CaptionChanged;
// the tool bar view renames its grid for accessibility there.
void TStatisticFrameView::OnRename() {
  if (!FStatisticDocument) return;
  FStatisticDocument->SetCaption(Caption());
  CaptionChanged();
}

void TStatisticFrameView::SaveAttachableFrameIfPersistent() {
  if (!Persistent()) return;
  // The caption is copied first because the save is done by the data side, from its own fields.
  FStatisticDocument->SetCaption(Caption());
  FStatisticDocument->SaveStatisticFrame();
}

void TStatisticFrameView::resizeEvent(QResizeEvent* aEvent) {
  TAttachableFrame::resizeEvent(aEvent);
  // Any save of the data side writes the size the window has.
  FStatisticDocument->SetSize(aEvent->size().width(), aEvent->size().height());
}

// aAdd is null for windows without an add button; ShowGlows then leaves that effect out.
void TStatisticFrameView::CreateGlows(QToolButton* aUpdate, QToolButton* aAdd) {
  UpdateGlowEffect = new TGlowEffect(aUpdate, "UpdateInnerGlowEffect");
  if (aAdd) AddGlowEffect = new TGlowEffect(aAdd, "AddInnerGlowEffect");
}

// Reads both states afresh on each call. OnIdle calls it, so the glows follow the data side
// without an event of their own.
void TStatisticFrameView::ShowGlows() {
  const TStatisticGlows glows = FStatisticDocument->Glows();
  if (UpdateGlowEffect) UpdateGlowEffect->SetGlowing(glows.Update);
  if (AddGlowEffect) AddGlowEffect->SetGlowing(glows.Add);
}

// ---- TStatisticToolBarView

TStatisticToolBarView::TStatisticToolBarView(std::shared_ptr<TStatisticFrame> aDocument, TStatisticViewKind aKind,
                                             TToolBarTexts aTexts)
    : TStatisticFrameView(std::move(aDocument), std::move(aKind)), FTexts(aTexts) {}

// Has to run before the other tool bar methods: they use ToolBar and SettingsPopupMenu, made here.
// The layout is returned so that the caller can place its content under the bar.
QVBoxLayout* TStatisticToolBarView::CreateToolBar() {
  FLayout = new QVBoxLayout(this);
  FLayout->setContentsMargins(0, 0, 0, 0);
  FLayout->setSpacing(0);
  ToolBar = new QToolBar(this);
  ToolBar->setObjectName("ToolBar");
  ToolBar->setIconSize(QSize(16, 16));
  FLayout->addWidget(ToolBar);
  UpdateSpeedButton = AddToolButton("UpdateSpeedButton", 12);
  OnClick(UpdateSpeedButton, [this] { UpdateFromToolbar(); });
  PeriodEdits.Create(ToolBar);
  // Calls made before this point found no edits, so the period is filled in now.
  ShowPeriod();
  ToolBar->addSeparator();
  SettingsPopupMenu = new QMenu(this);
  SettingsPopupMenu->setObjectName("SettingsPopupMenu");
  return FLayout;
}

// The button's action is taken as the last one in the bar, so nothing may be added between making
// the button and hiding it. Visibility is decided once, from Persistent() at this moment.
QToolButton* TStatisticToolBarView::AddToolButton(const char* aName, int aImage, bool aPersistentOnly) {
  QToolButton* button = AddStatisticToolButton(ToolBar, aName, aImage);
  // A hidden tool bar widget keeps its place unless its action is hidden.
  if (aPersistentOnly) ToolBar->actions().back()->setVisible(Persistent());
  return button;
}

// The connection has this as its context and so ends with the window. The work goes through
// RunGuarded, like the menu handlers below.
void TStatisticToolBarView::OnClick(QToolButton* aButton, std::function<void()> aRun) {
  connect(aButton, &QToolButton::clicked, this, [aRun = std::move(aRun)] { RunGuarded(aRun); });
}

// Call it once, after all buttons are made: optional ones are tested for null here, and one
// created later gets no menu or handler. The settings, save and autoreport buttons are used
// without a test, so each window must have them.
void TStatisticToolBarView::WireToolBar(const std::vector<int>& aFormats) {
  CreateGlows(UpdateSpeedButton, AddSpeedButton);
  // Checks the edit right of this window's kind. Handlers copy this lambda, since they run long
  // after WireToolBar has returned.
  const auto edit = [this] { StatisticDocument()->AssertPermissionAndObjectIfPersistent(FTexts.EditRight); };
  // For menus whose content depends on the data side: the right is checked first, then check marks
  // and item lists are rebuilt. The add menu has fixed items and takes the plain check.
  const auto refreshed = [this, edit] {
    edit();
    RefreshToolBar();
    RefreshMenus();
  };
  PopupMenuOnClick(SettingsSpeedButton, SettingsPopupMenu, refreshed);

  SavePopupMenu = new QMenu(this);
  SavePopupMenu->setObjectName("SavePopupMenu");
  QAction** items[] = {&SaveTxtMenuItem, &SaveCsvMenuItem, &SavePdfMenuItem};
  const char* names[] = {"SaveTxtMenuItem", "SaveCsvMenuItem", "SavePdfMenuItem"};
  // Formats are indexes into items and names: 0 is text, 1 CSV, 2 PDF. With {0, 2} the window gets
  // text and PDF items and SaveCsvMenuItem is not set. A value outside 0 to 2 would read past the
  // arrays.
  for (int format : aFormats) {
    QAction* item = SavePopupMenu->addAction(QString());
    item->setObjectName(names[format]);
    connect(item, &QAction::triggered, this, [this, format] { RunGuarded([&] { Export(format); }); });
    *items[format] = item;
  }
  PopupMenuOnClick(SaveSpeedButton, SavePopupMenu,
                   [this] { StatisticDocument()->AssertPermissionAndObjectIfPersistent(FTexts.SaveRight); });

  if (AddSpeedButton) {
    AddPopupMenu = new QMenu(this);
    AddPopupMenu->setObjectName("AddPopupMenu");
    ParameterMenuItem = AddPopupMenu->addAction(StatisticTableImage(5), QString());
    ParameterMenuItem->setObjectName("ParameterMenuItem");
    connect(ParameterMenuItem, &QAction::triggered, this, [this] { RunGuarded([this] { AddParameters(); }); });
    StatisticViewMenuItem = AddPopupMenu->addAction(StatisticTableImage(15), QString());
    StatisticViewMenuItem->setObjectName("StatisticViewMenuItem");
    connect(StatisticViewMenuItem, &QAction::triggered, this, [this] { RunGuarded([this] { AddView(); }); });
    PopupMenuOnClick(AddSpeedButton, AddPopupMenu, edit);
  }
  if (RemoveSpeedButton) {
    RemovePopupMenu = new QMenu(this);
    RemovePopupMenu->setObjectName("RemovePopupMenu");
    PopupMenuOnClick(RemoveSpeedButton, RemovePopupMenu, refreshed);
  }
  if (StatisticViewsSettingsSpeedButton) {
    StatisticViewsSettingsPopupMenu = new QMenu(this);
    StatisticViewsSettingsPopupMenu->setObjectName("StatisticViewsSettingsPopupMenu");
    PopupMenuOnClick(StatisticViewsSettingsSpeedButton, StatisticViewsSettingsPopupMenu, refreshed);
  }
  if (OrderSpeedButton)
    OnClick(OrderSpeedButton, [this, edit] {
      edit();
      OrderItems();
    });
  if (AutoUpdateModeSpeedButton) {
    AutoUpdateModeSpeedButton->setCheckable(true);
    // toggled also fires when code calls setChecked, not only on a press, so the handler has to
    // tell the two apart.
    connect(AutoUpdateModeSpeedButton, &QToolButton::toggled, this, [this](bool aChecked) {
      RunGuarded([&] {
        // When the button already agrees with the data side, the signal came from a refresh and
        // there is nothing to switch. This also ends the recursion started by the setChecked
        // calls.
        if (aChecked == StatisticDocument()->AutoUpdate()) return;
        StatisticDocument()->AssertPermissionAndObjectIfPersistent(FTexts.ViewRight);
        SwitchAutoUpdateMode(aChecked);
      });
      // Puts the button back if the mode was not switched. Say the mode is off and the press is
      // refused: the button is checked but AutoUpdate() is still false, so setChecked(false) fires
      // toggled(false), which matches the data side and returns.
      AutoUpdateModeSpeedButton->setChecked(StatisticDocument()->AutoUpdate());
    });
  }
  // An accepted dialog goes straight to SettingsChanged rather than Changed, so the menus and rows
  // are not refreshed by this handler.
  OnClick(AutoreportSpeedButton, [this, edit] {
    edit();
    if (ShowAutoreportSettingsForm(StatisticDocument()->Autoreport()))
      StatisticDocument()->SettingsChanged(LoadResString(SAutoreportSettingsComment));
  });
}

// Gives null when the data side is not a table. The methods for parameters, views, order and auto
// update use the result untested, so their buttons belong only on windows over a
// TStatisticTableFrame.
TStatisticTableFrame* TStatisticToolBarView::TableDocument() const {
  return dynamic_cast<TStatisticTableFrame*>(StatisticDocument().get());
}

// The mode is set before RefreshToolBar, which checks the button from AutoUpdate(); in the other
// order the button would return to its old state.
void TStatisticToolBarView::SwitchAutoUpdateMode(bool aOn) {
  TableDocument()->SetAutoUpdateMode(aOn);
  TableDocument()->SettingsChanged(LoadResString(SStatisticAutoUpdateComment));
  RefreshToolBar();
  Present();
}

// Copies the pointers one by one because a vector of TParameter* does not convert to a vector of
// const TParameter*.
std::vector<const TParameter*> TStatisticToolBarView::ConstParameters() const {
  std::vector<const TParameter*> parameters;
  for (TParameter* parameter : TableDocument()->AttachedParameters()) parameters.push_back(parameter);
  return parameters;
}

// Leaves everything as it was when the selection is not accepted. Several parameters are attached
// first and reported by a single Changed, so the window is redrawn once for the whole selection.
void TStatisticToolBarView::AddParameters() {
  std::vector<TParameter*> parameters;
  if (!SelectParameters(parameters)) return;
  for (TParameter* parameter : parameters) TableDocument()->Attach(parameter);
  Changed(LoadResString(*FTexts.ParameterAddedComment), FTexts.ItemsEffect);
}

void TStatisticToolBarView::AddView() {
  std::unique_ptr<TStatisticView> view = AddStatisticView(ConstParameters(), FTexts.ViewFamily);
  // The cast comes before release(): if no view was made, or one of another type, the unique_ptr
  // still owns it and frees it on return. After a successful cast ownership passes to the data
  // side through the derived pointer.
  auto* dataset = dynamic_cast<TStatisticDatasetView*>(view.get());
  if (!dataset) return;
  view.release();
  TableDocument()->AddStatisticView(std::unique_ptr<TStatisticDatasetView>(dataset));
  Changed(LoadResString(*FTexts.ViewAddedComment), FTexts.ItemsEffect);
}

// The dialog edits the very object the data side holds, so an accepted edit must be announced with
// StatisticViewChanged before the window is refreshed.
void TStatisticToolBarView::EditView(TStatisticDatasetView* aView) {
  if (!EditStatisticView(*aView, ConstParameters())) return;
  TableDocument()->StatisticViewChanged(*aView);
  Changed(LoadResString(*FTexts.ViewSettingsComment), FTexts.ItemsEffect);
}

// Takes a GUID rather than an item pointer, as the list may have changed since the menu was built;
// an item that is gone is ignored. Nothing is removed until the prompt is accepted.
void TStatisticToolBarView::RemoveItem(const TGUID& aGUID) {
  const TStatisticItem* item = TableDocument()->FindItem(aGUID);
  if (!item) return;
  if (!DeletePrompt(LoadResStringFormat(*FTexts.RemovePrompt, {item->Text}))) return;
  // An item without a parameter is taken to be a view. The item pointer is not used after this
  // step, because detaching may invalidate it.
  if (item->Parameter)
    TableDocument()->Deattach(item->Parameter);
  else
    TableDocument()->DeattachStatisticView(item->View);
  // The clicked menu item is freed with its menu's items, after its handler returned.
  QTimer::singleShot(0, this, [this] {
    // Changed leads to RefreshItemMenus, whose clear() deletes the action still emitting
    // triggered, hence the wait for the next turn of the event loop. The item itself is already
    // detached. With this as context, the timer does nothing if the window is gone by then.
    RunGuarded([this] { Changed(LoadResString(*FTexts.ItemRemovedComment), FTexts.ItemsEffect); });
  });
}

// Each row carries a pointer to its item through the dialog, so the new order is read back as
// GUIDs, and items with equal texts stay distinct. Rows A, B, C moved to C, A, B give the GUIDs in
// that order.
void TStatisticToolBarView::OrderItems() {
  std::vector<TOrderingItem> items;
  for (const TStatisticItem& item : TableDocument()->Items()) items.push_back({&item, item.Text});
  if (!ExecuteListBoxOrdering(LoadResString(*FTexts.OrderHint), items)) return;
  std::vector<TGUID> order;
  for (const TOrderingItem& item : items) order.push_back(static_cast<const TStatisticItem*>(item.Object)->GUID);
  TableDocument()->SetItemsOrder(order);
  Changed(LoadResString(*FTexts.ItemsOrderComment), FTexts.ItemsEffect);
}

// Windows without a remove menu have no item lists to fill. The others get one remove entry for
// each item, and a settings entry for each calculated view if they have that menu.
void TStatisticToolBarView::RefreshItemMenus() {
  if (!RemovePopupMenu) return;
  RemovePopupMenu->clear();
  if (StatisticViewsSettingsPopupMenu) StatisticViewsSettingsPopupMenu->clear();
  for (const TStatisticItem& item : TableDocument()->Items()) {
    const TGUID guid = item.GUID;
    QAction* remove = RemovePopupMenu->addAction(StatisticTableImage(item.View ? 15 : 5), AsWritten(item.Text));
    connect(remove, &QAction::triggered, this, [this, guid] { RunGuarded([&] { RemoveItem(guid); }); });
    if (item.View && StatisticViewsSettingsPopupMenu) {
      // The settings action keeps the view's pointer, not its GUID, so this menu must be rebuilt
      // whenever the list of items changes.
      TStatisticDatasetView* view = item.View;
      QAction* settings = StatisticViewsSettingsPopupMenu->addAction(StatisticTableImage(15), AsWritten(item.Text));
      connect(settings, &QAction::triggered, this, [this, view] { RunGuarded([&] { EditView(view); }); });
    }
  }
}

// aComment is captured by reference and must outlive the menu, as the resource strings at
// namespace scope do. Its text is loaded on the click, and so in the language then in use. The
// value is set before Changed, which redraws from it.
QAction* TStatisticToolBarView::AddSettingItem(QMenu* aMenu, const char* aName, std::function<void(bool)> aSet,
                                               const TResourceString& aComment, TSettingEffect aEffect) {
  return AddCheckItem(aMenu, aName, [this, aSet = std::move(aSet), &aComment, aEffect](bool aChecked) {
    aSet(aChecked);
    Changed(LoadResString(aComment), aEffect);
  });
}

// The pointer serves both ways: a click writes through it and RefreshToolBar reads the check mark
// from it. It must stay valid as long as the window.
void TStatisticToolBarView::AddRelativeTimeItem(bool* aValue, TSettingEffect aEffect) {
  FRelativeDateTime = aValue;
  RelativeDateTimeMenuItem = AddSettingItem(
      SettingsPopupMenu, "RelativeDateTimeMenuItem", [aValue](bool aChecked) { *aValue = aChecked; },
      SStatisticRelativeTimeComment, aEffect);
}

// The positions in FDataTypes matter: RefreshToolBar pairs index 0 with real time, 1 with
// automatic and 2 with manual data.
void TStatisticToolBarView::AddDataTypeItems(bool* aRealTime, bool* aAutomatic, bool* aManual,
                                             const TResourceString& aComment, TSettingEffect aEffect) {
  FDataTypes[0] = aRealTime;
  FDataTypes[1] = aAutomatic;
  FDataTypes[2] = aManual;
  DataTypeMenuItem = SettingsPopupMenu->addMenu(QString());
  DataTypeMenuItem->setObjectName("DataTypeMenuItem");
  QAction** items[] = {&RealTimeDataMenuItem, &AutomaticStatisticDataMenuItem, &ManualStatisticDataMenuItem};
  const char* names[] = {"RealTimeDataMenuItem", "AutomaticStatisticDataMenuItem", "ManualStatisticDataMenuItem"};
  for (int i = 0; i < 3; ++i)
    *items[i] = AddSettingItem(
        DataTypeMenuItem, names[i], [value = FDataTypes[i]](bool aChecked) { *value = aChecked; }, aComment, aEffect);
}

void TStatisticToolBarView::AddSortItems(const TResourceString& aComment) {
  OrderMenuItem = SettingsPopupMenu->addMenu(QString());
  OrderMenuItem->setObjectName("OrderMenuItem");
  // One radio group: a click on the checked item leaves it checked, so one order always holds.
  auto* order = new QActionGroup(this);
  order->setExclusive(true);
  for (const bool ascending : {true, false}) {
    // The handler ignores the check state it is given and sets the direction its item stands for.
    QAction* item = AddSettingItem(
        OrderMenuItem, ascending ? "AscendingMenuItem" : "DescendingMenuItem",
        [this, ascending](bool) { StatisticDocument()->SetAscending(ascending); }, aComment);
    order->addAction(item);
    (ascending ? AscendingMenuItem : DescendingMenuItem) = item;
  }
}

// Only makes the item; its text, which contains the period, and whether it is open are set in
// RefreshToolBar.
void TStatisticToolBarView::AddSlidingFrameItem(int64_t* aValue) {
  FSlidingFrame = aValue;
  AutoupdateSlidingFrameMenuItem = SettingsPopupMenu->addAction(QString());
  // The item says what opens it while it is closed.
  SettingsPopupMenu->setToolTipsVisible(true);
  AutoupdateSlidingFrameMenuItem->setObjectName("AutoupdateSlidingFrameMenuItem");
  connect(AutoupdateSlidingFrameMenuItem, &QAction::triggered, this, [this, aValue] {
    RunGuarded([&] {
      // The dialog works on a copy, so a cancelled input leaves the setting untouched.
      int64_t span = *aValue;
      if (!InputTimeSpan(Caption(), LoadResString(SSlidingFramePrompt), span)) return;
      *aValue = span;
      Changed(LoadResString(SStatisticSlidingFrameComment));
    });
  });
}

// aValue, aCaption and aPrompt are used at each click, long after this call, so all three must
// outlive the menu item.
void TStatisticToolBarView::AddCommentItem(std::string* aValue, const TResourceString& aCaption,
                                           const TResourceString& aPrompt) {
  CommentMenuItem = SettingsPopupMenu->addAction(QString());
  CommentMenuItem->setObjectName("CommentMenuItem");
  connect(CommentMenuItem, &QAction::triggered, this, [this, aValue, &aCaption, &aPrompt] {
    RunGuarded([&] {
      std::string comment = *aValue;
      if (!UserDialogs().InputQuery(LoadResString(aCaption), LoadResString(aPrompt), comment)) return;
      *aValue = comment;
      Changed(LoadResString(SStatisticFormCommentComment));
    });
  });
}

void TStatisticToolBarView::AddAutoResizeColumnsItem(bool* aValue) {
  FAutoResizeColumns = aValue;
  AutoResizeColumnsMenuItem = AddSettingItem(
      SettingsPopupMenu, "AutoResizeColumnsMenuItem", [aValue](bool aChecked) { *aValue = aChecked; },
      SAutoResizeComment);
}

// One table serves all kinds of window: an entry is skipped when the control was not created or
// the kind has no text for it. It can be run again after a change of language.
void TStatisticToolBarView::RetranslateToolBar() {
  const std::pair<QToolButton*, const TResourceString*> hints[] = {
      {UpdateSpeedButton, FTexts.UpdateHint},
      {SettingsSpeedButton, &SStatisticSettingsHint},
      {SaveSpeedButton, FTexts.SaveHint},
      {AddSpeedButton, FTexts.AddHint},
      {RemoveSpeedButton, FTexts.RemoveHint},
      {OrderSpeedButton, FTexts.OrderHint},
      {AutoUpdateModeSpeedButton, FTexts.AutoUpdateModeHint},
      {AutoreportSpeedButton, &SAutoreportHint},
      {StatisticViewsSettingsSpeedButton, FTexts.ViewsSettingsHint}};
  for (const auto& [button, hint] : hints)
    if (button && hint) SetStatisticToolButtonHint(button, Q(*hint));
  PeriodEdits.SetHints(Q(SPeriodStartTimeHint), Q(SPeriodStartDateHint), Q(SPeriodEndTimeHint), Q(SPeriodEndDateHint));
  const std::pair<QAction*, const TResourceString*> texts[] = {
      {SaveTxtMenuItem, &SSaveAsTextItem},
      {SaveCsvMenuItem, FTexts.SaveCsvItem},
      {SavePdfMenuItem, FTexts.SavePdfItem},
      {ParameterMenuItem, &SStatisticParameterItem},
      {StatisticViewMenuItem, &SStatisticViewItem},
      {RelativeDateTimeMenuItem, &SStatisticRelativeTimeItem},
      {RealTimeDataMenuItem, &SStatisticRealTimeDataItem},
      {AutomaticStatisticDataMenuItem, &SStatisticAutomaticDataItem},
      {ManualStatisticDataMenuItem, &SStatisticManualDataItem},
      {AscendingMenuItem, &SAscendingItem},
      {DescendingMenuItem, &SDescendingItem},
      {CommentMenuItem, &SStatisticCommentItem},
      {AutoResizeColumnsMenuItem, &SAutoResizeColumnsItem}};
  for (const auto& [item, text] : texts)
    if (item && text) item->setText(Q(*text));
  if (DataTypeMenuItem) DataTypeMenuItem->setTitle(Q(SStatisticDataTypeItem));
  if (OrderMenuItem) OrderMenuItem->setTitle(Q(SSortItem));
  // Texts composed from current values, such as the sliding period and the reasons on closed
  // controls, are made there and need the new language too.
  RefreshToolBar();
}

// Copies state from the data side and the bound settings into the controls, never the other way,
// so it may be called at any time after WireToolBar.
void TStatisticToolBarView::RefreshToolBar() {
  const std::pair<QAction*, const bool*> checks[] = {{RelativeDateTimeMenuItem, FRelativeDateTime},
                                                     {RealTimeDataMenuItem, FDataTypes[0]},
                                                     {AutomaticStatisticDataMenuItem, FDataTypes[1]},
                                                     {ManualStatisticDataMenuItem, FDataTypes[2]},
                                                     {AutoResizeColumnsMenuItem, FAutoResizeColumns}};
  for (const auto& [item, value] : checks)
    if (item && value) item->setChecked(*value);
  if (AscendingMenuItem) AscendingMenuItem->setChecked(StatisticDocument()->Ascending());
  if (DescendingMenuItem) DescendingMenuItem->setChecked(StatisticDocument()->Descending());
  // The period is part of the text, so it is rewritten on each refresh. The item is open only
  // while auto update is on; otherwise its reason names the auto update button to press, or an
  // empty text if the kind has no such hint.
  if (AutoupdateSlidingFrameMenuItem) {
    AutoupdateSlidingFrameMenuItem->setText(
        Q(LoadResStringFormat(SSlidingFrameItem, {SummaryDuration(*FSlidingFrame)})));
    ApplyControlState(
        AutoupdateSlidingFrameMenuItem,
        ControlState(StatisticDocument()->AutoUpdate(),
                     PressReason(FTexts.AutoUpdateModeHint ? LoadResString(*FTexts.AutoUpdateModeHint) : "")));
  }
  // If this changes the button, its toggled handler runs, finds the same state in the data side
  // and returns.
  if (AutoUpdateModeSpeedButton) AutoUpdateModeSpeedButton->setChecked(StatisticDocument()->AutoUpdate());
  RefreshItemMenus();
}

// The common end of a settings change; the caller has already written the new value. The effect is
// taken before the data side is told, and the controls and rows are refreshed last so that they
// show the result. Present is called directly, without waiting for a queued redraw.
void TStatisticToolBarView::Changed(const std::string& aComment, TSettingEffect aEffect) {
  TakeSetting(aEffect);
  StatisticDocument()->SettingsChanged(aComment);
  RefreshToolBar();
  RefreshMenus();
  Present();
}

void TStatisticToolBarView::UpdateFromToolbar() {
  // The edits are read first, since the update works with the period held by the data side.
  ReadPeriodEdits();
  StatisticDocument()->ExecuteUpdate();
  Present();
}

void TStatisticToolBarView::Export(int aFormat) {
  // The order must match the names in WireToolBar, as the same index is used for both. The
  // callback holds this local array by reference and can only be used until Export returns.
  const TAutoreportFormat formats[] = {TAutoreportFormat::TXT, TAutoreportFormat::CSV, TAutoreportFormat::PDF};
  ExecuteTableExport(
      LoadResString(*FTexts.FileTitle), aFormat,
      [this, &formats](int aKind, const std::string& aFile, const TUser* aUser) {
        StatisticDocument()->ExportToFile(formats[aKind], aFile, aUser);
      },
      LoadResString(*FTexts.Saved));
}

// Compares nothing with the previous pass: the state is worked out and applied anew each time.
// Settings, save and autoreport stay open in auto update mode, as does the mode button itself,
// which is the way out of it.
bool TStatisticToolBarView::OnIdle() {
  const bool manual = !StatisticDocument()->AutoUpdate();
  std::vector<QWidget*> controls{UpdateSpeedButton, PeriodEdits.StartTime, PeriodEdits.StartDate, PeriodEdits.EndTime,
                                 PeriodEdits.EndDate};
  for (QWidget* widget : std::initializer_list<QWidget*>{AddSpeedButton, RemoveSpeedButton, OrderSpeedButton,
                                                         StatisticViewsSettingsSpeedButton})
    controls.push_back(widget);
  // Derived windows name further controls to close here; null entries are allowed and skipped
  // below.
  for (QWidget* widget : ManualModeControls()) controls.push_back(widget);
  // Closed while the window follows the polls, and they say so.
  const TControlState state =
      ControlState(manual, ReleaseReason(FTexts.AutoUpdateModeHint ? LoadResString(*FTexts.AutoUpdateModeHint) : ""));
  for (QWidget* widget : controls)
    if (widget) ApplyControlState(widget, state);
  ShowGlows();
  return true;
}

// With 12 rows it gives "rows 12", and "rows 0 hint" for an empty grid whose hint is shown.
// isHidden is used rather than isVisible, so a hint not hidden itself counts even while its window
// is off the screen. The grid must exist.
std::string TStatisticToolBarView::ShownRows(const QWidget* aHint) const {
  std::string rows = "rows " + std::to_string(Grid->model()->rowCount());
  return aHint && !aHint->isHidden() ? rows + " hint" : rows;
}

// May be called before CreateGrid, when there is no model yet.
void TStatisticToolBarView::ForgetModel() {
  if (Model) Model->Forget();
}

// Makes a read-only grid selected by whole rows, and returns it for the caller to place in the
// layout. The model is a child of the grid and is destroyed with it.
QTableView* TStatisticToolBarView::CreateGrid(int aGlyphColumn) {
  Grid = new QTableView(this);
  Grid->setObjectName("Grid");
  // Grid is assigned before this, because eventFilter recognises the grid by comparing with that
  // member.
  Grid->installEventFilter(this);
  Model = new TStatisticTableModel(Grid);
  Model->GlyphColumn = aGlyphColumn;
  Grid->setModel(Model);
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->verticalHeader()->setVisible(false);
  Grid->verticalHeader()->setDefaultSectionSize(20);
  return Grid;
}

void TStatisticToolBarView::CaptionChanged() {
  if (Grid) Grid->setAccessibleName(Q(Caption()));
}

bool TStatisticToolBarView::eventFilter(QObject* aWatched, QEvent* aEvent) {
  // The grid is placed by the layout only once shown: its own resize, and its showing with the
  // size the layout gave it before, set the widths.
  if (aWatched == Grid && (aEvent->type() == QEvent::Resize || aEvent->type() == QEvent::Show)) AdjustColumns();
  // Events are only observed: the base class decides, so the grid still gets its own resize and
  // show handling.
  return TStatisticFrameView::eventFilter(aWatched, aEvent);
}

// The base class first stores the new size in the data side. Grid is null until CreateGrid has
// run, and a resize before that has no columns to fit.
void TStatisticToolBarView::resizeEvent(QResizeEvent* aEvent) {
  TStatisticFrameView::resizeEvent(aEvent);
  if (Grid) AdjustColumns();
}

// Pairs the strings declared at the top with their English texts by address. Text marks such as %s
// must be the same in both languages, because one LoadResStringFormat call fills either.
void RegisterStatisticFrameViewTexts() {
  AddEnglishResourceStrings({
      {&SStatisticParameterItem, "Parameter"},
      {&SStatisticViewItem, "Calculated view"},
      {&SStatisticRelativeTimeItem, "Relative time"},
      {&SStatisticDataTypeItem, "Data type"},
      {&SStatisticRealTimeDataItem, "Received from real time polls"},
      {&SStatisticAutomaticDataItem, "Downloaded from device memory (automatic archive)"},
      {&SStatisticManualDataItem, "Downloaded from device memory (manual archive)"},
      {&SStatisticCommentItem, "Comment"},
      {&SStatisticViewsSettingsHint, "Calculated views settings"},
      {&SSlidingFrameItem, "Sliding frame period: %s"},
      {&SSlidingFramePrompt, "Enter sliding frame period"},
      {&SStatisticRelativeTimeComment, "relative time"},
      {&SStatisticAutoUpdateComment, "autoupdate mode"},
      {&SStatisticParameterAddedComment, "Parameter added"},
      {&SStatisticViewAddedComment, "calculated view added"},
      {&SStatisticViewSettingsComment, "calculated view settings"},
      {&SStatisticSlidingFrameComment, "sliding frame period"},
      {&SStatisticFormCommentComment, "form comment"},
  });
}

}  // namespace km
