#pragma once
// The TCP JSON server: one JSON request per line in, answer lines out, on port 15445 with one
// thread per connection. The same object holds the access settings the web server's POST
// requests obey, and answers them through ProceedJSONRequest whether it listens or not.
//
// Bounds of our own: a request line of more than 16384 bytes, a connection idle for longer
// than the idle time-out, and a connection beyond the cap are closed (only that connection);
// an ARCHIVE period holding more rows than ArchiveRowLimit is refused, so one request cannot
// take the memory of the process. Every answer leaves in one write, without Nagle delays.
#include "base/GUID.h"
#include "platform/Monitor.h"
#include "platform/ResourceString.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace km {

class TDevice;

// What one server allows its connections.
struct TTCPServerLimits {
  std::chrono::milliseconds IdleTimeout{std::chrono::minutes(10)};
  size_t MaxConnections = 256;
};

class TTCPServer {
 public:
  static constexpr uint16_t DefaultPort = 15445;
  static constexpr size_t MaxRequestLineLength = 16384;
  static constexpr size_t ArchiveRowLimit = 200000;

  // aServiceProgram: the service's server listens whether or not a service runs; the desktop
  // program's stands aside while the service runs. aPort: DefaultPort; 0 (tests) any free port.
  explicit TTCPServer(bool aServiceProgram = false, uint16_t aPort = DefaultPort, TTCPServerLimits aLimits = TTCPServerLimits());
  // Stops listening: every connection is closed and its thread joined.
  ~TTCPServer();
  TTCPServer(const TTCPServer&) = delete;
  TTCPServer& operator=(const TTCPServer&) = delete;

  // ---- Settings ("tcpserver.ini") ----
  static std::string TCPServerConfigFile();
  // Reads the file (lists are appended to), then Activate.
  void LoadTCPServer();
  void SaveTCPServer() const;

  bool ShouldBeActive() const;
  void SetShouldBeActive(bool aValue);
  bool FullAccess() const;
  void SetFullAccess(bool aValue);
  std::vector<TGUID> AllowedDevices() const;
  void SetAllowedDevices(std::vector<TGUID> aValue);
  std::vector<TGUID> AllowedDevicesTrees() const;
  void SetAllowedDevicesTrees(std::vector<TGUID> aValue);

  // Raised (queued to the main thread) before and after each request a connection answers.
  void SetOnTaskStart(std::function<void(TTCPServer&)> aCallback);
  void SetOnTaskEnd(std::function<void(TTCPServer&)> aCallback);

  // ---- Listening ----
  // (Re)starts listening when configured active (the desktop program's server not while the
  // service runs); a failure is journalled and leaves the server stopped.
  void Activate();
  // Stops listening when listening and journals it.
  void Deactivate();
  bool Listening() const;
  // The port listened on (the one bound, when constructed with 0); 0 while stopped.
  uint16_t ListeningPort() const;
  // Connections open now.
  size_t ConnectionCount() const;

  // ---- The request protocol ----
  // The answer lines (without line ends) to one request text. A failure of the ordinary kind
  // (std::exception) becomes the one error line; any other propagates.
  std::vector<std::string> ProceedJSONRequest(const std::string& aRequest);
  // Raises "Доступ к прибору запрещён!" unless the access settings reach the device.
  void AssertDeviceAccess(const TDevice& aDevice) const;

 private:
  struct TSettings;
  struct TSession;
  class TRequest;

  TSettings Settings() const;
  // aSession: the connection's session, whose stop ends a wait for a device; none for the web.
  std::vector<std::string> ProceedJSONRequest(std::string_view aRequest, const TSession* aSession);
  void StartListening();
  void StopListening();
  void AcceptLoop(TSession& aSession);
  void ServeConnection(TSession& aSession, int aSocket);
  // aAnswer: the connection's buffer for the answer, reused from request to request.
  bool AnswerLine(TSession& aSession, int aSocket, std::string_view aLine, std::string& aAnswer);
  void RaiseTask(const std::function<void(TTCPServer&)>& aCallback);

  std::string ProceedJSONPingRequest(const TRequest& aRequest) const;
  std::string ProceedJSONListRequest(const TRequest& aRequest, const TSession* aSession) const;
  static TMonitorLock LockDevice(const TDevice& aDevice, const TSession* aSession);
  std::string ProceedJSONDataRequest(const TRequest& aRequest, const TSession* aSession) const;
  std::vector<std::string> ProceedJSONArchiveRequest(const TRequest& aRequest) const;
  std::shared_ptr<TDevice> RequestedDevice(const TRequest& aRequest) const;

  const bool FServiceProgram;
  const uint16_t FPort;
  const TTCPServerLimits FLimits;

  // The settings and callbacks: replaced on the main thread, read by the connection threads.
  mutable std::mutex FLock;
  bool FShouldBeActive = false;
  bool FFullAccess = false;
  std::vector<TGUID> FAllowedDevices;
  std::vector<TGUID> FAllowedDevicesTrees;
  std::function<void(TTCPServer&)> FOnTaskStart;
  std::function<void(TTCPServer&)> FOnTaskEnd;

  // Expires with the server: task callbacks queued to the main thread check it there.
  std::shared_ptr<void> FAlive = std::make_shared<int>(0);

  // The listening session; changed on the main thread only.
  std::unique_ptr<TSession> FSession;
};

// The program's one server (created by the shared start, freed by its stop).
extern std::unique_ptr<TTCPServer> GlobalTCPServer;

KM_RESOURCESTRING_EXTERN(SInvalidJSON);
KM_RESOURCESTRING_EXTERN(SInvalidOrMissingKey);
KM_RESOURCESTRING_EXTERN(SDeviceNotFoundJSON);
KM_RESOURCESTRING_EXTERN(SDeviceAccessNotAllowed);
KM_RESOURCESTRING_EXTERN(SInvalidRequestedDataType);
KM_RESOURCESTRING_EXTERN(SInvalidPeriod);
KM_RESOURCESTRING_EXTERN(SDatabaseQueryError);
KM_RESOURCESTRING_EXTERN(SUnknownRequest);

}  // namespace km
