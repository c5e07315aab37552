#include "navigation/ui/DevicesTreeFrameViewUnit.h"
#include "shell/QtTextUnit.h"

#include "base/DateUtils.h"
#include "base/LanguageManagerUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceUnit.h"
#include "model/JournalUnit.h"
#include "model/ParameterUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "model/UserUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "navigation/ui/DevicesTreeClipboardKeysUnit.h"
#include "navigation/ui/DevicesTreeRootMenuUnit.h"
#include "navigation/ui/DocumentViewsUnit.h"
#include "navigation/ui/DevicesTreeNodePopupMenusUnit.h"
#include "shell/AccessibleTextUnit.h"
#include "shell/GlowEffectUnit.h"
#include "shell/ImageListIconsUnit.h"
#include "shell/images/ImagesDataModuleUnit.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace km {

namespace {

namespace img = devices_tree_image;

KM_RESOURCESTRING(SAllDevicesNodeText, "Все приборы");
KM_RESOURCESTRING(SStartExchangeHint, "Запустить опрос всех активных приборов");
KM_RESOURCESTRING(SStopExchangeHint, "Остановить опрос всех приборов");
KM_RESOURCESTRING(SUnfoldTreeHint, "Развернуть дерево приборов");
KM_RESOURCESTRING(SFoldTreeHint, "Свернуть дерево приборов");
KM_RESOURCESTRING(SAddDeviceHint, "Добавить новый прибор в список");
KM_RESOURCESTRING(SAddXMVRemoteDevicesHint, "Добавить новые удалённые приборы Kavex Merovia в список");
KM_RESOURCESTRING(SCopyPasteElementHint, "Копирование и вставка приборов");
KM_RESOURCESTRING(SCopyPasteElementText, "Добавить группу приборов");
KM_RESOURCESTRING(SStartExchangeMenu, "Запустить опрос всех приборов");
KM_RESOURCESTRING(SStopExchangeMenu, "Остановить опрос всех приборов");
KM_RESOURCESTRING(SUnfoldTreeMenu, "Развернуть дерево приборов");
KM_RESOURCESTRING(SFoldTreeMenu, "Свернуть дерево приборов");
KM_RESOURCESTRING(SAddDeviceMenu, "Добавить прибор");
KM_RESOURCESTRING(SAddXMVRemoteDevicesMenu, "Добавить удалённые приборы Kavex Merovia");
KM_RESOURCESTRING(SDevicesTreeNewWindow, "Окно списка устройств");

constexpr int kGUIDRole = Qt::UserRole + 1;
constexpr int kBadgeColumn = 1;
// A poll's turn holds the device's monitor; the view does not wait for it longer than this and
// presents the device's nodes at the refresh after the poll instead.
constexpr auto kMonitorWait = std::chrono::milliseconds(20);

TDocumentViews<TDevicesTreeFrameView>& Views() {
  static TDocumentViews<TDevicesTreeFrameView> views;
  return views;
}

// The picture of a node's badges side by side, 22 wide each, at the node's right edge.
QIcon BadgesIcon(const std::vector<int>& aImages) {
  if (aImages.empty()) return {};
  QPixmap pixmap(22 * static_cast<int>(aImages.size()), 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  for (size_t i = 0; i < aImages.size(); ++i)
    painter.drawPixmap(static_cast<int>(22 * i) + 3, 0,
                       ImageListPixmap(TImagesDataModule::Instance().DevicesTreeImageList(), aImages[i]));
  return QIcon(pixmap);
}

TGUID GUIDOf(const QTreeWidgetItem* aItem) { return StringToGUID(aItem->data(0, kGUIDRole).toString().toStdString()); }

int64_t SystemNow() { return LocalDateTimeToUnixMs(Now()); }

}  // namespace

TDevicesTreeWizards& DevicesTreeWizards() {
  static TDevicesTreeWizards wizards;
  return wizards;
}

QIcon DevicesTreeImage(int aIndex) {
  return ImageListIcon(TImagesDataModule::Instance().DevicesTreeImageList(), aIndex);
}

// What the data side's listener reaches, on any thread: the GUIDs changed since the last refresh
// and whether a refresh is queued. The view goes, the link stays while a queued call holds it.
struct TDevicesTreeFrameView::TLink {
  std::mutex Lock;
  TDevicesTreeFrameView* View = nullptr;
  std::set<TGUID> Dirty;
  bool Queued = false;
};

TDevicesTreeFrameView::TDevicesTreeFrameView(TDevicesTreeFrameRef aDocument)
    : TAttachableFrame(aDocument->Persistent(), 320, 480),
      FDocument(std::move(aDocument)),
      FLink(std::make_shared<TLink>()) {
  setObjectName("TDevicesTreeFrame");
  SetGUID(FDocument->GUID());
  CreateControls();
  SetCaption(FDocument->Caption());
  const double w = FDocument->Width(), h = FDocument->Height();
  if (w >= 1 && w <= 100000 && h >= 1 && h <= 100000) resize(static_cast<int>(w), static_cast<int>(h));
  RetranslateUi();
  FLink->View = this;
  FDocument->SetChangeListener([link = std::weak_ptr<TLink>(FLink)](const TGUID& aObject) {
    auto shared = link.lock();
    if (!shared) return;
    std::lock_guard lock(shared->Lock);
    if (!shared->View) return;
    shared->Dirty.insert(aObject);
    if (shared->Queued) return;
    shared->Queued = true;
    MainThread().Queue([shared] {
      TDevicesTreeFrameView* view;
      std::set<TGUID> dirty;
      {
        std::lock_guard lock(shared->Lock);
        shared->Queued = false;
        view = shared->View;
        dirty.swap(shared->Dirty);
      }
      if (!view) return;
      view->SyncStructure();
      view->Present(dirty, false);
    });
  });
  Views().Add(this);
  RefreshNow();
}

TDevicesTreeFrameView::~TDevicesTreeFrameView() {
  FDocument->SetChangeListener(nullptr);
  {
    std::lock_guard lock(FLink->Lock);
    FLink->View = nullptr;
  }
  Views().Remove(this);
}

void TDevicesTreeFrameView::CreateControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  ToolBar = new QToolBar(this);
  ToolBar->setObjectName("ToolBar");
  ToolBar->setIconSize(QSize(16, 16));
  layout->addWidget(ToolBar);

