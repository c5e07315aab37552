#include "servers/WebServerUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "base/VersionUnit.h"
#include "model/JournalUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "platform/AllocatorSettings.h"
#include "platform/ApplicationClassHelperUnit.h"
#include "platform/ConfigurationFolder.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/StopRequest.h"
#include "platform/XMVServiceUtilityUnit.h"
#include "servers/ServerConnectionsUnit.h"
#include "servers/TCPServerUnit.h"
#include "servers/WebPagesUnit.h"
#include "shell/images/ImagesDataModuleUnit.h"

#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <shared_mutex>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

namespace km {

KM_RESOURCESTRING(SWebAuthenticationFailed, "Вход не выполнен");
KM_RESOURCESTRING(SWebServerBusy, "Сервер занят, повторите запрос позже");
KM_RESOURCESTRING(SWebPictureBusy, "Предыдущий рисунок для этого клиента ещё формируется, повторите запрос позже");

std::unique_ptr<TWebServer> GlobalWebServer;

namespace {

constexpr const char* kSection = "WebServer";
// Verified credentials and sessions kept at most; past it the oldest kind of entry goes.
constexpr size_t kMaxVerified = 1024;
constexpr size_t kMaxSessions = 4096;
constexpr size_t kMaxAuthorizationLength = 4096;
constexpr size_t kSessionBytes = 32;
// A name put into the journal from a failed login is cut to this many bytes.
constexpr size_t kMaxJournalledName = 64;
// Logins of one address waiting for its turn at most; more are answered busy at once, so that
// one address cannot hold the connection threads.
constexpr size_t kMaxWaitingLoginsPerAddress = 4;
// An answer at least this long, or work on the main thread at least this long (a chart over many
// rows, a summary), leaves memory behind that is given back to the system once the answer went
// out. Giving back costs time too: past these it costs a few percent of the work's time (under
// 10 %), below them more (bench/GridExportBench).
constexpr size_t kLargeAnswer = 1 << 20;
constexpr auto kLongWork = std::chrono::milliseconds(250);

const char* const kDefaultPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Kavex Merovia</title></head><body></body></html>";

// A server refused for a moment: answered 503, not a failure of the request.
class EServerBusy : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string Hex(const unsigned char* aData, size_t aSize) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(aSize * 2);
  for (size_t i = 0; i < aSize; ++i) {
    text += digits[aData[i] >> 4];
    text += digits[aData[i] & 15];
  }
  return text;
}

std::string RandomHex(size_t aBytes) {
  std::vector<unsigned char> bytes(aBytes);
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw std::runtime_error("no random bytes for a session");
  return Hex(bytes.data(), bytes.size());
}

// Strict Base64 (padding optional); false on any other character.
bool DecodeBase64(const std::string& aText, std::string& aBytes) {
  aBytes.clear();
  uint32_t buffer = 0;
  int bits = 0;
  size_t padding = 0;
  for (char c : aText) {
    int value;
    if (c >= 'A' && c <= 'Z')
      value = c - 'A';
    else if (c >= 'a' && c <= 'z')
      value = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      value = c - '0' + 52;
    else if (c == '+')
      value = 62;
    else if (c == '/')
      value = 63;
    else if (c == '=') {
      ++padding;
      continue;
    } else
      return false;
    if (padding) return false;  // data after padding
    buffer = (buffer << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      aBytes += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return padding <= 2 && bits < 6;
}

// Printable ASCII and UTF-8 as they are, control characters and broken sequences replaced, cut
// to a bound.
std::string JournalledName(const std::string& aName) {
  std::string name = SanitizeUTF8(aName.substr(0, kMaxJournalledName));
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return name;
}

// The client's address as the journal and the per-address limits name it: IPv4 clients reach
// the dual-stack socket as mapped IPv6 addresses.
std::string ClientAddress(const std::string& aRemoteAddress) {
  return aRemoteAddress.rfind("::ffff:", 0) == 0 ? aRemoteAddress.substr(7) : aRemoteAddress;
}

// Set while a request is handled when its answer or its work was large; the connection's loop
// gives the memory back once the answer went out.
thread_local bool tGiveMemoryBack = false;

// Runs each connection on a thread of its own, up to a cap. Past it a connection waiting without
// a request gives way to the newcomer; when none does, the newcomer waits for a thread to come
// free. Threads stay for the next connections until the server stops.
class TConnectionThreads : public httplib::TaskQueue {
 public:
  // aWaiting: the connections waiting for a thread, kept up to date for the threads' loops.
  TConnectionThreads(size_t aMax, TServerConnections& aConnections, std::atomic<size_t>& aWaiting)
      : FMax(aMax == 0 ? 1 : aMax), FConnections(aConnections), FWaiting(aWaiting) {}

  void enqueue(std::function<void()> aTask) override {
    std::lock_guard lock(FLock);
    FTasks.push_back(std::move(aTask));
    if (FTasks.size() > FIdle) {
      if (FThreads.size() < FMax)
        FThreads.emplace_back([this] { Work(); });
      else
        FConnections.MakeRoom();  // its thread takes the newcomer once that connection ended
    }
    CountWaiting();
    FCondition.notify_one();
  }

  // Called once the listening loop ended: the connections still waiting run (each ends at once,
  // the server being stopped) and every thread is joined.
  void shutdown() override {
    {
      std::lock_guard lock(FLock);
      FShutdown = true;
    }
    FCondition.notify_all();
    for (std::thread& thread : FThreads) thread.join();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(FLock);
        ++FIdle;
        FCondition.wait(lock, [this] { return FShutdown || !FTasks.empty(); });
        --FIdle;
        if (FTasks.empty()) return;
        task = std::move(FTasks.front());
        FTasks.pop_front();
        CountWaiting();
        // Newcomers still wait: the next connection that can give way goes too, so that each
        // newcomer comes to a thread at once (they arrive faster than threads start).
        if (!FTasks.empty() && FIdle == 0 && FThreads.size() >= FMax) FConnections.MakeRoom();
      }
      task();
    }
  }

  // The connections no thread is free or to be made for; under FLock.
  void CountWaiting() { FWaiting = FThreads.size() >= FMax && FTasks.size() > FIdle ? FTasks.size() - FIdle : 0; }

  const size_t FMax;
  TServerConnections& FConnections;
  std::atomic<size_t>& FWaiting;
  std::mutex FLock;
  std::condition_variable FCondition;
  std::deque<std::function<void()>> FTasks;
  std::vector<std::thread> FThreads;
  size_t FIdle = 0;
  bool FShutdown = false;
};

// The connection a thread serves now: the request handler marks it answering.
thread_local TServerConnections::TConnection* tConnection = nullptr;

// One connection's socket as the HTTP layer's parser reads and writes it: reads end at the
// request's deadline and past its byte budget, writes after the write time-out, both at once
// when the socket is shut down.
class TConnectionStream : public httplib::Stream {
 public:
  using TClock = std::chrono::steady_clock;

