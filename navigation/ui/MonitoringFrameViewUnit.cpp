/*
 * Shows a monitoring document as a window with a tool bar, menus and a scrollable panel, and turns
 * mouse, keyboard and menu input into changes of that document. The document holds the elements;
 * SyncWidgets keeps one widget for each in FWidgets, keyed by the element's address. An event
 * filter on the panel and those widgets feeds the drag handlers and records the pointer in
 * FMousePosition, which copy and paste use later. Editing commands check the rights, change the
 * document, then save and journal it. The functions at the end create, find and register such
 * views for the shell.
 */
#include "navigation/ui/MonitoringFrameViewUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/NumberFormat.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "navigation/DevicesTreeNodePresentationUnit.h"
#include "navigation/GaugeMonitoringElementUnit.h"
#include "navigation/MonitoringGeometryUnit.h"
#include "navigation/TextMonitoringElementUnit.h"
#include "navigation/ui/MonitoringElementSettingsFormUnit.h"
#include "navigation/ui/MonitoringElementWidgetUnit.h"
#include "navigation/ui/MonitoringFrameBackgroundSettingsFormUnit.h"
#include "pictures/ui/MonitoringFramePainterUnit.h"
#include "platform/Clock.h"
#include "navigation/ui/DocumentViewsUnit.h"
#include "shell/AccessibleTextUnit.h"
#include "shell/CommonFormsUnit.h"
#include "shell/GlowEffectUnit.h"
#include "shell/ImageListIconsUnit.h"
#include "shell/images/ImagesDataModuleUnit.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <stdexcept>

namespace km {

namespace {

namespace img = devices_tree_image;
// The help pictures of the window's own list: moving, resizing, copying elements.
constexpr int kMoveHelpImage = 0, kResizeHelpImage = 1, kCopyHelpImage = 2;
// The devices trees' settings picture, and the common list's save picture.
constexpr int kSettingsImage = 9;
constexpr int kSaveImage = 5;

KM_RESOURCESTRING(SPlayHint, "Запустить обновление элементов мониторинга");
KM_RESOURCESTRING(SPauseHint, "Приостановить обновление элементов мониторинга");
KM_RESOURCESTRING(SAddHint, "Добавить новый элемент мониторинга");
KM_RESOURCESTRING(SSettingsHint, "Настройки");
KM_RESOURCESTRING(SPictureHint, "Сохранить снимок окна мониторинга");
KM_RESOURCESTRING(SMoveHelpHint, "Перемещение элементов мониторинга");
KM_RESOURCESTRING(SResizeHelpHint, "Измение размера элементов мониторинга");
KM_RESOURCESTRING(SCopyHelpHint, "Копирование элементов мониторинга");
KM_RESOURCESTRING(SBackgroundImageMenu, "Фоновое изображение");
KM_RESOURCESTRING(SAddButtonText, "Добавить элемент мониторинга");
KM_RESOURCESTRING(STextElementMenu, "Текстовый элемент");
KM_RESOURCESTRING(SBarElementMenu, "Линейный элемент");
KM_RESOURCESTRING(SArrowElementMenu, "Стрелочный элемент");
KM_RESOURCESTRING(SAddElementMenu, "Добавить элемент мониторинга");
KM_RESOURCESTRING(SElementSettingsMenu, "Настройки");
KM_RESOURCESTRING(SDeleteElementMenu, "Удалить элемент мониторинга");
KM_RESOURCESTRING(SSaveJpgMenu, "Сохранить в формате JPG");
KM_RESOURCESTRING(SSavePngMenu, "Сохранить в формате PNG");
KM_RESOURCESTRING(SSavePdfMenu, "Сохранить в формате PDF");
// The %d takes the current grid step: with a step of 10 the menu item reads "Шаг сетки: 10". A
// translation has to keep the placeholder.
KM_RESOURCESTRING(SGridStepMenu, "Шаг сетки: %d");
KM_RESOURCESTRING(SGridStepCaption, "Шаг сетки");
KM_RESOURCESTRING(SGridStepPrompt, "Введите шаг сетки");
KM_RESOURCESTRING(SNotAnInteger, "\"%s\" не является целым числом");
KM_RESOURCESTRING(SMoveHelpMessage,
                  "Для перемещения элемента мониторинга зажмите клавишу CTRL, зажмите на элемент левой кнопкой мыши "
                  "и, удерживая кнопки нажатыми, перетащите его в требуемое положение");
KM_RESOURCESTRING(SResizeHelpMessage,
                  "Для изменения размера элемента мониторинга зажмите клавишу ALT (или SHIFT), зажмите на элемент "
                  "левой кнопкой мыши и, удерживая кнопки нажатыми, перетащите указатель туда, где должен оказаться "
                  "правый нижний угол элемента");
KM_RESOURCESTRING(SCopyHelpMessage1,
                  "Для копирования элемента мониторинга наведите на него курсор мыши и нажмите клавиши CTRL+C.");
KM_RESOURCESTRING(SCopyHelpMessage2,
                  "Для вставки скопированного элемента мониторинга в выбранное местоположение нажмите клавиши "
                  "CTRL+V.");
KM_RESOURCESTRING(SScreenshotFileTitle, "Файл снимка экрана мониторинга");
KM_RESOURCESTRING(SJpgFilter, "Файлы изображений JPG|*.jpg");
KM_RESOURCESTRING(SPngFilter, "Файлы изображений PNG|*.png");
KM_RESOURCESTRING(SPdfFilter, "Файлы документов PDF|*.pdf");
KM_RESOURCESTRING(SScreenshotSaved, "Снимок экрана мониторинга сохранён");
KM_RESOURCESTRING(SMonitoringNewWindow, "Окно мониторинга");
KM_RESOURCESTRING(SMoreButtonsHint, "Другие кнопки");

// The modifiers that resize: Alt, as the resize help tells the operator, and Shift where the
// window manager takes Alt-drag for moving windows.
bool ResizeModifier(Qt::KeyboardModifiers aModifiers) { return aModifiers & (Qt::AltModifier | Qt::ShiftModifier); }

// Text leaves the switch for the return below it, so a value outside the enum gives a text element
// too and the result is not null.
std::unique_ptr<TMonitoringElement> NewElement(TMonitoringElementKind aKind) {
  switch (aKind) {
    case TMonitoringElementKind::Bar: return std::make_unique<TBarMonitoringElement>();
    case TMonitoringElementKind::Arrow: return std::make_unique<TArrowMonitoringElement>();
    case TMonitoringElementKind::Text: break;
  }
  return std::make_unique<TTextMonitoringElement>();
}

// The scroll box's content: the background laid over the window's panel, white beyond.
class TMonitoringPanel : public QWidget {
 public:
  TMonitoringPanel(TMonitoringFrame& aFrame, QWidget* aParent) : QWidget(aParent), FFrame(aFrame) {
    setObjectName("MainLayout");
    // Without tracking, Qt reports moves only while a button is held. FMousePosition would then go
    // stale and CTRL+V would paste at the last click instead of under the pointer.
    setMouseTracking(true);
    setAutoFillBackground(false);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The panel can be larger than the document's panel size, since UpdatePanelSize also stretches
    // it to the viewport and the elements. The white fill covers the part that the background
    // rectangle does not reach.
    painter.fillRect(rect(), Qt::white);
    PaintMonitoringBackground(painter, FFrame, QRect(0, 0, FFrame.PanelWidth(), FFrame.PanelHeight()));
  }