  auto action = [this](const char* aName, int aImage, std::function<void()> aRun) {
    auto* a = new QAction(DevicesTreeImage(aImage), QString(), this);
    a->setObjectName(aName);
    connect(a, &QAction::triggered, this, [aRun = std::move(aRun)] { RunGuarded(aRun); });
    return a;
  };
  StartExchangeAction = action("StartExchangeAction", img::Start, [this] { StartExchange(); });
  StopExchangeAction = action("StopExchangeAction", img::Stop, [this] { StopExchange(); });
  UnfoldTreeAction = action("UnfoldTreeAction", img::Unfold, [this] { UnfoldTree(); });
  FoldTreeAction = action("FoldTreeAction", img::Fold, [this] { FoldTree(); });
  AddDeviceAction = action("AddDeviceAction", img::Add, [this] { AddDevice(); });
  AddXMVRemoteDeviceAction =
      action("AddXMVRemoteDeviceAction", img::AddNetworkDevice, [this] { AddXMVRemoteDevices(); });

  auto button = [this](const char* aName, QAction* aAction) {
    auto* b = new QToolButton(ToolBar);
    b->setObjectName(aName);
    b->setFixedWidth(22 + 4);
    b->setAutoRaise(true);
    if (aAction) b->setDefaultAction(aAction);
    ToolBar->addWidget(b);
    return b;
  };
  StartExchangeSpeedButton = button("StartExchangeSpeedButton", StartExchangeAction);
  StopExchangeSpeedButton = button("StopExchangeSpeedButton", StopExchangeAction);
  ToolBar->addSeparator();
  UnfoldTreeSpeedButton = button("UnfoldTreeSpeedButton", UnfoldTreeAction);
  FoldTreeSpeedButton = button("FoldTreeSpeedButton", FoldTreeAction);
  ToolBar->addSeparator();
  AddDeviceSpeedButton = button("AddDeviceSpeedButton", AddDeviceAction);
  AddXMVRemoteDevicesSpeedButton = button("AddXMVRemoteDevicesSpeedButton", AddXMVRemoteDeviceAction);
  ToolBar->addSeparator();
  CopyPasteElementSpeedButton = button("CopyPasteElementSpeedButton", nullptr);
  CopyPasteElementSpeedButton->setIcon(DevicesTreeImage(img::MultipleDrivesInfo));

