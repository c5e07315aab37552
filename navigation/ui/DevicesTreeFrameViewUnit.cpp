#include "navigation/ui/DevicesTreeFrameViewUnit.h"
#include "shell/text/QtTextUnit.h"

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
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <utility>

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
// A badge's width: 16 pixels of picture in 22.
constexpr int kBadgeWidth = 22;
// A flash's text repaints this often: the colour moves in steps of it, the first the flash's own.
constexpr int kFlashStepMs = 75;
// A device a poll held when its nodes were to be presented is tried again after this.
constexpr int kRetryMs = 100;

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

}  // namespace

// A node of the tree: the GUID of its object, what it shows, and its flash. Every item of the
// tree is one (the root's GUID is empty), so a node is its own record: the refreshes of a
// thousand devices look nothing up.
class TDevicesTreeFrameView::TNodeItem : public QTreeWidgetItem {
 public:
  explicit TNodeItem(const TGUID& aGUID) : GUID(aGUID) {
    setData(0, kGUIDRole, QString::fromStdString(aGUID.ToString()));
  }
  const TGUID GUID;
  // What the node shows; none before its first presentation.
  std::optional<TDevicesTreeNodePresentation> Shown;
  // Its text's flash: the kind and when it began (steady milliseconds); Start 0 when none.
  TFlash FlashKind = TFlash::Update;
  int64_t FlashStart = 0;
};

namespace {

TGUID GUIDOf(const QTreeWidgetItem* aItem) { return static_cast<const TDevicesTreeFrameView::TNodeItem*>(aItem)->GUID; }

// The tree with its items reachable from the model's indexes (the delegate paints by them).
class TNodeTreeWidget : public QTreeWidget {
 public:
  using QTreeWidget::itemFromIndex;
  using QTreeWidget::QTreeWidget;
};

int64_t SystemNow() { return LocalDateTimeToUnixMs(Now()); }

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int BadgeCount(const TDevicesTreeNodePresentation& aPresentation) {
  return static_cast<int>(aPresentation.NotificationsBadge) + static_cast<int>(aPresentation.MQTTBadge) +
         static_cast<int>(aPresentation.ThresholdsBadge);
}

}  // namespace

TDevicesTreeWizards& DevicesTreeWizards() {
  static TDevicesTreeWizards wizards;
  return wizards;
}

QIcon DevicesTreeImage(int aIndex) {
  return ImageListIcon(TImagesDataModule::Instance().DevicesTreeImageList(), aIndex);
}

// What the data side's listener reaches, on any thread: the devices changed since the last refresh
// with what their changers read of them, and whether a refresh is queued. The view goes, the link
// stays while a queued call holds it.
struct TDevicesTreeFrameView::TLink {
  std::mutex Lock;
  TDevicesTreeFrameView* View = nullptr;
  TChanges Changes;
  bool Queued = false;
};

// Paints a flashing node's text in the colour its flash has come to, and a node's badges at their
// own size (16 by 16 each, 22 wide) at its right edge.
class TDevicesTreeFrameView::TNodeDelegate : public QStyledItemDelegate {
 public:
  TNodeDelegate(TDevicesTreeFrameView& aView) : QStyledItemDelegate(&aView), FView(aView) {}