  TConnectionStream(int aSocket, std::chrono::milliseconds aWriteTimeout)
      : FSocket(aSocket), FWriteTimeout(aWriteTimeout) {}

  // Whether a request begins (a byte or the end of the connection comes) before aDeadline.
  bool WaitForRequest(TClock::time_point aDeadline) const { return FBegin < FEnd || Wait(POLLIN, aDeadline); }
  // The request begun must be read whole by aDeadline, within aBudget bytes.
  void BeginRequest(TClock::time_point aDeadline, size_t aBudget) {
    FDeadline = aDeadline;
    FBudget = aBudget;
  }

  bool is_readable() const override { return FBegin < FEnd || Wait(POLLIN, FDeadline); }
  bool is_writable() const override { return Wait(POLLOUT, TClock::now() + FWriteTimeout); }

  // A read failed: the request's time or bytes ran out, or the connection ended.
  bool ReadFailed() const { return FReadFailed; }

  ssize_t read(char* aData, size_t aSize) override {
    // The parser takes the request line and the headers a byte at a time.
    if (aSize == 1 && FBegin < FEnd && FBudget > 0) {
      *aData = FBuffer[FBegin++];
      --FBudget;
      return 1;
    }
    if (FBegin == FEnd) {
      // Taken at once when it is there (a request's bytes mostly are); waited for otherwise.
      for (;;) {
        const ssize_t got = ::recv(FSocket, FBuffer, sizeof FBuffer, MSG_DONTWAIT);
        if (got > 0) {
          FBegin = 0;
          FEnd = static_cast<size_t>(got);
          break;
        }
        if (got < 0 && errno == EAGAIN) {
          if (!Wait(POLLIN, FDeadline)) return Fail();
        } else if (!(got < 0 && errno == EINTR))
          return Fail();
      }
    }
    const size_t n = std::min({aSize, FEnd - FBegin, FBudget});
    if (n == 0) return Fail();  // past the budget
    std::memcpy(aData, FBuffer + FBegin, n);
    FBegin += n;
    FBudget -= n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* aData, size_t aSize) override {
    const TClock::time_point deadline = TClock::now() + FWriteTimeout;
    size_t sent = 0;
    // Sent at once while the socket takes it; waited for only when it is full.
    while (sent < aSize) {
      const ssize_t n = ::send(FSocket, aData + sent, aSize - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0)
        sent += static_cast<size_t>(n);
      else if (n < 0 && errno == EAGAIN) {
        if (!Wait(POLLOUT, deadline)) return -1;
      } else if (!(n < 0 && errno == EINTR))
        return -1;
    }
    return static_cast<ssize_t>(sent);
  }