  FAddDeviceGlow = new TGlowEffect(AddDeviceSpeedButton, "AddDeviceInnerGlowEffect");
  FAddRemoteGlow = new TGlowEffect(AddXMVRemoteDevicesSpeedButton, "AddXMVRemoteDevicesInnerGlowEffect");

  TreeView = new QTreeWidget(this);
  TreeView->setObjectName("TreeView");
  TreeView->setColumnCount(2);
  TreeView->setHeaderHidden(true);
  TreeView->header()->setStretchLastSection(false);
  TreeView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  TreeView->header()->setSectionResizeMode(kBadgeColumn, QHeaderView::ResizeToContents);
  TreeView->setIconSize(QSize(16, 16));
  TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
  TreeView->setExpandsOnDoubleClick(true);
  layout->addWidget(TreeView);
  AllDevicesNode = new QTreeWidgetItem(TreeView);
  AllDevicesNode->setIcon(0, DevicesTreeImage(img::DevicesTree));
  AllDevicesNode->setData(0, kGUIDRole, QString::fromStdString(TGUID::Empty().ToString()));
  AllDevicesNode->setExpanded(true);
  connect(TreeView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& aPosition) { ShowPopupMenu(aPosition); });
  // The data side keeps what is expanded, so that its settings file writes it.
  auto expanded = [this](QTreeWidgetItem* aItem, bool aExpanded) {
    if (FSyncing || aItem == AllDevicesNode) return;
    FDocument->SetExpanded(GUIDOf(aItem), aExpanded);
  };
  connect(TreeView, &QTreeWidget::itemExpanded, this, [expanded](QTreeWidgetItem* aItem) { expanded(aItem, true); });
  connect(TreeView, &QTreeWidget::itemCollapsed, this, [expanded](QTreeWidgetItem* aItem) { expanded(aItem, false); });

  AllDevicesPopupMenu = new QMenu(this);
  AllDevicesPopupMenu->setObjectName("AllDevicesPopupMenu");
  auto item = [this](const char* aName, QAction* aAction) {
    auto* a = AllDevicesPopupMenu->addAction(aAction->icon(), QString());
    a->setObjectName(aName);
    connect(a, &QAction::triggered, aAction, &QAction::trigger);
    connect(aAction, &QAction::changed, a, [a, aAction] { a->setEnabled(aAction->isEnabled()); });
    a->setEnabled(aAction->isEnabled());
    return a;
  };
  item("StartExchangeMenuItem", StartExchangeAction);
  item("StopExchangeMenuItem", StopExchangeAction);
  AllDevicesPopupMenu->addSeparator();
  item("UnfoldTreeMenuItem", UnfoldTreeAction);
  item("FoldTreeMenuItem", FoldTreeAction);
  AllDevicesPopupMenu->addSeparator();
  item("AddDeviceMenuItem", AddDeviceAction);
  item("AddXMVRemoteDevicesMenuItem", AddXMVRemoteDeviceAction);
  CreateDevicesTreeRootMenuItems(*this);
  TreeView->viewport()->installEventFilter(this);
  TreeView->installEventFilter(this);
  connect(CopyPasteElementSpeedButton, &QToolButton::clicked, this, [] { CopyPasteElementSpeedButtonClick(); });
}

