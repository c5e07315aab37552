#pragma once
// The service: the running system without windows, started and stopped by the service manager.
// Its start and stop run on the main thread, which then serves the work other threads hand to
// it (journal callbacks, window updates) until a stop is requested.
#include "service/ApplicationCoreUnit.h"

#include <atomic>
#include <memory>
#include <string>

namespace km {

struct TJournalEntry;
class THeadlessDispatcher;
class TInstanceLock;
class TScheduleHandoverWriter;

class TKavexMeroviaService {
 public:
  TKavexMeroviaService();
  ~TKavexMeroviaService();

  // The service's name and its display name in the current language.
  static std::string Name();
  std::string DisplayName() const;
  static std::string Description();

  // InitializeService; raises when a step fails (the service then does not run), and first
  // when this process may not write to the configuration folder, its databases folder or the
  // journal's files, or when another service process runs on the same configuration folder: two
  // would poll every instrument twice and write every row twice.
  void ServiceStart();
  // The line that says on standard error that the service runs, in the current language.
  static std::string StartedText(const std::string& aVersion);
  // Why the service did not start when the system refused one of its threads.
  static std::string ThreadRefusedText(const std::string& aReason);
  // Serves the main thread until Terminate is called (any thread, also a signal handler's).
  void ServiceExecute();
  // FinalizeService.
  void ServiceStop();
  // Asks for the stop (any thread): polls and exchanges under way give up at their next step.
  void Terminate();
  bool Terminated() const { return FTerminated.load(); }

  // An entry of severity Error goes to the system log; the others are not copied.
  static void JournalEvent(const TJournalEntry& aJournalEntry);

 private:
  std::shared_ptr<THeadlessDispatcher> FDispatcher;
  std::unique_ptr<TInstanceLock> FInstanceLock;
  // Made right after the lock was taken: what it wrote tells the desktop program which due
  // moments are this service's.
  std::unique_ptr<TScheduleHandoverWriter> FScheduleHandover;
  std::unique_ptr<TApplicationCore> FCore;
  std::atomic<bool> FTerminated{false};
};

}  // namespace km