  // Asked for with every request: looked up once for the connection.
  void get_remote_ip_and_port(std::string& aIP, int& aPort) const override {
    if (!FRemote) FRemote = Address(::getpeername);
    aIP = FRemote->first;
    aPort = FRemote->second;
  }
  void get_local_ip_and_port(std::string& aIP, int& aPort) const override {
    if (!FLocal) FLocal = Address(::getsockname);
    aIP = FLocal->first;
    aPort = FLocal->second;
  }
  socket_t socket() const override { return FSocket; }

 private:
  ssize_t Fail() {
    FReadFailed = true;
    return -1;
  }
  // A shut-down socket is readable and writable at once (the call then fails).
  bool Wait(short aEvents, TClock::time_point aDeadline) const {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(aDeadline - TClock::now()).count();
      if (left <= 0) return false;
      pollfd fd{FSocket, aEvents, 0};
      const int ready = ::poll(&fd, 1, static_cast<int>(std::min<int64_t>(left, 60000)));
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return false;
    }
  }
  using TAddress = std::pair<std::string, int>;
  TAddress Address(int (*aGet)(int, sockaddr*, socklen_t*)) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    char host[NI_MAXHOST] = "";
    if (aGet(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) !=
            0)
      return {};
    return {host, ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                                      : reinterpret_cast<sockaddr_in&>(address).sin_port)};
  }

  const int FSocket;
  const std::chrono::milliseconds FWriteTimeout;
  TClock::time_point FDeadline;
  size_t FBudget = 0;
  bool FReadFailed = false;
  char FBuffer[4096];
  size_t FBegin = 0, FEnd = 0;
  mutable std::optional<TAddress> FRemote, FLocal;
};

// The HTTP layer's parser and handlers over connection threads of our own: each thread serves
// its connection's requests one after the other within the bounds of TWebServerLimits.
class THTTPServer : public httplib::Server {
 public:
  THTTPServer(const TWebServerLimits& aLimits, TServerConnections& aConnections)
      : FLimits(aLimits), FConnections(aConnections) {}

  // Connections waiting for a thread: a connection that has answered a request then gives its
  // thread up rather than keeping it alive.
  std::atomic<size_t> Waiting{0};

