// The main window's tab host: the document windows of the running system, docked as tabs or
// detached into container windows, the history of active tabs, the View menu's items of the
// windows, and the arrangement kept in "mainform.ini".
#include "base/IniFilesClassHelperUnit.h"
#include "shell/text/QtTextUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "model/UserUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "shell/AccessibleTextUnit.h"
#include "shell/AttachableFrameUnit.h"
#include "shell/CommonFormsUnit.h"
#include "shell/ImageListIconsUnit.h"
#include "shell/MainFormUnit.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace km {

namespace {

// The tab history keeps the last activations only.
constexpr size_t kTabHistoryLimit = 100;
// CreateDefaultDevicesTreeFrame looks the window kind up by this text; if no kind is registered
// under it, no default window is made.
constexpr const char* kDevicesTreeFrame = "TDevicesTreeFrame";

// Minimized is tested first, so a window both minimized and maximized is written as 1. Full screen
// alone gives 0; the main window keeps that in a key of its own.
int WindowStateCode(Qt::WindowStates aState) {
  if (aState & Qt::WindowMinimized) return 1;
  if (aState & Qt::WindowMaximized) return 2;
  return 0;
}

// A code outside 1 and 2, such as 7 from an edited file, gives the normal state.
Qt::WindowStates WindowStateOf(int aCode) {
  switch (aCode) {
    case 1: return Qt::WindowMinimized;
    case 2: return Qt::WindowMaximized;
    default: return Qt::WindowNoState;
  }
}

// The restored geometry, whatever the state.
QRect NormalGeometry(const QWidget& aWidget) {
  // In these states geometry() is what the window occupies now; saving that would lose the size it
  // returns to.
  return aWidget.isMaximized() || aWidget.isMinimized() || aWidget.isFullScreen() ? aWidget.normalGeometry()
                                                                                  : aWidget.geometry();
}

void WriteGeometry(TMemIniFile& aIni, const std::string& aSection, const QWidget& aWidget) {
  const QRect g = NormalGeometry(aWidget);
  aIni.WriteInteger(aSection, "Top", g.top());
  aIni.WriteInteger(aSection, "Left", g.left());
  aIni.WriteInteger(aSection, "Height", g.height());
  aIni.WriteInteger(aSection, "Width", g.width());
  aIni.WriteInteger(aSection, "WindowState", WindowStateCode(aWidget.windowState()));
}

// The window's present geometry is the default for each key, so a missing file or section leaves
// it where it is.
void ReadGeometry(const TMemIniFile& aIni, const std::string& aSection, QWidget& aWidget) {
  const QRect g = aWidget.geometry();
  const int top = aIni.ReadInteger(aSection, "Top", g.top());
  const int left = aIni.ReadInteger(aSection, "Left", g.left());
  const int height = aIni.ReadInteger(aSection, "Height", g.height());
  const int width = aIni.ReadInteger(aSection, "Width", g.width());
  // A size no screen has is a damaged file.
  if (width > 0 && width <= 100000 && height > 0 && height <= 100000) aWidget.setGeometry(left, top, width, height);
  // Set after the rectangle, so a maximized window still has the rectangle to return to. Without
  // the key the state is left alone.
  if (aIni.ValueExists(aSection, "WindowState"))
    aWidget.setWindowState(WindowStateOf(aIni.ReadInteger(aSection, "WindowState", 0)));
}

}  // namespace

// ---- the windows of the running system

void TMainForm::LoadDocumentWindows() {
  // Each window file is read once: a kind whose data side the shared start loaded wraps it.
  for (const TAttachableFrameKindInfo& kind : AttachableFrameKindsInLoadOrder())
    for (TAttachableFrame* frame : kind.WrapDocuments ? kind.WrapDocuments() : LoadAttachableFrames(kind))
      WireAttachableFrame(frame);
}

