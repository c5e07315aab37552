/*
 * Provides the serial port side of the terminal settings: finding and ordering ports, moving
 * values between a terminal and a dialog, tracking addresses already taken, and searching for
 * devices. Ports are compared by canonical path, so a link and its target count as one.
 * FindCOMDevices starts a run in which SearchCOMDevices fills a shared list; the completion step
 * turns that list into table rows and passes the chosen device to the caller. The ID text each
 * device returns is parsed by small matchers that extract its number and firmware version and
 * strip both, with the tagged codes, to leave a name.
 */
#include "dialogs/CommunicationTerminalCOMSettingsModelUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalModbusUnit.h"
#include "comm/ExchangeCOMUnit.h"
#include "dialogs/DeviceSearchRunUnit.h"
#include "model/UserDialogsInterfaceUnit.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <system_error>

namespace km {

KM_RESOURCESTRING(SFoundDevices, "Обнаруженные приборы");
KM_RESOURCESTRING(SDeviceSearch, "Поиск приборов");
KM_RESOURCESTRING(SFoundPorts, "Найденные порты");
KM_RESOURCESTRING(SFoundDeviceName, "Название");
KM_RESOURCESTRING(SFoundDeviceTechNumber, "Тех. номер");

namespace {

KM_RESOURCESTRING(SChooseExistingPortReason, "Укажите существующий последовательный порт");
KM_RESOURCESTRING(SChooseSpeedReason, "Выберите скорость связи");
// LoadResStringFormat receives its arguments in the order of these placeholders, here port, speed
// and count, so a translation has to keep that order.
KM_RESOURCESTRING(SCOMSearchSpeed, "Поиск приборов на %s:%d [найдено: %d]");
KM_RESOURCESTRING(SCOMSearchAddress, "Поиск приборов на %s:%d (%d) [найдено: %d]");
KM_RESOURCESTRING(SCOMSearchBaudRate, "Скорость");
KM_RESOURCESTRING(SCOMSearchAddressColumn, "Адрес");

// A fixed set of six characters, so the parsing does not vary with the locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
// The cast is needed because std::isxdigit is undefined for negative values, which bytes above 127
// become where char is signed.
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Length of a match at aAt, 0 for none; no pattern here matches the empty text.
using TMatcher = size_t (*)(std::string_view aText, size_t aAt);

size_t DigitsAt(std::string_view aText, size_t aAt, size_t aCount) {
  // aAt must not exceed the text's size, or the unsigned subtraction wraps round. The digits may
  // be part of a longer run: nine digits still match as eight.
  if (aText.size() - aAt < aCount) return 0;
  for (size_t i = 0; i < aCount; ++i)
    if (!IsAsciiDigit(aText[aAt + i])) return 0;
  return aCount;
}

// aTag (any case) + four hexadecimal digits + an optional blank.
size_t TaggedHexAt(std::string_view aText, size_t aAt, std::string_view aTag) {
  // This length check makes the indexing in both loops below valid. Only the text is raised to
  // upper case, so aTag must be given in upper case. For example, "pid=00A1 X" matches nine
  // characters, the blank included.
  if (aText.size() - aAt < aTag.size() + 4) return 0;
  for (size_t i = 0; i < aTag.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(aText[aAt + i])) != aTag[i]) return 0;
  size_t end = aAt + aTag.size();
  for (size_t i = 0; i < 4; ++i)
    if (!IsHexDigit(aText[end + i])) return 0;
  end += 4;
  if (end < aText.size() && IsSpace(aText[end])) ++end;
  return end - aAt;
}
size_t EALAt(std::string_view aText, size_t aAt) { return TaggedHexAt(aText, aAt, "EAL="); }
size_t PIDAt(std::string_view aText, size_t aAt) { return TaggedHexAt(aText, aAt, "PID="); }
size_t VIDAt(std::string_view aText, size_t aAt) { return TaggedHexAt(aText, aAt, "VID="); }

// Eight digits, whatever is glued to them, and the blank after them (required).
size_t GluedTechNumberAt(std::string_view aText, size_t aAt) {
  // For "12345678v2 X" the match is 11 characters: the digits, the glued "v2" and the blank.
  // Digits beyond the eighth are swallowed the same way.
  if (DigitsAt(aText, aAt, 8) == 0) return 0;
  size_t end = aAt + 8;
  while (end < aText.size() && !IsSpace(aText[end])) ++end;
  // When the text ends before a blank there is no match, and the digits stay where they are.
  return end < aText.size() ? end + 1 - aAt : 0;
}

// "r" + a digit + "." + one to three digits (the longest), without the blank after it.
size_t FirmwareTokenAt(std::string_view aText, size_t aAt, bool aAnyCase) {
  // The shortest token, such as "r1.2", has four characters, so the fixed positions read below
  // exist.
  if (aText.size() - aAt < 4) return 0;
  const char r = aText[aAt];
  if (r != 'r' && !(aAnyCase && r == 'R')) return 0;
  if (!IsAsciiDigit(aText[aAt + 1]) || aText[aAt + 2] != '.' || !IsAsciiDigit(aText[aAt + 3])) return 0;
  // The end is limited to six characters from the start: "r1.2345" matches "r1.234" and leaves the
  // "5".
  size_t end = aAt + 4;
  while (end < aText.size() && end < aAt + 6 && IsAsciiDigit(aText[end])) ++end;
  return end - aAt;
}
// Used for cleaning the name, where "R" counts as well as "r"; the version lookup accepts "r"
// only.
size_t FirmwareTokenWithBlankAt(std::string_view aText, size_t aAt) {
  size_t length = FirmwareTokenAt(aText, aAt, true);
  if (length > 0 && aAt + length < aText.size() && IsSpace(aText[aAt + length])) ++length;
  return length;
}

// Every match, leftmost first, removed.
std::string RemoveAll(std::string_view aText, TMatcher aMatcher) {
  std::string result;
  // Each pass either skips a whole match or copies one character, so the loop always advances.
  // Scanning goes on behind the match, so text joined together by a removal is not examined again
  // in the same call.
  for (size_t i = 0; i < aText.size();) {
    if (size_t length = aMatcher(aText, i)) {
      i += length;
    } else {
      result += aText[i++];
    }
  }
  return result;
}

// The number a name ends with; nullopt without trailing digits. A run too long counts as 0.
std::optional<uint64_t> TrailingNumber(const std::string& aName) {
  // Walks back over the trailing digits: "ttyUSB12" gives 12 and "ttyS007" gives 7.
  size_t start = aName.size();
  while (start > 0 && IsAsciiDigit(aName[start - 1])) --start;
  if (start == aName.size()) return std::nullopt;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(aName.data() + start, aName.data() + aName.size(), value);
  (void)end;
  return error == std::errc() ? value : 0;
}

// Whether a folder entry is a link (its target not read further).
bool IsLink(const std::filesystem::directory_entry& aEntry) {
  // The overload with an error code does not raise; an entry that cannot be examined counts as no
  // link.
  std::error_code error;
  return aEntry.is_symlink(error);
}

}  // namespace

