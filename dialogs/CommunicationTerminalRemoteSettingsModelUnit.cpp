/*
 * Supplies the logic behind the settings frames of network and remote-source terminals, working on
 * plain texts, rows and marks. For the taken-value marks, the helper's list of used values is
 * loaded, the edited terminal's own value is removed once, and what remains belongs to other
 * devices. The searches run in a TDeviceSearchRun thread behind a progress window, then turn what
 * was found into text rows for a picker, and the pick reads its result from fixed columns of the
 * chosen row. Texts from brokers and other instances pass the name and number checks before they
 * become rows.
 */
#include "dialogs/CommunicationTerminalRemoteSettingsModelUnit.h"

#include "base/DateUtils.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "base/WholeSecondsUnit.h"
#include "comm/CommunicationTerminalKavexPassiveJSONUnit.h"
#include "comm/CommunicationTerminalModbusUnit.h"
#include "comm/CommunicationTerminalOPCUnit.h"
#include "comm/CommunicationTerminalXMVEthernetUnit.h"
#include "comm/CommunicationTerminalXMVInternalUnit.h"
#include "comm/CommunicationTerminalXMVMQTTUnit.h"
#include "comm/MQTTClientUnit.h"
#include "dialogs/CommunicationTerminalCOMSettingsModelUnit.h"
#include "dialogs/DeviceSearchRunUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "model/DataSourceInterfaceUnit.h"
#include "model/DeviceUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/ObjectLayer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace km {

// These texts are declared extern in the header for use by other units, so they stay outside the
// unnamed namespace below.
KM_RESOURCESTRING(SRemoteOPCServersUnavailable,
                  "OPC-серверы других компьютеров недоступны в Linux: укажите пустой адрес (этот компьютер)");
KM_RESOURCESTRING(SOPCServerList, "Список OPC-серверов");
KM_RESOURCESTRING(SOPCServerStatus, "Состояние OPC-сервера");
KM_RESOURCESTRING(SNotDataSource, "Выбранный прибор не является источником данных!");
KM_RESOURCESTRING(SDevicesOnAirError, "Ошибка получения списка приборов источника данных!");
KM_RESOURCESTRING(SDevicesOnAirCaption, "Приборы источника данных");
KM_RESOURCESTRING(SPassiveJSONSearchCaption, "Поиск приборов");
KM_RESOURCESTRING(SPassiveJSONSearchWaiting, "Ожидание поступления данных (нажмите \"Отмена\" для прекращения)...");
KM_RESOURCESTRING(SMQTTDevicesCaption, "Приборы на MQTT-брокере");
KM_RESOURCESTRING(SMQTTConnectionLogCaption, "Журнал соединения с MQTT-брокером");
KM_RESOURCESTRING(SUnknownRemoteWindow, "Неизвестное окно");

