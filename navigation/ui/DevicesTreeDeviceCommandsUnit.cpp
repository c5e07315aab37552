/*
 * Runs three device commands from the window's menu: changing the terminal, deleting the device
 * and recalculating its calculated parameters. Each checks the permission and the window first,
 * then asks the user, and hands the work to the device commands model only after every answer is
 * yes. Backing out of a dialog leaves the device as it was.
 */
#include "navigation/ui/DevicesTreeDeviceCommandsUnit.h"

#include "model/DeviceUnit.h"
#include "model/UserUnit.h"
#include "navigation/DeviceCommandsModelUnit.h"
#include "navigation/ui/DevicesTreeFrameViewUnit.h"
#include "platform/Clock.h"
#include "shell/CommonFormsUnit.h"

namespace km {

namespace {

// The list's reference to the device: what keeps it alive for the threads the commands start.
TDeviceRef SharedDevice(const TDevice& aDevice) {
  // Compares addresses, and gives null for a device no longer in the list.
  for (TDeviceRef& device : Devices().Snapshot())
    if (device.get() == &aDevice) return device;
  return nullptr;
}

void AssertAllowed(TDevicesTreeFrameView& aView, TUserPermission aPermission) {
  AssertUserPermission(aPermission);
  aView.Document()->AssertUserAccessible();
}

}  // namespace

void CommunicationTerminalMenuItemClick(TDevicesTreeFrameView& aView, TDevice& aDevice) {
  AssertAllowed(aView, TUserPermission::upEditDevicesExchangeSettings);
  const auto& dialog = DevicesTreeWizards().CommunicationTerminalSettingsForm;
  if (!dialog) return;
  ICommunicationTerminalRef terminal = aDevice.CommunicationTerminal();
  // The dialog edits the local reference, so the device keeps its terminal until the change below.
  if (!dialog(terminal, aDevice.DeviceType().CommunicationTerminals)) return;
  // The user may have changed meanwhile.
  AssertAllowed(aView, TUserPermission::upEditDevicesExchangeSettings);
  if (ChangeCommunicationTerminal(aDevice, std::move(terminal), UserDialogs())) aView.RefreshNow();
}

void DeleteDeviceMenuItemClick(TDevicesTreeFrameView& aView, TDevice& aDevice) {
  AssertAllowed(aView, TUserPermission::upAddDeleteDevices);
  if (!DeleteDevicePrompt(aDevice.Name())) return;
  if (!ConfirmDataSourceDeletion(aDevice, UserDialogs())) return;
  DeleteDeviceForever(SharedDevice(aDevice));
  aView.RefreshNow();
}

void RecalculateCalculatedParametersMenuItemClick(TDevicesTreeFrameView& aView, TDevice& aDevice) {
  AssertAllowed(aView, TUserPermission::upControlDevicesPoll);
  // Today is only the starting proposal; the dialog overwrites both ends with the user's choice.
  auto [start, end] = TodayPeriod(NowUnixMs());
  if (!InputDateTimePeriod(TimePeriodCaption(), LoadResString(SRecalculationPeriodText), start, end)) return;
  StartRecalculation(SharedDevice(aDevice), start, end);
}

}  // namespace km
