/*
 * Builds the right-click menus of the tree's nodes and carries out their items.
 * PrepareNodePopupMenu finds the object behind a GUID, picks the menu for its level, stores the
 * GUID on that menu and applies texts and states computed from the object. A click takes the
 * reverse path: the handler reads the stored GUID, finds the object again and calls the action
 * registered under the item's name. Item names therefore tie together the item tables, the action
 * maps and the QAction object names. Actions that change the model save the device, write to the
 * journal if there is one, and rebuild the view.
 */
#include "navigation/ui/DevicesTreeNodePopupMenusUnit.h"

#include "model/CalculatedParameterUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/JournalUnit.h"
#include "model/ParameterUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "model/UserUnit.h"
#include "navigation/DevicesTreeNodeMenusUnit.h"
#include "navigation/ui/DevicesTreeDeviceCommandsUnit.h"
#include "navigation/ui/DevicesTreeFrameViewUnit.h"
#include "shell/CommonFormsUnit.h"
#include "shell/AccessibleTextUnit.h"
#include "shell/MenuRenderUnit.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace km {

namespace {

// Dynamic property of a node menu holding the GUID of the node it was last prepared for, as text.
// PrepareNodePopupMenu writes it and the click handler in CreateNodeMenu reads it.
constexpr const char* kNodeProperty = "NodeGUID";
// Object name that marks the current device command menu among the window's direct children.
// PopupDeviceCommands takes it away from the old menu before giving it to a new one.
constexpr const char* kDeviceCommandsMenu = "DeviceCommandsPopupMenu";

// What a menu's node shows: its device (kept alive while the action runs) and, below it, the
// channel or parameter.
struct TNodeTarget {
  TDeviceRef Device;
  // Null for a device node. For a parameter node it is set as well, to the parameter's owner, so
  // code that tells the levels apart has to test Parameter first.
  TChannel* Channel = nullptr;
  TParameter* Parameter = nullptr;
};

// Searches the devices attached to the window one by one, trying the device itself, then its
// channels, then its parameters. A match on a parameter fills all three fields, a match on a
// channel leaves Parameter null, and no match gives a target whose Device is empty, which is what
// callers test.
TNodeTarget FindNodeTarget(const TDevicesTreeFrameView& aView, const TGUID& aGUID) {
  for (const TDeviceRef& device : aView.Document()->AttachedDevices()) {
    if (device->GUID() == aGUID) return {device};
    if (TChannel* channel = device->FindChannel(aGUID)) return {device, channel};
    if (TParameter* parameter = device->FindParameter(aGUID)) return {device, parameter->Owner(), parameter};
  }
  return {};
}

// The common first step of an action with a right.
void AssertRightAndWindow(TDevicesTreeFrameView& aView, TUserPermission aPermission) {
  // The right comes before the window check, so a user lacking both is told about the right. Both
  // calls raise on failure, which keeps the statements after this helper from running.
  AssertUserPermission(aPermission);
  aView.Document()->AssertUserAccessible();
}

// The view's rebuild of what it shows after an action changed the structure or the settings.
void Refresh(TDevicesTreeFrameView& aView, TVisualObject& aObject) {
  // Delegates are attached before the rebuild so that the view draws from the object's renewed
  // state.
  aObject.SynchronizedAttachVisualDelegates();
  aView.RefreshNow();
}

// May be null. Each caller tests the pointer and then simply goes without the entry, so an action
// still completes when no journal exists.
TJournal* TheJournal() { return Journal.get(); }

using TStatisticProcedure = TDevicesTreeFrameView::TCreateOrActivateNonPersistentStatisticFormProcedure;

// Chart, grid and summary of one object, each with its right and the window's callback.
struct TStatisticKind {
  // Tail of the menu item name. The action maps put the level in front of it: "ViewDevice" and
  // "ChartStatisticMenuItem" give "ViewDeviceChartStatisticMenuItem".
  const char* Suffix;
  TUserPermission Permission;
  // Pointer to the view's callback member, not the callback itself, so the table can be constant
  // and the callback is read from the particular window when the item is clicked.
  TStatisticProcedure TDevicesTreeFrameView::*Procedure;
};
// The action lambdas keep references to these elements, which is sound because the array has
// static storage and outlives the menus.
constexpr TStatisticKind kStatisticKinds[] = {
    {"ChartStatisticMenuItem", TUserPermission::upViewChartStatistic,
     &TDevicesTreeFrameView::CreateOrActivateNonPersistentChartStatisticFormProcedure},
    {"GridStatisticMenuItem", TUserPermission::upViewGridStatistic,
     &TDevicesTreeFrameView::CreateOrActivateNonPersistentGridStatisticFormProcedure},
    {"AnalysisStatisticMenuItem", TUserPermission::upViewSummaryStatistic,
     &TDevicesTreeFrameView::CreateOrActivateNonPersistentSummaryStatisticFormProcedure},
};

// The right is checked even when the window has no callback for this kind; an unset callback then
// makes the click do nothing.
void ShowStatistic(TDevicesTreeFrameView& aView, const TStatisticKind& aKind, TVisualObject* aObject,
                   const std::vector<TParameter*>& aParameters) {
  AssertRightAndWindow(aView, aKind.Permission);
  if (const TStatisticProcedure& procedure = aView.*aKind.Procedure) procedure(aObject, aParameters);
}

// Collects plain pointers, and the channel goes on owning the parameters. The result is valid only
// as long as the channel keeps them.
std::vector<TParameter*> ParametersOf(const TChannel& aChannel) {
  std::vector<TParameter*> parameters;
  for (const auto& parameter : aChannel.Parameters()) parameters.push_back(parameter.get());
  return parameters;
}

// ---- device actions

void DeviceStartPoll(TDevicesTreeFrameView& aView, TDevice& aDevice) {
  // Starting and stopping a poll changes the running state, so unlike the activity switch below
  // these two actions neither save the device nor write a journal entry themselves.
  AssertRightAndWindow(aView, TUserPermission::upControlDevicesPoll);
  StartDevicePollingWithDataSource(aDevice);
  aView.RefreshNow();
}

void DeviceStopPoll(TDevicesTreeFrameView& aView, TDevice& aDevice) {
  AssertRightAndWindow(aView, TUserPermission::upControlDevicesPoll);
  aDevice.StopPolling();
  aView.RefreshNow();
}

// The new state is the opposite of the model's, not the check mark of the clicked item. Qt flips
// that mark on its own during the click, and ApplyMenu sets it from the model at the next opening.
void DeviceActive(TDevicesTreeFrameView& aView, TDevice& aDevice) {
  AssertRightAndWindow(aView, TUserPermission::upControlDevicesPoll);
  aDevice.SetActive(!aDevice.Active());
  SaveDevice(aDevice);
  if (TJournal* journal = TheJournal()) journal->JournalDeviceActivityChanged(aDevice, LoggedUser().get());
  Refresh(aView, aDevice);
}

// Asks for a name, builds the channel completely and only then puts it into the device. Cancelling
// the query returns before anything was created, so the device is untouched and nothing is saved.
void AddChannel(TDevicesTreeFrameView& aView, TDevice& aDevice) {
  AssertRightAndWindow(aView, TUserPermission::upAddDeleteChannels);
  // Serves both ways: it goes into the query as the proposal, made from the current number of
  // channels, and comes back holding what the user entered.
  std::string name = NewChannelNameProposal(aDevice.Channels().size());
  if (!UserDialogs().InputQuery(LoadResString(SNewChannelCaption), LoadResString(SEnterChannelName), name)) return;
  auto made = std::make_unique<TChannel>(&aDevice);
  made->SetName(name);
  made->AddColumn();
  // Plain pointer kept because ownership moves into the device with the call below; the journal
  // still needs the channel afterwards.
  TChannel* channel;
  {
    // The device's monitor is held only while the channel list changes. The dialog comes before it
    // and saving, journalling and the view update after it, so whoever waits for the monitor is
    // not held up by them.
    TMonitorLock lock(aDevice.Monitor());
    channel = aDevice.AddChannel(std::move(made));
  }
  SaveDevice(aDevice);
  if (TJournal* journal = TheJournal()) journal->JournalChannelAdded(*channel, LoggedUser().get());
  aDevice.SynchronizedAttachVisualDelegates();
  // Expanded before the rebuild, so that the rebuilt tree already shows the new channel under its
  // device.
  aView.Document()->SetExpanded(aDevice.GUID(), true);
  aView.RefreshNow();
}

// The device's own command menu, rendered at the mouse; it keeps the device alive while it exists.
void PopupDeviceCommands(TDevicesTreeFrameView& aView, const TDeviceRef& aDevice, TPopupMenu& aMenu) {
  // deleteLater destroys the old menu only once control is back in the event loop. Until then it
  // remains a child of the window, so its name is cleared first; otherwise
  // OpenedDeviceCommandsMenu could return the dying menu instead of the new one.
  if (QMenu* previous = OpenedDeviceCommandsMenu(aView)) {
    previous->setObjectName(QString());
    previous->deleteLater();
  }
  QMenu* menu = CreateQMenu(aMenu, &aView);
  menu->setObjectName(kDeviceCommandsMenu);
  // The empty handler exists for its capture: the connection holds a device reference and releases
  // it when the menu is destroyed. popup returns at once, so the reference held by the clicked
  // action's target is gone long before the user picks a command.
  QObject::connect(menu, &QObject::destroyed, [keep = aDevice] {});
  menu->popup(QCursor::pos());
}

// Takes the shared reference rather than a plain TDevice as most device actions do, because the
// menu it opens has to hold on to the device after this call returned.
void DeviceControl(TDevicesTreeFrameView& aView, const TDeviceRef& aDevice) {
  AssertRightAndWindow(aView, TUserPermission::upDeviceControlActions);
  PopupDeviceCommands(aView, aDevice, aDevice->DeviceControlPopupMenu());
}

void DeviceAdditional(TDevicesTreeFrameView& aView, const TDeviceRef& aDevice) {
  AssertRightAndWindow(aView, TUserPermission::upDeviceAdditionalActions);
  PopupDeviceCommands(aView, aDevice, aDevice->DeviceAdditionalPopupMenu());
}

// A settings dialog of the device: on OK save, re-attach and journal.
void DeviceSettings(TDevicesTreeFrameView& aView, TDevice& aDevice, TUserPermission aPermission,
                    const std::function<bool(TDevice&)>& aDialog,
                    void (TJournal::*aEntry)(const TDevice&, const TUser*)) {
  // aEntry is a TJournal member function, which lets one routine serve the common, notification
  // and export dialogs. An unset dialog counts as a cancel: after the right check nothing is
  // saved, redrawn or journalled.
  AssertRightAndWindow(aView, aPermission);
  if (!aDialog || !aDialog(aDevice)) return;
  SaveDevice(aDevice);
  Refresh(aView, aDevice);
  if (TJournal* journal = TheJournal()) (journal->*aEntry)(aDevice, LoggedUser().get());
}

void ShowInformation(TNodeKind aKind, const TGUID& aGUID, const std::string& aClassName) {
  UserDialogs().ShowMemo(NodeInformationCaption(aKind), NodeInformationText(aKind, aGUID, aClassName));
}

// ---- channel actions

void ChannelActive(TDevicesTreeFrameView& aView, TDevice& aDevice, TChannel& aChannel) {
  // Follows the same steps as DeviceActive, but saving goes through the device, since a channel is
  // stored as part of its device and has no save of its own here.
  AssertRightAndWindow(aView, TUserPermission::upControlDevicesPoll);
  aChannel.SetActive(!aChannel.Active());
  SaveDevice(aDevice);
  if (TJournal* journal = TheJournal()) journal->JournalChannelActivityChanged(aChannel, LoggedUser().get());
  Refresh(aView, aChannel);
}

// The channel counterpart of AddChannel, with a wizard in place of the name query. An unset wizard
// and a wizard that returns null both end the action with the channel unchanged; otherwise the
// wizard hands over ownership of a finished parameter.
void AddParameter(TDevicesTreeFrameView& aView, TDevice& aDevice, TChannel& aChannel,
                  const TDevicesTreeWizards::TAddParameterWizard& aWizard) {
  AssertRightAndWindow(aView, TUserPermission::upAddDeleteParameters);
  if (!aWizard) return;
  std::unique_ptr<TParameter> made = aWizard(aChannel);
  if (!made) return;
  // The columns are made while the parameter is still private to this function, so it is complete
  // by the time the channel's list can show it to others.
  made->AddColumns();
  TParameter* parameter;
  {
    // The parameter goes into the channel, yet the lock is the device's: one monitor guards the
    // channel list and the parameter lists below it, and DeleteParameter takes the same one.
    TMonitorLock lock(aDevice.Monitor());
    parameter = aChannel.AddParameter(std::move(made));
  }
  SaveDevice(aDevice);
  if (TJournal* journal = TheJournal()) journal->JournalParameterAdded(*parameter, LoggedUser().get());
  aChannel.SynchronizedAttachVisualDelegates();
  aView.Document()->SetExpanded(aChannel.GUID(), true);
  aView.RefreshNow();
}

// Returns the address of a wizard slot, not a copy. There are two ways to have no wizard: nullptr
// when the device's family is None, and a slot that is found but unset, which AddParameter
// handles.
const TDevicesTreeWizards::TAddParameterWizard* MeasuredParameterWizard(const TDevice& aDevice) {
  switch (aDevice.GenericParameterFamily()) {
    case TGenericParameterFamily::Kavex: return &DevicesTreeWizards().AddKavexParameterWizard;
    case TGenericParameterFamily::Modbus: return &DevicesTreeWizards().AddModbusParameterWizard;
    case TGenericParameterFamily::OPC: return &DevicesTreeWizards().AddOPCParameterWizard;
    case TGenericParameterFamily::None: break;
  }
  return nullptr;
}

void RenameChannel(TDevicesTreeFrameView& aView, TDevice& aDevice, TChannel& aChannel) {
  AssertRightAndWindow(aView, TUserPermission::upEditChannels);
  // Starts as the current name, so the query opens with it. Confirming it unchanged still counts
  // as a change: the device is saved and an entry is written.
  std::string name = aChannel.Name();
  if (!UserDialogs().InputQuery(LoadResString(SRenameChannelCaption), LoadResString(SEnterChannelName), name)) return;
  aChannel.SetName(name);
  SaveDevice(aDevice);
  if (TJournal* journal = TheJournal()) journal->JournalChannelSettingsChanged(aChannel, LoggedUser().get());
  Refresh(aView, aChannel);
}

// The order matters. Visual delegates go first, while the channel is still in place, then the
// users' config files, then the channel leaves the device under the monitor, and finally its
// columns are dropped and the device is saved without it.
void DeleteChannel(TDevicesTreeFrameView& aView, TDevice& aDevice, TChannel& aChannel) {
  AssertRightAndWindow(aView, TUserPermission::upAddDeleteChannels);
  if (!UserDialogs().DeletePrompt(DeleteChannelPromptText(aChannel.Name()))) return;
  aChannel.SynchronizedRemoveForeverVisualDelegates();
  aChannel.DeleteUsersConfigFiles();
  // Declared outside the locked block so that it outlives the lock. It owns the extracted channel,
  // and aChannel refers to that same object, so both stay valid for the columns and the journal
  // until the function returns.
  std::unique_ptr<TChannel> removed;
  {
    TMonitorLock lock(aDevice.Monitor());
    removed = aDevice.ExtractChannel(&aChannel);
  }
  if (!removed) return;
  for (const auto& parameter : removed->Parameters()) parameter->DropColumns();
  removed->DropColumns();
  SaveDevice(aDevice);
  if (TJournal* journal = TheJournal()) journal->JournalChannelDeleted(*removed, LoggedUser().get());
  // The device is refreshed rather than the channel, which no longer belongs to the tree.
  Refresh(aView, aDevice);
}

// ---- parameter actions

void ParameterActive(TDevicesTreeFrameView& aView, TDevice& aDevice, TParameter& aParameter) {
  AssertRightAndWindow(aView, TUserPermission::upControlDevicesPoll);
  aParameter.SetActive(!aParameter.Active());
  SaveDevice(aDevice);
  if (TJournal* journal = TheJournal()) journal->JournalParameterActivityChanged(aParameter, LoggedUser().get());
  Refresh(aView, aParameter);
}

// TObject is TParameter for most dialogs and TCalculatedParameter for the calculation settings, so
// that each dialog receives the type it is declared for. The journal entry takes the common base
// in either case.
template <class TObject>
void ParameterSettings(TDevicesTreeFrameView& aView, TDevice& aDevice, TObject& aParameter, TUserPermission aPermission,
                       const std::function<bool(TObject&)>& aDialog,
                       void (TJournal::*aEntry)(const TParameter&, const TUser*)) {
  AssertRightAndWindow(aView, aPermission);
  if (!aDialog || !aDialog(aParameter)) return;
  SaveDevice(aDevice);
  if (TJournal* journal = TheJournal()) (journal->*aEntry)(aParameter, LoggedUser().get());
  Refresh(aView, aParameter);
}

// Works in the order of DeleteChannel, one level lower: the owning channel gives up the parameter
// while the monitor of the device is held, and the extracted object lives on until its columns are
// dropped and the entry is written.
void DeleteParameter(TDevicesTreeFrameView& aView, TDevice& aDevice, TParameter& aParameter) {
  AssertRightAndWindow(aView, TUserPermission::upAddDeleteParameters);
  if (!UserDialogs().DeletePrompt(DeleteParameterPromptText(aParameter.Name()))) return;
  aParameter.SynchronizedRemoveForeverVisualDelegates();
  aParameter.DeleteUsersConfigFiles();
  std::unique_ptr<TParameter> removed;
  {
    TMonitorLock lock(aDevice.Monitor());
    removed = aParameter.Owner()->ExtractParameter(&aParameter);
  }
  if (!removed) return;
  removed->DropColumns();
  SaveDevice(aDevice);
  if (TJournal* journal = TheJournal()) journal->JournalParameterDeleted(*removed, LoggedUser().get());
  Refresh(aView, aDevice);
}

// ---- the menus

using TNodeMenuAction = std::function<void(TDevicesTreeFrameView& aView, const TNodeTarget& aTarget)>;

// Keys must equal the names in DevicePopupMenuItems, because CreateNodeMenu joins the two by name.
// An item without an entry here is still shown but has no handler.
std::map<std::string, TNodeMenuAction> DeviceActions() {
  std::map<std::string, TNodeMenuAction> actions{
      {"DeviceStartPollMenuItem", [](auto& v, const TNodeTarget& t) { DeviceStartPoll(v, *t.Device); }},
      {"DeviceStopPollMenuItem", [](auto& v, const TNodeTarget& t) { DeviceStopPoll(v, *t.Device); }},
      {"DeviceActiveMenuItem", [](auto& v, const TNodeTarget& t) { DeviceActive(v, *t.Device); }},
      {"AddChannelMenuItem", [](auto& v, const TNodeTarget& t) { AddChannel(v, *t.Device); }},
      {"DeviceControlMenuItem", [](auto& v, const TNodeTarget& t) { DeviceControl(v, t.Device); }},
      {"DeviceAdditionalMenuItem", [](auto& v, const TNodeTarget& t) { DeviceAdditional(v, t.Device); }},
      {"RecalculateCalculatedParametersMenuItem",
       [](auto& v, const TNodeTarget& t) { RecalculateCalculatedParametersMenuItemClick(v, *t.Device); }},
      {"CommonSettingsMenuItem",
       [](auto& v, const TNodeTarget& t) {
         const auto& form = DevicesTreeWizards().ShowDeviceCommonSettingsForm;
         // The form takes a second argument, so it is wrapped to fit DeviceSettings. The wrapper
         // itself would count as set even around an unset form, and calling that would throw,
         // hence the explicit nullptr that DeviceSettings can recognise.
         DeviceSettings(v, *t.Device, TUserPermission::upEditDevicesCommonSettings,
                        form ? std::function<bool(TDevice&)>([&form](TDevice& d) { return form(d, true); }) : nullptr,
                        &TJournal::JournalDeviceCommonSettingsChanged);
       }},
      {"CommunicationTerminalMenuItem",
       [](auto& v, const TNodeTarget& t) { CommunicationTerminalMenuItemClick(v, *t.Device); }},
      {"NotificationsMenuItem",
       [](auto& v, const TNodeTarget& t) {
         DeviceSettings(v, *t.Device, TUserPermission::upEditDevicesNotificationsSettings,
                        DevicesTreeWizards().ShowNotificationsForm,
                        &TJournal::JournalDeviceNotificationsSettingsChanged);
       }},
      {"DataExportMenuItem",
       [](auto& v, const TNodeTarget& t) {
         DeviceSettings(v, *t.Device, TUserPermission::upEditDevicesDataExportSettings,
                        DevicesTreeWizards().ShowDeviceDataExportSettingsForm,
                        &TJournal::JournalDeviceDataExportSettingsChanged);
       }},
      {"DeviceInformationMenuItem",
       [](auto&, const TNodeTarget& t) {
         ShowInformation(TNodeKind::Device, t.Device->GUID(), DeviceClassName(*t.Device));
       }},
      {"DeleteDeviceMenuItem", [](auto& v, const TNodeTarget& t) { DeleteDeviceMenuItemClick(v, *t.Device); }},
  };
  for (const TStatisticKind& kind : kStatisticKinds)
    actions[std::string("ViewDevice") + kind.Suffix] = [&kind](auto& v, const TNodeTarget& t) {
      ShowStatistic(v, kind, t.Device.get(), t.Device->Parameters());
    };
  return actions;
}

// These actions dereference Channel without a test. That holds because PrepareNodePopupMenu stores
// a GUID on this menu only when it was found to be a channel's.
std::map<std::string, TNodeMenuAction> ChannelActions() {
  std::map<std::string, TNodeMenuAction> actions{
      {"ChannelActiveMenuItem", [](auto& v, const TNodeTarget& t) { ChannelActive(v, *t.Device, *t.Channel); }},
      {"AddMeasuredParameterMenuItem",
       [](auto& v, const TNodeTarget& t) {
         // A class without a wizard of its own adds nothing, after the right was checked.
         static const TDevicesTreeWizards::TAddParameterWizard none;
         const auto* wizard = MeasuredParameterWizard(*t.Device);
         AddParameter(v, *t.Device, *t.Channel, wizard ? *wizard : none);
       }},
      {"AddCalculatedParameterMenuItem",
       [](auto& v, const TNodeTarget& t) {
         AddParameter(v, *t.Device, *t.Channel, DevicesTreeWizards().AddCalculatedParameterWizard);
       }},
      {"RenameChannelMenuItem", [](auto& v, const TNodeTarget& t) { RenameChannel(v, *t.Device, *t.Channel); }},
      {"ChannelInformationMenuItem",
       [](auto&, const TNodeTarget& t) { ShowInformation(TNodeKind::Channel, t.Channel->GUID(), "TChannel"); }},
      {"DeleteChannelMenuItem", [](auto& v, const TNodeTarget& t) { DeleteChannel(v, *t.Device, *t.Channel); }},
  };
  for (const TStatisticKind& kind : kStatisticKinds)
    actions[std::string("ViewChannel") + kind.Suffix] = [&kind](auto& v, const TNodeTarget& t) {
      ShowStatistic(v, kind, t.Channel, ParametersOf(*t.Channel));
    };
  return actions;
}

std::map<std::string, TNodeMenuAction> ParameterActions() {
  using W = TDevicesTreeWizards;
  // Makes an action from three member choices. The dialog is passed as a pointer to member and
  // read from DevicesTreeWizards at the click, so a form set after the menu was built is still
  // used.
  auto settings = [](TUserPermission aPermission, std::function<bool(TParameter&)> W::*aDialog,
                     void (TJournal::*aEntry)(const TParameter&, const TUser*)) -> TNodeMenuAction {
    return [=](TDevicesTreeFrameView& v, const TNodeTarget& t) {
      ParameterSettings(v, *t.Device, *t.Parameter, aPermission, DevicesTreeWizards().*aDialog, aEntry);
    };
  };
  std::map<std::string, TNodeMenuAction> actions{
      {"ParameterActiveMenuItem", [](auto& v, const TNodeTarget& t) { ParameterActive(v, *t.Device, *t.Parameter); }},
      {"CommonParameterSettingsMenuItem",
       settings(TUserPermission::upEditParametersCommonSettings, &W::ShowParameterCommonSettingsForm,
                &TJournal::JournalParameterCommonSettingsChanged)},
      {"ThresholdsSettingsMenuItem",
       settings(TUserPermission::upEditParametersThresholdsSettings, &W::ShowParameterThresholdsSettingsForm,
                &TJournal::JournalParameterThresholdsSettingsChanged)},
      {"CalculationSettingsMenuItem",
       [](auto& v, const TNodeTarget& t) {
         // For a parameter of another class the cast gives null and the click has no effect.
         if (auto* calculated = dynamic_cast<TCalculatedParameter*>(t.Parameter))
           ParameterSettings(v, *t.Device, *calculated, TUserPermission::upEditParametersCalculationSettings,
                             DevicesTreeWizards().ShowParameterCalculationSettingsForm,
                             &TJournal::JournalParameterCalculationSettingsChanged);
       }},
      {"ReadSettingsMenuItem",
       settings(TUserPermission::upEditParametersReadSettings, &W::ShowParameterReadSettingsForm,
                &TJournal::JournalParameterReadSettingsChanged)},
      // The OPC settings are journalled as read settings.
      {"OPCSettingsMenuItem", settings(TUserPermission::upEditParametersOPCSettings, &W::ShowParameterOPCSettingsForm,
                                       &TJournal::JournalParameterReadSettingsChanged)},
      {"ParameterInformationMenuItem",
       [](auto&, const TNodeTarget& t) {
         ShowInformation(TNodeKind::Parameter, t.Parameter->GUID(), ParameterClassName(*t.Parameter));
       }},
      {"DeleteParameterMenuItem", [](auto& v, const TNodeTarget& t) { DeleteParameter(v, *t.Device, *t.Parameter); }},
  };
  for (const TStatisticKind& kind : kStatisticKinds)
    actions[std::string("ViewParameter") + kind.Suffix] = [&kind](auto& v, const TNodeTarget& t) {
      // A single parameter is passed both as the object and as a list of one, so the callback has
      // the same form for all three levels.
      ShowStatistic(v, kind, t.Parameter, {t.Parameter});
    };
  return actions;
}

// Separators that separate nothing visible are hidden, in the menu and its submenus; a trailing
// one too.
void HideRedundantSeparators(QMenu& aMenu) {
  // The last item left visible so far. For A, separator, hidden B, separator, C the first
  // separator stays and becomes lastVisible, the second is hidden because it follows a separator,
  // and C is then divided from A by one line. A leading separator finds null here and is hidden.
  QAction* lastVisible = nullptr;
  for (QAction* action : aMenu.actions()) {
    if (action->isSeparator())
      action->setVisible(lastVisible && !lastVisible->isSeparator());
    else if (QMenu* sub = action->menu())
      HideRedundantSeparators(*sub);
    if (action->isVisible()) lastVisible = action;
  }
  if (lastVisible && lastVisible->isSeparator()) lastVisible->setVisible(false);
}

// Builds the structure only: names, icons, nesting and handlers. Texts and states stay empty until
// ApplyMenu. The window is the menu's parent, so it deletes the menu and NodePopupMenu can find it
// again.
QMenu* CreateNodeMenu(TDevicesTreeFrameView& aView, const char* aName, const std::vector<TNodeMenuItem>& aItems,
                      std::map<std::string, TNodeMenuAction> aActions) {
  auto* menu = new QMenu(&aView);
  menu->setObjectName(aName);
  // A disabled item's hint says what enables it.
  menu->setToolTipsVisible(true);
  // Submenus by the name of their item, with the menu itself under the empty name. A parent must
  // come before its children in aItems, since the lookup below throws for a name not yet entered.
  std::map<std::string, QMenu*> submenus{{"", menu}};
  QPointer<TDevicesTreeFrameView> view(&aView);
  for (const TNodeMenuItem& item : aItems) {
    QMenu* parent = submenus.at(item.Parent);
    if (item.IsSeparator()) {
      parent->addSeparator();
      continue;
    }
    // An item becomes a submenu when some other item names it as parent; nothing in the item
    // itself says so. Its action only opens the submenu and is not connected to an entry of
    // aActions.
    const bool hasSubItems = std::any_of(aItems.begin(), aItems.end(),
                                         [&](const TNodeMenuItem& aOther) { return aOther.Parent == item.Name; });
    QAction* action;
    if (hasSubItems) {
      QMenu* sub = parent->addMenu(QString());
      sub->setObjectName(QString::fromStdString(item.Name) + "Menu");
      sub->setToolTipsVisible(true);
      submenus[item.Name] = sub;
      action = sub->menuAction();
    } else {
      action = parent->addAction(QString());
      action->setCheckable(item.Checkable);
      auto run = aActions.find(item.Name);
      if (run != aActions.end())
        QObject::connect(action, &QAction::triggered, menu, [view, menu, run = run->second] {
          if (!view) return;
          const TGUID guid = StringToGUID(menu->property(kNodeProperty).toString().toStdString());
          RunGuarded([&] {
            // The object may have been deleted between opening and click; then Device is empty and
            // nothing runs. The target is a local copy, so its device reference lasts through the
            // whole action.
            const TNodeTarget target = FindNodeTarget(*view, guid);
            if (target.Device) run(*view, target);
          });
        });
    }
    action->setObjectName(QString::fromStdString(item.Name));
    if (item.ImageIndex >= 0) action->setIcon(DevicesTreeImage(item.ImageIndex));
  }
  return menu;
}

// A name other than the first two falls through to the parameter items, the same fallback that
// NodePopupMenu uses for its actions, so items and actions stay matched.
const std::vector<TNodeMenuItem>& ItemsOf(const std::string& aName) {
  if (aName == "DevicePopupMenu") return DevicePopupMenuItems();
  if (aName == "ChannelPopupMenu") return ChannelPopupMenuItems();
  return ParameterPopupMenuItems();
}

// Texts in the current language, states as computed.
void ApplyMenu(QMenu& aMenu, const std::vector<TNodeMenuItem>& aItems, const TNodeMenuStates& aStates) {
  // Found by object name, as set in CreateNodeMenu. Separators have no name and share one entry,
  // which is never looked up.
  std::map<QString, QAction*> actions;
  std::vector<QMenu*> menus{&aMenu};
  // Walks the submenus level by level. The index is needed because the loop appends to menus while
  // running, which may move the vector's storage and would invalidate iterators.
  for (size_t i = 0; i < menus.size(); ++i)
    for (QAction* action : menus[i]->actions()) {
      actions[action->objectName()] = action;
      if (action->menu()) menus.push_back(action->menu());
    }
  for (const TNodeMenuItem& item : aItems) {
    if (item.IsSeparator()) continue;
    QAction* action = actions.at(QString::fromStdString(item.Name));
    action->setText(QString::fromStdString(LoadResString(*item.Text)));
    TNodeMenuItemState state;
    // An item missing from aStates gets a default-made state, so no setting is carried over from
    // the node the menu was opened for before.
    if (auto it = aStates.find(item.Name); it != aStates.end()) state = it->second;
    action->setVisible(state.Visible);
    ApplyControlState(action, {state.Enabled, state.Reason});
    if (item.Checkable) action->setChecked(state.Checked);
  }
  // Has to come last: which separators are redundant depends on the visibilities just set.
  // Separators hidden at an earlier opening are judged afresh, so they can come back.
  HideRedundantSeparators(aMenu);
}

}  // namespace

