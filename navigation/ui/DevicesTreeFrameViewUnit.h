#pragma once
// The devices-tree window on the screen: a document window over one devices-tree data side of
// the model (which devices it holds, their order, expanded nodes, its settings file). The view
// never reads a window file: the shared start loads the data sides, the view wraps them. Node
// texts, pictures and badges are what DevicesTreeNodePresentationUnit computes from the objects;
// changes reach the view from the data side on any thread and are applied on the main thread.
#include "model/CommunicationTerminalInterfaceUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/DevicesUnit.h"
#include "navigation/DevicesTreeNodePresentationUnit.h"
#include "shell/AttachableFrameUnit.h"

#include <QColor>
#include <QIcon>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QAction;
class QMenu;
class QToolBar;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVariantAnimation;
class QVBoxLayout;

namespace km {

class TCommunicationTerminalClass;
class TCalculatedParameter;
class TGlowEffect;

// The device dialogs' wizards, set when their library registers; unset, the add commands stay
// disabled.
struct TDevicesTreeWizards {
  // A new device for the window, or nullptr when the operator gave up.
  std::function<TDeviceRef(TDevicesTreeFrame& aFrame)> AddDeviceWizard;
  // Makes remote devices, attaches them to the window and saves it.
  std::function<void(TDevicesTreeFrame& aFrame)> AddXMVDeviceWizard;
  // The terminal dialog over aTerminal (null: none yet) offering aClasses; on OK true with
  // aTerminal a new terminal, else aTerminal untouched.
  std::function<bool(ICommunicationTerminalRef& aTerminal,
                     const std::vector<const TCommunicationTerminalClass*>& aClasses)>
      CommunicationTerminalSettingsForm;
  // The paste's copy wizards: a new device made from the source (not yet in the device list),
  // a new parameter for the channel (not yet in it); nullptr when the operator gave up.
  std::function<TDeviceRef(const TDevice& aSource, TDevicesTreeFrame& aFrame)> CopyDeviceWizard;
  using TCopyParameterWizard =
      std::function<std::unique_ptr<TParameter>(const TParameter& aSource, TChannel& aChannel)>;
  TCopyParameterWizard CopyCalculatedParameterWizard;
  TCopyParameterWizard CopyKavexParameterWizard;
  TCopyParameterWizard CopyModbusParameterWizard;
  TCopyParameterWizard CopyOPCParameterWizard;
  // The group dialogs of the root menu: true on OK with the objects edited.
  std::function<bool(const std::vector<TDeviceRef>& aDevices)> DevicesCommonSettingsForm;
  std::function<bool(const std::vector<TDeviceRef>& aDevices)> DevicesNotificationsForm;
  std::function<bool(const std::vector<TDeviceRef>& aDevices)> DevicesDataExportSettingsForm;
  std::function<bool(const std::vector<TParameter*>& aParameters)> ParametersCommonSettingsForm;
  std::function<bool(const std::vector<TParameter*>& aParameters)> ParametersThresholdsSettingsForm;
  std::function<bool(const std::vector<TParameter*>& aParameters)> ParametersCalculationSettingsForm;
  // The settings dialogs of the node menus, true on OK (they write into the object then); unset,
  // the items do nothing.
  std::function<bool(TDevice& aDevice, bool aOwnNumberExempt)> ShowDeviceCommonSettingsForm;
  std::function<bool(TDevice& aDevice)> ShowNotificationsForm;
  std::function<bool(TDevice& aDevice)> ShowDeviceDataExportSettingsForm;
  std::function<bool(TParameter& aParameter)> ShowParameterCommonSettingsForm;
  std::function<bool(TParameter& aParameter)> ShowParameterThresholdsSettingsForm;
  std::function<bool(TCalculatedParameter& aParameter)> ShowParameterCalculationSettingsForm;
  std::function<bool(TParameter& aParameter)> ShowParameterReadSettingsForm;
  std::function<bool(TParameter& aParameter)> ShowParameterOPCSettingsForm;
  // The add-parameter wizards of a channel: the new parameter (not in the channel yet), or
  // nullptr when the operator gave up.
  using TAddParameterWizard = std::function<std::unique_ptr<TParameter>(TChannel& aChannel)>;
  TAddParameterWizard AddCalculatedParameterWizard;
  TAddParameterWizard AddKavexParameterWizard;
  TAddParameterWizard AddModbusParameterWizard;
  TAddParameterWizard AddOPCParameterWizard;
};
TDevicesTreeWizards& DevicesTreeWizards();

// The pictures of the devices trees' image list.
QIcon DevicesTreeImage(int aIndex);

class TDevicesTreeFrameView : public TAttachableFrame {
 public:
  // Wraps a data side of the model's list; a new view over a new data side is CreateDevicesTreeView.
  explicit TDevicesTreeFrameView(TDevicesTreeFrameRef aDocument);
  ~TDevicesTreeFrameView() override;