void TDevicesTreeFrameView::RetranslateUi() {
  if (!TreeView) return;
  AllDevicesNode->setText(0, Q(SAllDevicesNodeText));
  struct TText {
    QAction* Action;
    QToolButton* Button;
    const TResourceString* Hint;
  };
  for (const TText& t : {TText{StartExchangeAction, StartExchangeSpeedButton, &SStartExchangeHint},
                         TText{StopExchangeAction, StopExchangeSpeedButton, &SStopExchangeHint},
                         TText{UnfoldTreeAction, UnfoldTreeSpeedButton, &SUnfoldTreeHint},
                         TText{FoldTreeAction, FoldTreeSpeedButton, &SFoldTreeHint},
                         TText{AddDeviceAction, AddDeviceSpeedButton, &SAddDeviceHint},
                         TText{AddXMVRemoteDeviceAction, AddXMVRemoteDevicesSpeedButton, &SAddXMVRemoteDevicesHint},
                         TText{nullptr, CopyPasteElementSpeedButton, &SCopyPasteElementHint}}) {
    if (t.Action) {
      t.Action->setToolTip(Q(*t.Hint));
      t.Action->setText(Q(*t.Hint));
    }
    t.Button->setToolTip(Q(*t.Hint));
    SetAccessibleHint(t.Button, Q(*t.Hint));
  }
  // The button is as narrow as its picture: its words are its hint's.
  CopyPasteElementSpeedButton->setWhatsThis(Q(SCopyPasteElementText));
  struct TMenuText {
    const char* Name;
    const TResourceString* Text;
  };
  for (const TMenuText& t :
       {TMenuText{"StartExchangeMenuItem", &SStartExchangeMenu}, TMenuText{"StopExchangeMenuItem", &SStopExchangeMenu},
        TMenuText{"UnfoldTreeMenuItem", &SUnfoldTreeMenu}, TMenuText{"FoldTreeMenuItem", &SFoldTreeMenu},
        TMenuText{"AddDeviceMenuItem", &SAddDeviceMenu},
        TMenuText{"AddXMVRemoteDevicesMenuItem", &SAddXMVRemoteDevicesMenu}})
    for (QAction* a : AllDevicesPopupMenu->actions())
      if (a->objectName() == t.Name) a->setText(Q(*t.Text));
  RetranslateDevicesTreeRootMenuItems(*this);
  // The wizards come with the device dialogs.
  AddDeviceAction->setEnabled(static_cast<bool>(DevicesTreeWizards().AddDeviceWizard));
  AddXMVRemoteDeviceAction->setEnabled(static_cast<bool>(DevicesTreeWizards().AddXMVDeviceWizard));
  // Texts of nodes and badge hints are in the language too.
  if (!FItems.empty()) Present({}, true);
}

// ---- nodes

QTreeWidgetItem* TDevicesTreeFrameView::NodeOf(const TGUID& aGUID) const {
  if (aGUID.IsEmpty()) return AllDevicesNode;
  auto it = FItems.find(aGUID);
  return it == FItems.end() ? nullptr : it->second;
}

TGUID TDevicesTreeFrameView::GUIDOfNode(const QTreeWidgetItem* aItem) { return GUIDOf(aItem); }

const TDevicesTreeNodePresentation* TDevicesTreeFrameView::PresentationOf(const TGUID& aGUID) const {
  auto it = FPresentations.find(aGUID);
  return it == FPresentations.end() ? nullptr : &it->second;
}

void TDevicesTreeFrameView::RefreshNow() {
  {
    std::lock_guard lock(FLink->Lock);
    FLink->Dirty.clear();
  }
  SyncStructure();
  Present({}, true);
}