// Only direct children are searched, so a submenu or a menu of a nested widget is not taken for
// the window's own. A menu just made here has no texts and no node yet; PrepareNodePopupMenu
// supplies both.
QMenu* NodePopupMenu(TDevicesTreeFrameView& aView, const char* aName) {
  if (auto* menu = aView.findChild<QMenu*>(aName, Qt::FindDirectChildrenOnly)) return menu;
  const std::string name = aName;
  std::map<std::string, TNodeMenuAction> actions = name == "DevicePopupMenu"    ? DeviceActions()
                                                   : name == "ChannelPopupMenu" ? ChannelActions()
                                                                                : ParameterActions();
  return CreateNodeMenu(aView, aName, ItemsOf(name), std::move(actions));
}

QMenu* PrepareNodePopupMenu(TDevicesTreeFrameView& aView, const TGUID& aGUID, Qt::KeyboardModifiers aShiftState) {
  const TNodeTarget target = FindNodeTarget(aView, aGUID);
  if (!target.Device) return nullptr;
  const bool ctrl = aShiftState.testFlag(Qt::ControlModifier);
  const char* name;
  TNodeMenuStates states;
  // Parameter is tested before Channel because a parameter's target carries its channel too; the
  // other order would open the channel menu on parameters.
  if (target.Parameter) {
    name = "ParameterPopupMenu";
    states = ParameterPopupMenuStates(ParameterMenuFacts(*target.Parameter, ctrl));
  } else if (target.Channel) {
    name = "ChannelPopupMenu";
    states = ChannelPopupMenuStates(ChannelMenuFacts(*target.Channel, ctrl));
  } else {
    name = "DevicePopupMenu";
    states = DevicePopupMenuStates(DeviceMenuFacts(*target.Device, ctrl));
  }
  QMenu* menu = NodePopupMenu(aView, name);
  // The menu is shared by all nodes of its level, so each opening overwrites the GUID of the one
  // before.
  menu->setProperty(kNodeProperty, QString::fromStdString(aGUID.ToString()));
  ApplyMenu(*menu, ItemsOf(name), states);
  return menu;
}

QMenu* OpenedDeviceCommandsMenu(TDevicesTreeFrameView& aView) {
  return aView.findChild<QMenu*>(kDeviceCommandsMenu, Qt::FindDirectChildrenOnly);
}

}  // namespace km
