#include "servers/ServerConnectionsUnit.h"

#include <sys/socket.h>

#include <algorithm>
#include <utility>

namespace km {

TServerConnections::TConnection::TConnection(TServerConnections& aTable, int aSocket) : FTable(aTable) {
  std::lock_guard lock(FTable.FLock);
  FEntry = FTable.FEntries.emplace(FTable.FEntries.end(), aSocket);
  if (FTable.FStopped) {
    ::shutdown(aSocket, SHUT_RDWR);
    FEntry->ShutDown = true;
  }
}

TServerConnections::TConnection::~TConnection() {
  std::lock_guard lock(FTable.FLock);
  FTable.FEntries.erase(FEntry);
}

void TServerConnections::TConnection::SetPhase(TPhase aPhase) {
  if (FEntry->Phase.load(std::memory_order_relaxed) == aPhase) return;
  // The time first: a phase seen with the time of the one before is at worst taken a little
  // early or late for room.
  FEntry->Since.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  FEntry->Phase.store(aPhase, std::memory_order_release);
}

void TServerConnections::TConnection::SetReading(bool aReading) { FEntry->Reading.store(aReading); }

bool TServerConnections::TConnection::ShutDown() const { return FEntry->ShutDown.load(std::memory_order_acquire); }

size_t TServerConnections::Count() const {
  std::lock_guard lock(FLock);
  size_t count = 0;
  for (const TEntry& entry : FEntries) count += entry.ShutDown ? 0 : 1;
  return count;
}

size_t TServerConnections::Count(TPhase aPhase) const {
  std::lock_guard lock(FLock);
  size_t count = 0;
  for (const TEntry& entry : FEntries)
    if (!entry.ShutDown && entry.Phase.load(std::memory_order_acquire) == aPhase) ++count;
  return count;
}

namespace {

// Whether bytes wait in the socket: a request (or its next bytes) has come.
bool ServerConnectionBytesWaiting(int aSocket) {
  char byte;
  return ::recv(aSocket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

}  // namespace

bool TServerConnections::MayGiveWay() const {
  std::lock_guard lock(FLock);
  return std::any_of(FEntries.begin(), FEntries.end(), [](const TEntry& aEntry) {
    const TPhase phase = aEntry.Phase.load(std::memory_order_acquire);
    return !aEntry.ShutDown && (phase == TPhase::Idle || phase == TPhase::Kept || phase == TPhase::Receiving);
  });
}

bool TServerConnections::MakeRoom(TTake aTake) {
  using TClock = std::chrono::steady_clock;
  using TClockRep = TClock::rep;
  std::lock_guard lock(FLock);
  const TClock::time_point now = TClock::now();
  const TClockRep fresh = (now - FRules.FreshIdleTime).time_since_epoch().count();
  const TClockRep kept = (now - FRules.KeptGrace).time_since_epoch().count();
  const TClockRep stalled = (now - FRules.StalledTime).time_since_epoch().count();
  const bool stalls = FRules.StalledTime.count() > 0;
  // The rank of each phase that may give way (lower first), within a rank the one in it the
  // longest; -1: never. Only the first rank goes to a newcomer that takes the idle ones alone.
  const auto rank = [&](TPhase aPhase, TClockRep aSince) {
    switch (aPhase) {
      case TPhase::Idle: return aSince <= fresh ? 0 : aTake == TTake::NotFresh ? -1 : 3;
      case TPhase::Kept: return aSince > kept ? -1 : FRules.KeptBeforeReceiving ? 1 : 4;
      case TPhase::Receiving: return stalls && aSince <= stalled ? 0 : 2;
      default: return -1;
    }
  };
  struct TCandidate {
    int Order;
    TClockRep Since;
    TPhase Phase;
    TEntry* Entry;
  };
  std::vector<TCandidate> candidates;
  for (TEntry& entry : FEntries) {
    const TPhase phase = entry.Phase.load(std::memory_order_acquire);
    const TClockRep since = entry.Since.load(std::memory_order_relaxed);
    const int order = entry.ShutDown ? -1 : rank(phase, since);
    if (order == 0 || (order > 0 && aTake != TTake::Idle)) candidates.push_back({order, since, phase, &entry});
  }
  std::sort(candidates.begin(), candidates.end(), [](const TCandidate& aOne, const TCandidate& aOther) {
    return std::pair(aOne.Order, aOne.Since) < std::pair(aOther.Order, aOther.Since);
  });
  for (const TCandidate& candidate : candidates) {
    TEntry* entry = candidate.Entry;
    // In this order against the connection's thread, which reads with Reading set and sets the
    // phase before it clears it: bytes still in the socket are seen here, bytes being moved by
    // Reading, and bytes moved before by the phase they made. A connection that has moved on
    // since it was looked at (a request received and answered meanwhile) is not the one ranked.
    if (ServerConnectionBytesWaiting(entry->Socket) || entry->Reading.load()) continue;
    if (entry->Phase.load() != candidate.Phase || entry->Since.load() != candidate.Since) continue;
    ::shutdown(entry->Socket, SHUT_RDWR);
    entry->ShutDown = true;
    return true;
  }
  return false;
}

void TServerConnections::StopAll() {
  std::lock_guard lock(FLock);
  FStopped = true;
  for (TEntry& entry : FEntries) {
    if (!entry.ShutDown) ::shutdown(entry.Socket, SHUT_RDWR);
    entry.ShutDown = true;
  }
}

void TServerConnections::Restart() {
  std::lock_guard lock(FLock);
  FStopped = false;
}

}  // namespace km
