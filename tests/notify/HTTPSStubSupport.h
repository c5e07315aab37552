#pragma once
// The messenger API stub of the tests (tests/notify/data/https_stub.py, whose path the test
// program gets as KM_HTTPS_STUB_SCRIPT) as a child process serving HTTPS with a certificate of
// the test's own authority, and the requests it recorded.
#include "tests/support/HTTPSServerSupport.h"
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
  explicit THTTPSStubProcess(const std::string& aCertificates)
      : FServer({"/usr/bin/python3", KM_HTTPS_STUB_SCRIPT, "--dir", FRequests.Path(), "--cert",
                 aCertificates + "/server.pem", "--key", aCertificates + "/server.key"}) {}
  THTTPSStubProcess(const THTTPSStubProcess&) = delete;
  THTTPSStubProcess& operator=(const THTTPSStubProcess&) = delete;

  std::string BaseAddress() const { return FServer.BaseAddress(); }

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
  TReadyServerProcess FServer;
};

}  // namespace km::test
