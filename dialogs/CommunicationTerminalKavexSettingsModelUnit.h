#pragma once
// The maker's USB, IP and Bluetooth LE frames without their widgets: the marks of taken values,
// what each frame shows and writes back, and the three discoveries (the USB listing, the UDP
// broadcast, the Bluetooth LE discovery) with the rows they offer.
#include "base/ControlStateUnit.h"
#include "comm/CommunicationTerminalSettingsFrameHelperUnit.h"
#include "comm/ExchangeUDPUnit.h"
#include "dialogs/CommunicationTerminalSettingsFrameInterfaceUnit.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace km {

class TCommunicationTerminal;
class TCommunicationTerminalClass;
class TDeviceSearchRun;

// Colours of the marks (ARGB).
inline constexpr uint32_t MarkRed = 0xFFFF0000;
inline constexpr uint32_t MarkBlack = 0xFF000000;
inline constexpr uint32_t MarkDarkGoldenrod = 0xFFB8860B;

// How an edited value is shown.
struct TValueMark {
  uint32_t Color = MarkBlack;
  bool HintVisible = false;  // the "already exists" hint
  bool operator==(const TValueMark&) const = default;
};

inline constexpr size_t TechNumberLength = 8;
inline constexpr const char* DefaultTechNumber = "10000000";

// Red while shorter than eight characters, black at eight; dark goldenrod with the hint when
// another device uses it.
TValueMark TechNumberMark(const std::string& aTechNumber, const std::vector<std::string>& aRestricted);
// Dark goldenrod with the hint when another device uses "host:port", black otherwise.
TValueMark HostMark(const std::string& aHost, const std::string& aPortText,
                    const std::vector<std::string>& aRestricted);
bool ValidTechNumber(const std::string& aTechNumber);
// The frame's settings are acceptable once the number has eight digits.
TControlState TechNumberState(const std::string& aTechNumber);
// A Bluetooth LE number: eight digits of a device paired with the computer.
TControlState BLETechNumberState(const std::string& aTechNumber, bool aPaired);

// A port the operator sees but cannot change, and who fixes it: the instruments listen on it,
// the instruments send to it, or the program (another instance's server) listens on it.
enum class TFixedPort { DevicesListen, DevicesSend, ProgramListens };
TControlState FixedPortState(TFixedPort aKind, uint16_t aPort);
// Only digits, at most eight: what the number edit lets through.
std::string TechNumberInput(const std::string& aTyped);

// The numbers other devices of the class use: the USB or the Bluetooth LE helper function, the
// terminal's own number removed once when one is given.
std::vector<std::string> RestrictedTechNumbers(const TCommunicationTerminalClass& aFrameClass,
                                               const ICommunicationTerminalSettingsFrameHelper* aHelper,
                                               const TCommunicationTerminal* aTerminal = nullptr);
// The tech number of a USB or Bluetooth LE terminal of aFrameClass; nullopt for another terminal.
std::optional<std::string> TechNumberOf(const TCommunicationTerminalClass& aFrameClass,
                                        const TCommunicationTerminal& aTerminal);
// Into a USB or Bluetooth LE terminal of aFrameClass; false for another terminal.
bool SetTechNumber(const TCommunicationTerminalClass& aFrameClass, TCommunicationTerminal& aTerminal,
                   const std::string& aTechNumber);

// ---- IP ----

// The fixed port of the class: 1337 for UDP, 502 for Wi-Fi.
uint16_t KavexIPPort(const TCommunicationTerminalClass& aClass);
// Host and port of a UDP or Wi-Fi terminal; nullopt for another terminal.
std::optional<std::pair<std::string, uint16_t>> HostOf(const TCommunicationTerminal& aTerminal);
bool SetHost(TCommunicationTerminal& aTerminal, const std::string& aHost, uint16_t aPort);
// The "host:port" texts other devices of the frame's class use, the terminal's own removed once.
std::vector<std::string> RestrictedHosts(const TCommunicationTerminalClass& aFrameClass,
                                         const ICommunicationTerminalSettingsFrameHelper* aHelper,
                                         const TCommunicationTerminal* aTerminal = nullptr);

// ---- discoveries ----

// Rows of the USB listing: each present instrument whose identity could be read, its name (with
// the firmware token) and its tech number.
std::vector<std::vector<std::string>> USBDeviceRows();
// Main thread: lists, offers, and on a pick calls aPicked with the row's two texts.
void FindUSBDevices(TFoundDeviceSelected aPicked);

// Rows of the UDP broadcast: caption, tech number, IP address.
std::vector<std::vector<std::string>> UDPDeviceRows(const std::vector<std::pair<std::string, std::string>>& aFound);
std::vector<std::string> UDPDeviceHeaders();
// What the broadcast asks (every local address to port 1337 unless a test says otherwise).
using TUDPSearch = std::function<std::vector<std::pair<std::string, std::string>>()>;
// Main thread: the broadcast in its thread behind a window without bar, then the picker; the pick
// gets the address and the row's first two texts.
void FindUDPDevices(
    TDeviceSearchRun& aRun, TUDPSearch aSearch,
    std::function<void(const std::string& aAddress, const std::string& aName, const std::string& aTechNumber)> aPicked);

// An advertised name "KAVEX-" + three-digit type + "-" + eight digits: the type and the number.
std::optional<std::pair<std::string, std::string>> ParseBLEAdvertisedName(const std::string& aName);
inline constexpr uint32_t BLEDiscoveryTimeMs = 10000;
// The discovery window's text with the count of instruments seen.
std::string BLEDiscoveryLabel(int aSeen);
// The broadcast window's text.
std::string UDPSearchLabel();
// Rows of the discovery: model name, tech number, Bluetooth address (as the backend gives it).
std::vector<std::vector<std::string>> BLEDeviceRows(const std::vector<std::pair<std::string, std::string>>& aSeen);
std::vector<std::string> BLEDeviceHeaders();
// Main thread: ten seconds of discovery in its thread behind a cancellable window counting the
// instruments seen, then the picker over what was seen (after a cancel too).
void FindBLEDevices(TDeviceSearchRun& aRun, TFoundDeviceSelected aPicked);
// Whether a paired device advertises the number.
bool BLEDevicePaired(const std::string& aTechNumber);

}  // namespace km