void TDevicesTreeFrameView::SyncStructure() {
  const std::vector<TDevicesTreeNodeState> nodes = FDocument->Nodes();
  FSyncing = true;
  TreeView->setUpdatesEnabled(false);
  std::map<TGUID, QTreeWidgetItem*> items;
  // The children each item should have, in order.
  std::map<QTreeWidgetItem*, std::vector<QTreeWidgetItem*>> children;
  std::vector<QTreeWidgetItem*> parents{AllDevicesNode};
  children[AllDevicesNode];
  for (const TDevicesTreeNodeState& node : nodes) {
    parents.resize(static_cast<size_t>(node.Level) + 1);
    QTreeWidgetItem* parent = parents[static_cast<size_t>(node.Level)];
    QTreeWidgetItem* item;
    if (auto it = FItems.find(node.GUID); it != FItems.end()) {
      item = it->second;
      FItems.erase(it);
    } else {
      item = new QTreeWidgetItem();
      item->setData(0, kGUIDRole, QString::fromStdString(node.GUID.ToString()));
    }
    items[node.GUID] = item;
    children[parent].push_back(item);
    children[item];
    parents.push_back(item);
  }
  // Nodes the data side dropped.
  for (auto& [guid, item] : FItems) {
    FPresentations.erase(guid);
    for (int flash = 0; flash < 3; ++flash)
      if (auto it = FFlashes.find({guid, flash}); it != FFlashes.end()) {
        delete it->second;
        FFlashes.erase(it);
      }
    if (QTreeWidgetItem* parent = item->parent()) parent->removeChild(item);
  }
  for (auto& [guid, item] : FItems) {
    // Its children were either moved to their new parent above or go with it.
    while (item->childCount() > 0) {
      QTreeWidgetItem* child = item->child(0);
      item->removeChild(child);
      if (!items.count(GUIDOf(child))) delete child;
    }
    delete item;
  }
  FItems = std::move(items);
  for (auto& [parent, wanted] : children) {
    bool same = parent->childCount() == static_cast<int>(wanted.size());
    for (int i = 0; same && i < parent->childCount(); ++i) same = parent->child(i) == wanted[static_cast<size_t>(i)];
    if (same) continue;
    for (QTreeWidgetItem* item : wanted)
      if (QTreeWidgetItem* old = item->parent()) old->removeChild(item);
    while (parent->childCount() > 0) parent->removeChild(parent->child(0));
    for (QTreeWidgetItem* item : wanted) parent->addChild(item);
  }
  for (const TDevicesTreeNodeState& node : nodes) FItems[node.GUID]->setExpanded(node.Expanded);
  AllDevicesNode->setExpanded(true);
  TreeView->setUpdatesEnabled(true);
  FSyncing = false;
}

void TDevicesTreeFrameView::Present(const std::set<TGUID>& aDirty, bool aAll) {
  const int64_t now = Clock ? Clock() : SystemNow();
  TreeView->setUpdatesEnabled(false);
  for (const TDeviceRef& device : FDocument->AttachedDevices()) {
    QTreeWidgetItem* deviceItem = NodeOf(device->GUID());
    if (!deviceItem) continue;
    // A change of anything below a device refreshes the device's nodes.
    bool wanted = aAll || aDirty.count(device->GUID()) > 0;
    for (int c = 0; !wanted && c < deviceItem->childCount(); ++c) {
      QTreeWidgetItem* channel = deviceItem->child(c);
      wanted = aDirty.count(GUIDOf(channel)) > 0;
      for (int p = 0; !wanted && p < channel->childCount(); ++p) wanted = aDirty.count(GUIDOf(channel->child(p))) > 0;
    }
    if (!wanted) continue;
    const TDeviceNodeFacts facts = DeviceNodeFacts(*device);
    ApplyPresentation(deviceItem, PresentDeviceNode(facts, now, FPresentations[device->GUID()]));
    // A poll holds the monitor for its whole turn: its nodes wait for the refresh after it,
    // unless they were never shown.
    bool presentedBelow = true;
    for (int c = 0; presentedBelow && c < deviceItem->childCount(); ++c)
      presentedBelow = FPresentations.count(GUIDOf(deviceItem->child(c))) > 0;
    if (facts.PollInProcess && presentedBelow) continue;
    TMonitorLock lock(device->Monitor(), std::defer_lock);
    if (!lock.try_lock_for(kMonitorWait)) continue;
    for (const auto& channel : device->Channels()) {
      if (QTreeWidgetItem* item = NodeOf(channel->GUID()))
        ApplyPresentation(item, PresentChannelNode(facts, ChannelNodeFacts(*channel), FPresentations[channel->GUID()]));
      for (const auto& parameter : channel->Parameters())
        if (QTreeWidgetItem* item = NodeOf(parameter->GUID()))
          ApplyPresentation(
              item, PresentParameterNode(facts, ParameterNodeFacts(*parameter), FPresentations[parameter->GUID()]));
    }
  }
  TreeView->setUpdatesEnabled(true);
}