// Kinds without WrapDocuments are passed over here, because LoadDocumentWindows reads those from
// their window files. The layout is written only when at least one window was added.
void TMainForm::WrapLateDocuments() {
  bool made = false;
  for (const TAttachableFrameKindInfo& kind : AttachableFrameKindsInLoadOrder()) {
    if (!kind.WrapDocuments) continue;
    for (TAttachableFrame* frame : kind.WrapDocuments()) {
      WireAttachableFrame(frame);
      AttachFrame(frame, true);
      made = true;
    }
  }
  if (made) SaveMainForm();
}

void TMainForm::IdlePass() {
  bool done = true;
  // The loop runs over a copy, so a frame may change FFrames from its OnIdle. OnIdle stands left
  // of && on purpose: each frame gets its turn even after an earlier one returned false, and one
  // false is enough to leave FIdleDone false.
  for (TAttachableFrame* frame : std::vector<TAttachableFrame*>(FFrames)) done = frame->OnIdle() && done;
  FIdleDone = done;
}

void TMainForm::FreeDocumentWindows() {
  // No tab change is recorded while the tabs go.
  QSignalBlocker block(TabControl);
  FTabItemHistory.clear();
  for (auto& [frame, item] : FViewMenuItems) delete item;
  FViewMenuItems.clear();
  // The list is emptied before the first delete, so code reached from a destructor finds no
  // half-freed frames in it. Frames go before containers: a container that is still the Qt parent
  // of a frame would delete it too.
  for (TAttachableFrame* frame : std::exchange(FFrames, {})) delete frame;
  for (TContainerForm* container : std::exchange(FContainers, {})) delete container;
}

void TMainForm::CreateDefaultDevicesTreeFrame() {
  // Only once the devices-tree window kind exists; a fresh configuration then gets one window.
  auto kind = AttachableFrameKinds().Find(kDevicesTreeFrame);
  if (!kind) return;
  // One window of the kind, docked or detached, is enough to stop here, so a second call adds
  // nothing.
  for (TAttachableFrame* frame : FFrames)
    if (frame->FrameKind() == TAttachableFrameKind::DevicesTree) return;
  TAttachableFrame* frame = kind->Create(true);
  frame->SetCaption(LoadResString(*kind->KindWord) + " #1");
  WireAttachableFrame(frame);
  AttachFrame(frame, true);
  // The window's own save comes before the layout, which holds only its GUID; LoadMainForm can
  // place a GUID only when a loaded frame has it.
  frame->SaveAttachableFrameIfPersistent();
  SaveMainForm();
}

// Wiring the same frame twice is harmless: the list takes it once and the callbacks are replaced.
// Being in FFrames also means ownership, since FreeDocumentWindows deletes what is listed there.
void TMainForm::WireAttachableFrame(TAttachableFrame* aAttachableFrame) {
  if (std::find(FFrames.begin(), FFrames.end(), aAttachableFrame) == FFrames.end()) FFrames.push_back(aAttachableFrame);
  aAttachableFrame->DisableControlsProcedure = [this] { DisableUI(); };
  aAttachableFrame->EnableControlsProcedure = [this] { EnableUI(); };
  aAttachableFrame->NonPersistentFrameBecameMeaninglessEvent = [this](TAttachableFrame& aFrame) {
    RemoveTab(&aFrame);
    HideViewMenuItem(&aFrame);
    // Not freed inside its own event.
    MainThread().Queue([this, guard = QPointer<TMainForm>(this), frame = QPointer<TAttachableFrame>(&aFrame)] {
      // Either object may be gone by the time the queue runs, for example when the system is
      // unloaded first; both pointers then read null.
      if (!guard || !frame) return;
      // Looked up before the delete, because the search reads the frame's GUID.
      TContainerForm* container = FindContainerForm(frame);
      FFrames.erase(std::remove(FFrames.begin(), FFrames.end(), frame.data()), FFrames.end());
      delete frame.data();
      if (container) {
        ForgetContainer(container);
        delete container;
      }
    });
  };
}

