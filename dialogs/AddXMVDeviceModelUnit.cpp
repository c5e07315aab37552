/*
 * Turns what another instance sends about its devices into rows a user can pick, and turns picked
 * rows into remote devices of this system. Two parsers, one for a LIST answer and one for
 * published documents, feed the same row reader, so both sources obey the same checks. The rows
 * are then grouped by window key, and the state functions decide from them which commands are
 * enabled. A picked row passes through MakeXMVRemoteDevice, which builds the device in memory
 * only, and then AddXMVRemoteDevice, which refuses a duplicate number before anything is stored.
 */
#include "dialogs/AddXMVDeviceModelUnit.h"

#include "base/GUID.h"
#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalUnit.h"
#include "comm/CommunicationTerminalXMVEthernetUnit.h"
#include "comm/CommunicationTerminalXMVMQTTUnit.h"
#include "comm/DeviceXMVRemoteUnit.h"
#include "dialogs/CommunicationTerminalRemoteSettingsModelUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/JournalUnit.h"
#include "model/UserUnit.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace km {

KM_RESOURCESTRING(SRemoteDeviceInactive, "НЕАКТИВЕН");
KM_RESOURCESTRING(SDeviceAlreadyExists, "Прибор с технологическим номером %s уже присутствует в списке!");
KM_RESOURCESTRING(SSelectNewRemoteDeviceReason, "Выделите прибор, которого ещё нет в программе");
// The %s takes the caption of the fetch button, passed in by the caller so that the hint names the
// button as the dialog shows it.
KM_RESOURCESTRING(SFetchRemoteDevicesReason, "Получите список приборов кнопкой \"%s\"");
KM_RESOURCESTRING(SEveryRemoteDeviceExistsReason, "Все приборы списка уже есть в программе");