  void paint(QPainter* aPainter, const QStyleOptionViewItem& aOption, const QModelIndex& aIndex) const override {
    if (aIndex.column() != kBadgeColumn) {
      QStyledItemDelegate::paint(aPainter, aOption, aIndex);
      return;
    }
    QStyleOptionViewItem option = aOption;
    initStyleOption(&option, aIndex);
    const QIcon badges = option.icon;
    option.icon = QIcon();
    option.features &= ~QStyleOptionViewItem::HasDecoration;
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &option, aPainter, option.widget);
    if (badges.isNull() || badges.availableSizes().isEmpty()) return;
    const QSize size = badges.availableSizes().front();
    const QRect area(option.rect.right() + 1 - size.width(),
                     option.rect.top() + (option.rect.height() - size.height()) / 2, size.width(), size.height());
    aPainter->drawPixmap(area, badges.pixmap(size));
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* aOption, const QModelIndex& aIndex) const override {
    QStyledItemDelegate::initStyleOption(aOption, aIndex);
    if (aIndex.column() != 0 || FView.FFlashOrder.empty()) return;
    const auto* item = static_cast<const TNodeItem*>(static_cast<TNodeTreeWidget&>(FView.Tree()).itemFromIndex(aIndex));
    if (!item || item->FlashStart == 0) return;
    const QColor colour = FView.TextColourOf(*item);
    aOption->palette.setColor(QPalette::Text, colour);
    aOption->palette.setColor(QPalette::HighlightedText, colour);
  }

 private:
  TDevicesTreeFrameView& FView;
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
  // A poll tells its update holding the device's monitor: what the nodes show is read then, on
  // its thread, and the main thread only applies it. Many polls' changes make one refresh.
  FDocument->SetChangeListener([link = std::weak_ptr<TLink>(FLink)](const TGUID& aGUID, TVisualObject* aObject) {
    auto shared = link.lock();
    if (!shared) return;
    TDevice* device = aObject ? NodesDevice(*aObject) : nullptr;
    std::lock_guard lock(shared->Lock);
    if (!shared->View) return;
    if (!device) {
      // An object going away: only the structure changed.
      shared->Changes.try_emplace(aGUID);
    } else {
      // What was read of the device and not shown yet is read over, in part or whole; a device
      // that could not be read before waits for a whole read.
      auto [pending, added] = shared->Changes.try_emplace(device->GUID(), TDeviceNodesFacts{});
      if (!pending->second && aObject == device) pending->second.emplace();
      if (pending->second && !ReadDeviceNodesFacts(*aObject, *pending->second)) pending->second.reset();
    }
    if (shared->Queued) return;
    shared->Queued = true;
    MainThread().Queue([shared] {
      TDevicesTreeFrameView* view;
      TChanges changes;
      {
        std::lock_guard lock(shared->Lock);
        shared->Queued = false;
        view = shared->View;
        changes.swap(shared->Changes);
      }
      if (view) view->Present(std::move(changes));
    });
  });
  DocumentViews<TDevicesTreeFrameView>().Add(this);
  RefreshNow();
}

TDevicesTreeFrameView::~TDevicesTreeFrameView() {
  FDocument->SetChangeListener(nullptr);
  {
    std::lock_guard lock(FLink->Lock);
    FLink->View = nullptr;
  }
  DocumentViews<TDevicesTreeFrameView>().Remove(this);
}

void TDevicesTreeFrameView::CreateControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  CreateToolBar(*layout);
  CreateTreeView(*layout);
  CreateTimers();
  CreateAllDevicesPopupMenu();
  TreeView->viewport()->installEventFilter(this);
  TreeView->installEventFilter(this);
  connect(CopyPasteElementSpeedButton, &QToolButton::clicked, this, [] { CopyPasteElementSpeedButtonClick(); });
}

void TDevicesTreeFrameView::CreateToolBar(QVBoxLayout& aLayout) {
  ToolBar = new QToolBar(this);
  ToolBar->setObjectName("ToolBar");
  ToolBar->setIconSize(QSize(16, 16));
  aLayout.addWidget(ToolBar);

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
}

void TDevicesTreeFrameView::CreateTreeView(QVBoxLayout& aLayout) {
  TreeView = new TNodeTreeWidget(this);
  TreeView->setObjectName("TreeView");
  TreeView->setColumnCount(2);
  TreeView->setHeaderHidden(true);
  TreeView->header()->setStretchLastSection(false);
  TreeView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  // Sized once per refresh from the badges shown (FitBadgeColumn): measured to its contents, the
  // column would be measured over its rows at every change of every node.
  TreeView->header()->setSectionResizeMode(kBadgeColumn, QHeaderView::Fixed);
  TreeView->header()->setMinimumSectionSize(0);
  TreeView->header()->resizeSection(kBadgeColumn, 0);
  // Every row is one line of text beside a 16-pixel picture: no row is measured on its own.
  TreeView->setUniformRowHeights(true);
  TreeView->setItemDelegate(new TNodeDelegate(*this));
  TreeView->setIconSize(QSize(16, 16));
  TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
  TreeView->setExpandsOnDoubleClick(true);
  aLayout.addWidget(TreeView);
  AllDevicesNode = new TNodeItem(TGUID::Empty());
  TreeView->addTopLevelItem(AllDevicesNode);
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
}

void TDevicesTreeFrameView::CreateTimers() {
  FFlashTimer = new QTimer(this);
  FFlashTimer->setInterval(kFlashStepMs);
  connect(FFlashTimer, &QTimer::timeout, this, [this] { FlashStep(); });
  FRetryTimer = new QTimer(this);
  FRetryTimer->setSingleShot(true);
  FRetryTimer->setInterval(kRetryMs);
  connect(FRetryTimer, &QTimer::timeout, this, [this] {
    TChanges retry;
    for (const TGUID& guid : std::exchange(FRetry, {})) retry.emplace(guid, std::nullopt);
    Present(std::move(retry));
  });
}