// Gives a tab to frames that the saved layout did not place, so no loaded window stays out of
// reach.
void TMainForm::AttachUnplacedFrames() {
  for (TAttachableFrame* frame : FFrames)
    if (TabIndexOf(frame) < 0 && !FindContainerForm(frame)) AttachFrame(frame, false);
}

// aWindow is the area inside the frame and aFrame the area with it; only the position changes, not
// the size. Example with a desktop from 0,0: a window at top 10 with its frame at top -20 has an
// offset of -30, so the window moves to top 30 and the frame starts at 0.
QRect FittedWindowGeometry(const QRect& aWindow, const QRect& aFrame, const QRect& aDesktop) {
  QRect g = aWindow;
  // A window left beyond the desktop (a display since removed) comes back to its first column or
  // row.
  if (g.left() > aDesktop.right()) g.moveLeft(0);
  if (g.top() > aDesktop.bottom()) g.moveTop(0);
  // Its frame, the title bar with it, starts on the desktop: a window whose title bar is above or
  // left of the screen can be neither dragged nor closed.
  const QPoint frameOffset = aFrame.topLeft() - aWindow.topLeft();
  // Computed from the position after the first step: a window brought back to left 0 with a frame
  // 8 pixels wide has its frame at -8, and so ends at left 8.
  const QPoint frame = g.topLeft() + frameOffset;
  if (frame.x() < aDesktop.left()) g.moveLeft(aDesktop.left() - frameOffset.x());
  if (frame.y() < aDesktop.top()) g.moveTop(aDesktop.top() - frameOffset.y());
  return g;
}

