#pragma once
// The popup menus of a devices-tree window's device, channel and parameter nodes without any
// widget: their items (names, texts, pictures, nesting), which of them show and answer in which
// state of the node's object, and the headless parts of their actions (the start of a device's
// polling with its data source, the information texts, the new channel's name). The Qt menus
// apply what these compute every time they open.
#include "base/ControlStateUnit.h"
#include "platform/ResourceString.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace km {

class TChannel;
class TDevice;
class TParameter;
struct TGUID;

// One item of a node menu: its component name, its Russian text (the English twin is
// registered), its picture of the devices trees' image list (-1 none), the name of the submenu
// it belongs to (empty: the menu itself) and whether it carries a check mark. "-" is a separator.
struct TNodeMenuItem {
  std::string Name;
  const TResourceString* Text = nullptr;
  int ImageIndex = -1;
  std::string Parent;
  bool Checkable = false;
  bool IsSeparator() const { return Name == "-"; }
};
const std::vector<TNodeMenuItem>& DevicePopupMenuItems();
const std::vector<TNodeMenuItem>& ChannelPopupMenuItems();
const std::vector<TNodeMenuItem>& ParameterPopupMenuItems();

struct TNodeMenuItemState {
  bool Visible = true;
  bool Enabled = true;
  bool Checked = false;
  // While disabled: what enables the item (its hint).
  std::string Reason;
  bool operator==(const TNodeMenuItemState&) const = default;
};
// By item name; items a menu does not list keep their defaults (visible, enabled).
using TNodeMenuStates = std::map<std::string, TNodeMenuItemState>;

// What the device menu depends on, read from the device when the menu opens.
struct TDeviceMenuFacts {
  // Served by a polling thread.
  bool Polled = false;
  bool Active = true;
  bool Statisticable = true;
  bool Pollable = true;
  // A maker's instrument, which has statistics to show only once it knows its model.
  bool MakersInstrument = false;
  bool Initialized = true;
  bool IsFixed = false;
  int ControlMenuVisibleItems = 0;
  int AdditionalMenuVisibleItems = 0;
  bool HasCalculatedParameters = false;
  bool AtLeastOneInternalCalculatedParameter = false;
  // The device type lists at least one terminal class.
  bool HasTerminalClasses = true;
  // Ctrl was held at the right click.
  bool CtrlHeld = false;
};
TNodeMenuStates DevicePopupMenuStates(const TDeviceMenuFacts& aFacts);

struct TChannelMenuFacts {
  bool Polled = false;
  bool Active = true;
  bool DeviceIsFixed = false;
  int DeviceChannelCount = 1;
  bool DeviceWithCommunicationTerminal = true;
  bool CtrlHeld = false;
};
TNodeMenuStates ChannelPopupMenuStates(const TChannelMenuFacts& aFacts);

struct TParameterMenuFacts {
  bool Polled = false;
  bool Active = true;
  bool Fixed = false;
  bool Calculated = false;
  // A parameter of the maker's protocol or of Modbus, whose reading is set by the operator.
  bool ReadSettingsFamily = false;
  bool OPC = false;
  bool Deletable = true;
  bool CtrlHeld = false;
};
TNodeMenuStates ParameterPopupMenuStates(const TParameterMenuFacts& aFacts);

// The facts of a model object; the caller holds nothing (each is read once).
TDeviceMenuFacts DeviceMenuFacts(TDevice& aDevice, bool aCtrlHeld);
TChannelMenuFacts ChannelMenuFacts(const TChannel& aChannel, bool aCtrlHeld);
TParameterMenuFacts ParameterMenuFacts(const TParameter& aParameter, bool aCtrlHeld);

// The short identifier the information items show: the first 32 bits of the GUID, unsigned.
uint32_t ShortIdentifier(const TGUID& aGUID);
// The information memos: caption and the three lines of full identifier, short identifier and
// class name.
enum class TNodeKind { Device, Channel, Parameter };
std::string NodeInformationCaption(TNodeKind aKind);
std::string NodeInformationText(TNodeKind aKind, const TGUID& aGUID, const std::string& aClassName);
// The class names the information items show.
std::string DeviceClassName(const TDevice& aDevice);
std::string ParameterClassName(const TParameter& aParameter);

// What "Добавить канал" proposes: "Канал" and the device's channel count plus one.
std::string NewChannelNameProposal(size_t aChannelCount);
KM_RESOURCESTRING_EXTERN(SNewChannelCaption);
KM_RESOURCESTRING_EXTERN(SRenameChannelCaption);
KM_RESOURCESTRING_EXTERN(SEnterChannelName);

// Starts polling a device from its menu: a device read through the internal terminal has its
// data-source device started first, refused when that one is inactive or its window is closed to
// the logged user (neither starts then). A data source that names no device is skipped. The
// caller checks the right and the device's own window.
void StartDevicePollingWithDataSource(TDevice& aDevice);

void RegisterDevicesTreeNodeMenusTexts();

}  // namespace km
