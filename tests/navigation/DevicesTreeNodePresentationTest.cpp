/*
 * Checks how facts about a device, a channel and a parameter become the picture, text, badges and
 * flash of their tree nodes. Small builders describe a healthy polled device, and a case then
 * changes a few fields and states the outcome it expects. The Present functions take those facts
 * together with the presentation shown before, where an empty one stands for a node not drawn yet.
 * The channel and parameter calls receive the device facts as well, so one device state governs
 * all three nodes.
 */
#include "navigation/DevicesTreeNodePresentationUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace km {
namespace {

namespace img = devices_tree_image;

// Ages are differences from this fixed millisecond instant, not from the wall clock, so borderline
// cases give the same result on each run.
constexpr int64_t kNow = 1'800'000'000'000;

// A device polled once without trouble, one second ago.
TDeviceNodeFacts PolledDeviceNodeFacts() {
  TDeviceNodeFacts device;
  device.Name = "Термометр";
  device.Polled = true;
  device.LastPoll = kNow - 1000;
  device.CurrentDataTimestamp = kNow - 1000;
  // Data 1000 ms old lies well inside this 5000 ms period, so a case about outdated data has to
  // age it explicitly.
  device.PollPeriod = 5000;
  return device;
}

TChannelNodeFacts Channel() {
  TChannelNodeFacts channel;
  channel.Name = "Канал 1";
  return channel;
}

TParameterNodeFacts Parameter() {
  TParameterNodeFacts parameter;
  // The three texts differ so that an expected string tells which one was picked: the full name
  // without current data, the value with good data, the short name after dashes or after the word
  // for inactive.
  parameter.FullName = "Температура [t]";
  parameter.ShortName = "t";
  parameter.ValueAndShortName = "21.5 [t]";
  return parameter;
}

// The first four members are given in braces, the rest keep their initialisers. A case therefore
// writes down just the expectations that depart from good data.
struct TCase {
  const char* Name;
  TDeviceNodeFacts Device;
  TChannelNodeFacts Channel;
  TParameterNodeFacts Parameter;
  // Expected: device, channel and parameter pictures and texts; those of good data unless told.
  int DeviceImage = img::GreenLight;
  std::string DeviceText = "Термометр";
  int ChannelImage = img::GreenLight;
  std::string ChannelText = "Канал 1";
  int ParameterImage = img::GreenLight;
  std::string ParameterText = "21.5 [t]";
};

std::vector<TCase> Cases() {
  std::vector<TCase> cases;
  {
    TCase c{"NeverPolledSincePollingStarted", PolledDeviceNodeFacts(), Channel(), Parameter()};
    // Polled stays true while no poll has finished, which turns all three lights black. The device
    // status set below is not expected in its text, whereas the parameter's status is appended in
    // braces to the full name.
    c.Device.LastPoll = 0;
    c.Device.Status = "нет связи";
    c.Parameter.Status = "предупреждение";
    c.DeviceImage = img::BlackLight;
    c.ChannelImage = img::BlackLight;
    c.ParameterImage = img::BlackLight;
    c.ParameterText = "Температура [t] {предупреждение}";
    cases.push_back(c);
  }
  {
    TCase c{"GoodData", PolledDeviceNodeFacts(), Channel(), Parameter()};
    cases.push_back(c);
  }
  {
    TCase c{"DeviceInError", PolledDeviceNodeFacts(), Channel(), Parameter()};
    c.Device.Error = true;
    c.Device.Status = "нет ответа";
    // The fact structs have no link to each other, so a failure above the parameter has to be set
    // on it by hand.
    c.Parameter.OwnerChannelIsError = true;
    c.DeviceImage = img::RedLight;
    c.DeviceText = "Термометр {нет ответа}";
    c.ChannelImage = img::BlackLight;
    c.ParameterImage = img::BlackLight;
    c.ParameterText = "--- [t]";
    cases.push_back(c);
  }
  {
    TCase c{"ChannelInError", PolledDeviceNodeFacts(), Channel(), Parameter()};
    c.Channel.Error = true;
    c.Channel.Status = "обрыв";
    c.Parameter.OwnerChannelIsError = true;
    // Both error flags are set to fix their precedence: the owner's error gives a black light,
    // although the parameter's own error alone gives a red one.
    c.Parameter.Error = true;
    c.ChannelImage = img::RedLight;
    c.ChannelText = "Канал 1 {обрыв}";
    c.ParameterImage = img::BlackLight;
    c.ParameterText = "--- [t]";
    cases.push_back(c);
  }
  {
    TCase c{"ParameterInError", PolledDeviceNodeFacts(), Channel(), Parameter()};
    c.Parameter.Error = true;
    c.Parameter.Status = "перегрузка";
    c.ParameterImage = img::RedLight;
    c.ParameterText = "--- [t] {перегрузка}";
    cases.push_back(c);
  }
  // The most significant violated threshold of a High and a Low one is the High one.
  for (auto [significance, image] : {std::pair{0, img::YellowFlag}, {1, img::OrangeFlag}, {2, img::RedFlag}}) {
    TCase c{"ViolatedThreshold", PolledDeviceNodeFacts(), Channel(), Parameter()};
    // Significance 0, 1 and 2 select the yellow, orange and red flag. The value stays in the text,
    // because a violated threshold does not make the data bad.
    c.Parameter.ViolatedSignificance = significance;
    c.ParameterImage = image;
    cases.push_back(c);
  }
  {
    TCase c{"InactiveParameterOfAPolledDevice", PolledDeviceNodeFacts(), Channel(), Parameter()};
    c.Parameter.Active = false;
    c.Parameter.IsActive = false;
    c.ParameterImage = img::BlackLight;
    c.ParameterText = "НЕАКТИВЕН [t]";
    cases.push_back(c);
  }
  {
    TCase c{"InactiveObjectsOfAStoppedDevice", PolledDeviceNodeFacts(), Channel(), Parameter()};
    c.Device.Polled = false;
    c.Device.Active = false;
    c.Channel.Active = false;
    // With the device stopped, clearing Active is enough for the suffix after the full name;
    // IsActive is not touched here.
    c.Parameter.Active = false;
    // Selects the Function picture where the StoppedDevice case expects MeasuredParameter.
    c.Parameter.Calculated = true;
    c.DeviceImage = img::Device;
    c.DeviceText = "Термометр [НЕАКТИВЕН]";
    c.ChannelImage = img::Channel;
    c.ChannelText = "Канал 1 [НЕАКТИВЕН]";
    c.ParameterImage = img::Function;
    c.ParameterText = "Температура [t] [НЕАКТИВЕН]";
    cases.push_back(c);
  }
  {
    TCase c{"InactiveChannelOfAPolledDevice", PolledDeviceNodeFacts(), Channel(), Parameter()};
    // The counterpart of the stopped device: while polling goes on, clearing IsActive alone
    // darkens the light, and Active keeps its default.
    c.Channel.IsActive = false;
    c.Parameter.IsActive = false;
    c.ChannelImage = img::BlackLight;
    c.ChannelText = "Канал 1 [НЕАКТИВЕН]";
    c.ParameterImage = img::BlackLight;
    c.ParameterText = "НЕАКТИВЕН [t]";
    cases.push_back(c);
  }
  {
    TCase c{"StoppedDevice", PolledDeviceNodeFacts(), Channel(), Parameter()};
    c.Device.Polled = false;
    // A status left from earlier polling must not show on a stopped device, so the expected text
    // remains the bare name.
    c.Device.Status = "старая ошибка";
    c.DeviceImage = img::Device;
    c.ChannelImage = img::Channel;
    c.ParameterImage = img::MeasuredParameter;
    c.ParameterText = "Температура [t]";
    cases.push_back(c);
  }
  // Data gathered elsewhere: exactly one poll period old is still fresh, a millisecond more is not.
  for (auto [age, image] : {std::pair<int64_t, int>{5000, img::GreenLight}, {5001, img::OrangeLight}}) {
    TCase c{"DataGatheredElsewhere", PolledDeviceNodeFacts(), Channel(), Parameter()};
    c.Device.CanDataBeOutdated = true;
    // LastPoll stays one second old, so the age of the data itself decides: 5000 is not above the
    // period of 5000, 5001 is. The channel and the parameter stay green either way.
    c.Device.CurrentDataTimestamp = kNow - age;
    c.DeviceImage = image;
    cases.push_back(c);
  }
  return cases;
}

TEST(DevicesTreeNodePresentation, StatesOfDevicesChannelsAndParameters) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const auto device = PresentDeviceNode(c.Device, kNow, {});
    const auto channel = PresentChannelNode(c.Device, c.Channel, {});
    const auto parameter = PresentParameterNode(c.Device, c.Parameter, {});
    EXPECT_EQ(device.ImageIndex, c.DeviceImage);
    EXPECT_EQ(device.Text, c.DeviceText);
    EXPECT_EQ(channel.ImageIndex, c.ChannelImage);
    EXPECT_EQ(channel.Text, c.ChannelText);
    EXPECT_EQ(parameter.ImageIndex, c.ParameterImage);
    EXPECT_EQ(parameter.Text, c.ParameterText);
    // A refresh while the device is polled flashes the parameter.
    EXPECT_EQ(parameter.Flash, c.Device.Polled);
  }
}

