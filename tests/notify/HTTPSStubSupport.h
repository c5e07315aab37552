#pragma once
// The messenger API stub of the tests (tests/notify/data/https_stub.py, whose path the test
// program gets as KM_HTTPS_STUB_SCRIPT) as a child process serving HTTPS with a certificate of
// the test's own authority, and the requests it recorded.
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace km::test {

class THTTPSStubProcess {
 public:
  // aCertificates: a folder made by MakeTestCertificates.
  explicit THTTPSStubProcess(const std::string& aCertificates) {
    std::vector<std::string> args{"/usr/bin/python3", KM_HTTPS_STUB_SCRIPT, "--dir", FRequests.Path(),
                                  "--cert", aCertificates + "/server.pem", "--key", aCertificates + "/server.key"};
    int input[2], output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    FInput = input[1];
    FOutput = output[0];
    if (spawned != 0) throw std::runtime_error("posix_spawn");
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{FOutput, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[64];
      const ssize_t n = read(FOutput, buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<size_t>(n));
    }
    if (line.rfind("READY ", 0) != 0) throw std::runtime_error("HTTPS stub did not start: " + line);
    FPort = static_cast<uint16_t>(std::stoi(line.substr(6)));
  }
  ~THTTPSStubProcess() {
    close(FInput);
    close(FOutput);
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
  }
  THTTPSStubProcess(const THTTPSStubProcess&) = delete;
  THTTPSStubProcess& operator=(const THTTPSStubProcess&) = delete;

  std::string BaseAddress() const { return "https://127.0.0.1:" + std::to_string(FPort); }

  // The requests recorded so far, in order.
  std::vector<nlohmann::json> Requests() const {
    std::vector<nlohmann::json> requests;
    for (int i = 1;; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/request%03d.json", i);
      std::ifstream file(FRequests.Path() + name);
      if (!file) break;
      requests.push_back(nlohmann::json::parse(file));
    }
    return requests;
  }

 private:
  TTempFolder FRequests;
  pid_t FPid = -1;
  int FInput = -1;
  int FOutput = -1;
  uint16_t FPort = 0;
};

}  // namespace km::test
