#pragma once
// The devices-tree windows without a screen: which devices each window holds, in which order,
// and which of their nodes are expanded, with the window's settings file in "devicestrees". The
// servers, the service and the device documents read this list; the desktop's tree view shows
// it. A user's object rights name these windows by their GUID.
//
// A window is a delegate of every device, channel and parameter it holds, so it follows their
// changes and drops a node when its object is destroyed (on the destroying thread). Readers on
// other threads (connection threads, polling threads building documents) may call the const
// operations and the finders at any time: every window guards its tree with its own lock.
#include "base/IniFilesClassHelperUnit.h"
#include "model/AttachableFrameInterfaceUnit.h"
#include "model/VisualDelegateUnit.h"
#include "platform/ResourceString.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace km {

class TChannel;
class TDevice;
class TParameter;
class TThreshold;

enum class TDevicesTreeNodeKind { Device, Channel, Parameter };

// One node as a reader sees it, copied out under the window's lock.
struct TDevicesTreeNodeState {
  TGUID GUID;
  TDevicesTreeNodeKind Kind = TDevicesTreeNodeKind::Device;
  // 0 for a device node, 1 for its channels, 2 for their parameters.
  int Level = 0;
  bool Expanded = false;
};

class TDevicesTreeFrame : public IAttachableFrame, public IVisualDelegate {
 public:
  // Empty apart from the root, a fresh GUID, the caption "Список устройств", the design size.
  explicit TDevicesTreeFrame(bool aPersistent);
  // Leaves the delegate lists of everything it holds, from the last device to the first.
  ~TDevicesTreeFrame() override;
  TDevicesTreeFrame(const TDevicesTreeFrame&) = delete;
  TDevicesTreeFrame& operator=(const TDevicesTreeFrame&) = delete;

  TGUID GetGUID() const override;
  TGUID GUID() const { return GetGUID(); }
  std::string Caption() const override;
  void SetCaption(const std::string& aCaption);
  TAttachableFrameKind FrameKind() const override { return TAttachableFrameKind::DevicesTree; }
  bool Persistent() const { return FPersistent; }
  // The size the window had when it was saved; kept for the view, which sizes itself to it.
  double Width() const;
  double Height() const;
  void SetSize(double aWidth, double aHeight);

  // A device, channel or parameter: builds or rebuilds its node and the nodes below it in the
  // model's order (a device node at the end of the root when it is new) and registers the
  // window as their delegate. Nodes of inactive devices and channels are collapsed. A channel
  // or parameter whose owner has no node here is only registered. Other objects are ignored.
  // The structure is read under the device's monitor; the window never waits for it: while
  // another thread holds it (a poll, perhaps building the structure) the device's node stands
  // alone, and the update that poll ends with brings the nodes below.
  void Attach(TVisualObject* aObject) override;
  // Brings the nodes below the object's node in line with the model (channels or parameters
  // added, removed or reordered), keeping the expanded states; nothing without a node.
  void Update(TVisualObject* aObject) override;
  // Drops the object's node and everything below it and leaves their delegate lists.
  void Deattach(TVisualObject* aObject) override;
  // Deattach, then SaveDevicesTree when the window is persistent.
  void RemoveForever(TVisualObject* aObject) override;
  // Attach and Update work under the window's own lock only: a polling thread calls them at once.
  bool CalledOnAnyThread() const override { return true; }
  // Without a change listener an update only brings the nodes in line with the model.
  bool FollowsStructureOnly() const override { return true; }

  // Counts the changes of the nodes (added, removed, reordered, expanded or folded): a view
  // brings its own in line only when it moved.
  uint64_t StructureEdition() const { return FStructureEdition.load(); }

  // Whether a node shows the object of that GUID (depth-first from the root).
  bool HoldsNode(const TGUID& aGUID) const;
  bool HoldsNode(const TDevice& aDevice) const;
  // The node's state; nothing when no node shows that GUID.
  std::optional<TDevicesTreeNodeState> FindNode(const TGUID& aGUID) const;
  // Every node in the order the settings file numbers them: each device, then its channels
  // each followed by its parameters, then the next device.
  std::vector<TDevicesTreeNodeState> Nodes() const;
  // The devices of the device nodes under the root, in node order, as the global device list
  // holds them (a node whose device is no longer in the list is passed over).
  std::vector<std::shared_ptr<TDevice>> AttachedDevices() const;
  bool Empty() const;
  // The add-device and add-remote-devices buttons glow while the window holds no device: an
  // empty window invites the operator to add one.
  bool AddButtonsGlowing() const { return Empty(); }

  // Sets the node's expanded state, with aWithChildren also of every node below it; false when
  // no node shows that GUID.
  bool SetExpanded(const TGUID& aGUID, bool aExpanded, bool aWithChildren = false);
  // Expands the device's node and every node below it; when its structure could not be read yet
  // (a poll holds the device), the nodes that poll builds later come expanded too, and the window
  // (when persistent) is saved once they came.
  void UnfoldWhenBuilt(const TGUID& aDevice);

  // "<configuration folder>/devicestrees", created when missing.
  static std::string ConfigDirectory();
  // ConfigDirectory + "/" + braced GUID + ".ini".
  std::string ConfigFile() const;
  // Rewrites the settings file whole: the "AttachableFrame" section, "Device%d" with the GUID
  // of each device node, "Node%d" with the GUID and expanded state of each node in Nodes()
  // order. Raises when the file cannot be written.
  void SaveDevicesTree() const;
  // Reads a settings file: identity, caption and size, then attaches the devices of the global
  // list its "Device%d" sections name (a section naming no loaded device is passed over) and
  // restores the expanded states of its "Node%d" sections. Raises when the file cannot be read.
  void LoadDevicesTree(const std::string& aFile);
  // The same from the file as read.
  void LoadDevicesTree(const TMemIniFile& aFile);

