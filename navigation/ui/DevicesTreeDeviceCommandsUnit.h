#pragma once
// The device commands of a devices-tree window that change what the system holds: the device's
// terminal, its deletion, and the recalculation of its calculated parameters. Main thread; a
// failure raises (the menu's handler shows it).
namespace km {

class TDevice;
class TDevicesTreeFrameView;

void CommunicationTerminalMenuItemClick(TDevicesTreeFrameView& aView, TDevice& aDevice);
void DeleteDeviceMenuItemClick(TDevicesTreeFrameView& aView, TDevice& aDevice);
void RecalculateCalculatedParametersMenuItemClick(TDevicesTreeFrameView& aView, TDevice& aDevice);

}  // namespace km
