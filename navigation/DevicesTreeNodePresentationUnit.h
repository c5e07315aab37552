#pragma once
// What a devices-tree node shows (text, state picture, badges, the refresh flash) computed from
// what its object reports and the time, without any widget: the view only applies it. The facts
// are read from the model once per refresh; the rules below never touch a model object.
#include "base/GUID.h"
#include "platform/ResourceString.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace km {

class TChannel;
class TDevice;
class TParameter;
class TVisualObject;

// The pictures of DevicesTreeImageList the code names by index.
namespace devices_tree_image {
constexpr int DevicesTree = 0;
constexpr int Start = 1;
constexpr int Stop = 2;
constexpr int Unfold = 3;
constexpr int Fold = 4;
constexpr int Add = 5;
constexpr int Device = 6;
constexpr int Channel = 7;
constexpr int MeasuredParameter = 8;
constexpr int GreenLight = 18;
constexpr int YellowLight = 19;
constexpr int RedLight = 20;
constexpr int BlackLight = 21;
constexpr int GreenFlag = 22;
constexpr int YellowFlag = 23;
constexpr int OrangeFlag = 24;
constexpr int RedFlag = 25;
constexpr int Function = 27;
constexpr int Notifications = 29;
constexpr int OrangeLight = 31;
constexpr int MQTT = 34;
constexpr int AddNetworkDevice = 40;
constexpr int MultipleDrivesInfo = 42;
}  // namespace devices_tree_image

struct TDevicesTreeNodePresentation {
  std::string Text;
  // -1 until the node was first presented.
  int ImageIndex = -1;
  // Device badges: active notifications with recipients, data exported to the MQTT broker.
  bool NotificationsBadge = false;
  bool MQTTBadge = false;
  // Parameter badge: active thresholds.
  bool ThresholdsBadge = false;
  // The parameter's text flashes green: it was refreshed while its device is polled.
  bool Flash = false;
  bool operator==(const TDevicesTreeNodePresentation&) const = default;
};

struct TDeviceNodeFacts {
  std::string Name;
  bool Active = true;
  // Served by a polling thread.
  bool Polled = false;
  bool PollInProcess = false;
  int64_t LastPoll = 0;
  bool Error = false;
  bool CanDataBeOutdated = false;
  int64_t CurrentDataTimestamp = 0;
  int64_t PollPeriod = 0;
  // Error, warning and info texts joined.
  std::string Status;
  bool HasActiveNotificationsWithRecipients = false;
  bool MQTTExport = false;
};

struct TChannelNodeFacts {
  std::string Name;
  // The channel's own flag, and whether it takes part in polls (its device, its parameters).
  bool Active = true;
  bool IsActive = true;
  bool Error = false;
  std::string Status;
};

struct TParameterNodeFacts {
  std::string FullName;
  std::string ShortName;
  std::string ValueAndShortName;
  bool Active = true;
  bool IsActive = true;
  bool Error = false;
  bool OwnerChannelIsError = false;
  bool Calculated = false;
  bool HasActiveThresholds = false;
  // Significance (0 Low, 1 Medium, 2 High) of the most significant violated threshold.
  std::optional<int> ViolatedSignificance;
  std::string Status;
};

// aShown is what the node shows now: a poll under way keeps it, apart from the device's picture
// (a node never shown yet is presented whole).
// aNow is UTC Unix milliseconds.
TDevicesTreeNodePresentation PresentDeviceNode(const TDeviceNodeFacts& aDevice, int64_t aNow,
                                               const TDevicesTreeNodePresentation& aShown);
TDevicesTreeNodePresentation PresentChannelNode(const TDeviceNodeFacts& aDevice, const TChannelNodeFacts& aChannel,
                                                const TDevicesTreeNodePresentation& aShown);
TDevicesTreeNodePresentation PresentParameterNode(const TDeviceNodeFacts& aDevice,
                                                  const TParameterNodeFacts& aParameter,
                                                  const TDevicesTreeNodePresentation& aShown);

// The facts as the objects report them now (lock-free reads; the structure is the caller's to
// hold still).
TDeviceNodeFacts DeviceNodeFacts(const TDevice& aDevice);
TChannelNodeFacts ChannelNodeFacts(const TChannel& aChannel);
TParameterNodeFacts ParameterNodeFacts(const TParameter& aParameter);

// What the nodes of one device show, read at once under the device's monitor: a poll hands it
// over with its update, and the view applies it later without reading the objects again.
struct TDeviceNodesFacts {
  TDeviceNodeFacts Device;
  // Of the channels and parameters read with it: all of them when the device itself was read.
  std::unordered_map<TGUID, TChannelNodeFacts> Channels;
  std::unordered_map<TGUID, TParameterNodeFacts> Parameters;
};

// Reads into aFacts the facts of aObject's device and of aObject with everything below it (all
// the device's nodes for the device itself), replacing what aFacts held of them. The device's
// monitor is taken without waiting: false, with nothing read, when another thread holds it.
bool ReadDeviceNodesFacts(TVisualObject& aObject, TDeviceNodesFacts& aFacts);

// The device whose nodes show aObject (the device, or the owner of a channel or parameter).
TDevice* NodesDevice(TVisualObject& aObject);

// A badge a node shows beside its text: a picture of DevicesTreeImageList and its explanation.
struct TDevicesTreeNodeBadge {
  int ImageIndex;
  const TResourceString* Hint;
};
// The badges of a presentation in the order they stand.
std::vector<TDevicesTreeNodeBadge> DevicesTreeNodeBadges(const TDevicesTreeNodePresentation& aPresentation);

KM_RESOURCESTRING_EXTERN(SDevicesTreeInactive);

void RegisterDevicesTreeNodePresentationTexts();

}  // namespace km
