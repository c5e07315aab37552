#include "model/DevicesTreeFrameUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/DocumentListUnit.h"
#include "model/JournalUnit.h"
#include "model/ParameterUnit.h"
#include "model/ThresholdUnit.h"
#include "model/UserUnit.h"
#include "model/WindowFilesUnit.h"
#include "platform/ConfigurationFolder.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace km {

KM_RESOURCESTRING(SDevicesTreeFrameCaption, "Список устройств");
KM_RESOURCESTRING(SLostAndFoundDevicesTreeCaption, "Потерянные и найденные приборы");

namespace {

KM_RESOURCESTRING(SDeleteDevicesTreeWithDevices,
                  "Окно списка устройств можно удалить только если в нём отсутствуют приборы!");
KM_RESOURCESTRING(SDeleteLastDevicesTree, "В программе должно присутствовать хотя бы одно окно списка устройств!");

// The size the window is designed at; a detached window starts with it.
constexpr double kDesignWidth = 320;
constexpr double kDesignHeight = 480;

constexpr const char* kFrameSection = "AttachableFrame";

TDocumentList<TDevicesTreeFrame>& Frames() {
  static TDocumentList<TDevicesTreeFrame> frames;
  return frames;
}

}  // namespace

struct TDevicesTreeFrame::TNode {
  TGUID GUID;
  // Valid from the node's build until the object's Deattach, which drops the node.
  TVisualObject* Object = nullptr;
  TDevicesTreeNodeKind Kind = TDevicesTreeNodeKind::Device;
  bool Expanded = false;
  TNode* Parent = nullptr;
  std::vector<std::unique_ptr<TNode>> Children;
};

TDevicesTreeFrame::TDevicesTreeFrame(bool aPersistent)
    : FPersistent(aPersistent),
      FGUID(TGUID::NewGUID()),
      FCaption(LoadResString(SDevicesTreeFrameCaption)),
      FWidth(kDesignWidth),
      FHeight(kDesignHeight),
      FRoot(std::make_unique<TNode>()) {
  FRoot->Expanded = true;
}

TDevicesTreeFrame::~TDevicesTreeFrame() {
  std::lock_guard lock(FLock);
  if (FListening.exchange(false)) TVisualDelegates::FollowValues(false);
  for (auto it = FRoot->Children.rbegin(); it != FRoot->Children.rend(); ++it) ReleaseLocked(**it);
  FRoot->Children.clear();
}

TGUID TDevicesTreeFrame::GetGUID() const {
  std::lock_guard lock(FLock);
  return FGUID;
}

std::string TDevicesTreeFrame::Caption() const {
  std::lock_guard lock(FLock);
  return FCaption;
}

void TDevicesTreeFrame::SetCaption(const std::string& aCaption) {
  std::lock_guard lock(FLock);
  FCaption = aCaption;
  DeviceListingChanged();
}

double TDevicesTreeFrame::Width() const {
  std::lock_guard lock(FLock);
  return FWidth;
}

double TDevicesTreeFrame::Height() const {
  std::lock_guard lock(FLock);
  return FHeight;
}

void TDevicesTreeFrame::SetSize(double aWidth, double aHeight) {
  std::lock_guard lock(FLock);
  FWidth = aWidth;
  FHeight = aHeight;
}

// ---- Nodes ----

TDevicesTreeFrame::TNode* TDevicesTreeFrame::FindNodeLocked(const TGUID& aGUID) const {
  // Depth-first from the root, the first match in child order.
  std::vector<TNode*> stack{FRoot.get()};
  while (!stack.empty()) {
    TNode* node = stack.back();
    stack.pop_back();
    if (node != FRoot.get() && node->GUID == aGUID) return node;
    for (auto it = node->Children.rbegin(); it != node->Children.rend(); ++it) stack.push_back(it->get());
  }
  return nullptr;
}

