/*
 * Counts the long file answers under way against two bounds and lets their pieces run one at a
 * time in order of asking. Enter raises the counts and the TPlace it returns lowers them again
 * when destroyed, while TakeTurn and EndTurn must frame one piece. FLock guards the counts, the
 * line and the running flag.
 */
#include "servers/WebFileTurnsUnit.h"

#include "model/ProgressInterfaceUnit.h"
#include "servers/WebServerLimitsUnit.h"

#include <algorithm>
#include <utility>

namespace km {

TWebFileTurns::TPlace::TPlace(TWebFileTurns& aTurns, std::string aClient)
    : FTurns(aTurns), FClient(std::move(aClient)) {}

TWebFileTurns::TPlace::~TPlace() { FTurns.Leave(FClient); }

TWebFileTurns::TWebFileTurns(size_t aMaxFiles, size_t aMaxFilesPerClient)
    : FMaxFiles(std::max<size_t>(aMaxFiles, 1)), FMaxFilesPerClient(std::max<size_t>(aMaxFilesPerClient, 1)) {}

std::shared_ptr<TWebFileTurns::TPlace> TWebFileTurns::Enter(const std::string& aClient) {
  {
    std::lock_guard lock(FLock);
    // Creates a zero entry for a new client, which a refusal must take out again so that the map
    // keeps no client without files.
    size_t& ofClient = FClientFiles[aClient];
    if (FFiles >= FMaxFiles || ofClient >= FMaxFilesPerClient) {
      if (ofClient == 0) FClientFiles.erase(aClient);
      throw EWebServerBusy(LoadResString(SWebServerBusy));
    }
    ++FFiles;
    ++ofClient;
  }
  return std::make_shared<TPlace>(*this, aClient);
}

void TWebFileTurns::Leave(const std::string& aClient) {
  std::lock_guard lock(FLock);
  --FFiles;
  if (auto it = FClientFiles.find(aClient); it != FClientFiles.end() && --it->second == 0) FClientFiles.erase(it);
}

void TWebFileTurns::TakeTurn(const std::function<bool()>& aGiveUp, std::chrono::milliseconds aPoll) {
  auto ticket = std::make_shared<int>(0);
  std::unique_lock lock(FLock);
  FLine.push_back(ticket);
  for (;;) {
    // Asked without the lock: the question may look at a socket.
    lock.unlock();
    const bool giveUp = aGiveUp();
    lock.lock();
    if (giveUp) {
      FLine.remove(ticket);
      // The one behind may have the turn now.
      FChanged.notify_all();
      throw EAbort("The file is no longer wanted");
    }
    // Being first is not enough: the piece before has left the line but may still run until
    // EndTurn.
    if (!FRunning && FLine.front() == ticket) break;
    // The wait is timed so that aGiveUp is asked again even when no turn ends.
    FChanged.wait_for(lock, aPoll);
  }
  FLine.pop_front();
  FRunning = true;
}

void TWebFileTurns::EndTurn() {
  {
    std::lock_guard lock(FLock);
    FRunning = false;
  }
  FChanged.notify_all();
}

size_t TWebFileTurns::Files() const {
  std::lock_guard lock(FLock);
  return FFiles;
}

size_t TWebFileTurns::Files(const std::string& aClient) const {
  std::lock_guard lock(FLock);
  auto it = FClientFiles.find(aClient);
  return it == FClientFiles.end() ? 0 : it->second;
}

size_t TWebFileTurns::Waiting() const {
  std::lock_guard lock(FLock);
  return FLine.size();
}

}  // namespace km
