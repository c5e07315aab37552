/*
 * Carries out an operator's commands on a device: changing its communication terminal, deleting it
 * for good and recalculating its calculated parameters. A terminal change gathers the answers
 * first, applies what was agreed together with the terminal under the device monitor, then saves,
 * refreshes the windows and journals. Deletion and recalculation do their first steps on the
 * calling thread and hand the long part to a background thread. Those threads belong to one shared
 * keeper, which joins them and passes on how their work ended. The recalculation changes its
 * progress window only through calls queued to the main thread.
 */
#include "navigation/DeviceCommandsModelUnit.h"

#include "base/DateUtils.h"
#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalKavexPassiveJSONUnit.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalOPCUnit.h"
#include "comm/CommunicationTerminalXMVInternalUnit.h"
#include "model/DataSourceInterfaceUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicePollUnit.h"
#include "model/DeviceUnit.h"
#include "model/JournalUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "model/RecalculationUnit.h"
#include "model/UserUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/Monitor.h"

#include <condition_variable>
#include <filesystem>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace km {

KM_RESOURCESTRING(SDataSourceDeletionQuestion,
                  "Удаляемый прибор является источником данных для других приборов. В случае его удаления зависимые "
                  "приборы не смогут получать новые данные. Продолжить?");
KM_RESOURCESTRING(STechNumberQuestion,
                  "Технологический номер интерфейса связи с прибором отличается от технологического номера, указанного "
                  "в общих настройках.\r\nИзменить технологический номер в общих настройках?");
KM_RESOURCESTRING(SPollPeriodWarning,
                  "Период опроса прибора меньше, чем минимально возможный для выбранного интерфейса связи.\r\nБудет "
                  "установлено минимальное допустимое значение");
KM_RESOURCESTRING(SEveryMeasurementWarning,
                  "При обработке всех полученных данных от источника невозможна их периодическая запись в БД.\r\nБудет "
                  "установлена запись в базу данных каждого измерения.");
KM_RESOURCESTRING(SOPCServerQuestion,
                  "OPC-сервер был изменён, но прибор содержит параметры, ранее созданные для прежнего сервера. Разные "
                  "OPC-сервера могум иметь разную внутреннюю структуру, и идентификаторы их параметров могут не "
                  "совпадать. Продолжить?");
KM_RESOURCESTRING(SMQTTExportMessage,
                  "Экспорт данных на MQTT-брокер с этого прибора не будет производится, так как прибор получает данные "
                  "с того же MQTT-брокера, на который настроен их передавать.");
KM_RESOURCESTRING(SRecalculationPeriodText, "Укажите период времени, за который необходимо произвести пересчёт");
KM_RESOURCESTRING(SRecalculationProgress, "Пересчёт значений вычисляемых параметров...");
KM_RESOURCESTRING(SRecalculationInterrupted,
                  "Процесс пересчёта значений вычисляемых параметров прерван пользователем!");
KM_RESOURCESTRING(SRecalculationCompleted, "Пересчёт значений вычисляемых параметров завершён");

