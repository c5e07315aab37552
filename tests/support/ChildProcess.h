#pragma once
// Starting and ending the programs a test starts as separate processes.
#include "tests/support/SanitizerReport.h"
#include "tests/support/WaitUntil.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace km::test {

namespace detail {

// The standard error of each child SpawnChildProcess started, a temporary file by the child's
// pid, with the program's name, until the child is reaped.
struct TChildErrors {
  std::mutex Lock;
  std::map<pid_t, std::pair<std::string, std::string>> Files;
};
inline TChildErrors& ChildErrors() {
  static TChildErrors errors;
  return errors;
}

// Once the child has ended: what it wrote to its standard error goes on to the test's own (so
// the test's output shows it as before) and is checked for a sanitizer's report.
inline void CheckChildErrors(pid_t aPid) {
  std::pair<std::string, std::string> file;
  {
    TChildErrors& errors = ChildErrors();
    std::lock_guard lock(errors.Lock);
    const auto found = errors.Files.find(aPid);
    if (found == errors.Files.end()) return;
    file = std::move(found->second);
    errors.Files.erase(found);
  }
  std::string text;
  {
    std::ifstream in(file.first, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::error_code ignored;
  std::filesystem::remove(file.first, ignored);
  std::cerr << text << std::flush;
  ExpectNoSanitizerReport(file.second + " (process " + std::to_string(aPid) + ")", text);
}

}  // namespace detail

// Sends aSignal to the child and reaps it. A child still running after aLimit is killed and
// reaped all the same, so no test leaves one behind. Returns the exit code; -1 when the child
// ended by a signal or had to be killed. A child SpawnChildProcess started has its standard error
// checked then: a sanitizer's report there fails the test.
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
  }
  detail::CheckChildErrors(aPid);
  if (!ended || reaped < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts aArgs[0] with aArgs. The environment is this process's without the variables whose
// "NAME=" begins with one of aDropped, followed by aExtra. Its standard error goes to a temporary
// file that StopChildProcess reads once the child has ended. Returns the pid, 0 when it failed.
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
  std::string errors = (std::filesystem::temp_directory_path() / "km-child-stderr-XXXXXX").string();
  const int errorsFd = mkostemp(errors.data(), O_CLOEXEC);
  if (errorsFd < 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, errorsFd, STDERR_FILENO);
  pid_t pid = 0;
  const bool spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(errorsFd);
  if (!spawned) {
    unlink(errors.c_str());
    return 0;
  }
  detail::TChildErrors& children = detail::ChildErrors();
  std::lock_guard lock(children.Lock);
  children.Files[pid] = {errors, std::filesystem::path(args[0]).filename().string()};
  return pid;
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
