/*
 * Polls items of an OPC DA server as device parameters and copies raw OPC HDA history into the
 * device's database. The start of a poll connects the terminal, builds a group and keeps its
 * interfaces under FLock; reads then use the stored synchronous interface, and the release at the
 * end takes all of it back in one step. A shutdown notice comes in through a separate sink object
 * and is carried out on the main thread, where it puts the device in panic and stops polling. The
 * history import has its own thread and its own HDA connection, and talks to the main thread
 * through queued calls. The destructor relies on this split: it cuts off the sink, stops polling,
 * then cancels and joins the import before the members go.
 */
#include "comm/DeviceOPCUnit.h"

#include "base/DateUtils.h"
#include "base/StringUtils.h"
#include "base/SQLiteConnectionUnit.h"
#include "comm/CommunicationTerminalOPCUnit.h"
#include "comm/DeviceKavexProtocolUnit.h"
#include "comm/DeviceModbusProtocolUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicePollUnit.h"
#include "model/JournalUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/OPCParameterUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "model/StatisticDataUnit.h"
#include "platform/Clock.h"
#include "platform/MainThreadDispatcher.h"

#include <algorithm>
#include <map>
#include <random>
#include <stdexcept>

namespace km {

KM_RESOURCESTRING(SOPCPollStoppedOnShutdown,
                  "Опрос прибора остановлен, так как OPC-сервер сообщил о прекращении работы (%s)!");
KM_RESOURCESTRING(SOPCHistorianPeriod, "Укажите период времени, за который необходимо загрузить данные");
KM_RESOURCESTRING(SOPCHistorianDownloading, "Загрузка архивных данных...");
KM_RESOURCESTRING(SOPCHistorianInterrupted, "Процесс загрузки архивных данных прерван пользователем!");
KM_RESOURCESTRING(SOPCHistorianCompleted, "Загрузка архивных данных успешно завершёна");
KM_RESOURCESTRING(SOPCHistorianPartlyCompleted,
                  "Загрузка архивных данных завершёна, но не для всех параметров успешно!");
KM_RESOURCESTRING(SOPCNoSyncRead, "OPC-сервер не поддерживает интерфейс загрузки архивных данных IOPCHDA_SyncRead!");
KM_RESOURCESTRING(SOPCNoItemHandles, "Не удалось получить OPC-дескрипторы параметров на сервере!");
KM_RESOURCESTRING(SOPCHistorianProcessing, "Обработка полученных архивных данных...");
KM_RESOURCESTRING(SOPCHistorianWriting, "Запись архивных данных в базу данных...");
KM_RESOURCESTRING(SOPCHistorianMenuItem, "Загрузить архивные данные");
KM_RESOURCESTRING(SOPCAddItemFailed, "Не удалось добавить OPC-параметр %s в группу (%08x)!");
KM_RESOURCESTRING(SOPCNoShutdownInterface, "Не удалось получить интерфейс IOPCShutdown!");
KM_RESOURCESTRING(SDeviceOPCName, "Прибор из OPC-сервера");
KM_RESOURCESTRING(SDeviceOPCDescription, "Прибор из OPC-сервера (технология OPC Data Access).");
KM_RESOURCESTRING(SOPCHistorianPeriodCaption, "Временной период");

// The device's IOPCShutdown. The device detaches it before it is taken apart; a notice that
// arrives meanwhile is held off until the notice has been handed over.
class TOPCShutdownSink final : public TObjectImpl<IOPCShutdown> {
 public:
  // The pointer is borrowed: the device outlives its use here because its destructor calls Detach.
  explicit TOPCShutdownSink(TDeviceOPC* aDevice) : FDevice(aDevice) {}
  HRESULT ShutdownRequest(const std::string& aReason) override {
    std::lock_guard lock(FLock);
    // After Detach a late notice is answered with S_OK and dropped, so a server that still holds
    // the sink cannot reach a destroyed device.
    return FDevice != nullptr ? FDevice->ShutdownRequest(aReason) : S_OK;
  }
  void Detach() {
    std::lock_guard lock(FLock);
    FDevice = nullptr;
  }

