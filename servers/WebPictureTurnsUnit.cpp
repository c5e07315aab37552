#include "servers/WebPictureTurnsUnit.h"

#include "model/ProgressInterfaceUnit.h"
#include "servers/WebServerLimitsUnit.h"

#include <algorithm>

namespace km {

KM_RESOURCESTRING(SWebPictureReplaced, "Рисунок заменён более новым запросом того же клиента, повторите запрос позже");

TWebPictureTurns::TWebPictureTurns(size_t aMaxWaiting, size_t aMaxWaitingPerClient)
    : FMaxWaiting(std::max<size_t>(aMaxWaiting, 1)), FMaxWaitingPerClient(std::max<size_t>(aMaxWaitingPerClient, 1)) {}

void TWebPictureTurns::TakeTurn(const std::string& aClient, const std::function<bool()>& aGiveUp,
                                std::chrono::milliseconds aPoll) {
  auto ticket = std::make_shared<TTicket>();
  ticket->Client = aClient;
  std::unique_lock lock(FLock);
  ticket->Asked = ++FAsked;
  // The client's waiting picture asked longest ago: once a newer one stood in an older one's place,
  // the place in line no longer tells.
  auto oldest = FLine.end();
  size_t ofClient = 0;
  for (auto it = FLine.begin(); it != FLine.end(); ++it)
    if ((*it)->Client == aClient) {
      ++ofClient;
      if (oldest == FLine.end() || (*it)->Asked < (*oldest)->Asked) oldest = it;
    }
  if (ofClient >= FMaxWaitingPerClient) {
    // It gives its place to this one.
    (*oldest)->Replaced = true;
    *oldest = ticket;
    FChanged.notify_all();
  } else {
    if (FLine.size() >= FMaxWaiting) throw EWebServerBusy(LoadResString(SWebServerBusy));
    FLine.push_back(ticket);
  }
  for (;;) {
    if (ticket->Replaced) throw EWebServerBusy(LoadResString(SWebPictureReplaced));
    if (aGiveUp()) {
      FLine.remove(ticket);
      // The one behind may have the turn now.
      FChanged.notify_all();
      throw EAbort("The picture is no longer wanted");
    }
    if (!FRunning && FLine.front() == ticket) break;
    FChanged.wait_for(lock, aPoll);
  }
  FLine.pop_front();
  FRunning = true;
}

void TWebPictureTurns::EndTurn() {
  {
    std::lock_guard lock(FLock);
    FRunning = false;
  }
  FChanged.notify_all();
}

size_t TWebPictureTurns::Waiting() const {
  std::lock_guard lock(FLock);
  return FLine.size();
}

bool TWebPictureTurns::Running() const {
  std::lock_guard lock(FLock);
  return FRunning;
}

}  // namespace km