namespace {

using TKind = TUserQuestion::TKind;
using TButtons = TUserQuestion::TButtons;

// The tech number a terminal names its instrument by; nothing for a terminal that names a port.
const std::string* TerminalTechNumber(const ICommunicationTerminal& aTerminal) {
  // The result points into the terminal itself, so the caller must keep the terminal alive while
  // it uses the number.
  if (const auto* kavex = dynamic_cast<const detail::TCommunicationTerminalKavexTechNumber*>(&aTerminal))
    return &kavex->TechNumber();
  if (const auto* passive = dynamic_cast<const TCommunicationTerminalKavexPassiveJSON*>(&aTerminal))
    return &passive->TechNumber();
  return nullptr;
}

// Whether the terminal hands on every record it gathers rather than the newest only.
bool ProcessesAllData(const ICommunicationTerminal& aTerminal) {
  // The setting is stored the other way round, hence the negation: a terminal that keeps only the
  // last data gives false here, as does any terminal of another type.
  if (const auto* internal = dynamic_cast<const TCommunicationTerminalXMVInternal*>(&aTerminal))
    return !internal->KeepOnlyLastData();
  if (const auto* passive = dynamic_cast<const TCommunicationTerminalKavexPassiveJSON*>(&aTerminal))
    return !passive->KeepOnlyLastData();
  return false;
}

bool OPCServerChanged(const TDevice& aDevice, const ICommunicationTerminal& aTerminal) {
  const auto* chosen = dynamic_cast<const TCommunicationTerminalOPC*>(&aTerminal);
  if (!chosen) return false;
  // Holding the reference keeps the current terminal alive while "was" points into it.
  const ICommunicationTerminalRef current = aDevice.CommunicationTerminal();
  const auto* was = dynamic_cast<const TCommunicationTerminalOPC*>(current.get());
  // Moving to OPC from another kind of terminal, or from none, counts as a change too. Between two
  // OPC terminals either difference is enough: the same host with another class identifier gives
  // true.
  return !was || was->Host() != chosen->Host() || !(was->ClassID() == chosen->ClassID());
}

// An adjustment the operator agreed to is a change of common settings.
bool Agreed(IUserDialogs& aDialogs, const TUserQuestion& aQuestion) {
  // The permission is checked only after a yes, so an operator who declines the adjustment does
  // not need it. The questions come before any change to the device, so an exception raised here
  // leaves the device as it was.
  if (!aDialogs.Ask(aQuestion)) return false;
  AssertUserPermission(TUserPermission::upEditDevicesCommonSettings);
  return true;
}

// The threads of the commands: each joined by the next start once it has ended, the rest by the
// stop of the process.
class TAnonymousThreads {
 public:
  // The threads are moved out under the lock but joined without it: a finishing thread takes FLock
  // to report its end, and joining it with the lock held would deadlock. The join happens in the
  // destructor's body, while the members those threads still use exist.
  ~TAnonymousThreads() {
    std::list<std::thread> threads;
    {
      std::lock_guard lock(FLock);
      threads.swap(FThreads);
    }
    for (std::thread& thread : threads) thread.join();
  }

  void Start(std::function<void()> aWork) {
    // The lock is held until the new thread is in FThreads. Work that ends at once has to wait for
    // it before reporting, so an identifier in FEnded belongs to a thread already in the list.
    std::lock_guard lock(FLock);
    JoinEndedLocked();
    ++FRunning;
    FThreads.emplace_back([this, work = std::move(aWork)]() mutable {
      // An exception leaving a thread's function would terminate the process, so it is caught and
      // carried to the handler. After work that ended normally the handler gets a null pointer.
      std::exception_ptr failure;
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
      // What the work held (a device) goes before the thread counts as ended.
      work = nullptr;
      AnonymousThreadTerminated(failure);
      // Reporting the end is the thread's last step, so whoever sees the identifier in FEnded can
      // join the thread with hardly any wait.
      std::lock_guard lock(FLock);
      FEnded.push_back(std::this_thread::get_id());
      --FRunning;
      FChanged.notify_all();
    });
  }

  bool Wait(std::chrono::milliseconds aTimeout) {
    std::unique_lock lock(FLock);
    // The count falls only after the work was released, so true also means that what the finished
    // work held is gone. False means the time ran out with work still running; nothing is stopped
    // or joined here. With no work running the result is true at once.
    return FChanged.wait_for(lock, aTimeout, [this] { return FRunning == 0; });
  }

 private:
  // Called with FLock held. This cannot deadlock, because a listed thread gave up the lock before
  // the caller could take it and does not take it again.
  void JoinEndedLocked() {
    for (std::thread::id id : FEnded)
      for (auto it = FThreads.begin(); it != FThreads.end(); ++it)
        if (it->get_id() == id) {
          it->join();
          FThreads.erase(it);
          break;
        }
    // The identifiers must go together with the threads: after a join the system may give the same
    // identifier to a new thread, and a stale entry would then make a later start wait for running
    // work.
    FEnded.clear();
  }

