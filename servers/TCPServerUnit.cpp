#include "servers/TCPServerUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "base/SQLiteConnectionUnit.h"
#include "base/StringUtils.h"
#include "base/VersionUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DeviceJSONUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/DevicesUnit.h"
#include "model/DocumentWriterUnit.h"
#include "model/JournalUnit.h"
#include "model/StatisticDataUnit.h"
#include "model/StatisticReaderUnit.h"
#include "platform/WakeablePoll.h"
#include "platform/ConfigurationFolder.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/Socket.h"
#include "platform/XMVServiceUtilityUnit.h"
#include "servers/ServerConnectionsUnit.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <deque>
#include <filesystem>
#include <list>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace km {

KM_RESOURCESTRING(SInvalidJSON, "Некорректный JSON!");
KM_RESOURCESTRING(SInvalidOrMissingKey, "Некорректное или отсутствующее значение поля %s!");
KM_RESOURCESTRING(SDeviceNotFoundJSON, "Прибор не найден!");
KM_RESOURCESTRING(SDeviceAccessNotAllowed, "Доступ к прибору запрещён!");
KM_RESOURCESTRING(SInvalidRequestedDataType, "Неизвестный тип запрашиваемых данных!");
KM_RESOURCESTRING(SInvalidPeriod, "Некорректный или отсутствующий временной период!");
KM_RESOURCESTRING(SDatabaseQueryError, "Ошибка выгрузки из базы данных!");
KM_RESOURCESTRING(SUnknownRequest, "Неизвестный запрос!");

std::unique_ptr<TTCPServer> GlobalTCPServer;

namespace {

using TJSON = nlohmann::ordered_json;

constexpr const char* kTCPServerSection = "TCPServer";
// How long one answer may take to leave before the connection is given up.
constexpr std::chrono::milliseconds kWriteTimeout{30000};
// The most room an answer buffer keeps between requests: live documents fit, archives do not.
constexpr size_t kKeptAnswerCapacity = 65536;
// The slice in which a wait for a device monitor looks whether the server stops.
constexpr auto kMonitorSlice = std::chrono::milliseconds(100);

// Non-ASCII as it is; a byte sequence that is not UTF-8 is replaced rather than failing.
std::string Dump(const TJSON& aValue) { return aValue.dump(-1, ' ', false, TJSON::error_handler_t::replace); }

std::string ErrorLine(const std::string& aMessage) {
  return "{\"success\":false,\"error\":" + Dump(TJSON(aMessage)) + "}";
}

// Strictly an optional sign and decimal digits, within 64 bits.
std::optional<int64_t> IntegerText(const std::string& aText) {
  if (aText.empty() || aText.size() > 20) return std::nullopt;
  size_t i = (aText[0] == '-' || aText[0] == '+') ? 1 : 0;
  if (i == aText.size()) return std::nullopt;
  for (size_t j = i; j < aText.size(); ++j)
    if (aText[j] < '0' || aText[j] > '9') return std::nullopt;
  try {
    size_t used = 0;
    long long value = std::stoll(aText, &used, 10);
    if (used != aText.size()) return std::nullopt;
    return static_cast<int64_t>(value);
  } catch (const std::out_of_range&) {
    return std::nullopt;
  }
}

// aOption: SO_RCVTIMEO or SO_SNDTIMEO; 0 would mean no limit, so it is at least a millisecond.
void SetSocketTimeout(int aSocket, int aOption, std::chrono::milliseconds aTimeout) {
  const int64_t ms = std::max<int64_t>(aTimeout.count(), 1);
  const timeval value{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
  ::setsockopt(aSocket, SOL_SOCKET, aOption, &value, sizeof value);
}

void CloseFd(int& aFd) {
  if (aFd >= 0) ::close(aFd);
  aFd = -1;
}

// What failed names the port: a port another program holds is the usual cause.
std::string PortFailure(uint16_t aPort, int aError) {
  return Format("%s (TCP port %u)", std::strerror(aError), static_cast<unsigned>(aPort));
}

// The listening socket on every local address: IPv6 taking IPv4 too, else IPv4 alone.
int ListenOn(uint16_t aPort, uint16_t& aBoundPort) {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int one = 1, zero = 0;
  if (fd >= 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    address.sin6_port = htons(aPort);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      const int error = errno;
      ::close(fd);
      fd = -1;
      // Only a host without IPv6 falls back; a taken port is a failure of its own.
      if (error != EAFNOSUPPORT && error != EADDRNOTAVAIL) throw std::runtime_error(PortFailure(aPort, error));
    }
  }
  if (fd < 0) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) throw std::runtime_error(PortFailure(aPort, errno));
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(aPort);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      const int error = errno;
      ::close(fd);
      throw std::runtime_error(PortFailure(aPort, error));
    }
  }
  if (::listen(fd, SOMAXCONN) != 0) {
    const int error = errno;
    ::close(fd);
    throw std::runtime_error(PortFailure(aPort, error));
  }
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  aBoundPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                                 : reinterpret_cast<sockaddr_in&>(bound).sin_port);
  return fd;
}

}  // namespace