void TDevicesTreeFrameView::ApplyPresentation(QTreeWidgetItem* aItem,
                                              const TDevicesTreeNodePresentation& aPresentation) {
  const TGUID guid = GUIDOf(aItem);
  FPresentations[guid] = aPresentation;
  aItem->setText(0, Q(aPresentation.Text));
  aItem->setIcon(0, DevicesTreeImage(aPresentation.ImageIndex));
  std::vector<int> badges;
  QStringList hints;
  for (const TDevicesTreeNodeBadge& badge : DevicesTreeNodeBadges(aPresentation)) {
    badges.push_back(badge.ImageIndex);
    hints << Q(*badge.Hint);
  }
  aItem->setIcon(kBadgeColumn, BadgesIcon(badges));
  aItem->setToolTip(kBadgeColumn, hints.join("\n"));
  aItem->setData(kBadgeColumn, Qt::AccessibleTextRole, hints.join("; "));
  if (aPresentation.Flash) FlashNode(guid, TFlash::Update);
}

void TDevicesTreeFrameView::FlashNode(const TGUID& aGUID, TFlash aFlash) {
  QTreeWidgetItem* item = NodeOf(aGUID);
  if (!item || item == AllDevicesNode) return;
  QVariantAnimation*& animation = FFlashes[{aGUID, static_cast<int>(aFlash)}];
  if (!animation) {
    // Made once per node and kind of flash; the text goes from the colour to black.
    animation = new QVariantAnimation(this);
    const QColor from = aFlash == TFlash::Copy  ? QColor(0x90, 0xEE, 0x90)
                        : aFlash == TFlash::Cut ? QColor(0xFF, 0xFF, 0xE0)
                                                : QColor(0x00, 0x80, 0x00);
    animation->setStartValue(from);
    animation->setEndValue(QColor(Qt::black));
    animation->setDuration(aFlash == TFlash::Update ? 750 : 1000);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, aGUID](const QVariant& aValue) {
      if (QTreeWidgetItem* node = NodeOf(aGUID)) node->setForeground(0, aValue.value<QColor>());
    });
  }
  animation->stop();
  animation->start();
  // The flash shows at once, not at the animation's first tick.
  item->setForeground(0, animation->startValue().value<QColor>());
}

// ---- mouse

bool TDevicesTreeFrameView::eventFilter(QObject* aWatched, QEvent* aEvent) {
  if (aWatched == TreeView && aEvent->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(aEvent);
    if (TreeViewKeyDown(*this, key->key(), key->modifiers())) return true;
  }
  // Only the right button counts: it selects what is under the mouse before the menu opens.
  if (aWatched == TreeView->viewport() && aEvent->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(aEvent);
    if (mouse->button() == Qt::RightButton) {
      FPopupShiftState = mouse->modifiers();
      if (QTreeWidgetItem* item = TreeView->itemAt(mouse->position().toPoint())) TreeView->setCurrentItem(item);
    }
  }
  return TAttachableFrame::eventFilter(aWatched, aEvent);
}

void TDevicesTreeFrameView::ShowPopupMenu(const QPoint& aPosition) {
  QTreeWidgetItem* item = TreeView->itemAt(aPosition);
  const QPoint at = TreeView->viewport()->mapToGlobal(aPosition);
  if (item == AllDevicesNode)
    AllDevicesPopupMenu->popup(at);
  else if (item)
    if (QMenu* menu = PrepareNodePopupMenu(*this, GUIDOf(item), FPopupShiftState)) menu->popup(at);
}

// ---- commands

void TDevicesTreeFrameView::StartExchange() { FDocument->StartExchange(); }

void TDevicesTreeFrameView::StopExchange() { FDocument->StopExchange(); }

void TDevicesTreeFrameView::UnfoldTree() { SetDevicesExpanded(true); }

// The root stays unfolded; every device with everything below it folds.
void TDevicesTreeFrameView::FoldTree() { SetDevicesExpanded(false); }

void TDevicesTreeFrameView::SetDevicesExpanded(bool aExpanded) {
  AllDevicesNode->setExpanded(true);
  for (int i = 0; i < AllDevicesNode->childCount(); ++i)
    FDocument->SetExpanded(GUIDOf(AllDevicesNode->child(i)), aExpanded, true);
  SyncStructure();
}

void TDevicesTreeFrameView::AddDevice() {
  AssertUserPermission(TUserPermission::upAddDeleteDevices);
  FDocument->AssertUserAccessible();
  const auto& wizard = DevicesTreeWizards().AddDeviceWizard;
  if (!wizard) return;
  TDeviceRef device = wizard(*FDocument);
  if (!device) return;
  Devices().Add(device);
  SaveDevice(*device);
  if (Journal) Journal->JournalDeviceAdded(*device, LoggedUser().get());
  FDocument->Attach(device.get());
  FDocument->Update(device.get());
  FDocument->SetExpanded(device->GUID(), true, true);
  FDocument->SaveDevicesTree();
  RefreshNow();
}

