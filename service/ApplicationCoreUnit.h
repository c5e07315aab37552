#pragma once
// The start and stop sequence of the running system, shared by the desktop program and the
// service: users, notification clients, the MQTT exporter, polling threads, journal, the
// pushed-JSON receiver (closed until a device's terminal needs it), devices and their autostart
// polling, the document windows' data sides, the document windows, autobackup, scheduler, TCP
// server, web server, and a devices-tree window for the devices no window holds; on stop the same in
// reverse, the journal and users last. Calls the stopped threads queued for the main thread run
// before the objects they refer to are freed. A
// start that fails part-way stops what it had started before the failure reaches the caller.
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace km {

struct TJournalEntry;
class TDeviceCommunicationThread;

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
    // How long the stop lets notices already handed over go out before it cancels them.
    std::chrono::milliseconds NotificationsGrace{5000};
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

 private:
  // The parts of the start, in start order.
  enum class TPart {
    None,
    Users,
    NotificationClients,
    MQTTExporter,
    PollingThreads,
    Journal,
    KavexPassiveJSONUDPServer,
    Devices,
    Windows,
    DocumentWindows,
    Autobackup,
    Scheduler,
    TCPServer,
    WebServer,
    LostAndFound
  };

  void StartSequence();
  void Start(TPart aPart, const char* aName);
  // Whether the start reached aPart (a part whose step failed counts: it may have made some).
  bool Reached(TPart aPart) const { return FReached >= aPart; }
  void Stop(const char* aName);
  // Runs what was queued for the main thread, when called on it.
  void PumpMainThread();

  TOptions FOptions;
  bool FInitialized = false;
  TPart FReached = TPart::None;
};

}  // namespace km
