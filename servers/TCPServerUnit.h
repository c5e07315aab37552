#pragma once
// The TCP JSON server: one JSON request per line in, answer lines out, on port 15445 with one
// thread per connection. The same object holds the access settings the web server's POST
// requests obey, and answers them through ProceedJSONRequest whether it listens or not.
//
// Bounds of our own: a request line of more than 16384 bytes, a connection idle for longer
// than the idle time-out, and a line not received whole within the request time-out from its
// first byte close that connection only. A full server makes room for a newcomer by closing a
// connection that never sent a line or whose line stalled (begun StalledLineTime ago and not
// whole), the one idle or stalled the longest; when there is none, the newcomer waits in its order
// of arrival, and once it has waited KeptGiveWayWait the one kept the longest since its last answer
// gives way, else the one receiving its line the longest; never one whose line has arrived (bytes
// waiting, being read, or a whole line in its buffer). As many newcomers wait as the server has
// places; past them the one waiting the longest without its lines alone in its socket (nothing, or
// a line begun after them) gives its turn to the next, and only when every one has its lines is the
// next closed. A newcomer that no connection could give way to for a second (every one being
// answered), or none did within the request time-out, is closed. A stop ends every connection and
// every wait of one at once.
//
// ARCHIVE reads the stored rows through a connection of its own and sends them page by page as
// they are read: neither the device's monitor nor its database connection is held while rows
// are read or sent, and an answer is never held whole. Large archives take turns, a few at a
// time, in the order they came. Every other answer leaves in one write, without Nagle delays.
#include "base/GUID.h"
#include "platform/Monitor.h"
#include "platform/ResourceString.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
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
  // From the first byte of a request line to its end.
  std::chrono::milliseconds RequestTimeout{std::chrono::seconds(10)};
  // Archives of more rows than LargeArchiveRows are answered at most MaxLargeArchives at once.
  size_t MaxLargeArchives = 2;
  int64_t LargeArchiveRows = 10000;
  // How long a newcomer past MaxConnections waits before a connection kept since its answer (or
  // one receiving its line) gives way to it: a line client cannot be told to go elsewhere, and one
  // that sends without looking loses the line it sends on a closed connection, so kept ones go
  // only for a newcomer that has waited (one that never sent a line goes at once).
  std::chrono::milliseconds KeptGiveWayWait{std::chrono::seconds(5)};
  // A real client's line comes in one packet, whole a moment after its first byte: a line begun
  // this long ago and not whole yet has stalled, and its connection gives way as one that never
  // sent a line does (at once, before a kept one).
  std::chrono::milliseconds StalledLineTime{std::chrono::seconds(1)};
};

// Whether the wait of a request is to end (its server stops); empty: never.
using TStopRequest = std::function<bool()>;

class TStatisticReader;

// One answer of the request protocol, taken piece by piece: its lines come whole, but the rows
// of an archive are read from the database as the answer is taken.
class TJSONAnswer {
 public:
  TJSONAnswer();
  ~TJSONAnswer();
  TJSONAnswer(const TJSONAnswer&) = delete;
  TJSONAnswer& operator=(const TJSONAnswer&) = delete;

  // Appends the next lines, each followed by aLineEnd, to aOut; false when nothing was left.
  // Raises when the stored rows cannot be read further (the answer is then cut short).
  bool Next(std::string& aOut, std::string_view aLineEnd);
  // Every line left, without line ends.
  std::vector<std::string> Lines();
  // Nothing is left to take.
  bool Complete() const { return FLinesTaken && !FRows; }

 private:
  friend class TTCPServer;
  std::vector<std::string> FLines;
  bool FLinesTaken = false;
  std::unique_ptr<TStatisticReader> FRows;
  // Held for as long as a large archive is answered: its turn.
  std::shared_ptr<void> FTurn;
};

class TTCPServer {
 public:
  static constexpr uint16_t DefaultPort = 15445;
  static constexpr size_t MaxRequestLineLength = 16384;