TDevicesTreeFrame::TNode* TDevicesTreeFrame::FindNodeLocked(const TVisualObject* aObject) const {
  // By the object itself: Deattach comes from a destructor, where the object answers nothing.
  // Every node's object passes through ShowObjectLocked, so the map knows them all: an object
  // it does not know (one the window hears of but shows no node for) is not looked for in a
  // walk of every node, which each poll of a thousand devices would pay.
  if (const auto found = FNodeOfObject.find(aObject); found != FNodeOfObject.end()) return found->second;
  return nullptr;
}

void TDevicesTreeFrame::ReleaseLocked(TNode& aNode) {
  for (auto it = aNode.Children.rbegin(); it != aNode.Children.rend(); ++it) ReleaseLocked(**it);
  if (aNode.Object) aNode.Object->VisualDelegates().Remove(this);
  ShowObjectLocked(aNode, nullptr);
}

void TDevicesTreeFrame::ShowObjectLocked(TNode& aNode, TVisualObject* aObject) {
  if (aNode.Object == aObject) {
    if (aObject) FNodeOfObject[aObject] = &aNode;
    return;
  }
  if (const auto it = FNodeOfObject.find(aNode.Object); it != FNodeOfObject.end() && it->second == &aNode)
    FNodeOfObject.erase(it);
  aNode.Object = aObject;
  if (aObject) FNodeOfObject[aObject] = &aNode;
}

namespace {

// The child node showing aObject, taken out of aChildren; a new one when there is none.
template <class TNodeT>
std::unique_ptr<TNodeT> TakeChild(std::vector<std::unique_ptr<TNodeT>>& aChildren, const TVisualObject* aObject) {
  auto it = std::find_if(aChildren.begin(), aChildren.end(), [&](const auto& n) { return n->Object == aObject; });
  if (it == aChildren.end()) return std::make_unique<TNodeT>();
  std::unique_ptr<TNodeT> node = std::move(*it);
  aChildren.erase(it);
  return node;
}

}  // namespace

void TDevicesTreeFrame::TakePendingExpandedLocked(TNode& aNode, const TGUID& aGUID) {
  if (FPendingExpanded.empty()) return;
  if (auto it = FPendingExpanded.find(aGUID); it != FPendingExpanded.end()) {
    aNode.Expanded = it->second;
    FPendingExpanded.erase(it);
  }
}

void TDevicesTreeFrame::SyncChildrenLocked(TNode& aNode, bool aCollapseInactive) {
  // Children follow the model's order; nodes of objects that left the parent are released.
  std::vector<std::unique_ptr<TNode>> old = std::move(aNode.Children);
  aNode.Children.clear();
  if (aNode.Kind == TDevicesTreeNodeKind::Device) {
    auto& device = static_cast<TDevice&>(*aNode.Object);
    for (const auto& channel : device.Channels()) {
      aNode.Children.push_back(TakeChild(old, channel.get()));
      TNode& child = *aNode.Children.back();
      if (!child.Object) TakePendingExpandedLocked(child, channel->GUID());
      child.GUID = channel->GUID();
      ShowObjectLocked(child, channel.get());
      child.Kind = TDevicesTreeNodeKind::Channel;
      child.Parent = &aNode;
      channel->VisualDelegates().Add(this);
      SyncChildrenLocked(child, aCollapseInactive);
      if (aCollapseInactive && !channel->Active()) child.Expanded = false;
    }
  } else if (aNode.Kind == TDevicesTreeNodeKind::Channel) {
    auto& channel = static_cast<TChannel&>(*aNode.Object);
    for (const auto& parameter : channel.Parameters()) {
      aNode.Children.push_back(TakeChild(old, parameter.get()));
      TNode& child = *aNode.Children.back();
      if (!child.Object) TakePendingExpandedLocked(child, parameter->GUID());
      child.GUID = parameter->GUID();
      ShowObjectLocked(child, parameter.get());
      child.Kind = TDevicesTreeNodeKind::Parameter;
      child.Parent = &aNode;
      parameter->VisualDelegates().Add(this);
    }
  }
  for (auto& node : old) ReleaseLocked(*node);
  StructureChangedLocked();
  // The structure of a device attached before it could be read has come.
  if (aNode.Kind == TDevicesTreeNodeKind::Device && !aNode.Children.empty() && !FUnfoldWhenBuilt.empty())
    if (auto it = FUnfoldWhenBuilt.find(aNode.GUID); it != FUnfoldWhenBuilt.end()) {
      FUnfoldWhenBuilt.erase(it);
      SetExpandedLocked(aNode, true, true);
      FUnfolded = true;
    }
}