void TDevicesTreeFrameView::CreateAllDevicesPopupMenu() {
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
  if (!FItems.empty()) {
    for (auto& [guid, item] : FItems) item->Shown.reset();
    std::fill(std::begin(FBadgeNodes), std::end(FBadgeNodes), 0);
    RefreshNow();
  }
}

// ---- nodes

QTreeWidgetItem* TDevicesTreeFrameView::NodeOf(const TGUID& aGUID) const {
  if (aGUID.IsEmpty()) return AllDevicesNode;
  auto it = FItems.find(aGUID);
  return it == FItems.end() ? nullptr : it->second;
}

TGUID TDevicesTreeFrameView::GUIDOfNode(const QTreeWidgetItem* aItem) { return GUIDOf(aItem); }

const TDevicesTreeNodePresentation* TDevicesTreeFrameView::PresentationOf(const TGUID& aGUID) const {
  auto it = FItems.find(aGUID);
  return it == FItems.end() || !it->second->Shown ? nullptr : &*it->second->Shown;
}

void TDevicesTreeFrameView::RefreshNow() {
  TChanges all;
  {
    std::lock_guard lock(FLink->Lock);
    all.swap(FLink->Changes);
  }
  for (auto& [guid, facts] : all) facts.reset();
  FSyncedEdition = ~uint64_t{0};
  SyncStructure();
  for (int i = 0; i < AllDevicesNode->childCount(); ++i) all.emplace(GUIDOf(AllDevicesNode->child(i)), std::nullopt);
  Present(std::move(all));
}

void TDevicesTreeFrameView::SyncStructure() {
  // Read first: a change after it moves the edition again, and the next refresh follows it.
  const uint64_t edition = FDocument->StructureEdition();
  if (edition == FSyncedEdition) return;
  FSyncedEdition = edition;
  const std::vector<TDevicesTreeNodeState> nodes = FDocument->Nodes();
  FSyncing = true;
  TreeView->setUpdatesEnabled(false);
  std::unordered_map<TGUID, TNodeItem*> items;
  // The children each item should have, in order.
  std::unordered_map<QTreeWidgetItem*, std::vector<QTreeWidgetItem*>> children;
  std::vector<QTreeWidgetItem*> parents{AllDevicesNode};
  children[AllDevicesNode];
  for (const TDevicesTreeNodeState& node : nodes) {
    parents.resize(static_cast<size_t>(node.Level) + 1);
    QTreeWidgetItem* parent = parents[static_cast<size_t>(node.Level)];
    TNodeItem* item;
    if (auto it = FItems.find(node.GUID); it != FItems.end()) {
      item = it->second;
      FItems.erase(it);
    } else {
      item = new TNodeItem(node.GUID);
    }
    items[node.GUID] = item;
    children[parent].push_back(item);
    children[item];
    parents.push_back(item);
  }
  // Nodes the data side dropped.
  for (auto& [guid, item] : FItems) {
    ForgetNode(item);
    if (QTreeWidgetItem* parent = item->parent()) parent->removeChild(item);
  }
  if (!FItems.empty())
    FFlashOrder.erase(std::remove_if(FFlashOrder.begin(), FFlashOrder.end(),
                                     [](const auto& aFlash) { return aFlash.first->FlashStart == 0; }),
                      FFlashOrder.end());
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
    parent->addChildren(QList<QTreeWidgetItem*>(wanted.begin(), wanted.end()));
  }
  for (const TDevicesTreeNodeState& node : nodes) {
    QTreeWidgetItem* item = FItems[node.GUID];
    if (item->isExpanded() != node.Expanded) item->setExpanded(node.Expanded);
  }
  AllDevicesNode->setExpanded(true);
  TreeView->setUpdatesEnabled(true);
  FSyncing = false;
  FitBadgeColumn();
}

void TDevicesTreeFrameView::ForgetNode(TNodeItem* aItem) {
  if (aItem->Shown) --FBadgeNodes[std::min(BadgeCount(*aItem->Shown), 2)];
  aItem->Shown.reset();
  aItem->FlashStart = 0;
}

void TDevicesTreeFrameView::Present(TChanges aChanges) {
  SyncStructure();
  const int64_t now = Clock ? Clock() : SystemNow();
  for (auto& [guid, facts] : aChanges) {
    auto it = FItems.find(guid);
    // A change of an object going away, or of a device no node here shows.
    if (it == FItems.end() || it->second->parent() != AllDevicesNode) continue;
    if (!PresentDevice(it->second, facts, now)) FRetry.insert(guid);
  }
  FitBadgeColumn();
  // The flashes the refresh began show at the next step of the flash timer.
  if (!FRetry.empty() && !FRetryTimer->isActive()) FRetryTimer->start();
}

