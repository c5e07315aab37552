/*
 * Receives JSON documents pushed over UDP, keeps them in a bounded in-memory store and answers the
 * accepted ones with the computer's local clock. Open binds the socket and starts one listener
 * thread; Listen hands each datagram to HandleDatagram, which parses it, adds it to the store and
 * builds the reply. Polls and displays read the store under the store's own lock, which is
 * separate from the server's FLock over the use count, opening and closing. Close has to end the
 * listener before it takes away the socket and the stop event which that thread uses.
 */
#include "comm/KavexPassiveJSONUDPServerUnit.h"

#include "base/DateUtils.h"
#include "base/StringUtils.h"
#include "model/JournalUnit.h"
#include "platform/Clock.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/XMVServiceUtilityUnit.h"

#include <nlohmann/json.hpp>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace km {

std::unique_ptr<TKavexPassiveJSONUDPServer> KavexPassiveJSONUDPServer;

namespace {

// The member as text: a string as it is, an integer in decimal; nullopt for anything else.
std::optional<std::string> MemberText(const nlohmann::json& aObject, const char* aName) {
  const auto found = aObject.find(aName);
  if (found == aObject.end()) return std::nullopt;
  if (found->is_string()) return found->get<std::string>();
  // is_number_integer also covers unsigned values, so a number written without quotes, such as
  // 12345678, gives the same text as the quoted one.
  if (found->is_number_integer()) return found->dump();
  return std::nullopt;
}

}  // namespace

TKavexPassiveJSONDatagram ParseKavexPassiveJSONDatagram(std::string_view aDatagram) {
  using TKind = TKavexPassiveJSONDatagram::TKind;
  TKavexPassiveJSONDatagram result;
  if (aDatagram.size() > KavexPassiveJSONMaxDatagram) {
    result.Kind = TKind::Oversized;
    return result;
  }
  // Converted before parsing because the JSON parser accepts only valid UTF-8; raw CP1251 letters
  // would make the whole document unreadable.
  std::string text = CP1251ToUTF8(aDatagram);
  // The last argument turns parser exceptions off: bad text comes back as a discarded value, which
  // the next check turns into NotJSON.
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded()) {
    result.Kind = TKind::NotJSON;
    return result;
  }
  if (!document.is_object()) {
    result.Kind = TKind::NotObject;
    return result;
  }
  std::optional<std::string> techNumber = MemberText(document, "techNumber");
  // The length is counted in UTF-8 bytes after the conversion, so a Cyrillic letter takes two of
  // the 64.
  if (!techNumber || techNumber->empty() || techNumber->size() > KavexPassiveJSONMaxTechNumber) {
    result.Kind = TKind::NoTechNumber;
    return result;
  }
  result.Kind = TKind::Document;
  result.TechNumber = std::move(*techNumber);
  result.DeviceName = MemberText(document, "deviceName").value_or("???");
  // An unsigned value above INT64_MAX would turn negative when read as int64_t, so it is passed
  // over and DocumentTime stays empty, as for a missing or fractional timestamp.
  const auto timestamp = document.find("timestamp");
  if (timestamp != document.end() && timestamp->is_number_integer() &&
      !(timestamp->is_number_unsigned() && timestamp->get<uint64_t>() > uint64_t(INT64_MAX)))
    result.DocumentTime = timestamp->get<int64_t>();
  result.JSON = std::move(text);
  return result;
}

std::string KavexPassiveJSONReply(int64_t aLocalSeconds) {
  return Format("{\"result\":\"ok\",\"timestamp\":%lld}", static_cast<long long>(aLocalSeconds));
}

int64_t KavexPassiveJSONReplyTime() {
  const int64_t now = NowUnixMs();
  const int64_t local = DateTimeToUnixMs(UnixMsToLocalDateTime(now));
  // Takes off the non-negative remainder, so the division rounds down before 1970 as well: -1500
  // ms has remainder 500, becomes -2000 and gives -2, where plain division would give -1.
  return (local - (local % 1000 + 1000) % 1000) / 1000;
}

// ---- Store ----

TKavexPassiveJSONStore& KavexPassiveJSONStore() {
  static TKavexPassiveJSONStore store;
  return store;
}