void TDevicesTreeFrame::SetExpandedLocked(TNode& aNode, bool aExpanded, bool aWithChildren) {
  std::vector<TNode*> stack{&aNode};
  while (!stack.empty()) {
    TNode* n = stack.back();
    stack.pop_back();
    n->Expanded = aExpanded;
    if (aWithChildren)
      for (auto& child : n->Children) stack.push_back(child.get());
  }
}

void TDevicesTreeFrame::SaveIfUnfoldedLocked() {
  if (!FUnfolded) return;
  FUnfolded = false;
  if (!FPersistent) return;
  // On the thread that brought the structure, a poll's perhaps: a failure is the journal's.
  try {
    SaveDevicesTree();
  } catch (const std::exception& e) {
    if (Journal) Journal->AddEntry(e.what(), TJournalEntry::TSeverity::Error, nullptr);
  }
}

void TDevicesTreeFrame::UnfoldWhenBuilt(const TGUID& aDevice) {
  // Under the lock a poll's update takes to build the nodes: what stands now is unfolded now, and
  // what that update brings later comes unfolded, whichever comes first.
  std::lock_guard lock(FLock);
  for (const auto& node : FRoot->Children)
    if (node->GUID == aDevice) {
      SetExpandedLocked(*node, true, true);
      if (node->Children.empty()) FUnfoldWhenBuilt.insert(aDevice);
    }
  StructureChangedLocked();
}

void TDevicesTreeFrame::BuildDeviceLocked(TDevice& aDevice, bool aWithChildren) {
  // Found by GUID: a device object loaded again in place of one still alive takes over its node.
  // Device nodes are the root's children only, so only they are looked at.
  TNode* node = nullptr;
  for (const auto& child : FRoot->Children)
    if (child->GUID == aDevice.GUID()) {
      node = child.get();
      break;
    }
  if (node && node->Kind != TDevicesTreeNodeKind::Device) node = nullptr;
  if (node && node->Object != &aDevice) {
    if (node->Object) node->Object->VisualDelegates().Remove(this);
    ShowObjectLocked(*node, &aDevice);
    DeviceListingChanged();
  }
  if (!node) {
    FRoot->Children.push_back(std::make_unique<TNode>());
    node = FRoot->Children.back().get();
    node->GUID = aDevice.GUID();
    ShowObjectLocked(*node, &aDevice);
    node->Kind = TDevicesTreeNodeKind::Device;
    node->Parent = FRoot.get();
    DeviceListingChanged();
  }
  aDevice.VisualDelegates().Add(this);
  if (aWithChildren) SyncChildrenLocked(*node, true);
  if (!aDevice.Active()) node->Expanded = false;
  StructureChangedLocked();
}

namespace {

TDevice* DeviceOf(TVisualObject* aObject) {
  if (auto* device = dynamic_cast<TDevice*>(aObject)) return device;
  if (auto* channel = dynamic_cast<TChannel*>(aObject)) return channel->Owner();
  if (auto* parameter = dynamic_cast<TParameter*>(aObject))
    return parameter->Owner() ? parameter->Owner()->Owner() : nullptr;
  return nullptr;
}

}  // namespace

namespace {

// The device's monitor if it can be had at once (a poll calling here holds it already), taken
// quietly: the window only reads.
TMonitorLock TryMonitor(TDevice* aDevice) {
  if (!aDevice || !aDevice->Monitor().TryLockQuietlyFor(std::chrono::milliseconds(0))) return {};
  return TMonitorLock(aDevice->Monitor(), std::adopt_lock);
}

}  // namespace