bool TDevicesTreeFrameView::PresentDevice(TNodeItem* aDeviceItem, std::optional<TDeviceNodesFacts>& aFacts,
                                          int64_t aNow) {
  auto node = [](QTreeWidgetItem* aItem) { return static_cast<TNodeItem*>(aItem); };
  // Nodes shown for the first time (the structure changed) need everything read.
  bool unshown = !aDeviceItem->Shown;
  for (int c = 0; !unshown && c < aDeviceItem->childCount(); ++c) {
    QTreeWidgetItem* channel = aDeviceItem->child(c);
    unshown = !node(channel)->Shown;
    for (int p = 0; !unshown && p < channel->childCount(); ++p) unshown = !node(channel->child(p))->Shown;
  }
  if (!aFacts || unshown) {
    // Read here, on the main thread, only when nobody holds the device: a poll that holds it
    // hands its facts over with its update.
    TDeviceRef device = FindDevice(aDeviceItem->GUID);
    if (!device) return true;
    TDeviceNodesFacts read;
    if (!ReadDeviceNodesFacts(*device, read)) {
      // A node new on the screen shows its device at once, read as it stands; the rest follows.
      if (!aDeviceItem->Shown) ApplyPresentation(aDeviceItem, PresentDeviceNode(DeviceNodeFacts(*device), aNow, {}));
      return false;
    }
    aFacts = std::move(read);
  }
  const TDeviceNodesFacts& facts = *aFacts;
  static const TDevicesTreeNodePresentation kNeverShown;
  auto shown = [](const TNodeItem* aItem) -> const TDevicesTreeNodePresentation& {
    return aItem->Shown ? *aItem->Shown : kNeverShown;
  };
  ApplyPresentation(aDeviceItem, PresentDeviceNode(facts.Device, aNow, shown(aDeviceItem)));
  // While a poll runs the nodes below keep what they show until the update after it.
  if (facts.Device.PollInProcess && !unshown) return true;
  for (int c = 0; c < aDeviceItem->childCount(); ++c) {
    TNodeItem* channel = node(aDeviceItem->child(c));
    if (auto it = facts.Channels.find(channel->GUID); it != facts.Channels.end())
      ApplyPresentation(channel, PresentChannelNode(facts.Device, it->second, shown(channel)));
    for (int p = 0; p < channel->childCount(); ++p) {
      TNodeItem* parameter = node(channel->child(p));
      if (auto it = facts.Parameters.find(parameter->GUID); it != facts.Parameters.end())
        ApplyPresentation(parameter, PresentParameterNode(facts.Device, it->second, shown(parameter)));
    }
  }
  return true;
}

void TDevicesTreeFrameView::ApplyPresentation(TNodeItem* aItem, const TDevicesTreeNodePresentation& aPresentation) {
  const bool added = !aItem->Shown;
  static const TDevicesTreeNodePresentation kNone;
  const TDevicesTreeNodePresentation& old = added ? kNone : *aItem->Shown;
  // Only what changed is set: each change makes the tree look at the node again.
  if (added || old.Text != aPresentation.Text) aItem->setText(0, Q(aPresentation.Text));
  if (added || old.ImageIndex != aPresentation.ImageIndex)
    aItem->setIcon(0, DevicesTreeImage(aPresentation.ImageIndex));
  const int badgeCount = BadgeCount(aPresentation);
  if (added || old.NotificationsBadge != aPresentation.NotificationsBadge || old.MQTTBadge != aPresentation.MQTTBadge ||
      old.ThresholdsBadge != aPresentation.ThresholdsBadge) {
    if (!added) --FBadgeNodes[std::min(BadgeCount(old), 2)];
    ++FBadgeNodes[std::min(badgeCount, 2)];
    std::vector<int> badges;
    QStringList hints;
    for (const TDevicesTreeNodeBadge& badge : DevicesTreeNodeBadges(aPresentation)) {
      badges.push_back(badge.ImageIndex);
      hints << Q(*badge.Hint);
    }
    aItem->setIcon(kBadgeColumn, BadgesIcon(badges));
    aItem->setToolTip(kBadgeColumn, hints.join("\n"));
    aItem->setData(kBadgeColumn, Qt::AccessibleTextRole, hints.join("; "));
  }
  aItem->Shown = aPresentation;
  // Every refresh while the device is polled flashes, whether the text changed or not; the
  // refresh repaints what the tree shows once at its end.
  if (aPresentation.Flash) StartFlash(aItem, TFlash::Update);
}

