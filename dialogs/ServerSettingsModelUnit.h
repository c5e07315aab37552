#pragma once
// What the web and TCP server settings dialogs show and do without widgets: the web dialog's
// port rule, and the TCP dialog's working copies of the allowed windows and devices with the list
// of devices-list windows built from them.
#include "base/ControlStateUnit.h"
#include "base/GUID.h"

#include <cstdint>
#include <string>
#include <vector>

namespace km {

// ---- Web server ----

struct TWebServerSettingsState {
  // The port label and box; disabled, they say what enables them.
  TControlState Port;
  TControlState OK;
  // ARGB of the port text: red while it is no whole number of the box's range.
  uint32_t PortColor = 0xFF000000;
};

// The port text as a whole number from 1 to 65535; false for anything else (empty included).
bool WebServerPortFromText(const std::string& aText, uint16_t& aPort);
// aActiveCaption: the caption of the box that switches the server on.
TWebServerSettingsState WebServerSettingsState(bool aActive, const std::string& aPortText,
                                               const std::string& aActiveCaption);

// ---- TCP server ----

// A devices-list window as the access list shows it: its devices in node order.
struct TTCPServerAccessWindow {
  struct TDevice {
    TGUID GUID;
    std::string Name;
    std::string TechNumber;
  };
  TGUID GUID;
  std::string Caption;
  std::vector<TDevice> Devices;
};

// The program's devices-list windows in list order.
std::vector<TTCPServerAccessWindow> TCPServerAccessWindows();

// The working copies the TCP dialog edits; the server takes them on OK.
class TTCPServerAccess {
 public:
  struct TItem {
    TGUID Window;
    // "%s (%s)": the caption and "все приборы" or "%d/%d".
    std::string Text;
    // The window is allowed, or one of its devices is.
    bool Checked = false;
  };

  TTCPServerAccess(std::vector<TGUID> aAllowedDevices, std::vector<TGUID> aAllowedDevicesTrees);

  const std::vector<TGUID>& AllowedDevices() const { return FAllowedDevices; }
  const std::vector<TGUID>& AllowedDevicesTrees() const { return FAllowedDevicesTrees; }

  // One item per window, in the windows' order, in the current language.
  std::vector<TItem> Items(const std::vector<TTCPServerAccessWindow>& aWindows) const;
  // The check box of a window's item: checked allows the window; unchecked takes the window and
  // every device of it out.
  void SetWindowChecked(const TTCPServerAccessWindow& aWindow, bool aChecked);
  // The row picker over the window's devices: "%s {%s}" (name, tech number) each, checked when
  // the device is allowed (the window's own permission is not shown as device checks).
  static std::vector<std::string> DeviceRows(const TTCPServerAccessWindow& aWindow);
  std::vector<bool> DeviceChecks(const TTCPServerAccessWindow& aWindow) const;
  // The picker's OK: the window itself is no longer allowed; the checked devices are, the
  // unchecked ones not. aChecked has one entry per device.
  void SetDevicesChecked(const TTCPServerAccessWindow& aWindow, const std::vector<bool>& aChecked);

 private:
  bool DeviceAllowed(const TGUID& aDevice) const;
  bool WindowAllowed(const TGUID& aWindow) const;

  std::vector<TGUID> FAllowedDevices;
  std::vector<TGUID> FAllowedDevicesTrees;
};

// The picker's title and column.
std::string TCPServerAvailableDevicesCaption();
std::string TCPServerDeviceColumn();

// Shown after OK when a server configured active could not start listening (its port taken);
// the reason stands in the journal.
std::string WebServerStartFailureText(uint16_t aPort);
std::string TCPServerStartFailureText(uint16_t aPort);

}  // namespace km
