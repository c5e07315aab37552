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
  // aMode: "plain", "starttls" or "implicit"; with a user the server checks AUTH.
  TSMTPServerProcess(const std::string& aMode, const std::string& aCertificates, const std::string& aUser = "",
                     const std::string& aPassword = "")
      : FProcess(Arguments(FMails, aMode, aCertificates, aUser, aPassword), "SMTP server"),
        FPort(static_cast<uint16_t>(std::stoi(FProcess.Announced()))) {}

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
  static std::vector<std::string> Arguments(const TMailFolder& aMails, const std::string& aMode,
                                            const std::string& aCertificates, const std::string& aUser,
                                            const std::string& aPassword) {
    std::vector<std::string> args{"/usr/bin/python3", KM_SMTP_SERVER_SCRIPT, "--mode",
                                  aMode, "--dir", aMails.Path(), "--cert", aCertificates + "/server.pem", "--key",
                                  aCertificates + "/server.key"};
    if (!aUser.empty()) args.insert(args.end(), {"--user", aUser, "--password", aPassword});
    return args;
  }

  TMailFolder FMails;
  TReadyProcess FProcess;
  uint16_t FPort;
};

}  // namespace km::test
