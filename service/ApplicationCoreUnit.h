#pragma once
// The start and stop sequence of the running system, shared by the desktop program and the
// service: users, polling threads, journal, devices and their autostart polling, autobackup and
// scheduler; on stop the same in reverse, the journal last.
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
    // Runs on the main thread for every written journal entry.
    std::function<void(const TJournalEntry&)> JournalEventCallback;
    // Runs on the producer's thread for every journal entry as it is queued, database or not.
    std::function<void(const TJournalEntry&)> JournalSink;
    // Told when the journal could not be opened (the start goes on; the journal keeps trying).
    std::function<void(const std::string&)> JournalInitializationFailed;
    // End handler of the polling threads (the desktop program reports a thread that died).
    std::function<void(TDeviceCommunicationThread&)> PollingThreadTerminated;
  };

  explicit TApplicationCore(TOptions aOptions);
  // Finalize when Initialize ran and Finalize did not.
  ~TApplicationCore();
  TApplicationCore(const TApplicationCore&) = delete;
  TApplicationCore& operator=(const TApplicationCore&) = delete;

  // An exception of a step ends the start; what was made is released by Finalize.
  void Initialize();
  void Finalize();
  bool Initialized() const { return FInitialized; }

 private:
  TOptions FOptions;
  bool FInitialized = false;
};

}  // namespace km
