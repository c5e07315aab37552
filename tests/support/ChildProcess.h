#pragma once
// Ending the programs a test starts as separate processes.
#include "tests/support/WaitUntil.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <string>

namespace km::test {

// Sends aSignal to the child and reaps it. A child still running after aLimit is killed and
// reaped all the same, so no test leaves one behind. Returns the exit code; -1 when the child
// ended by a signal or had to be killed.
inline int StopChildProcess(pid_t aPid, int aSignal, std::chrono::milliseconds aLimit = std::chrono::seconds(60)) {
  if (aPid <= 0) return -1;
  kill(aPid, aSignal);
  int status = 0;
  pid_t reaped = 0;
  const bool ended = static_cast<bool>(WaitUntil(
      [&] {
        reaped = waitpid(aPid, &status, WNOHANG);
        return reaped != 0;
      },
      "process " + std::to_string(aPid) + " to end", aLimit));
  if (!ended) {
    kill(aPid, SIGKILL);
    waitpid(aPid, &status, 0);
    return -1;
  }
  if (reaped < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace km::test