bool TKavexPassiveJSONStore::Add(const TKavexPassiveJSONDatagram& aDatagram, const std::string& aIP,
                                 int64_t aNowUnixSeconds) {
  if (aDatagram.Kind != TKavexPassiveJSONDatagram::TKind::Document) return false;
  // The entry carries two times: the receive time inside the record, and the document's own time,
  // which only decides its place in the list. A document without a timestamp is placed by its
  // receive time.
  TEntry entry{{aNowUnixSeconds, aDatagram.DeviceName, aIP, aDatagram.JSON},
               aDatagram.DocumentTime.value_or(aNowUnixSeconds)};

  std::lock_guard lock(FLock);
  auto found = FLists.find(aDatagram.TechNumber);
  if (found == FLists.end()) {
    // Only a new number can push another one out. The front of FRecency sent longest ago; its
    // waiting documents leave FRecords before the list is erased, and its FRecency node goes too,
    // since both containers must hold the same numbers.
    if (FLists.size() >= FLimits.TechNumbers && !FRecency.empty()) {
      auto oldest = FLists.find(FRecency.front());
      FRecords -= oldest->second.Entries.size();
      FLists.erase(oldest);
      FRecency.pop_front();
    }
    found = FLists.emplace(aDatagram.TechNumber, TList{}).first;
    // The list keeps an iterator to its own node in FRecency, so a later document can move that
    // node without searching for it.
    found->second.Recency = FRecency.insert(FRecency.end(), aDatagram.TechNumber);
  } else {
    // splice relinks the node at the end without copying it, so the stored iterator stays valid.
    FRecency.splice(FRecency.end(), FRecency, found->second.Recency);
  }
  std::deque<TEntry>& entries = found->second.Entries;
  // The front has the smallest document time, which need not be the first one received. It goes
  // before the insertion, so the arriving document is kept even if it is older than the rest.
  if (entries.size() >= FLimits.RecordsPerTechNumber && !entries.empty()) {
    entries.pop_front();
    --FRecords;
  }
  // The total bound is checked after the per-number one, which may already have freed a place. The
  // drop can pop from this same list when the others are empty, so the insert position is looked
  // up only afterwards; it erases no list, so the reference to entries stays good.
  if (FRecords >= FLimits.Records) DropOldestOfLeastRecent();
  // After every document of the same time, so equal times keep their order of arrival.
  const auto at = std::upper_bound(entries.begin(), entries.end(), entry.DocumentTime,
                                   [](int64_t aTime, const TEntry& aEntry) { return aTime < aEntry.DocumentTime; });
  entries.insert(at, std::move(entry));
  ++FRecords;
  return true;
}

// Called with FLock held. Numbers whose lists were already taken stay in FRecency with nothing to
// drop, so the walk goes on to the first number that still has a document.
void TKavexPassiveJSONStore::DropOldestOfLeastRecent() {
  for (const std::string& number : FRecency) {
    std::deque<TEntry>& entries = FLists.find(number)->second.Entries;
    if (!entries.empty()) {
      entries.pop_front();
      --FRecords;
      return;
    }
  }
}

// With aOnlyLast the older documents are discarded, not left for the next call. The emptied list
// and its FRecency node remain, so the number still appears in Snapshot and still counts towards
// the number bound.
std::vector<TKavexPassiveJSONDeviceData> TKavexPassiveJSONStore::Take(const std::string& aTechNumber, bool aOnlyLast) {
  std::vector<TKavexPassiveJSONDeviceData> result;
  std::lock_guard lock(FLock);
  const auto found = FLists.find(aTechNumber);
  if (found == FLists.end()) return result;
  std::deque<TEntry>& entries = found->second.Entries;
  if (aOnlyLast && !entries.empty()) {
    result.push_back(std::move(entries.back().Data));
  } else {
    result.reserve(entries.size());
    for (TEntry& entry : entries) result.push_back(std::move(entry.Data));
  }
  // Must come before clear, while the size still tells how many documents leave the total.
  FRecords -= entries.size();
  entries.clear();
  return result;
}

std::optional<TKavexPassiveJSONDeviceData> TKavexPassiveJSONStore::Newest(const std::string& aTechNumber) const {
  std::lock_guard lock(FLock);
  const auto found = FLists.find(aTechNumber);
  if (found == FLists.end() || found->second.Entries.empty()) return std::nullopt;
  // The back is the newest by document time, which need not be the last one received.
  return found->second.Entries.back().Data;
}

std::vector<std::pair<std::string, TKavexPassiveJSONDeviceData>> TKavexPassiveJSONStore::Snapshot() const {
  std::vector<std::pair<std::string, TKavexPassiveJSONDeviceData>> result;
  {
    std::lock_guard lock(FLock);
    result.reserve(FLists.size());
    for (const auto& [number, list] : FLists)
      result.emplace_back(number, list.Entries.empty() ? TKavexPassiveJSONDeviceData{} : list.Entries.back().Data);
  }
  // Sorted after the lock is released, so that the listener's Add waits only for the copying.
  std::sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return result;
}