std::vector<std::string> ListLinuxCOMPorts() { return ListLinuxCOMPorts("/sys/class/tty", "/var/local/pi5"); }

std::vector<std::string> ListLinuxCOMPorts(const std::string& aTTYClassFolder, const std::string& aLinkFolder) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code error;
  // The error code form keeps a missing or unreadable folder from raising: the loop ends and the
  // names found so far stay.
  for (fs::directory_iterator it(aTTYClassFolder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const bool serial = name.starts_with("ttyS") || name.starts_with("ttyUSB") || name.starts_with("ttyACM");
    if (!serial || !IsLink(*it)) continue;
    // Separate from the loop's own error, so one unreadable link skips that entry only and does
    // not end the listing.
    std::error_code linkError;
    const std::string target = fs::read_symlink(it->path(), linkError).string();
    // The Linux 8250 driver registers ttyS nodes under serial8250 even where no hardware stands
    // behind them, so these are left out.
    if (linkError || target.find("serial8250") != std::string::npos) continue;
    names.push_back(name);
  }
  // The second folder is read whatever happened with the first. Here the name is not checked:
  // every link counts as a port.
  error.clear();
  for (fs::directory_iterator it(aLinkFolder, error), end; !error && it != end; it.increment(error))
    if (IsLink(*it)) names.push_back(it->path().filename().string());
  // Folder order is unspecified, so sorting makes the result repeatable. It also settles the order
  // of names that SortCOMPortNames later finds equal.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return LowerCaseASCII(a) < LowerCaseASCII(b); });
  return names;
}