 private:
  TMonitoringFrame& FFrame;
};

}  // namespace

// One set of file choosers for the process, shared by this view and the background dialog. Both
// test a function before calling it, so one that is not set turns its command into a no-op.
TMonitoringPickers& MonitoringPickers() {
  static TMonitoringPickers pickers;
  return pickers;
}

// The base class is initialised before FDocument, so aDocument is still valid when Persistent() is
// read and is moved from only afterwards.
TMonitoringFrameView::TMonitoringFrameView(TMonitoringFrameRef aDocument)
    : TAttachableFrame(aDocument->Persistent(), 640, 480), FDocument(std::move(aDocument)) {
  setObjectName("TMonitoringFrame");
  SetGUID(FDocument->GUID());
  setFocusPolicy(Qt::StrongFocus);
  // The controls come first because the calls below use them: SyncWidgets puts element widgets on
  // Panel, RetranslateUi writes to buttons and menu items, and OnIdle switches FAddGlow.
  CreateControls();
  SetCaption(FDocument->Caption());
  resize(static_cast<int>(FDocument->Width()), static_cast<int>(FDocument->Height()));
  // The callback handles later changes; the direct call after it makes widgets for the elements
  // the document already has.
  FDocument->SetOnElementsChanged([this] { SyncWidgets(); });
  SyncWidgets();
  RetranslateUi();
  OnIdle();
  // Comes last, so that a view found through DocumentViews is completely built.
  DocumentViews<TMonitoringFrameView>().Add(this);
}

TMonitoringFrameView::~TMonitoringFrameView() {
  // The callback holds this view's address, so it is taken off before anything is torn down. The
  // widgets are then deleted by hand: left to Qt they would go in the base destructor, after
  // FDocument has been released, and their own destructors still reach into the elements.
  FDocument->SetOnElementsChanged(nullptr);
  // The widgets go before the elements they draw (the data side may outlive the view).
  for (auto& [element, widget] : FWidgets) delete widget;
  FWidgets.clear();
  DocumentViews<TMonitoringFrameView>().Remove(this);
}

// ConnectToolBarButtons has to run last: its handlers copy the menu pointers at connection time,
// so the menus must exist by then.
void TMonitoringFrameView::CreateControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  CreateToolBar(*layout);
  CreateScrollBox(*layout);
  CreateMenus();
  ConnectToolBarButtons();
}

