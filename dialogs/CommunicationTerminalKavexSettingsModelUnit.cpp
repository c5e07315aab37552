/*
 * Supplies the values, checks and device searches behind the settings of Kavex terminals reached
 * over USB, BLE, Wi-Fi and UDP. Technological numbers and hosts are read from a terminal, written
 * back to it, and compared with lists of values already in use, from which the terminal's own
 * entry is first removed. The UDP and BLE searches hand a TDeviceSearchRun two steps sharing one
 * result vector: the first fills it, the second turns it into rows, shows the picker and reports
 * the chosen row. The USB search does the same in one direct call. Row builders and pick callbacks
 * depend on the same column order.
 */
#include "dialogs/CommunicationTerminalKavexSettingsModelUnit.h"

#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/ExchangeBLEUnit.h"
#include "comm/ExchangeUSBUnit.h"
#include "base/StringUtils.h"
#include "dialogs/CommunicationTerminalCOMSettingsModelUnit.h"
#include "dialogs/DeviceSearchRunUnit.h"
#include "model/UserDialogsInterfaceUnit.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace km {

namespace {

// These Russian texts are the defaults; RegisterCommunicationTerminalKavexSettingsModelTexts pairs
// them with English ones, so a string added here needs an entry there too.
KM_RESOURCESTRING(SUDPSearchLabel, "Широковещательный UDP-запрос...");
KM_RESOURCESTRING(SEnterTechNumberReason, "Введите восьмизначный технологический номер");
KM_RESOURCESTRING(SPairDeviceReason, "Выполните сопряжение прибора с компьютером средствами операционной системы");
KM_RESOURCESTRING(SDevicesListenPortReason, "Приборы принимают запросы только на порту %d");
KM_RESOURCESTRING(SDevicesSendPortReason, "Приборы присылают данные только на порт %d");
KM_RESOURCESTRING(SProgramListensPortReason, "Программа принимает запросы только на порту %d");
KM_RESOURCESTRING(SUDPSearchAddress, "IP-адрес");
KM_RESOURCESTRING(SBLESearchLabel, "Обнаружение BLE-приборов (%d)...");
KM_RESOURCESTRING(SBLESearchType, "Тип");
KM_RESOURCESTRING(SBLESearchTechNumber, "Технологический номер");
KM_RESOURCESTRING(SBLESearchAddress, "Bluetooth-адрес");

// True for an empty text as well, so ParseBLEAdvertisedName fixes the length before relying on it.
bool AllDigits(std::string_view aText) { return std::all_of(aText.begin(), aText.end(), IsAsciiDigit); }

// Erases the first match only. If the list holds "12345678" twice, once for this terminal and once
// for another, one copy stays and the number still counts as taken.
void RemoveOne(std::vector<std::string>& aValues, const std::string& aValue) {
  auto it = std::find(aValues.begin(), aValues.end(), aValue);
  if (it != aValues.end()) aValues.erase(it);
}

// Must give the same "host:port" form as the key in HostMark and the entries of the restricted
// lists, because they are compared as plain text.
std::string HostKey(const std::string& aHost, uint16_t aPort) { return aHost + ":" + std::to_string(aPort); }

// The row picked in the found-devices picker; nullopt on Cancel.
std::optional<size_t> PickFoundDevice(const std::vector<std::string>& aHeaders,
                                      const std::vector<std::vector<std::string>>& aRows) {
  int row = -1;
  if (!UserDialogs().SelectStringGridRow(LoadResString(SFoundDevices), aHeaders, aRows, row)) return std::nullopt;
  // Callers index aRows with the result unchecked, so anything outside the list becomes nullopt;
  // with no rows at all, every index is refused.
  if (row < 0 || row >= static_cast<int>(aRows.size())) return std::nullopt;
  return static_cast<size_t>(row);
}

}  // namespace

// The taken check comes first, so a number in aRestricted gets the goldenrod mark whatever its
// length. Otherwise a number shorter than TechNumberLength is red and a complete one black.
TValueMark TechNumberMark(const std::string& aTechNumber, const std::vector<std::string>& aRestricted) {
  if (std::find(aRestricted.begin(), aRestricted.end(), aTechNumber) != aRestricted.end())
    return {MarkDarkGoldenrod, true};
  return {aTechNumber.size() < TechNumberLength ? MarkRed : MarkBlack, false};
}