TEST(DevicesTreeNodePresentation, APollUnderWayChangesOnlyTheDevicePicture) {
  TDeviceNodeFacts device = PolledDeviceNodeFacts();
  const auto shownDevice = PresentDeviceNode(device, kNow, {});
  const auto shownChannel = PresentChannelNode(device, Channel(), {});
  const auto shownParameter = PresentParameterNode(device, Parameter(), {});

  device.PollInProcess = true;
  device.Error = true;
  // Name, errors and value are altered so that a node recomputed during the poll would differ
  // visibly from what was shown before.
  device.Name = "Переименован";
  TChannelNodeFacts channel = Channel();
  channel.Error = true;
  TParameterNodeFacts parameter = Parameter();
  parameter.ValueAndShortName = "99.9 [t]";

  // Comparing a copy with one field replaced proves that text, badges and flash are carried over
  // together.
  TDevicesTreeNodePresentation expectedDevice = shownDevice;
  expectedDevice.ImageIndex = img::YellowLight;
  EXPECT_EQ(PresentDeviceNode(device, kNow, shownDevice), expectedDevice);
  EXPECT_EQ(PresentChannelNode(device, channel, shownChannel), shownChannel);
  EXPECT_EQ(PresentParameterNode(device, parameter, shownParameter), shownParameter);

  // Nodes new during the poll get their texts at once.
  EXPECT_EQ(PresentDeviceNode(device, kNow, {}).Text, "Переименован");
  // Error is set too, yet the poll under way wins over the red light.
  EXPECT_EQ(PresentDeviceNode(device, kNow, {}).ImageIndex, img::YellowLight);
  EXPECT_EQ(PresentChannelNode(device, channel, {}).Text, "Канал 1");
  EXPECT_EQ(PresentParameterNode(device, parameter, {}).Text, "99.9 [t]");
}

