#pragma once
// A writer killed at the moment it renames its new file into place: aWork runs in a forked child
// under strace, which answers the child's first rename (or the aNth call of the given system
// calls) with SIGKILL before the call happens (the fault a power cut or a kill -9 at the worst
// moment leaves).
#include "tests/support/ChildProcess.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace km::test {

// The signal that ended the child (SIGKILL when it was killed at the aNth of aCalls, e.g.
// "rename,renameat,renameat2" or "fsync"), 0 when it ended by itself, -1 when strace is missing or
// could not attach.
inline int RunKilledAtCall(const std::function<void()>& aWork, const std::string& aCalls, int aNth) {
  if (!std::filesystem::exists("/usr/bin/strace")) return -1;
  int go[2];
  if (pipe(go) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(go[1]);
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
    char byte = 0;
    if (read(go[0], &byte, 1) != 1) _exit(3);
    aWork();
    _exit(0);
  }
  close(go[0]);
  const std::string pid = std::to_string(child);
  const pid_t tracer =
      SpawnChildProcess({"/usr/bin/strace", "-qq", "-o", "/dev/null", "-e", "trace=" + aCalls, "-e",
                         "inject=" + aCalls + ":error=EIO:signal=SIGKILL:when=" + std::to_string(aNth), "-p", pid},
                        {}, {});
  const auto traced = [&] {
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("TracerPid:", 0) == 0) return std::stoi(line.substr(10)) != 0;
    return false;
  };
  const bool attached = static_cast<bool>(WaitUntil(traced, "strace to attach", std::chrono::seconds(10)));
  const char byte = 1;
  if (!attached || write(go[1], &byte, 1) != 1) {
    close(go[1]);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    StopChildProcess(tracer, SIGKILL);
    return -1;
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
  return ended && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

inline int RunKilledAtRename(const std::function<void()>& aWork) {
  return RunKilledAtCall(aWork, "rename,renameat,renameat2", 1);
}

}  // namespace km::test