void TDevicesTreeFrame::Attach(TVisualObject* aObject) {
  // The structure is read under the device's monitor: a poll builds it under the same monitor
  // (a self-configuring instrument at its first poll), and a poll calls here holding it already.
  // A window waits for no device: the node is shown and the window registered first, so that
  // whoever holds the monitor now reaches the window with the update it makes when done.
  TDevice* holder = DeviceOf(aObject);
  auto* device = dynamic_cast<TDevice*>(aObject);
  {
    std::lock_guard lock(FLock);
    if (device)
      BuildDeviceLocked(*device, false);
    else if (holder)
      aObject->VisualDelegates().Add(this);
  }
  // The monitor comes before the window's lock, the order a poll's own call keeps.
  TMonitorLock monitor = TryMonitor(holder);
  const bool structure = !holder || monitor.owns_lock();
  std::lock_guard lock(FLock);
  if (device) {
    if (structure) BuildDeviceLocked(*device, true);
  } else if (auto* channel = dynamic_cast<TChannel*>(aObject)) {
    TNode* owner = structure && channel->Owner() ? FindNodeLocked(channel->Owner()) : nullptr;
    if (owner) {
      SyncChildrenLocked(*owner, false);
      if (TNode* node = FindNodeLocked(channel); node && !channel->Active()) node->Expanded = false;
    }
    channel->VisualDelegates().Add(this);
  } else if (auto* parameter = dynamic_cast<TParameter*>(aObject)) {
    TNode* owner = structure && parameter->Owner() ? FindNodeLocked(parameter->Owner()) : nullptr;
    if (owner) SyncChildrenLocked(*owner, false);
    parameter->VisualDelegates().Add(this);
  }
  SaveIfUnfoldedLocked();
  ChangedLocked(aObject->GetGUID(), aObject);
}

void TDevicesTreeFrame::Update(TVisualObject* aObject) {
  // A parameter's node has nothing below it to follow: with nobody listening for changes (the
  // service's windows) its update has nothing to do, and each poll makes one per parameter.
  if (aObject->VisualLeaf() && !FListening.load()) return;
  // A poll calls here holding the monitor; a caller that does not hold it (a database opened)
  // has the structure read only when nobody else holds it: a holder updates when done.
  TMonitorLock monitor = aObject->VisualLeaf() ? TMonitorLock() : TryMonitor(DeviceOf(aObject));
  std::lock_guard lock(FLock);
  // Every poll updates its device: most find nothing to change, and must not pay for a rebuild.
  if (TNode* node = FindNodeLocked(aObject);
      monitor.owns_lock() && node && node->Kind != TDevicesTreeNodeKind::Parameter && !ChildrenInLineLocked(*node)) {
    SyncChildrenLocked(*node, false);
    SaveIfUnfoldedLocked();
  }
  ChangedLocked(aObject->GetGUID(), aObject);
}

void TDevicesTreeFrame::ChangedLocked(const TGUID& aGUID, TVisualObject* aObject) const {
  if (FChangeListener) FChangeListener(aGUID, aObject);
}

void TDevicesTreeFrame::SetChangeListener(TChangeListener aListener) {
  std::lock_guard lock(FLock);
  FChangeListener = std::move(aListener);
  const bool listening = static_cast<bool>(FChangeListener);
  // Told to every update from now on, not only to those that change the structure.
  if (FListening.exchange(listening) != listening) TVisualDelegates::FollowValues(listening);
}

bool TDevicesTreeFrame::ChildrenInLineLocked(const TNode& aNode) const {
  auto inLine = [&](const auto& aModelChildren) {
    if (aModelChildren.size() != aNode.Children.size()) return false;
    for (size_t i = 0; i < aNode.Children.size(); ++i)
      if (aNode.Children[i]->Object != aModelChildren[i].get()) return false;
    return true;
  };
  if (aNode.Kind == TDevicesTreeNodeKind::Device) {
    if (!inLine(static_cast<const TDevice&>(*aNode.Object).Channels())) return false;
    for (const auto& child : aNode.Children)
      if (!ChildrenInLineLocked(*child)) return false;
    return true;
  }
  if (aNode.Kind == TDevicesTreeNodeKind::Channel)
    return inLine(static_cast<const TChannel&>(*aNode.Object).Parameters());
  return true;
}