// ---- Settings ----

struct TTCPServer::TSettings {
  bool FullAccess = false;
  std::vector<TGUID> AllowedDevices;
  std::vector<TGUID> AllowedDevicesTrees;
};

TTCPServer::TSettings TTCPServer::Settings() const {
  std::lock_guard lock(FLock);
  return {FFullAccess, FAllowedDevices, FAllowedDevicesTrees};
}

bool TTCPServer::ShouldBeActive() const {
  std::lock_guard lock(FLock);
  return FShouldBeActive;
}
void TTCPServer::SetShouldBeActive(bool aValue) {
  std::lock_guard lock(FLock);
  FShouldBeActive = aValue;
}
bool TTCPServer::FullAccess() const {
  std::lock_guard lock(FLock);
  return FFullAccess;
}
void TTCPServer::SetFullAccess(bool aValue) {
  std::lock_guard lock(FLock);
  FFullAccess = aValue;
  ++FAccessEdition;
}
std::vector<TGUID> TTCPServer::AllowedDevices() const {
  std::lock_guard lock(FLock);
  return FAllowedDevices;
}
void TTCPServer::SetAllowedDevices(std::vector<TGUID> aValue) {
  std::lock_guard lock(FLock);
  FAllowedDevices = std::move(aValue);
  ++FAccessEdition;
}
std::vector<TGUID> TTCPServer::AllowedDevicesTrees() const {
  std::lock_guard lock(FLock);
  return FAllowedDevicesTrees;
}
void TTCPServer::SetAllowedDevicesTrees(std::vector<TGUID> aValue) {
  std::lock_guard lock(FLock);
  FAllowedDevicesTrees = std::move(aValue);
  ++FAccessEdition;
}
void TTCPServer::SetOnTaskStart(std::function<void(TTCPServer&)> aCallback) {
  std::lock_guard lock(FLock);
  FOnTaskStart = std::move(aCallback);
}
void TTCPServer::SetOnTaskEnd(std::function<void(TTCPServer&)> aCallback) {
  std::lock_guard lock(FLock);
  FOnTaskEnd = std::move(aCallback);
}

std::string TTCPServer::TCPServerConfigFile() {
  return IncludeTrailingPathDelimiter(ConfigurationDirectory()) + "tcpserver.ini";
}

void TTCPServer::LoadTCPServer() {
  {
    const TMemIniFile ini(TCPServerConfigFile());
    std::lock_guard lock(FLock);
    FShouldBeActive = ini.ReadBool(kTCPServerSection, "Active", FShouldBeActive);
    FFullAccess = ini.ReadBool(kTCPServerSection, "FullAccess", FFullAccess);
    // Up to the first missing number; a value that is no GUID is kept as the empty GUID.
    auto readList = [&](const char* aKey, std::vector<TGUID>& aList) {
      for (int i = 0;; ++i) {
        const std::string key = Format("%s%d", aKey, i);
        if (!ini.ValueExists(kTCPServerSection, key)) break;
        aList.push_back(ini.ReadGUID(kTCPServerSection, key, TGUID::Empty()));
      }
    };
    readList("AllowedDevices", FAllowedDevices);
    readList("AllowedDevicesTrees", FAllowedDevicesTrees);
    ++FAccessEdition;
  }
  Activate();
}