void TMonitoringFrameView::CreateToolBar(QVBoxLayout& aLayout) {
  ToolBar = new QToolBar(this);
  ToolBar->setObjectName("ToolBar");
  ToolBar->setIconSize(QSize(16, 16));
  // A fixed height also matters for dragging: MouseMove passes the bar's height on when it works
  // out where an element may go.
  ToolBar->setFixedHeight(MonitoringToolBarHeight);
  aLayout.addWidget(ToolBar);

  const auto& images = TImagesDataModule::Instance();
  auto button = [this](const char* aName) {
    auto* b = new QToolButton(ToolBar);
    b->setObjectName(aName);
    b->setAutoRaise(true);
    ToolBar->addWidget(b);
    return b;
  };
  // The devices trees' pictures where one fits; the help buttons share the information sign.
  auto icon = [&images](int aIndex) { return ImageListIcon(images.DevicesTreeImageList(), aIndex); };
  PlaySpeedButton = button("PlaySpeedButton");
  PauseSpeedButton = button("PauseSpeedButton");
  PlaySpeedButton->setIcon(icon(img::Start));
  PauseSpeedButton->setIcon(icon(img::Stop));
  // They exist with their hints but do nothing.
  ToolBar->actions().at(0)->setVisible(false);
  // A widget added with addWidget is hidden through its action, because the tool bar controls the
  // widget's own visibility. Indices 0 and 1 are the play and pause buttons because nothing else
  // has been added yet; a button inserted before them would be hidden instead.
  ToolBar->actions().at(1)->setVisible(false);
  AddMonitoringElementSpeedButton = button("AddMonitoringElementSpeedButton");
  AddMonitoringElementSpeedButton->setIcon(icon(img::Add));
  AddMonitoringElementSpeedButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  SettingsSpeedButton = button("SettingsSpeedButton");
  SettingsSpeedButton->setIcon(icon(kSettingsImage));
  SaveMonitoringImageSpeedButton = button("SaveMonitoringImageSpeedButton");
  SaveMonitoringImageSpeedButton->setIcon(ImageListIcon(images.CommonImageList(), kSaveImage));
  ToolBar->addSeparator();
  MoveHelpSpeedButton = button("MoveHelpSpeedButton");
  MoveHelpSpeedButton->setIcon(MonitoringImage(kMoveHelpImage));
  ResizeHelpSpeedButton = button("ResizeHelpSpeedButton");
  ResizeHelpSpeedButton->setIcon(MonitoringImage(kResizeHelpImage));
  CopyHelpSpeedButton = button("CopyHelpSpeedButton");
  CopyHelpSpeedButton->setIcon(MonitoringImage(kCopyHelpImage));

  // Created switched to no particular state here; OnIdle sets it from the document.
  FAddGlow = new TGlowEffect(AddMonitoringElementSpeedButton, "AddMonitoringElementInnerGlowEffect");
}

void TMonitoringFrameView::CreateScrollBox(QVBoxLayout& aLayout) {
  ScrollBox = new QScrollArea(this);
  ScrollBox->setObjectName("ScrollBox");
  // The scroll area must not resize the panel itself: UpdatePanelSize decides its size, and scroll
  // bars appear once that exceeds the viewport.
  ScrollBox->setWidgetResizable(false);
  ScrollBox->setFrameShape(QFrame::NoFrame);
  Panel = new TMonitoringPanel(*FDocument, ScrollBox);
  // The panel's mouse events are handled in this view's eventFilter, together with those of the
  // element widgets.
  Panel->installEventFilter(this);
  ScrollBox->setWidget(Panel);
  aLayout.addWidget(ScrollBox, 1);
}

void TMonitoringFrameView::CreateMenus() {
  // Connects a menu action so that its command runs inside RunGuarded. Commands can throw, as
  // EditGridStep does for text that is not a number, so a new action should go through this helper
  // and not be connected directly.
  auto guarded = [this](QAction* aAction, std::function<void()> aRun) {
    connect(aAction, &QAction::triggered, this, [aRun = std::move(aRun)] { RunGuarded(aRun); });
    return aAction;
  };
  // The action starts without text; RetranslateUi supplies it. An item added here therefore needs
  // a line there as well, or it shows up blank.
  auto add = [this, guarded](QMenu* aMenu, const char* aName, std::function<void()> aRun) {
    QAction* action = aMenu->addAction(QString());
    action->setObjectName(aName);
    return guarded(action, std::move(aRun));
  };
  using K = TMonitoringElementKind;
  AddPopupMenu = new QMenu(this);
  AddPopupMenu->setObjectName("AddPopupMenu");
  TextMonitoringElementAction =
      add(AddPopupMenu, "TextMonitoringElementAction", [this] { AddMonitoringElement(K::Text); });
  BarMonitoringElementAction =
      add(AddPopupMenu, "BarMonitoringElementAction", [this] { AddMonitoringElement(K::Bar); });
  ArrowMonitoringElementAction =
      add(AddPopupMenu, "ArrowMonitoringElementAction", [this] { AddMonitoringElement(K::Arrow); });

  SettingsPopupMenu = new QMenu(this);
  SettingsPopupMenu->setObjectName("SettingsPopupMenu");
  SettingsGridStepMenuItem = add(SettingsPopupMenu, "GridStepMenuItem", [this] { EditGridStep(); });
  SettingsBackgroundImageMenuItem =
      add(SettingsPopupMenu, "BackgroundImageMenuItem", [this] { EditBackgroundImage(); });
  // A second name for the same action, not a second item: changing one changes the other.
  GridStepAction = SettingsGridStepMenuItem;
  BackgroundImageAction = SettingsBackgroundImageMenuItem;

  PicturePopupMenu = new QMenu(this);
  PicturePopupMenu->setObjectName("PicturePopupMenu");
  SaveMonitoringImageJpgMenuItem =
      add(PicturePopupMenu, "SaveMonitoringImageJpgMenuItem", [this] { SaveMonitoringImageAs(".jpg"); });
  SaveMonitoringImagePngMenuItem =
      add(PicturePopupMenu, "SaveMonitoringImagePngMenuItem", [this] { SaveMonitoringImageAs(".png"); });
  SaveMonitoringImagePdfMenuItem =
      add(PicturePopupMenu, "SaveMonitoringImagePdfMenuItem", [this] { SaveMonitoringImageAs(".pdf"); });

  MonitoringFramePopupMenu = new QMenu(this);
  MonitoringFramePopupMenu->setObjectName("MonitoringFramePopupMenu");
  QMenu* newMenu = MonitoringFramePopupMenu->addMenu(QString());
  newMenu->setObjectName("NewMonitoringElementMenu");
  NewMonitoringElementMenuItem = newMenu->menuAction();
  NewMonitoringElementMenuItem->setObjectName("NewMonitoringElementMenuItem");
  // Unlike the tool bar's add menu, this one passes the spot of the right click, so the new
  // element starts there. FPopupPosition is read when the item is chosen, not when the menu is
  // built.
  NewTextMonitoringElementMenuItem =
      add(newMenu, "NewTextMonitoringElementMenuItem", [this] { AddMonitoringElement(K::Text, FPopupPosition); });
  NewBarMonitoringElementMenuItem =
      add(newMenu, "NewBarMonitoringElementMenuItem", [this] { AddMonitoringElement(K::Bar, FPopupPosition); });
  NewArrowMonitoringElementMenuItem =
      add(newMenu, "NewArrowMonitoringElementMenuItem", [this] { AddMonitoringElement(K::Arrow, FPopupPosition); });
  MonitoringFramePopupMenu->addSeparator();
  FrameGridStepMenuItem = add(MonitoringFramePopupMenu, "FrameGridStepMenuItem", [this] { EditGridStep(); });
  FrameBackgroundImageMenuItem =
      add(MonitoringFramePopupMenu, "FrameBackgroundImageMenuItem", [this] { EditBackgroundImage(); });

  MonitoringElementPopupMenu = new QMenu(this);
  MonitoringElementPopupMenu->setObjectName("MonitoringElementPopupMenu");
  // The element is looked up at the time of the click. SyncWidgets clears FPopupElement when that
  // element goes away, hence the test for null.
  MonitoringElementSettingsMenuItem = add(MonitoringElementPopupMenu, "MonitoringElementSettingsMenuItem", [this] {
    if (FPopupElement) EditMonitoringElement(*FPopupElement);
  });
  DeleteMonitoringElementMenuItem = add(MonitoringElementPopupMenu, "DeleteMonitoringElementMenuItem", [this] {
    if (FPopupElement) DeleteMonitoringElement(*FPopupElement);
  });
}

