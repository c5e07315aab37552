#pragma once
// The start and stop sequence of the running system, shared by the desktop program and the
// service, as one table of steps: users, notification clients, the MQTT exporter, polling
// threads, journal, the pushed-JSON receiver (closed until a device's terminal needs it), the OPC
// server's switches (connected OPC clients are told first of all when the stop begins), devices
// and their autostart polling, the document windows' data sides, the document windows,
// autobackup, scheduler, TCP server, web server, and a devices-tree window for the devices no
// window holds. The start walks the table forwards; the stop walks it backwards once per stop
// stage, so that OPC clients hear of it first, scheduled work ends, then everything that reaches
// a device, then the devices close, and the journal and users go last. Calls the stopped threads queued for the
// main thread run before the objects they refer to are freed. A start that fails part-way stops
// what it had started before the failure reaches the caller. A new process-wide object is one
// row of the table (ApplicationCoreUnit.cpp).
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace km {

struct TJournalEntry;
class TDeviceCommunicationThread;
class TScheduleHandoverWriter;

class TApplicationCore {
 public:
  struct TOptions {
    // The service journals its own start and stop and always starts autostart devices; the
    // desktop program journals the program's and stands aside while the service runs.
    bool Service = false;
    // The first start after restoring a backup of another system leaves autostart polling off.
    bool SkipAutostart = false;
    // Runs on the main thread for every written journal entry.
    std::function<void(const TJournalEntry&)> JournalEventCallback;
    // Runs on the producer's thread for every journal entry as it is queued, database or not.
    std::function<void(const TJournalEntry&)> JournalSink;
    // Told when the journal could not be opened (the start goes on; the journal keeps trying).
    std::function<void(const std::string&)> JournalInitializationFailed;
    // End handler of the polling threads (the desktop program reports a thread that died).
    std::function<void(TDeviceCommunicationThread&)> PollingThreadTerminated;
    // Told "start <part>" before each step of the start and "stop <part>" before each step of
    // the stop that undoes a part the start reached; a raise fails that start step. For tests.
    std::function<void(const std::string& aStep)> OnStep;
    // Told when an e-mail send starts (true) and ends (false); any thread.
    std::function<void(bool)> EmailInProcess;
    // Told when an SMS send starts (true) and ends (false); any thread.
    std::function<void(bool)> SMSInProcess;
    // Likewise for a sound played and for Telegram and Viber messages.
    std::function<void(bool)> SoundInProcess;
    std::function<void(bool)> TelegramInProcess;
    std::function<void(bool)> ViberInProcess;
    // True when an automatic backup's thread is about to start, false when it has ended; from
    // the thread that starts or ends it.
    std::function<void(bool)> AutobackupInProcess;
    // Before and after each datagram the pushed-JSON receiver handles, and each request the TCP
    // server answers; the servers queue them to the main thread.
    std::function<void()> PushedJSONTaskStart;
    std::function<void()> PushedJSONTaskEnd;
    std::function<void()> TCPServerTaskStart;
    std::function<void()> TCPServerTaskEnd;
    // Makes the document windows of the configuration, after the devices and before the
    // autobackup and scheduler that run their autoreports; the service has none yet.
    std::function<void()> LoadDocumentWindows;
    // Frees them again: after the scheduler stopped, before polling stops and devices go.
    std::function<void()> FreeDocumentWindows;
    // How long, from the moment the stop was asked for, notices and autoreport mails already
    // handed over may still go out before they are cancelled: short enough that a mail server
    // that does not answer leaves the whole stop within five seconds.
    std::chrono::milliseconds NotificationsGrace{3000};
    // Around each web request's work on the main thread; the web server queues them there.
    std::function<void()> WebServerSynchronizeStart;
    std::function<void()> WebServerSynchronizeEnd;
    // The service's word to the desktop program on the folder's schedules, said from the moment
    // it took the folder's lock (not owned): its scheduler takes over once everything else is up,
    // from a moment it names then, and says what it has run after each tick.
    TScheduleHandoverWriter* ScheduleHandover = nullptr;
  };

  explicit TApplicationCore(TOptions aOptions);
  // Finalize when Initialize ran and Finalize did not.
  ~TApplicationCore();
  TApplicationCore(const TApplicationCore&) = delete;
  TApplicationCore& operator=(const TApplicationCore&) = delete;

  // An exception of a step ends the start: its message is journalled when the journal is up,
  // what was started is stopped as Finalize stops it, and the exception goes on to the caller.
  void Initialize();
  void Finalize();
  bool Initialized() const { return FInitialized; }

  // The table as text, one step a line: its name, which program runs it, and the stop stages in
  // which it stops something; then the stages in the order the stop walks them.
  static std::string StepTable();
  // What a whole start and stop of the service (aService) or the desktop program tells OnStep,
  // read from the table.
  static std::vector<std::string> StepOrder(bool aService);

 private:
  struct TStep;
  static const std::vector<TStep>& Steps();
  // Whether the program this core runs in runs aStep.
  bool Runs(const TStep& aStep) const;
  // Whether the start reached the step named aName (a step whose start failed counts: it may
  // have made something).
  bool Reached(const char* aName) const;

  // The steps' starts and stops, in table order (ApplicationCoreUnit.cpp says which stop stage
  // each stop runs in).
  void RemoveLeftoverFiles();
  void StartUsers();
  void FreeUsers();
  void StartNotificationClients();
  void EndNotifications();
  void FreeNotificationClients();
  void StartMQTTExporter();
  void FreeMQTTExporter();
  void StartPollingThreads();
  void FreePollingThreads();
  void StartJournal();
  void FreeJournal();
  void StartKavexPassiveJSONUDPServer();
  void FreeKavexPassiveJSONUDPServer();
  void StartDevices();
  void StopPolling();
  void FreeDevices();
  void StartWindows();
  void FreeWindows();
  void StartDocumentWindows();
  void FreeDocumentWindows();
  void StartAutobackup();
  void StartScheduler();
  void FreeScheduler();
  void StartTCPServer();
  void FreeTCPServer();
  void StartWebServer();
  void FreeWebServer();
  void StartOPCServer();
  void NotifyOPCClients();
  void StartLostAndFound();
  void HandOverSchedules();
  void EndScheduleHandover();

  // Runs what was queued for the main thread, when called on it.
  void PumpMainThread();

  TOptions FOptions;
  bool FInitialized = false;
  // The index of the last step whose start began; -1 before the first.
  int FReached = -1;
  // When the stop under way was asked for.
  std::chrono::steady_clock::time_point FStopBegan;
};

}  // namespace km
