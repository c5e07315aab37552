/*
 * Mirrors a device polled by another computer: its channels and measured parameters are copied
 * from JSON documents fetched over an Ethernet or MQTT terminal. A poll enters at ReadDevice,
 * which gets a document from ReadDocument, merges the structure through MergeStructureJSON while
 * the device is still uninitialised, and then spreads statuses and values over the existing
 * channels and parameters, matched by id. Two menu commands work outside the poll: one merges the
 * structure again, the other downloads archived rows on a separate thread and writes them in one
 * transaction. FInitialized is shared by these paths and saved with the device. The device's
 * monitor guards the structure and is taken before the database connection, so code that needs
 * both must keep that order.
 */
#include "comm/DeviceXMVRemoteUnit.h"

#include "comm/JSONMember.h"
#include "base/DateUtils.h"
#include "base/IniFilesClassHelperUnit.h"
#include "base/SQLiteConnectionUnit.h"
#include "base/StringUtils.h"
#include "comm/CommunicationTerminalUnit.h"
#include "comm/CommunicationTerminalXMVEthernetUnit.h"
#include "comm/CommunicationTerminalXMVMQTTUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/JournalUnit.h"
#include "model/MeasuredDoubleParameterUnit.h"
#include "model/MeasuredIntegerParameterUnit.h"
#include "model/MeasuredParameterUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "model/StatisticDataUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "model/UserUnit.h"
#include "platform/Clock.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/StopRequest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