void TDevicesTreeFrameView::FitBadgeColumn() {
  const int most = FBadgeNodes[2] > 0 ? 2 : FBadgeNodes[1] > 0 ? 1 : 0;
  const int width = most * kBadgeWidth;
  if (TreeView->header()->sectionSize(kBadgeColumn) != width) TreeView->header()->resizeSection(kBadgeColumn, width);
}

void TDevicesTreeFrameView::FlashNode(const TGUID& aGUID, TFlash aFlash) {
  auto it = FItems.find(aGUID);
  if (it == FItems.end()) return;
  StartFlash(it->second, aFlash);
  if (TreeView->isVisible()) TreeView->viewport()->update(TreeView->visualItemRect(it->second));
}

void TDevicesTreeFrameView::StartFlash(TNodeItem* aItem, TFlash aFlash) {
  aItem->FlashKind = aFlash;
  aItem->FlashStart = FlashNow();
  FFlashOrder.emplace_back(aItem, aItem->FlashStart);
  if (!FFlashTimer->isActive()) FFlashTimer->start();
}

namespace {

int64_t FlashDuration(TDevicesTreeFrameView::TFlash aFlash) {
  return aFlash == TDevicesTreeFrameView::TFlash::Update ? 750 : 1000;
}

}  // namespace

int64_t TDevicesTreeFrameView::FlashNow() const { return FlashClock ? FlashClock() : SteadyMs(); }

void TDevicesTreeFrameView::FlashStep() {
  // Flashes end in the order they began, a node flashed again being seen at its last start.
  const int64_t now = FlashNow();
  std::unordered_set<const TNodeItem*> ended;
  while (!FFlashOrder.empty()) {
    auto [item, start] = FFlashOrder.front();
    if (item->FlashStart == start) {
      if (now - start < FlashDuration(item->FlashKind)) break;
      item->FlashStart = 0;
      ended.insert(item);
    }
    FFlashOrder.pop_front();
  }
  if (FFlashOrder.empty()) FFlashTimer->stop();
  if (!TreeView->isVisible()) return;
  // Only the texts the tree shows that flash (or stopped flashing now) are painted again.
  const int bottom = TreeView->viewport()->height();
  QRegion region;
  for (QTreeWidgetItem* item = TreeView->itemAt(0, 0); item; item = TreeView->itemBelow(item)) {
    const QRect rect = TreeView->visualItemRect(item);
    if (rect.top() > bottom) break;
    const auto* node = static_cast<const TNodeItem*>(item);
    if (node->FlashStart != 0 || ended.count(node)) region += rect;
  }
  if (!region.isEmpty()) TreeView->viewport()->update(region);
}

QColor TDevicesTreeFrameView::TextColourOf(const TGUID& aGUID) const {
  auto it = FItems.find(aGUID);
  return it == FItems.end() ? QColor(Qt::black) : TextColourOf(*it->second);
}

QColor TDevicesTreeFrameView::TextColourOf(const TNodeItem& aItem) const {
  if (aItem.FlashStart == 0) return QColor(Qt::black);
  const TFlash kind = aItem.FlashKind;
  // The flash goes from its colour to black, in steps of the repaint; black once its time is up,
  // though the step that ends it may come later.
  const QColor from = kind == TFlash::Copy  ? QColor(0x90, 0xEE, 0x90)
                      : kind == TFlash::Cut ? QColor(0xFF, 0xFF, 0xE0)
                                            : QColor(0x00, 0x80, 0x00);
  const int64_t duration = FlashDuration(kind);
  const int64_t since = FlashNow() - aItem.FlashStart;
  const int64_t elapsed = since >= duration ? duration : since / kFlashStepMs * kFlashStepMs;
  const double done = std::clamp(static_cast<double>(elapsed) / static_cast<double>(duration), 0.0, 1.0);
  auto step = [done](int aFrom) { return static_cast<int>(std::lround(aFrom * (1 - done))); };
  return QColor(step(from.red()), step(from.green()), step(from.blue()));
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

TDevicesTreeFrameView* FindDevicesTreeView(const TDevicesTreeFrame* aDocument) {
  return DocumentViews<TDevicesTreeFrameView>().Find(aDocument);
}

std::vector<TAttachableFrame*> WrapDevicesTreeFrames() {
  return DocumentViews<TDevicesTreeFrameView>().Wrap(DevicesTreeFrames());
}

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