TEST(DevicesTreeNodePresentation, BadgesFollowTheirConditions) {
  TDeviceNodeFacts device = PolledDeviceNodeFacts();
  device.HasActiveNotificationsWithRecipients = true;
  auto shown = PresentDeviceNode(device, kNow, {});
  EXPECT_TRUE(shown.NotificationsBadge);
  EXPECT_FALSE(shown.MQTTBadge);
  device.HasActiveNotificationsWithRecipients = false;
  device.MQTTExport = true;
  // Passing the earlier presentation, whose notification badge is on, shows that badges are
  // computed anew from the facts and do not accumulate.
  shown = PresentDeviceNode(device, kNow, shown);
  EXPECT_FALSE(shown.NotificationsBadge);
  EXPECT_TRUE(shown.MQTTBadge);

  TParameterNodeFacts parameter = Parameter();
  parameter.HasActiveThresholds = true;
  EXPECT_TRUE(PresentParameterNode(device, parameter, {}).ThresholdsBadge);
  // The threshold badge depends on the thresholds and not on whether the device is polled.
  device.Polled = false;
  EXPECT_TRUE(PresentParameterNode(device, parameter, {}).ThresholdsBadge);
  parameter.HasActiveThresholds = false;
  EXPECT_FALSE(PresentParameterNode(device, parameter, {}).ThresholdsBadge);
}

}  // namespace
}  // namespace km
