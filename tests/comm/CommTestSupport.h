#pragma once
// Peers and instruments for the exchange tests: the emulated instrument as a child process, a
// raw pseudo-terminal peer, a private lock folder and a recorder of protocol pauses.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "comm/ExchangeUtilityUnit.h"
#include "platform/NamedMutex.h"

namespace km::test {

// A fresh folder under the temporary folder, removed with the object.
class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "km-comm-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
  }
  ~TTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

// Link locks of a test go to a folder of its own, so parallel test processes never meet.
class TPrivateLockFolder {
 public:
  TPrivateLockFolder() { SetNamedMutexFolder(FFolder.Path()); }
  ~TPrivateLockFolder() { SetNamedMutexFolder(""); }
  const std::string& Path() const { return FFolder.Path(); }

 private:
  TTempFolder FFolder;
};

// Replaces the protocol pauses for the lifetime of the object.
class TPauseHook {
 public:
  explicit TPauseHook(TExchangePauseHook aHook) { SetExchangePauseHook(std::move(aHook)); }
  ~TPauseHook() { SetExchangePauseHook(nullptr); }
  TPauseHook(const TPauseHook&) = delete;
  TPauseHook& operator=(const TPauseHook&) = delete;
};

// Socket time-outs of the exchanges for the lifetime of the object; the defaults come back after.
class TTimeoutsScope {
 public:
  explicit TTimeoutsScope(const TExchangeTimeouts& aTimeouts) { SetExchangeTimeouts(aTimeouts); }
  ~TTimeoutsScope() { SetExchangeTimeouts(TExchangeTimeouts{}); }
  TTimeoutsScope(const TTimeoutsScope&) = delete;
  TTimeoutsScope& operator=(const TTimeoutsScope&) = delete;
};

// Records every protocol pause and sleeps aRealMsPerPause of real time instead, so a test sees
// the pauses the protocol asks for while its peer still gets time to answer.
class TPauseRecorder {
 public:
  explicit TPauseRecorder(uint32_t aRealMsPerPause = 0) {
    SetExchangePauseHook([this, aRealMsPerPause](uint32_t aMs) {
      {
        std::lock_guard<std::mutex> guard(FLock);
        FPauses.push_back(aMs);
      }
      if (aRealMsPerPause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(aRealMsPerPause));
    });
  }
  ~TPauseRecorder() { SetExchangePauseHook(nullptr); }
  std::vector<uint32_t> Pauses() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FPauses;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(FLock);
    FPauses.clear();
  }

 private:
  mutable std::mutex FLock;
  std::vector<uint32_t> FPauses;
};

// kavex-emu started with the given options plus an access log; stopped with SIGTERM.
class TEmulatorProcess {
 public:
  explicit TEmulatorProcess(std::vector<std::string> aOptions) {
    FLogPath = FFolder.Path() + "/access.log";
    aOptions.insert(aOptions.begin(), KM_EMULATOR_PATH);
    aOptions.push_back("--log");
    aOptions.push_back(FLogPath);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    FPid = fork();
    if (FPid < 0) throw std::runtime_error("fork failed");
    if (FPid == 0) {
      dup2(out[1], STDOUT_FILENO);
      std::vector<char*> argv;
      for (std::string& option : aOptions) argv.push_back(option.data());
      argv.push_back(nullptr);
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
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<std::string> lines = LogLines();
    while (lines.size() < aCount && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      lines = LogLines();
    }
    return lines;
  }
  void Stop() {
    if (FPid <= 0) return;
    kill(FPid, SIGTERM);
    int status = 0;
    waitpid(FPid, &status, 0);
    FPid = -1;
  }

 private:
  static std::string ReadFirstLine(int aFd) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd fd{aFd, POLLIN, 0};
      if (poll(&fd, 1, 200) <= 0) continue;
      char c;
      if (read(aFd, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return "";
  }

  TTempFolder FFolder;
  std::string FLogPath;
  std::string FEndpoint;
  pid_t FPid = -1;
};

// A pseudo-terminal whose far side the test plays itself, byte for byte.
class TRawPtyPeer {
 public:
  TRawPtyPeer() {
    char name[256] = {};
    if (openpty(&FMaster, &FSlave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    termios tio{};
    tcgetattr(FSlave, &tio);
    cfmakeraw(&tio);
    tcsetattr(FSlave, TCSANOW, &tio);
    FPath = name;
  }
  ~TRawPtyPeer() {
    close(FMaster);
    close(FSlave);
  }
  const std::string& Path() const { return FPath; }
  // Bytes up to and including the next carriage return; empty after 20 s without one.
  std::string ReadLine() {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd fd{FMaster, POLLIN, 0};
      if (poll(&fd, 1, 100) <= 0) continue;
      char c;
      if (read(FMaster, &c, 1) != 1) continue;
      line += c;
      if (c == '\r') return line;
    }
    return "";
  }
  void Write(const std::string& aBytes) {
    if (write(FMaster, aBytes.data(), aBytes.size()) != static_cast<ssize_t>(aBytes.size()))
      throw std::runtime_error("pty write failed");
  }

 private:
  int FMaster = -1;
  int FSlave = -1;
  std::string FPath;
};

inline std::string HexOf(const std::vector<uint8_t>& aBytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : aBytes) {
    text += kHex[b >> 4];
    text += kHex[b & 0x0F];
  }
  return text;
}

// Bytes that differ from one address to the next, so a misplaced block shows.
inline std::vector<uint8_t> Pattern(size_t aCount, uint8_t aSeed = 1) {
  std::vector<uint8_t> bytes(aCount);
  for (size_t i = 0; i < aCount; ++i) bytes[i] = static_cast<uint8_t>(aSeed + i * 7);
  return bytes;
}

}  // namespace km::test