TValueMark HostMark(const std::string& aHost, const std::string& aPortText,
                    const std::vector<std::string>& aRestricted) {
  const std::string key = aHost + ":" + aPortText;
  if (std::find(aRestricted.begin(), aRestricted.end(), key) != aRestricted.end()) return {MarkDarkGoldenrod, true};
  return {MarkBlack, false};
}

// Compares the length alone; keeping non-digits out is the work of TechNumberInput.
bool ValidTechNumber(const std::string& aTechNumber) { return aTechNumber.size() == TechNumberLength; }

// Drops everything but digits and ignores digits past TechNumberLength, so typed "12-34 567890"
// becomes "12345678".
std::string TechNumberInput(const std::string& aTyped) {
  std::string digits;
  for (char c : aTyped)
    if (IsAsciiDigit(c) && digits.size() < TechNumberLength) digits += c;
  return digits;
}

// Without a helper the list is empty and nothing counts as taken. Every frame class other than the
// BLE one gets the USB list.
std::vector<std::string> RestrictedTechNumbers(const TCommunicationTerminalClass& aFrameClass,
                                               const ICommunicationTerminalSettingsFrameHelper* aHelper,
                                               const TCommunicationTerminal* aTerminal) {
  std::vector<std::string> numbers;
  if (aHelper)
    numbers = &aFrameClass == &TCommunicationTerminalKavexBLE::StaticClass()
                  ? aHelper->TCommunicationTerminalKavexBLE_RestrictedTechNumbers()
                  : aHelper->TCommunicationTerminalKavexUSB_RestrictedTechNumbers();
  // The edited terminal's own number is taken out, or the frame would mark its current value as
  // used by another device. TechNumberOf yields nothing for a terminal of another class, which
  // leaves the list whole.
  if (aTerminal)
    if (auto own = TechNumberOf(aFrameClass, *aTerminal)) RemoveOne(numbers, *own);
  return numbers;
}

std::optional<std::string> TechNumberOf(const TCommunicationTerminalClass& aFrameClass,
                                        const TCommunicationTerminal& aTerminal) {
  // Class objects are compared by address, so only the exact class passes: a BLE terminal gives no
  // number to the USB frame, although the cast below could succeed for both.
  if (&aTerminal.ClassType() != &aFrameClass) return std::nullopt;
  const auto* terminal = dynamic_cast<const detail::TCommunicationTerminalKavexTechNumber*>(&aTerminal);
  if (terminal == nullptr) return std::nullopt;
  return terminal->TechNumber();
}

bool SetTechNumber(const TCommunicationTerminalClass& aFrameClass, TCommunicationTerminal& aTerminal,
                   const std::string& aTechNumber) {
  // Both checks come before the write, so a false result means the terminal was not changed.
  if (&aTerminal.ClassType() != &aFrameClass) return false;
  auto* terminal = dynamic_cast<detail::TCommunicationTerminalKavexTechNumber*>(&aTerminal);
  if (terminal == nullptr) return false;
  terminal->SetTechNumber(aTechNumber);
  return true;
}

TControlState TechNumberState(const std::string& aTechNumber) {
  return ControlState(ValidTechNumber(aTechNumber), SEnterTechNumberReason);
}

// The caller passes in the pairing flag, which BLEDevicePaired can provide; no lookup happens
// here.
TControlState BLETechNumberState(const std::string& aTechNumber, bool aPaired) {
  return AllOf({TechNumberState(aTechNumber), ControlState(aPaired, SPairDeviceReason)});
}

// The state is never an accepting one: the port cannot be chosen, and the text tells the user
// which port applies and in which direction.
TControlState FixedPortState(TFixedPort aKind, uint16_t aPort) {
  const TResourceString& text = aKind == TFixedPort::DevicesListen ? SDevicesListenPortReason
                                : aKind == TFixedPort::DevicesSend ? SDevicesSendPortReason
                                                                   : SProgramListensPortReason;
  return ControlState(false, LoadResStringFormat(text, {aPort}));
}

uint16_t KavexIPPort(const TCommunicationTerminalClass& aClass) {
  // 502 is the standard Modbus TCP port; every class but the Wi-Fi one gets 1337.
  return &aClass == &TCommunicationTerminalKavexWiFi::StaticClass() ? 502 : 1337;
}

// Unlike TechNumberOf, this takes any terminal with a host, whatever its exact class, so callers
// that care about the class must check it themselves.
std::optional<std::pair<std::string, uint16_t>> HostOf(const TCommunicationTerminal& aTerminal) {
  const auto* terminal = dynamic_cast<const detail::TCommunicationTerminalKavexHost*>(&aTerminal);
  if (terminal == nullptr) return std::nullopt;
  return std::make_pair(terminal->Host(), terminal->Port());
}