 private:
  // Recursive: a notice carried out at once on the main thread reaches Detach through the stop.
  std::recursive_mutex FLock;
  TDeviceOPC* FDevice;
};

namespace {

// The largest update rate: the group's cache is refreshed as the server sees fit.
constexpr uint32_t kUpdateRate = 0xFFFFFFFFu;
constexpr uint32_t kLocaleNeutral = 0x7F;

// A function-local static is built on first use, so the shell can be registered at any point of
// program start without depending on initialisation order.
TPeriodImportShellSlot& HistorianImportShell() {
  static TPeriodImportShellSlot shell;
  return shell;
}

// Returns by value, so an import keeps the callbacks it began with even if the shell is replaced
// meanwhile.
TPeriodImportShell CurrentHistorianImportShell() { return HistorianImportShell().Get(); }

// The generator is shared by all devices and is not thread-safe by itself, hence the lock. Results
// lie between 0 and 0x7FFFFFFE inclusive.
uint32_t RandomClientGroupHandle() {
  static std::mutex lock;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard guard(lock);
  return std::uniform_int_distribution<uint32_t>(0, 0x7FFFFFFEu)(generator);
}

// Progress of the import handed to the main thread: a step only when the bar moves by a
// hundredth, so that a large history does not flood the main thread.
class TImportProgress {
 public:
  explicit TImportProgress(std::shared_ptr<IProgressForm> aForm) : FForm(std::move(aForm)) {}
  void Reinitialize(const std::string& aLabel, int aMaxProgress) {
    FLabel = aLabel;
    FMax = aMaxProgress;
    FPosition = FReported = 0;
    // The queued call holds the form by shared pointer, which keeps it alive until the call has
    // run, even if the import has ended by then.
    MainThread().Queue([form = FForm, aLabel, aMaxProgress] { form->ReinitializeIndicator(aLabel, aMaxProgress); });
  }
  void Step() {
    ++FPosition;
    // With a maximum of 1055 the threshold is 10, so positions 10, 20 and so on up to 1050 are
    // reported, and 1055 as well because the last position is let through. Below 200 the threshold
    // is 1 and each step is reported.
    if (FPosition - FReported < std::max(1, FMax / 100) && FPosition != FMax) return;
    FReported = FPosition;
    MainThread().Queue([form = FForm, label = FLabel, position = FPosition] { form->UpdateProgress(label, position); });
  }

