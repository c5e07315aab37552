#pragma once
// The SMTP server of the tests (aiosmtpd, tests/notify/data/smtp_server.py, whose path the test
// program gets as KM_SMTP_SERVER_SCRIPT) as a child process,
// with the test certificates of tests/support.
#include "platform/Process.h"
#include "tests/support/HTTPSServerSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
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

class TSMTPServerProcess {
  // The folder the server writes its summaries into, removed with the server.
  struct TMailFolder {
    TMailFolder() {
      std::string pattern = (std::filesystem::temp_directory_path() / "km-smtp-XXXXXX").string();
      if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
      FPath = pattern;
    }
    ~TMailFolder() {
      std::error_code ec;
      std::filesystem::remove_all(FPath, ec);
    }
    const std::string& Path() const { return FPath; }
    std::string FPath;
  };

 public:
  // aMode: "plain", "starttls" or "implicit"; with a user the server checks AUTH.
  TSMTPServerProcess(const std::string& aMode, const std::string& aCertificates, const std::string& aUser = "",
                     const std::string& aPassword = "") {
    std::vector<std::string> args{"/usr/bin/python3", KM_SMTP_SERVER_SCRIPT, "--mode",
                                  aMode, "--dir", FMails.Path(), "--cert", aCertificates + "/server.pem", "--key",
                                  aCertificates + "/server.key"};
    if (!aUser.empty()) args.insert(args.end(), {"--user", aUser, "--password", aPassword});
    int input[2], output[2];
    if (pipe(input) != 0 || pipe(output) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int spawned = posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    FInput = input[1];
    FOutput = output[0];
    if (spawned != 0) throw std::runtime_error("posix_spawn");
    // "READY <port>", bounded.
    std::string line;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{FOutput, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[64];
      ssize_t n = read(FOutput, buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<size_t>(n));
    }
    if (line.rfind("READY ", 0) != 0) throw std::runtime_error("SMTP server did not start: " + line);
    FPort = static_cast<uint16_t>(std::stoi(line.substr(6)));
  }
  ~TSMTPServerProcess() {
    close(FInput);
    close(FOutput);
    int status = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(FPid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(FPid, SIGKILL);
        waitpid(FPid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  TSMTPServerProcess(const TSMTPServerProcess&) = delete;
  TSMTPServerProcess& operator=(const TSMTPServerProcess&) = delete;

  uint16_t Port() const { return FPort; }

  // The summaries of the mails received so far, in order.
  std::vector<nlohmann::json> Mails() const {
    std::vector<nlohmann::json> mails;
    for (int i = 1;; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/mail%03d.json", i);
      std::ifstream file(FMails.Path() + name);
      if (!file) break;
      mails.push_back(nlohmann::json::parse(file));
    }
    return mails;
  }
  // Waits (bounded) until aCount mails arrived.
  std::vector<nlohmann::json> WaitMails(size_t aCount, std::chrono::seconds aLimit = std::chrono::seconds(30)) const {
    auto end = std::chrono::steady_clock::now() + aLimit;
    std::vector<nlohmann::json> mails = Mails();
    while (mails.size() < aCount && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      mails = Mails();
    }
    return mails;
  }

 private:
  TMailFolder FMails;
  pid_t FPid = -1;
  int FInput = -1;
  int FOutput = -1;
  uint16_t FPort = 0;
};

}  // namespace km::test