  const TDevicesTreeFrameRef& Document() const { return FDocument; }

  TAttachableFrameKind FrameKind() const override { return TAttachableFrameKind::DevicesTree; }
  // Its tab and its "new window" menu item show it.
  static constexpr int IconImageIndex = 0;
  int GetFrameIconImageIndex() const override { return IconImageIndex; }
  TUserPermission GetAddDeletePermission() const override { return TUserPermission::upAddDeleteDevicesTrees; }
  TUserPermission GetEditPermission() const override { return TUserPermission::upEditDevicesTrees; }
  void AssertDeleteIsPossible() override;
  // The add buttons glow while the window holds no device.
  bool OnIdle() override;
  void OnRename() override;
  std::string ConfigDirectory() const override;
  void SaveAttachableFrameIfPersistent() override;
  void Discard() override;

  // The root's commands; failures raise (the handlers show them).
  void StartExchange();
  void StopExchange();
  void UnfoldTree();
  void FoldTree();
  void AddDevice();
  void AddXMVRemoteDevices();

  // Brings the nodes in line with the data side and presents every device's now (a device a poll
  // holds right now is presented once its poll hands over its update).
  void RefreshNow();
  // The node of an object's GUID (the root for an empty GUID); null when none shows it.
  QTreeWidgetItem* NodeOf(const TGUID& aGUID) const;
  // The GUID of a node's object (empty for the root).
  static TGUID GUIDOfNode(const QTreeWidgetItem* aItem);
  const TDevicesTreeNodePresentation* PresentationOf(const TGUID& aGUID) const;
  // Both add buttons glow.
  bool AddButtonsGlowing() const;
  // The keyboard state of the last right click (the node menus show more with Ctrl).
  Qt::KeyboardModifiers PopupShiftState() const { return FPopupShiftState; }
  // The copy and cut flashes of a node's text.
  enum class TFlash { Copy, Cut, Update };
  void FlashNode(const TGUID& aGUID, TFlash aFlash);
  // The colour a node's text is painted in now (black unless it flashes).
  QColor TextColourOf(const TGUID& aGUID) const;
  // Opens (or brings forward) the chart, grid or summary window of one device, channel or
  // parameter showing the parameters given; set by the statistics windows' library.
  using TCreateOrActivateNonPersistentStatisticFormProcedure =
      std::function<void(TVisualObject* aObject, const std::vector<TParameter*>& aParameters)>;
  TCreateOrActivateNonPersistentStatisticFormProcedure CreateOrActivateNonPersistentChartStatisticFormProcedure;
  TCreateOrActivateNonPersistentStatisticFormProcedure CreateOrActivateNonPersistentGridStatisticFormProcedure;
  TCreateOrActivateNonPersistentStatisticFormProcedure CreateOrActivateNonPersistentSummaryStatisticFormProcedure;

  // A node of the tree (every item of TreeView is one).
  class TNodeItem;

  // The time the presentation is computed for (UTC Unix milliseconds); tests set a clock.
  std::function<int64_t()> Clock;
  // The steady milliseconds the flashes run by; tests set a clock.
  std::function<int64_t()> FlashClock;