void TDevicesTreeFrame::Deattach(TVisualObject* aObject) {
  std::lock_guard lock(FLock);
  aObject->VisualDelegates().Remove(this);
  TNode* node = FindNodeLocked(aObject);
  if (!node) return;
  ReleaseLocked(*node);
  auto& siblings = node->Parent->Children;
  // The object is being destroyed: the node's copy of its GUID is the one to tell.
  const TGUID guid = node->GUID;
  siblings.erase(std::find_if(siblings.begin(), siblings.end(), [&](const auto& n) { return n.get() == node; }));
  StructureChangedLocked();
  DeviceListingChanged();
  ChangedLocked(guid, nullptr);
}

void TDevicesTreeFrame::RemoveForever(TVisualObject* aObject) {
  Deattach(aObject);
  if (FPersistent) SaveDevicesTree();
}

bool TDevicesTreeFrame::HoldsNode(const TGUID& aGUID) const {
  std::lock_guard lock(FLock);
  return FindNodeLocked(aGUID) != nullptr;
}

bool TDevicesTreeFrame::HoldsNode(const TDevice& aDevice) const { return HoldsNode(aDevice.GUID()); }

std::optional<TDevicesTreeNodeState> TDevicesTreeFrame::FindNode(const TGUID& aGUID) const {
  std::lock_guard lock(FLock);
  TNode* node = FindNodeLocked(aGUID);
  if (!node) return std::nullopt;
  int level = 0;
  for (TNode* p = node->Parent; p != FRoot.get(); p = p->Parent) ++level;
  return TDevicesTreeNodeState{node->GUID, node->Kind, level, node->Expanded};
}

void TDevicesTreeFrame::NodesLocked(const TNode& aNode, int aLevel, std::vector<TDevicesTreeNodeState>& aNodes) const {
  for (const auto& child : aNode.Children) {
    aNodes.push_back({child->GUID, child->Kind, aLevel, child->Expanded});
    NodesLocked(*child, aLevel + 1, aNodes);
  }
}

std::vector<TDevicesTreeNodeState> TDevicesTreeFrame::Nodes() const {
  std::lock_guard lock(FLock);
  std::vector<TDevicesTreeNodeState> result;
  NodesLocked(*FRoot, 0, result);
  return result;
}

std::vector<TDeviceRef> TDevicesTreeFrame::AttachedDevices() const {
  std::vector<TGUID> guids;
  {
    std::lock_guard lock(FLock);
    for (const auto& node : FRoot->Children) guids.push_back(node->GUID);
  }
  // Through the list's index: the servers ask this for every LIST, whatever the list's length.
  return Devices().FindByGUIDs(guids);
}

bool TDevicesTreeFrame::Empty() const {
  std::lock_guard lock(FLock);
  return FRoot->Children.empty();
}

bool TDevicesTreeFrame::SetExpanded(const TGUID& aGUID, bool aExpanded, bool aWithChildren) {
  std::lock_guard lock(FLock);
  TNode* node = FindNodeLocked(aGUID);
  if (!node) return false;
  SetExpandedLocked(*node, aExpanded, aWithChildren);
  StructureChangedLocked();
  return true;
}

// ---- Settings file ----

std::string TDevicesTreeFrame::ConfigDirectory() { return ConfigurationSubdirectory("devicestrees"); }

std::string TDevicesTreeFrame::ConfigFile() const {
  return IncludeTrailingPathDelimiter(ConfigDirectory()) + GUID().ToString() + ".ini";
}

