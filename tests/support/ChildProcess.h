#pragma once
// Ending the programs a test starts as separate processes.
#include "tests/support/WaitUntil.h"

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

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

// Starts aArgs[0] with aArgs. The environment is this process's without the variables whose
// "NAME=" begins with one of aDropped, followed by aExtra. Returns the pid, 0 when it failed.
inline pid_t SpawnChildProcess(const std::vector<std::string>& aArgs, const std::vector<std::string>& aExtra,
                               const std::vector<std::string>& aDropped) {
  std::vector<std::string> env = aExtra;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    bool dropped = false;
    for (const std::string& prefix : aDropped) dropped = dropped || entry.rfind(prefix, 0) == 0;
    if (!dropped) env.push_back(entry);
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = aArgs;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : 0;
}

// The desktop program's environment in a test: offscreen, its own lock folder and home.
inline std::vector<std::string> DesktopProgramEnvironment(const std::string& aLocks, const std::string& aHome) {
  return {"QT_QPA_PLATFORM=offscreen", "KM_LOCK_FOLDER=" + aLocks, "HOME=" + aHome};
}
inline const std::vector<std::string> DesktopProgramDroppedVariables{"QT_", "KM_LOCK", "HOME="};

// Starts the desktop program aProgram (a test's copy of it) under strace, which writes every file
// the program and its threads open to aTrace. LeakSanitizer stops a program's threads through
// ptrace at its exit, which a program strace already traces cannot give it: it reports a fatal
// error instead and the program ends with 1. The traced program's leaks go unchecked (the same
// program runs untraced in the other tests); a build without the sanitizer ignores the option.
inline pid_t SpawnDesktopProgramTracingOpens(const std::string& aTrace, const std::string& aProgram,
                                             const std::string& aLocks, const std::string& aHome) {
  std::vector<std::string> environment = DesktopProgramEnvironment(aLocks, aHome);
  const char* leakOptions = getenv("LSAN_OPTIONS");
  environment.push_back(std::string("LSAN_OPTIONS=") + (leakOptions ? leakOptions : "") + " detect_leaks=0");
  std::vector<std::string> dropped = DesktopProgramDroppedVariables;
  dropped.push_back("LSAN_OPTIONS=");
  return SpawnChildProcess({"/usr/bin/strace", "-f", "-qq", "-e", "trace=openat", "-o", aTrace, aProgram, "-portable",
                            "-nosplash", "-russian"},
                           environment, dropped);
}

// Ends a program started under strace (aTracer): the stop request goes to the program, and strace
// ends with it and gives its exit code (-1 when it had to be killed).
inline int StopTracedProgram(pid_t aTracer) {
  std::ifstream children("/proc/" + std::to_string(aTracer) + "/task/" + std::to_string(aTracer) + "/children");
  pid_t traced = 0;
  children >> traced;
  if (traced > 0) kill(traced, SIGTERM);
  return StopChildProcess(aTracer, traced > 0 ? 0 : SIGTERM);
}

// How many lines of a text file (a trace) hold aText.
inline int CountLinesWith(const std::string& aFile, const std::string& aText) {
  std::ifstream in(aFile);
  int count = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find(aText) != std::string::npos) ++count;
  return count;
}

}  // namespace km::test
