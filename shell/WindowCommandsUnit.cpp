// The window commands: the first menu's exit, the new-window menu with a window of every
// registered kind, the View menu's arrangement of the windows (full screen, detach and attach
// all, the tabs order; the windows' own items follow the rows there, kept by the tab host), and
// the commands of the tab popup menu.
#include "base/LanguageManagerUnit.h"
#include "shell/text/QtTextUnit.h"
#include "shell/AccessibleTextUnit.h"
#include "shell/AttachableFrameUnit.h"
#include "shell/MainFormUnit.h"
#include "shell/MainMenuUnit.h"
#include "model/JournalUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/CommonFormsUnit.h"
#include "shell/ImageListIconsUnit.h"
#include "shell/ListOrderingUnit.h"
#include "shell/images/ImagesDataModuleUnit.h"
#include "platform/MainThreadDispatcher.h"

#include <QMenu>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>

#include <filesystem>
#include <stdexcept>

namespace km {

namespace {

// The Russian text is the source. Its English counterpart stands either beside the menu row as
// .English or in the list at the end of RegisterWindowCommands, so a new text needs an entry in
// one of the two.
KM_RESOURCESTRING(SNewWindowMenu, "Новое окно");
KM_RESOURCESTRING(SAdditionalMenu, "Дополнительные действия");
KM_RESOURCESTRING(SExitMenu, "Выйти из программы");
KM_RESOURCESTRING(SViewMenu, "Вид");
KM_RESOURCESTRING(SFullScreenMenu, "Полноэкранный режим");
KM_RESOURCESTRING(SAttachAllMenu, "Присоединить все окна");
KM_RESOURCESTRING(SDeattachAllMenu, "Отсоединить все окна");
KM_RESOURCESTRING(STabsOrderMenu, "Порядок вкладок");
KM_RESOURCESTRING(SRestrictFormsMenu, "Запретить перемещение и изменение размера окон");
KM_RESOURCESTRING(SRenameMenu, "Переименовать окно/вкладку");
KM_RESOURCESTRING(SDeattachMenu, "Отсоединить от главного окна");
KM_RESOURCESTRING(SMoveLeftMenu, "Переместить вкладку влево");
KM_RESOURCESTRING(SMoveRightMenu, "Переместить вкладку вправо");
KM_RESOURCESTRING(SFirstTab, "Вкладка уже первая");
KM_RESOURCESTRING(SLastTab, "Вкладка уже последняя");
KM_RESOURCESTRING(SSaveFormMenu, "Сохранить настройки окна");
KM_RESOURCESTRING(SDeleteFormMenu, "Удалить окно");
KM_RESOURCESTRING(SRenameCaption, "Переименование окна");
// Same Russian words as SNewWindowMenu but a separate text, because the English differs: "New
// form" in the menu, "New window" over the caption prompt.
KM_RESOURCESTRING(SNewWindowCaption, "Новое окно");
KM_RESOURCESTRING(SEnterCaption, "Введите заголовок окна");
KM_RESOURCESTRING(SWindowNameComment, "название окна");
KM_RESOURCESTRING(STabsOrderCaption, "Порядок вкладок");

// "TDevicesTreeFrame" → "DevicesTreeForm": the kind's name as its menu item is named.
std::string FormName(std::string aClassName) {
  // The two edits are independent: "TFoo" becomes "Foo" and "FooFrame" becomes "FooForm". A name
  // of one letter "T" is left alone, so the result is not emptied.
  if (aClassName.size() > 1 && aClassName[0] == 'T') aClassName.erase(0, 1);
  if (aClassName.ends_with("Frame")) aClassName.replace(aClassName.size() - 5, 5, "Form");
  return aClassName;
}

// One row per registered window kind, in load order; its right is the kind's, asserted by the
// window manager once the window exists.
std::vector<TMainMenuCommand> NewWindowCommands() {
  std::vector<TMainMenuCommand> rows;
  int order = 0;
  for (const TAttachableFrameKindInfo& kind : AttachableFrameKindsInLoadOrder()) {
    // A copy, since the click handler captures it by value and runs long after this loop has
    // ended.
    const std::string name = kind.ClassName;
    // Orders count from 1 in load order, which keeps the items in the sequence of the registry.
    // The handler carries just the class name; NewAttachableFrame looks the kind up again at the
    // click.
    rows.push_back({.Component = "New" + FormName(name) + "MenuItem",
                    .Order = ++order,
                    .Text = kind.NewWindowMenuText,
                    .Literal = name,
                    .ImageIndex = kind.NewWindowMenuImageIndex,
                    .OnClick = [name](TMainForm& aForm) { aForm.NewAttachableFrame(name); }});
  }
  return rows;
}

}  // namespace

// Tries "#1", "#2" and so on until no window has the caption. Gaps are reused: with "Chart #1" and
// "Chart #3" open the proposal is "Chart #2". The number of windows is finite, so the loop ends.
std::string TMainForm::ProposedCaption(const std::string& aKindWord) const {
  for (int n = 1;; ++n) {
    std::string caption = aKindWord + " #" + std::to_string(n);
    if (!FindAttachableFrameByCaption(caption)) return caption;
  }
}

// Returns null when the kind is not registered, when the operator cancels the caption prompt and
// when a step throws a standard exception, which is shown here and not passed on. The frame has to
// exist before the permission check because the frame itself says which permission it needs.
TAttachableFrame* TMainForm::NewAttachableFrame(const std::string& aKindClassName) {
  try {
    auto kind = AttachableFrameKinds().Find(aKindClassName);
    if (!kind) return nullptr;
    // Declared before the discard guard on purpose: locals are destroyed in reverse order, so the
    // guard runs while the frame is still there, and the frame is freed after it.
    std::unique_ptr<TAttachableFrame> frame(kind->Create(true));
    // A window given up before it was kept leaves nothing behind in the data side either.
    struct TDiscardUnlessKept {
      // A reference to the owning pointer, not to the frame: once release() has emptied that
      // pointer, the guard's destructor finds null and does nothing.
      std::unique_ptr<TAttachableFrame>& Frame;
      ~TDiscardUnlessKept() {
        if (Frame) Frame->Discard();
      }
    } discard{frame};
    AssertUserPermission(frame->GetAddDeletePermission());
    // The kind's translated word starts the caption; a kind without one falls back to its class
    // name.
    std::string caption = ProposedCaption(kind->KindWord ? LoadResString(*kind->KindWord) : aKindClassName);
    // The caption goes in as the proposal and comes back as what the operator typed. Returning
    // here still runs the guard, so the cancelled window is discarded.
    if (!UserDialogs().InputQuery(LoadResString(SNewWindowCaption), LoadResString(SEnterCaption), caption))
      return nullptr;
    frame->SetCaption(caption);
    // From here the window is kept: the guard is disarmed, and a later exception no longer
    // discards the frame.
    TAttachableFrame* made = frame.release();
    WireAttachableFrame(made);
    AttachFrame(made, true);
    made->SaveAttachableFrameIfPersistent();
    SaveMainForm();
    if (Journal) Journal->JournalAttachableFrameAdded(*made, LoggedUser().get());
    return made;
  } catch (const std::exception& e) {
    UserDialogs().ShowException(e);
    return nullptr;
  }
}

// The checks come before the tab is touched, so one that throws leaves the layout as it was. The
// main form is saved just for persistent windows; the others are no part of what a restart
// restores.
void TMainForm::DeattachFromMainForm(TAttachableFrame* aAttachableFrame) {
  RunGuarded([&] {
    AssertUserPermission(TUserPermission::upAttachDeattachWindows);
    AssertUserObjectAccessible(aAttachableFrame->GetGUID(), aAttachableFrame->Caption());
    RemoveTab(aAttachableFrame);
    DeattachFrame(aAttachableFrame, true);
    ReorderViewMenuItems();
    if (aAttachableFrame->Persistent()) SaveMainForm();
  });
}

// Takes null, which TabItemMouseDown can pass when the page is not an attachable frame. A window
// that is not persistent is closed without permission, prompt, file or journal entry. For a
// persistent one the checks and the prompt precede the first step that cannot be undone, the
// removal of its file.
void TMainForm::DeleteForm(TAttachableFrame* aAttachableFrame) {
  if (!aAttachableFrame) return;
  RunGuarded([&] {
    // Kept in a local because it is needed once more at the end, when the frame no longer exists.
    const bool persistent = aAttachableFrame->Persistent();
    if (persistent) {
      AssertUserPermission(aAttachableFrame->GetAddDeletePermission());
      AssertUserObjectAccessible(aAttachableFrame->GetGUID(), aAttachableFrame->Caption());
      aAttachableFrame->AssertDeleteIsPossible();
      if (!DeleteAttachableFramePrompt(aAttachableFrame->Caption())) return;
      std::error_code ignored;  // a file that cannot go is left behind; the deletion goes on
      std::filesystem::remove(aAttachableFrame->ConfigFile(), ignored);
      aAttachableFrame->Discard();
      // Written while the frame is still alive, since the entry is made from the object itself.
      if (Journal) Journal->JournalAttachableFrameDeleted(*aAttachableFrame, LoggedUser().get());
    }
    TContainerForm* container = FindContainerForm(aAttachableFrame);
    RemoveTab(aAttachableFrame);
    HideViewMenuItem(aAttachableFrame);
    // The list must lose the pointer before the frame is deleted, or later walks over FFrames
    // would meet a dangling one. Erasing a frame that is not listed changes nothing.
    FFrames.erase(std::remove(FFrames.begin(), FFrames.end(), aAttachableFrame), FFrames.end());
    if (container) {
      // The frame is taken out first: a Qt parent deletes its children, so a frame still inside
      // would go with the container and then be deleted a second time below.
      container->ExtractAttachableFrame();
      ForgetContainer(container);
      delete container;
    }
    delete aAttachableFrame;
    if (persistent) SaveMainForm();
  });
}

// The caption is shown in up to three places, the tab, the title of a separate container and the
// View menu, and each is brought up to date here. A cancelled prompt returns before anything has
// changed.
void TMainForm::RenameForm(TAttachableFrame* aAttachableFrame) {
  RunGuarded([&] {
    AssertUserPermission(aAttachableFrame->GetEditPermission());
    AssertUserObjectAccessible(aAttachableFrame->GetGUID(), aAttachableFrame->Caption());
    std::string caption = aAttachableFrame->Caption();
    if (!UserDialogs().InputQuery(LoadResString(SRenameCaption), LoadResString(SEnterCaption), caption)) return;
    aAttachableFrame->SetCaption(caption);
    const int index = TabIndexOf(aAttachableFrame);
    // A tab reads "&" as a shortcut mark, so "A & B" is set as "A && B". A negative index means
    // the window has no tab.
    if (index >= 0) TabControl->setTabText(index, AsWritten(caption + "  "));
    // A window title takes "&" literally, hence Q and not AsWritten.
    if (TContainerForm* container = FindContainerForm(aAttachableFrame)) container->setWindowTitle(Q(caption));
    UpdateViewMenuItem(aAttachableFrame);
    aAttachableFrame->SaveAttachableFrameIfPersistent();
    if (Journal)
      Journal->JournalAttachableFrameSettingsChanged(*aAttachableFrame, LoadResString(SWindowNameComment),
                                                     LoggedUser().get());
  });
}

void TMainForm::SaveForm(TAttachableFrame* aAttachableFrame) {
  RunGuarded([&] {
    AssertUserObjectAccessible(aAttachableFrame->GetGUID(), aAttachableFrame->Caption());
    aAttachableFrame->SaveAttachableFrameIfPersistent();
  });
}

// Just the sign of aDirection counts: a negative value moves one place left, zero or a positive
// value one place right.
void TMainForm::MoveTab(TAttachableFrame* aAttachableFrame, int aDirection) {
  RunGuarded([&] {
    AssertUserPermission(TUserPermission::upAttachDeattachWindows);
    AssertUserObjectAccessible(aAttachableFrame->GetGUID(), aAttachableFrame->Caption());
    const int index = TabIndexOf(aAttachableFrame);
    const int target = index + (aDirection < 0 ? -1 : 1);
    // The index is tested on its own because a window without a tab has index -1, and a move to
    // the right would then give target 0, which passes both range tests.
    if (index < 0 || target < 0 || target >= TabControl->count()) return;
    // Moving the tab in the bar is enough: QTabWidget moves the page along with it.
    TabControl->tabBar()->moveTab(index, target);
    ReorderViewMenuItems();
    if (aAttachableFrame->Persistent()) SaveMainForm();
  });
}

void TMainForm::AttachAll() {
  // Walks a copy of the list, because containers are forgotten and deleted inside the loop.
  for (TContainerForm* container : std::vector<TContainerForm*>(FContainers)) {
    TAttachableFrame* frame = container->GetAttachableFrame();
    // A persistent window this user may not access stays detached, container and all. A container
    // that holds no frame is simply removed below.
    if (frame && frame->Persistent() && !UserObjectAccessible(frame->GetGUID())) continue;
    if (frame) {
      container->ExtractAttachableFrame();
      AttachFrame(frame, false);
    }
    ForgetContainer(container);
    delete container;
  }
  // Menu and settings are brought up to date once after the loop, not once per window.
  ReorderViewMenuItems();
  SaveMainForm();
}

void TMainForm::DeattachAll() {
  const std::vector<TAttachableFrame*> tabs = TabFrames();
  // From the last tab to the first, over a list taken beforehand, so a removal does not shift the
  // tabs still to be handled. Persistent windows the user may not access keep their tabs.
  for (auto it = tabs.rbegin(); it != tabs.rend(); ++it) {
    TAttachableFrame* frame = *it;
    if (frame->Persistent() && !UserObjectAccessible(frame->GetGUID())) continue;
    RemoveTab(frame);
    DeattachFrame(frame, true);
  }
  ReorderViewMenuItems();
  SaveMainForm();
}

void TMainForm::TabsOrder() {
  const TListOrderingDialog& dialog = ListOrderingDialog();
  // The dialog is a callable registered elsewhere; an empty one means the program was put together
  // without it, hence a logic_error.
  if (!dialog) throw std::logic_error("No list ordering dialog is registered");
  std::vector<TOrderingItem> items;
  for (TAttachableFrame* frame : TabFrames()) items.push_back({frame, frame->Caption()});
  // False means the operator gave up; the tabs have not been touched yet.
  if (!dialog(LoadResString(STabsOrderCaption), items)) return;
  // Moved one by one into the chosen places: each window keeps its tab, icon and close button.
  // A window the dialog did not hand back (it left meanwhile) keeps its place after the others.
  int place = 0;
  // Example: tabs A, B, C and the chosen order C, A, B. C moves from 2 to 0, giving C, A, B; A is
  // then found at 1 and B at 2, so their moves change nothing. The index is looked up anew each
  // time because earlier moves shift the tabs.
  for (const TOrderingItem& item : items) {
    const int index = TabIndexOf(static_cast<const TAttachableFrame*>(item.Object));
    // A window that has lost its tab is skipped without using up a place.
    if (index < 0) continue;
    TabControl->tabBar()->moveTab(index, place++);
  }
  ReorderViewMenuItems();
  SaveMainForm();
}

void TMainForm::FullScreenModeMenuItemClick() {
  // Flips just the full-screen bit, so a maximized window is still marked maximized when it leaves
  // full screen.
  setWindowState(windowState() ^ Qt::WindowFullScreen);
  SaveMainForm();
}

void TMainForm::TabItemMouseDown(int aIndex) {
  // Queued: the tab that was pressed is not freed inside its own event.
  QPointer<QWidget> page = TabControl->widget(aIndex);
  // QTabWidget gives null for an index outside its range.
  if (!page) return;
  // The form and the page can both be destroyed before the queue gets to this call, so both are
  // held by QPointer and tested when it runs.
  MainThread().Queue([this, page, guard = QPointer<TMainForm>(this)] {
    if (guard && page) DeleteForm(dynamic_cast<TAttachableFrame*>(page.data()));
  });
}

void TMainForm::ShowTabPopupMenu(int aIndex, const QPoint& aPosition) {
  auto* frame = dynamic_cast<TAttachableFrame*>(TabControl->widget(aIndex));
  if (!frame) return;
  QMenu menu(this);
  // exec() below runs its own event loop, in which the window may be deleted while the menu is
  // open. The QPointer then turns null and the chosen command is not carried out.
  QPointer<TAttachableFrame> target(frame);
  // Adds one item and returns its action, so that the caller can hide or disable it.
  auto add = [&](const TResourceString& aText, int aImage, std::function<void()> aCommand) {
    QAction* item = menu.addAction(AttachableFramePopupMenuImage(aImage), Q(aText));
    item->setProperty("ImageIndex", aImage);
    connect(item, &QAction::triggered, this, [target, command = std::move(aCommand)] {
      if (target) command();
    });
    return item;
  };
  namespace img = tab_menu_image;
  // Renaming and saving make sense for persistent windows alone, so the items are hidden for
  // others.
  add(SRenameMenu, img::Rename, [this, target] { RenameForm(target); })->setVisible(frame->Persistent());
  menu.addSeparator();
  // A move the tab's place forbids says so.
  menu.setToolTipsVisible(true);
  // Tab 0 cannot go further left: the item is disabled and gives SFirstTab as the reason.
  ApplyControlState(add(SMoveLeftMenu, img::Left, [this, target] { MoveTab(target, -1); }),
                    ControlState(aIndex > 0, SFirstTab));
  // With three tabs, index 2 fails 3 < 3, so the last tab gets SLastTab as the reason.
  ApplyControlState(add(SMoveRightMenu, img::Right, [this, target] { MoveTab(target, 1); }),
                    ControlState(aIndex + 1 < TabControl->count(), SLastTab));
  add(SDeattachMenu, img::Deattach, [this, target] { DeattachFromMainForm(target); });
  menu.addSeparator();
  add(SSaveFormMenu, img::Save, [this, target] { SaveForm(target); })->setVisible(frame->Persistent());
  menu.addSeparator();
  add(SDeleteFormMenu, img::Delete, [this, target] { DeleteForm(target); });
  // Blocks until the menu is closed, which is why a menu on the stack will do; its actions are its
  // children and go with it.
  menu.exec(aPosition);
}

namespace {

// The View menu's own rows; the windows' items follow them.
std::vector<TMainMenuCommand> ViewMenuCommands() {
  const TUserPermission arrange = TUserPermission::upAttachDeattachWindows;
  auto hidden = [](TMainForm&) { return false; };
  // A row's .Menu repeats the .Component of the row that opens the menu, so the two names must be
  // changed together.
  return {
      {.Component = "ViewMenuItem", .Order = 30, .Text = &SViewMenu, .English = "View"},
      {.Component = "FullScreenModeMenuItem",
       .Menu = "ViewMenuItem",
       .Order = 5,
       .Text = &SFullScreenMenu,
       .English = "Fullscreen mode",
       .Checked = [](TMainForm& aForm) { return aForm.isFullScreen(); },
       .OnClick = [](TMainForm& aForm) { aForm.FullScreenModeMenuItemClick(); }},
      {.Component = "DeattachAllMenuItem",
       .Menu = "ViewMenuItem",
       .Order = 10,
       .Text = &SDeattachAllMenu,
       .English = "Detach all forms from the main window",
       .ImageIndex = 2,
       .Right = arrange,
       .SeparatorBefore = true,
       .NeedsSystem = true,
       .OnClick = [](TMainForm& aForm) { aForm.DeattachAll(); }},
      {.Component = "AttachAllMenuItem",
       .Menu = "ViewMenuItem",
       .Order = 20,
       .Text = &SAttachAllMenu,
       .English = "Attach all form to the main window",
       .ImageIndex = 3,
       .Right = arrange,
       .NeedsSystem = true,
       .OnClick = [](TMainForm& aForm) { aForm.AttachAll(); }},
      {.Component = "TabsOrderMenuItem",
       .Menu = "ViewMenuItem",
       .Order = 30,
       .Text = &STabsOrderMenu,
       .English = "Tabs order",
       .ImageIndex = 37,
       .Right = arrange,
       .SeparatorBefore = true,
       .OnClick = [](TMainForm& aForm) { aForm.TabsOrder(); }},
      // Made and never shown: moving and resizing are the window system's.
      {.Component = "RestrictFormsMenuItem",
       .Menu = "ViewMenuItem",
       .Order = 40,
       .Text = &SRestrictFormsMenu,
       .English = "Restrict moving and resizing windows",
       .Visible = hidden},
  };
}

}  // namespace

void RegisterWindowCommands() {
  auto hidden = [](TMainForm&) { return false; };
  // NewFormMenuItem receives the function NewWindowCommands, not its result, so the window kinds
  // are those registered by the time it is called.
  RegisterMainMenuCommands({
      {.Component = "XMVMenuItem", .Order = 10, .Literal = "XMV+"},
      {.Component = "CloseMenuItem",
       .Menu = "XMVMenuItem",
       .Order = 50,
       .Text = &SExitMenu,
       .English = "Exit",
       .ImageIndex = 4,
       .SeparatorBefore = true,
       .OnClick = [](TMainForm& aForm) { aForm.close(); }},
      // Kept for the layout of the bar; nothing is ever put into it.
      {.Component = "AdditionalMenuItem",
       .Order = 24,
       .Text = &SAdditionalMenu,
       .English = "Additional",
       .Visible = hidden},
      {.Component = "NewFormMenuItem",
       .Order = 26,
       .Text = &SNewWindowMenu,
       .English = "New form",
       .NeedsSystem = true,
       .Items = NewWindowCommands},
  });
  RegisterMainMenuCommands(ViewMenuCommands());
  // The texts that are not rows of the main menu: the tab popup menu, its reasons for disabled
  // moves, and the prompts. The rows above carry their English themselves.
  AddEnglishResourceStrings({
      {&SRenameMenu, "Rename form/window"},
      {&SDeattachMenu, "Detach from the main window"},
      {&SMoveLeftMenu, "Move tab left"},
      {&SMoveRightMenu, "Move tab right"},
      {&SFirstTab, "The tab is the first already"},
      {&SLastTab, "The tab is the last already"},
      {&SSaveFormMenu, "Save form configuration"},
      {&SDeleteFormMenu, "Delete form"},
      {&SRenameCaption, "Renaming the window"},
      {&SNewWindowCaption, "New window"},
      {&SEnterCaption, "Enter the window caption"},
      {&SWindowNameComment, "window name"},
      {&STabsOrderCaption, "Tab order"},
  });
}

}  // namespace km
