#pragma once
// The connections a server holds open and what each is doing, so that a full server makes room
// for a newcomer and a stop ends every connection at once, whatever its client does.
//
// A connection is idle while it waits for its first request, receiving once the first byte of a
// request came, received once its request is whole in its buffer (a server tells where a request
// ends), awaiting its body while a server that reads a request's head first waits for the rest
// (within a grace, after which it is receiving again), answering while the request is answered,
// and kept while it waits for its client's next request after an answer. Room is made by shutting down, in this order,
// the connection idle the longest (or receiving a request that stalled, TServerRoomRules), the one receiving its
// request the longest, one idle for less than the fresh idle time (just accepted: its request may be on its way, which
// a server whose clients send at once tells the table; only when the caller says so, TTake) and a kept one idle for at
// least the kept grace, the one kept the longest first; a server that cannot tell a kept connection's client to go
// elsewhere takes kept ones right after the idle ones (TServerRoomRules). A connection that moved
// on since it was ranked is passed over. A connection whose request has arrived is never taken:
// one received or answering, one with bytes waiting in its socket, and one whose thread is moving
// bytes from the socket to its buffer (and so may be about to find its request whole). A shut-down
// socket ends its thread's waits at once (reads see the end, writes fail); the thread closes it
// after it unregistered.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <vector>

namespace km {

// Which connections of a server give way to a newcomer, and in which order (TServerConnections).
struct TServerRoomRules {
  // A connection idle for less (without a request yet) gives way only after those receiving.
  std::chrono::milliseconds FreshIdleTime{0};
  // A kept connection idle for less never gives way: its client may be sending its next request.
  std::chrono::milliseconds KeptGrace{0};
  // Kept connections give way before those receiving a request (a server that cannot tell its
  // client to go elsewhere), or only after every other.
  bool KeptBeforeReceiving = false;
  // A request arriving for longer (a real client's comes in one packet: its client has stopped
  // sending) ranks with the connections that never had one: it gives way first, and to any
  // newcomer (TTake::Idle). Zero: a request arriving ranks by KeptBeforeReceiving alone.
  std::chrono::milliseconds StalledTime{0};
};

class TServerConnections {
 public:
  enum class TPhase { Idle, Receiving, Received, AwaitingBody, Answering, Kept };
  // Which connections may give way to a newcomer: only those that never had a request and those
  // whose request stalled; all that the rules let go but one that has waited for its first request
  // for less than the fresh idle time (its request may be on its way); or all that the rules let
  // go.
  enum class TTake { Idle, NotFresh, Any };

 private:
  // The socket and the list are guarded by the table's lock; what the connection's own thread
  // changes at every request is atomic, so that a request costs no lock.
  struct TEntry {
    explicit TEntry(int aSocket) : Socket(aSocket) {}
    const int Socket;
    std::atomic<TPhase> Phase{TPhase::Idle};
    std::atomic<std::chrono::steady_clock::rep> Since{std::chrono::steady_clock::now().time_since_epoch().count()};
    std::atomic<bool> ShutDown{false};
    std::atomic<bool> Reading{false};
  };

 public:
  explicit TServerConnections(TServerRoomRules aRules = TServerRoomRules()) : FRules(aRules) {}
  TServerConnections(const TServerConnections&) = delete;
  TServerConnections& operator=(const TServerConnections&) = delete;

  // One connection's registration, for as long as its thread serves it. A connection registered
  // after the stop is shut down at once.
  class TConnection {
   public:
    TConnection(TServerConnections& aTable, int aSocket);
    // Unregisters; the socket stays open for its owner to close.
    ~TConnection();
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    void SetPhase(TPhase aPhase);
    // Around a read that takes bytes already there from the socket, and what is found in them (a
    // request whole: SetPhase(Received)): not taken for room meanwhile. Never around a wait.
    void SetReading(bool aReading);
    // Shut down by the stop or to make room: the connection ends.
    bool ShutDown() const;

   private:
    TServerConnections& FTable;
    std::list<TEntry>::iterator FEntry;
  };

  // Connections registered and not shut down.
  size_t Count() const;
  // Those of them in aPhase.
  size_t Count(TPhase aPhase) const;
  // Shuts down the connection among aTake that gives way best; false when none may.
  bool MakeRoom(TTake aTake = TTake::Any);
  // Whether some connection is in a phase that may give way (idle, kept or receiving).
  bool MayGiveWay() const;
  // Shuts down every connection, and every one registered from now on.
  void StopAll();
  // Registrations may come again (a server that starts listening anew).
  void Restart();

 private:
  const TServerRoomRules FRules;
  mutable std::mutex FLock;
  std::list<TEntry> FEntries;
  bool FStopped = false;
};

}  // namespace km
