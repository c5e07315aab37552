#pragma once
// The device commands of a devices-tree window that change what the system holds: the device's
// terminal, its deletion, and the recalculation of its calculated parameters. Main thread; a
// failure raises (the menu's handler shows it).
namespace km {

class TDevice;
class TDevicesTreeFrameView;

// The rights and the window are checked before the terminal dialog opens (it searches ports,
// networks and Bluetooth) and again once it closed.
void CommunicationTerminalMenuItemClick(TDevicesTreeFrameView& aView, TDevice& aDevice);
// The device leaves the window at once; its database goes once nothing works on it any more.
void DeleteDeviceMenuItemClick(TDevicesTreeFrameView& aView, TDevice& aDevice);
void RecalculateCalculatedParametersMenuItemClick(TDevicesTreeFrameView& aView, TDevice& aDevice);

}  // namespace km
