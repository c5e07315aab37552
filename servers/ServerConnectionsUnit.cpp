#include "servers/ServerConnectionsUnit.h"

#include <sys/socket.h>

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

bool TServerConnections::MakeRoom() {
  std::lock_guard lock(FLock);
  TEntry* chosen = nullptr;
  TPhase chosenPhase = TPhase::Idle;
  std::chrono::steady_clock::rep chosenSince = 0;
  for (TEntry& entry : FEntries) {
    const TPhase phase = entry.Phase.load(std::memory_order_acquire);
    const auto since = entry.Since.load(std::memory_order_relaxed);
    if (entry.ShutDown || phase == TPhase::Answering) continue;
    // Idle before receiving; within a phase, the one in it the longest.
    if (!chosen || (phase == TPhase::Idle && chosenPhase != TPhase::Idle) ||
        (phase == chosenPhase && since < chosenSince)) {
      chosen = &entry;
      chosenPhase = phase;
      chosenSince = since;
    }
  }
  if (!chosen) return false;
  ::shutdown(chosen->Socket, SHUT_RDWR);
  chosen->ShutDown = true;
  return true;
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
