#include "servers/ServerConnectionsUnit.h"

#include <sys/socket.h>

namespace km {

TServerConnections::TConnection::TConnection(TServerConnections& aTable, int aSocket) : FTable(aTable) {
  std::lock_guard lock(FTable.FLock);
  FEntry = FTable.FEntries.insert(FTable.FEntries.end(), TEntry{aSocket, TPhase::Idle, std::chrono::steady_clock::now(), false});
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
  std::lock_guard lock(FTable.FLock);
  if (FEntry->Phase == aPhase) return;
  FEntry->Phase = aPhase;
  FEntry->Since = std::chrono::steady_clock::now();
}

bool TServerConnections::TConnection::ShutDown() const {
  std::lock_guard lock(FTable.FLock);
  return FEntry->ShutDown;
}

size_t TServerConnections::Count() const {
  std::lock_guard lock(FLock);
  size_t count = 0;
  for (const TEntry& entry : FEntries) count += entry.ShutDown ? 0 : 1;
  return count;
}

bool TServerConnections::MakeRoom() {
  std::lock_guard lock(FLock);
  TEntry* chosen = nullptr;
  for (TEntry& entry : FEntries) {
    if (entry.ShutDown || entry.Phase == TPhase::Answering) continue;
    // Idle before receiving; within a phase, the one in it the longest.
    if (!chosen || (entry.Phase == TPhase::Idle && chosen->Phase != TPhase::Idle) ||
        (entry.Phase == chosen->Phase && entry.Since < chosen->Since))
      chosen = &entry;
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
