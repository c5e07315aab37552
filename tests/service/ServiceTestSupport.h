#pragma once
// The service program as systemd runs it: a process in the foreground with its configuration
// folder given by XDG_DATA_HOME, its standard error in a file of that folder.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace km::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TServiceRun {
 public:
  explicit TServiceRun(const fs::path& aDataHome, std::vector<std::string> aArgs = {"-russian"})
      : FDataHome(aDataHome) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("XDG_DATA_HOME=", 0) != 0) env.emplace_back(*e);
    env.push_back("XDG_DATA_HOME=" + aDataHome.string());
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    aArgs.insert(aArgs.begin(), KM_SERVICE_PATH);
    std::vector<char*> argv;
    for (auto& a : aArgs) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string log = (aDataHome / "stderr.log").string();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TServiceRun() { Signal(SIGKILL); }

  // Waits until the service says it runs (its start sequence is done).
  bool WaitStarted(std::chrono::seconds aLimit = 60s) const {
    auto end = std::chrono::steady_clock::now() + aLimit;
    while (std::chrono::steady_clock::now() < end) {
      std::ifstream log(FDataHome / "stderr.log");
      std::string text((std::istreambuf_iterator<char>(log)), {});
      if (text.find("started") != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // The exit code after the signal, or -1 (bounded wait).
  int Signal(int aSignal) {
    if (FPid <= 0) return -1;
    kill(FPid, aSignal);
    int status = 0;
    auto end = std::chrono::steady_clock::now() + 60s;
    while (waitpid(FPid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(FPid, SIGKILL);
        waitpid(FPid, &status, 0);
        FPid = -1;
        return -1;
      }
      std::this_thread::sleep_for(10ms);
    }
    FPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  fs::path FDataHome;
  pid_t FPid = -1;
};

}  // namespace km::test