void TDevicesTreeFrame::SaveDevicesTree() const {
  TMemIniFile ini(ConfigFile());
  ini.Clear();
  std::lock_guard lock(FLock);
  ini.WriteGUID(kFrameSection, "GUID", FGUID);
  ini.WriteString(kFrameSection, "Caption", FCaption);
  ini.WriteFloat(kFrameSection, "Width", FWidth);
  ini.WriteFloat(kFrameSection, "Height", FHeight);
  for (size_t i = 0; i < FRoot->Children.size(); ++i)
    ini.WriteGUID(Format("Device%zu", i), "GUID", FRoot->Children[i]->GUID);
  std::vector<TDevicesTreeNodeState> nodes;
  NodesLocked(*FRoot, 0, nodes);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const std::string section = Format("Node%zu", i);
    ini.WriteGUID(section, "GUID", nodes[i].GUID);
    ini.WriteBool(section, "Expanded", nodes[i].Expanded);
  }
  ini.UpdateFile();
}

void TDevicesTreeFrame::LoadDevicesTree(const std::string& aFile) { LoadDevicesTree(TMemIniFile(aFile)); }

void TDevicesTreeFrame::LoadDevicesTree(const TMemIniFile& aFile) {
  {
    std::lock_guard lock(FLock);
    FGUID = aFile.ReadGUID(kFrameSection, "GUID", TGUID::NewGUID());
    FCaption = aFile.ReadString(kFrameSection, "Caption", FCaption);
    FWidth = aFile.ReadFloat(kFrameSection, "Width", FWidth);
    FHeight = aFile.ReadFloat(kFrameSection, "Height", FHeight);
  }
  DeviceListingChanged();
  for (int i = 0;; ++i) {
    const std::string section = Format("Device%d", i);
    if (!aFile.SectionExists(section)) break;
    const TGUID guid = aFile.ReadGUID(section, "GUID", TGUID::Empty());
    if (guid.IsEmpty()) continue;
    if (TDeviceRef device = FindDevice(guid)) Attach(device.get());
  }
  std::lock_guard lock(FLock);
  // Each node once, the first in depth-first order for a GUID shown twice, as a search from the
  // root finds it: a file of a thousand devices names six thousand nodes.
  std::unordered_map<TGUID, TNode*> nodes;
  std::vector<TNode*> stack{FRoot.get()};
  while (!stack.empty()) {
    TNode* node = stack.back();
    stack.pop_back();
    if (node != FRoot.get()) nodes.emplace(node->GUID, node);
    for (auto it = node->Children.rbegin(); it != node->Children.rend(); ++it) stack.push_back(it->get());
  }
  for (int i = 0;; ++i) {
    const std::string section = Format("Node%d", i);
    if (!aFile.SectionExists(section)) break;
    const TGUID guid = aFile.ReadGUID(section, "GUID", TGUID::Empty());
    if (const auto found = nodes.find(guid); found != nodes.end())
      found->second->Expanded = aFile.ReadBool(section, "Expanded", found->second->Expanded);
    else if (!guid.IsEmpty())
      FPendingExpanded[guid] = aFile.ReadBool(section, "Expanded", false);
  }
  StructureChangedLocked();
}

// ---- Rights and root commands ----

void TDevicesTreeFrame::AssertUserAccessible() const { AssertUserObjectAccessible(GUID(), Caption()); }

void TDevicesTreeFrame::StartExchange() {
  AssertUserPermission(TUserPermission::upControlDevicesPoll);
  AssertUserAccessible();
  for (const TDeviceRef& device : AttachedDevices())
    if (device->Active() && !device->IsExchangeUp()) device->StartPolling();
}

void TDevicesTreeFrame::StopExchange() {
  AssertUserPermission(TUserPermission::upControlDevicesPoll);
  AssertUserAccessible();
  for (const TDeviceRef& device : AttachedDevices())
    if (device->Active() && device->IsExchangeUp()) device->StopPolling();
}

void TDevicesTreeFrame::AssertDeleteIsPossible() const {
  if (!Empty()) throw std::runtime_error(LoadResString(SDeleteDevicesTreeWithDevices));
  if (DevicesTreeFrames().size() <= 1) throw std::runtime_error(LoadResString(SDeleteLastDevicesTree));
}

