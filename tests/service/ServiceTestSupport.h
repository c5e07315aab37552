#pragma once
// The service program as systemd runs it: a process in the foreground with its configuration
// folder given by XDG_DATA_HOME, its standard error in a file of that folder, which fails the test
// when it holds a sanitizer's report once the service has ended.
#include "base/VersionUnit.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FreePort.h"
#include "tests/support/SanitizerReport.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <vector>

extern char** environ;

namespace km::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TServiceRun {
 public:
  // aLogName: the file of the folder that takes its standard error (a second run on the same
  // folder writes its own).
  // aLauncher: a program that starts the service in its own place (prlimit), by its full path.
  explicit TServiceRun(const fs::path& aDataHome, std::vector<std::string> aArgs = {"-russian"},
                       std::string aLogName = "stderr.log", std::vector<std::string> aLauncher = {})
      : FDataHome(aDataHome), FLogName(std::move(aLogName)) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("XDG_DATA_HOME=", 0) != 0) env.emplace_back(*e);
    env.push_back("XDG_DATA_HOME=" + aDataHome.string());
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    aArgs.insert(aArgs.begin(), KM_SERVICE_PATH);
    aArgs.insert(aArgs.begin(), aLauncher.begin(), aLauncher.end());
    std::vector<char*> argv;
    for (auto& a : aArgs) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string log = StandardErrorFile();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TServiceRun() { Signal(SIGKILL); }
  TServiceRun(const TServiceRun&) = delete;
  TServiceRun& operator=(const TServiceRun&) = delete;

  // What the service wrote to its standard error so far.
  std::string StandardError() const {
    std::ifstream log(StandardErrorFile());
    return std::string((std::istreambuf_iterator<char>(log)), {});
  }

  // Where a service's standard error says that it runs (its start sequence is done), in either
  // language; npos when it does not.
  static size_t StartedAt(const std::string& aLog) {
    for (const std::string& line :
         {"XMVService " + VersionString() + " started\n", "Служба XMVService " + VersionString() + " запущена\n"})
      if (const size_t at = aLog.find(line); at != std::string::npos) return at;
    return std::string::npos;
  }

  // Waits until the service says it runs.
  ::testing::AssertionResult WaitStarted(std::chrono::seconds aLimit = 60s) const {
    return WaitUntil([&] { return StartedAt(StandardError()) != std::string::npos; }, "the service to say it started",
                     aLimit);
  }

  pid_t Pid() const { return FPid; }

  // The exit code after the signal, or -1 (bounded wait; killed after it).
  int Signal(int aSignal) { return Reap(aSignal, 60s); }
  // The exit code of a service that ends by itself, or -1 (killed after aLimit).
  int Exit(std::chrono::seconds aLimit = 60s) { return Reap(0, aLimit); }

 private:
  // Once it has ended, its standard error is checked for a sanitizer's report.
  int Reap(int aSignal, std::chrono::milliseconds aLimit) {
    if (FPid <= 0) return -1;
    const int code = StopChildProcess(FPid, aSignal, aLimit);
    FPid = -1;
    ExpectNoSanitizerReport("XMVService", StandardError());
    return code;
  }
  std::string StandardErrorFile() const { return (FDataHome / FLogName).string(); }

  fs::path FDataHome;
  std::string FLogName;
  pid_t FPid = -1;
};

}  // namespace km::test