void TMonitoringFrameView::ConnectToolBarButtons() {
  // The tool bar's buttons check the rights first, then open their menu at the mouse.
  auto popup = [this](QToolButton* aButton, QMenu* aMenu, bool aEdit) {
    // The outer lambda copies its captures because it outlives this call. The inner one may
    // capture by reference, as RunGuarded uses it while the handler is still running.
    connect(aButton, &QToolButton::clicked, this, [this, aMenu, aEdit] {
      RunGuarded([&] {
        if (aEdit)
          FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upEditMonitorings);
        else
          FDocument->AssertObjectIfPersistent();
        // The grid step may have changed since the text was last set, so it is written again just
        // before the menu opens.
        if (aMenu == SettingsPopupMenu) ShowMenuItemsGridStep();
        aMenu->popup(QCursor::pos());
      });
    });
  };
  popup(AddMonitoringElementSpeedButton, AddPopupMenu, true);
  popup(SettingsSpeedButton, SettingsPopupMenu, true);
  popup(SaveMonitoringImageSpeedButton, PicturePopupMenu, false);
  // The text is passed as a function so that it is loaded at each click, in the language current
  // at that moment.
  auto help = [this](QToolButton* aButton, std::function<std::string()> aText) {
    connect(aButton, &QToolButton::clicked, this, [this, aText = std::move(aText)] {
      RunGuarded([&] {
        FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upEditMonitorings);
        UserDialogs().ShowMessage(aText());
      });
    });
  };
  help(MoveHelpSpeedButton, [] { return LoadResString(SMoveHelpMessage); });
  help(ResizeHelpSpeedButton, [] { return LoadResString(SResizeHelpMessage); });
  help(CopyHelpSpeedButton, [] { return LoadResString(SCopyHelpMessage1) + "\n" + LoadResString(SCopyHelpMessage2); });
}

// Sets every text that depends on the language, at construction and again after a switch. It needs
// the tool bar and menus in place, since it does not test their pointers.
void TMonitoringFrameView::RetranslateUi() {
  PlaySpeedButton->setToolTip(Q(SPlayHint));
  PauseSpeedButton->setToolTip(Q(SPauseHint));
  SetAccessibleHint(PlaySpeedButton, Q(SPlayHint));
  SetAccessibleHint(PauseSpeedButton, Q(SPauseHint));
  SetAccessibleText(AddMonitoringElementSpeedButton, Q(SAddButtonText));
  AddMonitoringElementSpeedButton->setToolTip(Q(SAddHint));
  SetAccessibleHint(SettingsSpeedButton, Q(SSettingsHint));
  SetAccessibleHint(SaveMonitoringImageSpeedButton, Q(SPictureHint));
  SetAccessibleHint(MoveHelpSpeedButton, Q(SMoveHelpHint));
  SetAccessibleHint(ResizeHelpSpeedButton, Q(SResizeHelpHint));
  SetAccessibleHint(CopyHelpSpeedButton, Q(SCopyHelpHint));
  // The tool bar's own button for what a narrow window leaves out.
  if (auto* more = ToolBar->findChild<QToolButton*>("qt_toolbar_ext_button"))
    SetAccessibleHint(more, Q(SMoreButtonsHint));
  TextMonitoringElementAction->setText(Q(STextElementMenu));
  BarMonitoringElementAction->setText(Q(SBarElementMenu));
  ArrowMonitoringElementAction->setText(Q(SArrowElementMenu));
  NewTextMonitoringElementMenuItem->setText(Q(STextElementMenu));
  NewBarMonitoringElementMenuItem->setText(Q(SBarElementMenu));
  NewArrowMonitoringElementMenuItem->setText(Q(SArrowElementMenu));
  NewMonitoringElementMenuItem->setText(Q(SAddElementMenu));
  SettingsBackgroundImageMenuItem->setText(Q(SBackgroundImageMenu));
  FrameBackgroundImageMenuItem->setText(Q(SBackgroundImageMenu));
  MonitoringElementSettingsMenuItem->setText(Q(SElementSettingsMenu));
  DeleteMonitoringElementMenuItem->setText(Q(SDeleteElementMenu));
  SaveMonitoringImageJpgMenuItem->setText(Q(SSaveJpgMenu));
  SaveMonitoringImagePngMenuItem->setText(Q(SSavePngMenu));
  SaveMonitoringImagePdfMenuItem->setText(Q(SSavePdfMenu));
  ShowMenuItemsGridStep();
  for (auto& [element, widget] : FWidgets) widget->RetranslateUi();
}

