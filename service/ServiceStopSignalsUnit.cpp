#include "service/ServiceStopSignalsUnit.h"

#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <string>
#include <syslog.h>
#include <unistd.h>

namespace km {

namespace {

// SIGUSR2 is the wake-up of the waiting thread at the end; from outside it is ignored.
sigset_t WaitedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR2}) sigaddset(&set, s);
  return set;
}

}  // namespace

void TServiceStopSignals::Block() {
  const sigset_t set = WaitedSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TServiceStopSignals::TServiceStopSignals(std::function<void()> aOnStop) : FOnStop(std::move(aOnStop)) {
  Block();
  FThread = std::thread([this] { Wait(); });
}

TServiceStopSignals::~TServiceStopSignals() {
  FFinished = true;
  pthread_kill(FThread.native_handle(), SIGUSR2);
  FThread.join();
}

void TServiceStopSignals::Wait() {
  const sigset_t set = WaitedSignals();
  bool stopping = false;
  while (!FFinished) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0 || signal == SIGUSR2) continue;
    if (!stopping) {
      stopping = true;
      FOnStop();
      continue;
    }
    // Both programs take their stop signals here: the message names the one that prints it.
    const std::string text = std::string(program_invocation_short_name) + ": second stop signal (" +
                             sigabbrev_np(signal) + ") while stopping: ending at once\n";
    (void)!write(STDERR_FILENO, text.data(), text.size());
    syslog(LOG_WARNING, "%s", text.c_str());
    _exit(ForcedExitCode(signal));
  }
}

}  // namespace km