namespace {

void FitFormToScreen(QWidget& aWindow) {
  // A maximized or full-screen window is placed by the window system.
  if (aWindow.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  // The virtual geometry spans the screens joined into one desktop, so a window on a second
  // display is not pulled to the primary one.
  const QRect fitted = FittedWindowGeometry(aWindow.geometry(), aWindow.frameGeometry(), screen->virtualGeometry());
  if (fitted != aWindow.geometry()) aWindow.setGeometry(fitted);
}

// Fits a window to the screen again once it is on it: only then has a window manager framed it,
// and its frame, which the placing from the layout file does not know, can be seen to start above
// or left of the desktop.
class TFitOnceShown : public QObject {
 public:
  // Expose events go to the native window, not to the widget, so the filter sits on
  // windowHandle(), which must exist already. As a child of the widget this object goes with it if
  // the window is never shown.
  explicit TFitOnceShown(QWidget& aWindow) : QObject(&aWindow), FWindow(&aWindow) {
    aWindow.windowHandle()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override {
    // Expose also arrives when a window becomes hidden; isExposed() tells the two apart.
    if (aEvent->type() == QEvent::Expose && FWindow->windowHandle()->isExposed()) {
      aWatched->removeEventFilter(this);
      // After the window system's events that came with the first exposure: the frame is known.
      QTimer::singleShot(0, this, [this] {
        // The timer has this object as its context, so the call is dropped if the window is
        // destroyed first.
        FitFormToScreen(*FWindow);
        deleteLater();
      });
    }
    // The event is only watched; the window still handles it.
    return false;
  }

 private:
  QWidget* FWindow;
};

}  // namespace

void TMainForm::FitFormsToScreen() {
  FitFormToScreen(*this);
  for (TContainerForm* container : FContainers) FitFormToScreen(*container);
}

void TMainForm::FitFormToScreenOnceShown(QWidget& aWindow) {
  // Without a native window there is nothing to watch, so the call does nothing; the window must
  // have been created first.
  if (aWindow.windowHandle()) new TFitOnceShown(aWindow);
}

// ---- tabs and containers

TAttachableFrame* TMainForm::FindAttachableFrame(const TGUID& aGUID) const {
  for (TAttachableFrame* frame : FFrames)
    if (frame->GetGUID() == aGUID) return frame;
  return nullptr;
}

// The caption must match exactly; when several windows share it, the first in FFrames wins.
TAttachableFrame* TMainForm::FindAttachableFrameByCaption(const std::string& aCaption) const {
  for (TAttachableFrame* frame : FFrames)
    if (frame->Caption() == aCaption) return frame;
  return nullptr;
}

// Matches by GUID, not by pointer. A container whose frame has been extracted is skipped.
TContainerForm* TMainForm::FindContainerForm(const TAttachableFrame* aAttachableFrame) const {
  if (!aAttachableFrame) return nullptr;
  for (TContainerForm* container : FContainers)
    if (container->GetAttachableFrame() && container->GetAttachableFrame()->GetGUID() == aAttachableFrame->GetGUID())
      return container;
  return nullptr;
}

int TMainForm::TabIndexOf(const TAttachableFrame* aAttachableFrame) const {
  return aAttachableFrame ? TabControl->indexOf(const_cast<TAttachableFrame*>(aAttachableFrame)) : -1;
}

TAttachableFrame* TMainForm::ActiveFrame() const {
  return dynamic_cast<TAttachableFrame*>(TabControl->currentWidget());
}

// In tab order from left to right, which is the order SaveMainForm writes and LoadMainForm
// restores.
std::vector<TAttachableFrame*> TMainForm::TabFrames() const {
  std::vector<TAttachableFrame*> frames;
  for (int i = 0; i < TabControl->count(); ++i)
    if (auto* frame = dynamic_cast<TAttachableFrame*>(TabControl->widget(i))) frames.push_back(frame);
  return frames;
}

// May be called again for a docked frame: the tab is kept, its text and icon are refreshed and it
// becomes the current one. Returns the tab's index, or -1 for null.
int TMainForm::AttachFrame(TAttachableFrame* aAttachableFrame, bool aScrollToTab) {
  if (!aAttachableFrame) return -1;
  (void)aScrollToTab;  // the tab bar keeps its current tab in view itself
  int index = TabIndexOf(aAttachableFrame);
  if (index < 0) {
    index = TabControl->addTab(aAttachableFrame, QString());
    // Its close button is named by the tab bar's hint.
    if (QWidget* close = TabControl->tabBar()->tabButton(index, QTabBar::RightSide))
      SetAccessibleHint(close, TabControl->tabBar()->toolTip());
  }
  TabControl->setTabText(index, AsWritten(aAttachableFrame->Caption() + "  "));
  TabControl->setTabIcon(index, CommonImage(aAttachableFrame->GetFrameIconImageIndex()));
  UpdateViewMenuItem(aAttachableFrame);
  // setCurrentIndex signals a change only for a different index. The first tab put into an empty
  // tab control is current at once, so the activation is recorded here unless the history already
  // ends with this frame.
  if (TabControl->currentIndex() != index)
    TabControl->setCurrentIndex(index);
  else if (FTabItemHistory.empty() || FTabItemHistory.back() != aAttachableFrame)
    TabControlChange();
  return index;
}

// A frame that already has a container keeps it, and only the title and menu item are refreshed.
// With aVisible false the window stays as it was, which lets LoadMainForm place it before it is
// shown.
TContainerForm* TMainForm::DeattachFrame(TAttachableFrame* aAttachableFrame, bool aVisible) {
  if (!aAttachableFrame) return nullptr;
  TContainerForm* container = FindContainerForm(aAttachableFrame);
  if (!container) {
    container = new TContainerForm(this, aAttachableFrame, [this](TContainerForm& aContainer, QCloseEvent* aEvent) {
      ContainerFormClose(aContainer, aEvent);
    });
    FContainers.push_back(container);
  }
  container->setWindowTitle(Q(aAttachableFrame->Caption()));
  UpdateViewMenuItem(aAttachableFrame);
  if (aVisible) container->show();
  return container;
}

void TMainForm::TabControlChange() {
  TAttachableFrame* frame = ActiveFrame();
  if (!frame) return;
  FTabItemHistory.push_back(frame);
  // The newest entry is at the back, so the surplus goes from the front: at 101 entries the oldest
  // one is dropped. A frame may be listed many times.
  if (FTabItemHistory.size() > kTabHistoryLimit)
    FTabItemHistory.erase(FTabItemHistory.begin(),
                          FTabItemHistory.begin() + static_cast<long>(FTabItemHistory.size() - kTabHistoryLimit));
}

void TMainForm::RemoveTab(TAttachableFrame* aAttachableFrame) {
  const int index = TabIndexOf(aAttachableFrame);
  if (index < 0) return;
  // All entries of the frame go before a successor is chosen, so the back of the history is the
  // tab used before it.
  FTabItemHistory.erase(std::remove(FTabItemHistory.begin(), FTabItemHistory.end(), aAttachableFrame),
                        FTabItemHistory.end());
  const bool active = index == TabControl->currentIndex();
  {
    // Otherwise Qt's own choice of a neighbouring tab would be signalled and could enter the
    // history.
    QSignalBlocker block(TabControl);
    TabControl->removeTab(index);
    // removeTab does not delete the page; the frame lives on, without a parent, until its owner
    // frees or places it.
    aAttachableFrame->setParent(nullptr);
    if (!active || TabControl->count() == 0) return;
    int target = -1;
    if (!FTabItemHistory.empty()) target = TabIndexOf(FTabItemHistory.back());
    // Used when the history offers no docked frame: closing the tab at index 2 goes to 1, closing
    // the one at 0 goes to the tab that moved into its place.
    if (target < 0) target = index > 0 ? index - 1 : 0;
    TabControl->setCurrentIndex(target);
  }
  // The signal was blocked above, so the new current tab is recorded by hand.
  TabControlChange();
}

void TMainForm::ActivateFrame(TAttachableFrame* aAttachableFrame) {
  if (TContainerForm* container = FindContainerForm(aAttachableFrame)) {
    container->show();
    container->raise();
    container->activateWindow();
    return;
  }
  const int index = TabIndexOf(aAttachableFrame);
  if (index >= 0) TabControl->setCurrentIndex(index);
}

// Closing a container docks its window back as a tab instead of ending it. When the user lacks the
// right or the access to the object, the event is ignored and the container stays open.
void TMainForm::ContainerFormClose(TContainerForm& aContainer, QCloseEvent* aEvent) {
  TAttachableFrame* frame = aContainer.GetAttachableFrame();
  try {
    AssertUserPermission(TUserPermission::upAttachDeattachWindows);
    AssertUserObjectAccessible(frame->GetGUID(), frame->Caption());
  } catch (const std::exception& e) {
    aEvent->ignore();
    UserDialogs().ShowException(e);
    return;
  }
  // Taken out before docking, so that FindContainerForm no longer finds it here and the container
  // does not take the frame along when it is destroyed.
  aContainer.ExtractAttachableFrame();
  AttachFrame(frame, true);
  ReorderViewMenuItems();
  aEvent->accept();
  ForgetContainer(&aContainer);
  // This runs inside the container's own close event, so it may be destroyed only after the event
  // returns. It is off the list by then, and the save below writes the frame as a tab, not as a
  // window.
  aContainer.deleteLater();
  RunGuarded([this] { SaveMainForm(); });
}

// Only drops the pointer from the list; freeing the container is left to the caller.
void TMainForm::ForgetContainer(TContainerForm* aContainer) {
  FContainers.erase(std::remove(FContainers.begin(), FContainers.end(), aContainer), FContainers.end());
}

// ---- View menu

void TMainForm::UpdateViewMenuItem(TAttachableFrame* aAttachableFrame) {
  // A reference into the map: the first use inserts a null entry, and the new action is stored
  // through it.
  QAction*& item = FViewMenuItems[aAttachableFrame];
  if (!item) {
    item = FViewMenu->addAction(QString());
    connect(item, &QAction::triggered, this, [this, frame = QPointer<TAttachableFrame>(aAttachableFrame)] {
      if (frame) ActivateFrame(frame);
    });
  }
  item->setText(AsWritten(aAttachableFrame->Caption()));
  item->setIcon(CommonImage(aAttachableFrame->GetFrameIconImageIndex()));
}

void TMainForm::HideViewMenuItem(TAttachableFrame* aAttachableFrame) {
  auto it = FViewMenuItems.find(aAttachableFrame);
  if (it == FViewMenuItems.end()) return;
  // Deleting the action also takes it out of the menu.
  delete it->second;
  FViewMenuItems.erase(it);
}

void TMainForm::ReorderViewMenuItems() {
  std::vector<TAttachableFrame*> order = TabFrames();
  for (TContainerForm* container : FContainers)
    if (container->GetAttachableFrame()) order.push_back(container->GetAttachableFrame());
  for (TAttachableFrame* frame : order) {
    auto it = FViewMenuItems.find(frame);
    if (it == FViewMenuItems.end()) continue;
    // Removing and adding again moves an item to the end. Done in turn, this leaves the tabs'
    // items in tab order, followed by those of the containers.
    FViewMenu->removeAction(it->second);
    FViewMenu->addAction(it->second);
  }
}

// ---- mainform.ini

void TMainForm::SaveMainForm() {
  TMemIniFile ini(MainFormConfigFile());
  // Sections of an earlier save must go: with one container left, an old "Window1" would otherwise
  // be loaded again.
  ini.Clear();
  WriteGeometry(ini, "MainForm", *this);
  ini.WriteBool("MainForm", "FullScreen", isFullScreen());
  ini.WriteString("MainForm", "LastUser", FLastUser);
  int n = 0;
  // The number advances only for persistent frames, so the keys have no gaps: of three tabs with
  // the second not persistent, GUID0 and GUID1 are written. LoadMainForm stops at the first
  // missing number.
  for (TAttachableFrame* frame : TabFrames())
    if (frame->Persistent()) ini.WriteGUID("TabItems", "GUID" + std::to_string(n++), frame->GetGUID());
  int i = 0;
  for (TContainerForm* container : FContainers) {
    TAttachableFrame* frame = container->GetAttachableFrame();
    if (!frame || !frame->Persistent()) continue;
    const std::string section = "Window" + std::to_string(i++);
    ini.WriteGUID(section, "GUID", frame->GetGUID());
    WriteGeometry(ini, section, *container);
  }
  ini.UpdateFile();
}

void TMainForm::LoadMainForm() {
  TMemIniFile ini(MainFormConfigFile());
  ReadGeometry(ini, "MainForm", *this);
  // Full screen is added to the state just read, so a maximized window is maximized again on
  // leaving it.
  if (ini.ReadBool("MainForm", "FullScreen", isFullScreen())) setWindowState(windowState() | Qt::WindowFullScreen);
  FLastUser = ini.ReadString("MainForm", "LastUser", FLastUser);
  // A GUID that no loaded frame has is skipped and the loop goes on. The frames must therefore be
  // loaded before this runs.
  for (int n = 0; ini.ValueExists("TabItems", "GUID" + std::to_string(n)); ++n)
    if (TAttachableFrame* frame = FindAttachableFrame(ini.ReadGUID("TabItems", "GUID" + std::to_string(n), TGUID())))
      AttachFrame(frame, false);
  // Each attached tab became the current one in turn, so the first is chosen at the end.
  if (TabControl->count() > 0) TabControl->setCurrentIndex(0);
  for (int i = 0; ini.SectionExists("Window" + std::to_string(i)); ++i) {
    const std::string section = "Window" + std::to_string(i);
    TAttachableFrame* frame = FindAttachableFrame(ini.ReadGUID(section, "GUID", TGUID()));
    // A frame listed both as a tab and as a window stays a tab.
    if (!frame || TabIndexOf(frame) >= 0) continue;
    TContainerForm* container = DeattachFrame(frame, false);
    ReadGeometry(ini, section, *container);
  }
}

}  // namespace km