// The step is shown in two menus, the tool bar's settings menu and the panel's context menu; both
// are written together so they cannot disagree.
void TMonitoringFrameView::ShowMenuItemsGridStep() {
  const QString text = Q(LoadResStringFormat(SGridStepMenu, {FDocument->GridStep()}));
  SettingsGridStepMenuItem->setText(text);
  FrameGridStepMenuItem->setText(text);
}

// Brings FWidgets in line with the document in two passes: first widgets whose element is gone are
// removed, then missing ones are created. Elements are matched by address, so an element that
// stays keeps its widget and its state. Running it again without a change is harmless.
void TMonitoringFrameView::SyncWidgets() {
  const auto& elements = FDocument->MonitoringElements();
  for (auto it = FWidgets.begin(); it != FWidgets.end();) {
    const bool kept =
        std::any_of(elements.begin(), elements.end(), [&](const auto& e) { return e.get() == it->first; });
    if (kept) {
      ++it;
      continue;
    }
    // A drag or an open context menu may still point at the removed element. Without these resets
    // MouseMove or a menu command would use a dangling pointer.
    if (FClickMonitoringElement == it->first) FClickMonitoringElement = nullptr;
    if (FPopupElement == it->first) FPopupElement = nullptr;
    delete it->second;
    // erase returns the following entry, so the loop must not advance the iterator as well.
    it = FWidgets.erase(it);
  }
  for (const auto& element : elements) {
    // For a new element the map inserts a null pointer; being a reference, widget then stores the
    // new pointer straight into that entry.
    TMonitoringElementWidget*& widget = FWidgets[element.get()];
    if (!widget) {
      widget = new TMonitoringElementWidget(*element, Panel);
      widget->setObjectName("MonitoringElement");
      // Qt sends a move to the widget under the pointer, so each element needs tracking as well as
      // the panel; otherwise FMousePosition would stop updating over elements, just where CTRL+C
      // needs it.
      widget->setMouseTracking(true);
      widget->installEventFilter(this);
      // A child added to a parent that is already visible stays hidden until it is shown
      // explicitly.
      widget->show();
    }
    // Later elements lie on earlier ones; the hit test takes the first, as the file orders them.
    widget->raise();
  }
  UpdatePanelSize();
}

// Takes the largest of the document's panel size, the visible area and the far edges of the
// widgets, so that every element can be scrolled to. With a panel width of 600, a viewport of 640
// and an element at 500 that is 200 wide, the panel becomes 700 wide.
void TMonitoringFrameView::UpdatePanelSize() {
  int width = std::max(FDocument->PanelWidth(), ScrollBox->viewport()->width());
  int height = std::max(FDocument->PanelHeight(), ScrollBox->viewport()->height());
  for (const auto& [element, widget] : FWidgets) {
    // QRect::right() is the last pixel inside, left + width - 1: 699 for that element, hence the +
    // 1.
    width = std::max(width, widget->geometry().right() + 1);
    height = std::max(height, widget->geometry().bottom() + 1);
  }
  Panel->resize(width, height);
}

void TMonitoringFrameView::resizeEvent(QResizeEvent* aEvent) {
  TAttachableFrame::resizeEvent(aEvent);
  // The document follows the window's size, and the constructor reads it back to restore the
  // window. Nothing is journalled here.
  FDocument->SetSize(width(), height());
  UpdatePanelSize();
}

// Uses find rather than operator[], which would insert a null widget for an unknown element;
// UpdatePanelSize would then dereference it.
TMonitoringElementWidget* TMonitoringFrameView::WidgetOf(const TMonitoringElement* aElement) const {
  auto it = FWidgets.find(aElement);
  return it == FWidgets.end() ? nullptr : it->second;
}

// Copies the document's glow state to the button. Commands that add, paste or delete an element
// call it directly, so the button changes at once instead of at the next idle round.
bool TMonitoringFrameView::OnIdle() {
  FAddGlow->SetGlowing(FDocument->AddButtonGlowing());
  return true;
}

bool TMonitoringFrameView::AddButtonGlowing() const { return FAddGlow->Glowing(); }

// Passes the new caption to the document and to the panel's accessible name, each only if it is
// there.
void TMonitoringFrameView::OnRename() {
  if (FDocument) FDocument->SetCaption(Caption());
  if (Panel) Panel->setAccessibleName(Q(Caption()));
}

std::string TMonitoringFrameView::ConfigDirectory() const { return TMonitoringFrame::ConfigDirectory(); }