void TDevicesTreeFrameView::AddXMVRemoteDevices() {
  AssertUserPermission(TUserPermission::upAddDeleteDevices);
  FDocument->AssertUserAccessible();
  if (const auto& wizard = DevicesTreeWizards().AddXMVDeviceWizard) wizard(*FDocument);
  RefreshNow();
}

// ---- the document-window base

void TDevicesTreeFrameView::AssertDeleteIsPossible() { FDocument->AssertDeleteIsPossible(); }

bool TDevicesTreeFrameView::OnIdle() {
  const bool glow = FDocument->AddButtonsGlowing();
  FAddDeviceGlow->SetGlowing(glow);
  FAddRemoteGlow->SetGlowing(glow);
  return true;
}

bool TDevicesTreeFrameView::AddButtonsGlowing() const { return FAddDeviceGlow->Glowing() && FAddRemoteGlow->Glowing(); }

void TDevicesTreeFrameView::OnRename() {
  if (FDocument) FDocument->SetCaption(Caption());
  // The tree is named by the window's caption.
  if (TreeView) {
    TreeView->setAccessibleName(Q(Caption()));
    TreeView->header()->setAccessibleName(Q(Caption()));
  }
}

std::string TDevicesTreeFrameView::ConfigDirectory() const { return TDevicesTreeFrame::ConfigDirectory(); }

void TDevicesTreeFrameView::SaveAttachableFrameIfPersistent() {
  if (!Persistent()) return;
  FDocument->SetCaption(Caption());
  FDocument->SetSize(width(), height());
  FDocument->SaveDevicesTree();
}

void TDevicesTreeFrameView::Discard() { FreeDevicesTreeFrame(FDocument.get()); }

// ---- the kind

TDevicesTreeFrameView* CreateDevicesTreeView(bool aPersistent) {
  return new TDevicesTreeFrameView(CreateDevicesTreeFrame(aPersistent));
}

TDevicesTreeFrameView* FindDevicesTreeView(const TDevicesTreeFrame* aDocument) { return Views().Find(aDocument); }

std::vector<TAttachableFrame*> WrapDevicesTreeFrames() { return Views().Wrap(DevicesTreeFrames()); }

void RegisterDevicesTreeFrameView() {
  AddEnglishResourceStrings({
      {&SAllDevicesNodeText, "My devices"},
      {&SStartExchangeHint, "Start polling all active devices"},
      {&SStopExchangeHint, "Stop polling all devices"},
      {&SUnfoldTreeHint, "Unfold device tree"},
      {&SFoldTreeHint, "Fold device tree"},
      {&SAddDeviceHint, "Add new device"},
      {&SAddXMVRemoteDevicesHint, "Add new remote Kavex Merovia devices"},
      {&SCopyPasteElementHint, "Copying and pasting devices help"},
      {&SCopyPasteElementText, "Add device group"},
      {&SStartExchangeMenu, "Start polling all active devices"},
      {&SStopExchangeMenu, "Stop polling all devices"},
      {&SUnfoldTreeMenu, "Unfold devices tree"},
      {&SFoldTreeMenu, "Fold device tree"},
      {&SAddDeviceMenu, "Add new device"},
      {&SAddXMVRemoteDevicesMenu, "Add new remote Kavex Merovia devices"},
      {&SDevicesTreeNewWindow, "Device tree"},
  });
  RegisterAttachableFrameKind(
      {.ClassName = "TDevicesTreeFrame",
       .LoadOrder = 0,
       .KindWord = &SDevicesTreeFrameCaption,
       .NewWindowMenuText = &SDevicesTreeNewWindow,
       .NewWindowMenuImageIndex = TDevicesTreeFrameView::IconImageIndex,
       .Folder = "devicestrees",
       .Create = [](bool aPersistent) -> TAttachableFrame* { return CreateDevicesTreeView(aPersistent); },
       .WrapDocuments = [] { return WrapDevicesTreeFrames(); }});
}

}  // namespace km
