#pragma once
// Peers for the MQTT client tests: a real mosquitto broker started on a free loopback port with a
// configuration the test writes, a certificate authority made with the openssl command, and a
// scripted broker on a raw socket for what a real broker never does (silence, split writes,
// broken lengths, stale sessions).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "comm/MQTTClientUnit.h"
#include "comm/MQTTPacketUnit.h"

namespace km::test {

// A fresh folder under the temporary folder, removed with the object.
class TMQTTTestFolder {
 public:
  TMQTTTestFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "km-mqtt-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
  }
  ~TMQTTTestFolder() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  TMQTTTestFolder(const TMQTTTestFolder&) = delete;
  TMQTTTestFolder& operator=(const TMQTTTestFolder&) = delete;
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

inline constexpr const char* MosquittoPath = "/usr/sbin/mosquitto";

inline bool MosquittoPresent() { return access(MosquittoPath, X_OK) == 0; }

// A loopback port nobody listens on at the moment of the call.
inline uint16_t FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

inline bool PortAccepts(uint16_t aPort) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(aPort);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// Polls aCondition every 10 ms for up to aTimeoutMs of real time (waiting for a peer). The bounds
// are generous: they only tell a hang from a slow machine, and a passing test never reaches them.
inline bool WaitUntil(const std::function<bool()>& aCondition, int aTimeoutMs = 15000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
  while (!aCondition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline void RunOrThrow(const std::string& aCommand) {
  if (std::system((aCommand + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + aCommand);
}

// A CA and a broker certificate for the one DNS name aHostName, made in aFolder.
struct TTestCertificates {
  std::string CAFile, CertFile, KeyFile;

  explicit TTestCertificates(const std::string& aFolder, const std::string& aHostName = "localhost") {
    CAFile = aFolder + "/ca.crt";
    CertFile = aFolder + "/server.crt";
    KeyFile = aFolder + "/server.key";
    std::string caKey = aFolder + "/ca.key", csr = aFolder + "/server.csr", ext = aFolder + "/server.ext";
    std::ofstream(ext) << "subjectAltName=DNS:" << aHostName << "\n";
    RunOrThrow(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=KMTestCA"
        " -keyout " +
        caKey + " -out " + CAFile);
    RunOrThrow("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=" + aHostName +
               " -keyout " + KeyFile + " -out " + csr);
    RunOrThrow("openssl x509 -req -days 2 -in " + csr + " -CA " + CAFile + " -CAkey " + caKey +
               " -CAcreateserial -extfile " + ext + " -out " + CertFile);
  }
};

struct TMosquittoOptions {
  std::string Username;  // with a user, anonymous clients are refused
  std::string Password;
  const TTestCertificates* TLS = nullptr;
};

// mosquitto as a child process with a configuration written by the test.
class TMosquittoBroker {
 public:
  using TOptions = TMosquittoOptions;

  explicit TMosquittoBroker(TOptions aOptions = TOptions()) : FOptions(aOptions) {
    // The free port may be taken by a parallel test before mosquitto binds it: try another.
    for (int attempt = 0;; ++attempt) {
      FPort = FreeLoopbackPort();
      WriteConfig();
      try {
        Start();
        return;
      } catch (const std::runtime_error&) {
        if (attempt == 4) throw;
      }
    }
  }
  ~TMosquittoBroker() { Stop(); }

  uint16_t Port() const { return FPort; }

  void Start() {
    FPid = fork();
    if (FPid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      dup2(null, STDOUT_FILENO);
      execl(MosquittoPath, MosquittoPath, "-c", FConfig.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    bool exited = false;
    bool up = WaitUntil([&] {
      exited = waitpid(FPid, nullptr, WNOHANG) == FPid;
      return exited || PortAccepts(FPort);
    });
    if (exited || !up) {
      if (!exited) Stop();
      FPid = -1;
      throw std::runtime_error("mosquitto did not open port " + std::to_string(FPort));
    }
  }

  // Killed without a goodbye, as a crash or a power cut takes it.
  void Stop() {
    if (FPid <= 0) return;
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
    FPid = -1;
  }

 private:
  void WriteConfig() {
    std::string config = FFolder.Path() + "/mosquitto.conf";
    std::ofstream out(config);
    out << "listener " << FPort << " 127.0.0.1\n";
    out << "persistence false\n";
    out << "log_dest file " << FFolder.Path() << "/mosquitto.log\n";
    if (getuid() == 0) out << "user root\n";
    if (!FOptions.Username.empty()) {
      std::string passwords = FFolder.Path() + "/passwords";
      if (!std::filesystem::exists(passwords))
        RunOrThrow("mosquitto_passwd -b -c " + passwords + " " + FOptions.Username + " " + FOptions.Password);
      out << "allow_anonymous false\npassword_file " << passwords << "\n";
    } else {
      out << "allow_anonymous true\n";
    }
    if (FOptions.TLS != nullptr) {
      out << "cafile " << FOptions.TLS->CAFile << "\ncertfile " << FOptions.TLS->CertFile << "\nkeyfile "
          << FOptions.TLS->KeyFile << "\n";
    }
    out.close();
    FConfig = config;
  }

  TMQTTTestFolder FFolder;
  TOptions FOptions;
  uint16_t FPort = 0;
  std::string FConfig;
  pid_t FPid = -1;
};

// Diagnostics of a client, kept for the test to read.
class TDiagnosticLog {
 public:
  TMQTTClient::TOnDiagnostic Sink() {
    return [this](const std::string& aText, TMQTTClient::TDiagnosticLevel aLevel) {
      std::lock_guard lock(FLock);
      FLines.push_back({aText, aLevel});
    };
  }
  bool Contains(const std::string& aText, TMQTTClient::TDiagnosticLevel aLevel) const {
    std::lock_guard lock(FLock);
    for (const auto& [text, level] : FLines)
      if (level == aLevel && text.find(aText) != std::string::npos) return true;
    return false;
  }
  std::string Dump() const {
    std::lock_guard lock(FLock);
    std::string all;
    for (const auto& line : FLines) all += std::to_string(static_cast<int>(line.second)) + " " + line.first + "\n";
    return all;
  }
  int Count(TMQTTClient::TDiagnosticLevel aLevel) const {
    std::lock_guard lock(FLock);
    int n = 0;
    for (const auto& line : FLines) n += line.second == aLevel;
    return n;
  }
  int Count(const std::string& aText) const {
    std::lock_guard lock(FLock);
    int n = 0;
    for (const auto& line : FLines) n += line.first == aText;
    return n;
  }

 private:
  mutable std::mutex FLock;
  std::vector<std::pair<std::string, TMQTTClient::TDiagnosticLevel>> FLines;
};

// One connection accepted by the scripted broker.
class TScriptedPeer {
 public:
  explicit TScriptedPeer(int aFd) : FFd(aFd) {}
  ~TScriptedPeer() {
    if (FFd >= 0) close(FFd);
  }
  TScriptedPeer(const TScriptedPeer&) = delete;
  TScriptedPeer& operator=(const TScriptedPeer&) = delete;

  void Write(const TMQTTBytes& aBytes) {
    if (send(FFd, aBytes.data(), aBytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(aBytes.size()))
      throw std::runtime_error("scripted peer write failed");
  }
  // The next whole packet (header byte and body), or false after aTimeoutMs or when the client
  // has closed the connection.
  bool ReadPacket(uint8_t& aHeader, TMQTTBytes& aBody, int aTimeoutMs = 15000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
    while (true) {
      TMQTTPacketView view;
      if (ScanMQTTPacket(FBuffer, view)) {
        aHeader = view.Header;
        aBody.assign(view.Body.begin(), view.Body.end());
        FBuffer.erase(FBuffer.begin(), FBuffer.begin() + static_cast<std::ptrdiff_t>(view.Size));
        return true;
      }
      if (!ReadSome(deadline)) return false;
    }
  }
  // Waits for a packet of aType, skipping others; false on time-out or close.
  bool ExpectPacket(uint8_t aType, TMQTTBytes& aBody, int aTimeoutMs = 15000) {
    uint8_t header;
    while (ReadPacket(header, aBody, aTimeoutMs))
      if ((header >> 4) == aType) return true;
    return false;
  }
  // True when the client closes the connection within aTimeoutMs.
  bool Closed(int aTimeoutMs = 15000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
    while (ReadSome(deadline)) {
    }
    return FClosed;
  }

 private:
  bool ReadSome(std::chrono::steady_clock::time_point aDeadline) {
    if (FClosed) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(aDeadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{FFd, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
    uint8_t chunk[65536];
    ssize_t n = recv(FFd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      FClosed = true;
      return false;
    }
    FBuffer.insert(FBuffer.end(), chunk, chunk + n);
    return true;
  }

  int FFd;
  bool FClosed = false;
  TMQTTBytes FBuffer;
};

// A listening socket the test drives by hand, one connection at a time.
class TScriptedBroker {
 public:
  TScriptedBroker() {
    FFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(FFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(FFd, 8) != 0)
      throw std::runtime_error("scripted broker cannot listen");
    socklen_t length = sizeof address;
    getsockname(FFd, reinterpret_cast<sockaddr*>(&address), &length);
    FPort = ntohs(address.sin_port);
  }
  ~TScriptedBroker() { close(FFd); }
  uint16_t Port() const { return FPort; }

  // The next connection within aTimeoutMs, or null.
  std::unique_ptr<TScriptedPeer> Accept(int aTimeoutMs = 15000) {
    pollfd fd{FFd, POLLIN, 0};
    if (poll(&fd, 1, aTimeoutMs) <= 0) return nullptr;
    int peer = accept(FFd, nullptr, nullptr);
    return peer < 0 ? nullptr : std::make_unique<TScriptedPeer>(peer);
  }

  // Accepts a connection, reads its CONNECT and answers CONNACK with the given flags and code.
  std::unique_ptr<TScriptedPeer> AcceptSession(uint8_t aAcknowledgeFlags = 0, uint8_t aReturnCode = 0) {
    auto peer = Accept();
    TMQTTBytes body;
    if (!peer || !peer->ExpectPacket(mptCONNECT, body)) return nullptr;
    peer->Write({0x20, 2, aAcknowledgeFlags, aReturnCode});
    return peer;
  }

 private:
  int FFd;
  uint16_t FPort;
};

}  // namespace km::test