// The caption is copied again before writing, so the file gets the one the window shows now. A
// view that is not persistent returns without writing.
void TMonitoringFrameView::SaveAttachableFrameIfPersistent() {
  if (!Persistent()) return;
  FDocument->SetCaption(Caption());
  FDocument->SaveMonitoring();
}

void TMonitoringFrameView::Discard() { FreeMonitoringFrame(FDocument.get()); }

// ---- commands

void TMonitoringFrameView::AddMonitoringElement(TMonitoringElementKind aKind, std::optional<QPoint> aAt) {
  // Checked here although the tool bar button has already done so, because the panel's context
  // menu opens without a check. The element is then set up outside the document: on Cancel the
  // unique_ptr frees it, and nothing is added, saved or journalled.
  FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upEditMonitorings);
  std::unique_ptr<TMonitoringElement> element = NewElement(aKind);
  if (aAt) {
    const int step = FDocument->GridStep();
    element->SetPosition(SnapToGrid(aAt->x(), step), SnapToGrid(aAt->y(), step));
  }
  if (!ShowMonitoringElementSettingsForm(*element, FDocument->GridStep())) return;
  // The move leaves element empty, so the kind is read from the returned reference. No widget is
  // made here; that is SyncWidgets' work.
  TMonitoringElement& added = FDocument->AddMonitoringElement(std::move(element));
  FDocument->SaveAndJournal(MonitoringElementAddedComment(added.Kind()));
  OnIdle();
}

void TMonitoringFrameView::EditMonitoringElement(TMonitoringElement& aElement) {
  FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upEditMonitorings);
  if (!ShowMonitoringElementSettingsForm(aElement, FDocument->GridStep())) return;
  aElement.Adjust();
  // The dialog may have moved or enlarged the element past the panel's edge.
  UpdatePanelSize();
  FDocument->SaveAndJournal(MonitoringElementSettingsComment(aElement.Kind()));
}

void TMonitoringFrameView::DeleteMonitoringElement(TMonitoringElement& aElement) {
  FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upEditMonitorings);
  if (!DeleteMonitoringElementPrompt()) return;
  // Deleting destroys what aElement refers to, so the kind needed for the journal is copied
  // beforehand.
  const TMonitoringElementKind kind = aElement.Kind();
  // If the document did not delete the element, no journal entry is written.
  if (!FDocument->DeleteMonitoringElement(&aElement)) return;
  FDocument->SaveAndJournal(MonitoringElementDeletedComment(kind));
  OnIdle();
}

void TMonitoringFrameView::EditGridStep() {
  FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upEditMonitorings);
  // The prompt starts with the current step and returns the typed text in the same string.
  std::string text = std::to_string(FDocument->GridStep());
  if (!UserDialogs().InputQuery(LoadResString(SGridStepCaption), LoadResString(SGridStepPrompt), text)) return;
  int32_t step = 0;
  // Thrown before anything changes: typing "abc" keeps the old step and leaves no journal entry.
  // The message quotes the text as typed.
  if (!TryStrToInt(text, step)) throw std::runtime_error(LoadResStringFormat(SNotAnInteger, {text}));
  FDocument->SetGridStep(step);
  ShowMenuItemsGridStep();
  FDocument->SaveAndJournal(LoadResString(SGridStepComment));
}

void TMonitoringFrameView::EditBackgroundImage() {
  FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upEditMonitorings);
  if (!ShowMonitoringFrameBackgroundSettingsForm(*FDocument)) return;
  // The panel paints the background, so it must be asked to repaint; no element has changed that
  // would cause it.
  Panel->update();
  FDocument->SaveAndJournal(LoadResString(SBackgroundImageSettingsComment));
}

// The extension only selects the chooser's filter, and anything other than ".jpg" or ".png"
// selects PDF. SaveMonitoringImage receives just the file name. Only the object is checked, not
// the edit permission, since the document stays unchanged.
void TMonitoringFrameView::SaveMonitoringImageAs(const std::string& aExtension) {
  FDocument->AssertObjectIfPersistent();
  const auto& save = MonitoringPickers().ExecuteSaveDialog;
  if (!save) return;
  const TResourceString& filter = aExtension == ".jpg" ? SJpgFilter : aExtension == ".png" ? SPngFilter : SPdfFilter;
  const std::string file = save(LoadResString(SScreenshotFileTitle), LoadResString(filter), LastSaveFolder());
  if (file.empty()) return;
  // Remembered before the picture is written, so the folder is kept even if writing throws; the
  // success message below is then not reached.
  SetLastSaveFolder(std::filesystem::path(file).parent_path().string());
  FDocument->SaveMonitoringImage(file);
  UserDialogs().ShowMessage(LoadResString(SScreenshotSaved));
}

// Handles CTRL+C and CTRL+V at FMousePosition, the last pointer position the event filter saw, in
// panel coordinates. A key event has no position of its own. Accepting the event tells
// keyPressEvent that the key has been used.
void TMonitoringFrameView::FrameKeyDown(QKeyEvent* aEvent) {
  if (!(aEvent->modifiers() & Qt::ControlModifier)) return;
  if (aEvent->key() == Qt::Key_C) {
    aEvent->accept();
    RunGuarded([&] { FDocument->CopyMonitoringElement(FMousePosition.x(), FMousePosition.y(), MonotonicMs()); });
  } else if (aEvent->key() == Qt::Key_V) {
    aEvent->accept();
    RunGuarded([&] {
      if (FDocument->PasteMonitoringElement(FMousePosition.x(), FMousePosition.y())) OnIdle();
    });
  }
}