 private:
  bool process_and_close_socket(socket_t aSocket) override {
    using TClock = std::chrono::steady_clock;
    using TPhase = TServerConnections::TPhase;
    {
      TServerConnections::TConnection connection(FConnections, aSocket);
      TConnectionStream stream(aSocket, FLimits.WriteTimeout);
      tConnection = &connection;
      // A new connection's first request may take as long as any request; later ones come
      // within the keep-alive time.
      std::chrono::milliseconds wait = FLimits.RequestTimeout;
      while (!connection.ShutDown()) {
        connection.SetPhase(TPhase::Idle);
        if (!stream.WaitForRequest(TClock::now() + wait)) break;
        connection.SetPhase(TPhase::Receiving);
        stream.BeginRequest(TClock::now() + FLimits.RequestTimeout,
                            TWebServer::MaxRequestHeadLength + TWebServer::MaxRequestBodyLength);
        bool closed = false;
        tGiveMemoryBack = false;
        const bool processed = process_request(stream, false, closed, nullptr);
        // The answer and what was made for it are freed by now; glibc keeps freed memory of its
        // arenas for later, and large work would otherwise hold its peak for the process's life.
        if (tGiveMemoryBack) GiveMemoryBack();
        // A request cut short was answered 400 at most: the connection ends with it.
        if (!processed || closed || stream.ReadFailed() || Waiting > 0) break;
        wait = FLimits.KeepAliveTimeout;
      }
      tConnection = nullptr;
    }
    ::shutdown(aSocket, SHUT_RDWR);
    ::close(aSocket);
    return true;
  }

  const TWebServerLimits& FLimits;
  TServerConnections& FConnections;
};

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

bool ParseBasicCredentials(const std::string& aAuthorization, std::string& aName, std::string& aPassword) {
  if (aAuthorization.size() > kMaxAuthorizationLength || aAuthorization.size() < 6) return false;
  if (UpperCaseASCII(aAuthorization.substr(0, 6)) != "BASIC ") return false;
  size_t start = 6;
  while (start < aAuthorization.size() && aAuthorization[start] == ' ') ++start;
  size_t end = aAuthorization.size();
  while (end > start && aAuthorization[end - 1] == ' ') --end;
  std::string decoded;
  if (!DecodeBase64(aAuthorization.substr(start, end - start), decoded)) return false;
  const size_t colon = decoded.find(':');
  if (colon == std::string::npos) return false;
  aName = decoded.substr(0, colon);
  aPassword = decoded.substr(colon + 1);
  return true;
}

std::string SessionCookieValue(const std::string& aCookieHeader) {
  // Read with every request: looked at in place, only the value copied.
  const std::string_view header(aCookieHeader);
  const std::string_view name(TWebServer::SessionCookieName);
  size_t position = 0;
  while (position < header.size()) {
    while (position < header.size() && (header[position] == ' ' || header[position] == ';')) ++position;
    size_t end = header.find(';', position);
    if (end == std::string_view::npos) end = header.size();
    const std::string_view pair = header.substr(position, end - position);
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=') {
      std::string_view value = pair.substr(name.size() + 1);
      while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
      if (value.size() != 2 * kSessionBytes) return {};
      for (char c : value)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return {};
      return std::string(value);
    }
    position = end;
  }
  return {};
}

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

struct TWebServer::TListening {
  TListening(const TWebServerLimits& aLimits) : Http(aLimits, Connections) {}
  // Before the server, which serves them: it goes first.
  TServerConnections Connections;
  THTTPServer Http;
  std::thread Thread;
  std::atomic<bool> Ended{false};
  uint16_t Port = 0;
};

struct TWebServer::TVerified {
  TUserPtr User;
  std::string Digest;
  std::string Session;  // the session its login started, while it lasts
};

TWebServer::TWebServer(TTCPServer& aRequests, bool aServiceProgram, TWebServerLimits aLimits)
    : FRequests(aRequests), FServiceProgram(aServiceProgram), FLimits(aLimits) {}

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
    FShouldBeActive = ini.ReadBool(kSection, "Active", FShouldBeActive);
    // A port out of range keeps the current one.
    const int port = ini.ReadInteger(kSection, "Port", FPort);
    if (port > 0 && port <= 65535) FPort = static_cast<uint16_t>(port);
  }
  Activate();
}

void TWebServer::SaveWebServer() const {
  TMemIniFile ini(WebServerConfigFile());
  ini.Clear();
  std::lock_guard lock(FSettingsLock);
  ini.WriteBool(kSection, "Active", FShouldBeActive);
  ini.WriteInteger(kSection, "Port", FPort);
  ini.UpdateFile();
}

bool TWebServer::Listening() const {
  std::lock_guard lock(FListenLock);
  return FListening != nullptr;
}

uint16_t TWebServer::ListeningPort() const {
  std::lock_guard lock(FListenLock);
  return FListening ? FListening->Port : 0;
}