std::vector<TKavexPassiveJSONDeviceData> TKavexPassiveJSONStore::AllRecords() const {
  std::vector<TEntry> entries;
  {
    std::lock_guard lock(FLock);
    entries.reserve(FRecords);
    for (const auto& [number, list] : FLists) entries.insert(entries.end(), list.Entries.begin(), list.Entries.end());
  }
  // The stable sort keeps the arrival order of equal times within one number; between numbers such
  // ties follow the unordered map's iteration order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TEntry& a, const TEntry& b) { return a.DocumentTime < b.DocumentTime; });
  std::vector<TKavexPassiveJSONDeviceData> result;
  result.reserve(entries.size());
  for (TEntry& entry : entries) result.push_back(std::move(entry.Data));
  return result;
}

std::string KavexPassiveJSONReceivedText(const TKavexPassiveJSONStore& aStore) {
  const std::vector<TKavexPassiveJSONDeviceData> records = aStore.AllRecords();
  std::string text;
  // Walks backwards to put the latest document time first. The time printed is the receive time,
  // so the printed times need not descend when an instrument sends stored documents late.
  for (auto it = records.rbegin(); it != records.rend(); ++it)
    text += it->IP + " @ " + FormatDateTime("dd.mm.yyyy hh:nn:ss", UnixMsToLocalDateTime(it->Timestamp * 1000)) +
            "\r\n" + it->JSON + "\r\n\r\n";
  return text;
}

size_t TKavexPassiveJSONStore::TechNumberCount() const {
  std::lock_guard lock(FLock);
  return FLists.size();
}

size_t TKavexPassiveJSONStore::RecordCount() const {
  std::lock_guard lock(FLock);
  return FRecords;
}

void TKavexPassiveJSONStore::Clear() {
  std::lock_guard lock(FLock);
  FLists.clear();
  // Cleared together with FLists, whose entries hold iterators into it.
  FRecency.clear();
  FRecords = 0;
}

// ---- Server ----

TKavexPassiveJSONUDPServer::TKavexPassiveJSONUDPServer(bool aStandAsideWhileServiceRuns, TKavexPassiveJSONStore& aStore)
    : FSerial([] {
        // One counter shared by all servers of the process; the first gets 1.
        static std::atomic<uint64_t> serial{0};
        return ++serial;
      }()),
      FStandAsideWhileServiceRuns(aStandAsideWhileServiceRuns),
      FStore(aStore) {}

// Closes whatever the use count says: the listener must be joined before its std::thread member is
// destroyed, or the process would terminate.
TKavexPassiveJSONUDPServer::~TKavexPassiveJSONUDPServer() { Deactivate(); }

int32_t TKavexPassiveJSONUDPServer::UsageCount() const {
  std::lock_guard lock(FLock);
  return FUsageCount;
}

// A use is also counted when Open stands aside for the service and opens nothing, so a later
// Reopen or Activate can still open the port for it.
void TKavexPassiveJSONUDPServer::Activate() {
  std::lock_guard lock(FLock);
  ++FUsageCount;
  try {
    Open();
  } catch (...) {
    --FUsageCount;  // a use that found no open server is not counted
    throw;
  }
}

void TKavexPassiveJSONUDPServer::Reopen() {
  std::lock_guard lock(FLock);
  if (FUsageCount > 0) Open();
}

void TKavexPassiveJSONUDPServer::Open() {
  if (FSocket.IsOpen()) return;
  if (FStandAsideWhileServiceRuns && ServiceDaemonAtWork()) return;

  // Every local IPv4 address; no other socket may share the port, so a second receiver (the
  // other program) finds it taken instead of splitting the datagrams with this one.
  if (!FSocket.BindUDP("0.0.0.0", FDefaultPort)) {
    // Saved at once, since the calls that follow may overwrite errno.
    const int error = errno;
    const std::string message =
        Format("Socket Error # %d: %s (UDP port %u)", error, std::strerror(error), static_cast<unsigned>(FDefaultPort));
    // A port that stays taken is journalled once, not at every poll that tries again.
    if (message != FLastActivateFailure) {
      FLastActivateFailure = message;
      if (Journal) Journal->JournalKavexPassiveJSONUDPServerException(message);
    }
    throw std::runtime_error(message);
  }
  try {
    FStopEvent = std::make_unique<TWakeablePoll>();
  } catch (...) {
    // An open socket is what marks the server as open, so it is closed again here; otherwise the
    // next Open would return early with no listener running.
    FSocket.Close();
    throw;
  }
  // Forgetting the failure lets the same message be journalled again if the port is taken at some
  // later opening.
  FLastActivateFailure.clear();
  {
    std::lock_guard exceptionLock(FExceptionLock);
    FLastException.clear();
  }
  // Asked from the socket because FDefaultPort may be 0, in which case the system chose the port.
  // A value other than 0 is also what Active reports.
  FBoundPort = FSocket.LocalPort();
  // Started only after the socket and the stop event exist, because the listener uses both without
  // taking FLock.
  FListener = std::thread([this] { Listen(); });
  if (Journal) Journal->JournalKavexPassiveJSONUDPServerStarted(FBoundPort.load());
}

