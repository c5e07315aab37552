/*
 * Carries out copy, cut and paste on the devices tree. Copy and cut only check rights, flash the
 * nodes and write the one clipboard record, which holds a GUID and a cut flag rather than the
 * object; the real work waits for the paste. Paste looks the GUID up again, and what it finds
 * selects the path: move a device, copy a device, or add a channel or parameter to the selected
 * node. Each path changes the model first, then saves, writes the journal and refreshes the view.
 * Refusals are raised as exceptions and caught at the key handler.
 */
#include "navigation/ui/DevicesTreeClipboardKeysUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceUnit.h"
#include "model/JournalUnit.h"
#include "model/ParameterUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "model/UserUnit.h"
#include "navigation/DevicesTreeClipboardUnit.h"
#include "navigation/ui/DevicesTreeFrameViewUnit.h"

#include <QTreeWidget>

#include <stdexcept>

namespace km {

namespace {

// The arguments are filled in by position, device name first and window caption second, so a
// translation must keep that order.
KM_RESOURCESTRING(SMoveDeviceQuestion, "Переместить прибор \"%s\" в другое окно списка устройств \"%s\"?");
KM_RESOURCESTRING(SStructureNeedsStop, "Для изменения структуры прибора необходимо остановить обмен данными!");
KM_RESOURCESTRING(SChannelCopyingCaption, "Копирование канала");
KM_RESOURCESTRING(SEnterChannelName, "Введите название канала");
KM_RESOURCESTRING(SCopyPasteHelp,
                  "Для копирования прибора (в некоторых случаях - канала и параметра) в буфер обмена используйте "
                  "комбинацию клавиш CTRL + C. Будет скопирована структура (каналы и параметры) и настройки "
                  "(пороговые значения, оповещения, вычисления и другие).\r\nДля перемещения прибора используйте "
                  "комбинацию клавиш CTRL + X.\r\nВставка скопированного/перемещаемого элемента возможна в любом окне "
                  "списка устройств с помощью комбинации клавиш CTRL + V.");

// The selected node's GUID and what it shows; nothing for no node or the root.
struct TSelection {
  TGUID GUID;
  // Empty when there is nothing to act on; the callers test this and not the GUID.
  std::optional<TDevicesTreeNodeKind> Kind;
};

TSelection Selected(const TDevicesTreeFrameView& aView) {
  QTreeWidgetItem* item = aView.TreeView->currentItem();
  if (!item || item == aView.AllDevicesNode) return {};
  const TGUID guid = TDevicesTreeFrameView::GUIDOfNode(item);
  // The document is asked rather than the tree item, so a node that the data side has already
  // dropped counts as no selection.
  const std::optional<TDevicesTreeNodeState> node = aView.Document()->FindNode(guid);
  if (!node) return {};
  return {guid, node->Kind};
}

// The flash of a device's or channel's node and of every node below it.
void FlashWithChildren(TDevicesTreeFrameView& aView, const TGUID& aGUID, TDevicesTreeFrameView::TFlash aFlash) {
  aView.FlashNode(aGUID, aFlash);
  if (QTreeWidgetItem* item = aView.NodeOf(aGUID))
    for (int i = 0; i < item->childCount(); ++i)
      FlashWithChildren(aView, TDevicesTreeFrameView::GUIDOfNode(item->child(i)), aFlash);
}

// The clipboard outlives a change of login: whoever pastes must also be allowed into the window
// that holds the source, or a device could be moved out of (or copied with its terminal's
// credentials from) a window closed to him.
template <class TObject>
void AssertSourceAccessible(const TObject& aSource) {
  if (TDevicesTreeFrameRef source = FindDevicesTreeFrame(aSource)) source->AssertUserAccessible();
}

// The right is checked before the window, so a user lacking both is told of the right. Each check
// raises, and a return means the paste may go on.
void AssertPasteAllowed(TDevicesTreeFrameView& aView, TUserPermission aRight) {
  AssertUserPermission(aRight);
  aView.Document()->AssertUserAccessible();
}

void MoveDevice(TDevicesTreeFrameView& aView, const TDeviceRef& aDevice) {
  TDevicesTreeFrame& here = *aView.Document();
  // A confirmation that proposes Yes (the quit question is the one that proposes No).
  if (!UserDialogs().Ask({LoadResStringFormat(SMoveDeviceQuestion, {aDevice->Name(), here.Caption()})})) return;
  // Taken before the device leaves its window, for the journal entry at the end. It stays empty
  // when no window held the device.
  std::string oldCaption;
  if (TDevicesTreeFrameRef old = FindDevicesTreeFrame(*aDevice)) {
    oldCaption = old->Caption();
    old->Deattach(aDevice.get());
    old->SaveDevicesTree();
    // A document can exist without a view, in which case there is nothing to repaint.
    if (TDevicesTreeFrameView* oldView = FindDevicesTreeView(old.get())) oldView->RefreshNow();
  }
  here.Attach(aDevice.get());
  here.Update(aDevice.get());
  here.SaveDevicesTree();
  aView.RefreshNow();
  if (Journal) Journal->JournalDeviceMoved(*aDevice, oldCaption, here.Caption(), LoggedUser().get());
}

// The wizard makes the new device, and a null result ends the paste with nothing changed. The
// device gets its database before it joins the common list, and is attached to the window only
// after it has been saved.
void CopyDevice(TDevicesTreeFrameView& aView, const TDeviceRef& aSource) {
  const auto& wizard = DevicesTreeWizards().CopyDeviceWizard;
  if (!wizard) return;
  TDevicesTreeFrame& here = *aView.Document();
  TDeviceRef device = wizard(*aSource, here);
  if (!device) return;
  device->InitializeDatabase();
  Devices().Add(device);
  SaveDevice(*device);
  if (Journal) Journal->JournalDeviceAdded(*device, LoggedUser().get());
  here.Attach(device.get());
  here.Update(device.get());
  here.SetExpanded(device->GUID(), true, true);
  here.SaveDevicesTree();
  aView.RefreshNow();
  // Comes last because it needs the GUIDs of both devices.
  CopyStatisticWindowFiles(aSource->GUID(), device->GUID());
}

void PasteChannel(TDevicesTreeFrameView& aView, const TSelection& aTarget) {
  // A channel can only go into a device, so with any other node selected the paste ends silently,
  // before rights are checked.
  if (aTarget.Kind != TDevicesTreeNodeKind::Device) return;
  TDeviceRef target = FindDevice(aTarget.GUID);
  std::shared_ptr<TChannel> source = FindChannel(DevicesTreeClipboard().ObjectGUID);
  if (!target || !source) return;
  AssertPasteAllowed(aView, TUserPermission::upAddDeleteChannels);
  AssertSourceAccessible(*source);
  // Raised before the name is asked for, so the user does not fill in a dialog in vain.
  if (target->IsExchangeUp()) throw std::runtime_error(LoadResString(SStructureNeedsStop));
  // The proposed number is the channel count plus one: a device with three channels is offered
  // number 4. It is only a suggestion that the user may overwrite.
  std::string name = LoadResString(SChannel) + " " + std::to_string(target->Channels().size() + 1);
  if (!UserDialogs().InputQuery(LoadResString(SChannelCopyingCaption), LoadResString(SEnterChannelName), name)) return;
  TChannel* channel;
  {
    // Held just for building and adding the copy, so a poll does not meet a half-made channel. The
    // name dialog is already closed by now; opened under the monitor, it would block the device
    // for as long as it stayed open.
    TMonitorLock lock(target->Monitor());
    std::unique_ptr<TChannel> copy = source->NewInstance(target.get());
    copy->Assign(*source);
    // Must follow Assign, so that the entered name is the one that remains whatever Assign copies.
    copy->SetName(name);
    // The device takes ownership here and the raw pointer is used from now on, as copy is empty
    // after the move.
    channel = target->AddChannel(std::move(copy));
  }
  // The columns of the parameters it brings come now, so their first poll can be stored.
  channel->AddColumn();
  for (const auto& parameter : channel->Parameters()) parameter->AddColumns();
  SaveDevice(*target);
  if (Journal) Journal->JournalChannelAdded(*channel, LoggedUser().get());
  target->SynchronizedAttachVisualDelegates();
  aView.Document()->SetExpanded(target->GUID(), true);
  aView.RefreshNow();
  CopyStatisticWindowFiles(source->GUID(), channel->GUID());
}

void PasteParameter(TDevicesTreeFrameView& aView, const TSelection& aTarget) {
  if (aTarget.Kind != TDevicesTreeNodeKind::Channel) return;
  std::shared_ptr<TChannel> target = FindChannel(aTarget.GUID);
  std::shared_ptr<TParameter> source = FindParameter(DevicesTreeClipboard().ObjectGUID);
  // The owner is needed as well, since the monitor, the exchange state and the saving all belong
  // to the device.
  if (!target || !target->Owner() || !source) return;
  AssertPasteAllowed(aView, TUserPermission::upAddDeleteParameters);
  AssertSourceAccessible(*source);
  TDevice& device = *target->Owner();
  if (device.IsExchangeUp()) throw std::runtime_error(LoadResString(SStructureNeedsStop));
  const TDevicesTreeWizards& wizards = DevicesTreeWizards();
  const TDevicesTreeWizards::TCopyParameterWizard* wizard = nullptr;
  // Both the source parameter and the receiving device decide which wizard fits, so the same
  // parameter may be accepted by one device and silently ignored by another.
  switch (ParameterCopyWizardFor(*source, device)) {
    case TParameterCopyWizard::Calculated: wizard = &wizards.CopyCalculatedParameterWizard; break;
    case TParameterCopyWizard::Kavex: wizard = &wizards.CopyKavexParameterWizard; break;
    case TParameterCopyWizard::Modbus: wizard = &wizards.CopyModbusParameterWizard; break;
    case TParameterCopyWizard::OPC: wizard = &wizards.CopyOPCParameterWizard; break;
    case TParameterCopyWizard::None: return;
  }
  // The pointer says that a case was chosen, the function behind it that a wizard was registered
  // for that case.
  if (!wizard || !*wizard) return;
  std::unique_ptr<TParameter> copy = (*wizard)(*source, *target);
  if (!copy) return;
  // Done while the copy still belongs to this function alone, so the parameter already has its
  // columns when a poll can first reach it.
  copy->AddColumns();
  TParameter* parameter;
  {
    TMonitorLock lock(device.Monitor());
    // Only the insertion needs the monitor; the wizard ran before it was taken, so its dialog does
    // not hold up the device.
    parameter = target->AddParameter(std::move(copy));
  }
  SaveDevice(device);
  if (Journal) Journal->JournalParameterAdded(*parameter, LoggedUser().get());
  target->SynchronizedAttachVisualDelegates();
  aView.Document()->SetExpanded(target->GUID(), true);
  aView.RefreshNow();
  CopyStatisticWindowFiles(source->GUID(), parameter->GUID());
}

}  // namespace

void CopySelectedNode(TDevicesTreeFrameView& aView) {
  const TSelection selected = Selected(aView);
  // With no current node nothing is checked or raised. With the root selected the access check
  // still runs, and the command ends after it.
  if (!aView.TreeView->currentItem()) return;
  aView.Document()->AssertUserAccessible();
  if (!selected.Kind) return;
  TDevicesTreeClipboardRecord& clipboard = DevicesTreeClipboard();
  const std::shared_ptr<IGUIDAble> object = FindObject(selected.GUID);
  if (!object) return;
  FlashWithChildren(aView, selected.GUID, TDevicesTreeFrameView::TFlash::Copy);
  // Written last, so a refused or empty copy leaves the previous record in place. The type_info
  // address may be kept, because such objects live until the program ends.
  clipboard = {&typeid(*object), selected.GUID, false};
}

// Only devices can be cut; for a channel or parameter the old record stays. The device remains in
// its window, still working, until a paste moves it.
void CutSelectedNode(TDevicesTreeFrameView& aView) {
  if (!aView.TreeView->currentItem()) return;
  AssertUserPermission(TUserPermission::upAddDeleteDevices);
  aView.Document()->AssertUserAccessible();
  const TSelection selected = Selected(aView);
  if (selected.Kind != TDevicesTreeNodeKind::Device) return;
  const TDeviceRef device = FindDevice(selected.GUID);
  if (!device) return;
  FlashWithChildren(aView, selected.GUID, TDevicesTreeFrameView::TFlash::Cut);
  DevicesTreeClipboard() = {&typeid(*device), selected.GUID, true};
}

void PasteIntoSelectedNode(TDevicesTreeFrameView& aView) {
  const TDevicesTreeClipboardRecord clipboard = DevicesTreeClipboard();
  // The class only tells whether anything was ever put on the clipboard. What kind of object it is
  // comes from the lookups below, and a source deleted since then matches none of them, so the
  // paste does nothing.
  if (!clipboard.ObjectClass) return;
  const TSelection selected = Selected(aView);
  if (TDeviceRef device = FindDevice(clipboard.ObjectGUID)) {
    AssertPasteAllowed(aView, TUserPermission::upAddDeleteDevices);
    AssertSourceAccessible(*device);
    if (clipboard.Cut)
      MoveDevice(aView, device);
    else
      CopyDevice(aView, device);
  } else if (FindChannel(clipboard.ObjectGUID)) {
    // Rights are checked inside, once target and source are known, because channels and parameters
    // each need their own permission.
    PasteChannel(aView, selected);
  } else if (FindParameter(clipboard.ObjectGUID)) {
    PasteParameter(aView, selected);
  }
}

bool TreeViewKeyDown(TDevicesTreeFrameView& aView, int aKey, Qt::KeyboardModifiers aShift) {
  // Tests for Ctrl among the modifiers, not Ctrl alone, so Ctrl+Shift+C copies too.
  if (!(aShift & Qt::ControlModifier)) return false;
  switch (aKey) {
    // The key counts as handled even if the command refuses or finds nothing to do, which keeps
    // the tree widget from also acting on it.
    case Qt::Key_C: RunGuarded([&] { CopySelectedNode(aView); }); return true;
    case Qt::Key_X: RunGuarded([&] { CutSelectedNode(aView); }); return true;
    case Qt::Key_V: RunGuarded([&] { PasteIntoSelectedNode(aView); }); return true;
    default: return false;
  }
}

void CopyPasteElementSpeedButtonClick() { UserDialogs().ShowMessage(LoadResString(SCopyPasteHelp)); }

void RegisterDevicesTreeClipboardTexts() {
  AddEnglishResourceStrings({
      {&SMoveDeviceQuestion, "Move device \"%s\" to another device tree form \"%s\"?"},
      {&SStructureNeedsStop, "To change the structure of the device, device polling must be stopped!"},
      {&SChannelCopyingCaption, "Channel copying"},
      {&SEnterChannelName, "Enter new channel name"},
      {&SCopyPasteHelp,
       "To copy a device (in some cases, a channel and parameter) to the clipboard, use the key combination CTRL + "
       "C. The structure (channels and parameters) and settings (threshold values, alerts, calculations, and "
       "others) will be copied.\r\nTo move a device, use the key combination CTRL + X.\r\nYou can paste the "
       "copied/moved element in any window of the device list using the key combination CTRL + V."},
  });
}

}  // namespace km
