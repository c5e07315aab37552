// The devices-list windows as the web pages read them: only persistent windows, the device's node
// with the channels and parameters the window shows, in tree order, and the node badges.
#include "navigation/DevicesTreeNodePresentationUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/DevicesUnit.h"
#include "servers/WebWindowPagesInterfaceUnit.h"
#include "tests/support/MeasurementDevice.h"

#include <gtest/gtest.h>

namespace km {
namespace {

TEST(WebNavigationPages, PersistentDevicesListsShowTheirNodesInTreeOrder) {
  TDeviceRef device = MakeDeviceRef(test::MakeTestDevice(2, "<Котельная>", "001"));
  Devices().Add(device);
  // Both windows get the same device, so the persistence flag is the only difference the page list
  // can act on.
  TDevicesTreeFrameRef listed = CreateDevicesTreeFrame(true), temporary = CreateDevicesTreeFrame(false);
  listed->Attach(device.get());
  temporary->Attach(device.get());

  const std::vector<TWebWindowPagePtr> pages = WebWindowPages(TAttachableFrameKind::DevicesTree);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0]->GUID(), listed->GUID());
  // A temporary window is not reachable by its GUID either, not just left out of the list.
  EXPECT_EQ(FindWebWindowPage(temporary->GUID()), nullptr);
  EXPECT_EQ(pages[0]->TreeImageList(), "DevicesTreeImageList");

  const std::vector<TWebTreeNode> nodes = pages[0]->TreeNodes();
  ASSERT_EQ(nodes.size(), 1u);
  const TWebTreeNode& node = nodes[0];
  EXPECT_EQ(node.Object, device->GUID());
  EXPECT_EQ(node.Kind, TDevicesTreeNodeKind::Device);
  // rfind from position 0 is a prefix test: text may follow the name. The angle brackets must
  // arrive as they are, not escaped at this level.
  EXPECT_EQ(node.Caption.rfind("<Котельная>", 0), 0u) << node.Caption;
  EXPECT_GE(node.ImageIndex, 0);
  ASSERT_EQ(node.Children.size(), 2u);
  // The device was made with two channels of two parameters. Comparing the second parameter of
  // each channel catches a wrong order or a list cut short.
  for (size_t c = 0; c < 2; ++c) {
    const TChannel& channel = *device->Channels()[c];
    EXPECT_EQ(node.Children[c].Object, channel.GUID());
    EXPECT_EQ(node.Children[c].Kind, TDevicesTreeNodeKind::Channel);
    ASSERT_EQ(node.Children[c].Children.size(), 2u);
    EXPECT_EQ(node.Children[c].Children[1].Object, channel.Parameters()[1]->GUID());
    EXPECT_EQ(node.Children[c].Children[1].Kind, TDevicesTreeNodeKind::Parameter);
  }
  EXPECT_EQ(pages[0]->TreeNode(device->GUID()).Children.size(), 2u);
  // An unknown GUID gives a node with an empty Object instead of failing, so callers can tell by
  // that field.
  EXPECT_TRUE(pages[0]->TreeNode(TGUID::NewGUID()).Object.IsEmpty());

  // Windows and devices are global; left behind, they would show up in later tests of the same
  // process. The windows go before the devices attached to them.
  FreeDevicesTreeFrames();
  Devices().Clear();
}

TEST(WebNavigationPages, BadgesInTheirOrderWithTheirHints) {
  TDevicesTreeNodePresentation shown;
  EXPECT_TRUE(DevicesTreeNodeBadges(shown).empty());
  // All three flags are raised together so that the order of the result comes from the function:
  // notifications, then MQTT, then thresholds.
  shown.NotificationsBadge = shown.MQTTBadge = shown.ThresholdsBadge = true;
  const std::vector<TDevicesTreeNodeBadge> badges = DevicesTreeNodeBadges(shown);
  ASSERT_EQ(badges.size(), 3u);
  EXPECT_EQ(badges[0].ImageIndex, devices_tree_image::Notifications);
  EXPECT_EQ(badges[1].ImageIndex, devices_tree_image::MQTT);
  EXPECT_EQ(badges[2].ImageIndex, devices_tree_image::GreenFlag);
  EXPECT_EQ(LoadResString(*badges[1].Hint), "Прибор экспортирует данные на MQTT-брокер");
}

}  // namespace
}  // namespace km