void TMonitoringFrameView::keyPressEvent(QKeyEvent* aEvent) {
  // Qt delivers key events already accepted. Clearing the flag first makes the test below mean
  // "FrameKeyDown took it"; without that, other keys would not reach the base class.
  aEvent->ignore();
  FrameKeyDown(aEvent);
  if (!aEvent->isAccepted()) TAttachableFrame::keyPressEvent(aEvent);
}

// ---- mouse

QPoint TMonitoringFrameView::PanelPoint(QWidget* aSender, QPointF aPosition) const {
  // Mouse positions are relative to the widget that got the event. A press at (5, 5) inside an
  // element placed at (100, 50) becomes (105, 55) on the panel.
  return aSender == Panel ? aPosition.toPoint() : aSender->mapTo(Panel, aPosition.toPoint());
}

bool TMonitoringFrameView::eventFilter(QObject* aWatched, QEvent* aEvent) {
  auto* sender = qobject_cast<QWidget*>(aWatched);
  // Accepts the panel and its direct children; events of anything else go on to the base class.
  const bool ours = sender && (sender == Panel || sender->parentWidget() == Panel);
  if (!ours) return TAttachableFrame::eventFilter(aWatched, aEvent);
  switch (aEvent->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(aEvent);
      // Updated before the handler is called, because MouseDown and MouseMove read FMousePosition
      // rather than converting the position again. Returning true then keeps the event from the
      // widget itself.
      FMousePosition = PanelPoint(sender, mouse->position());
      MouseDown(sender, mouse);
      return true;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(aEvent);
      FMousePosition = PanelPoint(sender, mouse->position());
      MouseMove(mouse);
      return true;
    }
    case QEvent::MouseButtonRelease: MouseUp(); return true;
    default: break;
  }
  return TAttachableFrame::eventFilter(aWatched, aEvent);
}

void TMonitoringFrameView::MouseDown(QWidget* aSender, QMouseEvent* aEvent) {
  // Brings the keyboard focus to this view, so that CTRL+C and CTRL+V arrive in its keyPressEvent
  // after a click on the panel or an element.
  setFocus(Qt::MouseFocusReason);
  // The cast relies on the panel having no children other than the element widgets SyncWidgets
  // creates. A different kind of child on the panel would break it.
  auto* widget = aSender == Panel ? nullptr : static_cast<TMonitoringElementWidget*>(aSender);
  TMonitoringElement* element = widget ? &widget->Element() : nullptr;
  if (aEvent->button() == Qt::RightButton) {
    // Null for a click on the bare panel, which also selects the menu opened below. The position
    // is stored apart from FMousePosition, since the pointer moves on while the user picks an
    // item.
    FPopupElement = element;
    FPopupPosition = FMousePosition;
    if (element) {
      MonitoringElementPopupMenu->popup(aEvent->globalPosition().toPoint());
    } else {
      ShowMenuItemsGridStep();
      MonitoringFramePopupMenu->popup(aEvent->globalPosition().toPoint());
    }
    return;
  }
  if (aEvent->button() != Qt::LeftButton || !element) return;
  const bool move = aEvent->modifiers() & Qt::ControlModifier;
  const bool resize = ResizeModifier(aEvent->modifiers());
  // A plain left click starts nothing. CTRL held together with ALT or SHIFT starts both a move and
  // a resize, and the cursor shows the move.
  if (!move && !resize) return;
  RunGuarded([&] {
    // Checked before any drag state is set: if this throws, FClickMonitoringElement is still null
    // and the moves that follow are ignored.
    FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upEditMonitorings);
    // Relative to the element, not the panel: it is the offset at which the element was grabbed,
    // which MouseMove needs.
    FClickPointF = aEvent->position();
    FClickMonitoringElement = element;
    FMoving = move;
    FResizing = resize;
    setCursor(move ? Qt::SizeAllCursor : Qt::SizeFDiagCursor);
  });
}

void TMonitoringFrameView::MouseMove(QMouseEvent* aEvent) {
  if (!FClickMonitoringElement || !(aEvent->buttons() & Qt::LeftButton)) return;
  TMonitoringElement& element = *FClickMonitoringElement;
  const QPointF pointer = FMousePosition;
  // The modifiers held at each move decide, not those of the click: without Ctrl the element stays.
  const bool move = FMoving && (aEvent->modifiers() & Qt::ControlModifier);
  const bool resize = FResizing && ResizeModifier(aEvent->modifiers());
  const int step = FDocument->GridStep();
  if (move) {
    // The grabbed point's place on the panel. Adding the pointer's distance from it keeps that
    // point under the pointer: an element at 100 grabbed 15 pixels in has it at 115, so a pointer
    // at 160 asks for 100 + 160 - 115 = 145. The grid step and the window's size are applied to
    // that value afterwards.
    const QPointF grabbed(element.Left() + FClickPointF.x(), element.Top() + FClickPointF.y());
    const TMonitoringPoint place = MovedMonitoringElementPosition(
        {element.Left() + pointer.x() - grabbed.x(), element.Top() + pointer.y() - grabbed.y()}, element.Width(),
        element.Height(), width(), height(), ToolBar->height(), step);
    // Small moves within one grid step change nothing and set no flag. Once set, the flag stays
    // until release, so dragging an element away and back still counts as a move.
    if (place.X != element.Left() || place.Y != element.Top()) {
      element.SetPosition(place.X, place.Y);
      FMonitoringElementMoved = true;
    }
  }
  if (resize) {
    // The size runs from the element's corner to the pointer. If the same event also moved the
    // element, Left and Top already hold the new place.
    const TMonitoringPoint size =
        ResizedMonitoringElementSize({pointer.x(), pointer.y()}, {element.Left(), element.Top()}, step);
    if (size.X != element.Width() || size.Y != element.Height()) {
      element.SetSize(size.X, size.Y);
      FMonitoringElementResized = true;
    }
  }
  if (move || resize) UpdatePanelSize();
}

