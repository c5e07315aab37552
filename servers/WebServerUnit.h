#pragma once
// The web server: HTTP on port 8077 (settings in "webserver.ini"), Basic logins of users who
// hold the web right, cookie sessions, logout, and the TCP server's JSON requests through POST,
// answered with the TCP server's access settings.
//
// Safe forms of our own: a session identifier is 32 bytes of the system's CSPRNG, carried in an
// HttpOnly cookie. A password check (the salted hash's full work) runs in the connection thread,
// at most MaxPasswordChecks at once and never longer than PasswordCheckWait in line; credentials
// once verified are remembered as a keyed digest until the server stops, so a client that sends
// them with every request instead of the cookie pays the check once and keeps one session. A
// login of an unknown name costs the same hash work as a wrong password, so answers tell no
// names apart. A failed login is journalled and answered only after FailedLoginDelay. A failure
// answers with an error status, texts put into HTML are escaped, and no answer waits on Nagle's
// delay.
//
// Connections are served by a loop of our own over the HTTP layer's request parser: a request
// (head and body) must arrive whole within RequestTimeout of its first byte; a full server makes
// room for a newcomer by closing the connection idle the longest, else the one receiving its
// request the longest; a stop ends every connection at once. Archives go out as chunks, page by
// page as their rows are read.
#include "model/UserUnit.h"
#include "platform/ResourceString.h"
#include "servers/WebRequestsUnit.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace km {

class TTCPServer;

struct TWebServerLimits {
  std::chrono::milliseconds FailedLoginDelay{1000};
  size_t MaxPasswordChecks = 2;
  std::chrono::milliseconds PasswordCheckWait{10000};
  // Connections served at once; past it a connection that waits without a request gives way,
  // and when none does the newcomer waits for a thread to come free.
  size_t MaxConnections = 256;
  // How long an idle keep-alive connection is kept.
  std::chrono::seconds KeepAliveTimeout{1};
  // From the first byte of a request to its end; a new connection's first byte comes within it too.
  std::chrono::milliseconds RequestTimeout{std::chrono::seconds(10)};
  // How long one write of an answer may wait for the client to read.
  std::chrono::milliseconds WriteTimeout{std::chrono::seconds(5)};
  // Checks a password against a user's stored hash (tests count the work); empty: the user's own
  // check.
  std::function<bool(const TUser& aUser, const std::string& aPassword)> PasswordCheck;
};

class TWebServer {
 public:
  static constexpr uint16_t DefaultPort = 8077;
  static constexpr size_t MaxRequestBodyLength = 16384;
  // The request line and headers of one request at most.
  static constexpr size_t MaxRequestHeadLength = 65536;
  static constexpr const char* SessionCookieName = "XMVSESSION";

  // aRequests answers the POST requests (the program's TCP server, listening or not).
  // aServiceProgram: the service's server listens whether or not a service runs.
  explicit TWebServer(TTCPServer& aRequests, bool aServiceProgram = false,
                      TWebServerLimits aLimits = TWebServerLimits());
  // Stops listening: every connection is closed and its thread joined.
  ~TWebServer();
  TWebServer(const TWebServer&) = delete;
  TWebServer& operator=(const TWebServer&) = delete;

  // ---- Settings ("webserver.ini") ----
  static std::string WebServerConfigFile();
  // Reads the file, then Activate.
  void LoadWebServer();
  void SaveWebServer() const;
  bool ShouldBeActive() const;
  void SetShouldBeActive(bool aValue);
  uint16_t Port() const;
  // 0 (tests): any free port.
  void SetPort(uint16_t aValue);

  // ---- Listening (from the main thread or the service hand-over's worker) ----
  // (Re)starts listening when configured active (the desktop program's server not while the
  // service runs); a failure is journalled and leaves the server stopped. Every session ends.
  void Activate();
  // Stops listening when listening and journals it.
  void Deactivate();
  // When listening: stops and starts again, which ends every session; nothing is journalled.
  void Restart();
  bool Listening() const;
  // The port bound; 0 while stopped.
  uint16_t ListeningPort() const;

  // The service's server: its windows are shown nowhere.
  bool ServiceProgram() const { return FServiceProgram; }

  // "Kavex Merovia 6.5.0." — the realm of the login challenge.
  static std::string Realm();

  // ---- Per-user memory of the device pages (any thread; one shared entry without users) ----
  std::optional<TWebTimeRange> LastUsedRange(const TUserPtr& aUser) const;
  void SetLastUsedRange(const TUserPtr& aUser, const TWebTimeRange& aRange);
  std::optional<TWebTimeChunk> LastUsedTimeChunk(const TUserPtr& aUser) const;
  void SetLastUsedTimeChunk(const TUserPtr& aUser, const TWebTimeChunk& aChunk);

  // Whether the server is stopping: a handler's wait for the main thread ends on it.
  bool Stopping();