int CompareCOMPortNames(const std::string& aName1, const std::string& aName2) {
  // Names without a trailing number come first, compared as text. When both have one, only the
  // numbers count: ttyUSB2 precedes ttyS10, and ttyS1 equals ttyUSB1.
  const auto number1 = TrailingNumber(aName1), number2 = TrailingNumber(aName2);
  if (!number1 && !number2) return aName1.compare(aName2) < 0 ? -1 : aName1 == aName2 ? 0 : 1;
  if (!number1) return -1;
  if (!number2) return 1;
  return *number1 < *number2 ? -1 : *number1 == *number2 ? 0 : 1;
}

void SortCOMPortNames(std::vector<std::string>& aNames) {
  // The sort must be stable because different names can compare equal; ttyS1 and ttyUSB1 then keep
  // the order they came in.
  std::stable_sort(aNames.begin(), aNames.end(),
                   [](const std::string& a, const std::string& b) { return CompareCOMPortNames(a, b) < 0; });
}

bool IsCharacterDevicePath(const std::string& aPath) {
  // stat follows links, so a link to a serial device passes, while a folder, a regular file or a
  // dangling link does not.
  struct stat st {};
  return !aPath.empty() && stat(aPath.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

std::string CanonicalCOMPortName(const std::string& aPort) {
  std::error_code error;
  // Only absolute paths are resolved. Other names, and paths that cannot be resolved because the
  // device is unplugged, come back unchanged and still serve as keys.
  if (aPort.empty() || aPort.front() != '/') return aPort;
  const auto canonical = std::filesystem::canonical(aPort, error);
  return error ? aPort : canonical.string();
}

std::string DeviceNameFromIDString(std::string_view aIDString) {
  std::string text(aIDString);
  // Each pass works on the result of the one before, so changing the order can change the name.
  // "Meter 12345678 r1.05 PID=0A1B" loses the PID, then the number, then the version, and trimming
  // leaves "Meter".
  for (TMatcher matcher : {&EALAt, &PIDAt, &VIDAt, &GluedTechNumberAt, &FirmwareTokenWithBlankAt})
    text = RemoveAll(text, matcher);
  return Trim(text);
}

std::string TechNumberFromIDString(std::string_view aIDString) {
  // Takes the first eight digits in a row, wherever they stand. Unlike the removal from the name,
  // no blank is needed after them.
  for (size_t i = 0; i < aIDString.size(); ++i)
    if (DigitsAt(aIDString, i, 8) != 0) return std::string(aIDString.substr(i, 8));
  return {};
}

std::string FirmwareVersionFromIDString(std::string_view aIDString) {
  for (size_t i = 0; i < aIDString.size(); ++i)
    if (size_t length = FirmwareTokenAt(aIDString, i, false)) return std::string(aIDString.substr(i, length));
  return {};
}

std::string DeviceCaptionFromIDString(std::string_view aIDString) {
  const std::string name = DeviceNameFromIDString(aIDString);
  const std::string firmware = FirmwareVersionFromIDString(aIDString);
  // A text made up of codes alone leaves no name, so the whole ID is shown instead of an empty
  // caption. Otherwise "Meter 12345678 r1.05" becomes "Meter (r1.05)".
  if (name.empty()) return std::string(aIDString);
  return firmware.empty() ? name : name + " (" + firmware + ")";
}

bool GetCOMSettings(const TCommunicationTerminal& aTerminal, TCOMSettingsValues& aValues) {
  // A Kavex terminal fills port, speed and address only, and the framing fields keep what the
  // caller had in them. For a terminal of neither kind aValues stays untouched and the result is
  // false.
  if (const auto* kavex = dynamic_cast<const TCommunicationTerminalKavexCOM*>(&aTerminal)) {
    aValues.Port = kavex->Port();
    aValues.Speed = kavex->Speed();
    aValues.Address = kavex->Address();
    return true;
  }
  const auto* modbus = dynamic_cast<const TCommunicationTerminalModbusCOM*>(&aTerminal);
  if (modbus == nullptr) return false;
  using T = TCommunicationTerminalModbusCOM;
  aValues.DataBits = modbus->DataBits() == T::TDataBits::Seven ? 7 : 8;
  // SetCOMSettings reads 1 as even, 2 as odd and anything else as none, so the numbering of the
  // parity enum has to agree with that.
  aValues.Parity = static_cast<int>(modbus->Parity());
  aValues.StopBits = modbus->StopBits() == T::TStopBits::Two ? 2 : 1;
  aValues.Port = modbus->Port();
  aValues.Speed = static_cast<int32_t>(modbus->Speed());
  aValues.Address = modbus->SlaveID();
  return true;
}

bool SetCOMSettings(const TCOMSettingsValues& aValues, TCommunicationTerminal& aTerminal) {
  if (auto* kavex = dynamic_cast<TCommunicationTerminalKavexCOM*>(&aTerminal)) {
    kavex->SetPort(aValues.Port);
    kavex->SetSpeed(aValues.Speed);
    // The conversion keeps the low 16 bits, so the address must already lie within 0 … 65535.
    kavex->SetAddress(static_cast<uint16_t>(aValues.Address));
    return true;
  }
  auto* modbus = dynamic_cast<TCommunicationTerminalModbusCOM*>(&aTerminal);
  if (modbus == nullptr) return false;
  using T = TCommunicationTerminalModbusCOM;
  // Values outside the known choices fall back to eight data bits, no parity and one stop bit.
  modbus->SetDataBits(aValues.DataBits == 7 ? T::TDataBits::Seven : T::TDataBits::Eight);
  modbus->SetParity(aValues.Parity == 1 ? T::TParity::Even : aValues.Parity == 2 ? T::TParity::Odd : T::TParity::None);
  modbus->SetStopBits(aValues.StopBits == 2 ? T::TStopBits::Two : T::TStopBits::One);
  modbus->SetPort(aValues.Port);
  modbus->SetSpeed(static_cast<uint32_t>(aValues.Speed));
  modbus->SetSlaveID(static_cast<uint16_t>(aValues.Address));
  return true;
}

TControlState COMSettingsState(const TCOMSettingsValues& aValues) {
  // The port is looked up in the file system on every call, so the answer can change with the same
  // values when an adapter is unplugged. The address is not judged here.
  return AllOf({ControlState(IsCharacterDevicePath(aValues.Port), SChooseExistingPortReason),
                ControlState(std::find(COMSpeeds.begin(), COMSpeeds.end(), aValues.Speed) != COMSpeeds.end(),
                             SChooseSpeedReason)});
}

bool COMFramingRowsVisible(const TCommunicationTerminalClass& aClass) {
  // Only the Modbus terminal carries data bits, parity and stop bits in GetCOMSettings and
  // SetCOMSettings, so other kinds have nothing to show in these rows.
  return aClass.InheritsFrom(TCommunicationTerminalModbusCOM::StaticClass());
}

bool COMFindDevicesProcedurePresent(const TCommunicationTerminalClass& aClass) {
  return aClass.InheritsFrom(TCommunicationTerminalKavexCOM::StaticClass());
}

// The class is later compared by address with StaticClass(), so the caller must pass the class
// object itself, not a copy.
TCOMSettingsRestrictions::TCOMSettingsRestrictions(const TCommunicationTerminalClass& aFrameClass)
    : FCommunicationTerminalClass(aFrameClass) {}

void TCOMSettingsRestrictions::Fill(TByPort& aValues, const TRestrictedGroups<std::string, int32_t>& aGroups) {
  aValues.clear();
  for (const auto& [port, values] : aGroups) {
    auto& list = aValues[CanonicalCOMPortName(port)];
    // Appends instead of assigning, because two groups can name the same port, one by a link and
    // one by its target. Repeated values are kept, which RemoveOne relies on.
    list.insert(list.end(), values.begin(), values.end());
  }
}

void TCOMSettingsRestrictions::RemoveOne(TByPort& aValues, const std::string& aPort, int32_t aValue) {
  auto it = aValues.find(CanonicalCOMPortName(aPort));
  if (it == aValues.end()) return;
  auto value = std::find(it->second.begin(), it->second.end(), aValue);
  // Removes a single occurrence. If two terminals hold address 5 on the port, the list 5, 5
  // becomes 5, and the address still counts as taken by the other one.
  if (value != it->second.end()) it->second.erase(value);
}

void TCOMSettingsRestrictions::ApplyRestrictions(const TCommunicationTerminalClass& aClass,
                                                 const ICommunicationTerminalSettingsFrameHelper* aHelper) {
  // Only the list belonging to aClass is rebuilt; the other keeps its contents. Clearing comes
  // before the helper is tested, so a null helper leaves that list without restrictions.
  if (&aClass == &TCommunicationTerminalKavexCOM::StaticClass()) {
    FRestrictedKavexAddresses.clear();
    if (aHelper) Fill(FRestrictedKavexAddresses, aHelper->TCommunicationTerminalKavexCOM_RestrictedAddresses());
  }
  if (aClass.InheritsFrom(TCommunicationTerminalModbusCOM::StaticClass())) {
    FRestrictedModbusIdentifiers.clear();
    if (aHelper) Fill(FRestrictedModbusIdentifiers, aHelper->TCommunicationTerminalModbusCOM_RestrictedIdentifiers());
  }
}

void TCOMSettingsRestrictions::ApplyRestrictions(const TCommunicationTerminal& aTerminal,
                                                 const ICommunicationTerminalSettingsFrameHelper* aHelper) {
  // The lists must be filled before the terminal's own address is taken out. In the other order
  // the refill would bring it back, and the terminal would be refused the address it already has.
  ApplyRestrictions(aTerminal.ClassType(), aHelper);
  if (&FCommunicationTerminalClass == &TCommunicationTerminalKavexCOM::StaticClass()) {
    if (const auto* kavex = dynamic_cast<const TCommunicationTerminalKavexCOM*>(&aTerminal))
      RemoveOne(FRestrictedKavexAddresses, kavex->Port(), kavex->Address());
  } else if (&FCommunicationTerminalClass == &TCommunicationTerminalModbusCOM::StaticClass()) {
    if (const auto* modbus = dynamic_cast<const TCommunicationTerminalModbusCOM*>(&aTerminal))
      RemoveOne(FRestrictedModbusIdentifiers, modbus->Port(), modbus->SlaveID());
  }
}

bool TCOMSettingsRestrictions::AddressTaken(const std::string& aPort, const std::string& aAddressText) const {
  if (aPort.empty()) return false;
  int32_t address = 0;
  const std::string text = Trim(aAddressText);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), address);
  // The whole trimmed text must be a number: " 12 " is read as 12, while "12a", an empty text or
  // an overflow gives false. False therefore means not known to be taken, not that the address is
  // valid.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return false;
  // Every frame class other than Kavex itself is checked against the Modbus identifiers.
  const TByPort& values = &FCommunicationTerminalClass == &TCommunicationTerminalKavexCOM::StaticClass()
                              ? FRestrictedKavexAddresses
                              : FRestrictedModbusIdentifiers;
  auto it = values.find(CanonicalCOMPortName(aPort));
  return it != values.end() && std::find(it->second.begin(), it->second.end(), address) != it->second.end();
}