// Ends a drag and saves once, however many steps it took. It runs on the release of any button; if
// nothing was moved or resized, both flags are false and nothing is saved.
void TMonitoringFrameView::MouseUp() {
  unsetCursor();
  FClickPointF = {};
  FClickMonitoringElement = nullptr;
  FMoving = FResizing = false;
  RunGuarded([&] {
    if (FMonitoringElementMoved) {
      // Cleared before saving, so that a save that throws is not tried again at the next unrelated
      // click.
      FMonitoringElementMoved = false;
      FDocument->SaveAndJournal(LoadResString(SMonitoringElementMovedComment));
    }
    if (FMonitoringElementResized) {
      FMonitoringElementResized = false;
      FDocument->SaveAndJournal(LoadResString(SMonitoringElementResizedComment));
    }
  });
}

// ---- the kind

TMonitoringFrameView* CreateMonitoringView(bool aPersistent) {
  // Makes a new document and hands it to the view; views for documents that already exist come
  // from WrapMonitoringFrames.
  auto* view = new TMonitoringFrameView(CreateMonitoringFrame(aPersistent));
  return view;
}

TMonitoringFrameView* FindMonitoringView(const TMonitoringFrame* aDocument) {
  return DocumentViews<TMonitoringFrameView>().Find(aDocument);
}

std::vector<TAttachableFrame*> WrapMonitoringFrames() {
  return DocumentViews<TMonitoringFrameView>().Wrap(MonitoringFrames());
}

void RegisterMonitoringFrameView() {
  // Pairs each string above with its English text by address. Placeholders must match the Russian
  // ones, since the same arguments are filled in: %d for the grid step, %s for the rejected text.
  AddEnglishResourceStrings({
      {&SPlayHint, "Start updating monitoring elements"},
      {&SPauseHint, "Stop updating monitoring elements"},
      {&SAddHint, "Add new monitoring element"},
      {&SSettingsHint, "Settings"},
      {&SPictureHint, "Save monitoring form screenshot"},
      {&SMoveHelpHint, "Moving monitoring elements"},
      {&SResizeHelpHint, "Resizing monitoring elements"},
      {&SCopyHelpHint, "Copying and pasting monitoring elements"},
      {&SBackgroundImageMenu, "Background image"},
      {&SAddButtonText, "Add monitoring element"},
      {&STextElementMenu, "Text monitoring element"},
      {&SBarElementMenu, "Bar monitoring element"},
      {&SArrowElementMenu, "Arrow monitoring element"},
      {&SAddElementMenu, "Add monitoring element"},
      {&SElementSettingsMenu, "Settings"},
      {&SDeleteElementMenu, "Delete monitoring element"},
      {&SSaveJpgMenu, "Save form screenshot in JPG format"},
      {&SSavePngMenu, "Save form screenshot in PNG format"},
      {&SSavePdfMenu, "Save form screenshot in PDF format"},
      {&SGridStepMenu, "Grid step: %d"},
      {&SGridStepCaption, "Grid step"},
      {&SGridStepPrompt, "Enter grid step"},
      {&SNotAnInteger, "'%s' is not a valid integer value"},
      {&SMoveHelpMessage,
       "To move a monitoring element, hold down the CTRL key, click on the element with the left mouse button and, "
       "while holding the buttons down, drag it to the desired position"},
      {&SResizeHelpMessage,
       "To resize a monitoring element, hold down the ALT key (or SHIFT), click on the element with the left mouse "
       "button and, while holding the buttons down, drag the pointer to where the element's lower right corner "
       "should be"},
      {&SCopyHelpMessage1, "To copy a monitoring element, hover your mouse over it and press CTRL+C."},
      {&SCopyHelpMessage2, "To paste the copied monitoring element under the mouse cursor, press CTRL+V."},
      {&SScreenshotFileTitle, "Monitoring form screenshot file"},
      {&SJpgFilter, "JPG image files|*.jpg"},
      {&SPngFilter, "PNG image files|*.png"},
      {&SPdfFilter, "PDF files|*.pdf"},
      {&SScreenshotSaved, "Monitoring form screenshot file saved"},
      {&SMonitoringNewWindow, "Monitoring"},
      {&SMoreButtonsHint, "More buttons"},
  });
  // Tells the shell how to offer, create and restore windows of this kind. Create makes a window
  // with a new document, WrapDocuments supplies views for the documents in MonitoringFrames().
  // ClassName is the same text the constructor sets as the view's object name.
  RegisterAttachableFrameKind(
      {.ClassName = "TMonitoringFrame",
       .LoadOrder = 4,
       .KindWord = &SMonitoringFrameCaption,
       .NewWindowMenuText = &SMonitoringNewWindow,
       .NewWindowMenuImageIndex = TMonitoringFrameView::IconImageIndex,
       .Folder = "monitorings",
       .Create = [](bool aPersistent) -> TAttachableFrame* { return CreateMonitoringView(aPersistent); },
       .WrapDocuments = [] { return WrapMonitoringFrames(); }});
}

}  // namespace km