void TTCPServer::SaveTCPServer() const {
  TMemIniFile ini(TCPServerConfigFile());
  ini.Clear();
  std::lock_guard lock(FLock);
  ini.WriteBool(kTCPServerSection, "Active", FShouldBeActive);
  ini.WriteBool(kTCPServerSection, "FullAccess", FFullAccess);
  for (size_t i = 0; i < FAllowedDevices.size(); ++i)
    ini.WriteGUID(kTCPServerSection, Format("AllowedDevices%zu", i), FAllowedDevices[i]);
  for (size_t i = 0; i < FAllowedDevicesTrees.size(); ++i)
    ini.WriteGUID(kTCPServerSection, Format("AllowedDevicesTrees%zu", i), FAllowedDevicesTrees[i]);
  ini.UpdateFile();
}

// ---- Listening ----

struct TTCPServer::TConnection {
  TConnection(TServerConnections& aTable, int aSocket)
      : Socket(aSocket), Registration(std::in_place, aTable, aSocket) {}
  std::thread Thread;
  std::atomic<bool> Finished{false};
  // Closed by the connection's thread once it is unregistered: the stop and a newcomer shut it
  // down through the registration, never after its close.
  int Socket;
  std::optional<TServerConnections::TConnection> Registration;
};

struct TTCPServer::TSession {
  explicit TSession(const TTCPServerLimits& aLimits)
      : Open({.KeptBeforeReceiving = true, .StalledTime = aLimits.StalledLineTime}) {}
  int ListenSocket = -1;
  // Woken once the session stops: ends the accept thread's wait.
  TWakeablePoll StopWake;
  uint16_t Port = 0;
  std::atomic<bool> Stopping{false};
  // A line client cannot be told to go elsewhere: a connection that never sent a line, or whose
  // line stalled, gives way first, then the one kept the longest since its last answer, a line
  // begun last.
  TServerConnections Open;
  std::thread AcceptThread;
  std::list<TConnection> Connections;  // changed by the accept thread only, until the session stops
  // Newcomers accepted past the cap, waiting for room in their order, with when each came; the
  // accept thread's.
  std::deque<std::pair<int, std::chrono::steady_clock::time_point>> Waiting;
  // What the accept thread peeks at in a waiting newcomer's socket: a line at most.
  std::vector<char> Peeked = std::vector<char>(MaxRequestLineLength + 1);

  ~TSession() {
    for (auto& [socket, since] : Waiting) ::close(socket);
    CloseFd(ListenSocket);
  }
};

TTCPServer::TTCPServer(bool aServiceProgram, uint16_t aPort, TTCPServerLimits aLimits)
    : FServiceProgram(aServiceProgram), FPort(aPort), FLimits(aLimits) {}

TTCPServer::~TTCPServer() {
  StopListening();
  FAlive.reset();
}

bool TTCPServer::Listening() const { return FSession != nullptr; }

uint16_t TTCPServer::ListeningPort() const { return FSession ? FSession->Port : 0; }

size_t TTCPServer::ConnectionCount() const { return FSession ? FSession->Open.Count() : 0; }

size_t TTCPServer::IdleConnectionCount() const {
  return FSession ? FSession->Open.Count(TServerConnections::TPhase::Idle) +
                        FSession->Open.Count(TServerConnections::TPhase::Kept)
                  : 0;
}

void TTCPServer::Activate() {
  if (!ShouldBeActive()) return;
  if (!FServiceProgram && ServiceDaemonAtWork()) return;
  try {
    StopListening();
    StartListening();
    if (Journal) Journal->JournalTCPServerStarted(FSession->Port, nullptr);
  } catch (const std::exception& e) {
    StopListening();
    if (Journal) Journal->JournalTCPServerException(e.what());
  }
}

void TTCPServer::Deactivate() {
  if (!Listening()) return;
  StopListening();
  if (Journal) Journal->JournalTCPServerStopped(nullptr);
}

void TTCPServer::StartListening() {
  auto session = std::make_unique<TSession>(FLimits);
  session->ListenSocket = ListenOn(FPort, session->Port);
  TSession& s = *session;
  session->AcceptThread = std::thread([this, &s] { AcceptLoop(s); });
  FSession = std::move(session);
}

void TTCPServer::StopListening() {
  if (!FSession) return;
  TSession& s = *FSession;
  s.Stopping = true;
  s.StopWake.Wake();
  if (s.AcceptThread.joinable()) s.AcceptThread.join();
  // Every wait of a connection's thread ends on its socket's shutdown or on Stopping.
  s.Open.StopAll();
  for (auto& connection : s.Connections) connection.Thread.join();
  FSession.reset();
}