std::string COMSearchSpeedLabel(const std::string& aPort, int32_t aSpeed, int aFound) {
  return LoadResStringFormat(SCOMSearchSpeed, {aPort, aSpeed, aFound});
}

std::string COMSearchAddressLabel(const std::string& aPort, int32_t aSpeed, int32_t aAddress, int aFound) {
  return LoadResStringFormat(SCOMSearchAddress, {aPort, aSpeed, aAddress, aFound});
}

void SearchCOMDevices(const std::string& aPort, TDeviceSearchRun& aRun, std::vector<TCOMDevice>& aFound) {
  const int32_t addresses = COMSearchAddressCount;
  for (size_t i = 0; i < COMSpeeds.size(); ++i) {
    const int32_t speed = COMSpeeds[i];
    const int count = static_cast<int>(aFound.size());
    // Each speed owns a block of as many progress steps as there are addresses. With 10 addresses,
    // the speed at index 2 starts at 20 and its address 4 stands at 23.
    aRun.UpdateProgress(COMSearchSpeedLabel(aPort, speed, count), static_cast<int>(i) * addresses);
    if (aRun.Stopped()) return;
    std::string id;
    // One broadcast request decides whether the speed is worth scanning: on failure all its
    // addresses are skipped. Success with an empty id still leads to the scan.
    if (!SearchIDReadCOM(aPort, static_cast<uint32_t>(speed), 0xFFFF, COMSearchBroadcastPauseMs, id)) continue;
    const bool broadcastIdentified = !id.empty();
    for (int32_t j = 0; j < addresses; ++j) {
      // Addresses start at 1, so 0 is not tried.
      const int32_t address = j + 1;
      aRun.UpdateProgress(COMSearchAddressLabel(aPort, speed, address, static_cast<int>(aFound.size())),
                          static_cast<int>(i) * addresses + j);
      // Leaves only the address loop; the check at the start of the next speed then ends the
      // search. Devices found so far stay in aFound.
      if (aRun.Stopped()) break;
      if (!SearchIDReadCOM(aPort, static_cast<uint32_t>(speed), static_cast<uint16_t>(address), COMSearchAddressPauseMs,
                           id))
        continue;
      aFound.push_back({speed, address, id});
      // An ID read by broadcast is treated as coming from a single device, so the first address
      // that answers ends this speed. Without one the scan goes on, since several devices may
      // share the line.
      if (broadcastIdentified) break;
    }
  }
}