namespace {

// Texts used by the functions of this file alone. The Russian text stands here, and its English
// counterpart is registered by address in the last function of the file.
KM_RESOURCESTRING(SOPCServerName, "Название");
KM_RESOURCESTRING(SOPCStartTime, "Время запуска: %s");
KM_RESOURCESTRING(SOPCCurrentTime, "Текущее время: %s");
KM_RESOURCESTRING(SOPCLastUpdateTime, "Время последнего обновления: %s");
KM_RESOURCESTRING(SOPCServerState, "Статус сервера: %s");
KM_RESOURCESTRING(SOPCGroupCount, "Количество групп: %d");
KM_RESOURCESTRING(SOPCVersion, "Версия: %d.%d.%d");
KM_RESOURCESTRING(SOPCVendorInfo, "Разработчик: %s");
KM_RESOURCESTRING(SOnAirDevice, "Прибор");
KM_RESOURCESTRING(SOnAirAddress, "Адрес");
KM_RESOURCESTRING(SOnAirData, "Данные");
KM_RESOURCESTRING(SOnAirDateTime, "Дата/время");
KM_RESOURCESTRING(SPassiveJSONDevice, "Прибор");
KM_RESOURCESTRING(SPassiveJSONTechNumber, "Тех. номер");
KM_RESOURCESTRING(SPassiveJSONLastOnline, "Был на связи");
KM_RESOURCESTRING(SPassiveJSONAddress, "IP-адрес");
KM_RESOURCESTRING(SPassiveJSONSearchFound, "Найдено %d приборов (нажмите \"Отмена\" для прекращения)...");
KM_RESOURCESTRING(SMQTTDevice, "Прибор");
KM_RESOURCESTRING(SMQTTTechNumber, "Технологический номер");
KM_RESOURCESTRING(SMQTTDataTime, "Время данных");

// Expects Unix milliseconds in UTC. Callers holding another unit convert first: FILETIME values go
// through FileTimeToUnixMs, and receive times in seconds are multiplied by 1000.
std::string LocalTimeText(int64_t aUnixMs) {
  return FormatDateTime("dd.mm.yyyy hh:nn:ss", UnixMsToLocalDateTime(aUnixMs));
}

// The whole text must be one decimal int32 value. "12" gives 12 and "-3" gives -3, while "12a"
// stops before the end, " 12" and "+12" do not start with a digit or minus, and "3000000000"
// overflows; those four give nullopt, as does an empty text.
std::optional<int32_t> WholeNumber(const std::string& aText) {
  int32_t value = 0;
  const char* end = aText.data() + aText.size();
  auto [ptr, ec] = std::from_chars(aText.data(), end, value);
  if (ec != std::errc() || ptr != end || aText.empty()) return std::nullopt;
  return value;
}

// Returns a pointer into the JSON value itself, so it is valid only while that document lives and
// is unchanged. A missing key and a member that is not a string both give nullptr.
const std::string* StringMember(const nlohmann::ordered_json& aObject, const char* aKey) {
  auto it = aObject.find(aKey);
  if (it == aObject.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// The row picked in the found-devices picker; nullopt on Cancel.
std::optional<size_t> PickRow(const std::string& aCaption, const std::vector<std::string>& aHeaders,
                              const std::vector<std::vector<std::string>>& aRows) {
  // Starts at -1 so that a dialog accepted without setting a row is caught by the range check
  // below, before callers use the number as an index.
  int row = -1;
  if (!UserDialogs().SelectStringGridRow(aCaption, aHeaders, aRows, row)) return std::nullopt;
  if (row < 0 || row >= static_cast<int>(aRows.size())) return std::nullopt;
  return static_cast<size_t>(row);
}

// Takes the snapshot at the moment of the call, so after a search it includes what arrived
// meanwhile. The callback gets column 3 (address) first and column 1 (number) second, so these
// indexes must follow the column order of PassiveJSONDeviceRows.
void PickPassiveJSONDevice(const std::function<void(const std::string&, const std::string&)>& aPicked) {
  const auto snapshot = KavexPassiveJSONSnapshot();
  const auto rows = PassiveJSONDeviceRows(snapshot);
  if (const auto row = PickRow(LoadResString(SFoundDevices), PassiveJSONDeviceHeaders(), rows); row && aPicked)
    aPicked(rows[*row][3], rows[*row][1]);
}

}  // namespace

TValueMark TakenMark(bool aTaken) { return aTaken ? TValueMark{MarkDarkGoldenrod, true} : TValueMark{}; }

// Being taken outranks the length, so a taken number is shown in goldenrod even when it is too
// short. Otherwise the size alone decides: seven characters are red, eight are black, and digits
// are not checked here.
TValueMark TechNumberMark(const std::string& aTechNumber, bool aTaken) {
  if (aTaken) return TakenMark(true);
  return {aTechNumber.size() == TechNumberLength ? MarkBlack : MarkRed, false};
}

// ---- Modbus TCP ----

std::string HostPortKey(const std::string& aHost, const std::string& aPortText) { return aHost + ":" + aPortText; }

// Without a helper the list starts empty. The cast yields null for no terminal and for a terminal
// of another kind, and then nothing is removed.
TRestrictedValues<std::string, int32_t> ModbusTCPRestrictions(const ICommunicationTerminalSettingsFrameHelper* aHelper,
                                                              const TCommunicationTerminal* aTerminal) {
  TRestrictedValues<std::string, int32_t> restricted;
  if (aHelper) restricted.Assign(aHelper->TCommunicationTerminalModbusTCP_RestrictedIdentifiers());
  // The key has to be built the same way as in ModbusTCPIdentifierTaken, because groups are
  // matched by exact text. If the key is not listed, RemoveOne leaves an empty group behind, which
  // Contains treats as having no values.
  if (const auto* tcp = dynamic_cast<const TCommunicationTerminalModbusTCP*>(aTerminal))
    restricted.RemoveOne(HostPortKey(tcp->Host(), std::to_string(tcp->Port())), tcp->UnitID());
  return restricted;
}

bool ModbusTCPIdentifierTaken(const TRestrictedValues<std::string, int32_t>& aRestricted, const std::string& aHost,
                              const std::string& aPortText, const std::string& aIdentifierText) {
  // The identifier is compared as a number, so "05" matches a listed 5. Text that is still empty
  // or not a number counts as not taken rather than as an error.
  const auto identifier = WholeNumber(aIdentifierText);
  return identifier && aRestricted.Contains(HostPortKey(aHost, aPortText), *identifier);
}

// ---- OPC ----

bool IsLocalOPCHost(const std::string& aHost) { return aHost.empty() || SameText(aHost, ComputerName()); }

std::vector<std::vector<std::string>> OPCServerRows(const std::string& aHost) {
  // Checked before the listing, so another host raises instead of being shown this computer's
  // servers under its name.
  if (!IsLocalOPCHost(aHost)) throw std::runtime_error(LoadResString(SRemoteOPCServersUnavailable));
  std::vector<std::vector<std::string>> rows;
  // Registered is an optional check: a class that has none is listed as it is, and a class whose
  // check returns false is skipped.
  for (const TServerClass& server : ServerClasses()) {
    // A class without its registration record cannot be activated: its details are not offered.
    if (server.Registered && !server.Registered()) continue;
    // The column order matches OPCServerHeaders.
    rows.push_back({server.Description, server.ProgID, server.ClassID});
  }
  return rows;
}

std::vector<std::string> OPCServerHeaders() { return {LoadResString(SOPCServerName), "ProgID", "CLSID"}; }

std::vector<std::string> OPCServerStatusLines(const TOPCServerStatus& aStatus) {
  // Indexed by the server state minus one, so the order of the names matters: state 1 is RUNNING
  // and state 3 is NOCONFIG.
  static const char* const states[] = {"RUNNING", "FAILED", "NOCONFIG", "SUSPENDED", "TEST", "COMM_FAULT"};
  std::vector<std::string> lines;
  // A zero file time means there is no time to show, so its line is left out instead of printing a
  // date from the start of the FILETIME range.
  auto time = [&](const TResourceString& aText, int64_t aFileTime) {
    if (aFileTime != 0) lines.push_back(LoadResStringFormat(aText, {LocalTimeText(FileTimeToUnixMs(aFileTime))}));
  };
  time(SOPCStartTime, aStatus.ftStartTime);
  time(SOPCCurrentTime, aStatus.ftCurrentTime);
  time(SOPCLastUpdateTime, aStatus.ftLastUpdateTime);
  // The range check keeps the array index within 0 to 5. A state outside 1 to 6, such as 0, adds
  // no state line.
  if (aStatus.dwServerState >= 1 && aStatus.dwServerState <= 6)
    lines.push_back(LoadResStringFormat(SOPCServerState, {states[aStatus.dwServerState - 1]}));
  lines.push_back(LoadResStringFormat(SOPCGroupCount, {aStatus.dwGroupCount}));
  lines.push_back(
      LoadResStringFormat(SOPCVersion, {aStatus.wMajorVersion, aStatus.wMinorVersion, aStatus.wBuildNumber}));
  lines.push_back(LoadResStringFormat(SOPCVendorInfo, {aStatus.szVendorInfo}));
  return lines;
}

TOPCServerStatus ReadOPCServerStatus(const std::string& aHost, const std::string& aClassIDText,
                                     bool aUsePrivateSecurity, const std::string& aUsername,
                                     const std::string& aPassword) {
  // Refuses another host before a terminal is created, so no connection attempt is made for it.
  if (!IsLocalOPCHost(aHost)) throw std::runtime_error(LoadResString(SRemoteOPCServersUnavailable));
  TCommunicationTerminalOPC terminal;
  terminal.SetHost(aHost);
  terminal.SetClassID(StringToGUID(aClassIDText));
  terminal.SetUsePrivateSecurity(aUsePrivateSecurity);
  terminal.SetUsername(aUsername);
  terminal.SetPassword(aPassword);
  // Connects before the guard below exists: if this raises, the guard's DisconnectDA is not run,
  // and only the terminal's own destructor follows.
  terminal.ConnectDA();
  // The server goes with the terminal also when the call fails.
  struct TDisconnect {
    TCommunicationTerminalOPC& Terminal;
    // The guard is declared after the terminal and therefore destroyed before it, so the reference
    // is still valid here.
    ~TDisconnect() { Terminal.DisconnectDA(); }
  } disconnect{terminal};
  TOPCServerStatus status;
  // Turns a failing result code into an exception; the guard then disconnects while the exception
  // passes through.
  OleCheck(terminal.OPCDAServer()->GetStatus(status));
  return status;
}

// ---- radio-modem clients ----

std::string DataSourceCaption(const TDevice* aDevice) {
  // No device gives an empty caption. Otherwise the result looks like "Name {10000000}".
  if (aDevice == nullptr) return {};
  return aDevice->Name() + " {" + aDevice->TechNumber() + "}";
}

// The interface is looked up on the object's real type, so any device class that implements
// IDataSource qualifies. A null device gives false.
bool IsDataSourceDevice(const TDevice* aDevice) { return dynamic_cast<const IDataSource*>(aDevice) != nullptr; }

std::vector<TClientDataRef> ReadDevicesOnAir(TDevice* aDevice) {
  // A null device also ends in a null source, so it raises the same text as a device that is no
  // data source.
  auto* source = dynamic_cast<IDataSource*>(aDevice);
  if (source == nullptr) throw std::runtime_error(LoadResString(SNotDataSource));
  std::vector<TClientDataRef> clients;
  // When the read reports failure, whatever it had already put into the list is dropped with the
  // exception.
  if (!source->ReadDevicesOnAir(clients)) throw std::runtime_error(LoadResString(SDevicesOnAirError));
  // Sorted here because DevicesOnAirRows keeps the order it is given.
  SortClientDataByTimestamp(clients);
  return clients;
}

std::vector<std::string> DevicesOnAirHeaders() {
  return {LoadResString(SOnAirDevice), LoadResString(SOnAirAddress), LoadResString(SOnAirData),
          LoadResString(SOnAirDateTime)};
}

std::vector<std::vector<std::string>> DevicesOnAirRows(const std::vector<TClientDataRef>& aClients) {
  std::vector<std::vector<std::string>> rows;
  // Adds one row per client in the same order, so row n of the picker describes aClients[n]. The
  // three measurement texts share one cell, joined by commas.
  for (const TClientDataRef& client : aClients)
    rows.push_back({client->CommonName(), std::to_string(client->Address),
                    client->FormatMeasures() + ", " + client->FormatBattery() + ", " + client->FormatSignal(),
                    client->FormatDateTime()});
  return rows;
}

TRestrictedValues<TGUID, int32_t> XMVInternalRestrictions(const ICommunicationTerminalSettingsFrameHelper* aHelper,
                                                          const TCommunicationTerminal* aTerminal) {
  TRestrictedValues<TGUID, int32_t> restricted;
  if (aHelper) restricted.Assign(aHelper->TCommunicationTerminalXMVInternal_RestrictedAddresses());
  // Works as in ModbusTCPRestrictions, but the groups are keyed by the data source's GUID: the
  // same client address under two sources does not collide.
  if (const auto* internal = dynamic_cast<const TCommunicationTerminalXMVInternal*>(aTerminal))
    restricted.RemoveOne(internal->DataSource(), internal->ClientAddress());
  return restricted;
}

// ---- pushed JSON ----

std::vector<std::string> PassiveJSONRestrictedTechNumbers(const ICommunicationTerminalSettingsFrameHelper* aHelper,
                                                          const TCommunicationTerminal* aTerminal) {
  std::vector<std::string> numbers;
  if (aHelper) numbers = aHelper->TCommunicationTerminalKavexPassiveJSONWiFi_RestrictedTechNumbers();
  // The cast is to the pushed-JSON terminal class; for no terminal or another kind the helper's
  // list is returned untouched.
  if (const auto* pushed = dynamic_cast<const TCommunicationTerminalKavexPassiveJSON*>(aTerminal)) {
    auto it = std::find(numbers.begin(), numbers.end(), pushed->TechNumber());
    // Erases the first match only. If the list holds "10000001" twice, one entry is left and the
    // number still counts as taken by another device.
    if (it != numbers.end()) numbers.erase(it);
  }
  return numbers;
}

std::vector<std::string> PassiveJSONDeviceHeaders() {
  return {LoadResString(SPassiveJSONDevice), LoadResString(SPassiveJSONTechNumber),
          LoadResString(SPassiveJSONLastOnline), LoadResString(SPassiveJSONAddress)};
}

std::vector<std::vector<std::string>> PassiveJSONDeviceRows(
    const std::vector<std::pair<std::string, TKavexPassiveJSONDeviceData>>& aSnapshot) {
  std::vector<std::vector<std::string>> rows;
  // The receive time is kept in seconds and LocalTimeText wants milliseconds, hence the factor
  // 1000. PickPassiveJSONDevice reads columns 1 and 3 of these rows by index.
  for (const auto& [number, data] : aSnapshot)
    rows.push_back({data.DeviceName, number, LocalTimeText(data.Timestamp * 1000), data.IP});
  return rows;
}

std::string PassiveJSONSearchLabel(size_t aFound) {
  return LoadResStringFormat(SPassiveJSONSearchFound, {static_cast<uint64_t>(aFound)});
}

void FindPassiveJSONDevices(TDeviceSearchRun& aRun, TKavexPassiveJSONUDPServer* aServer,
                            std::function<void(const std::string&, const std::string&)> aPicked) {
  // A second request while a search is running is ignored, so there is one window and one thread
  // per run object.
  if (aRun.Running()) return;
  // If the receiver is already active, the store is being filled without this search, so there is
  // nothing to open or wait for. Without a server the picker shows what the store already holds.
  if (aServer == nullptr || aServer->Active()) {
    PickPassiveJSONDevice(aPicked);
    return;
  }
  auto progress =
      CreateProgressForm(LoadResString(SPassiveJSONSearchCaption), LoadResString(SPassiveJSONSearchWaiting), -1, true);
  // The first function is the work done in the search thread, and the second shows the picker
  // afterwards. The server is captured as a plain pointer, so it must outlive the search.
  aRun.Start(
      progress,
      [aServer](TDeviceSearchRun& aSearch) {
        // Activated before the guard is created, so an Activate that raises is not followed by a
        // Release.
        aServer->Activate();
        // Pairs the Release with the Activate above on each way out of the loop, including an
        // exception from updating the label.
        struct TRelease {
          TKavexPassiveJSONUDPServer* Server;
          ~TRelease() { Server->Release(); }
        } release{aServer};
        // The count is read without the store's lock: a label, not a decision.
        while (!aSearch.Stopped()) {
          aSearch.UpdateIndicator(PassiveJSONSearchLabel(KavexPassiveJSONStore().TechNumberCount()));
          // Sets both the label's refresh rate, about ten times a second, and the delay after
          // Cancel: a stop is noticed within roughly 100 ms.
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      },
      [picked = std::move(aPicked)] { PickPassiveJSONDevice(picked); });
}

// ---- texts that other instances send ----

bool IsAcceptableRemoteName(const std::string& aName) {
  // The limit counts bytes, not letters: in UTF-8 a Cyrillic letter takes two bytes, so 256 bytes
  // hold 128 of them.
  if (aName.empty() || aName.size() > MaxRemoteNameLength) return false;
  return std::none_of(aName.begin(), aName.end(), [](char c) {
    // Plain char may be signed, and then the bytes of non-ASCII UTF-8 letters would be negative,
    // fall below 0x20 and make a Russian name unacceptable.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

bool IsTechNumber(const std::string& aText) {
  // The size test is needed as well, because all_of is true for an empty text.
  return aText.size() == TechNumberLength &&
         std::all_of(aText.begin(), aText.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---- MQTT ----

std::string MQTTConnectionKey(const std::string& aHost, const std::string& aPortText, const std::string& aUsername,
                              const std::string& aPassword) {
  // User name and password are part of the key, so the same tech number on one broker under two
  // accounts falls into two groups and is not marked as taken across them. The result contains the
  // password in plain text, so keep it out of logs and labels.
  return aHost + ":" + aPortText + ":" + aUsername + ":" + aPassword;
}

TRestrictedValues<std::string, std::string> MQTTRestrictions(const ICommunicationTerminalSettingsFrameHelper* aHelper,
                                                             const TCommunicationTerminal* aTerminal) {
  TRestrictedValues<std::string, std::string> restricted;
  if (aHelper) restricted.Assign(aHelper->TCommunicationTerminalXMVMQTT_RestrictedTechNumbers());
  // The key is built by MQTTConnectionKey with the port as decimal text; a key assembled
  // differently would miss the group and leave the terminal's own number marked as taken.
  if (const auto* mqtt = dynamic_cast<const TCommunicationTerminalXMVMQTT*>(aTerminal))
    restricted.RemoveOne(
        MQTTConnectionKey(mqtt->Host(), std::to_string(mqtt->Port()), mqtt->Username(), mqtt->Password()),
        mqtt->TechNumber());
  return restricted;
}

// For "10000000" this gives "KAVEX/10000000/full", which MQTTScanTopicFilter also matches, since
// "+" stands for one topic level.
std::string MQTTTopicFilterText(const std::string& aTechNumber) { return "KAVEX/" + aTechNumber + "/full"; }

std::vector<std::string> MQTTDeviceHeaders() {
  return {LoadResString(SMQTTDevice), LoadResString(SMQTTTechNumber), LoadResString(SMQTTDataTime)};
}

std::vector<std::vector<std::string>> MQTTDeviceRows(const std::vector<std::string>& aDocuments) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& text : aDocuments) {
    // With exceptions switched off, a text that is no JSON becomes a discarded value. It fails the
    // object test below, so one bad document is skipped and the others still give rows.
    const auto document = nlohmann::ordered_json::parse(text, nullptr, false);
    if (!document.is_object()) continue;
    // Both pointers refer into this document and are used within the same pass of the loop.
    const std::string* name = StringMember(document, "name");
    const std::string* number = StringMember(document, "techNumber");
    const auto timestamp = document.find("timestamp");
    // The timestamp must be a JSON integer: 1.5 or a number in quotes drops the document.
    if (name == nullptr || number == nullptr || timestamp == document.end() || !timestamp->is_number_integer())
      continue;
    if (!IsAcceptableRemoteName(*name) || !IsTechNumber(*number)) continue;
    // The value is taken as Unix milliseconds, unlike the seconds of the pushed-JSON store.
    const int64_t ms = timestamp->get<int64_t>();
    rows.push_back({*name, *number, LocalTimeText(RoundMsToWholeSecondMs(ms))});
  }
  return rows;
}

void FindMQTTDevices(TDeviceSearchRun& aRun, const TMQTTCredentials& aBroker,
                     std::function<void(const std::string&)> aPicked) {
  if (aRun.Running()) return;
  // Shared by both functions given to Start, which run after this function may have returned. The
  // optional tells a scan without a result (empty) from a scan that found no devices (an empty
  // list).
  auto found = std::make_shared<std::optional<std::vector<std::string>>>();
  auto progress =
      CreateProgressForm(LoadResString(SMQTTDevicesCaption), LoadResString(SMQTTScanInitializing), -1, true);
  // The broker settings are captured by copy, so the caller's object need not outlive the scan.
  // The scan asks Stopped through its first callback and reports its progress through the second.
  aRun.Start(
      progress,
      [found, aBroker](TDeviceSearchRun& aSearch) {
        *found = RetrieveDevicesJSONStrings(
            aBroker, [&aSearch] { return aSearch.Stopped(); },
            [&aSearch](const std::string& aLabel) { aSearch.UpdateIndicator(aLabel); });
      },
      [found, picked = std::move(aPicked)] {
        // No result, as after a Cancel, means no picker. An empty list does go on to the picker,
        // with no rows.
        if (!*found) return;
        const auto rows = MQTTDeviceRows(**found);
        // Column 1 of MQTTDeviceRows is the tech number, which passed IsTechNumber when the row
        // was made.
        if (const auto row = PickRow(LoadResString(SFoundDevices), MQTTDeviceHeaders(), rows); row && picked)
          picked(rows[*row][1]);
      });
}

// State shared by the test and the lines it has queued, held by shared pointers so that a line
// still waiting when the test is freed finds valid memory. Lock guards OnLine; Failed is atomic
// and needs no lock.
struct TMQTTConnectionTest::TSink {
  std::atomic<bool> Failed{false};
  std::mutex Lock;
  std::function<void(const std::string&)> OnLine;
};

TMQTTConnectionTest::TMQTTConnectionTest(const TMQTTCredentials& aBroker,
                                         std::function<void(const std::string&)> aOnLine, const std::string& aTLSCAFile)
    : FSink(std::make_shared<TSink>()) {
  // Set without the lock because no client exists yet that could report a line.
  FSink->OnLine = std::move(aOnLine);
  // Every message whatever its level; the client never puts the password into one.
  auto diagnostic = [sink = FSink](const std::string& aText, TMQTTClient::TDiagnosticLevel aLevel) {
    // The time is taken when the message arrives, so a delay in the main thread's queue does not
    // shift it.
    const std::string line = "[" + FormatDateTime("dd.mm.yyyy hh:nn:ss", Now()) + "] " + aText;
    // The closure holds the sink and not the test itself, because it may run after the test is
    // gone.
    MainThread().Queue([sink, line, failed = aLevel == TMQTTClient::TDiagnosticLevel::dlError] {
      std::function<void(const std::string&)> onLine;
      {
        // The callback is copied under the lock and called after the lock is released. Calling it
        // while locked would deadlock if it freed the test, whose destructor takes the same mutex.
        std::lock_guard lock(sink->Lock);
        onLine = sink->OnLine;
      }
      if (onLine) onLine(line);
      // After its line, so the log holds the failure when it is seen.
      if (failed) sink->Failed = true;
    });
  };
  FClient = std::make_unique<TMQTTClient>(true, aBroker.Host, aBroker.Port, aBroker.SSL, aBroker.Username,
                                          aBroker.Password, true, diagnostic);
  // Applied here, before Start can run the client. An empty path leaves the client's own setting
  // alone.
  if (!aTLSCAFile.empty()) FClient->SetTLSCAFile(aTLSCAFile);
}

TMQTTConnectionTest::~TMQTTConnectionTest() {
  {
    // Clearing the callback first silences lines already waiting in the queue: they still run, but
    // find nothing to call.
    std::lock_guard lock(FSink->Lock);
    FSink->OnLine = nullptr;
  }
  // Detached before the client is destroyed, so messages it gives while stopping are not queued.
  FClient->SetOnDiagnostic(nullptr);
  FClient.reset();
}

void TMQTTConnectionTest::Start() { FClient->StartInTestMode(); }

bool TMQTTConnectionTest::Connected() const { return FClient->MQTTConnected(); }

// Set in the main thread's queue, so it becomes true a little after the client's error and only if
// that queue is being run. Nothing resets it: a new attempt needs a new test object.
bool TMQTTConnectionTest::Failed() const { return FSink->Failed; }

// ---- TCP JSON client ----

TRemoteDevicesList ParseRemoteDevicesList(const std::string& aListJSON) {
  TRemoteDevicesList list;
  const auto data = nlohmann::ordered_json::parse(aListJSON, nullptr, false);
  // Invalid JSON and a value that is no array both give no windows and Complete false; an empty
  // array gives no windows and Complete true.
  if (!data.is_array()) return list;
  for (const auto& window : data) {
    // Stops at the first entry that is no object but keeps the windows before it:
    // [{"caption":"A"}, 5] gives one window and Complete false.
    if (!window.is_object()) return list;
    TRemoteDevicesWindow shown;
    const std::string* caption = StringMember(window, "caption");
    // A bad caption replaces the text and not the window, so its devices can still be picked.
    shown.Caption =
        caption != nullptr && IsAcceptableRemoteName(*caption) ? *caption : LoadResString(SUnknownRemoteWindow);
    const auto devices = window.find("devices");
    // A window whose "devices" is missing or is no array is still listed, with no devices.
    if (devices != window.end() && devices->is_array())
      for (const auto& device : *devices) {
        // An entry that is no object ends the whole parse, while an object with a bad name or
        // number below is merely passed over. The window is added first, so devices already read
        // from it are kept.
        if (!device.is_object()) {
          list.Windows.push_back(std::move(shown));
          return list;
        }
        const std::string* name = StringMember(device, "name");
        const std::string* number = StringMember(device, "techNumber");
        if (name != nullptr && number != nullptr && IsAcceptableRemoteName(*name) && IsTechNumber(*number))
          shown.Devices.push_back({*name, *number});
      }
    list.Windows.push_back(std::move(shown));
  }
  // Reached only when no entry stopped the loops; devices left out for a bad name or number do not
  // prevent it.
  list.Complete = true;
  return list;
}

// Pairs the address of each text with its English version. The placeholders must agree in kind and
// order with the Russian text, because both are filled from the same arguments. A text added to
// this file needs an entry here as well.
void RegisterCommunicationTerminalRemoteSettingsModelTexts() {
  AddEnglishResourceStrings({
      {&SRemoteOPCServersUnavailable,
       "OPC servers of other computers are not available on Linux: leave the address empty (this computer)"},
      {&SOPCServerList, "OPC server list"},
      {&SOPCServerStatus, "OPC server status"},
      {&SOPCServerName, "Server name"},
      {&SOPCStartTime, "Start time: %s"},
      {&SOPCCurrentTime, "Current time: %s"},
      {&SOPCLastUpdateTime, "Last update time: %s"},
      {&SOPCServerState, "Server state: %s"},
      {&SOPCGroupCount, "Group count: %d"},
      {&SOPCVersion, "Version: %d.%d.%d"},
      {&SOPCVendorInfo, "Vendor info: %s"},
      {&SNotDataSource, "Selected device is not a data source!"},
      {&SDevicesOnAirError, "Error getting device list from the data source!"},
      {&SDevicesOnAirCaption, "Devices from the data source"},
      {&SOnAirDevice, "Device"},
      {&SOnAirAddress, "Address"},
      {&SOnAirData, "Data"},
      {&SOnAirDateTime, "Datetime"},
      {&SPassiveJSONDevice, "Device"},
      {&SPassiveJSONTechNumber, "Tech. number"},
      {&SPassiveJSONLastOnline, "Last online"},
      {&SPassiveJSONAddress, "IP-address"},
      {&SPassiveJSONSearchCaption, "Device search"},
      {&SPassiveJSONSearchWaiting, "Waiting for data (press \"Cancel\" to stop)..."},
      {&SPassiveJSONSearchFound, "Found %d device(s) (press \"Cancel\" to stop)..."},
      {&SMQTTDevice, "Device"},
      {&SMQTTTechNumber, "Technological number"},
      {&SMQTTDataTime, "Data datetime"},
      {&SMQTTDevicesCaption, "Devices on MQTT-broker"},
      {&SMQTTConnectionLogCaption, "MQTT broker connection log"},
      {&SUnknownRemoteWindow, "Unknown form"},
  });
}

}  // namespace km
