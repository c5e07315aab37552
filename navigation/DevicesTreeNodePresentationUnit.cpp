/*
 * Decides what a node of the devices tree looks like: its picture, text, badges and flashing.
 * ReadDeviceNodesFacts copies what is needed out of the model under the device's monitor, and the
 * presenting functions then work on these copies without any lock. Each of them also gets what the
 * node shows now, because during a poll the old look is largely kept. Lights and flags stand for a
 * polled device, plain object pictures for one that isn't. DevicesTreeNodeBadges finally turns the
 * badge flags into pictures with hints.
 */
#include "navigation/DevicesTreeNodePresentationUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/CalculatedParameterUnit.h"
#include "model/ChannelUnit.h"
#include "model/DevicePollUnit.h"
#include "model/DeviceUnit.h"
#include "model/ParameterUnit.h"
#include "model/ThresholdUnit.h"
#include "platform/Monitor.h"

#include <chrono>

namespace km {

// The mark for inactive objects at all three node levels, loaded through Inactive() at each use so
// that it follows the current language.
KM_RESOURCESTRING(SDevicesTreeInactive, "НЕАКТИВЕН");

namespace {

namespace img = devices_tree_image;

std::string Bracketed(const std::string& aText, const std::string& aMark) { return aText + " [" + aMark + "]"; }

// An empty status adds nothing, so no empty braces appear; otherwise "Name" with status "text"
// becomes "Name {text}".
std::string WithStatus(const std::string& aText, const std::string& aStatus) {
  return aStatus.empty() ? aText : aText + " {" + aStatus + "}";
}

std::string Inactive() { return LoadResString(SDevicesTreeInactive); }

// A negative picture index means the node has had no presentation yet; every finished presentation
// sets one of the tree's pictures.
bool NeverShown(const TDevicesTreeNodePresentation& aShown) { return aShown.ImageIndex < 0; }

// Takes the facts by value, so the caller's copy is unchanged. Clearing the flag is also what
// stops the presenting functions from calling themselves more than once.
TDeviceNodeFacts NotPolling(TDeviceNodeFacts aDevice) {
  aDevice.PollInProcess = false;
  return aDevice;
}

}  // namespace

TDevicesTreeNodePresentation PresentDeviceNode(const TDeviceNodeFacts& aDevice, int64_t aNow,
                                               const TDevicesTreeNodePresentation& aShown) {
  // Starts from the present look, so whatever the poll branch doesn't set is carried over.
  TDevicesTreeNodePresentation shown = aShown;
  // The text, the badges and the nodes below wait for the refresh after the poll; a node new
  // during a poll gets them at once.
  if (aDevice.PollInProcess) {
    if (NeverShown(aShown)) shown = PresentDeviceNode(NotPolling(aDevice), aNow, aShown);
    // Set after the possible first presentation, so the yellow light wins over the picture chosen
    // there.
    shown.ImageIndex = img::YellowLight;
    return shown;
  }
  std::string text = aDevice.Active ? aDevice.Name : Bracketed(aDevice.Name, Inactive());
  // A LastPoll of 0 means no poll has finished yet, so there is neither an error nor fresh data to
  // report.
  if (aDevice.Polled && aDevice.LastPoll == 0) {
    shown.ImageIndex = img::BlackLight;
  } else if (aDevice.Polled) {
    // An error outranks outdated data. The data is outdated when it is older than one period: with
    // aNow 1000 and PollPeriod 60 the limit is 940, so a timestamp of 939 gives orange and 940
    // still green.
    if (aDevice.Error)
      shown.ImageIndex = img::RedLight;
    else if (aDevice.CanDataBeOutdated && aDevice.CurrentDataTimestamp < aNow - aDevice.PollPeriod)
      shown.ImageIndex = img::OrangeLight;
    else
      shown.ImageIndex = img::GreenLight;
    text = WithStatus(text, aDevice.Status);
  } else {
    shown.ImageIndex = img::Device;
  }
  shown.Text = text;
  shown.NotificationsBadge = aDevice.HasActiveNotificationsWithRecipients;
  shown.MQTTBadge = aDevice.MQTTExport;
  // Device nodes don't use these two. They are cleared explicitly because shown began as a copy of
  // the earlier look.
  shown.ThresholdsBadge = false;
  shown.Flash = false;
  return shown;
}

TDevicesTreeNodePresentation PresentChannelNode(const TDeviceNodeFacts& aDevice, const TChannelNodeFacts& aChannel,
                                                const TDevicesTreeNodePresentation& aShown) {
  // Unlike the device node, which turns yellow, a channel keeps its whole look during a poll,
  // picture included.
  if (aDevice.PollInProcess)
    return NeverShown(aShown) ? PresentChannelNode(NotPolling(aDevice), aChannel, aShown) : aShown;
  TDevicesTreeNodePresentation shown;
  std::string text = aChannel.Name;
  // While polled the decision rests on IsActive; without polling the Active flag is used instead.
  if (aDevice.Polled && aChannel.IsActive) {
    // Black covers the cases where the channel's own state isn't known: no poll yet, or the device
    // itself failed. Red is left for an error of this channel.
    if (aDevice.LastPoll == 0 || aDevice.Error)
      shown.ImageIndex = img::BlackLight;
    else if (aChannel.Error)
      shown.ImageIndex = img::RedLight;
    else
      shown.ImageIndex = img::GreenLight;
    text = WithStatus(text, aChannel.Status);
  } else if (aDevice.Polled) {
    shown.ImageIndex = img::BlackLight;
    text = Bracketed(text, Inactive());
  } else {
    if (!aChannel.Active) text = Bracketed(text, Inactive());
    shown.ImageIndex = img::Channel;
  }
  shown.Text = text;
  return shown;
}

// Same scheme as for channels, but the text changes as well: the full name gives way to the value
// once there is one.
TDevicesTreeNodePresentation PresentParameterNode(const TDeviceNodeFacts& aDevice,
                                                  const TParameterNodeFacts& aParameter,
                                                  const TDevicesTreeNodePresentation& aShown) {
  if (aDevice.PollInProcess)
    return NeverShown(aShown) ? PresentParameterNode(NotPolling(aDevice), aParameter, aShown) : aShown;
  TDevicesTreeNodePresentation shown;
  std::string text = aParameter.FullName;
  if (aDevice.Polled && aParameter.IsActive) {
    if (aDevice.LastPoll == 0) {
      shown.ImageIndex = img::BlackLight;
    } else {
      // Dashes stand in for the value and remain if the channel or the parameter has an error;
      // only the branch without errors replaces them.
      text = "--- [" + aParameter.ShortName + "]";
      if (aParameter.OwnerChannelIsError) {
        shown.ImageIndex = img::BlackLight;
      } else if (aParameter.Error) {
        shown.ImageIndex = img::RedLight;
      } else {
        text = aParameter.ValueAndShortName;
        static constexpr int kFlags[] = {img::YellowFlag, img::OrangeFlag, img::RedFlag};
        // Significance 0, 1 and 2 pick the yellow, orange and red flag. No violated threshold, or
        // a number outside the array, gives the green light, so the range test must follow the
        // length of kFlags.
        const std::optional<int> significance = aParameter.ViolatedSignificance;
        shown.ImageIndex =
            significance && *significance >= 0 && *significance <= 2 ? kFlags[*significance] : img::GreenLight;
      }
    }
    text = WithStatus(text, aParameter.Status);
  } else if (aDevice.Polled) {
    shown.ImageIndex = img::BlackLight;
    // The arguments are swapped against the other uses: the mark takes the place of the value and
    // the short name goes into the brackets, as in "INACTIVE [T]".
    text = Bracketed(Inactive(), aParameter.ShortName);
  } else {
    if (!aParameter.Active) text = Bracketed(text, Inactive());
    shown.ImageIndex = aParameter.Calculated ? img::Function : img::MeasuredParameter;
  }
  shown.Text = text;
  shown.ThresholdsBadge = aParameter.HasActiveThresholds;
  // Flashing is allowed for any parameter of a polled device, inactive ones included.
  shown.Flash = aDevice.Polled;
  return shown;
}

TDeviceNodeFacts DeviceNodeFacts(const TDevice& aDevice) {
  TDeviceNodeFacts facts;
  facts.Name = aDevice.Name();
  facts.Active = aDevice.Active();
  // Polled means that the device has a communication thread, whether or not a poll is running
  // right now; PollInProcess tells the latter.
  facts.Polled = aDevice.DeviceCommunicationThread() != nullptr;
  facts.PollInProcess = aDevice.PollInProcess();
  facts.LastPoll = aDevice.LastPoll();
  facts.Error = aDevice.Error();
  facts.CanDataBeOutdated = CanDataBeOutdated(aDevice);
  facts.CurrentDataTimestamp = aDevice.CurrentDataTimestamp();
  facts.PollPeriod = aDevice.PollPeriod();
  facts.Status = aDevice.ErrorAndWarningAndInfoString();
  facts.HasActiveNotificationsWithRecipients = aDevice.HasActiveNotificationsWithRecipients();
  facts.MQTTExport = aDevice.DataExportMQTT() && MQTTDataExportAllowed(aDevice);
  return facts;
}

TChannelNodeFacts ChannelNodeFacts(const TChannel& aChannel) {
  TChannelNodeFacts facts;
  facts.Name = aChannel.Name();
  facts.Active = aChannel.Active();
  facts.IsActive = aChannel.IsActive();
  facts.Error = aChannel.Error();
  facts.Status = aChannel.ErrorAndWarningAndInfoString();
  return facts;
}

TParameterNodeFacts ParameterNodeFacts(const TParameter& aParameter) {
  TParameterNodeFacts facts;
  facts.FullName = aParameter.FullName();
  facts.ShortName = aParameter.ShortName();
  facts.ValueAndShortName = aParameter.ValueAndShortName();
  facts.Active = aParameter.Active();
  facts.IsActive = aParameter.IsActive();
  facts.Error = aParameter.Error();
  // The null test comes first, so a parameter without a channel counts as having no channel error.
  facts.OwnerChannelIsError = aParameter.Owner() && aParameter.Owner()->IsError();
  facts.Calculated = dynamic_cast<const TCalculatedParameter*>(&aParameter) != nullptr;
  facts.HasActiveThresholds = aParameter.HasActiveThresholds();
  // Without a violated threshold the optional stays empty, which PresentParameterNode shows as the
  // green light.
  if (const TThreshold* violated = aParameter.MostSignificantViolatedThreshold())
    facts.ViolatedSignificance = static_cast<int>(violated->Significance());
  facts.Status = aParameter.ErrorAndWarningAndInfoString();
  return facts;
}

// Gives null for an object of another class and for a channel or parameter without a device;
// callers must test for it.
TDevice* NodesDevice(TVisualObject& aObject) {
  if (auto* device = dynamic_cast<TDevice*>(&aObject)) return device;
  if (auto* channel = dynamic_cast<TChannel*>(&aObject)) return channel->Owner();
  if (auto* parameter = dynamic_cast<TParameter*>(&aObject)) return parameter->OwnerDevice();
  return nullptr;
}

// Returns false and leaves aFacts untouched if there is no device or its monitor is busy. It
// doesn't wait, so a caller has to be ready to go on without new facts.
bool ReadDeviceNodesFacts(TVisualObject& aObject, TDeviceNodesFacts& aFacts) {
  TDevice* device = NodesDevice(aObject);
  if (!device) return false;
  // A poll calls here holding the monitor already; reading takes nothing a holder edits.
  if (!device->Monitor().TryLockQuietlyFor(std::chrono::milliseconds(0))) return false;
  // The monitor is already taken by the attempt above; adopt_lock makes the guard take it over and
  // release it on every way out, exceptions included.
  TMonitorLock lock(device->Monitor(), std::adopt_lock);
  // Read for every node kind, since the channel and parameter presentations depend on the device's
  // facts too.
  aFacts.Device = DeviceNodeFacts(*device);
  auto channel = [&](const TChannel& aChannel, bool aParameters) {
    aFacts.Channels[aChannel.GUID()] = ChannelNodeFacts(aChannel);
    if (aParameters)
      for (const auto& parameter : aChannel.Parameters())
        aFacts.Parameters[parameter->GUID()] = ParameterNodeFacts(*parameter);
  };
  // The amount read follows the node: a device brings all its channels and parameters, a channel
  // its own parameters, a parameter only itself.
  if (&aObject == device) {
    for (const auto& c : device->Channels()) channel(*c, true);
  } else if (auto* c = dynamic_cast<TChannel*>(&aObject)) {
    channel(*c, true);
  } else if (auto* parameter = dynamic_cast<TParameter*>(&aObject)) {
    aFacts.Parameters[parameter->GUID()] = ParameterNodeFacts(*parameter);
  }
  return true;
}

KM_RESOURCESTRING(SActiveNotificationsHint, "Есть активные оповещения");
KM_RESOURCESTRING(SActiveMQTTExportHint, "Прибор экспортирует данные на MQTT-брокер");
KM_RESOURCESTRING(SActiveThresholdsHint, "Есть активные пороговые значения");

// The order of the tests is the order of the badges. Device nodes can set the first two and
// parameter nodes the third.
std::vector<TDevicesTreeNodeBadge> DevicesTreeNodeBadges(const TDevicesTreeNodePresentation& aPresentation) {
  std::vector<TDevicesTreeNodeBadge> badges;
  if (aPresentation.NotificationsBadge)
    badges.push_back({devices_tree_image::Notifications, &SActiveNotificationsHint});
  if (aPresentation.MQTTBadge) badges.push_back({devices_tree_image::MQTT, &SActiveMQTTExportHint});
  if (aPresentation.ThresholdsBadge) badges.push_back({devices_tree_image::GreenFlag, &SActiveThresholdsHint});
  return badges;
}

// English twins of the inactive mark and the three badge hints; a new text in this unit needs its
// entry here.
void RegisterDevicesTreeNodePresentationTexts() {
  AddEnglishResourceStrings({
      {&SDevicesTreeInactive, "INACTIVE"},
      {&SActiveNotificationsHint, "Has active notifications"},
      {&SActiveMQTTExportHint, "The device exports data to the MQTT broker"},
      {&SActiveThresholdsHint, "Has active thresholds"},
  });
}

}  // namespace km
