#pragma once
// The serial-port frame without its widgets: the port list and the natural order of port names,
// the parsers of the identity text an instrument returns (every search uses them), the values
// shown and written back, the taken-address mark, and the instrument search over one port.
#include "base/ControlStateUnit.h"
#include "comm/CommunicationTerminalSettingsFrameHelperUnit.h"
#include "dialogs/CommunicationTerminalSettingsFrameInterfaceUnit.h"
#include "platform/ResourceString.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace km {

class TCommunicationTerminal;
class TCommunicationTerminalClass;
class TDeviceSearchRun;

// ---- ports ----

// The serial ports of /sys/class/tty (ttyS*, ttyUSB*, ttyACM*) that are links not into the
// legacy "serial8250" driver, and the links of /var/local/pi5/, by name without regard to case.
std::vector<std::string> ListLinuxCOMPorts();
// The same over other folders (tests build a tree of their own).
std::vector<std::string> ListLinuxCOMPorts(const std::string& aTTYClassFolder, const std::string& aLinkFolder);
// Natural order: names without trailing digits first (ordinal among themselves), then by the
// trailing number, equal numbers equal whatever the prefix. Negative, 0 or positive.
int CompareCOMPortNames(const std::string& aName1, const std::string& aName2);
// A stable sort by CompareCOMPortNames.
void SortCOMPortNames(std::vector<std::string>& aNames);
// Whether a typed port path names a character device (links followed): only such a path is
// accepted, so the program never writes to an ordinary file a user typed.
bool IsCharacterDevicePath(const std::string& aPath);
// The device a port path names, so that "/dev/serial/by-id/…" and "/dev/ttyUSB0" compare equal;
// the path as typed when it does not exist.
std::string CanonicalCOMPortName(const std::string& aPort);

// ---- identity texts ----

// Without the "EAL=", "PID=", "VID=" groups, the tech number with what is glued to it and the
// firmware token; trimmed.
std::string DeviceNameFromIDString(std::string_view aIDString);
// The first run of eight digits; empty when none.
std::string TechNumberFromIDString(std::string_view aIDString);
// The first "r" + digit + "." + one to three digits; empty when none.
std::string FirmwareVersionFromIDString(std::string_view aIDString);
// "name (firmware)", the name alone, or the whole text when there is no name.
std::string DeviceCaptionFromIDString(std::string_view aIDString);

// ---- the frame's values ----

inline constexpr std::array<int32_t, 8> COMSpeeds = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// What the controls hold. Speed 0: no speed chosen. Parity 0 none, 1 even, 2 odd.
struct TCOMSettingsValues {
  std::string Port;
  int32_t Speed = 115200;
  int32_t Address = 1;
  int Parity = 0;
  int DataBits = 8;
  int StopBits = 1;
};

// The terminal's values into aValues when it is a serial terminal; false otherwise.
bool GetCOMSettings(const TCommunicationTerminal& aTerminal, TCOMSettingsValues& aValues);
// aValues into the terminal when it is a serial terminal; false otherwise.
bool SetCOMSettings(const TCOMSettingsValues& aValues, TCommunicationTerminal& aTerminal);
// Accepted with a port naming a character device and one of the speeds; otherwise what makes the
// settings acceptable: an existing port, then a speed of the list.
TControlState COMSettingsState(const TCOMSettingsValues& aValues);
// Parity, data and stop bits are shown for the Modbus serial terminals only.
bool COMFramingRowsVisible(const TCommunicationTerminalClass& aClass);
// Only the maker's serial terminals search.
bool COMFindDevicesProcedurePresent(const TCommunicationTerminalClass& aClass);

// The addresses (maker's protocol) or slave ids (Modbus) other devices use, per port.
class TCOMSettingsRestrictions {
 public:
  // aFrameClass: the maker's serial terminal or the Modbus serial base.
  explicit TCOMSettingsRestrictions(const TCommunicationTerminalClass& aFrameClass);
  void ApplyRestrictions(const TCommunicationTerminalClass& aClass,
                         const ICommunicationTerminalSettingsFrameHelper* aHelper);
  void ApplyRestrictions(const TCommunicationTerminal& aTerminal,
                         const ICommunicationTerminalSettingsFrameHelper* aHelper);
  // Whether another device uses the address on the port; a text that is not a number or an
  // empty port is never taken.
  bool AddressTaken(const std::string& aPort, const std::string& aAddressText) const;

 private:
  using TByPort = std::map<std::string, std::vector<int32_t>>;  // canonical port → values
  static void Fill(TByPort& aValues, const TRestrictedGroups<std::string, int32_t>& aGroups);
  static void RemoveOne(TByPort& aValues, const std::string& aPort, int32_t aValue);
  const TCommunicationTerminalClass& FCommunicationTerminalClass;
  TByPort FRestrictedKavexAddresses;
  TByPort FRestrictedModbusIdentifiers;
};

// ---- the search ----

// One instrument the search found.
struct TCOMDevice {
  int32_t Speed = 0;
  int32_t Address = 0;
  std::string IDRead;
};

inline constexpr int32_t COMSearchAddressCount = 128;
inline constexpr uint32_t COMSearchBroadcastPauseMs = 250;
inline constexpr uint32_t COMSearchAddressPauseMs = 100;

// In the search's thread: each speed from the lowest, a broadcast identification, then (when
// anything answered) the addresses 1 to 128, ending at the first instrument when the broadcast
// carried an identity. Appends to aFound as it goes; ends early on a stop request.
void SearchCOMDevices(const std::string& aPort, TDeviceSearchRun& aRun, std::vector<TCOMDevice>& aFound);
// The progress texts of a speed and of one address.
std::string COMSearchSpeedLabel(const std::string& aPort, int32_t aSpeed, int aFound);
std::string COMSearchAddressLabel(const std::string& aPort, int32_t aSpeed, int32_t aAddress, int aFound);
// The picker's columns and rows: name, tech number, speed, address.
std::vector<std::string> COMDeviceHeaders();
std::vector<std::vector<std::string>> COMDeviceRows(const std::vector<TCOMDevice>& aFound);

// Called with the picked instrument and its row's first two texts.
using TCOMDevicePicked =
    std::function<void(const TCOMDevice& aDevice, const std::string& aName, const std::string& aTechNumber)>;
// Main thread: the whole search behind its progress window (nothing for an empty port), then the
// picker. The pick runs on the main thread.
void FindCOMDevices(TDeviceSearchRun& aRun, const std::string& aPort, TCOMDevicePicked aPicked);

// The found-devices picker's caption and the port picker's caption.
KM_RESOURCESTRING_EXTERN(SFoundDevices);
KM_RESOURCESTRING_EXTERN(SDeviceSearch);
KM_RESOURCESTRING_EXTERN(SFoundPorts);
KM_RESOURCESTRING_EXTERN(SFoundDeviceName);
KM_RESOURCESTRING_EXTERN(SFoundDeviceTechNumber);

}  // namespace km