void TWebServer::Activate() {
  if (!ShouldBeActive()) return;
  if (!FServiceProgram && ServiceDaemonRunning()) return;
  std::lock_guard lock(FListenLock);
  try {
    StopListening();
    StartListening();
    if (Journal) Journal->JournalWebServerStarted(FListening->Port, nullptr);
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
  {
    std::lock_guard lock(FWaitLock);
    FStopping = false;
  }
  {
    std::lock_guard lock(FStateLock);
    FLoggedUsers.clear();
    FVerified.clear();
    FCredentialKey = RandomHex(32);
  }
  auto listening = std::make_unique<TListening>(FLimits);
  httplib::Server& http = listening->Http;
  const size_t maxConnections = FLimits.MaxConnections;
  TServerConnections& connections = listening->Connections;
  std::atomic<size_t>& waiting = listening->Http.Waiting;
  http.new_task_queue = [maxConnections, &connections, &waiting] {
    return new TConnectionThreads(maxConnections, connections, waiting);
  };
  http.set_tcp_nodelay(true);
  // The address alone may be reused, never the port: a second program on the same port (the
  // desktop's beside the service's) must fail to start, not share the connections.
  http.set_socket_options([](int aSocket) {
    const int one = 1;
    ::setsockopt(aSocket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  });
  // Told to the clients in the Keep-Alive header; the connection loop keeps the time itself.
  http.set_keep_alive_max_count(1000000);
  http.set_keep_alive_timeout(FLimits.KeepAliveTimeout.count());
  http.set_payload_max_length(MaxRequestBodyLength);
  // On every answer, refusals and the library's own error answers included.
  http.set_default_headers({{"Access-Control-Allow-Origin", "*"}});
  auto handler = [this](const httplib::Request& aRequest, httplib::Response& aResponse) {
    CommandGet(aRequest, aResponse);
  };
  http.Get(".*", handler);
  http.Post(".*", handler);
  http.Put(".*", handler);
  http.Patch(".*", handler);
  http.Delete(".*", handler);
  http.Options(".*", handler);

  const uint16_t port = Port();
  // Every local address, IPv6 taking IPv4 too, else IPv4 alone.
  int bound = -1;
  errno = 0;
  for (const char* host : {"::", "0.0.0.0"}) {
    if (port == 0)
      bound = http.bind_to_any_port(host);
    else
      bound = http.bind_to_port(host, port) ? port : -1;
    if (bound > 0 || errno == EADDRINUSE) break;
  }
  if (bound <= 0)
    throw std::runtime_error(Format("%d: %s", static_cast<int>(port), std::strerror(errno ? errno : EADDRNOTAVAIL)));
  listening->Port = static_cast<uint16_t>(bound);
  TListening& l = *listening;
  l.Thread = std::thread([&l] {
    l.Http.listen_after_bind();
    l.Ended = true;
  });
  // A stop before the loop runs would be lost by the library: wait for it (briefly).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!l.Http.is_running() && !l.Ended && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!l.Http.is_running()) {
    l.Http.stop();
    l.Thread.join();
    throw std::runtime_error("the listening loop did not start");
  }
  FListening = std::move(listening);
}

void TWebServer::StopListening() {
  if (!FListening) return;
  {
    std::lock_guard lock(FWaitLock);
    FStopping = true;
  }
  FWaitCondition.notify_all();
  // Every connection ends at once, whatever its client does; those not served yet end as they
  // come to a thread.
  FListening->Connections.StopAll();
  FListening->Http.stop();
  FListening->Thread.join();
  FListening.reset();
  std::lock_guard lock(FStateLock);
  FLoggedUsers.clear();
  FVerified.clear();
}

void TWebServer::PauseUnlessStopping(std::chrono::milliseconds aPause) {
  std::unique_lock lock(FWaitLock);
  FWaitCondition.wait_for(lock, aPause, [this] { return FStopping; });
}

bool TWebServer::Stopping() {
  std::lock_guard lock(FWaitLock);
  return FStopping;
}

// ---- Requests ----

void TWebServer::CommandGet(const httplib::Request& aRequest, httplib::Response& aResponse) {
  try {
    // The request is whole: from here the connection is not one to give way.
    if (tConnection) tConnection->SetPhase(TServerConnections::TPhase::Answering);
    TUserPtr user;
    std::string session;
    if (!Gate(aRequest, aResponse, user, session)) return;
    if (aRequest.method == "POST" && !aRequest.body.empty()) {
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
      return;
    }
    // GET alone is dispatched: the HTTP layer hands a HEAD to this handler too, and answering it as
    // a GET would run the export behind a file request and move the window's period.
    if (aRequest.method == "GET" && !aRequest.params.empty()) {
      // The parameter's name in any case, its value exactly; anything else gets the default page.
      std::vector<std::pair<std::string, std::string>> parameters(aRequest.params.begin(), aRequest.params.end());
      // Who asks: the session, or without users the client's address.
      TWebQuery query(std::move(parameters), user, session.empty() ? ClientAddress(aRequest.remote_addr) : session);
      if (TWebRequestHandler handler = FindWebRequestHandler(query.Parameter("request"))) {
        TWebAnswer answer = handler(*this, query);
        if (answer.Body.size() >= kLargeAnswer) tGiveMemoryBack = true;
        if (!answer.FileName.empty())
          aResponse.set_header("Content-Disposition", WebContentDisposition(answer.FileName));
        if (answer.NoCache) aResponse.set_header("Cache-Control", "no-cache");
        if (!answer.CacheControl.empty()) aResponse.set_header("Cache-Control", answer.CacheControl);
        if (answer.BodyPieces) {
          // A long file goes out as chunks, each as it is made.
          SendInChunks(aResponse, answer.ContentType, std::move(answer.BodyPieces));
          return;
        }
        aResponse.set_content(std::move(answer.Body), answer.ContentType);
        return;
      }
    }
    if (aRequest.method == "GET" && aRequest.params.empty()) {
      if (aRequest.path == "/logout") {
        Logout(aRequest, user);
        aResponse.set_redirect("/");
        return;
      }
      if (aRequest.path == "/style.css") {
        const std::string file = (std::filesystem::path(ExeFileName()).parent_path() / "style.css").string();
        aResponse.set_content(ReadWholeFile(file), "text/css; charset=utf-8");
        return;
      }
      if (aRequest.path == "/") {
        std::string page;
        SynchronizeWork([&] { page = WebHomePage(user); });
        aResponse.set_header("Cache-Control", "no-cache");
        aResponse.set_content(std::move(page), "text/html; charset=utf-8");
        return;
      }
      if (aRequest.path == "/favicon.ico") {
        const std::string_view icon = TImagesDataModule::Instance().ProgramIcon();
        aResponse.set_content(std::string(icon), "application/octet-stream");
        return;
      }
    }
    aResponse.set_content(kDefaultPage, "text/html; charset=utf-8");
  } catch (const EServerBusy& e) {
    aResponse.set_header("Retry-After", "1");
    AnswerMessage(aResponse, 503, e.what());
  } catch (const std::exception& e) {
    AnswerMessage(aResponse, 500, e.what());
  }
}

bool TWebServer::Gate(const httplib::Request& aRequest, httplib::Response& aResponse, TUserPtr& aUser,
                      std::string& aSession) {
  if (!Users || Users->Empty()) return true;
  const std::string session = SessionCookieValue(aRequest.get_header_value("Cookie"));
  bool sessionKnown = false;
  if (!session.empty()) {
    std::shared_lock lock(FStateLock);
    auto it = FLoggedUsers.find(session);
    if (it != FLoggedUsers.end()) {
      if (it->second) {
        aUser = it->second;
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
    const TVerified verified = credentials ? Verify(name, password, aRequest.remote_addr) : TVerified();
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
    {
      std::lock_guard lock(FStateLock);
      FLoggedUsers.erase(session);
    }
    CloseSessionCookie(aResponse);
    Refuse(aResponse);
    return false;
  }
  const TVerified verified = credentials ? Verify(name, password, aRequest.remote_addr) : TVerified();
  if (!verified.User) {
    Refuse(aResponse);
    return false;
  }
  if (!verified.User->PermissionPresent(TUserPermission::upWebServerAccess)) {
    SetSessionCookie(aResponse, NewSession(nullptr));
    AnswerMessage(aResponse, 403, refusal);
    return false;
  }
  {
    // A client that sends its credentials instead of the cookie keeps the session it has.
    std::lock_guard lock(FStateLock);
    auto it = FVerified.find(verified.Digest);
    if (it != FVerified.end() && !it->second->Session.empty()) {
      auto logged = FLoggedUsers.find(it->second->Session);
      if (logged != FLoggedUsers.end() && logged->second == verified.User) {
        SetSessionCookie(aResponse, it->second->Session);
        aUser = verified.User;
        aSession = it->second->Session;
        return true;
      }
    }
  }
  const std::string started = NewSession(verified.User);
  {
    std::lock_guard lock(FStateLock);
    auto it = FVerified.find(verified.Digest);
    if (it != FVerified.end()) it->second->Session = started;
  }
  SetSessionCookie(aResponse, started);
  if (Journal) Journal->JournalWebServerUserLoggedIn(verified.User.get());
  aUser = verified.User;
  aSession = started;
  return true;
}

TWebServer::TVerified TWebServer::Verify(const std::string& aName, const std::string& aPassword,
                                         const std::string& aAddress) {
  TVerified result;
  {
    std::lock_guard lock(FStateLock);
    // The name's length first, so that no other split of the same bytes gives the same digest.
    const std::string message = std::to_string(aName.size()) + ':' + aName + aPassword;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), FCredentialKey.data(), static_cast<int>(FCredentialKey.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
    result.Digest = Hex(digest, length);
    auto it = FVerified.find(result.Digest);
    if (it != FVerified.end()) {
      result.User = it->second->User;
      result.Session = it->second->Session;
      return result;
    }
  }
  // One login of an address at a time, and a failed one holds its address through its delay:
  // however many connections an address opens, it gets at most one guess a second, while other
  // addresses and live sessions go on.
  const std::string address = ClientAddress(aAddress);
  TakeLoginTurn(address);
  struct TTurnEnd {
    TWebServer& Server;
    const std::string& Address;
    ~TTurnEnd() { Server.EndLoginTurn(Address); }
  } turnEnd{*this, address};
  // The full work, a few at a time.
  {
    std::unique_lock lock(FWaitLock);
    if (!FWaitCondition.wait_for(lock, FLimits.PasswordCheckWait,
                                 [this] { return FStopping || FChecksRunning < FLimits.MaxPasswordChecks; }) ||
        FStopping)
      throw EServerBusy(LoadResString(SWebServerBusy));
    ++FChecksRunning;
  }
  TUserPtr user;
  try {
    user = FindUser(aName, aPassword);
  } catch (...) {
    {
      std::lock_guard lock(FWaitLock);
      --FChecksRunning;
    }
    FWaitCondition.notify_all();
    throw;
  }
  {
    std::lock_guard lock(FWaitLock);
    --FChecksRunning;
  }
  FWaitCondition.notify_all();
  if (!user) {
    if (Journal) Journal->JournalWebServerLoginFailed(JournalledName(aName), address);
    PauseUnlessStopping(FLimits.FailedLoginDelay);
    return result;
  }
  // The rights the user has now hold for what this login does.
  auto copy = std::make_shared<TUser>(user->GUID());
  copy->Assign(*user);
  copy->SetLogged(false);
  result.User = copy;
  std::lock_guard lock(FStateLock);
  if (FVerified.size() >= kMaxVerified) FVerified.clear();
  FVerified[result.Digest] = std::make_shared<TVerified>(result);
  return result;
}

void TWebServer::TakeLoginTurn(const std::string& aAddress) {
  std::unique_lock lock(FWaitLock);
  TLoginLine& line = FLoginLines[aAddress];
  if (line.Busy && line.Waiting >= kMaxWaitingLoginsPerAddress) throw EServerBusy(LoadResString(SWebServerBusy));
  ++line.Waiting;
  const bool turn = FWaitCondition.wait_for(lock, FLimits.PasswordCheckWait, [&] { return FStopping || !line.Busy; });
  --line.Waiting;
  if (!turn || FStopping) {
    if (!line.Busy && line.Waiting == 0) FLoginLines.erase(aAddress);
    throw EServerBusy(LoadResString(SWebServerBusy));
  }
  line.Busy = true;
}

void TWebServer::EndLoginTurn(const std::string& aAddress) {
  {
    std::lock_guard lock(FWaitLock);
    auto it = FLoginLines.find(aAddress);
    if (it != FLoginLines.end()) {
      it->second.Busy = false;
      if (it->second.Waiting == 0) FLoginLines.erase(it);
    }
  }
  FWaitCondition.notify_all();
}

TUserPtr TWebServer::FindUser(const std::string& aName, const std::string& aPassword) {
  auto check = [this](const TUser& aUser, const std::string& aPassword) {
    return FLimits.PasswordCheck ? FLimits.PasswordCheck(aUser, aPassword) : aUser.CheckPassword(aPassword);
  };
  const std::vector<TUserPtr> users = Users ? Users->Items() : std::vector<TUserPtr>();
  TUserPtr found;
  bool named = false;
  for (const TUserPtr& user : users) {
    if (user->Name() != aName) continue;
    named = true;
    if (check(*user, aPassword)) {
      found = user;
      break;
    }
  }
  // An unknown name: the work of a wrong password for the first user, whose hash is of the
  // kind every user's is, and its answer dropped.
  if (!named && !users.empty()) (void)check(*users.front(), aPassword);
  // A password kept in the old unsalted form is stored anew by the model's own login.
  if (found && found->LegacyPasswordHashStored()) return FindUserByCredentials(aName, aPassword);
  return found;
}

std::string TWebServer::NewSession(const TUserPtr& aUser) {
  const std::string session = RandomHex(kSessionBytes);
  std::lock_guard lock(FStateLock);
  if (FLoggedUsers.size() >= kMaxSessions) {
    // Ended sessions go first; a table full of live ones loses its first.
    std::erase_if(FLoggedUsers, [](const auto& aEntry) { return aEntry.second == nullptr; });
    if (FLoggedUsers.size() >= kMaxSessions) FLoggedUsers.erase(FLoggedUsers.begin());
  }
  FLoggedUsers[session] = aUser;
  return session;
}

void TWebServer::Logout(const httplib::Request& aRequest, const TUserPtr& aUser) {
  if (!aUser) return;
  const std::string session = SessionCookieValue(aRequest.get_header_value("Cookie"));
  {
    std::lock_guard lock(FStateLock);
    auto it = FLoggedUsers.find(session);
    if (it == FLoggedUsers.end() || it->second != aUser) return;
    it->second = nullptr;
    for (auto& [digest, verified] : FVerified)
      if (verified->Session == session) verified->Session.clear();
  }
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
    if (state->Took >= kLongWork) tGiveMemoryBack = true;
  }
  if (OnSynchronizeEnd) MainThread().Queue(OnSynchronizeEnd);
  if (abandoned) throw EAbort("The web server is stopping");
  if (failure) std::rethrow_exception(failure);
}

void TWebServer::SynchronizePicture(const std::string& aClient, const std::function<void()>& aWork) {
  {
    std::lock_guard lock(FPictureLock);
    if (!FPictureClients.insert(aClient).second) throw EServerBusy(LoadResString(SWebPictureBusy));
  }
  struct TClientEnd {
    TWebServer& Server;
    const std::string& Client;
    ~TClientEnd() {
      std::lock_guard lock(Server.FPictureLock);
      Server.FPictureClients.erase(Client);
    }
  } clientEnd{*this, aClient};
  {
    // Its turn on the main thread; the wait ends on a stop.
    std::unique_lock lock(FPictureLock);
    while (FPictureRunning) {
      if (Stopping() || ProcessStopRequested()) throw EAbort("The web server is stopping");
      FPictureTurn.wait_for(lock, std::chrono::milliseconds(50));
    }
    FPictureRunning = true;
  }
  struct TTurnEnd {
    TWebServer& Server;
    ~TTurnEnd() {
      {
        std::lock_guard lock(Server.FPictureLock);
        Server.FPictureRunning = false;
      }
      Server.FPictureTurn.notify_one();
    }
  } turnEnd{*this};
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
      {&SWebPictureBusy, "The previous picture for this client is still being made, please repeat the request later"},
  });
}

}  // namespace km