namespace km {

// Raised by SynchronizeStructure when the terminal reports success but hands back an empty text.
KM_RESOURCESTRING(SUnknownError, "Неизвестная ошибка!");

KM_RESOURCESTRING(SXMVRemoteMQTTError, "Ошибка получения данных от MQTT-брокера!");
KM_RESOURCESTRING(SXMVRemoteStructureSynchronized, "Структура каналов и параметров успешно синхронизирована");
KM_RESOURCESTRING(SXMVRemoteStructureSynchronizationError, "Ошибка синхронизации каналов и параметров!");
KM_RESOURCESTRING(SXMVRemoteStatisticCaption, "Синхронизация данных");
KM_RESOURCESTRING(SXMVRemoteStatisticPeriod, "Укажите период времени, за который необходимо синхронизировать данные");
KM_RESOURCESTRING(SXMVRemoteStatisticSynchronizing, "Синхронизация данных...");
KM_RESOURCESTRING(SXMVRemoteStatisticInterrupted,
                  "Процесс синхронизации данных удалённого прибора прерван пользователем!");
KM_RESOURCESTRING(SXMVRemoteStatisticError, "Ошибка синхронизации данных!");
KM_RESOURCESTRING(SXMVRemoteStatisticEmpty, "Удалённый прибор не содержит данных за выбранный период!");
KM_RESOURCESTRING(SXMVRemoteStatisticParsing, "Распознавание данных...");
KM_RESOURCESTRING(SXMVRemoteStatisticParseError, "Ошибка распознавания данных, полученных от удалённого прибора!");
KM_RESOURCESTRING(SXMVRemoteStatisticSynchronized,
                  "Данные прибора успешно синхронизированы с данными его удалённого прототипа");
KM_RESOURCESTRING(SXMVRemoteSynchronizeStructureMenuItem, "Синхронизировать структуру каналов и параметров");
KM_RESOURCESTRING(SXMVRemoteSynchronizeStatisticMenuItem, "Синхронизировать данные измерений");
KM_RESOURCESTRING(SXMVRemoteInitializationError, "Не удалось инициализировать прибор!");
KM_RESOURCESTRING(SXMVRemoteTimestampNotFound, "Не удалось определить время данных!");
KM_RESOURCESTRING(SXMVRemoteDeviceInactive, "Удалённый прибор не активен!");
KM_RESOURCESTRING(SXMVRemoteChannelInactive, "Канал удалённого прибора не активен!");
KM_RESOURCESTRING(SXMVRemoteParameterInactive, "Параметр канала удалённого прибора не активен!");
KM_RESOURCESTRING(SXMVRemoteInvalidValue, "Ошибка получения значения!");
KM_RESOURCESTRING(SXMVRemoteDeviceStopped, "Опрос удалённого прибора остановлен!");
KM_RESOURCESTRING(SXMVRemoteElementNotFound, "Данные этого элемента не найдены на удалённом приборе!");
KM_RESOURCESTRING(SXMVRemoteStructureChanged, "Структура удалённого прибора изменилась!");
KM_RESOURCESTRING(SXMVRemoteDeviceName, "Удалённый прибор Kavex Merovia");
KM_RESOURCESTRING(SXMVRemoteDeviceDescription, "Любой прибор, опрашиваемый Kavex Merovia на другом компьютере.");

namespace {

using TJSON = nlohmann::json;

// Ini section holding the Initialized flag. SaveDevice and LoadDevice both use it, so a rename
// makes the flag in existing files unreadable.
constexpr const char* kSection = "XMVRemote";
// Image indices of the device-menu image list.
constexpr int kSynchronizeStructureImage = 8;
constexpr int kSynchronizeStatisticImage = 7;
// A decimal count beyond this is no count a parameter is shown with.
constexpr int64_t kMaxDecimal = 15;

// A function-local static is built on first use, so the slot exists even if the shell is set
// during the start-up of another module.
TPeriodImportShellSlot& SynchronizationShell() {
  static TPeriodImportShellSlot shell;
  return shell;
}

// Returns a copy, so the click handler works with one set of callbacks from start to finish even
// if another shell is set meanwhile.
TPeriodImportShell CurrentSynchronizationShell() { return SynchronizationShell().Get(); }

// ---- Reading the documents defensively ----------------------------------------------------

TJSON Parse(const std::string& aText) { return TJSON::parse(aText, nullptr, false); }

// A Boolean flag: true only when present and true.
bool Flag(const TJSON& aObject, const char* aKey) {
  // A number or a text such as 1 or "true" is not a Boolean and reads as false.
  const TJSON* value = JSONMember(aObject, aKey);
  return value && value->is_boolean() && value->get<bool>();
}

// Keeps a missing text apart from an empty one: TakeStatus leaves the object's text alone when the
// key is missing but overwrites it when the text is "". A present text goes through ReceivedText,
// which limits its length and blanks control characters.
std::optional<std::string> OptionalText(const TJSON& aObject, const char* aKey) {
  const TJSON* value = JSONMember(aObject, aKey);
  if (!value || !value->is_string()) return std::nullopt;
  return ReceivedText(value->get<std::string>());
}

// For fields where missing and empty mean the same; use OptionalText where the difference matters.
std::string Text(const TJSON& aObject, const char* aKey) { return OptionalText(aObject, aKey).value_or(""); }

// "id": an unsigned 32-bit number.
std::optional<uint32_t> Id(const TJSON& aObject) {
  // Numbers outside the range are refused rather than cut down, as a truncated id could match
  // another element: 4294967295 is accepted, while 4294967296, -1 and 7.0 give nothing.
  const TJSON* value = JSONMember(aObject, "id");
  if (!value || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) {
    const uint64_t id = value->get<uint64_t>();
    if (id > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return static_cast<uint32_t>(id);
  }
  // The parser stores non-negative integers as unsigned, so from parsed text this branch sees the
  // negative ones.
  const int64_t id = value->get<int64_t>();
  if (id < 0 || id > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) return std::nullopt;
  return static_cast<uint32_t>(id);
}

// Returns a reference, either into aObject or to a shared empty array, so the document must
// outlive the result. A missing or wrongly typed member simply gives a loop with no rounds.
const TJSON& Array(const TJSON& aObject, const char* aKey) {
  static const TJSON empty = TJSON::array();
  const TJSON* value = JSONMember(aObject, aKey);
  return value && value->is_array() ? *value : empty;
}

// The element of aArray that is an object with that id.
const TJSON* FindById(const TJSON& aArray, uint32_t aId) {
  // An element without a valid id yields an empty optional, which equals no number, so it is
  // passed over. With duplicate ids the first element wins.
  for (const TJSON& element : aArray)
    if (element.is_object() && Id(element) == aId) return &element;
  return nullptr;
}

// Accepts JSON integers that fit a signed 64-bit number. 9223372036854775808, one above the
// maximum, gives nothing instead of wrapping to a negative value.
std::optional<int64_t> Int64(const TJSON* aValue) {
  if (!aValue || !aValue->is_number_integer()) return std::nullopt;
  if (aValue->is_number_unsigned()) {
    const uint64_t value = aValue->get<uint64_t>();
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(value);
  }
  return aValue->get<int64_t>();
}

// The first measured parameter of the channel whose id is aId.
TParameter* FindMeasuredParameterByID(const TChannel& aChannel, uint32_t aId) {
  for (TParameter* parameter : aChannel.MeasuredParameters())
    if (parameter->GUID().Id() == aId) return parameter;
  return nullptr;
}

// Error flag and texts of a channel or parameter, each only when present.
void TakeStatus(TStatusTexts& aObject, const TJSON& aDocument) {
  // The flag is written for false as well as true, so a document can clear an error; a missing key
  // leaves the flag as it is.
  if (const TJSON* error = JSONMember(aDocument, "error"); error && error->is_boolean())
    aObject.SetErrorFlag(error->get<bool>());
  if (auto text = OptionalText(aDocument, "errorString")) aObject.SetErrorString(*text);
  if (auto text = OptionalText(aDocument, "warningString")) aObject.SetWarningString(*text);
}

// A value text of a statistic row in the parameter's stored form; nothing when it is no number.
std::optional<TFieldData> StatisticFieldData(const TParameter& aParameter, const TJSON& aValue) {
  // A number and a text holding a number take the same path: a JSON number is turned back into
  // text first. Parsing then does not depend on the system locale, so the decimal separator is a
  // point.
  std::string text;
  if (aValue.is_string())
    text = aValue.get<std::string>();
  else if (aValue.is_number())
    text = aValue.dump();
  else
    return std::nullopt;
  const char* begin = text.data();
  const char* end = begin + text.size();
  // The whole text must be consumed. For an integer parameter "12" is stored, but "12.5" stops at
  // the point and "3.0" does too, so both are left out rather than rounded.
  if (dynamic_cast<const IIntegerParameter*>(&aParameter)) {
    int64_t value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return MeasureFieldData(aParameter, value);
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // from_chars also accepts "inf" and "nan", which the isfinite test turns away; a number too
  // large for a double, such as 1e400, is caught by ec.
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return MeasureFieldData(aParameter, value);
}

// The id of a parameter element the structure merge mirrors: an object with an "id" and the
// "type" "integer" or "double".
std::optional<uint32_t> MirroredParameterId(const TJSON& aParameterDocument) {
  // Both the column count and the merge choose parameters through this function. If they chose
  // differently, the limit would be checked against a table other than the one the merge builds.
  const std::optional<std::string> type = OptionalText(aParameterDocument, "type");
  if (!type || (*type != "integer" && *type != "double")) return std::nullopt;
  return Id(aParameterDocument);
}

// The columns of the device's statistic table once the document's structure is merged.
int MergedStatisticColumnCount(const TDevice& aDevice, const TJSON& aDocument) {
  // Counts ahead without changing anything. A table of 5 columns and a document naming one new
  // channel with two new parameters gives 5 + 1 + 2 * 2 = 10. Elements the device already has add
  // nothing, as the merge adds no columns for them.
  int count = StatisticColumnCount(aDevice);
  // What the merge below would add, each object once however often the document names it.
  std::set<uint32_t> newChannels;
  // Keyed by channel and parameter together, since the merge looks for a parameter id within its
  // own channel: the same id under two channels makes two parameters.
  std::set<std::pair<uint32_t, uint32_t>> newParameters;
  for (const TJSON& channelDocument : Array(aDocument, "channels")) {
    const std::optional<uint32_t> channelId = Id(channelDocument);
    if (!channelId) continue;
    const TChannel* channel = aDevice.FindChannelByID(*channelId);
    // insert reports whether the id is new to the set, so a channel listed twice adds one column,
    // just as the merge finds it the second time.
    if (!channel && newChannels.insert(*channelId).second) ++count;
    for (const TJSON& parameterDocument : Array(channelDocument, "parameters")) {
      const std::optional<uint32_t> parameterId = MirroredParameterId(parameterDocument);
      if (!parameterId) continue;
      if (channel && FindMeasuredParameterByID(*channel, *parameterId)) continue;
      // A measure and a comment column.
      if (newParameters.insert({*channelId, *parameterId}).second) count += 2;
    }
  }
  return count;
}

// The reading of a parameter the document holds: inactive and dormant first, then its status, then
// its value, which must be of the parameter's kind.
void TakeParameterReading(TParameter& aParameter, const TJSON& aDocument) {
  // An inactive parameter is made dormant as well, and a dormant one returns before its status and
  // value are read, so it keeps the value it had.
  const bool inactive = Flag(aDocument, "inactive");
  if (inactive) aParameter.SetWarningString(LoadResString(SXMVRemoteParameterInactive));
  aParameter.SetDormant(inactive || Flag(aDocument, "dormant"));
  if (aParameter.Dormant()) return;
  TakeStatus(aParameter, aDocument);
  // An error reported by the remote side wins over the value: the value is not looked at, and so
  // cannot replace the remote error text with the invalid-value text.
  if (aParameter.Error()) return;
  const TJSON* value = JSONMember(aDocument, "value");
  if (auto* doubleParameter = dynamic_cast<IDoubleParameter*>(&aParameter)) {
    if (value && value->is_number())
      doubleParameter->SetValue(value->get<double>());
    else
      aParameter.SetErrorString(LoadResString(SXMVRemoteInvalidValue));
  } else if (auto* integerParameter = dynamic_cast<IIntegerParameter*>(&aParameter)) {
    // A fractional number is no integer value here: 5 is taken, 5.0 sets the invalid-value error.
    if (const std::optional<int64_t> integer = Int64(value))
      integerParameter->SetValue(*integer);
    else
      aParameter.SetErrorString(LoadResString(SXMVRemoteInvalidValue));
  }
  // Derived last, so that it covers both an "errorString" that came without an "error" flag and a
  // value refused just above.
  aParameter.SetErrorFlag(!aParameter.ErrorString().empty());
}

// Whether the document names remote channels or parameters this device does not have yet.
bool NamesUnknownElements(const TDevice& aDevice, const TJSON& aDocument) {
  // Looks from the document towards the device; the opposite case, a local element the document
  // lacks, is found by the loops in ReadDevice. Here the id alone decides, and "type" is not
  // examined as it is in the merge.
  if (!JSONMember(aDocument, "channels")) return false;
  for (const TJSON& channelDocument : Array(aDocument, "channels")) {
    const std::optional<uint32_t> channelId = Id(channelDocument);
    if (!channelId) continue;
    const TChannel* channel = aDevice.FindChannelByID(*channelId);
    if (!channel) return true;
    for (const TJSON& parameterDocument : Array(channelDocument, "parameters")) {
      const std::optional<uint32_t> parameterId = Id(parameterDocument);
      if (parameterId && !FindMeasuredParameterByID(*channel, *parameterId)) return true;
    }
  }
  return false;
}

// The worker thread must not touch the form itself, so the update runs on the main thread. The
// captured shared pointer keeps the form alive until then, and label and position are copied
// because the caller may have moved on. Without a form nothing is queued.
void QueueProgress(const std::shared_ptr<IProgressForm>& aProgress, const std::string& aLabel, int aPosition) {
  if (!aProgress) return;
  MainThread().Queue([aProgress, aLabel, aPosition] { aProgress->UpdateProgress(aLabel, aPosition); });
}

}  // namespace

std::string ReceivedText(const std::string& aText) {
  // The limit counts bytes, not characters, so a UTF-8 text may be cut inside a character.
  std::string result = aText.substr(0, MaxReceivedTextLength);
  // Not in the middle of a character: drop continuation bytes left at the cut.
  if (aText.size() > MaxReceivedTextLength) {
    // The loop drops continuation bytes (10xxxxxx), the next line the lead byte before them. With
    // a three-byte character E2 82 AC cut after 82, first 82 goes and then E2. A character that
    // ends exactly at the cut is dropped too, so a shortened text may end one character below the
    // limit. Plain ASCII at the cut is kept.
    size_t cut = result.size();
    while (cut > 0 && (static_cast<unsigned char>(result[cut - 1]) & 0xC0) == 0x80) --cut;
    if (cut > 0 && (static_cast<unsigned char>(result[cut - 1]) & 0x80)) --cut;
    result.resize(cut);
  }
  // Line breaks, tabs and other control characters each become one space, so the length stays the
  // same. The cast matters: where char is signed, bytes of multi-byte characters are negative and
  // would all count as below 0x20.
  for (char& c : result)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return result;
}

void SetXMVRemoteSynchronizationShell(TXMVRemoteSynchronizationShell aShell) {
  SynchronizationShell().Set(std::move(aShell));
}

TGUID TDeviceXMVRemote::ClassIdentifier() { return StringToGUID("{18D6A374-A751-461E-BC65-E6E8472578C5}"); }

TDeviceXMVRemote::TDeviceXMVRemote() = default;

// The order matters. Polling calls overrides of this class and the download thread uses its
// members, so both must have ended before the members are destroyed. Leaving them to the base
// destructor would be too late.
TDeviceXMVRemote::~TDeviceXMVRemote() {
  EndVisualLife();
  StopPolling();
  BeforeDestruction();
}

void TDeviceXMVRemote::BeforeDestruction() {
  // Raise the flag first, then join: the download sees it as a stop request, and the join would
  // otherwise last as long as the whole download. The thread must be joined, since destroying a
  // joinable std::thread terminates the program. The flag is lowered afterwards so that it does
  // not stop a later download at once.
  FSynchronizeStop.store(true);
  if (FSynchronizeThread.joinable()) FSynchronizeThread.join();
  FSynchronizeStop.store(false);
}

void TDeviceXMVRemote::CreateDeviceControlPopupMenu() {
  TDevice::CreateDeviceControlPopupMenu();
  // The item callbacks capture this, so the items must not be clicked after the device is gone.
  // The second item's pointer is also used by DeviceControlPopupMenuPopup to enable or disable it.
  FSynchronizeStructureMenuItem = AddMenuItem(
      DeviceControlPopupMenu(), LoadResString(SXMVRemoteSynchronizeStructureMenuItem),
      [this] { SynchronizeStructureMenuItemOnClick(); }, kSynchronizeStructureImage);
  FSynchronizeStatisticMenuItem = AddMenuItem(
      DeviceControlPopupMenu(), LoadResString(SXMVRemoteSynchronizeStatisticMenuItem),
      [this] { SynchronizeStatisticMenuItemOnClick(); }, kSynchronizeStatisticImage);
}

void TDeviceXMVRemote::DeviceControlPopupMenuPopup(TPopupMenu& aSender) {
  TDevice::DeviceControlPopupMenuPopup(aSender);
  // Decided at each opening of the menu, because the terminal may have been changed since the menu
  // was built. Archived rows are fetched through the Ethernet terminal only;
  // SynchronizeAndParseStatistic throws for any other.
  if (FSynchronizeStatisticMenuItem)
    FSynchronizeStatisticMenuItem->Enabled = CommunicationTerminalXMVEthernetOf(CommunicationTerminal()) != nullptr;
  HideRedundantSeparators(aSender);
}

// ---- Structure ----------------------------------------------------------------------------

bool TDeviceXMVRemote::MergeStructureJSON(const std::string& aDocument) {
  // Parse does not throw on malformed text but returns a discarded value, which is no object, so
  // bad JSON ends here before anything is changed.
  const TJSON document = Parse(aDocument);
  if (!document.is_object()) return false;
  TMonitorLock lock(Monitor());
  // A structure whose table SQLite could not hold is refused whole: the mirror keeps the
  // structure and rows it has rather than a table that stops half-way and stores nothing.
  const int columns = MergedStatisticColumnCount(*this, document);
  const int most = MaximalStatisticColumnCount();
  if (columns > most) {
    // While the device is uninitialised each poll tries the merge again, so the refusal is
    // journalled once and not on every poll. exchange sets the flag and returns its former value
    // in one step, which lets just one caller write the entry.
    if (!FColumnLimitJournalled.exchange(true) && Journal)
      Journal->JournalRemoteDeviceStructureRefused(*this, columns, most);
    return false;
  }
  // A structure that fits rearms the journal entry, so a later refusal is reported again.
  FColumnLimitJournalled.store(false);
  // The merge adds and updates but does not remove: channels and parameters missing from the
  // document stay, along with their columns. Elements without a usable id are skipped.
  for (const TJSON& channelDocument : Array(document, "channels")) {
    const std::optional<uint32_t> channelId = Id(channelDocument);
    if (!channelId) continue;
    TChannel* channel = FindChannelByID(*channelId);
    std::unique_ptr<TChannel> newChannel;
    // The new channel is owned by the local pointer until AddChannel takes it, so an exception
    // while its parameters are read frees it and leaves no half-filled channel in the device.
    if (!channel) {
      newChannel = std::make_unique<TChannel>(this);
      newChannel->SetGUIDId(*channelId);
      channel = newChannel.get();
    }
    // The default name replaces a missing name only; an empty name in the document is taken as it
    // is. Existing channels are renamed too, so a name edited locally is overwritten.
    channel->SetName(OptionalText(channelDocument, "name").value_or(LoadResString(SChannel1)));
    for (const TJSON& parameterDocument : Array(channelDocument, "parameters")) {
      const std::optional<uint32_t> parameterId = MirroredParameterId(parameterDocument);
      if (!parameterId) continue;
      TParameter* parameter = FindMeasuredParameterByID(*channel, *parameterId);
      std::unique_ptr<TParameter> newParameter;
      if (!parameter) {
        // The type is used only to create a parameter. One that already exists keeps its class
        // even if the document now gives the other type, so its stored column keeps its form.
        if (Text(parameterDocument, "type") == "integer")
          newParameter = std::make_unique<TMeasuredIntegerParameter>(channel);
        else
          newParameter = std::make_unique<TMeasuredDoubleParameter>(channel);
        newParameter->SetGUIDId(*parameterId);
        parameter = newParameter.get();
      }
      parameter->SetName(Text(parameterDocument, "name"));
      parameter->SetSymbol(Text(parameterDocument, "symbol"));
      parameter->SetDescription(Text(parameterDocument, "description"));
      if (auto* numeric = dynamic_cast<INumericParameter*>(parameter))
        numeric->SetUnits(Text(parameterDocument, "units"));
      if (auto* doubleParameter = dynamic_cast<IDoubleParameter*>(parameter)) {
        // A missing or unusable count becomes 0 and the rest is clamped: 20 becomes 15 and -1
        // becomes 0. Clamping in 64 bits before the cast keeps a huge number from wrapping into
        // the valid range.
        const int64_t decimal = Int64(JSONMember(parameterDocument, "decimal")).value_or(0);
        doubleParameter->SetDecimal(static_cast<int32_t>(std::clamp<int64_t>(decimal, 0, kMaxDecimal)));
      }
      if (newParameter) channel->AddParameter(std::move(newParameter))->AddColumns();
    }
    if (newChannel) AddChannel(std::move(newChannel))->AddColumn();
  }
  // Set before the save, so that the device is saved as initialised and does not have to merge
  // again after a restart. The km:: prefix is needed because the member function SaveDevice hides
  // the free function of that name.
  FInitialized.store(true);
  km::SaveDevice(*this);
  SynchronizedAttachVisualDelegates();
  return true;
}

// ---- Poll ---------------------------------------------------------------------------------

bool TDeviceXMVRemote::ReadDocument(std::string& aDocument) {
  // The terminal is taken once, so both checks below look at the same object even if the device is
  // given another one meanwhile.
  ICommunicationTerminalRef terminal = CommunicationTerminal();
  if (auto ethernet = CommunicationTerminalXMVEthernetOf(terminal)) {
    std::string reply;
    // Until a merge has succeeded the poll asks for "full", as it needs the structure along with
    // the values; from then on "values" is enough.
    if (!ethernet->Data(reply, Initialized() ? "values" : "full")) {
      SetErrorString(LoadResString(SRemoteComputerConnectionError));
      return false;
    }
    const TJSON parsed = Parse(reply);
    const TJSON* success = JSONMember(parsed, "success");
    const TJSON* data = JSONMember(parsed, "data");
    // The Ethernet reply is an envelope with "success" and "data", and only the inner object is
    // passed on. The MQTT document comes without an envelope, so after this step both have the
    // same form for ReadDevice.
    if (success && success->is_boolean() && success->get<bool>() && data && data->is_object()) {
      aDocument = data->dump();
      return true;
    }
    const TJSON* error = JSONMember(parsed, "error");
    // The remote side's own error text is shown only if the reply has the expected shape, with a
    // Boolean "success"; anything else is reported as invalid JSON.
    if (success && success->is_boolean() && error && error->is_string())
      SetErrorString(ReceivedText(error->get<std::string>()));
    else
      SetErrorString(LoadResString(SRemoteInvalidJSON));
    return false;
  }
  if (auto mqtt = CommunicationTerminalXMVMQTTOf(terminal)) {
    if (!mqtt->Retrieve(aDocument)) {
      SetErrorString(LoadResString(SXMVRemoteMQTTError));
      return false;
    }
    const TJSON parsed = Parse(aDocument);
    if (!parsed.is_object()) {
      SetErrorString(LoadResString(SRemoteInvalidJSON));
      return false;
    }
    // Without a time of its own a retained document could not be told from a fresh one, so a
    // missing or non-integer timestamp fails the reading.
    const std::optional<int64_t> timestamp = Int64(JSONMember(parsed, "timestamp"));
    if (!timestamp) {
      SetErrorString(LoadResString(SXMVRemoteTimestampNotFound));
      return false;
    }
    // The document's own time is the row's too: a retained document read by several polls is
    // one reading, stored once.
    SetCurrentDataTimestamp(*timestamp);
    SetDatabaseTimestamp(*timestamp);
    return true;
  }
  throw std::runtime_error(LoadResString(SInvalidCommunicationInterface));
}

bool TDeviceXMVRemote::ReadDevice() {
  std::string text;
  if (!ReadDocument(text)) return false;
  // The first document serves twice: it builds the structure here, then its values are read below.
  // If the merge fails the device stays uninitialised, so the next poll asks for the full document
  // and tries again.
  if (!Initialized() && !MergeStructureJSON(text)) {
    SetErrorString(LoadResString(SXMVRemoteInitializationError));
    return false;
  }
  const TJSON document = Parse(text);
  // When both flags are set, the "stopped" text replaces the "inactive" one. Either makes the poll
  // fail before the remote status or any channel is read.
  if (Flag(document, "inactive")) SetErrorString(LoadResString(SXMVRemoteDeviceInactive));
  if (Flag(document, "stopped")) SetErrorString(LoadResString(SXMVRemoteDeviceStopped));
  SetErrorFlag(!ErrorString().empty());
  if (Error()) return false;
  // The remote device's own status is copied only after the checks above. The flag alone decides
  // here, so an "errorString" without "error" set is kept as text and the reading goes on.
  SetErrorFlag(Flag(document, "error"));
  SetErrorString(Text(document, "errorString"));
  SetWarningString(Text(document, "warningString"));
  if (Error()) return false;

  const TJSON& channelDocuments = Array(document, "channels");
  bool structureChanged = false;
  for (const auto& channel : Channels()) {
    // Matching is by id, not by position, so the remote side may reorder its channels. A channel
    // the document lacks gets an error, and its parameters are not visited.
    const TJSON* channelDocument = FindById(channelDocuments, channel->GUID().Id());
    if (!channelDocument) {
      channel->SetErrorString(LoadResString(SXMVRemoteElementNotFound));
      structureChanged = true;
    }
    channel->SetErrorFlag(!channel->ErrorString().empty());
    if (channel->Error() || !channelDocument) continue;
    const bool inactive = Flag(*channelDocument, "inactive");
    if (inactive) channel->SetWarningString(LoadResString(SXMVRemoteChannelInactive));
    // A dormant channel is left at once, so its status and its parameters keep what they had
    // before this reading.
    channel->SetDormant(inactive || Flag(*channelDocument, "dormant"));
    if (channel->Dormant()) continue;
    // An error reported for the channel does not end its turn: the parameters are still read, each
    // with a status of its own.
    TakeStatus(*channel, *channelDocument);
    const TJSON& parameterDocuments = Array(*channelDocument, "parameters");
    for (TParameter* parameter : channel->MeasuredParameters()) {
      const TJSON* parameterDocument = FindById(parameterDocuments, parameter->GUID().Id());
      if (!parameterDocument) {
        parameter->SetErrorString(LoadResString(SXMVRemoteElementNotFound));
        parameter->SetErrorFlag(true);
        structureChanged = true;
        continue;
      }
      TakeParameterReading(*parameter, *parameterDocument);
    }
  }
  // Missing elements were noted in the loops above, additional ones are looked for here. Either
  // way the result is a warning and the reading succeeds. An initialised device is not merged by
  // the poll, so new elements appear only once the structure is synchronised by hand.
  if (NamesUnknownElements(*this, document)) structureChanged = true;
  if (structureChanged) AppendWarning(LoadResString(SXMVRemoteStructureChanged));
  return true;
}

void TDeviceXMVRemote::OnStartPoll(TDeviceCommunicationThread* aDeviceCommunicationThread) {
  // A failed connection must not keep the base class from starting its part, so the exception is
  // held, the base call made, and the exception passed on afterwards.
  std::exception_ptr failure;
  if (auto mqtt = CommunicationTerminalXMVMQTTOf(CommunicationTerminal())) {
    try {
      mqtt->Connect();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  TDevice::OnStartPoll(aDeviceCommunicationThread);
  if (failure) std::rethrow_exception(failure);
}

void TDeviceXMVRemote::OnEndPoll() {
  // As in OnStartPoll, the failure is kept until the base class has finished, so a broken
  // disconnect does not leave the poll half ended.
  std::exception_ptr failure;
  if (auto mqtt = CommunicationTerminalXMVMQTTOf(CommunicationTerminal())) {
    try {
      mqtt->Disconnect();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  TDevice::OnEndPoll();
  if (failure) std::rethrow_exception(failure);
}

// ---- Synchronisation by hand ----------------------------------------------------------------

void TDeviceXMVRemote::SynchronizeStructure() {
  // Runs outside a poll, so it throws where ReadDocument would set the device's error text,
  // leaving the poll's status untouched. It does not depend on Initialized and can therefore bring
  // a device up to date that was merged long ago.
  ICommunicationTerminalRef terminal = CommunicationTerminal();
  std::string text;
  std::string document;
  if (auto ethernet = CommunicationTerminalXMVEthernetOf(terminal)) {
    if (!ethernet->Data(text, "structure")) throw std::runtime_error(LoadResString(SRemoteComputerConnectionError));
    if (text.empty()) throw std::runtime_error(LoadResString(SUnknownError));
    const TJSON parsed = Parse(text);
    const TJSON* success = JSONMember(parsed, "success");
    const TJSON* data = JSONMember(parsed, "data");
    if (!success || !success->is_boolean() || !success->get<bool>() || !data || !data->is_object())
      throw std::runtime_error(LoadResString(SRemoteInvalidJSON));
    document = data->dump();
  } else if (auto mqtt = CommunicationTerminalXMVMQTTOf(terminal)) {
    // No timestamp is required here, unlike in ReadDocument, because no values are taken from this
    // document.
    if (!mqtt->ColdStartRetrieve(text)) throw std::runtime_error(LoadResString(SXMVRemoteMQTTError));
    if (text.empty()) throw std::runtime_error(LoadResString(SUnknownError));
    if (!Parse(text).is_object()) throw std::runtime_error(LoadResString(SRemoteInvalidJSON));
    document = text;
  } else {
    throw std::runtime_error(LoadResString(SInvalidCommunicationInterface));
  }
  if (!MergeStructureJSON(document)) throw std::runtime_error(LoadResString(SXMVRemoteStructureSynchronizationError));
  if (Journal) Journal->JournalRemoteDeviceStructureSynchronized(*this, LoggedUser().get());
}

void TDeviceXMVRemote::SynchronizeStructureMenuItemOnClick() {
  // The success message follows the call directly, so an exception from the synchronisation skips
  // it and goes to RunGuarded.
  RunGuarded([this] {
    SynchronizeStructure();
    UserDialogs().ShowMessage(LoadResString(SXMVRemoteStructureSynchronized));
  });
}

bool TDeviceXMVRemote::ParseStatisticJSON(const std::vector<std::string>& aLines,
                                          const std::function<void(int)>& aProgress) {
  // The structure is read under the device's monitor, which the caller took before the
  // transaction's connection (taken here again, it costs nothing). The parameters by id, looked
  // up once.
  TMonitorLock lock(Monitor());
  // One lookup table for all lines saves searching every channel for each value. When an id occurs
  // more than once, emplace keeps the first parameter.
  std::map<uint32_t, TParameter*> parameters;
  for (TParameter* parameter : MeasuredParameters()) parameters.emplace(parameter->GUID().Id(), parameter);
  for (size_t i = 0; i < aLines.size(); ++i) {
    // Each line is a JSON document of its own, with "timestamp" and "parameters" inside "data". A
    // line that is malformed or lacks either is skipped without failing the import, though it
    // still counts towards the progress.
    const TJSON line = Parse(aLines[i]);
    const TJSON* data = JSONMember(line, "data");
    const std::optional<int64_t> timestamp = data ? Int64(JSONMember(*data, "timestamp")) : std::nullopt;
    const TJSON* parameterDocuments = data ? JSONMember(*data, "parameters") : nullptr;
    if (timestamp && parameterDocuments && parameterDocuments->is_array()) {
      TFieldDataArray row;
      for (const TJSON& parameterDocument : *parameterDocuments) {
        const std::optional<uint32_t> id = Id(parameterDocument);
        const TJSON* value = JSONMember(parameterDocument, "value");
        // Ids this device does not know are ignored, so rows from a remote device that has grown
        // since the last merge can still be imported for the known parameters.
        if (!id || !value) continue;
        auto parameter = parameters.find(*id);
        if (parameter == parameters.end()) continue;
        // Bound to the statement in the parameter's stored form; a value that is no number of
        // its kind is left out of the row.
        if (std::optional<TFieldData> field = StatisticFieldData(*parameter->second, *value))
          row.push_back(std::move(*field));
      }
      WriteToDatabaseDownload(*this, *timestamp, row, TDataSource::dsAutomaticStatistic);
    }
    // Called after every line, which also makes it the point where a cancellation is noticed, as
    // the callback throws. The position is that of the line just handled: with 4 lines it runs 0,
    // 25, 50, 75.
    if (aProgress)
      aProgress(static_cast<int>(std::nearbyint(static_cast<double>(i) * 100.0 / static_cast<double>(aLines.size()))));
  }
  return true;
}

void TDeviceXMVRemote::SynchronizeAndParseStatistic(int64_t aStart, int64_t aEnd,
                                                    const std::shared_ptr<IProgressForm>& aProgress) {
  auto ethernet = CommunicationTerminalXMVEthernetOf(CommunicationTerminal());
  if (!ethernet) throw std::runtime_error(LoadResString(SInvalidCommunicationInterface));
  // Without a form there is nothing to cancel, so the import runs through.
  auto cancelled = [&] { return aProgress && aProgress->Cancelled(); };
  // Builds the callback for one phase, loading its label once. Throwing EAbort is what carries a
  // cancellation out of the download or the parse. The callback refers to locals of this function
  // and must not be kept after it returns.
  auto reporter = [&](const TResourceString& aLabel) {
    return [&, label = LoadResString(aLabel)](int aPosition) {
      if (cancelled()) throw EAbort(LoadResString(SXMVRemoteStatisticInterrupted));
      QueueProgress(aProgress, label, aPosition);
    };
  };
  std::vector<std::string> lines;
  const bool downloaded = ethernet->Archive(aStart, aEnd, lines, reporter(SXMVRemoteStatisticSynchronizing));
  // Asked again because a download may return without having called the callback after the user
  // cancelled. It comes before the test of the result, so an interruption is not reported as a
  // download error.
  if (cancelled()) throw EAbort(LoadResString(SXMVRemoteStatisticInterrupted));
  if (!downloaded) throw std::runtime_error(LoadResString(SXMVRemoteStatisticError));
  if (lines.empty()) throw std::runtime_error(LoadResString(SXMVRemoteStatisticEmpty));
  // The device's monitor before the connection's, in the order a poll takes them: the parse
  // reads the structure (a structure merge may add to it meanwhile) while the transaction holds
  // the connection. A poll waits for the parse, as its row would wait for the transaction.
  TMonitorLock deviceLock(Monitor());
  // The connection may not exist yet, so the database is initialised on demand and the pointer
  // fetched again.
  std::shared_ptr<TSQLiteConnection> connection = FDConnection();
  if (!connection) InitializeDatabase();
  connection = FDConnection();
  // Live rows of the polling thread wait for the transaction and are not lost by its rollback.
  TSQLiteTransaction transaction(*connection);
  QueueProgress(aProgress, LoadResString(SXMVRemoteStatisticParsing), 0);
  if (!ParseStatisticJSON(lines, reporter(SXMVRemoteStatisticParsing)))
    throw std::runtime_error(LoadResString(SXMVRemoteStatisticParseError));
  // Reached only when every line has been handled. A cancellation or an error leaves earlier by
  // exception, so the period is stored whole or not at all. The transaction is declared after the
  // monitor lock and thus ends before the monitor is released.
  transaction.Commit();
  if (Journal) Journal->JournalRemoteDeviceStatisticSynchronized(*this, aStart, aEnd, LoggedUser().get());
}

void TDeviceXMVRemote::SynchronizeStatisticMenuItemOnClick() {
  const TXMVRemoteSynchronizationShell shell = CurrentSynchronizationShell();
  // Both callbacks are required, the one to ask for the period and the other to show progress. A
  // click during a running download is ignored.
  if (!shell.InputDateTimePeriod || !shell.CreateProgressForm || FSynchronizing.load()) return;
  int64_t start = 0, end = 0;
  TodayLocalPeriod(start, end);
  if (!shell.InputDateTimePeriod(LoadResString(SXMVRemoteStatisticCaption), LoadResString(SXMVRemoteStatisticPeriod),
                                 start, end))
    return;
  // Made on the main thread before the thread starts, so that the thread never waits for it.
  std::shared_ptr<IProgressForm> form =
      shell.CreateProgressForm(Name(), LoadResString(SXMVRemoteStatisticSynchronizing), 100);
  // A finished thread stays joinable until it is joined, and assigning to a joinable std::thread
  // terminates the program. As FSynchronizing was false, the former thread has at most its last
  // step left, so the wait is short.
  if (FSynchronizeThread.joinable()) FSynchronizeThread.join();
  FSynchronizing.store(true);
  FSynchronizeThread = std::thread([this, shell, form, start, end] {
    // The device's destruction ends the download as a stop request.
    SetThreadStopFlag(&FSynchronizeStop);
    // An exception that leaves a thread function ends the program, so it is caught here and
    // carried to the main thread.
    std::exception_ptr failure;
    try {
      SynchronizeAndParseStatistic(start, end, form);
    } catch (...) {
      failure = std::current_exception();
    }
    // Detached before the thread ends, so no pointer to the member remains behind.
    SetThreadStopFlag(nullptr);
    // The closing steps touch the form and dialogs, so they belong on the main thread. The lambda
    // does not capture this: it may run after the device has been destroyed. ThreadTerminated is
    // called on success as well, then with a null pointer.
    MainThread().Queue([shell, form, failure] {
      if (shell.FreeProgressForm) shell.FreeProgressForm(form);
      if (!failure) UserDialogs().ShowMessage(LoadResString(SXMVRemoteStatisticSynchronized));
      if (shell.ThreadTerminated) shell.ThreadTerminated(failure);
    });
    // The last use of the device by this thread; it lets the next click through, which then joins
    // the thread.
    FSynchronizing.store(false);
  });
}

// ---- Files and class functions ------------------------------------------------------------

void TDeviceXMVRemote::SaveDevice(TMemIniFile& aMemIniFile) const {
  TDevice::SaveDevice(aMemIniFile);
  aMemIniFile.WriteBool(kSection, "Initialized", Initialized());
}

void TDeviceXMVRemote::LoadDevice(const TMemIniFile& aMemIniFile) {
  TDevice::LoadDevice(aMemIniFile);
  // The present flag serves as the default, so a file without the key leaves it unchanged.
  FInitialized.store(aMemIniFile.ReadBool(kSection, "Initialized", Initialized()));
}

void TDeviceXMVRemote::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  TDevice::BuildDevice(aDeviceFeatures);
  // The database is prepared at once, before any structure is known; the merge later adds the
  // columns of its channels and parameters.
  InitializeDatabase();
}

void TDeviceXMVRemote::Assign(const TDevice& aSource) {
  TDevice::Assign(aSource);
  // The flag must go along with the copied structure, or the copy would ask for a full document
  // and merge it again. A source of another class has no such flag, and the present one stays.
  if (const auto* source = dynamic_cast<const TDeviceXMVRemote*>(&aSource)) FInitialized.store(source->Initialized());
}

std::vector<TDeviceAlias> TDeviceXMVRemote::DeviceAliases() const {
  return {MakeDeviceAlias(kDeviceCategoryOther, LoadResString(SXMVRemoteDeviceName),
                          LoadResString(SXMVRemoteDeviceDescription))};
}

TDeviceType TDeviceXMVRemote::DeviceType() const {
  TDeviceType type;
  type.Identifier = ClassIdentifier();
  // Terminal classes are looked up by name, and one that is not registered is left out, so the
  // list may be shorter or empty.
  for (const char* name : {"TCommunicationTerminalXMVEthernet", "TCommunicationTerminalXMVMQTT"})
    if (const TCommunicationTerminalClass* terminal = FindCommunicationTerminalClassByName(name))
      type.CommunicationTerminals.push_back(terminal);
  return type;
}

// The English twins of this module's texts.
void RegisterDeviceXMVRemoteTexts() {
  // Entries are tied to the address of each text, so a new text of this module needs its own line
  // here to have an English form.
  AddEnglishResourceStrings({
      {&SXMVRemoteMQTTError, "Error receiving data from MQTT broker!"},
      {&SXMVRemoteStructureSynchronized, "Device structure successfully synchronized"},
      {&SXMVRemoteStructureSynchronizationError, "Device structure synchronization error!"},
      {&SXMVRemoteStatisticCaption, "Statistics synchronization"},
      {&SXMVRemoteStatisticPeriod, "Enter statistics syncronization period"},
      {&SXMVRemoteStatisticSynchronizing, "Synchronizing statistics..."},
      {&SXMVRemoteStatisticInterrupted, "Statistics synchronization process was interrupted by user!"},
      {&SXMVRemoteStatisticError, "Statistics synchronization error!"},
      {&SXMVRemoteStatisticEmpty, "The remote device does not contain data for entered period!"},
      {&SXMVRemoteStatisticParsing, "Parsing data..."},
      {&SXMVRemoteStatisticParseError, "Error parsing remote statistics data!"},
      {&SXMVRemoteStatisticSynchronized, "Statistics data was successfully synchronized"},
      {&SXMVRemoteSynchronizeStructureMenuItem, "Synchronize device structure"},
      {&SXMVRemoteSynchronizeStatisticMenuItem, "Synchronize statistics"},
      {&SXMVRemoteInitializationError, "Failed to initialize the device!"},
      {&SXMVRemoteTimestampNotFound, "Timestamp not found!"},
      {&SXMVRemoteDeviceInactive, "Remote device is inactive!"},
      {&SXMVRemoteChannelInactive, "Remote channel is inactive!"},
      {&SXMVRemoteParameterInactive, "Remote parameter is inactive!"},
      {&SXMVRemoteInvalidValue, "Invalid value!"},
      {&SXMVRemoteDeviceStopped, "Remote device is stopped!"},
      {&SXMVRemoteElementNotFound, "Data for this element was not found on the remote device!"},
      {&SXMVRemoteStructureChanged, "The structure of the remote device has changed!"},
      {&SXMVRemoteDeviceName, "Remote deivce (Kavex Merovia)"},
      {&SXMVRemoteDeviceDescription, "Device of any type from Kavex Merovia on remote computer."},
      {&SUnknownError, "Unknown error!"},
  });
}

}  // namespace km