  QToolBar* ToolBar = nullptr;
  QToolButton* StartExchangeSpeedButton = nullptr;
  QToolButton* StopExchangeSpeedButton = nullptr;
  QToolButton* UnfoldTreeSpeedButton = nullptr;
  QToolButton* FoldTreeSpeedButton = nullptr;
  QToolButton* AddDeviceSpeedButton = nullptr;
  QToolButton* AddXMVRemoteDevicesSpeedButton = nullptr;
  QToolButton* CopyPasteElementSpeedButton = nullptr;
  QAction* StartExchangeAction = nullptr;
  QAction* StopExchangeAction = nullptr;
  QAction* UnfoldTreeAction = nullptr;
  QAction* FoldTreeAction = nullptr;
  QAction* AddDeviceAction = nullptr;
  QAction* AddXMVRemoteDeviceAction = nullptr;
  QTreeWidget* TreeView = nullptr;
  QTreeWidgetItem* AllDevicesNode = nullptr;
  QMenu* AllDevicesPopupMenu = nullptr;

 protected:
  void RetranslateUi() override;
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

 private:
  struct TLink;
  class TNodeDelegate;
  // The devices whose nodes changed, each with what its nodes show as its changer read it (none
  // when it could not be read then: the view reads it itself, without waiting).
  using TChanges = std::unordered_map<TGUID, std::optional<TDeviceNodesFacts>>;
  void CreateControls();
  // The exchange, fold and add buttons with the actions the root menu shares.
  void CreateToolBar(QVBoxLayout& aLayout);
  void CreateTreeView(QVBoxLayout& aLayout);
  // The badge flashing and the retry of the nodes whose data side was busy.
  void CreateTimers();
  void CreateAllDevicesPopupMenu();
  void SyncStructure();
  void Present(TChanges aChanges);
  // Presents the nodes of one device from its facts; false when its facts could not be read.
  bool PresentDevice(TNodeItem* aDeviceItem, std::optional<TDeviceNodesFacts>& aFacts, int64_t aNow);
  void ApplyPresentation(TNodeItem* aItem, const TDevicesTreeNodePresentation& aPresentation);
  QColor TextColourOf(const TNodeItem& aItem) const;
  int64_t FlashNow() const;
  QTreeWidget& Tree() const { return *TreeView; }
  void FitBadgeColumn();
  void StartFlash(TNodeItem* aItem, TFlash aFlash);
  // One step of the flashes: the ended ones go, the texts still flashing are painted again.
  void FlashStep();
  // A node about to go: its badges are not counted and its flash not followed any more.
  void ForgetNode(TNodeItem* aItem);
  void ShowPopupMenu(const QPoint& aPosition);
  void SetDevicesExpanded(bool aExpanded);

  TDevicesTreeFrameRef FDocument;
  std::shared_ptr<TLink> FLink;
  std::unordered_map<TGUID, TNodeItem*> FItems;
  // The structure edition of the data side the nodes were last brought in line with.
  uint64_t FSyncedEdition = ~uint64_t{0};
  // Nodes by how many badges they show: the badge column is as wide as the most.
  int FBadgeNodes[3] = {0, 0, 0};
  // The flashes in the order they began (a node flashed again is in it twice): the text's colour
  // follows the time, painted by the delegate; one timer repaints while any flashes.
  std::deque<std::pair<TNodeItem*, int64_t>> FFlashOrder;
  QTimer* FFlashTimer = nullptr;
  // Devices a poll held when they were to be presented: tried again shortly.
  std::unordered_set<TGUID> FRetry;
  QTimer* FRetryTimer = nullptr;
  TGlowEffect* FAddDeviceGlow = nullptr;
  TGlowEffect* FAddRemoteGlow = nullptr;
  Qt::KeyboardModifiers FPopupShiftState;
  bool FSyncing = false;
};

// A new persistent data side in the model's list and its view.
TDevicesTreeFrameView* CreateDevicesTreeView(bool aPersistent);
// Views over the model's devices-tree windows that have none yet, in list order.
std::vector<TAttachableFrame*> WrapDevicesTreeFrames();
// The view of a data side, null when it has none.
TDevicesTreeFrameView* FindDevicesTreeView(const TDevicesTreeFrame* aDocument);

// Registers the window kind "TDevicesTreeFrame" and the view's texts.
void RegisterDevicesTreeFrameView();

}  // namespace km