  std::mutex FLock;
  std::condition_variable FChanged;
  std::list<std::thread> FThreads;
  std::vector<std::thread::id> FEnded;
  // Kept apart from the size of FThreads, which also holds ended threads not joined yet. With
  // three started and two ended, FThreads has 3 entries, FEnded 2 and FRunning is 1; the next
  // start joins the two and leaves 2 threads, both counted as running.
  size_t FRunning = 0;
};

// Made on first use and destroyed at the normal end of the process, which therefore waits for work
// still running.
TAnonymousThreads& AnonymousThreads() {
  static TAnonymousThreads threads;
  return threads;
}

// A missing file and a failed deletion are both passed over, so one file that cannot be removed
// does not keep the caller from its next steps.
void RemoveFile(const std::string& aFile) {
  std::error_code ignored;
  std::filesystem::remove(aFile, ignored);
}

}  // namespace

// ---- terminal change

std::optional<TCommunicationTerminalAdjustments> AskCommunicationTerminalAdjustments(
    const TDevice& aDevice, const ICommunicationTerminal& aTerminal, IUserDialogs& aDialogs) {
  // Declining one of the first three adjustments only leaves its flag unset, and the terminal
  // change still goes ahead. Only a no to the OPC question, the last one, gives nullopt and
  // cancels the whole change.
  TCommunicationTerminalAdjustments adjustments;
  // A number another device already has is not proposed: two devices would answer to it.
  const std::string* techNumber = TerminalTechNumber(aTerminal);
  if (techNumber && *techNumber != aDevice.TechNumber() && !FindDeviceByTechNumber(*techNumber))
    adjustments.TakeTechNumber =
        Agreed(aDialogs, {LoadResString(STechNumberQuestion), TKind::Confirmation, TButtons::YesNo, true});
  const auto* terminal = dynamic_cast<const TCommunicationTerminal*>(&aTerminal);
  // The question comes only when the period is strictly too short: a minimum of 5 against a period
  // of 3 asks, against a period of 5 it does not. A terminal not derived from
  // TCommunicationTerminal has no class to look the minimum up by and is skipped.
  if (terminal && aDevice.MinimalPollPeriod(&terminal->ClassType()) > aDevice.PollPeriod())
    adjustments.RaisePollPeriod =
        Agreed(aDialogs, {LoadResString(SPollPeriodWarning), TKind::Warning, TButtons::OKCancel, true});
  if (ProcessesAllData(aTerminal) && aDevice.WriteStatisticPattern() != TDevice::TWriteStatisticPattern::wspAll)
    adjustments.WriteEveryMeasurement =
        Agreed(aDialogs, {LoadResString(SEveryMeasurementWarning), TKind::Warning, TButtons::OKCancel, true});
  // A device without measured parameters has no identifiers that could mismatch, so its server
  // changes without a question.
  if (OPCServerChanged(aDevice, aTerminal) && !aDevice.MeasuredParameters().empty() &&
      !aDialogs.Ask({LoadResString(SOPCServerQuestion), TKind::Warning, TButtons::YesNo, true}))
    return std::nullopt;
  return adjustments;
}

