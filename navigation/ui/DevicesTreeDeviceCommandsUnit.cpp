#include "navigation/ui/DevicesTreeDeviceCommandsUnit.h"

namespace km {

// Not offered yet: the device menu leaves these commands out until they exist.
void CommunicationTerminalMenuItemClick(TDevicesTreeFrameView&, TDevice&) {}
void DeleteDeviceMenuItemClick(TDevicesTreeFrameView&, TDevice&) {}
void RecalculateCalculatedParametersMenuItemClick(TDevicesTreeFrameView&, TDevice&) {}

}  // namespace km
