#pragma once
// Modbus peers the tests play themselves, byte for byte: a slave on a pseudo-terminal (RTU or
// ASCII framing) and a loopback TCP slave. A handler gets each request and returns the reply as
// the pieces to write, so a test can split a reply or send frames that are not the answer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace km::test {

using TModbusPieces = std::vector<std::string>;
using TModbusHandler = std::function<TModbusPieces(const std::string& aRequest)>;

inline std::string Bytes(std::initializer_list<uint8_t> aBytes) { return std::string(aBytes.begin(), aBytes.end()); }

namespace detail {
inline bool Readable(int aFd, int aMs) {
  pollfd fd{aFd, POLLIN, 0};
  return poll(&fd, 1, aMs) == 1;
}
// Writes the pieces with a short gap between them, so they arrive as separate reads.
inline void WritePieces(int aFd, const TModbusPieces& aPieces) {
  for (size_t i = 0; i < aPieces.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    if (write(aFd, aPieces[i].data(), aPieces[i].size()) != static_cast<ssize_t>(aPieces[i].size())) return;
  }
}
}  // namespace detail

// Base of the peers: the recorded requests and the serving thread.
class TModbusPeerBase {
 public:
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> guard(FLock);
    return FRequests;
  }

 protected:
  explicit TModbusPeerBase(TModbusHandler aHandler) : FHandler(std::move(aHandler)) {}
  void Start(std::function<void()> aServe) { FThread = std::thread(std::move(aServe)); }
  void Stop() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
  }
  TModbusPieces Answer(const std::string& aRequest) {
    {
      std::lock_guard<std::mutex> guard(FLock);
      FRequests.push_back(aRequest);
    }
    return FHandler(aRequest);
  }

  std::atomic<bool> FStop{false};

 private:
  TModbusHandler FHandler;
  std::mutex FLock;
  std::vector<std::string> FRequests;
  std::thread FThread;
};

// A slave on the far side of a pseudo-terminal. RTU requests are cut at 8 bytes, ASCII
// requests at CR LF.
class TModbusPtyPeer : public TModbusPeerBase {
 public:
  TModbusPtyPeer(bool aASCII, TModbusHandler aHandler) : TModbusPeerBase(std::move(aHandler)) {
    char name[256] = {};
    if (openpty(&FMaster, &FSlave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    termios tio{};
    tcgetattr(FSlave, &tio);
    cfmakeraw(&tio);
    tcsetattr(FSlave, TCSANOW, &tio);
    FPath = name;
    Start([this, aASCII] {
      std::string pending;
      while (!FStop) {
        if (!detail::Readable(FMaster, 20)) continue;
        char chunk[512];
        const ssize_t n = read(FMaster, chunk, sizeof chunk);
        if (n <= 0) continue;
        pending.append(chunk, static_cast<size_t>(n));
        for (;;) {
          size_t size = 0;
          if (aASCII) {
            const size_t end = pending.find("\r\n");
            if (end == std::string::npos) break;
            size = end + 2;
          } else {
            if (pending.size() < 8) break;
            size = 8;
          }
          const std::string request = pending.substr(0, size);
          pending.erase(0, size);
          detail::WritePieces(FMaster, Answer(request));
        }
      }
    });
  }
  ~TModbusPtyPeer() {
    Stop();
    close(FMaster);
    close(FSlave);
  }
  const std::string& Path() const { return FPath; }

 private:
  int FMaster = -1;
  int FSlave = -1;
  std::string FPath;
};

// A loopback TCP slave taking one connection at a time; requests are cut at 12 bytes.
class TModbusTCPPeer : public TModbusPeerBase {
 public:
  explicit TModbusTCPPeer(TModbusHandler aHandler) : TModbusPeerBase(std::move(aHandler)) {
    FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (FListen < 0 || bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length) != 0 || listen(FListen, 4) != 0)
      throw std::runtime_error("no loopback socket");
    FPort = ntohs(address.sin_port);
    Start([this] {
      while (!FStop) {
        if (!detail::Readable(FListen, 20)) continue;
        const int connection = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        std::string pending;
        while (!FStop) {
          if (!detail::Readable(connection, 20)) continue;
          char chunk[512];
          const ssize_t n = read(connection, chunk, sizeof chunk);
          if (n <= 0) break;
          pending.append(chunk, static_cast<size_t>(n));
          while (pending.size() >= 12) {
            const std::string request = pending.substr(0, 12);
            pending.erase(0, 12);
            detail::WritePieces(connection, Answer(request));
          }
        }
        close(connection);
      }
    });
  }
  ~TModbusTCPPeer() {
    Stop();
    close(FListen);
  }
  uint16_t Port() const { return FPort; }

 private:
  int FListen = -1;
  uint16_t FPort = 0;
};

// A child process started without a shell; its first output line is kept (empty when none came
// within 60 s). Ended with SIGTERM (killed when it does not end).
class TChildProcess {
 public:
  explicit TChildProcess(std::vector<std::string> aArgs, bool aReadFirstLine = true) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    FPid = fork();
    if (FPid < 0) throw std::runtime_error("fork failed");
    if (FPid == 0) {
      dup2(out[1], STDOUT_FILENO);
      std::vector<char*> argv;
      for (std::string& arg : aArgs) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    if (aReadFirstLine) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (std::chrono::steady_clock::now() < deadline) {
        if (!detail::Readable(out[0], 200)) continue;
        char c;
        if (read(out[0], &c, 1) != 1 || c == '\n') break;
        FFirstLine += c;
      }
    }
    close(out[0]);
  }
  ~TChildProcess() { StopChildProcess(FPid, SIGTERM); }
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;
  const std::string& FirstLine() const { return FFirstLine; }

 private:
  pid_t FPid = -1;
  std::string FFirstLine;
};

// Two pseudo-terminals joined by socat, reached through links A and B in aFolder.
class TSocatPtyPair {
 public:
  explicit TSocatPtyPair(const std::string& aFolder)
      : FA(aFolder + "/A"),
        FB(aFolder + "/B"),
        FProcess({"socat", "pty,raw,echo=0,link=" + FA, "pty,raw,echo=0,link=" + FB}, false) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(std::filesystem::exists(FA) && std::filesystem::exists(FB))) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("socat did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  const std::string& A() const { return FA; }
  const std::string& B() const { return FB; }

 private:
  std::string FA, FB;
  TChildProcess FProcess;
};

}  // namespace km::test