bool SetHost(TCommunicationTerminal& aTerminal, const std::string& aHost, uint16_t aPort) {
  auto* terminal = dynamic_cast<detail::TCommunicationTerminalKavexHost*>(&aTerminal);
  if (terminal == nullptr) return false;
  terminal->SetHost(aHost);
  terminal->SetPort(aPort);
  return true;
}

std::vector<std::string> RestrictedHosts(const TCommunicationTerminalClass& aFrameClass,
                                         const ICommunicationTerminalSettingsFrameHelper* aHelper,
                                         const TCommunicationTerminal* aTerminal) {
  std::vector<std::string> hosts;
  const bool wifi = &aFrameClass == &TCommunicationTerminalKavexWiFi::StaticClass();
  if (aHelper)
    hosts = wifi ? aHelper->TCommunicationTerminalKavexWiFi_RestrictedHosts()
                 : aHelper->TCommunicationTerminalKavexUDP_RestrictedHosts();
  // The class check is needed because HostOf accepts both kinds: without it a UDP terminal could
  // strike an equal entry from the Wi-Fi list.
  if (aTerminal && &aTerminal->ClassType() == &aFrameClass)
    if (auto host = HostOf(*aTerminal)) RemoveOne(hosts, HostKey(host->first, host->second));
  return hosts;
}

std::vector<std::vector<std::string>> USBDeviceRows() {
  std::vector<std::vector<std::string>> rows;
  for (const TUSBConnInfo& device : EnumerateUSBDevices(0xFFFF)) {
    std::string id;
    // A device whose identification cannot be read is left out, so the list may be shorter than
    // the enumeration.
    if (!IDReadUSB(device.TechNumber, id)) continue;
    rows.push_back({DeviceCaptionFromIDString(id), device.TechNumber});
  }
  return rows;
}

// Reads all devices before the picker opens and returns after the pick, with no TDeviceSearchRun
// or progress window. An empty aPicked is allowed.
void FindUSBDevices(TFoundDeviceSelected aPicked) {
  const auto rows = USBDeviceRows();
  const auto row = PickFoundDevice({LoadResString(SFoundDeviceName), LoadResString(SFoundDeviceTechNumber)}, rows);
  if (row && aPicked) aPicked(rows[*row][0], rows[*row][1]);
}

std::vector<std::string> UDPDeviceHeaders() {
  return {LoadResString(SFoundDeviceName), LoadResString(SFoundDeviceTechNumber), LoadResString(SUDPSearchAddress)};
}

// Each found pair is (address, identity text), but the address goes into the last column to match
// UDPDeviceHeaders. The number is empty when the identity has no run of eight digits.
std::vector<std::vector<std::string>> UDPDeviceRows(const std::vector<std::pair<std::string, std::string>>& aFound) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& [address, id] : aFound)
    rows.push_back({DeviceCaptionFromIDString(id), TechNumberFromIDString(id), address});
  return rows;
}

void FindUDPDevices(TDeviceSearchRun& aRun, TUDPSearch aSearch,
                    std::function<void(const std::string&, const std::string&, const std::string&)> aPicked) {
  // A second request during a running search is dropped, and aPicked is then not called.
  if (aRun.Running()) return;
  // Held by shared_ptr because both steps below use the vector and must not depend on this
  // function's locals. An empty aSearch falls back to SearchUDPDevices.
  auto found = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
  auto progress = CreateProgressForm(LoadResString(SDeviceSearch), UDPSearchLabel(), -1, false);
  aRun.Start(
      progress,
      [found, search = std::move(aSearch)](TDeviceSearchRun&) { *found = search ? search() : SearchUDPDevices(); },
      [found, picked = std::move(aPicked)] {
        const auto rows = UDPDeviceRows(*found);
        const auto row = PickFoundDevice(UDPDeviceHeaders(), rows);
        // The callback takes address, name, number, while the row holds name, number, address;
        // hence the indexes 2, 0, 1.
        if (row && picked) picked(rows[*row][2], rows[*row][0], rows[*row][1]);
      });
}

std::string BLEDiscoveryLabel(int aSeen) { return LoadResStringFormat(SBLESearchLabel, {aSeen}); }

