/*
 * Turns the web and TCP server settings into plain values for a dialog and applies edits back to
 * them. For the TCP side, TCPServerAccessWindows takes a snapshot of the devices-list windows, and
 * TTCPServerAccess compares it with two separate GUID lists, one of devices and one of windows. A
 * window in the second list is shown as wholly allowed, whatever the first list says about its
 * devices. Texts are looked up at the time of the call, so they follow the language in use then.
 */
#include "dialogs/ServerSettingsModelUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "platform/ResourceString.h"

#include <algorithm>
#include <charconv>

namespace km {

namespace {

KM_RESOURCESTRING(STCPServerAllDevices, "все приборы");
KM_RESOURCESTRING(SWebServerPortReason, "Введите порт от 1 до 65535");
KM_RESOURCESTRING(STCPServerAvailableDevices, "Доступные приборы");
KM_RESOURCESTRING(STCPServerDevice, "Прибор");
KM_RESOURCESTRING(SWebServerStartFailed,
                  "Веб-сервер не запущен на порту %d: порт занят или недоступен. Подробности записаны в журнал "
                  "событий.");
KM_RESOURCESTRING(STCPServerStartFailed,
                  "TCP-сервер не запущен на порту %d: порт занят или недоступен. Подробности записаны в журнал "
                  "событий.");

bool Contains(const std::vector<TGUID>& aList, const TGUID& aGUID) {
  return std::find(aList.begin(), aList.end(), aGUID) != aList.end();
}
// A GUID already listed is not added again, so repeated checking does not grow the list.
void Add(std::vector<TGUID>& aList, const TGUID& aGUID) {
  if (!Contains(aList, aGUID)) aList.push_back(aGUID);
}
// std::erase drops every equal entry, so a list that came in with repeats still loses the GUID
// completely; an absent GUID changes nothing.
void Remove(std::vector<TGUID>& aList, const TGUID& aGUID) { std::erase(aList, aGUID); }

}  // namespace

// The text passes only if from_chars consumes all of it: "80" gives 80, "80a" stops before the
// end, and " 80" or "+80" fails at the first character. aPort is written on success only.
bool WebServerPortFromText(const std::string& aText, uint16_t& aPort) {
  // An int is wider than the port, so 70000 reaches the range check as itself instead of wrapping;
  // a number too large even for int comes back as an error.
  int value = 0;
  const char* end = aText.data() + aText.size();
  const auto [rest, error] = std::from_chars(aText.data(), end, value);
  if (aText.empty() || error != std::errc() || rest != end || value < 1 || value > 65535) return false;
  aPort = static_cast<uint16_t>(value);
  return true;
}

TWebServerSettingsState WebServerSettingsState(bool aActive, const std::string& aPortText,
                                               const std::string& aActiveCaption) {
  uint16_t port = 0;
  const bool whole = WebServerPortFromText(aPortText, port);
  // OK depends on the text alone, also while aActive is false.
  return {.Port = ControlState(aActive, TickReason(aActiveCaption)),
          .OK = ControlState(whole, SWebServerPortReason),
          .PortColor = whole ? 0xFF000000u : 0xFFFF0000u};
}

// The result is a snapshot: a device renamed later shows its new name only after another call.
std::vector<TTCPServerAccessWindow> TCPServerAccessWindows() {
  std::vector<TTCPServerAccessWindow> windows;
  for (const TDevicesTreeFrameRef& frame : DevicesTreeFrames()) {
    TTCPServerAccessWindow& window = windows.emplace_back();
    window.GUID = frame->GUID();
    window.Caption = frame->Caption();
    for (const std::shared_ptr<TDevice>& device : frame->AttachedDevices())
      window.Devices.push_back({device->GUID(), device->Name(), device->TechNumber()});
  }
  return windows;
}

TTCPServerAccess::TTCPServerAccess(std::vector<TGUID> aAllowedDevices, std::vector<TGUID> aAllowedDevicesTrees)
    : FAllowedDevices(std::move(aAllowedDevices)), FAllowedDevicesTrees(std::move(aAllowedDevicesTrees)) {}

// Looks for the device's own entry; a device allowed only through its window gives false here.
bool TTCPServerAccess::DeviceAllowed(const TGUID& aDevice) const { return Contains(FAllowedDevices, aDevice); }
bool TTCPServerAccess::WindowAllowed(const TGUID& aWindow) const { return Contains(FAllowedDevicesTrees, aWindow); }

std::vector<TTCPServerAccess::TItem> TTCPServerAccess::Items(
    const std::vector<TTCPServerAccessWindow>& aWindows) const {
  std::vector<TItem> items;
  for (const TTCPServerAccessWindow& window : aWindows) {
    const auto allowed = std::count_if(window.Devices.begin(), window.Devices.end(),
                                       [this](const auto& aDevice) { return DeviceAllowed(aDevice.GUID); });
    const bool wholeWindow = WindowAllowed(window.GUID);
    // With two of three devices listed the text ends in "(2/3)"; once the window itself is listed,
    // the count gives way to the all-devices wording.
    const std::string access = wholeWindow ? LoadResString(STCPServerAllDevices)
                                           : std::to_string(allowed) + "/" + std::to_string(window.Devices.size());
    items.push_back({window.GUID, window.Caption + " (" + access + ")", wholeWindow || allowed > 0});
  }
  return items;
}

void TTCPServerAccess::SetWindowChecked(const TTCPServerAccessWindow& aWindow, bool aChecked) {
  if (aChecked) {
    // The devices' own entries stay as they were, so DeviceChecks still reports them while the
    // item shows all devices.
    Add(FAllowedDevicesTrees, aWindow.GUID);
    return;
  }
  // Both lists have to be cleared: a device entry left behind would make Items show the window as
  // checked again.
  Remove(FAllowedDevicesTrees, aWindow.GUID);
  for (const auto& device : aWindow.Devices) Remove(FAllowedDevices, device.GUID);
}

// Rows and DeviceChecks both follow aWindow.Devices index by index, and SetDevicesChecked relies
// on that order to match a check to its device.
std::vector<std::string> TTCPServerAccess::DeviceRows(const TTCPServerAccessWindow& aWindow) {
  std::vector<std::string> rows;
  for (const auto& device : aWindow.Devices) rows.push_back(device.Name + " {" + device.TechNumber + "}");
  return rows;
}

std::vector<bool> TTCPServerAccess::DeviceChecks(const TTCPServerAccessWindow& aWindow) const {
  std::vector<bool> checks;
  for (const auto& device : aWindow.Devices) checks.push_back(DeviceAllowed(device.GUID));
  return checks;
}

void TTCPServerAccess::SetDevicesChecked(const TTCPServerAccessWindow& aWindow, const std::vector<bool>& aChecked) {
  // Picking single devices replaces the permission of the window, even with every box checked:
  // three of three then reads "3/3", not all devices.
  Remove(FAllowedDevicesTrees, aWindow.GUID);
  // Stops at the shorter of the two; a device without an entry in aChecked keeps the permission it
  // had.
  for (size_t i = 0; i < aWindow.Devices.size() && i < aChecked.size(); ++i) {
    if (aChecked[i])
      Add(FAllowedDevices, aWindow.Devices[i].GUID);
    else
      Remove(FAllowedDevices, aWindow.Devices[i].GUID);
  }
}

std::string TCPServerAvailableDevicesCaption() { return LoadResString(STCPServerAvailableDevices); }
std::string TCPServerDeviceColumn() { return LoadResString(STCPServerDevice); }

std::string WebServerStartFailureText(uint16_t aPort) {
  return LoadResStringFormat(SWebServerStartFailed, {static_cast<int>(aPort)});
}
std::string TCPServerStartFailureText(uint16_t aPort) {
  return LoadResStringFormat(STCPServerStartFailed, {static_cast<int>(aPort)});
}

// The failure texts need their %d in both languages, since the same argument is formatted into
// either.
void RegisterServerSettingsModelTexts() {
  AddEnglishResourceStrings(
      {{&SWebServerPortReason, "Enter a port from 1 to 65535"},
       {&STCPServerAllDevices, "All devices"},
       {&STCPServerAvailableDevices, "Available devices"},
       {&STCPServerDevice, "Device"},
       {&SWebServerStartFailed,
        "The web server did not start on port %d: the port is taken or unavailable. The details are in the event "
        "journal."},
       {&STCPServerStartFailed,
        "The TCP server did not start on port %d: the port is taken or unavailable. The details are in the event "
        "journal."}});
}

}  // namespace km