  // Raises with the system's message unless the logged user may open this window.
  void AssertUserAccessible() const;
  // The root's polling commands: the right to control polling and access to this window, then
  // polling started (stopped) for every active device held here that is not (is) polled.
  void StartExchange();
  void StopExchange();
  // Raises when this window may not be deleted: it holds devices, or it is the only one.
  void AssertDeleteIsPossible() const;

  // Told the GUID of every object attached, updated or dropped here, on the thread that
  // changed it and under the window's lock, with the object itself (none when it is being
  // destroyed): a screen's view only notes it, or reads what it shows without waiting, and
  // shows it later.
  using TChangeListener = std::function<void(const TGUID& aGUID, TVisualObject* aObject)>;
  void SetChangeListener(TChangeListener aListener);

 private:
  struct TNode;
  TNode* FindNodeLocked(const TGUID& aGUID) const;
  TNode* FindNodeLocked(const TVisualObject* aObject) const;
  // aWithChildren false: the device's node alone, when its structure cannot be read now (a poll
  // holds the device and may be building it); the poll's own update adds the children.
  void BuildDeviceLocked(TDevice& aDevice, bool aWithChildren = true);
  void SyncChildrenLocked(TNode& aNode, bool aCollapseInactive);
  static void SetExpandedLocked(TNode& aNode, bool aExpanded, bool aWithChildren);
  void TakePendingExpandedLocked(TNode& aNode, const TGUID& aGUID);
  // The node's children already show the model's children in order, all the way down.
  bool ChildrenInLineLocked(const TNode& aNode) const;
  void ReleaseLocked(TNode& aNode);
  void ShowObjectLocked(TNode& aNode, TVisualObject* aObject);
  void NodesLocked(const TNode& aNode, int aLevel, std::vector<TDevicesTreeNodeState>& aNodes) const;
  void ChangedLocked(const TGUID& aGUID, TVisualObject* aObject) const;
  void StructureChangedLocked() { FStructureEdition.fetch_add(1); }
  // Saves the window when nodes built for UnfoldWhenBuilt came meanwhile.
  void SaveIfUnfoldedLocked();

  mutable std::recursive_mutex FLock;
  const bool FPersistent;
  TGUID FGUID;
  std::string FCaption;
  double FWidth;
  double FHeight;
  std::unique_ptr<TNode> FRoot;
  // The node of each object shown: every poll of every device updates its node, which a walk
  // of a window of a thousand devices would make cost more than the poll.
  std::unordered_map<const TVisualObject*, TNode*> FNodeOfObject;
  // Expanded states read from the settings file for nodes not built yet (their device was held
  // by a poll when the file was read); taken by the node when it is made.
  std::unordered_map<TGUID, bool> FPendingExpanded;
  // Devices whose nodes are unfolded as they come (UnfoldWhenBuilt), and whether some came.
  std::unordered_set<TGUID> FUnfoldWhenBuilt;
  bool FUnfolded = false;
  std::atomic<uint64_t> FStructureEdition{0};
  TChangeListener FChangeListener;
  std::atomic<bool> FListening{false};
};

using TDevicesTreeFrameRef = std::shared_ptr<TDevicesTreeFrame>;

// ---- The application's devices-tree windows, in creation order ----

// A new window, appended to the list.
TDevicesTreeFrameRef CreateDevicesTreeFrame(bool aPersistent);
// Takes a window out of the list (it lives on while a reader holds it).
void FreeDevicesTreeFrame(const TDevicesTreeFrame* aFrame);
// Empties the list, last window first.
void FreeDevicesTreeFrames();
std::vector<TDevicesTreeFrameRef> DevicesTreeFrames();

// The first window, in list order, that holds a node of the device (of the channel's,
// parameter's or threshold's device); nullptr when none does.
TDevicesTreeFrameRef FindDevicesTreeFrame(const TDevice& aDevice);
TDevicesTreeFrameRef FindDevicesTreeFrame(const TChannel& aChannel);
TDevicesTreeFrameRef FindDevicesTreeFrame(const TParameter& aParameter);
TDevicesTreeFrameRef FindDevicesTreeFrame(const TThreshold& aThreshold);
// The first device attached to the window whose tech number equals the text exactly.
std::shared_ptr<TDevice> FindAttachedDeviceByTechNumber(const TDevicesTreeFrame& aFrame,
                                                        const std::string& aTechNumber);

// One persistent window per settings file of ConfigDirectory named by a braced GUID and ".ini"
// (in name order), loaded; a window whose devices are all gone still appears, empty.
void LoadDevicesTreeFrames();
// Gathers the devices of the global list that no window holds, in list order, into one new
// persistent window captioned "Потерянные и найденные приборы", fully expanded, and saves it.
// Returns that window, or nullptr when every device had a window.
TDevicesTreeFrameRef CreateLostAndFoundDevicesTree();

KM_RESOURCESTRING_EXTERN(SDevicesTreeFrameCaption);
KM_RESOURCESTRING_EXTERN(SLostAndFoundDevicesTreeCaption);

}  // namespace km