std::string UDPSearchLabel() { return LoadResString(SUDPSearchLabel); }

// The exact length of 18 is tested first, which makes the fixed positions below valid.
// "KAVEX-123-12345678" gives type "123" and number "12345678"; one extra character gives nullopt.
std::optional<std::pair<std::string, std::string>> ParseBLEAdvertisedName(const std::string& aName) {
  // "KAVEX-" ddd "-" dddddddd, nothing around it, case as written.
  if (aName.size() != 6 + 3 + 1 + 8 || !aName.starts_with("KAVEX-") || aName[9] != '-') return std::nullopt;
  const std::string type = aName.substr(6, 3), number = aName.substr(10, 8);
  if (!AllDigits(type) || !AllDigits(number)) return std::nullopt;
  return std::make_pair(type, number);
}

std::vector<std::string> BLEDeviceHeaders() {
  return {LoadResString(SBLESearchType), LoadResString(SBLESearchTechNumber), LoadResString(SBLESearchAddress)};
}

// Names that do not parse produce no row. FindBLEDevices has filtered them already, so there each
// seen entry becomes one row.
std::vector<std::vector<std::string>> BLEDeviceRows(const std::vector<std::pair<std::string, std::string>>& aSeen) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& [name, address] : aSeen)
    if (auto parsed = ParseBLEAdvertisedName(name))
      rows.push_back({TCommunicationTerminalKavexBLE::DeviceType(parsed->first), parsed->second, address});
  return rows;
}

void FindBLEDevices(TDeviceSearchRun& aRun, TFoundDeviceSelected aPicked) {
  if (aRun.Running()) return;
  // (name, address) of the instruments seen, in the order seen; written by the thread only.
  auto seen = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
  auto progress = CreateProgressForm(LoadResString(SDeviceSearch), BLEDiscoveryLabel(0), -1, true);
  aRun.Start(
      progress,
      [seen](TDeviceSearchRun& aSearch) {
        // Discovery gets a time limit and a check of the stop request, so the user can end it
        // early; what was seen until then stays in the vector.
        BLEBackend()->DiscoverDevices(
            BLEDiscoveryTimeMs,
            [&](const TBLEPairedDevice& aDevice) {
              // Devices with other names are ignored here, which also keeps them out of the count
              // on the progress label.
              if (!ParseBLEAdvertisedName(aDevice.Name)) return;
              // An instrument may be reported repeatedly during discovery, so its address decides
              // whether it is new; a repeat changes neither the list nor the label.
              for (const auto& known : *seen)
                if (known.second == aDevice.Address) return;
              seen->emplace_back(aDevice.Name, aDevice.Address);
              aSearch.UpdateIndicator(BLEDiscoveryLabel(static_cast<int>(seen->size())));
            },
            [&] { return aSearch.Stopped(); });
      },
      [seen, picked = std::move(aPicked)] {
        const auto rows = BLEDeviceRows(*seen);
        const auto row = PickFoundDevice(BLEDeviceHeaders(), rows);
        // Only type and number are passed on. The address column just helps the user choose, and
        // BLEDevicePaired looks the address up again by number.
        if (row && picked) picked(rows[*row][0], rows[*row][1]);
      });
}

// An incomplete number is refused before the lookup, and an empty address means no paired device
// was found.
bool BLEDevicePaired(const std::string& aTechNumber) {
  return ValidTechNumber(aTechNumber) && !FindBLEDeviceAddress(aTechNumber).empty();
}

void RegisterCommunicationTerminalKavexSettingsModelTexts() {
  // Entries are keyed by the address of each string. A translation must keep the %d of its
  // original, since the port or the count is formatted into it.
  AddEnglishResourceStrings({{&SEnterTechNumberReason, "Enter the eight-digit technological number"},
                             {&SPairDeviceReason, "Pair the device with the computer using the operating system"},
                             {&SDevicesListenPortReason, "The devices take requests on port %d only"},
                             {&SDevicesSendPortReason, "The devices send their data to port %d only"},
                             {&SProgramListensPortReason, "The program takes requests on port %d only"},
                             {&SUDPSearchLabel, "Sending UDP-broadcast..."},
                             {&SUDPSearchAddress, "IP-address"},
                             {&SBLESearchLabel, "Searching for BLE-devices (%d)..."},
                             {&SBLESearchType, "Type"},
                             {&SBLESearchTechNumber, "Technological number"},
                             {&SBLESearchAddress, "MAC"}});
}

}  // namespace km
