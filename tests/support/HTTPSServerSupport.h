#pragma once
// TLS peers of the tests: a certificate authority of the test's own with a server certificate
// for 127.0.0.1 (made by the openssl CLI), and a server script run as a child process that
// prints "READY <port>" once it listens and stops when its standard input closes.
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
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

// ca.pem, server.pem and server.key in the folder; the server certificate names IP 127.0.0.1.
inline void MakeTestCertificates(const std::string& aFolder) {
  auto run = [](const std::vector<std::string>& aArgs) {
    auto result = RunProcess(aArgs, true);
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
  };
  std::string f = aFolder + "/";
  run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       f + "ca.key", "-out", f + "ca.pem", "-days", "2", "-subj", "/CN=KavexMerovia Test CA", "-addext",
       "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       f + "server.key", "-out", f + "server.csr", "-subj", "/CN=127.0.0.1"});
  {
    std::ofstream extensions(f + "server.ext");
    extensions << "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n";
  }
  run({"openssl", "x509", "-req", "-in", f + "server.csr", "-CA", f + "ca.pem", "-CAkey", f + "ca.key",
       "-CAcreateserial", "-out", f + "server.pem", "-days", "2", "-extfile", f + "server.ext"});
}

// The child runs as long as this object; its port is what it announced.
class TReadyServerProcess {
 public:
  explicit TReadyServerProcess(std::vector<std::string> aArgs) {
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
    if (line.rfind("READY ", 0) != 0) throw std::runtime_error("server did not start: " + line);
    FPort = static_cast<uint16_t>(std::stoi(line.substr(6)));
  }
  ~TReadyServerProcess() {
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
  TReadyServerProcess(const TReadyServerProcess&) = delete;
  TReadyServerProcess& operator=(const TReadyServerProcess&) = delete;

  uint16_t Port() const { return FPort; }
  std::string BaseAddress() const { return "https://127.0.0.1:" + std::to_string(FPort); }

 private:
  pid_t FPid = -1;
  int FInput = -1;
  int FOutput = -1;
  uint16_t FPort = 0;
};

}  // namespace km::test