// ---- The list ----

TDevicesTreeFrameRef CreateDevicesTreeFrame(bool aPersistent) {
  TDevicesTreeFrameRef frame = Frames().Add(std::make_shared<TDevicesTreeFrame>(aPersistent));
  DeviceListingChanged();
  return frame;
}

void FreeDevicesTreeFrame(const TDevicesTreeFrame* aFrame) {
  Frames().Remove(aFrame);
  DeviceListingChanged();
}

void FreeDevicesTreeFrames() {
  Frames().Clear();
  DeviceListingChanged();
}

std::vector<TDevicesTreeFrameRef> DevicesTreeFrames() { return Frames().Snapshot(); }

TDevicesTreeFrameRef FindDevicesTreeFrame(const TDevice& aDevice) {
  const TGUID guid = aDevice.GUID();
  for (TDevicesTreeFrameRef& frame : DevicesTreeFrames())
    if (frame->HoldsNode(guid)) return std::move(frame);
  return nullptr;
}

TDevicesTreeFrameRef FindDevicesTreeFrame(const TChannel& aChannel) {
  return aChannel.Owner() ? FindDevicesTreeFrame(*aChannel.Owner()) : nullptr;
}

TDevicesTreeFrameRef FindDevicesTreeFrame(const TParameter& aParameter) {
  return aParameter.OwnerDevice() ? FindDevicesTreeFrame(*aParameter.OwnerDevice()) : nullptr;
}

TDevicesTreeFrameRef FindDevicesTreeFrame(const TThreshold& aThreshold) {
  return aThreshold.Owner() ? FindDevicesTreeFrame(*aThreshold.Owner()) : nullptr;
}

TDeviceRef FindAttachedDeviceByTechNumber(const TDevicesTreeFrame& aFrame, const std::string& aTechNumber) {
  for (TDeviceRef& device : aFrame.AttachedDevices())
    if (device->TechNumber() == aTechNumber) return std::move(device);
  return nullptr;
}

void LoadDevicesTreeFrames() {
  LoadWindowFiles(
      TDevicesTreeFrame::ConfigDirectory(), [] { return CreateDevicesTreeFrame(true); },
      static_cast<void (TDevicesTreeFrame::*)(const TMemIniFile&)>(&TDevicesTreeFrame::LoadDevicesTree),
      FreeDevicesTreeFrame);
}

TDevicesTreeFrameRef CreateLostAndFoundDevicesTree() {
  TDevicesTreeFrameRef frame;
  for (const TDeviceRef& device : Devices().Snapshot()) {
    if (FindDevicesTreeFrame(*device)) continue;
    if (!frame) {
      frame = CreateDevicesTreeFrame(true);
      frame->SetCaption(LoadResString(SLostAndFoundDevicesTreeCaption));
    }
    frame->Attach(device.get());
    // When a poll held the device, its nodes come with that poll's update, unfolded, and the
    // window is saved again then.
    frame->UnfoldWhenBuilt(device->GUID());
  }
  if (frame) frame->SaveDevicesTree();
  return frame;
}

// The English twins of this module's texts.
// The persistent devices-tree windows are objects of the users' rights in both programs.
void RegisterDevicesTreeFrameWindows() {
  RegisterPersistentWindowsSource("TDevicesTreeFrame", [] {
    std::vector<TPersistentWindow> windows;
    for (const TDevicesTreeFrameRef& frame : DevicesTreeFrames())
      if (frame->Persistent()) windows.push_back({frame->GUID(), frame->Caption()});
    return windows;
  });
}

void RegisterDevicesTreeFrameTexts() {
  AddEnglishResourceStrings({
      {&SDevicesTreeFrameCaption, "Device tree"},
      {&SLostAndFoundDevicesTreeCaption, "Lost and found devices"},
      {&SDeleteDevicesTreeWithDevices, "The device tree form can only be deleted if there are no devices in it!"},
      {&SDeleteLastDevicesTree, "The program must have at least one device tree form!"},
  });
}

}  // namespace km
