#pragma once
// kavex-emu as a real peer: started with the test's options and an access log, its printed
// address read back, stopped with SIGTERM and reaped (killed when it does not end), and, should
// the test process die first, told to stop by the system. Its standard error is kept in its folder
// and, once it has ended, passed on to the test's and checked for a sanitizer's report.
#include "tests/support/ChildProcess.h"
#include "tests/support/SanitizerReport.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef KM_EMULATOR_PATH
#error "KM_EMULATOR_PATH names kavex-emu; link km_test_support"
#endif

namespace km::test {

class TEmulatorProcess {
 public:
  // aLauncher: a program that starts the emulator in its own place, by its full path.
  explicit TEmulatorProcess(std::vector<std::string> aOptions, const std::vector<std::string>& aLauncher = {}) {
    FLogPath = FFolder.File("access.log");
    FErrorsPath = FFolder.File("stderr.log");
    aOptions.insert(aOptions.begin(), KM_EMULATOR_PATH);
    aOptions.insert(aOptions.begin(), aLauncher.begin(), aLauncher.end());
    aOptions.push_back("--log");
    aOptions.push_back(FLogPath);
    // Made before the fork: the child of a threaded process may not allocate.
    std::vector<char*> argv;
    for (std::string& option : aOptions) argv.push_back(option.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t parent = getpid();
    FPid = fork();
    if (FPid < 0) {
      close(out[0]);
      close(out[1]);
      throw std::runtime_error("fork failed");
    }
    if (FPid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      dup2(out[1], STDOUT_FILENO);
      const int errors = open(FErrorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (errors >= 0) dup2(errors, STDERR_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    FEndpoint = ReadFirstLine(out[0]);
    close(out[0]);
    if (FEndpoint.empty()) {
      Stop();
      throw std::runtime_error("the emulator did not start");
    }
  }
  ~TEmulatorProcess() { Stop(); }
  TEmulatorProcess(const TEmulatorProcess&) = delete;
  TEmulatorProcess& operator=(const TEmulatorProcess&) = delete;

  // The pty path or "host:port" the emulator printed.
  const std::string& Endpoint() const { return FEndpoint; }
  std::string Host() const { return FEndpoint.substr(0, FEndpoint.rfind(':')); }
  uint16_t Port() const { return static_cast<uint16_t>(std::stoul(FEndpoint.substr(FEndpoint.rfind(':') + 1))); }

  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::ifstream file(FLogPath);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }
  // Waits (at most 20 s) until the log holds aCount lines; returns them.
  std::vector<std::string> WaitForLogLines(size_t aCount) const {
    std::vector<std::string> lines;
    (void)WaitUntil(
        [&] {
          lines = LogLines();
          return lines.size() >= aCount;
        },
        std::to_string(aCount) + " lines in the emulator's log", std::chrono::seconds(20));
    return lines;
  }
  void Stop() {
    if (FPid <= 0) return;
    StopChildProcess(FPid, SIGTERM, std::chrono::seconds(20));
    FPid = -1;
    std::ifstream in(FErrorsPath, std::ios::binary);
    const std::string errors((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::cerr << errors << std::flush;
    ExpectNoSanitizerReport("kavex-emu", errors);
  }

 private:
  // The first line the emulator prints; empty when none comes within a minute (a starved machine
  // may take long to start a program).
  static std::string ReadFirstLine(int aFd) {
    std::string line;
    bool complete = false;
    (void)WaitUntil(
        [&] {
          pollfd fd{aFd, POLLIN, 0};
          if (poll(&fd, 1, 200) <= 0) return false;
          char c;
          if (read(aFd, &c, 1) != 1) return true;  // the emulator ended without a word
          if (c == '\n') return complete = true;
          line += c;
          return false;
        },
        "the emulator's address", std::chrono::seconds(60), [] {});
    return complete ? line : "";
  }

  TTempFolder FFolder;
  std::string FLogPath;
  std::string FErrorsPath;
  std::string FEndpoint;
  pid_t FPid = -1;
};

// The emulator's --set bytes: upper-case hexadecimal, two digits a byte.
inline std::string HexOf(const std::vector<uint8_t>& aBytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : aBytes) {
    text += kHex[b >> 4];
    text += kHex[b & 0x0F];
  }
  return text;
}

// Bytes that differ from one address to the next, so a misplaced block shows: i * 7 alone repeats
// every 256 bytes, which would make every 1024-byte block alike.
inline std::vector<uint8_t> Pattern(size_t aCount, uint8_t aSeed = 1) {
  std::vector<uint8_t> bytes(aCount);
  for (size_t i = 0; i < aCount; ++i) bytes[i] = static_cast<uint8_t>(aSeed + i * 7 + i / 256);
  return bytes;
}

}  // namespace km::test
