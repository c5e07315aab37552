#pragma once
// The web server: HTTP on port 8077 (settings in "webserver.ini"), Basic logins of users who
// hold the web right, cookie sessions, logout, and the TCP server's JSON requests through POST,
// answered with the TCP server's access settings.
//
// Its parts: the connections (TWebListener, WebConnectionsUnit), the sessions and credentials
// (TWebSessions, WebSessionsUnit) and, here, the login gate and the dispatch of every request
// with the hand-overs of their work to the main thread. A failure answers with an error status,
// texts put into HTML are escaped, and sessions are carried in an HttpOnly cookie. Archives go
// out as chunks, page by page as their rows are read.
#include "model/UserUnit.h"
#include "platform/ResourceString.h"
#include "servers/WebFileTurnsUnit.h"
#include "servers/WebPictureTurnsUnit.h"
#include "servers/WebRequestsUnit.h"
#include "servers/WebServerLimitsUnit.h"
#include "servers/WebSessionsUnit.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace km {

class TTCPServer;
class TWebListener;

class TWebServer {
 public:
  static constexpr uint16_t DefaultPort = 8077;
  static constexpr size_t MaxRequestBodyLength = 16384;
  // The request line and headers of one request at most.
  static constexpr size_t MaxRequestHeadLength = 65536;
  static constexpr const char* SessionCookieName = WebSessionCookieName;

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
  // The same for a picture (a chart or a monitoring panel), for aClient (TWebQuery::Client), in
  // its turn (TWebPictureTurns): one picture at a time is on the main thread, so that pages asked
  // meanwhile go ahead of the pictures waiting; past MaxWaitingPictures waiting a picture is
  // answered busy (503, Retry-After); past MaxWaitingPicturesPerClient a client's newest picture
  // takes the place of its oldest waiting one; a picture whose client went away is not drawn.
  void SynchronizePicture(const std::string& aClient, const std::function<void()>& aWork);
  const TWebPictureTurns& PictureTurns() const { return FPictureTurns; }
  // The long file answers (TWebFileTurns): a request takes its place before any work is done for
  // it, and each piece of its file goes to the main thread in its turn through SynchronizeFilePiece.
  TWebFileTurns& FileTurns() { return FFileTurns; }
  // One piece of a long file, for the client of the connection's thread, in its turn: given up
  // (EAbort) without running when its client has gone or the server stops.
  void SynchronizeFilePiece(const std::function<void()>& aWork);
  const TWebSessions& Sessions() const { return FSessions; }
  // The busy mark of the main window: raised on the main thread around each hand-over; set before
  // the server listens.
  std::function<void()> OnSynchronizeStart;
  std::function<void()> OnSynchronizeEnd;

 private:
  void StartListening();
  void StopListening();
  // The request handler: the login gate, then the dispatch by method and path.
  void CommandGet(const httplib::Request& aRequest, httplib::Response& aResponse);
  // Whether the request may go on; aUser is whom it runs for (none while no users exist), aSession
  // the session it runs in (none while no users exist).
  bool Gate(const httplib::Request& aRequest, httplib::Response& aResponse, TUserPtr& aUser, std::string& aSession);
  void AnswerJSONRequest(const httplib::Request& aRequest, httplib::Response& aResponse);
  bool AnswerQuery(const httplib::Request& aRequest, httplib::Response& aResponse, const TUserPtr& aUser,
                   const std::string& aSession);
  bool AnswerPage(const httplib::Request& aRequest, httplib::Response& aResponse, const TUserPtr& aUser);
  void Logout(const httplib::Request& aRequest, const TUserPtr& aUser);

  TTCPServer& FRequests;
  const bool FServiceProgram;
  const TWebServerLimits FLimits;

  mutable std::mutex FSettingsLock;
  bool FShouldBeActive = false;
  uint16_t FPort = DefaultPort;

  // Activate, Deactivate and Restart one at a time; Listening and ListeningPort read under it.
  mutable std::mutex FListenLock;
  std::unique_ptr<TWebListener> FListening;

  // Sessions and verified credentials of the listening session (emptied by every start and stop).
  TWebSessions FSessions;
  // Set while the server stops: a handler's wait for the main thread ends on it.
  std::atomic<bool> FStopping{false};

  // Keyed by the user's GUID text (empty without users); kept for the server's life.
  mutable std::mutex FMemoryLock;
  std::map<std::string, TWebTimeRange> FLastUsedRange;
  std::map<std::string, TWebTimeChunk> FLastUsedTimeChunk;

  // One picture on the main thread at a time, so pages go ahead of the pictures that wait.
  TWebPictureTurns FPictureTurns;
  // Long file answers bounded in number, their pieces on the main thread one at a time.
  TWebFileTurns FFileTurns;
};

// The program's one web server (created by the shared start, freed by its stop).
extern std::unique_ptr<TWebServer> GlobalWebServer;

// aText safe inside HTML text and attribute values.
std::string HTMLEscape(const std::string& aText);

KM_RESOURCESTRING_EXTERN(SWebAuthenticationFailed);

}  // namespace km
