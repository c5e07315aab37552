#pragma once
// A peer the tests run as a child process that prints "READY <what it offers>" on its standard
// output once it serves, and ends when its standard input closes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace km::test {

// The child runs as long as this object; a child that does not announce itself within 30 s is a
// failed start ("<aWhat> did not start: ..."). At the end its input closes, and a child still
// running 10 s later is killed, so no test leaves one behind.
class TReadyProcess {
 public:
  TReadyProcess(std::vector<std::string> aArgs, const std::string& aWhat) {
    int input[2], output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (auto& a : aArgs) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    FInput = input[1];
    FOutput = output[0];
    if (spawned != 0) {
      FPid = -1;
      End();
      throw std::runtime_error("posix_spawn");
    }
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{FOutput, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[128];
      const ssize_t n = read(FOutput, buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<size_t>(n));
    }
    if (line.rfind("READY ", 0) != 0) {
      End();
      throw std::runtime_error(aWhat + " did not start: " + line);
    }
    FAnnounced = line.substr(6, line.find('\n') - 6);
  }
  ~TReadyProcess() { End(); }
  TReadyProcess(const TReadyProcess&) = delete;
  TReadyProcess& operator=(const TReadyProcess&) = delete;

  // What followed "READY ": a port, a terminal's path.
  const std::string& Announced() const { return FAnnounced; }

 private:
  void End() {
    if (FInput >= 0) close(FInput);
    if (FOutput >= 0) close(FOutput);
    FInput = FOutput = -1;
    if (FPid <= 0) return;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(FPid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(FPid, SIGKILL);
        waitpid(FPid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FPid = -1;
  }

  pid_t FPid = -1;
  int FInput = -1;
  int FOutput = -1;
  std::string FAnnounced;
};

}  // namespace km::test
