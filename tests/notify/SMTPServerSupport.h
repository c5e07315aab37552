#pragma once
// The SMTP server of the tests (aiosmtpd, tests/notify/data/smtp_server.py, whose path the test
// program gets as KM_SMTP_SERVER_SCRIPT) as a child process,
// with the test certificates of tests/support.
#include "platform/Process.h"
#include "tests/support/HTTPSServerSupport.h"
#include "tests/support/ReadyProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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
  // aMode: "plain", "starttls", "implicit" or "stripped" (STARTTLS taken out of the EHLO reply of
  // a server able to do it); with a user the server checks AUTH.
  TSMTPServerProcess(const std::string& aMode, const std::string& aCertificates, const std::string& aUser = "",
                     const std::string& aPassword = "")
      : FProcess(Arguments(FMails, aMode, aCertificates, aUser, aPassword), "SMTP server"),
        FPort(static_cast<uint16_t>(std::stoi(FProcess.Announced()))) {}

  uint16_t Port() const { return FPort; }

  // The summaries of the mails received so far, in order.
  std::vector<nlohmann::json> Mails() const { return Summaries("mail"); }
  // The summaries of the AUTH attempts so far (mechanism, whether under TLS), in order.
  std::vector<nlohmann::json> Logins() const { return Summaries("auth"); }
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
  std::vector<nlohmann::json> Summaries(const std::string& aPrefix) const {
    std::vector<nlohmann::json> summaries;
    for (int i = 1;; ++i) {
      char number[16];
      std::snprintf(number, sizeof number, "%03d", i);
      std::ifstream file(FMails.Path() + "/" + aPrefix + number + ".json");
      if (!file) break;
      summaries.push_back(nlohmann::json::parse(file));
    }
    return summaries;
  }

  static std::vector<std::string> Arguments(const TMailFolder& aMails, const std::string& aMode,
                                            const std::string& aCertificates, const std::string& aUser,
                                            const std::string& aPassword) {
    std::vector<std::string> args{"/usr/bin/python3",
                                  KM_SMTP_SERVER_SCRIPT,
                                  "--mode",
                                  aMode,
                                  "--dir",
                                  aMails.Path(),
                                  "--cert",
                                  aCertificates + "/server.pem",
                                  "--key",
                                  aCertificates + "/server.key"};
    if (!aUser.empty()) args.insert(args.end(), {"--user", aUser, "--password", aPassword});
    return args;
  }

  TMailFolder FMails;
  TReadyProcess FProcess;
  uint16_t FPort;
};

}  // namespace km::test