 private:
  std::shared_ptr<IProgressForm> FForm;
  std::string FLabel;
  int FMax = 0;
  int FPosition = 0;
  int FReported = 0;
};

// A row under construction: a second value for a column of the row replaces the first.
void AddToRow(TFieldDataArray& aRow, TFieldData aField) {
  // For the import this means that when one parameter has two samples within the same second, the
  // one that comes later in the server's array is stored.
  auto found =
      std::find_if(aRow.begin(), aRow.end(), [&](const TFieldData& f) { return f.FieldName == aField.FieldName; });
  if (found != aRow.end())
    found->Value = std::move(aField.Value);
  else
    aRow.push_back(std::move(aField));
}

// The stored form of a history value: NULL unless the variant fits the parameter's kind.
TFieldData HistorianValueField(const TOPCParameter& aParameter, const TVariant& aValue) {
  if (dynamic_cast<const IDoubleParameter*>(&aParameter) != nullptr && VarIsNumeric(aValue))
    return MeasureFieldData(aParameter, VariantToDouble(aValue));
  // An integer parameter takes ordinal variants only, so a fractional history value is stored as
  // NULL instead of being rounded.
  if (dynamic_cast<const IIntegerParameter*>(&aParameter) != nullptr && VarIsOrdinal(aValue))
    return MeasureFieldData(aParameter, VariantToInt64(aValue));
  return {aParameter.MeasureFieldName(), TSQLiteValue()};
}

// A read value stored in the parameter's kind; a variant that does not convert puts the
// parameter in error with the conversion's text.
void StoreValue(TOPCParameter& aParameter, const TVariant& aValue) {
  try {
    // A parameter that is neither real nor integer is left unchanged. Only conversion errors are
    // caught here; other exceptions pass on to the caller.
    if (auto* real = dynamic_cast<IDoubleParameter*>(&aParameter))
      real->SetValue(VariantToDouble(aValue));
    else if (auto* integer = dynamic_cast<IIntegerParameter*>(&aParameter))
      integer->SetValue(VariantToInt64(aValue));
  } catch (const EVariantError& e) {
    aParameter.SetError(e.what());
  }
}

// Results of a server that must come one per item asked.
void CheckCount(size_t aCount, size_t aExpected) {
  // Callers pair results with parameters by index, so a shorter array would be read past its end
  // and a count mismatch has to stop the operation.
  if (aCount != aExpected) throw EOleSysError(E_FAIL);
}

}  // namespace

void SetOPCHistorianImportShell(TOPCHistorianImportShell aShell) { HistorianImportShell().Set(std::move(aShell)); }

TGUID TDeviceOPC::ClassIdentifier() { return StringToGUID("{0915F8C3-AE90-46A1-A34F-B4ED49DD78DA}"); }

// One sink serves the device for its whole life; each start of polling subscribes the same object
// again.
TDeviceOPC::TDeviceOPC() : FShutdownSink(MakeObject<TOPCShutdownSink>(this)) {}

// The order matters. The sink is detached first so that no new notice arrives during the teardown,
// and the import thread is joined while the members it uses through this still exist. ReleaseOPC
// does nothing if the end of polling has already released the connection.
TDeviceOPC::~TDeviceOPC() {
  EndVisualLife();
  FShutdownSink->Detach();
  StopPolling();
  FImportStop.store(true);
  if (FImportThread.joinable()) FImportThread.join();
  // A start without a polling thread (the device driven by hand) still lets its group go.
  ReleaseOPC();
}

ICommunicationTerminalOPCRef TDeviceOPC::GetCommunicationTerminalOPC() const {
  ICommunicationTerminalOPCRef terminal = CommunicationTerminalOPCOf(CommunicationTerminal());
  if (!terminal) throw std::runtime_error(LoadResString(SInvalidCommunicationInterface));
  return terminal;
}

// The order of this list is the order of the arrays sent to the server, and results are matched to
// it by position. The pointers are borrowed from the device.
std::vector<TOPCParameter*> TDeviceOPC::ActiveOPCParameters() const {
  std::vector<TOPCParameter*> result;
  for (TParameter* parameter : MeasuredParameters())
    if (auto* opc = dynamic_cast<TOPCParameter*>(parameter); opc != nullptr && opc->Active()) result.push_back(opc);
  return result;
}

uint32_t TDeviceOPC::OPCGroupHandle() const {
  std::lock_guard lock(FLock);
  return FOPCGroupHandle;
}

int32_t TDeviceOPC::ShutdownRequestConnectionPointCookie() const {
  std::lock_guard lock(FLock);
  return FShutdownRequestConnectionPointCookie;
}

void TDeviceOPC::CreateDeviceControlPopupMenu() {
  TDevice::CreateDeviceControlPopupMenu();
  FReadHistorianDataMenuItem = AddMenuItem(
      DeviceControlPopupMenu(), LoadResString(SOPCHistorianMenuItem), [this] { ReadHistorianDataMenuItemOnClick(); },
      -1);
}

// ---- Polling ---------------------------------------------------------------------------------

void TDeviceOPC::StartOPC() {
  ICommunicationTerminalOPCRef terminal = GetCommunicationTerminalOPC();
  terminal->ConnectDA();
  {
    std::lock_guard lock(FLock);
    // Recorded right after the connection and before anything else can raise, because ReleaseOPC
    // disconnects only a terminal it finds here. If ConnectDA itself raises, the field stays empty
    // and no disconnect follows.
    FConnectedTerminal = terminal;
  }
  TComPtr<IOPCServer> server = terminal->OPCDAServer();
  if (!server) throw EOleSysError(E_POINTER);

  uint32_t groupHandle = 0;
  uint32_t revisedUpdateRate = 0;
  TComPtr<IOPCItemMgt> itemMgt;
  OleCheck(server->AddGroup("", true, kUpdateRate, RandomClientGroupHandle(), nullptr, nullptr, kLocaleNeutral,
                            groupHandle, revisedUpdateRate, IOPCItemMgt::IID, itemMgt.ReleaseAndGetAddressOf()));
  {
    std::lock_guard lock(FLock);
    // Stored before the interface is checked, so that a group made without a usable interface is
    // still removed by ReleaseOPC.
    FOPCGroupHandle = groupHandle;
    FOPCItemMgt = itemMgt;
  }
  if (!itemMgt) throw EOleSysError(E_NOINTERFACE);

  const std::vector<TOPCParameter*> parameters = ActiveOPCParameters();
  std::vector<TOPCItemDefinition> definitions;
  for (TOPCParameter* parameter : parameters) definitions.push_back(parameter->OPCItemDefinition());
  std::vector<TOPCItemResult> results;
  std::vector<HRESULT> errors;
  // OleCheck raises on failure codes only. A success code other than S_OK passes, and the refusals
  // of single items are then found in errors.
  OleCheck(itemMgt->AddItems(definitions, results, errors));
  CheckCount(results.size(), parameters.size());
  CheckCount(errors.size(), parameters.size());
  for (size_t i = 0; i < parameters.size(); ++i) {
    // A refused item is journalled and the start goes on, so one wrong item does not keep the
    // others from being polled.
    if (FAILED(errors[i])) {
      // The parameter keeps the handle it had; its reads fail with the server's own code.
      if (Journal)
        Journal->JournalDeviceStartPollError(
            // The code in upper-case digits, as the texts have always shown codes.
            *this, LoadResStringFormat(SOPCAddItemFailed,
                                       {parameters[i]->ShortName(), Format("%08X", static_cast<uint32_t>(errors[i]))}));
    } else {
      // This server handle is what ReadDevice sends back to name the item.
      parameters[i]->SetOPCHandle(results[i].hServer);
    }
  }

  TComPtr<IOPCSyncIO> syncIO = itemMgt.As<IOPCSyncIO>();
  if (!syncIO) throw EOleSysError(E_NOINTERFACE);
  {
    std::lock_guard lock(FLock);
    FOPCSyncIO = syncIO;
    // The value -1 means that there is no subscription; ReleaseOPC unsubscribes only when it finds
    // something else.
    FShutdownRequestConnectionPointCookie = -1;
  }

  TComPtr<IConnectionPoint> point;
  TComPtr<IConnectionPointContainer> container = server.As<IConnectionPointContainer>();
  // The shutdown notice is optional: without the interface the device is polled all the same, with
  // a warning in the journal.
  if (!container || FAILED(container->FindConnectionPoint(IOPCShutdown::IID, point)) || !point) {
    if (Journal) Journal->JournalDeviceStartPollWarning(*this, LoadResString(SOPCNoShutdownInterface));
  } else {
    uint32_t cookie = 0;
    point->Advise(FShutdownSink.Get(), cookie);
    std::lock_guard lock(FLock);
    FShutdownRequestConnectionPointCookie = static_cast<int32_t>(cookie);
  }
  // The layer has no apartments: the polling thread calls FOPCSyncIO as it is, no hand-over needed.
}

void TDeviceOPC::OnStartPoll(TDeviceCommunicationThread* aDeviceCommunicationThread) {
  try {
    // StartOPC may fail half way, with the terminal connected or the group already made.
    // ReleaseOPC undoes whatever part was recorded, and the original exception is then raised
    // again.
    StartOPC();
  } catch (...) {
    // Not polled: nothing made on the server stays behind.
    ReleaseOPC();
    TDevice::OnStartPoll(aDeviceCommunicationThread);
    throw;
  }
  TDevice::OnStartPoll(aDeviceCommunicationThread);
}

// Moves the shared references into locals under FLock and makes the server calls after letting the
// lock go, so a slow server does not block readers of the fields. Since the fields are emptied in
// the same step, a second call finds no terminal and returns.
void TDeviceOPC::ReleaseOPC() {
  ICommunicationTerminalOPCRef terminal;
  TComPtr<IOPCSyncIO> syncIO;
  TComPtr<IOPCItemMgt> itemMgt;
  uint32_t groupHandle = 0;
  int32_t cookie = -1;
  {
    std::lock_guard lock(FLock);
    std::swap(terminal, FConnectedTerminal);
    std::swap(syncIO, FOPCSyncIO);
    std::swap(itemMgt, FOPCItemMgt);
    groupHandle = std::exchange(FOPCGroupHandle, 0);
    cookie = std::exchange(FShutdownRequestConnectionPointCookie, -1);
  }
  if (!terminal) return;
  syncIO.Reset();
  TComPtr<IOPCServer> server = terminal->OPCDAServer();
  if (server) {
    // The second argument asks for removal even though references to the group remain; itemMgt is
    // still held at this point.
    if (groupHandle != 0) server->RemoveGroup(groupHandle, true);
    itemMgt.Reset();
    if (cookie != -1) {
      TComPtr<IConnectionPoint> point;
      if (auto container = server.As<IConnectionPointContainer>();
          container && SUCCEEDED(container->FindConnectionPoint(IOPCShutdown::IID, point)) && point)
        point->Unadvise(static_cast<uint32_t>(cookie));
    }
  }
  // The local server reference is given up before the disconnect, so that it does not outlast the
  // connection.
  server.Reset();
  terminal->DisconnectDA();
}

// The inherited end runs whether or not the release succeeds, and a release error is raised again
// after it.
void TDeviceOPC::OnEndPoll() {
  try {
    ReleaseOPC();
  } catch (...) {
    TDevice::OnEndPoll();
    throw;
  }
  TDevice::OnEndPoll();
}

bool TDeviceOPC::ReadDevice() {
  TComPtr<IOPCSyncIO> syncIO;
  {
    std::lock_guard lock(FLock);
    // The copy holds a reference of its own, so the interface stays valid for this read even if
    // ReleaseOPC empties the field meanwhile.
    syncIO = FOPCSyncIO;
  }
  // A read without a start (or after a failed one) has no group to read from.
  if (!syncIO) throw EOleSysError(E_POINTER);

  // The list is built anew for each poll, so its handles are gathered from the parameters as they
  // are now and not from a copy made at the start.
  const std::vector<TOPCParameter*> parameters = ActiveOPCParameters();
  std::vector<uint32_t> handles;
  for (const TOPCParameter* parameter : parameters) handles.push_back(parameter->OPCHandle());
  std::vector<TOPCItemState> values;
  std::vector<HRESULT> errors;
  OleCheck(syncIO->Read(OPC_DS_CACHE, handles, values, errors));
  CheckCount(values.size(), parameters.size());
  CheckCount(errors.size(), parameters.size());
  for (size_t i = 0; i < parameters.size(); ++i) {
    TOPCParameter& parameter = *parameters[i];
    const TVariant& value = values[i].vDataValue;
    // Storing is passed as a callback together with the item's result code and quality, so the
    // conversion is not run here directly. The callback refers to locals of this loop turn and
    // must not be kept beyond the call.
    parameter.ProceedItemRead(errors[i], values[i].wQuality, [&] { StoreValue(parameter, value); });
  }

  // With five parameters, two in error give a warning and true, while five in error give the error
  // text and false. With no active parameter both counts are 0, so the poll also ends with false.
  const auto failed = static_cast<size_t>(
      std::count_if(parameters.begin(), parameters.end(), [](const TOPCParameter* p) { return p->Error(); }));
  if (failed == parameters.size()) {
    SetErrorString(LoadResString(SEveryParametersPollFailed));
    return false;
  }
  if (failed > 0) SetWarningString(LoadResString(SSomeParametersPollFailed));
  return true;
}

// ---- Shutdown notice -------------------------------------------------------------------------

HRESULT TDeviceOPC::ShutdownRequest(const std::string& aReason) {
  // The reason is captured by value because the call may run after this method has returned. The
  // server gets S_OK without learning how the stop went.
  RunOnMainThreadWhileAlive([this, aReason] { ShutdownRequestOnMainThread(aReason); });
  return S_OK;
}

void TDeviceOPC::ShutdownRequestOnMainThread(const std::string& aReason) {
  if (Journal) Journal->JournalOPCServerShutdown(*this, aReason);
  {
    // The state a poll sets is changed as a poll changes it; a turn under way ends first.
    TMonitorLock monitor(Monitor());
    Panic(LoadResStringFormat(SOPCPollStoppedOnShutdown, {aReason}));
    try {
      // An exception from the notification rules is journalled and goes no further, so that
      // polling is still stopped below.
      ProceedNotifications(*this);
    } catch (const std::exception& e) {
      if (Journal) Journal->JournalDeviceNotificationsException(*this, e.what());
    }
  }
  // Called after the monitor is released: a poll turn needs that monitor, and could not finish
  // while it was held here.
  StopPolling();
}

// ---- History import --------------------------------------------------------------------------

TDeviceOPC::THDAItemHandles TDeviceOPC::GetHDAItemHandles(const ICommunicationTerminalOPCRef& aTerminal,
                                                          const std::vector<TOPCParameter*>& aParameters) const {
  TComPtr<IOPCHDA_Server> server = aTerminal->OPCHDAServer();
  if (!server) throw EOleSysError(E_POINTER);
  std::vector<uint32_t> clientHandles;
  std::vector<std::string> itemIDs;
  for (const TOPCParameter* parameter : aParameters) {
    clientHandles.push_back(parameter->GUID().Id());
    itemIDs.push_back(parameter->ItemID());
  }
  std::vector<uint32_t> serverHandles;
  std::vector<HRESULT> errors;
  OleCheck(server->GetItemHandles(clientHandles, itemIDs, serverHandles, errors));
  CheckCount(serverHandles.size(), aParameters.size());
  CheckCount(errors.size(), aParameters.size());
  THDAItemHandles result;
  // Refused items are left out, so the result can be shorter than aParameters. The pairs keep the
  // match: if the second of three is refused, index 1 of the result holds the third parameter with
  // its own handle.
  for (size_t i = 0; i < aParameters.size(); ++i)
    if (errors[i] == S_OK) result.emplace_back(aParameters[i], serverHandles[i]);
  return result;
}

void TDeviceOPC::ReleaseHDAItemHandles(const ICommunicationTerminalOPCRef& aTerminal,
                                       const THDAItemHandles& aHandles) const {
  TComPtr<IOPCHDA_Server> server = aTerminal->OPCHDAServer();
  // Without a server there is nobody to give the handles back to, and the caller goes on to
  // disconnect.
  if (!server) return;
  std::vector<uint32_t> handles;
  for (const auto& pair : aHandles) handles.push_back(pair.second);
  std::vector<HRESULT> errors;
  OleCheck(server->ReleaseItemHandles(handles, errors));
}

bool TDeviceOPC::ImportCancelled(const IProgressForm& aProgress) const {
  // Two sources can end an import: the user through the progress form, and the device's destructor
  // through FImportStop.
  return aProgress.Cancelled() || FImportStop.load();
}

bool TDeviceOPC::ReadHistorianData(const ICommunicationTerminalOPCRef& aTerminal, THDAItemHandles& aHandles,
                                   int64_t aStart, int64_t aEnd, const std::shared_ptr<IProgressForm>& aProgress) {
  TComPtr<IOPCHDA_SyncRead> syncRead = aTerminal->OPCHDAServer().As<IOPCHDA_SyncRead>();
  if (!syncRead) throw std::runtime_error(LoadResString(SOPCNoSyncRead));

  const std::vector<TOPCParameter*> parameters = ActiveOPCParameters();
  // Filled through the caller's reference, so that ImportHistorianData can release the handles
  // even when a later step raises.
  aHandles = GetHDAItemHandles(aTerminal, parameters);
  if (aHandles.empty()) throw std::runtime_error(LoadResString(SOPCNoItemHandles));
  // Ten active parameters with eight handles make the import partial, yet the eight are still
  // loaded.
  bool partial = aHandles.size() < parameters.size();

  // The period's instants as UTC time values.
  TOPCHDATime start;
  start.ftTime = UnixMsToFileTime(aStart);
  TOPCHDATime end;
  end.ftTime = UnixMsToFileTime(aEnd);
  std::vector<uint32_t> serverHandles;
  for (const auto& pair : aHandles) serverHandles.push_back(pair.second);
  std::vector<TOPCHDAItem> items;
  std::vector<HRESULT> errors;
  // The 0 sets no limit on the number of values and false leaves out bounding values, so the whole
  // period arrives in one answer.
  const HRESULT read = OleCheck(syncRead->ReadRaw(start, end, 0, false, serverHandles, items, errors));
  // A success code other than S_OK says that not all items were read in full, which is reported as
  // a partial import and not as an error.
  if (read != S_OK) partial = true;
  CheckCount(items.size(), aHandles.size());
  CheckCount(errors.size(), aHandles.size());

  // The three arrays of an item are parallel; a server that sends them uneven is read as far as
  // all three go.
  auto countOf = [](const TOPCHDAItem& aItem) {
    return std::min({aItem.pftTimeStamps.size(), aItem.pdwQualities.size(), aItem.pvDataValues.size()});
  };
  int total = 0;
  // The sum is capped at the largest int: if only 10 are left below 0x7FFFFFFF and an item has 25
  // values, 10 are added.
  for (size_t i = 0; i < items.size(); ++i)
    if (SUCCEEDED(errors[i])) total += static_cast<int>(std::min<size_t>(countOf(items[i]), 0x7FFFFFFF - total));
  TImportProgress progress(aProgress);
  progress.Reinitialize(LoadResString(SOPCHistorianProcessing), total);

  // Keyed by the time in milliseconds cut to a whole second, so samples of different parameters
  // from the same second share one database row. The map also puts the rows in time order for
  // writing.
  std::map<int64_t, TFieldDataArray> rows;
  for (size_t i = 0; i < items.size(); ++i) {
    if (FAILED(errors[i])) continue;
    TOPCParameter& parameter = *aHandles[i].first;
    const TOPCHDAItem& item = items[i];
    for (size_t v = 0; v < countOf(item); ++v) {
      // Counted before the quality checks, because the total includes the values that are skipped
      // below.
      progress.Step();
      if (ImportCancelled(*aProgress)) throw std::runtime_error(LoadResString(SOPCHistorianInterrupted));
      const int64_t ms = FileTimeToUnixMs(item.pftTimeStamps[v]);
      // Rounds down to the second, also before 1970: 1234567 gives 1234000, and -1 gives -1000. A
      // single remainder would turn -1 into 0, since the remainder of a negative number is
      // negative in C++.
      const int64_t rowTime = ms - ((ms % 1000) + 1000) % 1000;
      const uint32_t quality = item.pdwQualities[v];
      // The HDA part of the quality tells how the value came about; anything not marked raw is
      // left out of the import.
      if ((quality & OPCHDA_QUALITY_MASK) != OPCHDA_RAW) continue;
      const uint16_t daQuality = static_cast<uint16_t>(quality & 0xFFu);
      TFieldDataArray& row = rows[rowTime];
      switch (daQuality & OPC_QUALITY_MASK) {
        case OPC_QUALITY_GOOD: AddToRow(row, HistorianValueField(parameter, item.pvDataValues[v])); break;
        case OPC_QUALITY_UNCERTAIN:
          // The value is kept only if the parameter accepts uncertain quality, but the comment is
          // written in both cases, so the row shows why a value is absent or doubtful.
          if (parameter.AcceptUncertainQuality()) AddToRow(row, HistorianValueField(parameter, item.pvDataValues[v]));
          AddToRow(row, parameter.CommentFieldData(TOPCParameter::UncertainQualityText(daQuality)));
          break;
        case OPC_QUALITY_BAD:
          // A bad sample adds just its comment. A value already put in this row by an earlier
          // sample of the same second stays.
          AddToRow(row, parameter.CommentFieldData(TOPCParameter::BadQualityText(daQuality)));
          break;
        default: break;
      }
      // The lookup above creates the row if it is new, and the default branch adds nothing to it;
      // without the removal an empty row would be written.
      if (row.empty()) rows.erase(rowTime);
    }
  }

  progress.Reinitialize(LoadResString(SOPCHistorianWriting), static_cast<int>(rows.size()));
  // The shared pointer keeps the connection alive until the transaction is finished.
  std::shared_ptr<TSQLiteConnection> connection = FDConnection();
  if (!connection) throw std::runtime_error("The device database is not open");
  // Live rows of the polling thread wait for the transaction and are not lost by its rollback.
  TSQLiteTransaction transaction(*connection);
  for (const auto& [time, row] : rows) {
    progress.Step();
    // Cancelling is still possible while writing: the rows written so far are rolled back before
    // the exception is raised.
    if (ImportCancelled(*aProgress)) {
      transaction.Rollback();
      throw std::runtime_error(LoadResString(SOPCHistorianInterrupted));
    }
    WriteToDatabaseDownload(*this, time, row, TDataSource::dsAutomaticStatistic);
  }
  transaction.Commit();
  return partial;
}

// The first exception is kept while the handles are released and the terminal is disconnected, and
// is raised only afterwards. ConnectHDA stands outside the try block, as a failed connection
// leaves nothing here to undo.
bool TDeviceOPC::ImportHistorianData(int64_t aStart, int64_t aEnd, const std::shared_ptr<IProgressForm>& aProgress) {
  ICommunicationTerminalOPCRef terminal = GetCommunicationTerminalOPC();
  terminal->ConnectHDA();
  THDAItemHandles handles;
  std::exception_ptr failure;
  bool partial = false;
  try {
    partial = ReadHistorianData(terminal, handles, aStart, aEnd, aProgress);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!handles.empty()) {
    try {
      ReleaseHDAItemHandles(terminal, handles);
    } catch (...) {
      // An error while releasing handles does not replace an earlier one, so the caller sees the
      // original cause.
      if (!failure) failure = std::current_exception();
    }
  }
  terminal->DisconnectHDA();
  if (failure) std::rethrow_exception(failure);
  return !partial;
}

void TDeviceOPC::ReadHistorianDataMenuItemOnClick() {
  const TOPCHistorianImportShell shell = CurrentHistorianImportShell();
  // Without the two required shell callbacks, or while an import is running, the click has no
  // effect.
  if (!shell.InputDateTimePeriod || !shell.CreateProgressForm || FImportRunning.load()) return;
  int64_t start = 0, end = 0;
  // The dialog opens with today's local period, and the user's choice comes back in the same two
  // variables.
  TodayLocalPeriod(start, end);
  if (!shell.InputDateTimePeriod(LoadResString(SOPCHistorianPeriodCaption), LoadResString(SOPCHistorianPeriod), start,
                                 end))
    return;
  // Made here on the main thread before the thread starts, so that the thread never waits for
  // the main thread (which may be waiting for the thread in the device's destructor).
  std::shared_ptr<IProgressForm> form = shell.CreateProgressForm(Name(), LoadResString(SOPCHistorianDownloading), 100);
  // A finished thread stays joinable until joined, and assigning to a joinable std::thread ends
  // the program. The wait is short, since the running flag was already seen cleared.
  if (FImportThread.joinable()) FImportThread.join();
  // Set before the thread starts, so that a further click finds the import running at once.
  FImportRunning.store(true);
  FImportThread = std::thread([this, shell, form, start, end] {
    std::exception_ptr failure;
    bool complete = false;
    try {
      complete = ImportHistorianData(start, end, form);
    } catch (...) {
      failure = std::current_exception();
    }
    // This call does not capture the device, because it may run after the device is gone. The form
    // is freed before the message appears; a failure shows no message here and goes to
    // ThreadTerminated, which gets an empty pointer on success.
    MainThread().Queue([shell, form, failure, complete] {
      if (shell.FreeProgressForm) shell.FreeProgressForm(form);
      if (!failure && shell.ShowMessage)
        shell.ShowMessage(LoadResString(complete ? SOPCHistorianCompleted : SOPCHistorianPartlyCompleted));
      if (shell.ThreadTerminated) shell.ThreadTerminated(failure);
    });
    FImportRunning.store(false);
  });
}

// ---- Class functions -------------------------------------------------------------------------

void TDeviceOPC::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  TDevice::BuildDevice(aDeviceFeatures);
  InitializeDatabase();
}