  // Runs a request's work on the main thread and waits for it, bracketed by the busy-mark
  // callbacks (queued to the main thread, never waited for). A stop of the server ends the wait
  // before the work started (it then never runs) with an EAbort; work under way is waited for.
  // The work's exception is rethrown here. A stop of the program gives up work still waiting
  // for the main thread, on either side of the hand-over.
  void SynchronizeWork(const std::function<void()>& aWork);
  // The same for a picture (a chart or a monitoring panel), for aClient (TWebQuery::Client): a
  // client has one picture under way at a time and is answered busy (503, Retry-After) for
  // another; and one picture at a time is on the main thread, so that pages other clients ask
  // for meanwhile go ahead of the pictures waiting.
  void SynchronizePicture(const std::string& aClient, const std::function<void()>& aWork);
  // The busy mark of the main window: raised on the main thread around each hand-over; set before
  // the server listens.
  std::function<void()> OnSynchronizeStart;
  std::function<void()> OnSynchronizeEnd;

 private:
  struct TListening;
  struct TVerified;

  void StartListening();
  void StopListening();
  // The request handler: the login gate, then the dispatch by method and path.
  void CommandGet(const httplib::Request& aRequest, httplib::Response& aResponse);
  // Whether the request may go on; aUser is whom it runs for (none while no users exist), aSession
  // the session it runs in (none while no users exist).
  bool Gate(const httplib::Request& aRequest, httplib::Response& aResponse, TUserPtr& aUser, std::string& aSession);
  // The user of the credentials (cached, or checked with the full work); none when they fail.
  TVerified Verify(const std::string& aName, const std::string& aPassword, const std::string& aAddress);
  std::string NewSession(const TUserPtr& aUser);
  void Logout(const httplib::Request& aRequest, const TUserPtr& aUser);
  // Waits aPause unless the server stops first.
  void PauseUnlessStopping(std::chrono::milliseconds aPause);
  // Waits until no other login of the address is under way (or in its delay after failing), then
  // takes the address's turn; raises EServerBusy when too many of the address wait, after
  // PasswordCheckWait, or on a stop. EndLoginTurn gives the turn to the next.
  void TakeLoginTurn(const std::string& aAddress);
  void EndLoginTurn(const std::string& aAddress);
  // The user of that name and password, after the same hash work whether the name is known or not.
  TUserPtr FindUser(const std::string& aName, const std::string& aPassword);

  TTCPServer& FRequests;
  const bool FServiceProgram;
  const TWebServerLimits FLimits;

  mutable std::mutex FSettingsLock;
  bool FShouldBeActive = false;
  uint16_t FPort = DefaultPort;

  // Activate, Deactivate and Restart one at a time; Listening and ListeningPort read under it.
  mutable std::mutex FListenLock;
  std::unique_ptr<TListening> FListening;

  // Sessions and verified credentials of the listening session (emptied by every start and stop).
  // Read by every request of a session, written only as sessions start and end.
  std::shared_mutex FStateLock;
  std::map<std::string, TUserPtr> FLoggedUsers;                 // session -> user copy; none: logged out or refused
  std::map<std::string, std::shared_ptr<TVerified>> FVerified;  // keyed digest of name and password
  std::string FCredentialKey;

  // Keyed by the user's GUID text (empty without users); kept for the server's life.
  mutable std::mutex FMemoryLock;
  std::map<std::string, TWebTimeRange> FLastUsedRange;
  std::map<std::string, TWebTimeChunk> FLastUsedTimeChunk;

  // Password checks under way, the logins of each address, and the stop that ends every wait of
  // a connection thread.
  struct TLoginLine {
    bool Busy = false;
    size_t Waiting = 0;
  };
  std::mutex FWaitLock;
  std::condition_variable FWaitCondition;
  size_t FChecksRunning = 0;
  std::map<std::string, TLoginLine> FLoginLines;
  bool FStopping = false;
  // Pictures under way per client (a session, or an address without users), and whether one is
  // on the main thread: pages go ahead of the pictures that wait.
  std::mutex FPictureLock;
  std::condition_variable FPictureTurn;
  std::set<std::string> FPictureClients;
  bool FPictureRunning = false;
};

// The program's one web server (created by the shared start, freed by its stop).
extern std::unique_ptr<TWebServer> GlobalWebServer;

// Parsers of outside input (kept apart for the fuzz target).
// The name and password of an "Authorization: Basic ..." header (scheme in any case; the name
// ends at the first ":"); false for another scheme, bad Base64 or no ":".
bool ParseBasicCredentials(const std::string& aAuthorization, std::string& aName, std::string& aPassword);
// The value of the session cookie in a Cookie header when it has the form of one; empty otherwise.
std::string SessionCookieValue(const std::string& aCookieHeader);
// aText safe inside HTML text and attribute values.
std::string HTMLEscape(const std::string& aText);

KM_RESOURCESTRING_EXTERN(SWebAuthenticationFailed);
KM_RESOURCESTRING_EXTERN(SWebServerBusy);

}  // namespace km