void TKavexPassiveJSONUDPServer::Release() {
  std::lock_guard lock(FLock);
  // A surplus Release leaves the count at 0. A server that stood aside has no open socket, so its
  // last Release neither closes nor journals anything.
  if (FUsageCount > 0) --FUsageCount;
  if (FUsageCount == 0 && FSocket.IsOpen()) {
    Close();
    if (Journal) Journal->JournalKavexPassiveJSONUDPServerStopped();
  }
}

void TKavexPassiveJSONUDPServer::Deactivate() {
  std::lock_guard lock(FLock);
  if (!FSocket.IsOpen()) return;
  Close();
  if (Journal) Journal->JournalKavexPassiveJSONUDPServerStopped();
}

// Called with FLock held. The order matters: wake the listener, join it, and only then free the
// event and the socket it was using. Listen and HandleDatagram do not take FLock, so the join does
// not wait on the lock held here.
void TKavexPassiveJSONUDPServer::Close() {
  if (FStopEvent) FStopEvent->Wake();
  if (FListener.joinable()) FListener.join();
  FStopEvent.reset();
  FSocket.Close();
  FBoundPort = 0;
}

void TKavexPassiveJSONUDPServer::Listen() {
  uint8_t buffer[KavexPassiveJSONMaxDatagram + 1];
  for (;;) {
    // Ends only on the stop event: the listener has nothing else to wait for.
    const TWakeablePoll::TWaitResult result = FStopEvent->Wait(FSocket.Handle(), POLLIN, -1);
    if (result == TWakeablePoll::TWaitResult::Failed) {
      JournalException(Format("poll: %s", std::strerror(errno)));
      return;
    }
    if (result == TWakeablePoll::TWaitResult::Woken) return;
    if (result != TWakeablePoll::TWaitResult::Ready) continue;
    // What is waiting, one datagram at a time, then back to the wait, so that a stop is seen
    // within one batch even under a flood. One byte more than a document may hold shows an
    // oversized one.
    for (int batch = 0; batch < 256; ++batch) {
      std::string ip;
      uint16_t port = 0;
      const ssize_t n = FSocket.Receive(buffer, &ip, &port);
      // A negative result ends the batch and returns to the wait. An empty datagram gives 0 and is
      // handled like any other: it parses as NotJSON and is dropped.
      if (n < 0) break;
      try {
        const std::optional<std::string> reply =
            HandleDatagram(std::string_view(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n)), ip);
        if (reply) FSocket.SendTo(std::span(reinterpret_cast<const uint8_t*>(reply->data()), reply->size()), ip, port);
      } catch (const std::exception& e) {
        // One bad datagram must not end the listener; an exception leaving the thread function
        // would terminate the process.
        JournalException(e.what());
      }
    }
  }
}

std::optional<std::string> TKavexPassiveJSONUDPServer::HandleDatagram(std::string_view aDatagram,
                                                                      const std::string& aIP) {
  // Start and end notices are paired on every path, including the throwing one, so a busy
  // indicator does not stay on.
  TaskNotice(FOnTaskStart);
  std::optional<std::string> reply;
  try {
    const TKavexPassiveJSONDatagram datagram = ParseKavexPassiveJSONDatagram(aDatagram);
    if (datagram.Kind == TKavexPassiveJSONDatagram::TKind::NotObject)
      throw std::runtime_error("Unsupported JSON value: an object was expected");
    // Only a stored document is answered. Add refuses oversized, non-JSON and numberless
    // datagrams, which then pass without a reply or a journal entry. The store gets UTC seconds,
    // the instrument local ones.
    if (FStore.Add(datagram, aIP, NowUnixMs() / 1000)) reply = KavexPassiveJSONReply(KavexPassiveJSONReplyTime());
  } catch (...) {
    TaskNotice(FOnTaskEnd);
    throw;
  }
  TaskNotice(FOnTaskEnd);
  return reply;
}

void TKavexPassiveJSONUDPServer::JournalException(const std::string& aMessage) {
  // A sender that keeps sending the same bad thing is journalled once per opening.
  {
    // The lock covers only the compare and the update, and is released before the journal is
    // called. Open takes it too when it clears the message.
    std::lock_guard lock(FExceptionLock);
    if (aMessage == FLastException) return;
    FLastException = aMessage;
  }
  if (Journal) Journal->JournalKavexPassiveJSONUDPServerException(aMessage);
}

void TKavexPassiveJSONUDPServer::TaskNotice(const std::function<void()>& aProc) const {
  // Queued, not waited for: a stop that joins the listener on the main thread must not find
  // the listener waiting for that thread.
  if (aProc) MainThread().Queue(aProc);
}

}  // namespace km