// True once the terminal was changed, false when the operator cancelled. The dialogs run before
// the monitor is taken, so an open question does not hold up whoever needs the device.
bool ChangeCommunicationTerminal(TDevice& aDevice, ICommunicationTerminalRef aTerminal, IUserDialogs& aDialogs) {
  if (!aTerminal) throw std::invalid_argument("ChangeCommunicationTerminal: no terminal");
  const std::optional<TCommunicationTerminalAdjustments> adjustments =
      AskCommunicationTerminalAdjustments(aDevice, *aTerminal, aDialogs);
  if (!adjustments) return false;
  {
    // The adjustments and the terminal change under one lock, so a thread holding the monitor
    // never meets the new terminal with the old number or period. Neither the dereference nor the
    // reference cast below can fail: each flag is set only after the same lookup succeeded on this
    // terminal.
    TMonitorLock lock(aDevice.Monitor());
    if (adjustments->TakeTechNumber) aDevice.SetTechNumber(*TerminalTechNumber(*aTerminal));
    if (adjustments->RaisePollPeriod)
      aDevice.SetPollPeriod(
          aDevice.MinimalPollPeriod(&dynamic_cast<const TCommunicationTerminal&>(*aTerminal).ClassType()));
    if (adjustments->WriteEveryMeasurement) aDevice.SetWriteStatisticPattern(TDevice::TWriteStatisticPattern::wspAll);
    aDevice.SetCommunicationTerminal(aTerminal);
  }
  SaveDevice(aDevice);
  aDevice.SynchronizedAttachVisualDelegates();
  // The clients' cached records came through the terminal just replaced.
  if (dynamic_cast<IDataSource*>(&aDevice))
    for (const TDeviceRef& client : DataSourceClients(aDevice))
      if (auto internal = std::dynamic_pointer_cast<TCommunicationTerminalXMVInternal>(client->CommunicationTerminal()))
        internal->ClearCache();
  if (Journal) {
    // Comparing with a default value tells whether any adjustment was agreed to. Without one only
    // the exchange settings entry is written.
    if (*adjustments != TCommunicationTerminalAdjustments{})
      Journal->JournalDeviceCommonSettingsChanged(aDevice, LoggedUser().get());
    Journal->JournalDeviceExchangeSettingsChanged(aDevice, LoggedUser().get());
  }
  // Checked after the change, so it judges the terminal now in use. The message only informs; the
  // change stands.
  if (aDevice.DataExportMQTT() && !MQTTDataExportAllowed(aDevice))
    aDialogs.ShowMessage(LoadResString(SMQTTExportMessage));
  return true;
}

// ---- deletion

bool ConfirmDataSourceDeletion(const TDevice& aDevice, IUserDialogs& aDialogs) {
  // A device that is no data source, or one without clients, needs no question and counts as
  // confirmed.
  if (!dynamic_cast<const IDataSource*>(&aDevice) || DataSourceClients(aDevice).empty()) return true;
  return aDialogs.Ask({LoadResString(SDataSourceDeletionQuestion), TKind::Confirmation, TButtons::YesNo, false});
}

void DeleteDeviceForever(TDeviceRef aDevice) {
  if (!aDevice) return;
  // Out of the list first: no poll, server or window finds the device from now on.
  Devices().Extract(aDevice.get());
  aDevice->SynchronizedRemoveForeverVisualDelegates();
  RemoveFile(ConfigFile(*aDevice));
  aDevice->DeleteUsersConfigFiles();
  // Journalled before the thread starts, as the reference is moved into it and aDevice is empty
  // afterwards.
  if (Journal) Journal->JournalDeviceDeleted(*aDevice, LoggedUser().get());
  // A download of the device may hold it for a while: it is stopped and waited for away from the
  // main thread, which keeps answering meanwhile.
  StartAnonymousThread([device = std::move(aDevice)]() mutable {
    // The path is taken while the device still exists, since the files are removed by name at the
    // end.
    const std::string database = DatabaseFile(*device);
    device->BeforeDestruction();
    // A database the start has not opened yet is opened now, so that no opening makes it again
    // once it is deleted.
    DeviceDatabaseReady(*device);
    { TMonitorLock lock(device->Monitor()); }
    // The empty lock scope just before waits until whoever holds the monitor lets go, so work
    // under way on the device ends before its connection is closed.
    device->CloseFDConnection();
    // The database goes together with the side files SQLite keeps next to it, and only after the
    // connection was closed, as an open one could still be using them.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) RemoveFile(database + suffix);
    device.reset();
  });
}

// ---- recalculation

