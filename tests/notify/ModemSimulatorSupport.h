#pragma once
// The GSM modem of the tests (tests/notify/data/modem_sim.py, whose path the test program gets as
// KM_MODEM_SIM_SCRIPT) on a pseudo-terminal, scripted per test, with what it was sent.
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace km::test {

// One thing the modem received: "command" (a line without its CR), "body" (the text entered
// after a prompt, without its Ctrl-Z) or "cancelled" (text entry ended by ESC).
struct TModemRecord {
  std::string Kind;
  std::string Text;  // the bytes as received
  friend bool operator==(const TModemRecord&, const TModemRecord&) = default;
};

inline std::ostream& operator<<(std::ostream& aStream, const TModemRecord& aRecord) {
  return aStream << aRecord.Kind << " " << nlohmann::json(aRecord.Text).dump();
}

class TModemSimulator {
 public:
  // A rule: replies to a command (or "<body>") starting with aMatch, the n-th reply to the n-th
  // use, the last one repeated; a null reply is silence.
  struct TRule {
    std::string Match;
    std::vector<nlohmann::json> Replies;
    int TrickleMs = 0;
    int DelayMs = 0;
  };

  explicit TModemSimulator(const std::vector<TRule>& aRules, const std::string& aDefault = "\r\nOK\r\n") {
    nlohmann::json scenario{{"default", aDefault}, {"rules", nlohmann::json::array()}};
    for (const TRule& rule : aRules)
      scenario["rules"].push_back(
          {{"match", rule.Match}, {"replies", rule.Replies}, {"trickle_ms", rule.TrickleMs}, {"delay_ms", rule.DelayMs}});
    std::ofstream(FFolder.File("scenario.json")) << scenario.dump();
    std::vector<std::string> args{"/usr/bin/python3", KM_MODEM_SIM_SCRIPT, "--script", FFolder.File("scenario.json"),
                                  "--log", FFolder.File("log.jsonl")};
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
    const int spawned = posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    FInput = input[1];
    FOutput = output[0];
    if (spawned != 0) throw std::runtime_error("posix_spawn");
    // "READY <path>", bounded.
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
    if (line.rfind("READY ", 0) != 0) throw std::runtime_error("modem simulator did not start: " + line);
    FPort = line.substr(6, line.find('\n') - 6);
  }
  ~TModemSimulator() {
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
  TModemSimulator(const TModemSimulator&) = delete;
  TModemSimulator& operator=(const TModemSimulator&) = delete;

  // The terminal the client opens ("/dev/pts/N").
  const std::string& Port() const { return FPort; }

  std::vector<TModemRecord> Records() const {
    std::vector<TModemRecord> records;
    std::ifstream log(FFolder.File("log.jsonl"));
    for (std::string line; std::getline(log, line);) {
      const auto record = nlohmann::json::parse(line, nullptr, false);
      if (record.is_discarded()) break;  // a line being written
      std::string text;
      // The simulator writes bytes as code points 0-255: back to bytes.
      const std::string utf8 = record["text"].get<std::string>();
      for (size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
          text += static_cast<char>(b);
        } else {
          if (i + 1 >= utf8.size()) break;
          text += static_cast<char>(((b & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
          ++i;
        }
      }
      records.push_back({record["kind"], text});
    }
    return records;
  }
  // The records once there are at least aCount (bounded wait).
  std::vector<TModemRecord> WaitRecords(size_t aCount, std::chrono::milliseconds aLimit = std::chrono::seconds(60)) const {
    const auto end = std::chrono::steady_clock::now() + aLimit;
    std::vector<TModemRecord> records = Records();
    while (records.size() < aCount && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      records = Records();
    }
    return records;
  }

 private:
  TTempFolder FFolder;
  pid_t FPid = -1;
  int FInput = -1;
  int FOutput = -1;
  std::string FPort;
};

}  // namespace km::test
