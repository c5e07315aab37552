#pragma once
// The GSM modem of the tests (tests/notify/data/modem_sim.py, whose path the test program gets as
// KM_MODEM_SIM_SCRIPT) on a pseudo-terminal, scripted per test, with what it was sent.
#include "tests/support/ReadyProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

  explicit TModemSimulator(const std::vector<TRule>& aRules, const std::string& aDefault = "\r\nOK\r\n")
      : FProcess(Arguments(FFolder, aRules, aDefault), "modem simulator") {}

  // The terminal the client opens ("/dev/pts/N").
  const std::string& Port() const { return FProcess.Announced(); }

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
  std::vector<TModemRecord> WaitRecords(size_t aCount,
                                        std::chrono::milliseconds aLimit = std::chrono::seconds(60)) const {
    const auto end = std::chrono::steady_clock::now() + aLimit;
    std::vector<TModemRecord> records = Records();
    while (records.size() < aCount && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      records = Records();
    }
    return records;
  }

 private:
  // The scenario file the simulator follows, written before it starts, and its command line.
  static std::vector<std::string> Arguments(const TTempFolder& aFolder, const std::vector<TRule>& aRules,
                                            const std::string& aDefault) {
    nlohmann::json scenario{{"default", aDefault}, {"rules", nlohmann::json::array()}};
    for (const TRule& rule : aRules)
      scenario["rules"].push_back({{"match", rule.Match},
                                   {"replies", rule.Replies},
                                   {"trickle_ms", rule.TrickleMs},
                                   {"delay_ms", rule.DelayMs}});
    std::ofstream(aFolder.File("scenario.json")) << scenario.dump();
    return {"/usr/bin/python3",       KM_MODEM_SIM_SCRIPT, "--script", aFolder.File("scenario.json"), "--log",
            aFolder.File("log.jsonl")};
  }

  TTempFolder FFolder;
  TReadyProcess FProcess;
};

}  // namespace km::test