std::pair<int64_t, int64_t> TodayPeriod(int64_t aNow) {
  // Cuts the local time down to midnight, then adds the time of day as a fraction of a day. For
  // 14:30 local time the period runs from 00:00:00 to 23:59:59 of the same local date.
  const TDateTime today = DateOf(UnixMsToLocalDateTime(aNow));
  return {LocalDateTimeToUnixMs(today), LocalDateTimeToUnixMs(today + EncodeTime(23, 59, 59, 0))};
}

// Returns once the work has started; without a device no window is shown and no thread starts.
void StartRecalculation(TDeviceRef aDevice, int64_t aStart, int64_t aEnd) {
  if (!aDevice) return;
  std::shared_ptr<IProgressForm> form =
      UserDialogs().CreateProgressForm(aDevice->Name(), LoadResString(SRecalculationProgress), 100, true);
  StartAnonymousThread([device = std::move(aDevice), form = std::move(form), aStart, aEnd]() mutable {
    const std::string label = LoadResString(SRecalculationProgress);
    // The window is the main thread's: the worker hands it its reports and, at the end, its
    // last reference, and never waits for it.
    auto closeProgress = [&form] { MainThread().Queue([shown = std::move(form)]() mutable { shown.reset(); }); };
    try {
      RecalculateCalculatedParameters(*device, aStart, aEnd, [&form, &label](int aPercent) {
        // The cancel button is looked at only when progress is reported, so the work stops at the
        // next report. The exception leaves the recalculation, closes the window below and goes on
        // to the handler of ended threads.
        if (form->Cancelled()) throw std::runtime_error(LoadResString(SRecalculationInterrupted));
        // A queued report holds the window weakly: one that runs after the window was released
        // does nothing and does not keep it alive.
        MainThread().Queue([shown = std::weak_ptr<IProgressForm>(form), label, aPercent] {
          if (auto window = shown.lock()) window->UpdateProgress(label, aPercent);
        });
      });
    } catch (...) {
      // The window is closed on failure too; the exception then goes on, so the completion message
      // is queued only after a full run.
      closeProgress();
      throw;
    }
    closeProgress();
    MainThread().Queue([] { UserDialogs().ShowMessage(LoadResString(SRecalculationCompleted)); });
  });
}

// ---- background threads

void StartAnonymousThread(std::function<void()> aWork) { AnonymousThreads().Start(std::move(aWork)); }

bool WaitForAnonymousThreads(std::chrono::milliseconds aTimeout) { return AnonymousThreads().Wait(aTimeout); }

// Every text declared at the top has its English twin here, tied to it by the address of its
// resource string, so a new text needs an entry in both places.
void RegisterDeviceCommandsModelTexts() {
  AddEnglishResourceStrings({
      {&SDataSourceDeletionQuestion,
       "This device is a data source for other devices. If it is deleted, dependent devices will not be able to "
       "receive new data. Continue?"},
      {&STechNumberQuestion,
       "The technological number of the communication interface with the device differs from the technological "
       "number specified in the common settings.\r\nChange the technological number in the common settings?"},
      {&SPollPeriodWarning,
       "The device polling period is less than the minimum possible for the selected communication interface.\r\nThe "
       "minimum allowed value will be set"},
      {&SEveryMeasurementWarning,
       "It is impossible to use periodic database write mode while processing all data from the data source.\r\nThe "
       "every poll database write mode will be used."},
      {&SOPCServerQuestion,
       "The OPC server has been modified, but the device contains parameters previously created for the previous "
       "server. Different OPC servers may have different internal structures, and their parameter identifiers may "
       "not match. Continue?"},
      {&SMQTTExportMessage,
       "Data will not be exported to the MQTT broker from this device, as the device receives data from the same "
       "MQTT broker to which it is configured to transmit it."},
      {&SRecalculationPeriodText, "Enter recalculation period"},
      {&SRecalculationProgress, "Recalculating the values of calculated parameters..."},
      {&SRecalculationInterrupted,
       "The process of recalculating the values of calculated parameters was interrupted by the user!"},
      {&SRecalculationCompleted, "Recalculation of values of calculated parameters is completed"},
  });
}

}  // namespace km
