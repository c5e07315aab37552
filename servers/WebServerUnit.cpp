#include "servers/WebServerUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "base/VersionUnit.h"
#include "model/JournalUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "platform/ApplicationClassHelperUnit.h"
#include "platform/ConfigurationFolder.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/StopRequest.h"
#include "platform/XMVServiceUtilityUnit.h"
#include "servers/WebConnectionsUnit.h"
#include "servers/TCPServerUnit.h"
#include "servers/WebPagesUnit.h"
#include "shell/images/ImagesDataModuleUnit.h"

#include <httplib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace km {

KM_RESOURCESTRING(SWebAuthenticationFailed, "Вход не выполнен");
KM_RESOURCESTRING(SWebServerBusy, "Сервер занят, повторите запрос позже");

std::unique_ptr<TWebServer> GlobalWebServer;

namespace {

constexpr const char* kWebServerSection = "WebServer";
// An answer at least this long, or work on the main thread at least this long (a chart over many
// rows, a summary), leaves memory behind that is given back to the system once the answer went
// out. Giving back costs time too: past these it costs a few percent of the work's time (under
// 10 %), below them more (bench/GridExportBench).
constexpr size_t kLargeAnswer = 1 << 20;
constexpr auto kLongWork = std::chrono::milliseconds(250);

// The answer's body as chunks, each as aNext makes it (it appends to its argument, maybe nothing,
// and answers false once nothing more follows). A failure on the way (rows that cannot be read
// further, a stop) cuts the answer short, which only the connection's end can tell.
void SendInChunks(httplib::Response& aResponse, const std::string& aType, std::function<bool(std::string&)> aNext) {
  aResponse.set_chunked_content_provider(aType, [next = std::move(aNext)](size_t, httplib::DataSink& aSink) mutable {
    std::string chunk;
    try {
      bool more = true;
      while (chunk.empty() && more) more = next(chunk);
      if (chunk.empty()) {
        aSink.done();
        return true;
      }
    } catch (const std::exception&) {
      return false;
    }
    return aSink.write(chunk.data(), chunk.size());
  });
}

const char* const kDefaultPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Kavex Merovia</title></head><body></body></html>";

void SetSessionCookie(httplib::Response& aResponse, const std::string& aSession) {
  aResponse.set_header(
      "Set-Cookie", std::string(TWebServer::SessionCookieName) + "=" + aSession + "; Path=/; HttpOnly; SameSite=Lax");
}

void CloseSessionCookie(httplib::Response& aResponse) {
  aResponse.set_header("Set-Cookie",
                       std::string(TWebServer::SessionCookieName) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
}

void Refuse(httplib::Response& aResponse) {
  aResponse.status = 401;
  aResponse.set_header("WWW-Authenticate", "Basic realm=\"" + TWebServer::Realm() + "\", charset=\"UTF-8\"");
  aResponse.set_content(LoadResString(SWebAuthenticationFailed), "text/plain; charset=utf-8");
}

void AnswerMessage(httplib::Response& aResponse, int aStatus, const std::string& aMessage) {
  aResponse.status = aStatus;
  aResponse.set_content(HTMLEscape(aMessage), "text/html; charset=utf-8");
}

std::string ReadWholeFile(const std::string& aPath) {
  std::ifstream file(aPath, std::ios::binary);
  if (!file) throw std::runtime_error(Format("Cannot open file \"%s\". %s", aPath.c_str(), std::strerror(errno)));
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

// ---- Parsers ----

std::string HTMLEscape(const std::string& aText) {
  std::string text;
  text.reserve(aText.size());
  for (char c : aText) {
    switch (c) {
      case '&': text += "&amp;"; break;
      case '<': text += "&lt;"; break;
      case '>': text += "&gt;"; break;
      case '"': text += "&quot;"; break;
      case '\'': text += "&#39;"; break;
      default: text += c;
    }
  }
  return text;
}

// ---- The object ----

TWebServer::TWebServer(TTCPServer& aRequests, bool aServiceProgram, TWebServerLimits aLimits)
    : FRequests(aRequests),
      FServiceProgram(aServiceProgram),
      FLimits(aLimits),
      FSessions(FLimits),
      FPictureTurns(FLimits.MaxWaitingPictures, FLimits.MaxWaitingPicturesPerClient),
      FFileTurns(FLimits.MaxLongFiles, FLimits.MaxLongFilesPerClient) {}

TWebServer::~TWebServer() {
  std::lock_guard lock(FListenLock);
  StopListening();
}

std::string TWebServer::Realm() {
  return Format("Kavex Merovia %d.%d.%d.%s", MajorVersion(), MinorVersion(), MicroVersion(), LiteralVersion().c_str());
}

std::string TWebServer::WebServerConfigFile() {
  return IncludeTrailingPathDelimiter(ConfigurationDirectory()) + "webserver.ini";
}

bool TWebServer::ShouldBeActive() const {
  std::lock_guard lock(FSettingsLock);
  return FShouldBeActive;
}
void TWebServer::SetShouldBeActive(bool aValue) {
  std::lock_guard lock(FSettingsLock);
  FShouldBeActive = aValue;
}
uint16_t TWebServer::Port() const {
  std::lock_guard lock(FSettingsLock);
  return FPort;
}
void TWebServer::SetPort(uint16_t aValue) {
  std::lock_guard lock(FSettingsLock);
  FPort = aValue;
}

void TWebServer::LoadWebServer() {
  {
    const TMemIniFile ini(WebServerConfigFile());
    std::lock_guard lock(FSettingsLock);
    FShouldBeActive = ini.ReadBool(kWebServerSection, "Active", FShouldBeActive);
    // A port out of range keeps the current one.
    const int port = ini.ReadInteger(kWebServerSection, "Port", FPort);
    if (port > 0 && port <= 65535) FPort = static_cast<uint16_t>(port);
  }
  Activate();
}

void TWebServer::SaveWebServer() const {
  TMemIniFile ini(WebServerConfigFile());
  ini.Clear();
  std::lock_guard lock(FSettingsLock);
  ini.WriteBool(kWebServerSection, "Active", FShouldBeActive);
  ini.WriteInteger(kWebServerSection, "Port", FPort);
  ini.UpdateFile();
}

bool TWebServer::Listening() const {
  std::lock_guard lock(FListenLock);
  return FListening != nullptr;
}

uint16_t TWebServer::ListeningPort() const {
  std::lock_guard lock(FListenLock);
  return FListening ? FListening->Port() : 0;
}

void TWebServer::Activate() {
  if (!ShouldBeActive()) return;
  if (!FServiceProgram && ServiceDaemonAtWork()) return;
  std::lock_guard lock(FListenLock);
  try {
    StopListening();
    StartListening();
    if (Journal) Journal->JournalWebServerStarted(FListening->Port(), nullptr);
  } catch (const std::exception& e) {
    StopListening();
    if (Journal) Journal->JournalWebServerException(e.what());
  }
}

void TWebServer::Deactivate() {
  std::lock_guard lock(FListenLock);
  if (!FListening) return;
  StopListening();
  if (Journal) Journal->JournalWebServerStopped(nullptr);
}

void TWebServer::Restart() {
  std::lock_guard lock(FListenLock);
  if (!FListening) return;
  try {
    StopListening();
    StartListening();
  } catch (const std::exception& e) {
    StopListening();
    if (Journal) Journal->JournalWebServerException(e.what());
  }
}

void TWebServer::StartListening() {
  FStopping = false;
  FSessions.Start();
  FListening = std::make_unique<TWebListener>(
      FLimits, Port(), MaxRequestHeadLength, MaxRequestBodyLength,
      [this](const httplib::Request& aRequest, httplib::Response& aResponse) { CommandGet(aRequest, aResponse); });
}

void TWebServer::StopListening() {
  if (!FListening) return;
  FStopping = true;
  FSessions.StopWaits();
  FListening.reset();
  FSessions.Clear();
}

bool TWebServer::Stopping() { return FStopping; }

// ---- Requests ----

void TWebServer::CommandGet(const httplib::Request& aRequest, httplib::Response& aResponse) {
  try {
    // The request is whole: from here the connection is not one to give way.
    MarkConnectionAnswering();
    TUserPtr user;
    std::string session;
    if (!Gate(aRequest, aResponse, user, session)) return;
    if (aRequest.method == "POST" && !aRequest.body.empty()) {
      AnswerJSONRequest(aRequest, aResponse);
      return;
    }
    // GET alone is dispatched: the HTTP layer hands a HEAD to this handler too, and answering it as
    // a GET would run the export behind a file request and move the window's period.
    if (aRequest.method == "GET" && !aRequest.params.empty() && AnswerQuery(aRequest, aResponse, user, session)) return;
    if (aRequest.method == "GET" && aRequest.params.empty() && AnswerPage(aRequest, aResponse, user)) return;
    aResponse.set_content(kDefaultPage, "text/html; charset=utf-8");
  } catch (const EWebServerBusy& e) {
    aResponse.set_header("Retry-After", "1");
    AnswerMessage(aResponse, 503, e.what());
  } catch (const std::exception& e) {
    AnswerMessage(aResponse, 500, e.what());
  }
}

// A JSON request of the TCP server's protocol, posted as the body.
void TWebServer::AnswerJSONRequest(const httplib::Request& aRequest, httplib::Response& aResponse) {
  // Bytes above 127 become question marks, as the request protocol has always taken them.
  std::string text = aRequest.body;
  for (char& c : text)
    if (static_cast<unsigned char>(c) > 127) c = '?';
  std::shared_ptr<TJSONAnswer> answer = FRequests.ProceedJSONRequest(text, [this] { return Stopping(); });
  std::string body;
  answer->Next(body, "");
  // Names and captions go into the answer escaped for JSON only: declared as JSON (never
  // sniffed as a page), so a browser never takes markup in them for its own.
  aResponse.set_header("X-Content-Type-Options", "nosniff");
  const char* type = "application/json; charset=utf-8";
  if (answer->Complete()) {
    aResponse.set_content(body, type);
    return;
  }
  // The rest of an archive as chunks, each page as it is read.
  SendInChunks(aResponse, type, [answer, first = std::move(body)](std::string& aChunk) mutable {
    if (first.empty()) return answer->Next(aChunk, "");
    aChunk = std::move(first);
    first.clear();
    return true;
  });
}

// A request with parameters, answered by the handler its "request" names; false when none does.
bool TWebServer::AnswerQuery(const httplib::Request& aRequest, httplib::Response& aResponse, const TUserPtr& aUser,
                             const std::string& aSession) {
  // The parameter's name in any case, its value exactly; anything else gets the default page.
  std::vector<std::pair<std::string, std::string>> parameters(aRequest.params.begin(), aRequest.params.end());
  // Who asks: the session, or without users the client's address.
  TWebQuery query(std::move(parameters), aUser, aSession.empty() ? WebClientAddress(aRequest.remote_addr) : aSession);
  TWebRequestHandler handler = FindWebRequestHandler(query.Parameter("request"));
  if (!handler) return false;
  TWebAnswer answer = handler(*this, query);
  if (answer.Body.size() >= kLargeAnswer) GiveMemoryBackAfterAnswer();
  if (!answer.FileName.empty()) aResponse.set_header("Content-Disposition", WebContentDisposition(answer.FileName));
  if (answer.NoCache) aResponse.set_header("Cache-Control", "no-cache");
  if (!answer.CacheControl.empty()) aResponse.set_header("Cache-Control", answer.CacheControl);
  if (answer.BodyPieces) {
    // A long file goes out as chunks, each as it is made.
    SendInChunks(aResponse, answer.ContentType, std::move(answer.BodyPieces));
    return true;
  }
  aResponse.set_content(std::move(answer.Body), answer.ContentType);
  return true;
}

// The pages without parameters: logout, the style sheet, the home page and the icon; false for any
// other path.
bool TWebServer::AnswerPage(const httplib::Request& aRequest, httplib::Response& aResponse, const TUserPtr& aUser) {
  if (aRequest.path == "/logout") {
    Logout(aRequest, aUser);
    aResponse.set_redirect("/");
    return true;
  }
  if (aRequest.path == "/style.css") {
    const std::string file = (std::filesystem::path(ExeFileName()).parent_path() / "style.css").string();
    aResponse.set_content(ReadWholeFile(file), "text/css; charset=utf-8");
    return true;
  }
  if (aRequest.path == "/") {
    std::string page;
    SynchronizeWork([&] { page = WebHomePage(aUser); });
    aResponse.set_header("Cache-Control", "no-cache");
    aResponse.set_content(std::move(page), "text/html; charset=utf-8");
    return true;
  }
  if (aRequest.path == "/favicon.ico") {
    const std::string_view icon = TImagesDataModule::Instance().ProgramIcon();
    aResponse.set_content(std::string(icon), "application/octet-stream");
    return true;
  }
  return false;
}

bool TWebServer::Gate(const httplib::Request& aRequest, httplib::Response& aResponse, TUserPtr& aUser,
                      std::string& aSession) {
  if (!Users || Users->Empty()) return true;
  const std::string session = SessionCookieValue(aRequest.get_header_value("Cookie"));
  bool sessionKnown = false;
  if (!session.empty()) {
    TUserPtr user;
    if (FSessions.Find(session, user)) {
      if (user) {
        aUser = user;
        aSession = session;
        return true;
      }
      sessionKnown = true;
    }
  }
  std::string name, password;
  const bool credentials = ParseBasicCredentials(aRequest.get_header_value("Authorization"), name, password);
  const std::string refusal = PermissionNotAllowedText(TUserPermission::upWebServerAccess);

  // A JSON request is answered for its credentials alone; no session is started for it.
  if (aRequest.method == "POST" && !aRequest.body.empty()) {
    const TWebVerified verified = credentials ? FSessions.Verify(name, password, aRequest.remote_addr) : TWebVerified();
    if (!verified.User) {
      Refuse(aResponse);
      return false;
    }
    if (!verified.User->PermissionPresent(TUserPermission::upWebServerAccess)) {
      AnswerMessage(aResponse, 403, refusal);
      return false;
    }
    aUser = verified.User;
    return true;
  }

  // The first request after a logout or a refusal is refused, so the browser asks again.
  if (sessionKnown) {
    FSessions.Forget(session);
    CloseSessionCookie(aResponse);
    Refuse(aResponse);
    return false;
  }
  const TWebVerified verified = credentials ? FSessions.Verify(name, password, aRequest.remote_addr) : TWebVerified();
  if (!verified.User) {
    Refuse(aResponse);
    return false;
  }
  if (!verified.User->PermissionPresent(TUserPermission::upWebServerAccess)) {
    SetSessionCookie(aResponse, FSessions.NewSession(nullptr));
    AnswerMessage(aResponse, 403, refusal);
    return false;
  }
  bool started = false;
  const std::string login = FSessions.Login(verified, started);
  SetSessionCookie(aResponse, login);
  if (started && Journal) Journal->JournalWebServerUserLoggedIn(verified.User.get());
  aUser = verified.User;
  aSession = login;
  return true;
}

void TWebServer::Logout(const httplib::Request& aRequest, const TUserPtr& aUser) {
  if (!aUser) return;
  if (!FSessions.Logout(SessionCookieValue(aRequest.get_header_value("Cookie")), aUser)) return;
  if (Journal) Journal->JournalWebServerUserLoggedOut(aUser.get());
}

// ---- Hand-over to the main thread ----

void TWebServer::SynchronizeWork(const std::function<void()>& aWork) {
  if (MainThread().IsMainThread()) {
    aWork();
    return;
  }
  struct TState {
    std::mutex Lock;
    std::condition_variable Done;
    enum { Waiting, Running, Finished, Abandoned } Phase = Waiting;
    std::exception_ptr Failure;
    std::chrono::steady_clock::duration Took{0};
  };
  auto state = std::make_shared<TState>();
  const std::function<void()>& work = aWork;
  if (OnSynchronizeStart) MainThread().Queue(OnSynchronizeStart);
  // The work refers to the request, which lives only while this thread waits: it runs only if the
  // wait was not given up. Once the program stops, work that comes to its turn is given up too:
  // the stop must not wait for the queue it empties.
  MainThread().Queue([state, &work] {
    {
      std::lock_guard lock(state->Lock);
      if (state->Phase == TState::Abandoned) return;
      if (ProcessStopRequested()) {
        state->Phase = TState::Abandoned;
        state->Done.notify_all();
        return;
      }
      state->Phase = TState::Running;
    }
    std::exception_ptr failure;
    const auto start = std::chrono::steady_clock::now();
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    std::lock_guard lock(state->Lock);
    state->Failure = failure;
    state->Took = took;
    state->Phase = TState::Finished;
    state->Done.notify_all();
  });
  std::exception_ptr failure;
  bool abandoned = false;
  {
    std::unique_lock lock(state->Lock);
    // The main thread may itself be stopping the server and joining this thread.
    while (state->Phase != TState::Finished && state->Phase != TState::Abandoned) {
      if (state->Phase == TState::Waiting) {
        lock.unlock();
        const bool stopping = Stopping() || ProcessStopRequested();
        lock.lock();
        if (stopping && state->Phase == TState::Waiting) {
          state->Phase = TState::Abandoned;
          break;
        }
      }
      state->Done.wait_for(lock, std::chrono::milliseconds(50));
    }
    failure = state->Failure;
    abandoned = state->Phase == TState::Abandoned;
    if (state->Took >= kLongWork) GiveMemoryBackAfterAnswer();
  }
  if (OnSynchronizeEnd) MainThread().Queue(OnSynchronizeEnd);
  if (abandoned) throw EAbort("The web server is stopping");
  if (failure) std::rethrow_exception(failure);
}

void TWebServer::SynchronizePicture(const std::string& aClient, const std::function<void()>& aWork) {
  // A picture whose client went away (a browser that left the page) is not drawn.
  FPictureTurns.TakeTurn(aClient,
                         [this] { return Stopping() || ProcessStopRequested() || ConnectionClosedByClient(); });
  struct TTurnEnd {
    TWebPictureTurns& Turns;
    ~TTurnEnd() { Turns.EndTurn(); }
  } turnEnd{FPictureTurns};
  SynchronizeWork(aWork);
}

void TWebServer::SynchronizeFilePiece(const std::function<void()>& aWork) {
  // Asked before every piece, the first included: a client that left ends its file within a piece.
  FFileTurns.TakeTurn([this] { return Stopping() || ProcessStopRequested() || ConnectionClosedByClient(); });
  struct TTurnEnd {
    TWebFileTurns& Turns;
    ~TTurnEnd() { Turns.EndTurn(); }
  } turnEnd{FFileTurns};
  SynchronizeWork(aWork);
}

// ---- Per-user memory ----

namespace {

std::string MemoryKey(const TUserPtr& aUser) { return aUser ? GUIDToString(aUser->GUID()) : std::string(); }

}  // namespace

std::optional<TWebTimeRange> TWebServer::LastUsedRange(const TUserPtr& aUser) const {
  std::lock_guard lock(FMemoryLock);
  auto it = FLastUsedRange.find(MemoryKey(aUser));
  if (it == FLastUsedRange.end()) return std::nullopt;
  return it->second;
}

void TWebServer::SetLastUsedRange(const TUserPtr& aUser, const TWebTimeRange& aRange) {
  std::lock_guard lock(FMemoryLock);
  FLastUsedRange[MemoryKey(aUser)] = aRange;
}

std::optional<TWebTimeChunk> TWebServer::LastUsedTimeChunk(const TUserPtr& aUser) const {
  std::lock_guard lock(FMemoryLock);
  auto it = FLastUsedTimeChunk.find(MemoryKey(aUser));
  if (it == FLastUsedTimeChunk.end()) return std::nullopt;
  return it->second;
}

void TWebServer::SetLastUsedTimeChunk(const TUserPtr& aUser, const TWebTimeChunk& aChunk) {
  std::lock_guard lock(FMemoryLock);
  FLastUsedTimeChunk[MemoryKey(aUser)] = aChunk;
}

void RegisterWebServerTexts() {
  AddEnglishResourceStrings({
      {&SWebAuthenticationFailed, "Authentication failed"},
      {&SWebServerBusy, "Server busy, please repeat the request later"},
      {&SWebPictureReplaced,
       "The picture was replaced by a newer request of the same client, please repeat the request later"},
  });
}

}  // namespace km
