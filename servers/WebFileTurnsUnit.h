#pragma once
// The web server's long file answers (a grid's or a summary's file of a period, made piece by
// piece on the main thread): bounded in number, in all and per client (a session, or an address
// while no users are defined), past which a request is answered busy (503, Retry-After) before
// any work is done for it, so that no client, however many requests it opens and drops, holds the
// connection threads, the memory or the main thread; and their pieces take the main thread one at
// a time in their order of asking, so that a page asked meanwhile waits for one piece at most,
// whatever the number of files under way. A piece whose client went away (or the stop) leaves
// the line, and its file ends there.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace km {

class TWebFileTurns {
 public:
  // A file's place among the long file answers, held until it goes.
  class TPlace {
   public:
    TPlace(TWebFileTurns& aTurns, std::string aClient);
    ~TPlace();
    TPlace(const TPlace&) = delete;
    TPlace& operator=(const TPlace&) = delete;

   private:
    TWebFileTurns& FTurns;
    const std::string FClient;
  };

  // aMaxFiles: long file answers under way in all; aMaxFilesPerClient: of one client (each at
  // least one).
  TWebFileTurns(size_t aMaxFiles, size_t aMaxFilesPerClient);
  TWebFileTurns(const TWebFileTurns&) = delete;
  TWebFileTurns& operator=(const TWebFileTurns&) = delete;

  // A long file answer of aClient begins: its place, which must go before this object does.
  // Raises EWebServerBusy at once when the files under way, in all or of the client, are at their
  // bound.
  std::shared_ptr<TPlace> Enter(const std::string& aClient);

  // Waits for the turn of one piece on the main thread; the turn is the caller's until EndTurn.
  // Raises EAbort as soon as aGiveUp says so (asked every aPoll while it waits, and once as its
  // turn comes, so a piece whose client left is never made).
  void TakeTurn(const std::function<bool()>& aGiveUp, std::chrono::milliseconds aPoll = std::chrono::milliseconds(50));
  void EndTurn();

  // Long file answers under way, in all and of aClient; pieces waiting for their turn.
  size_t Files() const;
  size_t Files(const std::string& aClient) const;
  size_t Waiting() const;

 private:
  void Leave(const std::string& aClient);

  const size_t FMaxFiles;
  const size_t FMaxFilesPerClient;
  mutable std::mutex FLock;
  std::condition_variable FChanged;
  size_t FFiles = 0;
  std::map<std::string, size_t> FClientFiles;
  // The pieces waiting, in their order of asking.
  std::list<std::shared_ptr<int>> FLine;
  bool FRunning = false;
};

}  // namespace km
