#pragma once
// The turns of the web server's pictures (charts, monitoring panels) on the main thread: one
// picture is handed over at a time, so a page asked meanwhile waits at most for that one; the
// others wait in their order of arrival, at most a bounded number in all, so that waiting pictures
// never hold more than a few of the connection threads. A client (a session, or an address while
// no users are defined) has a few pictures waiting at most (two chart tabs, a page reloaded while
// its picture is drawn): past them its newest takes the place in line of the one it asked longest
// ago among those waiting, which is told to come back; so of a client that keeps asking, the
// pictures it asked last are the ones drawn. A waiting picture nobody wants any more (its client
// went away, the server stops) leaves the line, so a browser that moved on to another period is
// not made to wait for the pictures of the pages it left.
#include "platform/ResourceString.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace km {

class TWebPictureTurns {
 public:
  // aMaxWaiting: pictures waiting in all; aMaxWaitingPerClient: of one client (each at least one).
  TWebPictureTurns(size_t aMaxWaiting, size_t aMaxWaitingPerClient);
  TWebPictureTurns(const TWebPictureTurns&) = delete;
  TWebPictureTurns& operator=(const TWebPictureTurns&) = delete;

  // Waits for aClient's picture to have the turn; the turn is the caller's until EndTurn. Raises
  // EWebServerBusy at once when the line is full, EWebServerBusy when a newer picture of the
  // client took its place, and EAbort as soon as aGiveUp says so (asked every aPoll while it
  // waits, and once more as its turn comes).
  void TakeTurn(const std::string& aClient, const std::function<bool()>& aGiveUp,
                std::chrono::milliseconds aPoll = std::chrono::milliseconds(50));
  void EndTurn();

  // Pictures waiting now, and whether one has the turn.
  size_t Waiting() const;
  bool Running() const;

 private:
  struct TTicket {
    std::string Client;
    // When it was asked (a count): a newer picture standing in an older one's place keeps its own.
    uint64_t Asked = 0;
    bool Replaced = false;
  };

  const size_t FMaxWaiting;
  const size_t FMaxWaitingPerClient;
  mutable std::mutex FLock;
  std::condition_variable FChanged;
  // In their order of arrival; a client's newest stands where the one it replaced stood.
  std::list<std::shared_ptr<TTicket>> FLine;
  uint64_t FAsked = 0;
  bool FRunning = false;
};

// "The picture was replaced by a newer request of the same client ..." (its twin registered with
// the web server's texts).
KM_RESOURCESTRING_EXTERN(SWebPictureReplaced);

}  // namespace km