  // aServiceProgram: the service's server listens whether or not a service runs; the desktop
  // program's stands aside while the service runs. aPort: DefaultPort; 0 (tests) any free port.
  explicit TTCPServer(bool aServiceProgram = false, uint16_t aPort = DefaultPort,
                      TTCPServerLimits aLimits = TTCPServerLimits());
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
  // Those waiting for a request with nothing of one received (the first to give way).
  size_t IdleConnectionCount() const;

  // ---- The request protocol ----
  // The answer lines (without line ends) to one request text. A failure of the ordinary kind
  // (std::exception) becomes the one error line; any other propagates.
  std::vector<std::string> ProceedJSONRequest(const std::string& aRequest);
  // The same answer, to be taken piece by piece (the web server's POST); aStopping ends the
  // waits for a device's poll and for an archive's turn.
  std::unique_ptr<TJSONAnswer> ProceedJSONRequest(std::string_view aRequest, const TStopRequest& aStopping);
  // Raises "Доступ к прибору запрещён!" unless the access settings reach the device.
  void AssertDeviceAccess(const TDevice& aDevice) const;

 private:
  struct TSettings;
  struct TSession;
  class TRequest;

  struct TConnection;

  TSettings Settings() const;
  void StartListening();
  void StopListening();
  void AcceptLoop(TSession& aSession);
  // Gives the newcomers waiting for room, in their order, the places there are or that connections
  // give up; closes those refused.
  void AdmitWaiting(TSession& aSession);
  // Closes the newcomer waiting the longest without whole lines alone in its socket (none, or a
  // line begun); false when every one has its lines.
  bool DropWaitingWithoutLine(TSession& aSession);
  void StartConnection(TSession& aSession, int aSocket);
  void ServeConnection(TSession& aSession, TConnection& aConnection);
  // aAnswer: the connection's buffer for the answer, reused from request to request.
  bool AnswerLine(TSession& aSession, TConnection& aConnection, std::string_view aLine, std::string& aAnswer);
  void RaiseTask(const std::function<void(TTCPServer&)>& aCallback);

  std::string ProceedJSONPingRequest(const TRequest& aRequest) const;
  std::string ProceedJSONListRequest(const TRequest& aRequest, const TStopRequest& aStopping) const;
  std::string MakeJSONListAnswer(const TStopRequest& aStopping) const;
  static TMonitorLock LockDevice(const TDevice& aDevice, const TStopRequest& aStopping);
  std::string ProceedJSONDataRequest(const TRequest& aRequest, const TStopRequest& aStopping) const;
  void ProceedJSONArchiveRequest(const TRequest& aRequest, const TStopRequest& aStopping, TJSONAnswer& aAnswer);
  std::shared_ptr<TDevice> RequestedDevice(const TRequest& aRequest) const;
  // Waits for the turn of a large archive (in the order of asking); raises when aStopping says so.
  std::shared_ptr<void> LargeArchiveTurn(const TStopRequest& aStopping);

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

  // Moved by every change of the access settings, after the change.
  std::atomic<uint64_t> FAccessEdition{0};
  // The last LIST answer with what it was made from: given again while none of that has moved,
  // so that clients asking many times a second take no device's monitor and no window's lock.
  struct TListing {
    uint64_t DevicesEdition;
    uint64_t AccessEdition;
    int Language;
    std::string Answer;
  };
  mutable std::mutex FListingLock;
  mutable std::shared_ptr<const TListing> FListing;
  // Tells this server's listings apart from those another server left on a thread.
  const uint64_t FIdentity = NextIdentity();
  static uint64_t NextIdentity();

  // Large archives answered now, and those waiting for their turn in the order they asked.
  std::mutex FArchiveLock;
  std::condition_variable FArchiveTurn;
  size_t FLargeArchives = 0;
  std::list<int> FArchiveQueue;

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