std::vector<std::string> COMDeviceHeaders() {
  // The columns must keep the order of COMDeviceRows.
  return {LoadResString(SFoundDeviceName), LoadResString(SFoundDeviceTechNumber), LoadResString(SCOMSearchBaudRate),
          LoadResString(SCOMSearchAddressColumn)};
}

std::vector<std::vector<std::string>> COMDeviceRows(const std::vector<TCOMDevice>& aFound) {
  std::vector<std::vector<std::string>> rows;
  // Row i stands for aFound[i]; FindCOMDevices uses the chosen row number as an index into the
  // devices.
  for (const TCOMDevice& device : aFound)
    rows.push_back({DeviceCaptionFromIDString(device.IDRead), TechNumberFromIDString(device.IDRead),
                    std::to_string(device.Speed), std::to_string(device.Address)});
  return rows;
}

void FindCOMDevices(TDeviceSearchRun& aRun, const std::string& aPort, TCOMDevicePicked aPicked) {
  // With no port, or while a search is running, nothing starts and aPicked is not called.
  if (aPort.empty() || aRun.Running()) return;
  // Shared by both functions given to the run, since either can outlive this call. The search
  // writes the list and the completion reads it, so they must not overlap.
  auto found = std::make_shared<std::vector<TCOMDevice>>();
  // The maximum is speeds times addresses, matching the positions SearchCOMDevices reports; the
  // last of them is one below it.
  auto progress = CreateProgressForm(LoadResString(SDeviceSearch), "",
                                     static_cast<int>(COMSpeeds.size()) * COMSearchAddressCount, true);
  aRun.Start(
      progress, [aPort, found](TDeviceSearchRun& aSearch) { SearchCOMDevices(aPort, aSearch, *found); },
      [found, picked = std::move(aPicked)] {
        const auto rows = COMDeviceRows(*found);
        int row = -1;
        if (!UserDialogs().SelectStringGridRow(LoadResString(SFoundDevices), COMDeviceHeaders(), rows, row)) return;
        // The row indexes both rows and found, so it is checked first. This also covers an empty
        // table and a row left at -1.
        if (row < 0 || row >= static_cast<int>(rows.size())) return;
        // Columns 0 and 1 are the caption and the tech number, so reordering the columns would
        // change what the caller receives.
        if (picked) picked((*found)[static_cast<size_t>(row)], rows[row][0], rows[row][1]);
      });
}

// Gives the English text of each resource string defined above; the two search labels must keep
// their placeholders in the same order.
void RegisterCommunicationTerminalCOMSettingsModelTexts() {
  AddEnglishResourceStrings({{&SChooseExistingPortReason, "Enter an existing serial port"},
                             {&SChooseSpeedReason, "Choose the baud rate"},
                             {&SFoundDevices, "Found devices"},
                             {&SDeviceSearch, "Device search"},
                             {&SFoundPorts, "Found ports"},
                             {&SFoundDeviceName, "Device"},
                             {&SFoundDeviceTechNumber, "Tech. number"},
                             {&SCOMSearchSpeed, "Device search on %s:%d [found: %d]"},
                             {&SCOMSearchAddress, "Device search on %s:%d (%d) [found: %d]"},
                             {&SCOMSearchBaudRate, "Baud rate"},
                             {&SCOMSearchAddressColumn, "Address"}});
}

}  // namespace km