void TTCPServer::AcceptLoop(TSession& aSession) {
  while (!aSession.Stopping) {
    // Finished connections are joined here, so the list holds only live ones.
    aSession.Connections.remove_if([](TConnection& c) {
      if (!c.Finished) return false;
      c.Thread.join();
      return true;
    });
    AdmitWaiting(aSession);
    // While newcomers wait, room is looked for again every 10 ms.
    const int slice = aSession.Waiting.empty() ? 1000 : 10;
    if (aSession.StopWake.Wait(aSession.ListenSocket, POLLIN, slice) != TWakeablePoll::TWaitResult::Ready) continue;
    const int socket = ::accept4(aSession.ListenSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) {
      // Out of descriptors: let the connections end before taking more.
      if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    // As many newcomers wait as there are connections at most: past them, once room was looked
    // for, the one waiting the longest without a line gives its turn (a real client's line comes
    // a moment after its connection), else the newcomer is closed.
    if (aSession.Waiting.size() >= FLimits.MaxConnections) AdmitWaiting(aSession);
    if (aSession.Waiting.size() >= FLimits.MaxConnections && !DropWaitingWithoutLine(aSession)) {
      ::close(socket);
      continue;
    }
    aSession.Waiting.emplace_back(socket, std::chrono::steady_clock::now());
    AdmitWaiting(aSession);
  }
}

void TTCPServer::AdmitWaiting(TSession& aSession) {
  // A newcomer no connection could give way to for this long (each being answered) is refused.
  constexpr std::chrono::seconds kNoRoomWait(1);
  while (!aSession.Waiting.empty()) {
    const auto [socket, since] = aSession.Waiting.front();
    const auto waited = std::chrono::steady_clock::now() - since;
    // A connection that never sent a line, or whose line stalled, goes at once; one kept since its
    // answer, or receiving its line, only for a newcomer that has waited.
    if (aSession.Open.Count() < FLimits.MaxConnections ||
        aSession.Open.MakeRoom(waited < FLimits.KeptGiveWayWait ? TServerConnections::TTake::Idle
                                                                : TServerConnections::TTake::Any))
      StartConnection(aSession, socket);
    else if (waited < FLimits.RequestTimeout && (waited < kNoRoomWait || aSession.Open.MayGiveWay()))
      return;  // the later ones wait behind it
    else
      ::close(socket);
    aSession.Waiting.pop_front();
  }
}

bool TTCPServer::DropWaitingWithoutLine(TSession& aSession) {
  for (auto it = aSession.Waiting.begin(); it != aSession.Waiting.end(); ++it) {
    // Whole lines and nothing begun after them: a real client sends its line and waits for the
    // answer, while one that sends a line and half of the next would hold its place too.
    const ssize_t got = ::recv(it->first, aSession.Peeked.data(), aSession.Peeked.size(), MSG_PEEK | MSG_DONTWAIT);
    if (got > 0 && aSession.Peeked[static_cast<size_t>(got) - 1] == '\n') continue;
    ::close(it->first);
    aSession.Waiting.erase(it);
    return true;
  }
  return false;
}

void TTCPServer::StartConnection(TSession& aSession, int aSocket) {
  const int one = 1;
  ::setsockopt(aSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  SetSocketTimeout(aSocket, SO_SNDTIMEO, kWriteTimeout);
  auto& connection = aSession.Connections.emplace_back(aSession.Open, aSocket);
  connection.Thread = std::thread([this, &aSession, &connection] {
    ServeConnection(aSession, connection);
    connection.Registration.reset();
    ::close(connection.Socket);
    connection.Finished = true;
  });
}

void TTCPServer::ServeConnection(TSession& aSession, TConnection& aConnection) {
  using TClock = std::chrono::steady_clock;
  using TPhase = TServerConnections::TPhase;
  TServerConnections::TConnection& registration = *aConnection.Registration;
  const int socket = aConnection.Socket;
  // Kept for the connection's life: a line is read where it lies, and the answer's room is reused.
  std::string buffer, answer;
  size_t scanned = 0;
  // When the first byte of the line not yet whole came, and when the connection last did
  // anything; whether it has been answered (kept for its client's next line since).
  TClock::time_point lineStart, lastActivity = TClock::now();
  bool answered = false;
  char chunk[65536];
  while (!aSession.Stopping && !registration.ShutDown()) {
    // Every complete line in the buffer is answered in order.
    size_t start = 0, end;
    while ((end = buffer.find('\n', scanned)) != std::string::npos) {
      std::string_view line(buffer.data() + start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      start = scanned = end + 1;
      if (line.size() > MaxRequestLineLength || !AnswerLine(aSession, aConnection, line, answer)) return;
      lineStart = lastActivity = TClock::now();
      answered = true;
    }
    buffer.erase(0, start);
    scanned = buffer.size();
    if (buffer.size() > MaxRequestLineLength + 1) return;
    // Without a line begun the connection waits up to the idle time-out; a line begun must be
    // whole within the request time-out. The stop's shutdown ends the wait at once.
    const TClock::time_point deadline =
        buffer.empty() ? lastActivity + FLimits.IdleTimeout : lineStart + FLimits.RequestTimeout;
    registration.SetPhase(!buffer.empty() ? TPhase::Receiving : answered ? TPhase::Kept : TPhase::Idle);
    if (!WaitForSocketUntil(socket, POLLIN, deadline)) return;
    // Bytes taken from the socket mark the connection as reading until what they make is marked:
    // a line whole in the buffer is never closed to make room.
    registration.SetReading(true);
    const ssize_t got = ::recv(socket, chunk, sizeof chunk, MSG_DONTWAIT);
    const int error = errno;
    if (got > 0) {
      lastActivity = TClock::now();
      if (buffer.empty()) lineStart = lastActivity;
      buffer.append(chunk, static_cast<size_t>(got));
      registration.SetPhase(buffer.find('\n', scanned) != std::string::npos ? TPhase::Received : TPhase::Receiving);
    }
    registration.SetReading(false);
    if (got < 0 && (error == EINTR || error == EAGAIN || error == EWOULDBLOCK)) continue;
    if (got <= 0) return;
  }
}

namespace {

// The whole of aData, or false when the connection fails, the send time-out passes or the stop
// shuts the socket down.
bool SendAll(int aSocket, std::string_view aData) {
  size_t sent = 0;
  while (sent < aData.size()) {
    const ssize_t n = ::send(aSocket, aData.data() + sent, aData.size() - sent, MSG_NOSIGNAL);
    if (n > 0)
      sent += static_cast<size_t>(n);
    else if (n < 0 && errno == EINTR)
      continue;
    else
      return false;
  }
  return true;
}

}  // namespace

bool TTCPServer::AnswerLine(TSession& aSession, TConnection& aConnection, std::string_view aLine,
                            std::string& aAnswer) {
  std::function<void(TTCPServer&)> onStart, onEnd;
  {
    std::lock_guard lock(FLock);
    onStart = FOnTaskStart;
    onEnd = FOnTaskEnd;
  }
  aConnection.Registration->SetPhase(TServerConnections::TPhase::Answering);
  RaiseTask(onStart);
  std::unique_ptr<TJSONAnswer> reply;
  try {
    reply = ProceedJSONRequest(aLine, [&aSession] { return aSession.Stopping.load(); });
  } catch (...) {
    RaiseTask(onEnd);
    return false;  // not an ordinary failure: the connection ends
  }
  // Every line but an archive's rows leaves in one write; the rows go page by page as read. A
  // slow reader gets the send time-out, and the stop's shutdown ends a send at once.
  bool ok = true;
  try {
    aAnswer.clear();
    while (ok && reply->Next(aAnswer, "\r\n")) {
      ok = SendAll(aConnection.Socket, aAnswer);
      aAnswer.clear();
    }
  } catch (const std::exception&) {
    // The rows could not be read further: the client has fewer rows than the header told, and
    // only the connection's end tells it so.
    ok = false;
  }
  reply.reset();
  // A large answer's room is not kept for the rest of the connection's life.
  if (aAnswer.capacity() > kKeptAnswerCapacity) std::string().swap(aAnswer);
  RaiseTask(onEnd);
  return ok;
}

void TTCPServer::RaiseTask(const std::function<void(TTCPServer&)>& aCallback) {
  // Queued, not waited for: a stop on the main thread joins the connection threads, which must
  // never be waiting for that thread then.
  // A call still queued when the server is freed (on the main thread too) is dropped.
  if (aCallback)
    MainThread().Queue([this, alive = std::weak_ptr<void>(FAlive), aCallback] {
      if (!alive.expired()) aCallback(*this);
    });
}

// ---- The request protocol ----

class TTCPServer::TRequest {
 public:
  explicit TRequest(const TJSON& aObject) : FObject(aObject) {}
  // Text of a string key, or of a number given in its place; nothing otherwise.
  std::optional<std::string> Text(const char* aKey) const {
    auto it = FObject.find(aKey);
    if (it == FObject.end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
    return std::nullopt;
  }
  // A 64-bit integer, or a string holding one; nothing otherwise.
  std::optional<int64_t> Integer(const char* aKey) const {
    auto it = FObject.find(aKey);
    if (it == FObject.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
      const uint64_t value = it->get<uint64_t>();
      if (value > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
      return static_cast<int64_t>(value);
    }
    if (it->is_number_integer()) return it->get<int64_t>();
    if (it->is_string()) return IntegerText(it->get<std::string>());
    return std::nullopt;
  }
  std::string RequiredText(const char* aKey) const {
    std::optional<std::string> value = Text(aKey);
    if (!value) throw std::runtime_error(LoadResStringFormat(SInvalidOrMissingKey, {aKey}));
    return *value;
  }

 private:
  const TJSON& FObject;
};

// ---- Answers ----

namespace {

// Rows of an archive read and sent at a time: a page's read transaction is short, and a page's
// text stays small.
constexpr size_t kArchivePageRows = 256;
constexpr std::string_view kSuccessPrefix = "{\"success\":true,\"data\":";

std::string SuccessLine(const std::string& aPayload) { return std::string(kSuccessPrefix) + aPayload + "}"; }

}  // namespace

TJSONAnswer::TJSONAnswer() = default;
TJSONAnswer::~TJSONAnswer() = default;

bool TJSONAnswer::Next(std::string& aOut, std::string_view aLineEnd) {
  const size_t before = aOut.size();
  if (!FLinesTaken) {
    FLinesTaken = true;
    for (const std::string& line : FLines) aOut.append(line).append(aLineEnd);
    FLines.clear();
  }
  if (FRows) {
    std::string suffix = "}";
    suffix.append(aLineEnd);
    FRows->ReadRows(aOut, kArchivePageRows, kSuccessPrefix, suffix);
  }
  if (FRows && FRows->RowsLeft() == 0) {
    // Every row is out: the turn goes to the next archive at once.
    FRows.reset();
    FTurn.reset();
  }
  return aOut.size() > before;
}

std::vector<std::string> TJSONAnswer::Lines() {
  std::vector<std::string> lines;
  std::string text;
  while (Next(text, "\n")) {
    size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    text.clear();
  }
  return lines;
}

std::shared_ptr<void> TTCPServer::LargeArchiveTurn(const TStopRequest& aStopping) {
  std::unique_lock lock(FArchiveLock);
  const auto me = FArchiveQueue.insert(FArchiveQueue.end(), 0);
  while (FArchiveQueue.begin() != me || FLargeArchives >= FLimits.MaxLargeArchives) {
    FArchiveTurn.wait_for(lock, kMonitorSlice);
    if (aStopping && aStopping()) {
      FArchiveQueue.erase(me);
      lock.unlock();
      FArchiveTurn.notify_all();  // the one behind may be first now
      throw std::runtime_error("the server stops");
    }
  }
  FArchiveQueue.erase(me);
  ++FLargeArchives;
  lock.unlock();
  FArchiveTurn.notify_all();
  return std::shared_ptr<void>(nullptr, [this](void*) {
    {
      std::lock_guard lock(FArchiveLock);
      --FLargeArchives;
    }
    FArchiveTurn.notify_all();
  });
}

std::vector<std::string> TTCPServer::ProceedJSONRequest(const std::string& aRequest) {
  return ProceedJSONRequest(aRequest, TStopRequest())->Lines();
}

std::unique_ptr<TJSONAnswer> TTCPServer::ProceedJSONRequest(std::string_view aRequest, const TStopRequest& aStopping) {
  auto answer = std::make_unique<TJSONAnswer>();
  try {
    const TJSON json = TJSON::parse(aRequest, nullptr, false);
    if (json.is_discarded()) throw std::runtime_error(LoadResString(SInvalidJSON));
    if (!json.is_object()) throw std::runtime_error("Invalid class typecast");
    const TRequest request(json);
    const std::string name = UpperCaseASCII(request.RequiredText("request"));
    if (name == "PING")
      answer->FLines.push_back(SuccessLine(ProceedJSONPingRequest(request)));
    else if (name == "LIST")
      answer->FLines.push_back(SuccessLine(ProceedJSONListRequest(request, aStopping)));
    else if (name == "DATA")
      answer->FLines.push_back(SuccessLine(ProceedJSONDataRequest(request, aStopping)));
    else if (name == "ARCHIVE")
      ProceedJSONArchiveRequest(request, aStopping, *answer);
    if (answer->FLines.empty()) throw std::runtime_error(LoadResString(SUnknownRequest));
  } catch (const std::exception& e) {
    answer = std::make_unique<TJSONAnswer>();
    answer->FLines.push_back(ErrorLine(e.what()));
  }
  return answer;
}

std::string TTCPServer::ProceedJSONPingRequest(const TRequest&) const {
  return Format("{\"xmvVersion\":\"%d.%d.%d.%s\"}", MajorVersion(), MinorVersion(), MicroVersion(),
                LiteralVersion().c_str());
}

TMonitorLock TTCPServer::LockDevice(const TDevice& aDevice, const TStopRequest& aStopping) {
  // Waits as long as a poll takes, but gives up when the server stops. Answers only read.
  while (!aDevice.Monitor().TryLockQuietlyFor(kMonitorSlice))
    if (aStopping && aStopping()) throw std::runtime_error("the server stops");
  return TMonitorLock(aDevice.Monitor(), std::adopt_lock);
}

std::string TTCPServer::ProceedJSONListRequest(const TRequest&, const TStopRequest& aStopping) const {
  // Read before anything the answer is made from: a change while it is made leaves it older
  // than the editions it carries, so the next request makes it again.
  const uint64_t devicesEdition = DeviceListingEdition().load(std::memory_order_acquire);
  const uint64_t accessEdition = FAccessEdition.load(std::memory_order_acquire);
  const int language = static_cast<int>(TLanguageManager::GetInstance().Language());
  auto current = [&](const TListing& aListing) {
    return aListing.DevicesEdition == devicesEdition && aListing.AccessEdition == accessEdition &&
           aListing.Language == language;
  };
  // Each connection's thread keeps the answer it gave last, so that many connections asking at
  // once share no lock and no count while nothing changes; the server's copy spares each of them
  // making it again after a change.
  struct TThreadListing {
    uint64_t Server = 0;
    std::shared_ptr<const TListing> Listing;
  };
  thread_local TThreadListing kept;
  if (kept.Server == FIdentity && kept.Listing && current(*kept.Listing)) return kept.Listing->Answer;
  std::shared_ptr<const TListing> listing;
  {
    std::lock_guard lock(FListingLock);
    listing = FListing;
  }
  if (!listing || !current(*listing)) {
    listing = std::make_shared<const TListing>(
        TListing{devicesEdition, accessEdition, language, MakeJSONListAnswer(aStopping)});
    std::lock_guard lock(FListingLock);
    FListing = listing;
  }
  kept = {FIdentity, listing};
  return listing->Answer;
}

uint64_t TTCPServer::NextIdentity() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

std::string TTCPServer::MakeJSONListAnswer(const TStopRequest& aStopping) const {
  const TSettings settings = Settings();
  auto contains = [](const std::vector<TGUID>& aList, const TGUID& aGUID) {
    return std::find(aList.begin(), aList.end(), aGUID) != aList.end();
  };
  std::string result = "[";
  std::string window;
  for (const TDevicesTreeFrameRef& frame : DevicesTreeFrames()) {
    const bool frameAllowed = settings.FullAccess || contains(settings.AllowedDevicesTrees, frame->GUID());
    window.clear();
    TDocumentWriter writer(window);
    writer.Open('{');
    writer.Key("devices").Open('[');
    bool any = false;
    for (const TDeviceRef& device : frame->AttachedDevices()) {
      if (!frameAllowed && !contains(settings.AllowedDevices, device->GUID())) continue;
      // Terminals are edited in place under the monitor.
      TMonitorLock lock = LockDevice(*device, aStopping);
      writer.Element().Open('{');
      writer.Key("name").String(device->Name());
      writer.Key("techNumber").String(device->TechNumber());
      if (!device->Active()) writer.Key("inactive").True();
      if (ICommunicationTerminalRef terminal = device->CommunicationTerminal())
        writer.Key("communicationTerminal").String(terminal->Description());
      writer.Close('}');
      any = true;
    }
    if (!any) continue;
    writer.Close(']');
    writer.Key("caption").String(frame->Caption());
    writer.Key("guid").String(frame->GUID().ToString());
    writer.Close('}');
    if (result.size() > 1) result += ',';
    result += window;
  }
  result += ']';
  return result;
}

void TTCPServer::AssertDeviceAccess(const TDevice& aDevice) const {
  const TSettings settings = Settings();
  if (settings.FullAccess) return;
  const TGUID guid = aDevice.GUID();
  if (std::find(settings.AllowedDevices.begin(), settings.AllowedDevices.end(), guid) != settings.AllowedDevices.end())
    return;
  // Only the first window holding the device counts.
  if (TDevicesTreeFrameRef frame = FindDevicesTreeFrame(aDevice)) {
    const TGUID frameGUID = frame->GUID();
    if (std::find(settings.AllowedDevicesTrees.begin(), settings.AllowedDevicesTrees.end(), frameGUID) !=
        settings.AllowedDevicesTrees.end())
      return;
  }
  throw std::runtime_error(LoadResString(SDeviceAccessNotAllowed));
}

TDeviceRef TTCPServer::RequestedDevice(const TRequest& aRequest) const {
  TDeviceRef device = FindDeviceByTechNumber(aRequest.RequiredText("device"));
  if (!device) throw std::runtime_error(LoadResString(SDeviceNotFoundJSON));
  AssertDeviceAccess(*device);
  return device;
}

std::string TTCPServer::ProceedJSONDataRequest(const TRequest& aRequest, const TStopRequest& aStopping) const {
  TDeviceRef device = RequestedDevice(aRequest);
  const std::string type = UpperCaseASCII(aRequest.Text("type").value_or("FULL"));
  // The poll holds the monitor for a whole poll, so the document never shows half of one.
  TMonitorLock lock = LockDevice(*device, aStopping);
  if (type == "FULL") return FullJSON(*device);
  if (type == "STRUCTURE") return StructureJSON(*device);
  if (type == "VALUES") return ValuesJSON(*device);
  throw std::runtime_error(LoadResString(SInvalidRequestedDataType));
}

void TTCPServer::ProceedJSONArchiveRequest(const TRequest& aRequest, const TStopRequest& aStopping,
                                           TJSONAnswer& aAnswer) {
  TDeviceRef device = RequestedDevice(aRequest);
  const std::optional<int64_t> start = aRequest.Integer("start");
  const std::optional<int64_t> end = start ? aRequest.Integer("end") : std::nullopt;
  if (!start || !end) throw std::runtime_error(LoadResString(SInvalidPeriod));
  // A database never opened (a device not polled since the start) has nothing to query.
  if (!device->FDConnection() || !std::filesystem::exists(DatabaseFile(*device)))
    throw std::runtime_error(LoadResString(SDatabaseQueryError));
  std::vector<TStatisticColumnForm> columns;
  {
    // The structure only, copied out: the rows are read and sent without the monitor.
    TMonitorLock lock = LockDevice(*device, aStopping);
    columns = StatisticColumnForms(*device);
  }
  // A connection of the answer's own: polls write their rows beside it.
  auto rows = std::make_unique<TStatisticReader>(DatabaseFile(*device), std::move(columns), *start, *end);
  if (rows->RowCount() > FLimits.LargeArchiveRows) aAnswer.FTurn = LargeArchiveTurn(aStopping);
  aAnswer.FLines.push_back(
      SuccessLine(Format("{\"id\":%u,\"rows\":%lld}", device->GUID().Id(), static_cast<long long>(rows->RowCount()))));
  aAnswer.FRows = std::move(rows);
}

// The English twins of this module's texts.
void RegisterTCPServerTexts() {
  AddEnglishResourceStrings({
      {&SInvalidJSON, "Invalid JSON!"},
      {&SInvalidOrMissingKey, "Invalid or missing key %s!"},
      {&SDeviceNotFoundJSON, "Device not found!"},
      {&SDeviceAccessNotAllowed, "Device access not allowed!"},
      {&SInvalidRequestedDataType, "Invalid requested data type!"},
      {&SInvalidPeriod, "Invalid or missing key datetime period!"},
      {&SDatabaseQueryError, "Error quering data from database!"},
      {&SUnknownRequest, "Unknown request!"},
  });
}

}  // namespace km