std::vector<TDeviceAlias> TDeviceOPC::DeviceAliases() const {
  return {MakeDeviceAlias(kDeviceCategoryOther, LoadResString(SDeviceOPCName), LoadResString(SDeviceOPCDescription))};
}

TDeviceType TDeviceOPC::DeviceType() const {
  TDeviceType type;
  type.Identifier = ClassIdentifier();
  // Looked up by name at run time; if no such class is registered, the type simply lists no
  // terminal.
  if (const TCommunicationTerminalClass* terminal = FindCommunicationTerminalClassByName("TCommunicationTerminalOPC"))
    type.CommunicationTerminals.push_back(terminal);
  // Offered on the first desktop platform only, where OPC servers run; the class is built and
  // tested everywhere.
  type.Platforms = pfFirstPlatform;
  return type;
}

// The English twins of this module's texts (the read and quality texts are the OPC parameters',
// the poll results the other generic devices').
void RegisterDeviceOPCTexts() {
  // Each entry is tied to its text by the address of the string object. The placeholders must keep
  // the same order in both languages, because the same arguments fill either text.
  AddEnglishResourceStrings({
      {&SOPCPollStoppedOnShutdown, "The device poll was stopped because the OPC server reported a shutdown (%s)!"},
      {&SOPCHistorianPeriod, "Enter time period for which you want to download historian data"},
      {&SOPCHistorianDownloading, "Downloading historian data..."},
      {&SOPCHistorianInterrupted, "Historian data download process was interrupted by user!"},
      {&SOPCHistorianCompleted, "Historian data downloading completed"},
      {&SOPCHistorianPartlyCompleted, "Historian data downloading completed, but not successful for all parameters!"},
      {&SOPCNoSyncRead, "The OPC server does not support the IOPCHDA_SyncRead historian data download interface!"},
      {&SOPCNoItemHandles, "Failed to get OPC parameter descriptors from the server!"},
      {&SOPCHistorianProcessing, "Processing historian data..."},
      {&SOPCHistorianWriting, "Writting historian data to database..."},
      {&SOPCHistorianMenuItem, "Download historian data"},
      {&SOPCAddItemFailed, "Failed to add OPC parameter %s to group (%08x)!"},
      {&SOPCNoShutdownInterface, "Failed to acquire IOPCShutdown interface!"},
      {&SDeviceOPCName, "OPC device"},
      {&SDeviceOPCDescription, "Device from OPC server (OPC Data Access technology)."},
      {&SOPCHistorianPeriodCaption, "Time period"},
  });
}

}  // namespace km
