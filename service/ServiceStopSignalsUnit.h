#pragma once
// The stop signals of the service program. SIGTERM (systemd's stop), SIGINT (Ctrl+C) and SIGHUP
// (a closed terminal; systemd's reload, which the service does not offer) all ask for the
// ordered stop: the journal gets "Служба остановлена". They are blocked in every thread and
// taken by one thread of their own, so no handler ever runs in the middle of other work.
//
// A second stop signal while the stop runs ends the process at once (the operator's way out if
// a stop ever hangs): every database change is a committed transaction, so nothing on disk is
// left half written; what the journal had not yet written of the stop is lost.
#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

namespace km {

class TServiceStopSignals {
 public:
  // Blocks the stop signals in the calling thread and in every thread started from it later:
  // call it before any other thread starts.
  static void Block();

  // Starts the thread that takes the signals; aOnStop runs on it for the first stop signal.
  explicit TServiceStopSignals(std::function<void()> aOnStop);
  // Ends and joins that thread.
  ~TServiceStopSignals();
  TServiceStopSignals(const TServiceStopSignals&) = delete;
  TServiceStopSignals& operator=(const TServiceStopSignals&) = delete;

  // The exit status of a process ended by a second stop signal: 128 + the signal, as a shell has it.
  static int ForcedExitCode(int aSignal) { return 128 + aSignal; }

 private:
  void Wait();

  std::function<void()> FOnStop;
  std::atomic<bool> FFinished{false};
  std::thread FThread;
};

}  // namespace km
