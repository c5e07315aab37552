#pragma once
// What the add-remote-devices dialog works with, without widgets: the devices another instance
// lists (its LIST answer or the device documents it publishes on a broker), grouped by its
// devices-tree windows, and the rules for making and adding the remote devices. Everything the
// other side sends is checked: a technological number must be eight digits (it becomes part of a
// subscription topic) and a name loses its control characters and is bounded.
#include "base/ControlStateUnit.h"
#include "model/DevicesUnit.h"
#include "platform/ResourceString.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace km {

class TCommunicationTerminal;
class TCommunicationTerminalClass;
class TDevicesTreeFrame;

KM_RESOURCESTRING_EXTERN(SRemoteDeviceInactive);
KM_RESOURCESTRING_EXTERN(SDeviceAlreadyExists);

class EDeviceAlreadyExistsException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TAddXMVDeviceModel {
 public:
  // A remote devices-tree window: its key (the first 32 bits of its GUID, 0 without one) and caption.
  using TDeviceTree = std::pair<uint32_t, std::string>;
  struct TRemoteDevice {
    std::string Name;
    std::string TechNumber;
    std::string CommunicationTerminal;
    std::string Note;
    TDeviceTree DeviceTree;
    bool operator==(const TRemoteDevice&) const = default;
  };
  using TRemoteDevices = std::vector<TRemoteDevice>;

  // The "data" of a LIST answer; not an array, or an element that is not an object: empty.
  static TRemoteDevices ParseDevicesList(const std::string& aText);
  // Device documents published on a broker; a text that is no object is skipped.
  static TRemoteDevices ParseDeviceDocuments(const std::vector<std::string>& aDocuments);
  // One entry per distinct window key, with the first caption met for it, in order of appearance.
  static std::vector<TDeviceTree> DevicesTrees(const TRemoteDevices& aDevices);
  // The devices of one window, in list order.
  static TRemoteDevices DevicesOf(const TRemoteDevices& aDevices, uint32_t aKey);
};

// Name of another instance's device: control characters dropped, at most MaxRemoteNameLength
// bytes (cut at a character boundary); empty when nothing is left.
std::string SanitizeRemoteName(const std::string& aName);

// A row can be added while no device of the system has its number.
bool RemoteDeviceAddable(const TAddXMVDeviceModel::TRemoteDevice& aDevice);
// Add answers for a selected row (null: none) that RemoteDeviceAddable allows; Add all while
// RemoteDevicesToAddAll has rows; the windows list once a fetched list has windows. A disabled
// one says what enables it (aRefreshCaption: the caption of the button that fetches the list).
TControlState AddRemoteDeviceState(const TAddXMVDeviceModel::TRemoteDevice* aSelected);
TControlState AddAllRemoteDevicesState(const TAddXMVDeviceModel::TRemoteDevices& aRows,
                                       const std::string& aRefreshCaption);
TControlState RemoteDevicesTreesState(bool aHasWindows, const std::string& aRefreshCaption);
// The rows Add all adds: those whose number no device of the system has (not only of this window,
// so no number is used twice), each number once.
std::vector<TAddXMVDeviceModel::TRemoteDevice> RemoteDevicesToAddAll(const TAddXMVDeviceModel::TRemoteDevices& aRows);

// A new remote device for a row: named and numbered as the row, on aTerminal (its remote number
// set to the row's), polled every 10000 ms unless its class needs more, writing statistics.
TDeviceRef MakeXMVRemoteDevice(const TAddXMVDeviceModel::TRemoteDevice& aRow,
                               std::shared_ptr<TCommunicationTerminal> aTerminal);
// Adds the device to the system and the window: raises EDeviceAlreadyExistsException when a
// device of the window has its number; otherwise appends, saves, journals, attaches and saves
// the window's tree.
void AddXMVRemoteDevice(TDevicesTreeFrame& aFrame, const TDeviceRef& aDevice);
// A new device made by a dialog into the system and a window: its database opened (a database
// that cannot be opened is journalled as the loader journals one, and the device is still added),
// appended to the global list, its file saved, journalled as added by the logged user, attached,
// its node expanded and the window's tree saved.
void AddNewDeviceToDevicesTree(TDevicesTreeFrame& aFrame, const TDeviceRef& aDevice);

}  // namespace km