namespace {

using TJSON = nlohmann::ordered_json;
using TRow = TAddXMVDeviceModel::TRemoteDevice;
// Milliseconds, and a lower bound: MakeXMVRemoteDevice raises it when the device's own minimum is
// longer.
constexpr int64_t kRemotePollPeriod = 10000;

// A value of the wrong type counts as absent, so callers test only for null. The pointer leads
// into aObject and dies with the parsed document, which is why callers copy the text.
const std::string* StringAt(const TJSON& aObject, const char* aKey) {
  auto it = aObject.find(aKey);
  return it != aObject.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// A device object of either source; false when it cannot be listed.
bool ReadDevice(const TJSON& aObject, const TAddXMVDeviceModel::TDeviceTree& aTree, TRow& aDevice) {
  const std::string* name = StringAt(aObject, "name");
  const std::string* number = StringAt(aObject, "techNumber");
  // The number is accepted or refused as sent, never cleaned up, because a repaired number would
  // address a different device.
  if (!name || !number || !IsTechNumber(*number)) return false;
  aDevice.Name = SanitizeRemoteName(*name);
  // Tested after cleaning, so a name made of control characters alone is refused like an empty
  // one.
  if (aDevice.Name.empty()) return false;
  aDevice.TechNumber = *number;
  const std::string* terminal = StringAt(aObject, "communicationTerminal");
  aDevice.CommunicationTerminal = terminal ? SanitizeRemoteName(*terminal) : std::string();
  if (aDevice.CommunicationTerminal.empty()) aDevice.CommunicationTerminal = "???";
  // Only a JSON true marks the row; a string "true" or the number 1 leaves the note empty.
  auto inactive = aObject.find("inactive");
  aDevice.Note = inactive != aObject.end() && inactive->is_boolean() && inactive->get<bool>()
                     ? LoadResString(SRemoteDeviceInactive)
                     : std::string();
  aDevice.DeviceTree = aTree;
  return true;
}

// A missing caption, one that is not a string and one that cleaning empties all end in the same
// substitute text, so a window always has something to show.
std::string TreeCaption(const TJSON& aObject, const char* aKey) {
  const std::string* caption = StringAt(aObject, aKey);
  std::string text = caption ? SanitizeRemoteName(*caption) : std::string();
  return text.empty() ? LoadResString(SUnknownRemoteWindow) : text;
}

}  // namespace

std::string SanitizeRemoteName(const std::string& aName) {
  std::string text;
  for (char c : aName) {
    // Without the unsigned cast, bytes from 0x80 up could be negative and fail the comparison,
    // which would strip every Cyrillic letter.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) text.push_back(c);
  }
  // The text is longer than the limit here, so text[end] exists and is the first byte to be
  // dropped. If a two-byte character straddles the limit, that byte is its second one; end steps
  // back by one and the whole character goes.
  if (text.size() > MaxRemoteNameLength) {
    size_t end = MaxRemoteNameLength;
    // Back to the first byte of a UTF-8 sequence, so no character is cut in half.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
  }
  return text;
}

TAddXMVDeviceModel::TRemoteDevices TAddXMVDeviceModel::ParseDevicesList(const std::string& aText) {
  TRemoteDevices devices;
  // With exceptions switched off, malformed text gives a discarded value, which is no array and so
  // ends in an empty list.
  const TJSON data = TJSON::parse(aText, nullptr, false);
  if (!data.is_array()) return {};
  for (const TJSON& window : data) {
    // One element that is no object voids the whole answer, including rows already read, whereas a
    // bad device further down loses only itself.
    if (!window.is_object()) return {};
    // Windows without a readable GUID keep key 0 and therefore merge into one group.
    TDeviceTree tree{0, TreeCaption(window, "caption")};
    if (const std::string* guid = StringAt(window, "guid"))
      if (std::optional<TGUID> parsed = TryStringToGUID(*guid)) tree.first = parsed->D1;
    auto list = window.find("devices");
    if (list == window.end() || !list->is_array()) continue;
    for (const TJSON& item : *list) {
      TRow device;
      if (item.is_object() && ReadDevice(item, tree, device)) devices.push_back(std::move(device));
    }
  }
  return devices;
}

TAddXMVDeviceModel::TRemoteDevices TAddXMVDeviceModel::ParseDeviceDocuments(
    const std::vector<std::string>& aDocuments) {
  TRemoteDevices devices;
  for (const std::string& text : aDocuments) {
    const TJSON document = TJSON::parse(text, nullptr, false);
    if (!document.is_object()) continue;
    TDeviceTree tree{0, TreeCaption(document, "devicesTreeName")};
    auto id = document.find("devicesTreeID");
    // Negative, fractional and text values keep key 0. The range test comes before the narrowing
    // cast, since 4294967297 would otherwise become key 1 and join another window.
    if (id != document.end() && id->is_number_unsigned() && id->get<uint64_t>() <= UINT32_MAX)
      tree.first = static_cast<uint32_t>(id->get<uint64_t>());
    TRow device;
    if (ReadDevice(document, tree, device)) devices.push_back(std::move(device));
  }
  return devices;
}

// Only keys are compared, so rows with keys 7, 0, 7 give two entries even if the captions of the
// two 7s differ. Windows without a listed device have no row and do not appear.
std::vector<TAddXMVDeviceModel::TDeviceTree> TAddXMVDeviceModel::DevicesTrees(const TRemoteDevices& aDevices) {
  std::vector<TDeviceTree> trees;
  for (const TRow& device : aDevices)
    if (std::none_of(trees.begin(), trees.end(),
                     [&](const TDeviceTree& aTree) { return aTree.first == device.DeviceTree.first; }))
      trees.push_back(device.DeviceTree);
  return trees;
}

TAddXMVDeviceModel::TRemoteDevices TAddXMVDeviceModel::DevicesOf(const TRemoteDevices& aDevices, uint32_t aKey) {
  TRemoteDevices devices;
  std::copy_if(aDevices.begin(), aDevices.end(), std::back_inserter(devices),
               [&](const TRow& aDevice) { return aDevice.DeviceTree.first == aKey; });
  return devices;
}

bool RemoteDeviceAddable(const TRow& aDevice) { return FindDeviceByTechNumber(aDevice.TechNumber) == nullptr; }

TControlState AddRemoteDeviceState(const TRow* aSelected) {
  // The second condition is made true for a null selection, which keeps the row from being
  // dereferenced and leaves the missing selection as the only reason.
  return AllOf({ControlState(aSelected != nullptr, SelectRowReason()),
                ControlState(aSelected == nullptr || RemoteDeviceAddable(*aSelected), SSelectNewRemoteDeviceReason)});
}

TControlState AddAllRemoteDevicesState(const TAddXMVDeviceModel::TRemoteDevices& aRows,
                                       const std::string& aRefreshCaption) {
  return AllOf({ControlState(!aRows.empty(), LoadResStringFormat(SFetchRemoteDevicesReason, {aRefreshCaption})),
                ControlState(!RemoteDevicesToAddAll(aRows).empty(), SEveryRemoteDeviceExistsReason)});
}

TControlState RemoteDevicesTreesState(bool aHasWindows, const std::string& aRefreshCaption) {
  return ControlState(aHasWindows, LoadResStringFormat(SFetchRemoteDevicesReason, {aRefreshCaption}));
}

std::vector<TRow> RemoteDevicesToAddAll(const TAddXMVDeviceModel::TRemoteDevices& aRows) {
  std::vector<TRow> rows;
  std::set<std::string> numbers;
  // The number is recorded only for an addable row, and insert reports false for a repeat, so the
  // first row with a number wins.
  for (const TRow& row : aRows)
    if (RemoteDeviceAddable(row) && numbers.insert(row.TechNumber).second) rows.push_back(row);
  return rows;
}

TDeviceRef MakeXMVRemoteDevice(const TRow& aRow, std::shared_ptr<TCommunicationTerminal> aTerminal) {
  auto device = std::make_unique<TDeviceXMVRemote>();
  device->SetName(aRow.Name);
  // Taken before the terminal is moved into the device below; after the move aTerminal is null. A
  // null terminal is accepted, and both casts then yield null.
  const TCommunicationTerminalClass* terminalClass = aTerminal ? &aTerminal->ClassType() : nullptr;
  if (auto* ethernet = dynamic_cast<TCommunicationTerminalXMVEthernet*>(aTerminal.get()))
    ethernet->SetTechNumber(aRow.TechNumber);
  if (auto* mqtt = dynamic_cast<TCommunicationTerminalXMVMQTT*>(aTerminal.get())) mqtt->SetTechNumber(aRow.TechNumber);
  device->SetCommunicationTerminal(std::move(aTerminal));
  device->SetTechNumber(aRow.TechNumber);
  // A class minimum of 15000 gives 15000, one of 5000 gives 10000.
  device->SetPollPeriod(std::max<int64_t>(kRemotePollPeriod, device->MinimalPollPeriod(terminalClass)));
  device->SetWriteStatistic(true);
  return MakeDeviceRef(std::move(device));
}

void AddXMVRemoteDevice(TDevicesTreeFrame& aFrame, const TDeviceRef& aDevice) {
  const std::string number = aDevice->TechNumber();
  // Checked before the first change, so a refused device leaves the system, the files and the tree
  // as they were.
  if (FindAttachedDeviceByTechNumber(aFrame, number))
    throw EDeviceAlreadyExistsException(LoadResStringFormat(SDeviceAlreadyExists, {number}));
  AddNewDeviceToDevicesTree(aFrame, aDevice);
}

void AddNewDeviceToDevicesTree(TDevicesTreeFrame& aFrame, const TDeviceRef& aDevice) {
  // Only a device made from its file or built by its class comes with an open database: without
  // one every reading of its polls would be dropped until the program starts again.
  LoadDeviceDatabase(*aDevice);
  Devices().Add(aDevice);
  SaveDevice(*aDevice);
  if (Journal) Journal->JournalDeviceAdded(*aDevice, LoggedUser().get());
  aFrame.Attach(aDevice.get());
  aFrame.SetExpanded(aDevice->GUID(), true, true);
  // Saved last, so that the stored tree already has the new device and its expanded node.
  aFrame.SaveDevicesTree();
}

void RegisterAddXMVDeviceModelTexts() {
  // Texts are keyed by the address of the resource string; a translation must keep the %s of the
  // original, which the callers fill.
  AddEnglishResourceStrings({
      {&SSelectNewRemoteDeviceReason, "Select a device the program does not have yet"},
      {&SFetchRemoteDevicesReason, "Fetch the list of devices with \"%s\""},
      {&SEveryRemoteDeviceExistsReason, "Every device of the list is already in the program"},
      {&SRemoteDeviceInactive, "INACTIVE"},
      {&SDeviceAlreadyExists, "Device with technological number %s already exists!"},
  });
}

}  // namespace km
