/*
 * Supplies the web server with page objects for the persistent devices-tree and monitoring
 * windows. Each registered function builds a fresh vector of pages when called, and a page reads
 * its window only when one of its methods runs. For a devices tree this means walking the attached
 * devices and turning each into a node with nested channels and parameters, using the same
 * presentation functions for text, picture and badges at every level. Channels and parameters are
 * read under the device's monitor.
 */
#include "navigation/WebNavigationPagesUnit.h"

#include "base/DateUtils.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/ParameterUnit.h"
#include "navigation/DevicesTreeNodePresentationUnit.h"
#include "navigation/MonitoringFrameUnit.h"
#include "platform/Monitor.h"
#include "servers/WebWindowPagesInterfaceUnit.h"
#include "shell/images/ImagesDataModuleUnit.h"

#include <chrono>

namespace km {

namespace {

// A poll holds its device's monitor for its whole turn: the page shows the device node alone
// rather than wait long for it.
constexpr auto kMonitorWait = std::chrono::milliseconds(200);

// Common to devices, channels and parameters: badges become icons that carry the name of the image
// list next to the index, because an index means nothing without its list. Children are left for
// the caller to add.
TWebTreeNode Node(const TGUID& aObject, TDevicesTreeNodeKind aKind, const TDevicesTreeNodePresentation& aShown) {
  TWebTreeNode node;
  node.Object = aObject;
  node.Kind = aKind;
  node.Caption = aShown.Text;
  node.ImageIndex = aShown.ImageIndex;
  const std::string& list = TImagesDataModule::Instance().DevicesTreeImageList().Name();
  for (const TDevicesTreeNodeBadge& badge : DevicesTreeNodeBadges(aShown))
    node.Icons.push_back({list, badge.ImageIndex, LoadResString(*badge.Hint)});
  return node;
}

// The device's node with the channels and parameters the window shows of it.
TWebTreeNode DeviceNode(const TDevicesTreeFrame& aFrame, TDevice& aDevice) {
  // Read before the monitor is taken, so the device node is complete even when the wait below runs
  // out.
  const TDeviceNodeFacts facts = DeviceNodeFacts(aDevice);
  TWebTreeNode device =
      Node(aDevice.GUID(), TDevicesTreeNodeKind::Device, PresentDeviceNode(facts, LocalDateTimeToUnixMs(Now()), {}));
  // Deferred, since the plain constructor would block for as long as a poll holds the device.
  TMonitorLock lock(aDevice.Monitor(), std::defer_lock);
  if (!lock.try_lock_for(kMonitorWait)) return device;
  for (const auto& channel : aDevice.Channels()) {
    // Skipping a channel skips its parameters too, as they are reached only through it.
    if (!aFrame.HoldsNode(channel->GUID())) continue;
    TWebTreeNode channelNode =
        Node(channel->GUID(), TDevicesTreeNodeKind::Channel, PresentChannelNode(facts, ChannelNodeFacts(*channel), {}));
    for (const auto& parameter : channel->Parameters())
      if (aFrame.HoldsNode(parameter->GUID()))
        channelNode.Children.push_back(Node(parameter->GUID(), TDevicesTreeNodeKind::Parameter,
                                            PresentParameterNode(facts, ParameterNodeFacts(*parameter), {})));
    device.Children.push_back(std::move(channelNode));
  }
  return device;
}

class TDevicesTreePage : public IWebWindowPage {
 public:
  explicit TDevicesTreePage(TDevicesTreeFrameRef aFrame) : FFrame(std::move(aFrame)) {}
  TAttachableFrameKind Kind() const override { return TAttachableFrameKind::DevicesTree; }
  TGUID GUID() const override { return FFrame->GUID(); }
  std::string Caption() const override { return FFrame->Caption(); }
  std::string TreeImageList() const override { return TImagesDataModule::Instance().DevicesTreeImageList().Name(); }
  // The devices are waited for one after another: with ten of them busy, the call can take 10 x
  // 200 ms, about two seconds, before it returns.
  std::vector<TWebTreeNode> TreeNodes() const override {
    std::vector<TWebTreeNode> nodes;
    for (const auto& device : FFrame->AttachedDevices()) nodes.push_back(DeviceNode(*FFrame, *device));
    return nodes;
  }
  // Compares device GUIDs only, so the GUID of a channel or parameter, like that of a device not
  // attached here, gives a default node.
  TWebTreeNode TreeNode(const TGUID& aDevice) const override {
    for (const auto& device : FFrame->AttachedDevices())
      if (device->GUID() == aDevice) return DeviceNode(*FFrame, *device);
    return {};
  }

 private:
  TDevicesTreeFrameRef FFrame;
};

// Has no tree, so the tree methods stay as the base interface defines them.
class TMonitoringPage : public IWebWindowPage {
 public:
  explicit TMonitoringPage(TMonitoringFrameRef aFrame) : FFrame(std::move(aFrame)) {}
  TAttachableFrameKind Kind() const override { return TAttachableFrameKind::Monitoring; }
  TGUID GUID() const override { return FFrame->GUID(); }
  std::string Caption() const override { return FFrame->Caption(); }

 private:
  TMonitoringFrameRef FFrame;
};

}  // namespace

void RegisterWebNavigationPages() {
  RegisterWebWindowPages(TAttachableFrameKind::DevicesTree, [] {
    std::vector<TWebWindowPagePtr> pages;
    for (const TDevicesTreeFrameRef& frame : DevicesTreeFrames())
      if (frame->Persistent()) pages.push_back(std::make_shared<TDevicesTreePage>(frame));
    return pages;
  });
  RegisterWebWindowPages(TAttachableFrameKind::Monitoring, [] {
    std::vector<TWebWindowPagePtr> pages;
    for (const TMonitoringFrameRef& frame : MonitoringFrames())
      if (frame->Persistent()) pages.push_back(std::make_shared<TMonitoringPage>(frame));
    return pages;
  });
}

}  // namespace km
