#pragma once
// A writer killed at the moment it renames its new file into place: aWork runs in a forked child
// under strace, which answers the child's first rename (or the aNth call of the given system
// calls) with SIGKILL before the call happens (the fault a power cut or a kill -9 at the worst
// moment leaves), or with an error alone (a failing disk).
#include "tests/support/ChildProcess.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace km::test {

// How a child run under strace's fault injection ended.
struct TFaultRun {
  bool Traced = false;  // strace attached before the work began
  int Signal = 0;       // the signal that ended the child, 0 when it exited
  int ExitCode = 0;
};

// aPrepare runs in a forked child first, untraced; then strace attaches and aWork runs, the aNth
// of aCalls (e.g. "rename,renameat,renameat2" or "fsync") answered with EIO, and with SIGKILL
// before the call happens when aKill; none when aNth is 0 (strace counts at most 65535). aTrace,
// when given, receives strace's log of aCalls.
inline TFaultRun RunWithFaultAtCall(const std::function<void()>& aPrepare, const std::function<void()>& aWork,
                                    const std::string& aCalls, int aNth, bool aKill, const std::string& aTrace = {}) {
  TFaultRun run;
  if (!std::filesystem::exists("/usr/bin/strace")) return run;
  int go[2], ready[2];
  if (pipe(go) != 0) return run;
  if (pipe(ready) != 0) {
    close(go[0]);
    close(go[1]);
    return run;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(go[1]);
    close(ready[0]);
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
    aPrepare();
    char byte = 0;
    if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(3);
    aWork();
    _exit(0);
  }
  close(go[0]);
  close(ready[1]);
  // The preparation is bounded as the work is: a child that never gets ready is killed.
  pollfd prepared{ready[0], POLLIN, 0};
  char byte = 0;
  const bool isReady = poll(&prepared, 1, 120000) == 1 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  const std::string pid = std::to_string(child);
  pid_t tracer = -1;
  const auto traced = [&] {
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("TracerPid:", 0) == 0) return std::stoi(line.substr(10)) != 0;
    return false;
  };
  if (isReady) {
    std::vector<std::string> strace{"/usr/bin/strace", "-qq", "-o", aTrace.empty() ? "/dev/null" : aTrace, "-e",
                                    "trace=" + aCalls, "-p",  pid};
    if (aNth > 0)
      strace.insert(strace.end() - 2, {"-e", "inject=" + aCalls + ":error=EIO" + (aKill ? ":signal=SIGKILL" : "") +
                                                 ":when=" + std::to_string(aNth)});
    tracer = SpawnChildProcess(strace, {}, {});
    run.Traced = static_cast<bool>(WaitUntil(traced, "strace to attach", std::chrono::seconds(10)));
  }
  if (!run.Traced || write(go[1], &byte, 1) != 1) {
    run.Traced = false;
    close(go[1]);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    if (tracer > 0) StopChildProcess(tracer, SIGKILL);
    return run;
  }
  close(go[1]);
  // Bounded: a child that neither ends nor is killed (it hangs in its work) is killed after it.
  int status = 0;
  const ::testing::AssertionResult ended =
      WaitUntil([&] { return waitpid(child, &status, WNOHANG) != 0; }, "the writer to end", std::chrono::seconds(60));
  if (!ended) {
    ADD_FAILURE() << ended.message();
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  StopChildProcess(tracer, 0, std::chrono::seconds(10));
  run.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The signal that ended the child (SIGKILL when it was killed at the aNth of aCalls), 0 when it
// ended by itself, -1 when strace is missing or could not attach.
inline int RunKilledAtCall(const std::function<void()>& aWork, const std::string& aCalls, int aNth) {
  const TFaultRun run = RunWithFaultAtCall([] {}, aWork, aCalls, aNth, true);
  return run.Traced ? run.Signal : -1;
}

inline int RunKilledAtRename(const std::function<void()>& aWork) {
  return RunKilledAtCall(aWork, "rename,renameat,renameat2", 1);
}

}  // namespace km::test
